// An EPUB book of short chapters (half a page to three pages) read in the
// reader as the app reads it: opened at its first pages, its chapters read
// by its reading worker on the queue of reads, the neighbours read ahead and
// waited for when a turn comes first. Turned through to its last page and
// back to its first, at the tablet's and the phone's page sizes: each way
// the pages' texts, joined, are the book's text, each line once, as its
// XHTML reads apart from the reading library; and going back shows the pages
// going forward showed, last first, also right after a chapter was entered
// at its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <thread>

#include "foundation/db/BookTB.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageViewController.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManager.h"
#include "reading/epub/EpubExpect.h"
#include "ReaderTurnTest.h"
#include "platform/core/Text.h"
#include "support/EpubBooks.h"
#include "support/Idioms.h"
#include "support/Patience.h"
#include "support/XhtmlReference.h"

namespace pw {
namespace {

// Chapters of a heading and paragraphs of 56 characters after the indent:
// two lines each on a tablet's page of some fifteen lines, four on a
// phone's of twelve. Their counts make chapters of half a page to three.
struct BackPagesBook {
    test::Idiom size;
    std::vector<int> paragraphs;
    // After that many paragraphs of each chapter (-1: none) a picture
    // nearly a page tall, which the page before it cannot hold.
    int pictureAfter = -1;
};

class EpubBackPagesTest : public test::ReaderTurnTest {
protected:

    // The reads answer on the main loop as the worker's do: served until
    // none is under way and no turn waits for one.
    bool readsSettle(pw::test::CallSite where = pw::test::CallSite::current()) {
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(pw::test::kAnswerSeconds);
        for (;;) {
            core::RunLoop::current().runPending();
            if (!m_screen->chapters().reading() && !m_screen->chapters().reads().busy())
                return true;
            if (std::chrono::steady_clock::now() > giveUp) {
                pw::test::reportGaveUp(pw::test::kAnswerSeconds, where);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Opened as the shelf opens a new book: its first text (its first
    // chapter's first pages), else the place kept, the book kept open for
    // the reader.
    void open(const std::string& path, const test::Idiom& size, std::optional<LocalBookPlace> kept = {}) {
        int64_t book = 0;
        ASSERT_EQ(BookTB::addLocalBookWithBookName("短章", "", path, "EPUB", "", &book), 0);
        std::string word;
        auto local = LocalBook::forFile(LocalBook::kEpub, path, 0, &word);
        ASSERT_TRUE(local) << word;
        LocalBookRead read = kept ? local->textAt(*kept) : local->firstText();
        ASSERT_TRUE(read.text);
        m_screen = PageViewController::create();
        m_screen->bookFormat = LocalBook::kEpub;
        m_screen->bookId = book;
        m_screen->filePath = path;
        m_screen->chapterId = read.text->chapterId.value_or(0);
        m_screen->contentTitle = read.text->title.value_or("");
        m_screen->content = read.text->text;
        m_screen->contentMarks = read.text->marks;
        m_screen->contentContinues = read.text->continues;
        m_screen->localBook = local;
        m_screen->setPageManagerMaker([this] {
            auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            return mgr;
        });
        auto config = std::make_shared<RZConfig>(size.tablet() ? DeviceKind::Tablet : DeviceKind::Phone);
        config->setCanvasSize({size.w, size.h});
        m_screen->setRzConfig(config);
        m_nav->pushViewController(m_screen, false);
        settle();
        if (kept)
            m_screen->pageMgr()->getPageFromPosition(read.text->position);
        ASSERT_TRUE(readsSettle());
        runPreloads();
        PageHelpMenu::hideMenu(*m_screen->pageMgr()->pageView(), {0, 0});
        settle();
    }

    // The book written, and its text, chapter by chapter, read apart from
    // the reader.
    void writeBook(const BackPagesBook& made, const std::string& path, std::vector<std::u16string>& expected) {
    std::vector<std::string> documents;
    for (size_t c = 0; c < made.paragraphs.size(); ++c) {
        std::string d = "<html><body><h1>第" + std::to_string(c + 1) + "章</h1>";
        for (int p = 0; p < made.paragraphs[c]; ++p) {
            if (p == made.pictureAfter)
                d += "<p><img src=\"../images/tall.png\" alt=\"图\"/></p>";
            d += "<p>" + core::text::toUtf8Lenient(test::distinctRun(static_cast<int>(c), p, 56)) + "</p>";
        }
        documents.push_back(d + "</body></html>");
    }
    std::string problem;
    ASSERT_TRUE(test::writeEpubOfDocuments(path, documents,
                                           {{"OEBPS/images/tall.png", test::pngPicture(500, 900)}}, &problem))
        << problem;
    // The book's text, chapter by chapter, read apart from the reader.
    for (size_t c = 0; c < documents.size(); ++c) {
        auto text = test::referenceChapterText(path, "OEBPS/text/doc" + std::to_string(c + 1) + ".xhtml",
                                               &problem);
        ASSERT_TRUE(text) << problem;
        expected.push_back(*text);
    }
    }

    test::ShownPage shown() const {
        const auto& mgr = *m_screen->pageMgr();
        return {mgr.chapterId(), mgr.currPage()->start, mgr.currPage()->end};
    }

    void turn(const test::Idiom& size, bool forward) {
        tap({forward ? size.w - 20 : 20.0, size.h - 60});
        settle();
        ASSERT_TRUE(readsSettle());
        runPreloads();
    }

};

TEST_F(EpubBackPagesTest, ShortChaptersShowEachLineOnceBothWaysAndTheSamePagesBack) {
    const BackPagesBook books[] = {
        {test::kIdioms[1], {4, 8, 11, 15, 22, 3, 8, 7}},
        {test::kIdioms[0], {1, 2, 3, 4, 6, 1, 3, 5}},
        {test::kIdioms[1], {12, 14, 10, 16}, 9},
        {test::kIdioms[0], {5, 4, 6, 3}, 3},
    };
    for (const BackPagesBook& made : books) {
        SCOPED_TRACE(made.size.name);
        std::vector<std::u16string> expected;
        const std::string path = (m_home / (std::string(made.size.name) + ".epub")).string();
        ASSERT_NO_FATAL_FAILURE(writeBook(made, path, expected));
        const auto last = static_cast<int64_t>(expected.size()) - 1;

        test::useIdiom(*m_window, made.size);
        settle();
        ASSERT_NO_FATAL_FAILURE(open(path, made.size));
        const auto& mgr = *m_screen->pageMgr();
        ASSERT_EQ(shown().chapter, 0);
        ASSERT_EQ(shown().start, 0);

        std::vector<test::ShownPage> forward{shown()};
        std::vector<std::u16string> readForward(expected.size());
        readForward[0] = mgr.currPage()->pageText;
        for (int i = 0; i < 200 && !(mgr.chapterId() == last && mgr.isLastPage()); ++i) {
            ASSERT_NO_FATAL_FAILURE(turn(made.size, true));
            ASSERT_NE(shown(), forward.back()) << "forward turn " << i << " did not turn";
            forward.push_back(shown());
            readForward[static_cast<size_t>(shown().chapter)] += mgr.currPage()->pageText;
        }
        ASSERT_EQ(shown().chapter, last);
        // Chapters of text of one page to three.
        std::vector<int> pages(expected.size());
        for (const auto& page : forward)
            ++pages[static_cast<size_t>(page.chapter)];
        if (made.pictureAfter < 0) {
            EXPECT_EQ(*std::min_element(pages.begin(), pages.end()), 1);
            EXPECT_EQ(*std::max_element(pages.begin(), pages.end()), 3);
        }
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_TRUE(test::sameText(readForward[c], expected[c])) << "chapter " << c << " going forward";

        std::vector<test::ShownPage> back{shown()};
        std::vector<std::u16string> readBack(expected.size());
        readBack[static_cast<size_t>(last)] = mgr.currPage()->pageText;
        for (int i = 0; i < 200 && !(mgr.chapterId() == 0 && mgr.isFirstPage()); ++i) {
            ASSERT_NO_FATAL_FAILURE(turn(made.size, false));
            ASSERT_NE(shown(), back.back()) << "backward turn " << i << " did not turn";
            back.push_back(shown());
            auto& text = readBack[static_cast<size_t>(shown().chapter)];
            text.insert(0, mgr.currPage()->pageText);
        }
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_TRUE(test::sameText(readBack[c], expected[c]))
                << "chapter " << c << " going back: a line shown twice or never";
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, forward) << "going back showed pages going forward never showed";

        m_screen->goToMainView();
        settle();
        m_screen.reset();
    }
}

// The font made larger on a chapter's first page, after the chapter before
// it was read ahead (and paged in the old font): turned back, that chapter
// shows its pages in the new font, each line once.
TEST_F(EpubBackPagesTest, ChapterBeforePagedAgainAfterTheFontChanged) {
    const BackPagesBook made{test::kIdioms[0], {3, 5, 4}};
    std::vector<std::u16string> expected;
    const std::string path = (m_home / "font.epub").string();
    ASSERT_NO_FATAL_FAILURE(writeBook(made, path, expected));
    test::useIdiom(*m_window, made.size);
    settle();
    ASSERT_NO_FATAL_FAILURE(open(path, made.size));
    auto& mgr = *m_screen->pageMgr();
    for (int i = 0; i < 100 && mgr.chapterId() < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(turn(made.size, true));
    ASSERT_EQ(shown().chapter, 2);
    ASSERT_EQ(shown().start, 0);
    mgr.fontSizeChangedHandler(24);
    settle();
    runPreloads();
    ASSERT_EQ(shown().start, 0);

    std::vector<std::u16string> readBack(expected.size());
    for (int i = 0; i < 100 && !(mgr.chapterId() == 0 && mgr.isFirstPage()); ++i) {
        ASSERT_NO_FATAL_FAILURE(turn(made.size, false));
        readBack[static_cast<size_t>(shown().chapter)].insert(0, mgr.currPage()->pageText);
    }
    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE(test::sameText(readBack[c], expected[c]))
            << "chapter " << c << " going back in the new font: a line shown twice or never";
}

// Opened in the middle of a chapter (a place kept, as a jump lands), and
// paged back from there: the chapter before, not paged while the reader
// only jumped, is paged when the turn back into it comes.
TEST_F(EpubBackPagesTest, ChapterBeforeAPlaceOpenedIsPagedWhenTheTurnBackComes) {
    const BackPagesBook made{test::kIdioms[0], {3, 5, 4}};
    std::vector<std::u16string> expected;
    const std::string path = (m_home / "kept.epub").string();
    ASSERT_NO_FATAL_FAILURE(writeBook(made, path, expected));
    test::useIdiom(*m_window, made.size);
    settle();
    // The second paragraph of the third chapter: past its heading's three
    // lines and a paragraph of four on a phone's page of twelve.
    const auto second = static_cast<int64_t>(expected[2].find(u"\n　　", expected[2].find(u"　　") + 2));
    ASSERT_NO_FATAL_FAILURE(open(path, made.size, LocalBookPlace{2, second, {}}));
    auto& mgr = *m_screen->pageMgr();
    ASSERT_EQ(shown().chapter, 2);
    ASSERT_EQ(shown().start, second + 1);

    std::vector<std::u16string> readBack(expected.size());
    for (int i = 0; i < 100 && !(mgr.chapterId() == 0 && mgr.isFirstPage()); ++i) {
        ASSERT_NO_FATAL_FAILURE(turn(made.size, false));
        readBack[static_cast<size_t>(shown().chapter)].insert(0, mgr.currPage()->pageText);
    }
    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE(test::sameText(readBack[c], expected[c]))
            << "chapter " << c << " going back: a line shown twice or never";
}

} // namespace
} // namespace pw
