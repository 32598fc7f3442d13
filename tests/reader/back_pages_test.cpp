// Books of the kinds read where they are asked for, UMD books, the site's
// downloaded chapters and TXT books, read in the reader as the app reads
// them and turned through to the last page and back to the first, at the
// tablet's and the phone's page sizes: each way the pages' texts, joined,
// are the book's text, each line once, as it was written; and going back
// shows the pages going forward showed, last first, also each chapter's
// last page, entered going back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <set>
#include <thread>

#include "foundation/db/BookTB.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/Operation.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/ui/NavigationController.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageViewController.h"
#include "reader/SiteChapterStore.h"
#include "reading/epub/EpubExpect.h"
#include "reading/turn/PageManager.h"
#include "ReaderTurnTest.h"
#include "reading/txt/TxtFile.h"
#include "reading/umd/UmdWriter.h"
#include "support/Idioms.h"
#include "support/Patience.h"

namespace pw {
namespace {

// A chapter's text: paragraphs of an indent and 56 characters, two lines
// each on a tablet's page of some fifteen lines, four on a phone's of
// twelve.
std::u16string paragraphsOf(int chapter, int paragraphs) {
    std::u16string text;
    for (int p = 0; p < paragraphs; ++p)
        text += u"\u3000\u3000" + test::distinctRun(chapter, p, 56) + u"\n";
    return text;
}

std::u16string chapterTitle(size_t c) {
    return u"第" + core::text::toUtf16Lenient(std::to_string(c + 1)) + u"章";
}

enum class Kind { Umd, Site, Txt };

struct TurnedBook {
    Kind kind;
    test::Idiom size;
    // Paragraphs of each chapter; a TXT book's are its lines, one chapter.
    std::vector<int> paragraphs;
};

// The site book's downloaded chapters, ids 101 on.
struct DownloadedChapters : SiteChapterStore {
    std::vector<std::pair<std::string, std::string>> chapters; // title, text
    std::optional<ChapterNavInfo> at(int64_t id, int step) {
        const int64_t i = id - 101 + step;
        if (i < 0 || i >= static_cast<int64_t>(chapters.size()))
            return std::nullopt;
        return ChapterNavInfo{101 + i, chapters[static_cast<size_t>(i)].first, false, true};
    }
    std::optional<ChapterNavInfo> nextChapter(int64_t, int64_t id) override { return at(id, 1); }
    std::optional<ChapterNavInfo> prevChapter(int64_t, int64_t id) override { return at(id, -1); }
    std::optional<ChapterNavInfo> chapterInfo(int64_t, int64_t id) override { return at(id, 0); }
    int loadChapter(int64_t, int64_t id, bool, const std::string&, std::string& title, std::string& text) override {
        const auto info = at(id, 0);
        if (!info)
            return -2;
        title = chapters[static_cast<size_t>(id - 101)].first;
        text = chapters[static_cast<size_t>(id - 101)].second;
        return 1;
    }
};

class BackPagesTest : public test::ReaderTurnTest {
protected:

    // The book written, and what each chapter reads as the reader shows it
    // (a chapter under its title and a blank line; a TXT book whole).
    void write(const TurnedBook& made, std::vector<std::u16string>& expected) {
        const std::string name = std::string(made.size.name) + std::to_string(m_books++);
        switch (made.kind) {
        case Kind::Umd: {
            test::UmdWriter umd;
            for (size_t c = 0; c < made.paragraphs.size(); ++c) {
                umd.chapters.push_back({chapterTitle(c), paragraphsOf(static_cast<int>(c), made.paragraphs[c])});
                expected.push_back(umd.chapters.back().title + u"\n\n" + umd.chapters.back().text);
            }
            m_path = (m_home / (name + ".umd")).string();
            test::UmdWriter::write(m_path, umd.build());
            m_umdOffsets = umd.chapterOffsets();
            m_umdLength = static_cast<int64_t>(umd.wholeText().size()) * 2;
            break;
        }
        case Kind::Site: {
            m_store = std::make_shared<DownloadedChapters>();
            for (size_t c = 0; c < made.paragraphs.size(); ++c) {
                const std::u16string title = chapterTitle(c);
                const std::u16string text = paragraphsOf(static_cast<int>(c), made.paragraphs[c]);
                m_store->chapters.emplace_back(core::text::toUtf8Lenient(title), core::text::toUtf8Lenient(text));
                expected.push_back(title + u"\n\n" + text);
            }
            break;
        }
        case Kind::Txt: {
            std::u16string text;
            for (int line = 0; line < made.paragraphs.front(); ++line)
                text += test::distinctRun(0, line, 20 + line % 41) + u"\n";
            m_path = (m_home / (name + ".txt")).string();
            std::ofstream(m_path, std::ios::binary) << core::text::toUtf8Lenient(text);
            expected.push_back(text);
            break;
        }
        }
    }

    // Opened as the shelf opens a new book: at its first page, or at the
    // first page of a chapter (a UMD book's or the site's).
    void open(const TurnedBook& made, const std::vector<std::u16string>& expected, size_t chapter = 0) {
        int64_t book = 0;
        const char* type = made.kind == Kind::Umd ? "UMD" : made.kind == Kind::Txt ? "TXT" : "";
        if (made.kind != Kind::Site) {
            ASSERT_EQ(BookTB::addLocalBookWithBookName("短章" + std::to_string(++m_opened), "", m_path, type, "", &book),
                      0);
        }
        m_screen = PageViewController::create();
        m_screen->bookId = book;
        switch (made.kind) {
        case Kind::Umd:
            m_screen->bookFormat = LocalBook::kUmd;
            m_screen->filePath = m_path;
            m_screen->chapterId = m_umdOffsets[chapter];
            m_screen->contentTitle = core::text::toUtf8Lenient(chapterTitle(chapter));
            m_screen->content = expected[chapter];
            m_screen->umdContentTotalLength = m_umdLength;
            break;
        case Kind::Site:
            m_screen->bookFormat = 1;
            m_screen->rzBookId = 7;
            m_screen->chapterId = 101 + static_cast<int64_t>(chapter);
            m_screen->contentTitle = m_store->chapters[chapter].first;
            m_screen->content = expected[chapter];
            m_screen->setChapterStore(m_store);
            break;
        case Kind::Txt: {
            m_screen->bookFormat = LocalBook::kTxt;
            m_screen->filePath = m_path;
            TxtFile file;
            file.loadTxtFile(m_path);
            std::optional<std::u16string> chunk;
            file.getNextBlockContentWithStart(0, file.totalLength(), m_path, chunk);
            m_screen->contentTitle = "书";
            m_screen->content = chunk.value_or(u"");
            m_screen->txtContentTotalLength = file.totalLength();
            break;
        }
        }
        m_screen->setPageManagerMaker([this] {
            auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            if (m_holdPaging)
                mgr->setPagingLauncher([this](std::shared_ptr<core::Operation> op) { m_pagings.push_back(op); });
            return mgr;
        });
        auto config = std::make_shared<RZConfig>(made.size.tablet() ? DeviceKind::Tablet : DeviceKind::Phone);
        config->setCanvasSize({made.size.w, made.size.h});
        m_screen->setRzConfig(config);
        m_nav->pushViewController(m_screen, false);
        settle();
        ASSERT_TRUE(pagesSettle());
        runPreloads();
        PageHelpMenu::hideMenu(*m_screen->pageMgr()->pageView(), {0, 0});
        settle();
    }

    // A page the reader waits for (a chapter paged off the main thread)
    // comes on the main loop: served until none is awaited. Pagings held
    // are run here, and then none may be awaited any more.
    bool pagesSettle(pw::test::CallSite where = pw::test::CallSite::current()) {
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(pw::test::kAnswerSeconds);
        if (m_holdPaging) {
            for (auto held = std::exchange(m_pagings, {}); !held.empty(); held = std::exchange(m_pagings, {}))
                for (auto& op : held)
                    op->start();
            core::RunLoop::current().runPending();
            EXPECT_FALSE(m_screen->pageMgr()->awaitsPages())
                << "a page awaits pages no paging will bring (" << where.file_name() << ":" << where.line() << ")";
            return !m_screen->pageMgr()->awaitsPages();
        }
        for (;;) {
            core::RunLoop::current().runPending();
            if (!m_screen->pageMgr()->awaitsPages())
                return true;
            if (std::chrono::steady_clock::now() > giveUp) {
                pw::test::reportGaveUp(pw::test::kAnswerSeconds, where);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool showsReading() const {
        const ProgressHUD* hud = m_screen->progressHUD();
        return hud && hud->isShown() && hud->labelText().value_or("") == ReaderHost::kReadingWord;
    }

    // The chapter shown, counted from 0.
    int64_t chapterIndex(Kind kind) const {
        const int64_t id = m_screen->pageMgr()->chapterId();
        if (kind == Kind::Site)
            return id - 101;
        if (kind == Kind::Umd)
            return std::find(m_umdOffsets.begin(), m_umdOffsets.end(), id) - m_umdOffsets.begin();
        return 0;
    }

    test::ShownPage shown(Kind kind) const {
        const auto& page = *m_screen->pageMgr()->currPage();
        if (kind == Kind::Txt)
            return {0, page.bStart, page.bEnd};
        return {chapterIndex(kind), page.start, page.end};
    }

    bool atFirst(Kind kind) const {
        const auto& mgr = *m_screen->pageMgr();
        if (kind == Kind::Txt)
            return mgr.currPage()->bStart == 0;
        return chapterIndex(kind) == 0 && mgr.isFirstPage();
    }
    bool atLast(Kind kind, size_t chapters) const {
        const auto& mgr = *m_screen->pageMgr();
        return (kind == Kind::Txt || chapterIndex(kind) == static_cast<int64_t>(chapters) - 1) && mgr.isLastPage();
    }

    void tapToTurn(const test::Idiom& size, bool forward) { tap({forward ? size.w - 20 : 20.0, size.h - 60}); }
    void turn(const test::Idiom& size, bool forward) {
        tapToTurn(size, forward);
        settle();
        ASSERT_TRUE(pagesSettle());
        runPreloads();
    }

    // Forward from the first page to the last and back: each way every
    // chapter reads as written, and the pages back are the pages forward.
    void throughAndBack(const TurnedBook& made) {
        std::vector<std::u16string> expected;
        ASSERT_NO_FATAL_FAILURE(write(made, expected));
        test::useIdiom(*m_window, made.size);
        settle();
        ASSERT_NO_FATAL_FAILURE(open(made, expected));
        const auto& mgr = *m_screen->pageMgr();
        ASSERT_TRUE(atFirst(made.kind));

        std::vector<test::ShownPage> forward{shown(made.kind)};
        std::vector<std::u16string> readForward(expected.size());
        readForward[0] = mgr.currPage()->pageText;
        std::set<int64_t> chunksSeen{TxtFile::getChunkStartOffset(m_path)};
        for (int i = 0; i < 600 && !atLast(made.kind, expected.size()); ++i) {
            ASSERT_NO_FATAL_FAILURE(turn(made.size, true));
            if (made.kind == Kind::Txt)
                chunksSeen.insert(TxtFile::getChunkStartOffset(m_path));
            ASSERT_NE(shown(made.kind), forward.back()) << "forward turn " << i << " did not turn";
            forward.push_back(shown(made.kind));
            readForward[static_cast<size_t>(chapterIndex(made.kind))] += mgr.currPage()->pageText;
        }
        ASSERT_TRUE(atLast(made.kind, expected.size()));
        if (made.kind == Kind::Txt) {
            // Its chunks were turned across.
            EXPECT_GE(chunksSeen.size(), 3u);
        } else {
            // Chapters of half a page to three pages.
            std::vector<int> pages(expected.size());
            for (const auto& page : forward)
                ++pages[static_cast<size_t>(page.chapter)];
            EXPECT_EQ(*std::min_element(pages.begin(), pages.end()), 1);
            EXPECT_EQ(*std::max_element(pages.begin(), pages.end()), 3);
        }
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_TRUE(test::sameText(readForward[c], expected[c])) << "chapter " << c << " going forward";

        std::vector<test::ShownPage> back{shown(made.kind)};
        std::vector<std::u16string> readBack(expected.size());
        readBack.back() = mgr.currPage()->pageText;
        for (int i = 0; i < 600 && !atFirst(made.kind); ++i) {
            ASSERT_NO_FATAL_FAILURE(turn(made.size, false));
            ASSERT_NE(shown(made.kind), back.back()) << "backward turn " << i << " did not turn";
            back.push_back(shown(made.kind));
            readBack[static_cast<size_t>(chapterIndex(made.kind))].insert(0, mgr.currPage()->pageText);
        }
        ASSERT_TRUE(atFirst(made.kind));
        for (size_t c = 0; c < expected.size(); ++c)
            EXPECT_TRUE(test::sameText(readBack[c], expected[c]))
                << "chapter " << c << " going back: a line shown twice or never";
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, forward) << "going back showed pages going forward never showed";

        m_screen->goToMainView();
        settle();
        m_screen.reset();
    }

    std::shared_ptr<DownloadedChapters> m_store;
    std::string m_path;
    std::vector<int64_t> m_umdOffsets;
    int64_t m_umdLength = 0;
    int m_books = 0;
    int m_opened = 0;
    // Pagings a turn waits for are held here until pagesSettle runs them,
    // rather than run on the queue of reads.
    bool m_holdPaging = false;
    std::vector<std::shared_ptr<core::Operation>> m_pagings;
};

// Chapters of half a page to three pages, at both sizes.
TEST_F(BackPagesTest, ShortChaptersShowEachLineOnceBothWaysAndTheSamePagesBack) {
    const TurnedBook books[] = {
        {Kind::Umd, test::kIdioms[1], {4, 8, 11, 15, 22, 3, 8, 7}},
        {Kind::Umd, test::kIdioms[0], {1, 2, 3, 4, 6, 1, 3, 5}},
        {Kind::Site, test::kIdioms[1], {4, 8, 11, 15, 22, 3, 8, 7}},
        {Kind::Site, test::kIdioms[0], {1, 2, 3, 4, 6, 1, 3, 5}},
    };
    for (const TurnedBook& made : books) {
        SCOPED_TRACE(std::string(made.kind == Kind::Umd ? "UMD " : "site ") + made.size.name);
        ASSERT_NO_FATAL_FAILURE(throughAndBack(made));
    }
}

// A TXT book of some 2.5 chunks: the seams between its chunks fall inside
// pages' worth of text however they are turned.
TEST_F(BackPagesTest, TxtChunksShowEachLineOnceBothWaysAndTheSamePagesBack) {
    for (const auto& size : test::kIdioms) {
        SCOPED_TRACE(size.name);
        ASSERT_NO_FATAL_FAILURE(throughAndBack({Kind::Txt, size, {size.tablet() ? 600 : 400}}));
    }
}

// A UMD chapter of some thirty pages, more than are paged where a turn asks
// for them, then a short one. Read through into the short one and turned
// back, the long one's last page shows at once (its pages kept); opened at
// the short one, the turn back waits while the long one is paged off the
// main thread, also when the font changes meanwhile, and then shows each
// line once, the pages going forward showed.
TEST_F(BackPagesTest, LongChapterEnteredAtItsEndIsPagedOffTheMainThread) {
    const TurnedBook made{Kind::Umd, test::kIdioms[0], {90, 2}};
    std::vector<std::u16string> expected;
    ASSERT_NO_FATAL_FAILURE(write(made, expected));
    test::useIdiom(*m_window, made.size);
    settle();
    ASSERT_NO_FATAL_FAILURE(open(made, expected));
    std::vector<test::ShownPage> forward{shown(made.kind)};
    for (int i = 0; i < 100 && chapterIndex(made.kind) == 0; ++i) {
        ASSERT_NO_FATAL_FAILURE(turn(made.size, true));
        forward.push_back(shown(made.kind));
    }
    ASSERT_EQ(chapterIndex(made.kind), 1);
    forward.pop_back();
    ASSERT_GT(forward.size(), 25u) << "the long chapter's pages";

    // Its pages were all shown: the turn back needs no wait.
    tapToTurn(made.size, false);
    EXPECT_FALSE(m_screen->pageMgr()->awaitsPages()) << "a turn back into the chapter just read waited";
    ASSERT_TRUE(pagesSettle());
    EXPECT_EQ(shown(made.kind), forward.back());
    m_screen->goToMainView();
    settle();
    m_screen.reset();

    // Paged where the test holds the paging (and then on the queue of reads).
    struct Reopen {
        bool held;
        bool fontChanged;
    };
    for (const Reopen reopen : {Reopen{true, false}, Reopen{true, true}, Reopen{false, false}}) {
        const bool fontChanged = reopen.fontChanged;
        m_holdPaging = reopen.held;
        SCOPED_TRACE(std::string(fontChanged ? "the font changed while it waited" : "the same font") +
                     (reopen.held ? "" : ", on the queue of reads"));
        ASSERT_NO_FATAL_FAILURE(open(made, expected, 1));
        auto& mgr = *m_screen->pageMgr();
        ASSERT_EQ(chapterIndex(made.kind), 1);
        ASSERT_EQ(shown(made.kind).start, 0);
        tapToTurn(made.size, false);
        if (reopen.held) {
            EXPECT_TRUE(mgr.awaitsPages()) << "a chapter of " << forward.size() << " pages paged on the main thread";
            ASSERT_EQ(m_pagings.size(), 1u);
            // The wait takes a moment: the overlay says the chapter is read.
            advance(PageViewController::kReadingWordDelay + 0.1);
            EXPECT_TRUE(showsReading());
            // A turn meanwhile turns nothing and pages nothing more.
            tapToTurn(made.size, false);
            EXPECT_TRUE(mgr.awaitsPages());
            EXPECT_EQ(m_pagings.size(), 1u);
        }
        if (fontChanged) {
            // Paged again in the new font.
            mgr.fontSizeChangedHandler(24);
            EXPECT_TRUE(mgr.awaitsPages());
            EXPECT_EQ(m_pagings.size(), 2u);
        }
        settle();
        ASSERT_TRUE(pagesSettle());
        EXPECT_FALSE(showsReading());
        runPreloads();
        ASSERT_EQ(chapterIndex(made.kind), 0);
        ASSERT_TRUE(mgr.isLastPage());
        std::vector<test::ShownPage> back{shown(made.kind)};
        std::u16string readBack = mgr.currPage()->pageText;
        for (int i = 0; i < 100 && !atFirst(made.kind); ++i) {
            ASSERT_NO_FATAL_FAILURE(turn(made.size, false));
            ASSERT_NE(shown(made.kind), back.back()) << "backward turn " << i << " did not turn";
            back.push_back(shown(made.kind));
            readBack.insert(0, mgr.currPage()->pageText);
        }
        ASSERT_TRUE(atFirst(made.kind));
        EXPECT_TRUE(test::sameText(readBack, expected[0])) << "going back: a line shown twice or never";
        std::reverse(back.begin(), back.end());
        if (!fontChanged) {
            EXPECT_EQ(back, forward) << "going back showed pages going forward never showed";
        }
        m_screen->goToMainView();
        settle();
        m_screen.reset();
    }
}

} // namespace
} // namespace pw
