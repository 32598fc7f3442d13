#include "TurnTestSupport.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/BookmarkTB.h"
#include "platform/core/Thread.h"
#include "reading/txt/TxtFile.h"

#include <fstream>

#include <condition_variable>
#include <mutex>

namespace pw::test {
namespace {

using Labels = std::map<const void*, std::string>;
using gfx::Rect;

constexpr gfx::Point kForward{300.7, 240.2};
constexpr gfx::Point kBackward{10, 240};
constexpr gfx::Point kDown{160, 400};
constexpr gfx::Point kUp{160, 50};

class PageManagerTest : public TurnTest {
protected:
    // A manager for one chunk of a TXT book read a chunk at a time, the book's
    // file not there, so only the seam question brings the next chunk.
    std::unique_ptr<PageManager> makeChunkManager(const std::u16string& chunk) {
        auto m = makeManager(chunk, kTurnSwipeHorizontal);
        m->setBookFormat(BookFormat::Txt);
        m->setTxtLoadAll(false);
        m->setTxtContentTotalLength(1'000'000);
        m->setFilePath((m_home / "none.txt").string());
        return m;
    }

    // The stored reading place: (start of the page, chapter id).
    std::pair<int64_t, int64_t> storedPlace() {
        auto row = BookTB::getBookReadingInfoByBookId(m_bookId);
        EXPECT_TRUE(row && row->size() >= 5);
        if (!row || row->size() < 5)
            return {-1, -1};
        return {(*row)[0].asInt().value_or(-1), (*row)[4].asInt().value_or(-1)};
    }
};

TEST_F(PageManagerTest, ForwardSeamAsksOnceThenShowsTheNextChaptersFirstPage) {
    const auto text = chapter(u'甲', 700);
    auto m = makeManager(text, kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    int turns = 0;
    while (!m->isLastPage() && turns < 50) {
        m->tapTurning(kForward);
        ++turns;
    }
    ASSERT_TRUE(m->isLastPage());
    ASSERT_GT(turns, 1);
    EXPECT_TRUE(m_delegate->calls.empty()) << "no seam question before the last page";
    EXPECT_EQ(m->currPage()->end, static_cast<int64_t>(text.size()) - 1);

    // No next chapter: the delegate hears atLastPage and nothing turns.
    m_fakeView->calls.clear();
    const auto last = m->currPage();
    m->tapTurning(kForward);
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"canLoadAnotherChapter(next)", "atLastPage"}));
    EXPECT_TRUE(m_fakeView->calls.empty());
    EXPECT_EQ(m->currPage(), last);
    ASSERT_EQ(m_delegate->seamData.size(), 1u);
    EXPECT_FALSE(m_delegate->seamData[0].has_value()) << "site books pass no data";

    // With one: one question, and the first page of the next chapter.
    m_delegate->calls.clear();
    const auto next = chapter(u'乙', 500);
    m_delegate->nextText = next;
    m_delegate->nextChapterId = 101;
    m->tapTurning(kForward);
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"canLoadAnotherChapter(next)"}));
    ASSERT_TRUE(m->currPage());
    EXPECT_EQ(m->currPage()->start, 0);
    EXPECT_EQ(m->currPage()->pageText, next.substr(0, m->currPage()->pageText.size()));
    EXPECT_EQ(storedPlace(), std::make_pair(int64_t{0}, int64_t{101}));
}

TEST_F(PageManagerTest, BackwardSeamLandsOnThePreviousChaptersLastPage) {
    auto m = makeManager(chapter(u'乙', 500), kTurnCurl);
    m->getPageFromPosition(-1);
    const auto prev = chapter(u'甲', 900);
    m_delegate->prevText = prev;
    m_delegate->prevChapterId = 99;
    m->tapTurning(kBackward);
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"canLoadAnotherChapter(prev)"}));
    ASSERT_TRUE(m->currPage());
    EXPECT_EQ(m->currPage()->end, static_cast<int64_t>(prev.size()) - 1);
    EXPECT_GT(m->currPage()->start, 0);
    EXPECT_EQ(m->chapterId(), 99);
    // And the way back forward continues right after it, from the cache.
    runPreloads();
    EXPECT_TRUE(m->pageContents().find(m->currPage()->start - 1));
}

TEST_F(PageManagerTest, EachTurnTypeCallsThePageViewInItsOrder) {
    struct Case {
        int type;
        bool tap;
        bool forward;
        std::vector<std::string> calls;
    };
    const std::string pf = "(300,240)", pb = "(10,240)", pd = "(160,400)", pu = "(160,50)";
    const std::vector<Case> cases = {
        {0, true, true, {"setCanvas(new)"}},
        {0, false, false, {"setCanvas(new)"}},
        {1, true, true, {"setBottomPageImage(new)", "setFinalImage(new)", "touchesBegan" + pf, "touchesEnded" + pf}},
        {1, false, true, {"setBottomPageImage(new)", "setFinalImage(new)", "touchesBeganSmooth" + pf}},
        {1, true, false, {"setBottomPageImage(old)", "touchesBegan" + pb, "touchesEnded" + pb, "setTopPageImage(new)"}},
        {1, false, false, {"setBottomPageImage(old)", "touchesBeganSmooth" + pb, "setTopPageImage(new)"}},
        {2, true, true, {"setRightPageImage(new)", "setFinalImage(new)", "touchesBegan" + pf, "touchesEnded" + pf}},
        {2, false, true, {"setRightPageImage(new)", "setFinalImage(new)", "touchesBegan" + pf}},
        {2, true, false, {"setRightPageImage(old)", "touchesBegan" + pb, "setLeftPageImage(new)", "touchesEnded" + pb}},
        {2, false, false, {"setRightPageImage(old)", "touchesBeganSmooth" + pb, "setLeftPageImage(new)"}},
        {3, false, true, {"setRightPageImage(new)", "setFinalImage(new)", "touchesBegan" + pf}},
        {3, false, false, {"setRightPageImage(old)", "touchesBegan" + pb, "setLeftPageImage(new)"}},
        {3, true, false, {"setRightPageImage(old)", "touchesBegan" + pb, "setLeftPageImage(new)", "touchesEnded" + pb}},
        {4, true, true, {"setBottomPageImage(new)", "setFinalImage(new)", "touchesBegan" + pd, "touchesEnded" + pd}},
        {4, false, true, {"setBottomPageImage(new)", "setFinalImage(new)", "touchesBegan" + pd}},
        {4, true, false, {"setBottomPageImage(old)", "touchesBegan" + pu, "touchesEnded" + pu, "setTopPageImage(new)"}},
        {4, false, false, {"setBottomPageImage(old)", "touchesBeganSmooth" + pu, "setTopPageImage(new)"}},
        {5,
         true,
         true,
         {"setSplitLineShow(NO)", "setBottomPageImage(new)", "setFinalImage(new)", "touchesBegan" + pd,
          "touchesEnded" + pd}},
        {5,
         false,
         true,
         {"setSplitLineShow(YES)", "setBottomPageImage(new)", "setFinalImage(new)", "touchesBegan" + pd}},
        {5,
         true,
         false,
         {"setSplitLineShow(NO)", "setBottomPageImage(old)", "touchesBegan" + pu, "setTopPageImage(new)",
          "touchesEnded" + pu}},
        {5,
         false,
         false,
         {"setSplitLineShow(YES)", "setBottomPageImage(old)", "touchesBegan" + pu, "setTopPageImage(new)"}},
    };
    const auto text = chapter(u'丙', 1500);
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.tap ? " tap" : " pan") + (c.forward ? " forward" : " back"));
        auto m = makeManager(text, c.type);
        m->getPageFromPosition(600); // pages on both sides
        runPreloads();
        const auto old = m->currPage();
        m_fakeView->calls.clear();
        const bool vertical = c.type == 4 || c.type == 5;
        const gfx::Point p = vertical ? (c.forward ? kDown : kUp) : (c.forward ? kForward : kBackward);
        if (c.tap)
            m->tapTurning(p);
        else
            m->panTurningBegin(p);
        ASSERT_NE(m->currPage(), old);
        EXPECT_EQ(c.forward ? m->currPage()->start : m->currPage()->end, c.forward ? old->end + 1 : old->start - 1);
        const Labels labels{{old->pageImage.surface(), "old"}, {m->currPage()->pageImage.surface(), "new"}};
        EXPECT_EQ(m_fakeView->describe(labels), c.calls);
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, AnAutoScrollTouchTurnsNothingButStillLaysOutTheNeighbours) {
    auto m = makeManager(chapter(u'丙', 1500), kTurnAutoScroll);
    m->getPageFromPosition(600);
    runPreloads();
    const auto old = m->currPage();
    m_fakeView->calls.clear();
    m->panTurningBegin(kForward);
    EXPECT_EQ(m->currPage(), old);
    EXPECT_TRUE(m_fakeView->calls.empty());
    ASSERT_EQ(m_preloads.size(), 1u);
    runPreloads();
    const auto next = m->pageContents().find(old->end + 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->start, old->end + 1);
}

TEST_F(PageManagerTest, PanMovesFollowTheFingerByTurnType) {
    struct Case {
        int type;
        gfx::Point origin;
        gfx::Point current;
        std::vector<std::string> moves; // what the view hears, nothing when ignored
    };
    const std::vector<Case> cases = {
        {1, {300, 240}, {200.6, 250}, {"touchesMoved(200,250)"}},
        {2, {300, 240}, {200, 250}, {"touchesMoved(220,250)"}}, // 320 - 100
        {2, {300, 240}, {310, 250}, {}},                        // forward drag moving right: ignored
        {2, {10, 240}, {150, 250}, {"touchesMoved(150,250)"}},
        {3, {300, 240}, {200, 250}, {"touchesMoved(220,250)"}},
        {3, {10, 240}, {150, 250}, {"touchesMoved(140,250)"}},
        {3, {10, 240}, {5, 250}, {}},
        {4, {160, 400}, {170, 300}, {"touchesMoved(170,380)"}}, // 480 - 100
        {5, {160, 50}, {170, 150}, {"touchesMoved(170,100)"}},
        {0, {300, 240}, {200, 250}, {}},
    };
    const auto text = chapter(u'丁', 1500);
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        auto m = makeManager(text, c.type);
        m->getPageFromPosition(600);
        m_fakeView->calls.clear();
        m->panTurningChanged(c.current, c.origin);
        EXPECT_EQ(m_fakeView->describe({}), c.moves);
        m_fakeView->calls.clear();
        m->panTurningEnd(c.current, c.origin);
        std::vector<std::string> end;
        if (c.type == 5)
            end.push_back("setSplitLineShow(NO)");
        if (c.type != 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "touchesEnded(%g,%g)", std::trunc(c.current.x), std::trunc(c.current.y));
            end.push_back(buf);
        }
        EXPECT_EQ(m_fakeView->describe({}), end);
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, PercentagesByFormat) {
    auto m = makeManager(chapter(u'戊', 1000), kTurnSwipeHorizontal);
    m->getPageFromPosition(199); // the page starts at 200
    ASSERT_EQ(m->currPage()->start, 200);
    struct Case {
        BookFormat format;
        int64_t chapterId;
        int64_t umdTotal;
        int64_t txtTotal;
        int64_t bStart;
        float percent;
    };
    const std::vector<Case> cases = {
        {BookFormat::Site, 0, 0, 0, 0, 20.1f},                                  // (200 + 1) * 100 / 1000
        {BookFormat::Umd, 2000, 10000, 0, 0, (200 + 1000 + 1) / 5000.0f * 100}, // chapter offset / 2 in characters
        {BookFormat::Umd, 2000, 1, 0, 0, 0},                                    // half of 1 is 0: no division by zero
        {BookFormat::Txt, 0, 0, 4000, 1000, 25},
        {static_cast<BookFormat>(7), 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        m->setBookFormat(c.format);
        m->setChapterId(c.chapterId);
        m->setUmdContentTotalLength(c.umdTotal);
        m->setTxtContentTotalLength(c.txtTotal);
        m->setTxtLoadAll(true);
        m->currPage()->bStart = c.bStart;
        EXPECT_FLOAT_EQ(m->getPercent(), c.percent) << static_cast<int>(c.format);
    }
    // The last page of a site chapter reads as 100.
    m->setBookFormat(BookFormat::Site);
    m->getPageToPosition(1000);
    EXPECT_FLOAT_EQ(m->getCorrectionOfPercent(), 100);
}

// A UMD book's percent counts to the page's start; its last page reads 100
// however short the last chapter. The last page of a chapter with more of
// the book after it keeps its figure, as does every page of a book whose
// content length is unknown.
TEST_F(PageManagerTest, TheLastPageOfAUmdBooksLastChapterReadsAHundred) {
    const std::u16string text = chapter(u'庚', 600);
    auto m = makeManager(u"第一章\n\n" + text, kTurnSwipeHorizontal);
    m->setBookFormat(BookFormat::Umd);
    const int64_t offset = 4000, ends = offset + 2 * static_cast<int64_t>(text.size());
    struct Case {
        const char* what;
        int64_t total;
        bool lastPage;
        bool hundred;
    };
    const std::vector<Case> cases = {
        {"the last chapter's last page", ends, true, true},
        {"the last chapter's first page", ends, false, false},
        {"a chapter with one character after it", ends + 2, true, false},
        {"a content length of none", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->setChapterId(offset);
        m->setUmdContentTotalLength(c.total);
        if (c.lastPage)
            m->getPageToPosition(static_cast<int64_t>(m->data().size()));
        else
            m->getPageFromPosition(-1);
        ASSERT_EQ(m->isLastPage(), c.lastPage);
        if (c.hundred) {
            EXPECT_FLOAT_EQ(m->getCorrectionOfPercent(), 100);
        } else {
            EXPECT_FLOAT_EQ(m->getCorrectionOfPercent(), m->getPercent());
            EXPECT_LT(m->getCorrectionOfPercent(), 100);
        }
    }
}

TEST_F(PageManagerTest, PercentJumps) {
    const auto text = chapter(u'己', 1000);
    struct Case {
        BookFormat format;
        int percent;
        int64_t total;
        int64_t pageStart;    // site books: the page shown
        std::string delegate; // others: what the delegate is asked
    };
    const std::vector<Case> cases = {
        {BookFormat::Site, 0, 0, 0, ""},
        {BookFormat::Site, 50, 0, 501, ""},
        {BookFormat::Site, 100, 0, 995, ""},                        // the length itself becomes length - 6
        {BookFormat::Umd, 3, 1700, 0, "loadContentWithOffset(50)"}, // 51 is odd: lowered
        {BookFormat::Umd, 4, 1700, 0, "loadContentWithOffset(68)"},
        {BookFormat::Txt, 10, 12345, 0, "loadContentWithOffset(1235)"}, // 1234.5: the first byte past it
        {BookFormat::Txt, 100, 12345, 0, "loadContentWithOffset(12345)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        auto m = makeManager(text, kTurnSwipeHorizontal);
        m->setBookFormat(c.format);
        m->setUmdContentTotalLength(c.total);
        m->setTxtContentTotalLength(c.total);
        m_delegate->calls.clear();
        m->goToPercent(c.percent);
        if (c.format == BookFormat::Site) {
            ASSERT_TRUE(m->currPage());
            EXPECT_EQ(m->currPage()->start, c.pageStart);
            EXPECT_TRUE(m_delegate->calls.empty());
        } else {
            EXPECT_EQ(m_delegate->calls, std::vector<std::string>{c.delegate});
        }
        m_window->subviews().back()->removeFromSuperview();
    }
}

// NUL bytes weigh nothing in a TXT book: with a megabyte of them before its
// text and after it, the text's first page reads 0%, a quarter of the text
// 25%, a jump to 50% asks for the byte half way through the text, and the
// page that ends the text is the last.
TEST_F(PageManagerTest, ATxtBooksPercentWeighsItsTextWithoutNulBytes) {
    constexpr int64_t kNuls = 1 << 20, kText = 80000;
    const std::string path = (m_home / "nuls.txt").string();
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(kNuls, '\0') << std::string(kText - 1, 'a') << '\n' << std::string(kNuls, '\0');
    }
    TxtFile opened;
    opened.loadTxtFile(path);
    ASSERT_EQ(opened.totalLength(), 2 * kNuls + kText);
    auto m = makeManager(chapter(u'甲', 700), kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    m->setBookFormat(BookFormat::Txt);
    m->setFilePath(path);
    m->setTxtContentTotalLength(opened.totalLength());
    m->setTxtLoadAll(false);
    struct Case {
        int64_t bStart;
        float percent;
    };
    for (const Case& c : {Case{kNuls, 0}, Case{kNuls + kText / 4, 25}, Case{kNuls + kText - 800, 99}}) {
        m->currPage()->bStart = c.bStart;
        EXPECT_FLOAT_EQ(m->getPercent(), c.percent) << c.bStart;
    }
    m_delegate->calls.clear();
    m->goToPercent(50);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"loadContentWithOffset(" +
                                                           std::to_string(kNuls + kText / 2) + ")"});
    m->currPage()->bEnd = kNuls + kText - 2;
    EXPECT_FALSE(m->isLastPage());
    m->currPage()->bEnd = kNuls + kText - 1;
    EXPECT_TRUE(m->isLastPage()) << "the NULs after the text are none of it";
}

TEST_F(PageManagerTest, AStalePreloadIsNeverServed) {
    const auto text = chapter(u'庚', 2000);
    auto m = makeManager(text, kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    ASSERT_EQ(m_preloads.size(), 1u);
    // The turn finds nothing cached and lays the page out; its own preload follows.
    m->tapTurning(kForward);
    ASSERT_EQ(m_preloads.size(), 2u);
    auto older = std::move(m_preloads.front());
    m_preloads.pop_front();
    older(); // the first page's neighbours: refused
    EXPECT_EQ(m->pageContents().size(), 0u);
    runPreloads();
    EXPECT_EQ(m->pageContents().size(), 2u);
    const auto cached = m->pageContents().find(m->currPage()->end + 1);
    ASSERT_TRUE(cached);
    m->tapTurning(kForward);
    EXPECT_EQ(m->currPage(), cached) << "the turn is served from the cache";

    // A preload of the old text after a new text arrived.
    m_preloads.clear();
    m->getPageFromPosition(-1);
    m->setData(chapter(u'辛', 2000));
    runPreloads();
    EXPECT_EQ(m->pageContents().size(), 0u);

    // A preload laid out before the font changed.
    m->getPageFromPosition(-1);
    auto beforeFont = std::move(m_preloads.back());
    m_preloads.clear();
    m->fontSizeChangedHandler(28);
    beforeFont();
    EXPECT_EQ(m->pageContents().size(), 0u);
    runPreloads();
    ASSERT_EQ(m->pageContents().size(), 1u);
    m->tapTurning(kForward);
    EXPECT_EQ(m->currPage()->start, m->currPage()->start); // turned without fault
    // The book closes while a preload is still to run: it touches nothing.
    m.reset();
    runPreloads();
}

TEST_F(PageManagerTest, PreloadsOnRealThreadsKeepTheCacheWhole) {
    auto m = makeManager(chapter(u'壬', 4000), kTurnSwipeHorizontal);
    // Detached threads, as in the reader; the test waits for the last before it ends.
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
    m->setPreloadLauncher([&](std::function<void()> job) {
        {
            std::lock_guard lock(mutex);
            ++running;
        }
        core::Thread::detach([&, job = std::move(job)] {
            job();
            std::lock_guard lock(mutex);
            --running;
            done.notify_all();
        });
    });
    m->getPageFromPosition(-1);
    for (int i = 0; i < 8; ++i) {
        const auto before = m->currPage();
        m->tapTurning(kForward);
        ASSERT_TRUE(m->currPage());
        EXPECT_EQ(m->currPage()->start, before->end + 1);
    }
    for (int i = 0; i < 4; ++i) {
        const auto before = m->currPage();
        m->tapTurning(kBackward);
        EXPECT_EQ(m->currPage()->end, before->start - 1);
    }
    m.reset(); // preloads may still run: they keep their own copies
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return running == 0; });
}

TEST_F(PageManagerTest, TheReadingPlaceIsSavedAfterTurnsAndNeverWithoutAPage) {
    const auto text = chapter(u'癸', 1200);
    auto m = makeManager(text, kTurnCurl);
    m->getPageFromPosition(-1);
    m->tapTurning(kForward);
    const int64_t start = m->currPage()->start;
    ASSERT_GT(start, 0);
    EXPECT_EQ(storedPlace(), std::make_pair(start, int64_t{100}));

    // A jump past the end lays out no page: the stored place stays.
    m->getPageFromPosition(static_cast<int64_t>(text.size()) + 10);
    EXPECT_FALSE(m->currPage());
    EXPECT_FALSE(m->saveBookReadingInfo());
    EXPECT_EQ(storedPlace(), std::make_pair(start, int64_t{100}));
    EXPECT_FALSE(m->addBookmark());
}

TEST_F(PageManagerTest, TheTouchIsTakenInWholePointsBeforeTheSeamTest) {
    // In a view 321 points wide the middle line is x = 160.5: a touch at 160.7 is
    // in the forward half, its whole point 160 in the backward half.
    struct Case {
        double x;
        bool gesturePan;
        std::vector<std::string> delegateCalls;
        bool turnedBack;
    };
    const std::vector<Case> cases = {
        {160.7, false, {"canLoadAnotherChapter(prev)", "atFirstPage"}, false},
        {160.2, false, {"canLoadAnotherChapter(prev)", "atFirstPage"}, false},
        {161.0, false, {}, false},
        {160.7, true, {}, true},
    };
    const auto text = chapter(u'庚', 1500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        m_delegate->calls.clear();
        auto view = ui::View::create<FakePageView>(Rect(0, 0, 321, 480));
        auto m = makeManager(text, kTurnSwipeHorizontal, view);
        if (c.gesturePan) {
            m->getPageFromPosition(600);
            const int64_t start = m->currPage()->start;
            m->panTurningBegin({c.x, 240.6});
            EXPECT_EQ(m->currPage()->end, start - 1) << "the load turns the way the view is told";
            const auto calls = view->describe({});
            EXPECT_NE(std::find(calls.begin(), calls.end(), "touchesBegan(160,240)"), calls.end());
        } else {
            m->getPageFromPosition(-1);
            const auto first = m->currPage();
            m->tapTurning({c.x, 240});
            EXPECT_EQ(m->currPage() == first, !c.delegateCalls.empty());
        }
        EXPECT_EQ(m_delegate->calls, c.delegateCalls);
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, ASeamWithoutAPageKeepsNothingUnderTheNewChapter) {
    const auto text = chapter(u'辛', 500);
    for (const bool pan : {false, true}) {
        SCOPED_TRACE(pan ? "pan" : "tap");
        auto m = makeManager(text, kTurnCurl);
        m->getPageToPosition(static_cast<int64_t>(text.size())); // the last page
        const int64_t start = m->currPage()->start;
        ASSERT_EQ(storedPlace(), std::make_pair(start, int64_t{100}));
        // The next chapter is there but empty: the text changes, no page comes.
        m_delegate->nextText = u"";
        m_delegate->nextChapterId = 101;
        if (pan) {
            ASSERT_FALSE(m->isFirstPageOrLastPage(kForward, true));
            m->panTurningBegin(kForward);
            m->panTurningEnd(kForward, kForward);
        } else {
            m->tapTurning(kForward);
        }
        EXPECT_EQ(m->chapterId(), 101);
        EXPECT_EQ(m->currPage()->start, start) << "the old page stays in view";
        EXPECT_EQ(storedPlace(), std::make_pair(start, int64_t{100})) << "its place stays under its own chapter";
        EXPECT_FALSE(m->saveBookReadingInfo());
        EXPECT_FALSE(m->addBookmark());
        // A page of the new text is kept again.
        m->setData(chapter(u'壬', 300));
        m->getPageFromPosition(-1);
        EXPECT_EQ(storedPlace(), std::make_pair(int64_t{0}, int64_t{101}));
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, BookmarkKeepsTheFirstElevenCharacters) {
    struct Case {
        std::u16string text;
        std::string desc;
    };
    const std::vector<Case> cases = {{u"abc", "abc"}, {u"一二三四五六七八九十壹贰叁", "一二三四五六七八九十壹"}};
    for (const auto& c : cases) {
        auto m = makeManager(c.text, kTurnSwipeHorizontal);
        m->getPageFromPosition(-1);
        ASSERT_TRUE(m->addBookmark());
        auto marks = BookmarkTB::getAllBookmarkByBookId(m_bookId);
        ASSERT_TRUE(marks && !marks->empty());
        const auto* mark = marks->back().asMap();
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->get("desc")->asString().value_or(""), c.desc);
        EXPECT_EQ(mark->get("pos")->asInt().value_or(-1), 100);
        EXPECT_EQ(mark->get("pos2")->asInt().value_or(-1), 0);
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, BrightnessOverlayAndTurnTypeChange) {
    auto m = makeManager(chapter(u'甲', 800), kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    m->setupScreenBrightness(40);
    auto* dim = m_fakeView->viewWithTag(PageManager::kDimmingViewTag);
    ASSERT_TRUE(dim);
    EXPECT_NEAR(dim->alpha(), 0.6, 1e-9);
    EXPECT_EQ(m->rzConfig()->screenBrightness(), 40);
    m->setupScreenBrightness(100);
    EXPECT_FALSE(m_fakeView->viewWithTag(PageManager::kDimmingViewTag));
    EXPECT_EQ(m->rzConfig()->screenBrightness(), 100);

    m->pageCurlChanged(kTurnAutoScroll);
    EXPECT_EQ(m->rzConfig()->pageTurningType(), kTurnSwipeHorizontal) << "auto-scroll is never stored";
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"changePageTurningType(6)"});
    m->pageCurlChanged(kTurnCurl);
    EXPECT_EQ(m->rzConfig()->pageTurningType(), kTurnCurl);
    EXPECT_TRUE(m->isPageTurningUpDown() == false);
}

TEST_F(PageManagerTest, AutoScrollStepsOnTheClockAndStopsAtTheChaptersEnd) {
    auto m = makeManager(chapter(u'乙', 400), kTurnSwipeHorizontal);
    m->rzConfig()->setAutoScrollSpeed(0);
    m->getPageFromPosition(-1);
    const auto first = m->currPage();
    m_fakeView->calls.clear();
    m->beginAutoScrollScreen();
    EXPECT_TRUE(m->isRotateLock());
    // The first step moves on to the next page at once.
    advance(0.05);
    ASSERT_NE(m->currPage(), first);
    EXPECT_EQ(m->currPage()->start, first->end + 1);
    const Labels labels{{first->pageImage.surface(), "first"}, {m->currPage()->pageImage.surface(), "second"}};
    auto calls = m_fakeView->describe(labels);
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5),
              (std::vector<std::string>{"setBottomPageImage(first)", "touchesBegan(1,1)", "setBottomPageImage(first)",
                                        "touchesBegan(0,0)", "setTopPageImage(second)"}));
    EXPECT_EQ(m->autoScrollTop(), 0);
    // 20 points a second at speed 0.
    advance(1.0);
    EXPECT_NEAR(m->autoScrollTop(), 20, 1);
    EXPECT_EQ(storedPlace().first, m->currPage()->start);
    // The chapter's last page: it stops and tells the reader.
    for (int i = 0; i < 4 && m->isAutoScrolling(); ++i)
        advance(25);
    EXPECT_FALSE(m->isAutoScrolling());
    EXPECT_TRUE(m->isLastPage()) << "chapters are not crossed";
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"autoScrollScreenEnd"});
    EXPECT_EQ(m->autoScrollTop(), PageManager::kAutoScrollRestingTop);
}

TEST_F(PageManagerTest, ExitingAutoScrollEndsAtTheNextStep) {
    auto m = makeManager(chapter(u'乙', 3000), kTurnSwipeHorizontal);
    m->rzConfig()->setAutoScrollSpeed(2);
    m->getPageFromPosition(-1);
    m->beginAutoScrollScreen();
    advance(0.5);
    advance(1.0);
    m->exitAutoScrollScreen();
    EXPECT_TRUE(m_delegate->calls.empty());
    advance(0.5);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"autoScrollScreenEnd"});
    EXPECT_EQ(storedPlace().first, m->currPage()->start);
    m_delegate->calls.clear();
    advance(2);
    EXPECT_TRUE(m_delegate->calls.empty()) << "the timer is gone";
}

// A restart inside the stopping run's last interval: the old run's timer must not
// keep stepping beside the new one, end the new run, or outlive the manager.
TEST_F(PageManagerTest, RestartingAutoScrollWithinOneIntervalLeavesOneTimer) {
    auto m = makeManager(chapter(u'乙', 20000), kTurnSwipeHorizontal);
    m->rzConfig()->setAutoScrollSpeed(2);
    m->getPageFromPosition(-1);
    // Steps every 0.5 s; the clock is read between steps only.
    m->beginAutoScrollScreen();
    advance(1.25);
    m->exitAutoScrollScreen();
    advance(0.1);
    m->beginAutoScrollScreen();
    ASSERT_TRUE(m->isAutoScrolling());
    // Every run starts by moving on to the next page at once.
    advance(0.6);
    EXPECT_EQ(m->autoScrollTop(), 0);
    advance(2.0);
    EXPECT_EQ(m->autoScrollTop(), 4) << "one point per interval, not two";
    EXPECT_TRUE(m_delegate->calls.empty()) << "the stopped run ends nothing of the new one";

    m->exitAutoScrollScreen();
    advance(0.5);
    advance(2);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"autoScrollScreenEnd"});

    // Gone while a restarted run is live: nothing ticks afterwards.
    m_delegate->calls.clear();
    m->beginAutoScrollScreen();
    m->exitAutoScrollScreen();
    m->beginAutoScrollScreen();
    m.reset();
    advance(2);
    EXPECT_TRUE(m_delegate->calls.empty());
}

TEST_F(PageManagerTest, AChunkedTxtBookAsksForTheNextChunkAPageEarly) {
    const auto chunk = chapter(u'子', 3000);
    auto m = makeChunkManager(chunk);
    m->getPageFromPosition(-1);
    const int64_t estimate = 450; // characters a phone page may hold at size 20
    while (static_cast<int64_t>(chunk.size()) - m->currPage()->end - 1 > estimate) {
        m->tapTurning(kForward);
        ASSERT_TRUE(m_delegate->calls.empty()) << "asked at end " << m->currPage()->end;
    }
    ASSERT_LT(m->currPage()->end, static_cast<int64_t>(chunk.size()) - 1) << "text remains in the chunk";
    const SeamData expected{m->currPage()->start, m->currPage()->end, m->currPage()->bStart, m->currPage()->bEnd};
    const auto next = chapter(u'丑', 3000);
    m_delegate->nextText = next;
    m->tapTurning(kForward);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"canLoadAnotherChapter(next)"});
    ASSERT_EQ(m_delegate->seamData.size(), 1u);
    EXPECT_EQ(m_delegate->seamData[0], expected);
    EXPECT_EQ(m->currPage()->start, 0) << "the new chunk begins at the page boundary";
    EXPECT_EQ(m->data(), next);

    // Read whole, the book never asks.
    m_delegate->calls.clear();
    m->setTxtLoadAll(true);
    m->getPageToPosition(static_cast<int64_t>(next.size()));
    m->tapTurning(kForward);
    EXPECT_EQ(m_delegate->calls, std::vector<std::string>{"atLastPage"});
}

// Paragraphs of letters a quarter em wide (as narrow as a Latin script's at
// their narrowest): a page holds more characters than the estimate counts on.
// Paragraph lengths vary so that chunks cut at different paragraph ends leave
// every remainder after their last full page.
std::u16string narrowParagraphs(int chars) {
    static const int kLengths[] = {430, 170, 820, 90, 610, 260, 1150, 340};
    std::u16string s;
    for (int i = 0; static_cast<int>(s.size()) < chars; ++i) {
        const int n = kLengths[i % 8] + i;
        for (int k = 0; k < n; ++k)
            s += k % 6 == 5 ? u' ' : static_cast<char16_t>(u'a' + (i + k) % 26);
        s += u'\n';
    }
    return s;
}

TEST_F(PageManagerTest, AChunkOfNarrowLettersIsLeftBeforeAPageWouldStopShortAtItsEnd) {
    m_advance = 5;
    const std::u16string book = narrowParagraphs(9000);
    // Every page shown is the page the book read whole has there: none stops
    // short at the chunk's end, and the next chunk, which begins right after
    // the page shown (as the book's file is read on from its end), goes on.
    for (size_t cut = book.find(u'\n', 2500); cut < 6000; cut = book.find(u'\n', cut + 1)) {
        const std::u16string chunk = book.substr(0, cut + 1);
        auto m = makeChunkManager(chunk);
        ContentManager whole(std::make_unique<FixedAdvanceTypesetter>(m_advance));
        whole.setRzConfig(phoneConfig(kTurnSwipeHorizontal));
        whole.setupConfig();
        auto wholePage = [&](int64_t from) {
            gfx::BitmapContext ctx({320, 480}, 1, true);
            return whole.getBackwardPageContent(book, from - 1, ctx);
        };
        m_delegate->calls.clear();
        m->getPageFromPosition(-1);
        int64_t end = -1;
        for (int guard = 0; m_delegate->calls.empty(); ++guard) {
            ASSERT_LT(guard, 50);
            const auto page = m->currPage();
            ASSERT_TRUE(page);
            ASSERT_EQ(page->end, wholePage(page->start)->end)
                << "chunk to " << cut << ": the page from " << page->start << " stops short";
            end = page->end;
            m_delegate->nextText = book.substr(static_cast<size_t>(end) + 1);
            m->tapTurning(kForward);
        }
        ASSERT_EQ(m_delegate->calls, std::vector<std::string>{"canLoadAnotherChapter(next)"}) << cut;
        ASSERT_EQ(m->currPage()->start, 0) << cut;
        EXPECT_EQ(m->currPage()->pageText, wholePage(end + 1)->pageText) << "chunk to " << cut;
    }
}

TEST_F(PageManagerTest, TurnedBackNearAChunksStartANarrowPageIsNotShownTwice) {
    // Opened less than a page's worth into a chunk (a jump there), the page
    // before is the text right before the page: from the chunk before, never
    // the chunk's first page, which would hold part of the page shown.
    m_advance = 5;
    const std::u16string book = narrowParagraphs(6000);
    const size_t seam = book.find(u'\n', 1500) + 1;
    const std::u16string before = book.substr(0, seam), chunk = book.substr(seam);
    // Estimate (450 characters) < at < what a page holds.
    for (int64_t at : {460, 480, 520, 560}) {
        auto m = makeChunkManager(chunk);
        m_delegate->calls.clear();
        m_delegate->prevText = before + chunk.substr(0, static_cast<size_t>(at));
        m->getPageFromPosition(at - 1);
        ASSERT_EQ(m->currPage()->start, at);
        ASSERT_GT(m->currPage()->end - m->currPage()->start + 1, at) << "the page holds more than the text before it";
        m->tapTurning(kBackward);
        ASSERT_EQ(m_delegate->calls, std::vector<std::string>{"canLoadAnotherChapter(prev)"}) << at;
        const auto page = m->currPage();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->end, static_cast<int64_t>(seam) + at - 1) << at;
        const std::u16string& text = m->data();
        EXPECT_EQ(page->pageText, text.substr(page->start, page->end - page->start + 1)) << at;
    }
}

// Auto-scroll takes the next chunk's first page itself: the seam answer it got is
// spent, so a later tap that finds no preloaded page turns on from the page shown.
TEST_F(PageManagerTest, AutoScrollIntoTheNextChunkLeavesNoSeamForTheNextTap) {
    const auto chunk = chapter(u'子', 3000);
    auto m = makeChunkManager(chunk);
    m->rzConfig()->setAutoScrollSpeed(0);
    m->getPageToPosition(static_cast<int64_t>(chunk.size())); // the chunk's last page
    const auto next = chapter(u'丑', 3000);
    m_delegate->nextText = next;
    m->beginAutoScrollScreen();
    advance(0.05); // the first step moves on at once: into the next chunk
    ASSERT_EQ(m_delegate->calls, std::vector<std::string>{"canLoadAnotherChapter(next)"});
    ASSERT_EQ(m->data(), next);
    ASSERT_EQ(m->currPage()->start, 0);
    m->exitAutoScrollScreen();
    advance(0.05);
    ASSERT_FALSE(m->isAutoScrolling());

    const auto shown = m->currPage();
    m_preloads.clear(); // the tap comes before any preload has run
    m->tapTurning(kForward);
    ASSERT_TRUE(m->currPage());
    EXPECT_EQ(m->currPage()->start, shown->end + 1) << "the page after the one shown, not the chunk's first";
}

// Auto-scroll that crosses into a chunk that gives no page ends there, and the
// page still shown, which is not the new chunk's, is not saved as the place.
TEST_F(PageManagerTest, AutoScrollIntoAnEmptyChunkKeepsTheStoredPlace) {
    const auto chunk = chapter(u'子', 3000);
    auto m = makeChunkManager(chunk);
    m->rzConfig()->setAutoScrollSpeed(0);
    m->getPageToPosition(static_cast<int64_t>(chunk.size()));
    const auto stored = storedPlace();
    ASSERT_EQ(stored.first, m->currPage()->start);
    m_delegate->nextText = u"";
    m->beginAutoScrollScreen();
    advance(0.05);
    EXPECT_FALSE(m->isAutoScrolling());
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string>{"canLoadAnotherChapter(next)", "autoScrollScreenEnd"}));
    EXPECT_EQ(storedPlace(), stored);
    EXPECT_FALSE(m->saveBookReadingInfo());
}

// After a seam whose new text gave no page the old page stays, kept under no
// chapter. A page of the new text laid out later, by auto-scroll or a colour
// preview, is the reader's place again.
TEST_F(PageManagerTest, APageOfTheNewTextAfterAnEmptySeamIsKeptAgain) {
    const auto text = chapter(u'辛', 500);
    for (const bool autoScroll : {true, false}) {
        SCOPED_TRACE(autoScroll ? "auto-scroll" : "colour preview");
        auto m = makeManager(text, kTurnCurl);
        m->rzConfig()->setAutoScrollSpeed(0);
        m->getPageToPosition(static_cast<int64_t>(text.size()));
        const auto old = m->currPage();
        m_delegate->nextText = u"";
        m_delegate->nextChapterId = 101;
        m->tapTurning(kForward);
        ASSERT_EQ(m->currPage(), old);
        ASSERT_FALSE(m->saveBookReadingInfo());

        // Nothing of the new text to show yet: a preview keeps the page in view.
        m->pickFontColor(gfx::Color(0.2, 0.2, 0.2));
        EXPECT_EQ(m->currPage(), old);
        EXPECT_FALSE(m->saveBookReadingInfo());

        // The reader hands the chapter's text again, now read whole.
        m->setData(chapter(u'壬', 3000));
        if (autoScroll) {
            m->beginAutoScrollScreen();
            advance(0.05);
            m->exitAutoScrollScreen();
            advance(0.05);
            ASSERT_FALSE(m->isAutoScrolling());
        } else {
            m->pickFontColor(gfx::Color(0.1, 0.1, 0.1));
        }
        ASSERT_NE(m->currPage(), old);
        EXPECT_TRUE(m->saveBookReadingInfo());
        EXPECT_EQ(storedPlace(), std::make_pair(m->currPage()->start, int64_t{101}));
        m_window->subviews().back()->removeFromSuperview();
    }
}

TEST_F(PageManagerTest, ATurnTypeChangeMovesTheDimmingToTheNewView) {
    auto m = makeManager(chapter(u'甲', 800), kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    m->setupScreenBrightness(70);
    auto replacement = ui::View::create<FakePageView>(Rect(0, 0, 320, 480));
    m_delegate->onChangeType = [&](int) { m->setPageView(replacement); };
    m->pageCurlChanged(kTurnCurl);
    auto* dim = replacement->viewWithTag(PageManager::kDimmingViewTag);
    ASSERT_TRUE(dim);
    EXPECT_NEAR(dim->alpha(), 0.3, 1e-9);
    // And the page is shown on it without a turn.
    ASSERT_FALSE(replacement->calls.empty());
    EXPECT_EQ(replacement->calls.back().op, "setTopPage");
    EXPECT_TRUE(std::filesystem::exists(RZConfig::newSettingsPath()));
}

TEST_F(PageManagerTest, ColoursChangeTheDayPagesOnly) {
    auto m = makeManager(chapter(u'甲', 800), kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    const auto before = m->currPage();
    const gfx::Color red(1, 0, 0);
    m->pickBackgroundColor(red); // a preview: laid out again, nothing saved
    EXPECT_NE(m->currPage(), before);
    EXPECT_EQ(m->currPage()->pageImage.pixelAt(2, 2), (gfx::Pixel{255, 0, 0, 255}));
    EXPECT_FALSE(std::filesystem::exists(RZConfig::newSettingsPath()));
    m->setReadingFontColor(std::nullopt); // nothing to set, but saved
    EXPECT_TRUE(std::filesystem::exists(RZConfig::newSettingsPath()));

    m->rzConfig()->setLightOn(false);
    const auto night = m->currPage();
    m->pickBackgroundColor(gfx::Color(0, 1, 0));
    m->setReadingBackgroundColor(gfx::Color(0, 1, 0), gfx::Color(0, 0, 1));
    EXPECT_EQ(m->currPage(), night);
    EXPECT_EQ(m->rzConfig()->pageBgColor(), red);
}

TEST_F(PageManagerTest, TheBookmarkPictureFliesToThePointAndGoes) {
    auto m = makeManager(chapter(u'甲', 800), kTurnSwipeHorizontal);
    m->getPageFromPosition(-1);
    const size_t views = m_fakeView->subviews().size();
    m->animateToPoint({300, 20});
    ASSERT_EQ(m_fakeView->subviews().size(), views + 1);
    auto flyer = m_fakeView->subviews().back();
    EXPECT_EQ(flyer->frame().width(), 280 * 1.0); // inset by 20 on each side, before it shrinks
    advance(0.2);
    const auto mid = flyer->layer()->presentation();
    EXPECT_GT(mid.position.x, 160);
    EXPECT_LT(mid.position.y, 240);
    advance(0.2);
    EXPECT_EQ(m_fakeView->subviews().size(), views);
    // A turn of the device in mid-flight ends it: the picture goes at once.
    m->animateToPoint({300, 20});
    advance(0.1);
    ASSERT_EQ(m_fakeView->subviews().size(), views + 1);
    ui::Application::shared().setStatusBarOrientation(device::Orientation::LandscapeLeft);
    EXPECT_EQ(m_fakeView->subviews().size(), views);
    advance(0.5);
    EXPECT_EQ(m_fakeView->subviews().size(), views);
}

} // namespace
} // namespace pw::test
