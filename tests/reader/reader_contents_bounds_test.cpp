// The contents list of a TXT or UMD book with more chapters than a list is of
// use with: it lists the first 20,000 and tells the user so; and a TXT index
// laid beside the book that the scan could not have written is made again.
// An EPUB book's contents cut at their bound open at the chapter being read.

#include "foundation/frame/RZNavigationController.h"
#include "platform/core/OperationQueue.h"
#include "platform/ui/UiTestSupport.h"
#include "reader/ChptsBookmarksViewController.h"
#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedLocalBooks.h"
#include "support/EpubBooks.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::CraftedIndex;
using test::CraftedTxt;
using test::CraftedUmd;
using test::PastBounds;

const char* const kFirstChaptersOnly = "章节过多，目录仅列出前20000章";

class ContentsBoundsTest : public ui::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        m_nav = RZNavigationController::create(ui::ViewController::create<ui::ViewController>());
        m_window->setRootViewController(m_nav);
        settle();
    }
    void TearDown() override {
        auto& queue = core::OperationQueue::shared();
        queue.cancelAllOperations();
        waitFor([&] { return queue.operationCount() == 0; });
        m_nav.reset();
        UiTest::TearDown();
    }

    // The scan and the reads hand their results to the main loop in real time.
    bool waitFor(const std::function<bool()>& pred, pw::test::CallSite where = pw::test::CallSite::current()) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(pw::test::kAnswerSeconds);
        while (!pred()) {
            core::RunLoop::current().runPending();
            if (std::chrono::steady_clock::now() > deadline) {
                pw::test::reportGaveUp(pw::test::kAnswerSeconds, where);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::shared_ptr<ChptsBookmarksViewController> openContents(int format, const std::string& path, int64_t length,
                                                               int64_t chapterId = -1) {
        auto screen = ChptsBookmarksViewController::create();
        screen->bookId = 7;
        screen->bookFormat = format;
        screen->filePath = path;
        screen->fileTotalLength = length;
        screen->chapterId = chapterId;
        m_nav->pushViewController(screen, false);
        return screen;
    }

    void close() {
        m_nav->popViewControllerAnimated(false);
        settle();
    }

    std::shared_ptr<RZNavigationController> m_nav;
    test::TempDir m_dir{"pw-contents"};
};

TEST_F(ContentsBoundsTest, ATxtBookOfAMillionTitlesListsItsFirstAndSaysSo) {
    const auto book = test::makeCraftedTxt(m_dir / "titles.txt", CraftedTxt::EveryLineATitle, 1'000'000);
    ASSERT_TRUE(book);
    const auto length = static_cast<int64_t>(book->bytes);
    for (const char* when : {"scanned", "from its index"}) {
        SCOPED_TRACE(when);
        auto screen = openContents(3, book->path, length);
        ASSERT_TRUE(waitFor([&] { return screen->model().hasContents(); }));
        EXPECT_EQ(screen->table()->numberOfRows(0), 20000);
        EXPECT_EQ(screen->model().rowTitle(19999), "第20000章");
        EXPECT_EQ(screen->lastTip(), kFirstChaptersOnly);
        EXPECT_LE(fs::file_size(TxtFile::indexPathFor(book->path)), 4u << 20);
        close();
    }
}

TEST_F(ContentsBoundsTest, AnIndexTheScanCouldNotHaveWrittenIsMadeAgain) {
    std::string text;
    for (int i = 1; i <= 3; ++i)
        text += "第" + std::to_string(i) + "章 起\n" + std::string(3000, 'x') + "\n";
    const std::string path = m_dir.write("small.txt", text);
    const auto length = static_cast<int64_t>(text.size());
    for (CraftedIndex kind : {CraftedIndex::Oversized, CraftedIndex::LongTitles, CraftedIndex::DeepNesting,
                              CraftedIndex::BinaryRepeats, CraftedIndex::PlacesPastTheBook}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(test::writeCraftedIndex(TxtFile::indexPathFor(path), kind, length));
        auto screen = openContents(3, path, length);
        ASSERT_TRUE(waitFor([&] { return screen->model().hasContents(); }));
        ASSERT_EQ(screen->table()->numberOfRows(0), 3);
        EXPECT_EQ(screen->model().rowTitle(2), "第3章 起");
        EXPECT_TRUE(screen->lastTip().empty());
        EXPECT_LT(fs::file_size(TxtFile::indexPathFor(path)), 4096u);
        close();
    }
}

TEST_F(ContentsBoundsTest, AUmdBookListsItsFirstChaptersAndSaysSoWhereItHasMore) {
    struct Case {
        CraftedUmd kind;
        size_t count;
        int rows;
        const char* word;
    };
    const Case cases[] = {
        {CraftedUmd::ManyChapters, 30000, 20000, kFirstChaptersOnly},
        {CraftedUmd::OffsetsStated2GB, 0, 20000, kFirstChaptersOnly},
        {CraftedUmd::ManyChapters, 20000, 20000, ""},
        {CraftedUmd::ManyChapters, 300, 300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        const auto book = test::makeCraftedUmd(m_dir / "book.umd", c.kind, c.count);
        ASSERT_TRUE(book);
        auto screen = openContents(2, book->path, 0);
        ASSERT_TRUE(waitFor([&] { return screen->model().hasContents(); }));
        EXPECT_EQ(screen->table()->numberOfRows(0), c.rows);
        EXPECT_EQ(screen->lastTip(), c.word);
        close();
    }
}

// Contents whose rows name the book's two chapters in turn ("第0" the first,
// "第1" the second, and so on), a million of them cut to their first 65,536,
// or that name its first chapter alone, row after row: 目录 opens at the
// first row of the chapter being read (or of the last one before it that
// has rows), at the top of the list, not at the last of the many rows that
// name the same chapter.
TEST_F(ContentsBoundsTest, AnEpubBooksCutContentsOpenAtTheChapterRead) {
    std::string problem;
    const auto million = test::makePastBoundsEpub(m_dir / "rows.epub", PastBounds::ContentsOfAMillionRows, &problem);
    ASSERT_TRUE(million) << problem;
    // 3,000 rows naming the two chapters in turn, or the first alone.
    auto write = [&](const char* name, int chapters) {
        std::string nav = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                          "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>";
        for (int i = 0; i < 3000; ++i)
            nav += "<li><a href=\"text/doc" + std::to_string(i % chapters + 1) + ".xhtml\">第" + std::to_string(i) +
                   "</a></li>";
        nav += "</ol></nav></body></html>";
        const auto path = m_dir / name;
        EXPECT_TRUE(test::writeEpubOfDocuments(
            path, {"<html><body><p>甲</p></body></html>", "<html><body><p>乙</p></body></html>"},
            {{"OEBPS/nav.xhtml", nav}}, &problem))
            << problem;
        return path.string();
    };
    struct Case {
        std::string path;
        int64_t rows;
        const char* word;
        int64_t marked[2]; // for the first chapter read, and for the second
    };
    const Case cases[] = {
        {million->path, 65536, "章节过多，目录仅列出前2章", {0, 1}},
        {write("turns.epub", 2), 3000, "", {0, 1}},
        {write("first.epub", 1), 3000, "", {0, 0}},
    };
    for (const Case& c : cases) {
        for (const int64_t chapter : {0, 1}) {
            SCOPED_TRACE(c.path + " chapter " + std::to_string(chapter));
            auto screen = openContents(LocalBook::kEpub, c.path, 0, chapter);
            ASSERT_TRUE(waitFor([&] { return screen->model().hasContents(); }));
            auto& table = *screen->table();
            ASSERT_EQ(table.numberOfRows(0), c.rows);
            EXPECT_EQ(screen->lastTip(), c.word);
            const int64_t marked = c.marked[chapter];
            EXPECT_EQ(screen->model().rowTitle(static_cast<size_t>(marked)), "第" + std::to_string(marked));
            EXPECT_EQ(table.indexPathForSelectedRow(), (ui::IndexPath{0, marked}));
            table.layoutIfNeeded();
            const auto visible = table.indexPathsForVisibleRows();
            ASSERT_FALSE(visible.empty());
            EXPECT_EQ(visible.front().row, 0) << "opened scrolled to row " << visible.front().row;
            close();
        }
    }
}

} // namespace
} // namespace pw
