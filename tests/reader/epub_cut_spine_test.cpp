// An EPUB book of more chapters than a book keeps (50,000, of which the
// first 32,768 are read), read by its worker in the reader: the screen says
// how many of how many chapters can be read as the book opens, and again at
// the end of the last one read, where the book does not end; 目录 says which
// chapters its rows reach, not how many rows it kept.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/db/BookTB.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "reader/ChptsBookmarksViewController.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageViewController.h"
#include "reader/ReaderContentsScreens.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManager.h"
#include "ReaderTurnTest.h"
#include "support/CraftedEpubs.h"
#include "support/Patience.h"

namespace pw {
namespace {

class EpubCutSpineTest : public test::ReaderTurnTest {
protected:

    // Served until `done`, the reads answering on the main loop.
    bool servedUntil(const std::function<bool()>& done, pw::test::CallSite where = pw::test::CallSite::current()) {
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(pw::test::kAnswerSeconds);
        while (!done()) {
            core::RunLoop::current().runPending();
            if (std::chrono::steady_clock::now() > giveUp) {
                pw::test::reportGaveUp(pw::test::kAnswerSeconds, where);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

};

TEST_F(EpubCutSpineTest, TheReaderSaysHowManyChaptersCanBeReadAsItOpensAndAtTheLastOnesEnd) {
    std::string problem;
    const auto made = test::makePastBoundsEpub(m_home / "many.epub", test::PastBounds::SpineOfFiftyThousandChapters,
                                               &problem);
    ASSERT_TRUE(made) << problem;
    const char* const readable = "章节过多，仅能阅读前32768章（共50000章）";
    std::string word;
    auto local = LocalBook::forFile(LocalBook::kEpub, made->path, 0, &word);
    ASSERT_TRUE(local) << word;
    EXPECT_EQ(local->chaptersCutWord(), std::optional<std::string>(readable));

    // Opened where the shelf opens it when it was left in its last chapter
    // read (the 32,768th, item 32767).
    int64_t book = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("五万章", "", made->path, "EPUB", "", &book), 0);
    LocalBookRead read = local->textAt({32767, -1, {}});
    ASSERT_TRUE(read.text);
    ASSERT_EQ(read.text->chapterId, 32767);
    m_screen = PageViewController::create();
    m_screen->bookFormat = LocalBook::kEpub;
    m_screen->bookId = book;
    m_screen->filePath = made->path;
    m_screen->chapterId = 32767;
    m_screen->contentTitle = read.text->title.value_or("");
    m_screen->content = read.text->text;
    m_screen->contentMarks = read.text->marks;
    m_screen->localBook = local;
    m_screen->setPageManagerMaker([this] {
        auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
        mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
        return mgr;
    });
    auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    m_screen->setRzConfig(config);
    m_nav->pushViewController(m_screen, false);
    settle();
    runPreloads();
    PageHelpMenu::hideMenu(*m_screen->pageMgr()->pageView(), {0, 0});
    settle();
    EXPECT_EQ(m_screen->tips(), std::vector<std::string>{readable}) << "as the book opened";
    ASSERT_TRUE(servedUntil([&] { return !m_screen->chapters().reads().busy(); }));

    // Its page is its last: a turn on finds no chapter after it, and the
    // reader says why rather than that the book ended.
    const auto& mgr = *m_screen->pageMgr();
    ASSERT_TRUE(mgr.isLastPage());
    tap({300, 420});
    settle();
    ASSERT_TRUE(servedUntil([&] { return !m_screen->chapters().reading(); }));
    EXPECT_EQ(mgr.chapterId(), 32767);
    EXPECT_EQ(m_screen->tips(), (std::vector<std::string>{readable, readable})) << "at the last chapter's end";

    // Its contents: two rows a chapter, 65,536 kept, which reach its
    // 32,768th chapter.
    auto list = std::dynamic_pointer_cast<ChptsBookmarksViewController>(ReaderContentsScreens::make(*m_screen));
    ASSERT_TRUE(list);
    m_nav->pushViewController(list, false);
    settle();
    ASSERT_TRUE(servedUntil([&] { return list->model().hasContents(); }));
    EXPECT_EQ(list->table()->numberOfRows(0), 65536);
    EXPECT_EQ(list->lastTip(), "章节过多，目录仅列出前32768章");
    m_nav->popViewControllerAnimated(false);
    settle();
}

} // namespace
} // namespace pw
