// An EPUB book in the reader on a headless screen, opened the way the shelf
// opens it (the stored spine item, else the first that shows something),
// from a book made in the test of the classics: every chapter read back
// through the pages both ways, the percent rising, jumps landing at or after
// their percent, the place kept across closing, the contents with anchors,
// and bookmarks.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "foundation/db/BookTB.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/Clock.h"
#include "platform/core/Operation.h"
#include "platform/core/Text.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "reader/ChapterTableCell.h"
#include "reader/ChptsBookmarksViewController.h"
#include "reader/PageBottomMenu.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageSliderMenu.h"
#include "reader/PageSliderMenuLayout.h"
#include "reader/PageViewController.h"
#include "reader/ReaderContentsScreens.h"
#include "reader/ReaderLogic.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/FakeEpubBook.h"
#include "reading/turn/PageManager.h"
#include "reading/turn/StatusView.h"
#include "reading/turn/TurnTestSupport.h"
#include "support/CraftedZips.h"
#include "support/EpubBooks.h"
#include "support/XhtmlReference.h"
#include "reading/epub/EpubExpect.h"
#include "support/Idioms.h"
#include "support/Patience.h"

namespace pw {
namespace {

void readInline(std::shared_ptr<core::Operation> op) {
    op->start();
}

struct EpubPlace {
    int64_t chapter = 0;
    int64_t start = 0;
    friend auto operator<=>(const EpubPlace&, const EpubPlace&) = default;
};

class EpubReaderTest : public test::TurnTest {
protected:
    void SetUp() override {
        TurnTest::SetUp();
        nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_window->setRootViewController(nav);
        settle();
        std::string problem;
        auto chapters = test::poetryChapters(&problem);
        ASSERT_TRUE(chapters) << problem;
        classics = std::move(*chapters);
        fake = test::poetryEpub(classics);
        ASSERT_EQ(BookTB::addLocalBookWithBookName("论语孟子", "", path, "EPUB", "", &book), 0);
    }
    void TearDown() override {
        for (const auto& r : readers)
            if (auto screen = r.lock())
                screen->goToMainView();
        nav.reset();
        TurnTest::TearDown();
    }

    // What the shelf does: the stored spine item, else the first page that
    // shows something, with the book kept open for the reader.
    std::shared_ptr<PageViewController> openEpub(int turnType = 0, DeviceKind kind = DeviceKind::Phone,
                                                 bool passedOverUnreadable = false) {
        return openBook(std::make_shared<EpubLocalBook>(path, fake), turnType, kind, passedOverUnreadable);
    }
    std::shared_ptr<PageViewController> openBook(const std::shared_ptr<LocalBook>& local, int turnType = 0,
                                                 DeviceKind kind = DeviceKind::Phone,
                                                 bool passedOverUnreadable = false) {
        const auto row = BookTB::getBookReadingInfoByBookId(book);
        const int64_t stored = row && row->size() > 4 ? (*row)[4].asInt().value_or(-1) : -1;
        LocalBookRead read;
        if (stored >= 0)
            read = local->textAt({stored, -1, {}});
        if (!read.text)
            read = local->firstText();
        EXPECT_TRUE(read.text);
        auto screen = PageViewController::create();
        readers.push_back(screen);
        screen->bookFormat = LocalBook::kEpub;
        screen->bookId = book;
        screen->filePath = local->path();
        screen->chapterId = read.text->chapterId.value_or(0);
        screen->contentTitle = read.text->title.value_or("");
        screen->content = read.text->text;
        screen->contentMarks = read.text->marks;
        screen->contentContinues = read.text->continues;
        screen->localBook = local;
        screen->passedOverUnreadable = passedOverUnreadable;
        // The book's reads run as they are asked for, their answers still
        // posted to the main loop as the worker's are.
        screen->chapters().reads().setLauncher(readInline);
        screen->setPageManagerMaker([this] {
            auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            return mgr;
        });
        auto config = std::make_shared<RZConfig>(kind);
        if (kind == DeviceKind::Phone)
            config->setCanvasSize({320, 480});
        config->setPageTurningType(turnType);
        screen->setRzConfig(config);
        nav->pushViewController(screen, false);
        settle();
        runPreloads();
        PageHelpMenu::hideMenu(*screen->pageMgr()->pageView(), {0, 0});
        return screen;
    }

    void close(std::shared_ptr<PageViewController>& screen) {
        screen->goToMainView();
        settle();
        screen.reset();
    }

    static EpubPlace placeOf(PageViewController& screen) {
        const auto& mgr = *screen.pageMgr();
        return {mgr.chapterId(), mgr.currPage()->start};
    }

    void turn(bool forward, int turnType = 0) {
        const auto& size = m_window->bounds().size;
        const bool vertical = turnType == 4 || turnType == 5;
        const gfx::Point far{size.width - 20, size.height - 60}, near{20, vertical ? 60.0 : size.height - 60};
        if (turnType == 1 || turnType == 2 || turnType == 4) {
            const gfx::Point from = forward ? far : near;
            const gfx::Point to = vertical ? gfx::Point{from.x, forward ? 40.0 : size.height - 40}
                                           : gfx::Point{forward ? 10.0 : size.width - 10, from.y};
            drag(from, to, 0.2, 10);
        } else {
            tap(forward ? far : near);
        }
        settle();
        runPreloads();
    }

    bool waitFor(const std::function<bool()>& pred, double seconds = test::kAnswerSeconds,
                 pw::test::CallSite where = pw::test::CallSite::current()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            core::RunLoop::current().runPending();
            if (std::chrono::steady_clock::now() > deadline) {
                test::reportGaveUp(seconds, where);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::shared_ptr<ChptsBookmarksViewController> openContents(PageViewController& screen) {
        auto list = std::dynamic_pointer_cast<ChptsBookmarksViewController>(ReaderContentsScreens::make(screen));
        EXPECT_TRUE(list);
        nav->pushViewController(list, false);
        settle();
        return list;
    }

    const std::u16string& itemText(int64_t spine) const { return fake->items[static_cast<size_t>(spine)].chapter->text; }

    // After a turn begun at `turned` that passed over what could not be
    // read: the word stands over the page for its whole time, the 2 s of the
    // reader's short words, long enough to read, and then goes.
    void expectTheWordForItsTime(PageViewController& screen, double turned) {
        constexpr double kWordStays = 2.0;
        const ProgressHUD* hud = screen.progressHUD();
        ASSERT_TRUE(hud);
        EXPECT_TRUE(hud->isShown());
        EXPECT_EQ(hud->labelText().value_or(""), "读取章节失败");
        const double left = turned + kWordStays - 0.1 - core::Clock::shared().monotonic();
        ASSERT_GT(left, 0);
        advance(left);
        EXPECT_TRUE(hud->isShown());
        EXPECT_EQ(hud->labelText().value_or(""), "读取章节失败");
        advance(1.0);
        settle();
        EXPECT_FALSE(hud->isShown());
    }

    std::shared_ptr<ui::NavigationController> nav;
    std::vector<test::PoetryChapter> classics;
    std::shared_ptr<test::FakeEpubBook> fake;
    std::string path = "/books/classics.epub";
    int64_t book = 0;
    std::vector<std::weak_ptr<PageViewController>> readers;
};

// A book written from the Analects and the first chapters of the Mencius
// (long and short chapters alike), with spans, tables, characters outside
// the Basic Multilingual Plane, figures in objects, formulas, drawings and a
// video among them, an empty first page and two items the book lacks.
// Forward through the whole book and back again: every chapter's text comes
// back whole from its pages, page after page in order, equal to its XHTML
// read apart from the reading library; the percent only rises (falls
// back); the empty page is passed over without a word, each item that
// cannot be read is landed on (its page the damage note) with one word each
// way, and only the real ends say so.
// Paged back, a chapter's pages cover it without a gap, each line once.
TEST_F(EpubReaderTest, EveryChapterReadsBackWholeBothWaysWithThePercentRising) {
    test::EpubOptions options;
    options.chapters = 24;
    options.mixedMarkup = true;
    options.emptyFirstPage = true;
    options.damage = test::EpubDamage::MissingSpineItems;
    std::string problem;
    const auto made = test::makeEpub(m_home / "classics.epub", options, &problem);
    ASSERT_TRUE(made) << problem;
    // What each item reads as, from its XHTML; the damage note for one the
    // book lacks.
    std::map<int64_t, std::u16string> expected;
    size_t unreadable = 0;
    for (size_t i = 0; i < made->items.size(); ++i) {
        if (made->items[i].missing) {
            ++unreadable;
            expected[static_cast<int64_t>(i)] = u"（此处内容已损坏，无法读取）\n";
            continue;
        }
        const auto text = test::referenceChapterText(made->path, made->items[i].entry, &problem);
        ASSERT_TRUE(text) << problem;
        expected[static_cast<int64_t>(i)] = *text;
    }
    ASSERT_TRUE(expected.at(0).empty());
    ASSERT_EQ(unreadable, 2u);
    auto expectedText = [&](int64_t spine) -> const std::u16string& { return expected.at(spine); };
    std::string word;
    auto local = LocalBook::forFile(LocalBook::kEpub, made->path, 0, &word);
    ASSERT_TRUE(local) << word;
    auto screen = openBook(local);
    const auto& mgr = *screen->pageMgr();
    EXPECT_EQ(placeOf(*screen), (EpubPlace{1, 0})); // the empty first page is passed over
    EXPECT_TRUE(screen->tips().empty());
    EXPECT_EQ(screen->chapters().contentTitle, made->items[1].heading);
    const int64_t last = static_cast<int64_t>(made->items.size()) - 1;

    std::map<int64_t, std::u16string> read;
    read[mgr.chapterId()] = mgr.currPage()->pageText;
    EpubPlace at = placeOf(*screen);
    float percent = mgr.getCorrectionOfPercent();
    size_t said = 0;
    for (int i = 0; i < 5000 && !(mgr.chapterId() == last && mgr.isLastPage()); ++i) {
        const double turned = core::Clock::shared().monotonic();
        turn(true);
        if (screen->tips().size() > said) {
            said = screen->tips().size();
            expectTheWordForItsTime(*screen, turned);
        }
        const EpubPlace now = placeOf(*screen);
        ASSERT_GT(now, at) << "page " << i;
        ASSERT_GE(mgr.getCorrectionOfPercent(), percent) << "page " << i;
        at = now;
        percent = mgr.getCorrectionOfPercent();
        read[now.chapter] += mgr.currPage()->pageText;
    }
    EXPECT_EQ(mgr.getCorrectionOfPercent(), 100);
    EXPECT_EQ(screen->tips(), std::vector<std::string>(unreadable, "读取章节失败"));
    for (int64_t spine = 1; spine <= last; ++spine) {
        SCOPED_TRACE(made->items[static_cast<size_t>(spine)].entry);
        EXPECT_TRUE(test::sameText(read[spine], expectedText(spine))) << "item " << spine;
    }
    turn(true);
    EXPECT_EQ(screen->tips().back(), "已到达末尾");
    advance(1.5);

    // Each chapter's pages as they were shown, last first.
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> back;
    auto keep = [&] {
        const auto& page = *mgr.currPage();
        const std::u16string& text = expectedText(mgr.chapterId());
        ASSERT_EQ(page.pageText, text.substr(static_cast<size_t>(page.start), static_cast<size_t>(page.end - page.start + 1)));
        back[mgr.chapterId()].emplace_back(page.start, page.end);
    };
    keep();
    said = screen->tips().size();
    for (int i = 0; i < 5000 && !(mgr.chapterId() == 1 && mgr.isFirstPage()); ++i) {
        const double turned = core::Clock::shared().monotonic();
        turn(false);
        if (screen->tips().size() > said) {
            said = screen->tips().size();
            expectTheWordForItsTime(*screen, turned);
        }
        const EpubPlace now = placeOf(*screen);
        ASSERT_LT(now, at) << "page " << i;
        ASSERT_LE(mgr.getCorrectionOfPercent(), percent) << "page " << i;
        at = now;
        percent = mgr.getCorrectionOfPercent();
        keep();
    }
    for (int64_t spine = 1; spine <= last; ++spine) {
        SCOPED_TRACE("item " + std::to_string(spine));
        const auto& pages = back[spine];
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.front().second, static_cast<int64_t>(expectedText(spine).size()) - 1);
        EXPECT_EQ(pages.back().first, 0);
        for (size_t k = 1; k < pages.size(); ++k)
            EXPECT_EQ(pages[k].second, pages[k - 1].first - 1) << "page " << k << " from the chapter's end";
    }
    turn(false);
    std::vector<std::string> tips(unreadable, "读取章节失败");
    tips.push_back("已到达末尾");
    tips.insert(tips.end(), unreadable, "读取章节失败");
    tips.push_back("已到达第一页");
    EXPECT_EQ(screen->tips(), tips);
}

// An item given by its start (a chapter of thousands of pictures shows its
// first pages before their rest is sized): opened there, it shows its first
// page from its start alone, and turned through, its pages cover the whole
// item, page after page, nothing lost or shown twice, into the next item; the
// percent never falls (on its first pages it stays at the item's start, where
// they stand in it is not known yet); the menu's next chapter from its start
// is the item after it.
TEST_F(EpubReaderTest, AnItemGivenByItsStartGoesOnIntoItsRestWithNothingLostOrTwice) {
    constexpr size_t kItem = 3;
    const EpubChapter whole = *fake->items[kItem].chapter;
    EpubChapter start = whole;
    // Its first third, to a paragraph's end.
    start.text = whole.text.substr(0, whole.text.find(u'\n', whole.text.size() / 3) + 1);
    start.continues = true;
    std::erase_if(start.anchors, [&](const auto& a) { return a.second >= static_cast<int64_t>(start.text.size()); });
    fake->starts[kItem] = start;
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, static_cast<int64_t>(kItem), "", 0));
    auto screen = openEpub();
    const auto& mgr = *screen->pageMgr();
    ASSERT_EQ(placeOf(*screen), (EpubPlace{static_cast<int64_t>(kItem), 0}));
    EXPECT_EQ(fake->startReads, 1);
    ASSERT_LT(mgr.data().size(), whole.text.size()) << "opened from the item's start alone";
    std::u16string read = mgr.currPage()->pageText;
    EpubPlace at = placeOf(*screen);
    const float startPercent = mgr.getCorrectionOfPercent();
    float percent = startPercent;
    for (int i = 0; i < 400 && mgr.chapterId() == static_cast<int64_t>(kItem); ++i) {
        const bool onStart = mgr.data().size() < whole.text.size();
        turn(true);
        const EpubPlace now = placeOf(*screen);
        ASSERT_GT(now, at) << "page " << i;
        at = now;
        ASSERT_GE(mgr.getCorrectionOfPercent(), percent) << "page " << i;
        if (onStart && mgr.data().size() < whole.text.size())
            EXPECT_EQ(mgr.getCorrectionOfPercent(), startPercent) << "page " << i;
        percent = mgr.getCorrectionOfPercent();
        if (now.chapter == static_cast<int64_t>(kItem))
            read += mgr.currPage()->pageText;
    }
    EXPECT_EQ(at.chapter, static_cast<int64_t>(kItem) + 1);
    EXPECT_EQ(read, whole.text);
    EXPECT_TRUE(screen->tips().empty());
    close(screen);

    // From its start, the menu's next chapter is the item after it.
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, static_cast<int64_t>(kItem), "", 0));
    auto again = openEpub();
    ASSERT_EQ(placeOf(*again), (EpubPlace{static_cast<int64_t>(kItem), 0}));
    again->chapters().goToNextChapter();
    ASSERT_TRUE(waitFor([&] { return again->pageMgr()->chapterId() != static_cast<int64_t>(kItem); }));
    settle();
    EXPECT_EQ(placeOf(*again), (EpubPlace{static_cast<int64_t>(kItem) + 1, 0}));
    close(again);
}

// Opened past an item that could not be read (the shelf says so), the
// screen says it once it shows, over the page, for the word's time; opened
// as usual it says nothing.
TEST_F(EpubReaderTest, OpenedPastAnUnreadableItemTheScreenSaysSoOnceItShows) {
    for (bool passedOver : {true, false}) {
        SCOPED_TRACE(passedOver ? "passed over" : "as usual");
        const double opened = core::Clock::shared().monotonic();
        auto screen = openEpub(0, DeviceKind::Phone, passedOver);
        if (!passedOver) {
            EXPECT_TRUE(screen->tips().empty());
            EXPECT_FALSE(screen->progressHUD()->isShown());
            continue;
        }
        EXPECT_EQ(screen->tips(), std::vector<std::string>{"读取章节失败"});
        expectTheWordForItsTime(*screen, opened);
        close(screen);
    }
}

// A book whose chapters are stored under compression methods the reader
// does not read (bzip2, LZMA and zstd): first, third; second, fourth and
// fifth unread. A turn onto the second shows it in its place (the damage
// note) and says so over its page for the word's 2 s, letting every touch
// through: at once a tap in the middle brings the menus, another closes
// them, and a turn turns, back to the first and onto the second again (said
// again), then on to the third without a word: nothing is passed over. Past
// the third, the fourth and fifth are each landed on and said, and the
// book's end is its end.
TEST_F(EpubReaderTest, UnreadableChaptersAreLandedOnAndSaidWithoutHoldingTaps) {
    std::string problem;
    const auto made = test::makeUnreadMethodsZip(m_home / "methods.epub", "RURUU", 1, &problem);
    ASSERT_TRUE(made) << problem;
    std::string word;
    auto local = LocalBook::forFile(LocalBook::kEpub, made->path, 0, &word);
    ASSERT_TRUE(local) << word;
    auto screen = openBook(local);
    const auto& mgr = *screen->pageMgr();
    const ProgressHUD& hud = *screen->progressHUD();
    const auto& size = m_window->bounds().size;
    const gfx::Point middle{size.width / 2, size.height / 2};
    ASSERT_EQ(placeOf(*screen), (EpubPlace{0, 0}));
    ASSERT_TRUE(mgr.isLastPage());
    const std::u16string note = u"（此处内容已损坏，无法读取）\n";
    const std::vector<std::string> word1{"读取章节失败"};

    turn(true);
    EXPECT_EQ(placeOf(*screen), (EpubPlace{1, 0}));
    EXPECT_EQ(mgr.currPage()->pageText, note);
    EXPECT_EQ(screen->tips(), word1);
    ASSERT_TRUE(hud.isShown());
    tap(middle);
    EXPECT_EQ(screen->pageState(), PageStateMainMenu) << "the word held the tap";
    tap(middle);
    EXPECT_EQ(screen->pageState(), 0);
    EXPECT_TRUE(hud.isShown());
    turn(false);
    EXPECT_EQ(placeOf(*screen), (EpubPlace{0, 0}));
    turn(true);
    EXPECT_EQ(placeOf(*screen), (EpubPlace{1, 0}));
    EXPECT_EQ(screen->tips(), std::vector<std::string>(2, "读取章节失败"));
    turn(true);
    EXPECT_EQ(placeOf(*screen), (EpubPlace{2, 0}));
    EXPECT_EQ(mgr.currPage()->pageText, made->spineTexts[2]);
    EXPECT_EQ(screen->tips(), std::vector<std::string>(2, "读取章节失败"));

    for (int64_t unread : {3, 4}) {
        SCOPED_TRACE("onto item " + std::to_string(unread));
        turn(true);
        EXPECT_EQ(placeOf(*screen), (EpubPlace{unread, 0}));
        EXPECT_EQ(mgr.currPage()->pageText, note);
        advance(2.5);
        settle();
        EXPECT_FALSE(hud.isShown());
    }
    EXPECT_EQ(screen->tips(), std::vector<std::string>(4, "读取章节失败"));
    turn(true);
    EXPECT_EQ(placeOf(*screen), (EpubPlace{4, 0}));
    EXPECT_EQ(screen->tips().back(), "已到达末尾");
    close(screen);
}

// The automatic scroll crosses an EPUB book's chapters as it crosses a TXT
// book's chunks, at every speed: started on the last page of the first
// chapter (a page of its own, as a preface often is) it goes on into the
// second; the third, still being read, it waits for on the page it
// completed, the overlay saying so once the read takes a moment, and goes on
// into when it comes; the book's last page ends it, where the place read is
// kept, and there it says "已到达最后页" and does not start.
TEST_F(EpubReaderTest, AutoScrollCrossesChaptersToTheBooksLastPage) {
    for (int speed : {0, 1, 2}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        const double interval = speed == 2 ? 0.5 : speed == 1 ? 0.1 : 0.05;
        const double step = interval + 0.01; // one step of the scroll, and no more
        std::string problem;
        const auto made = test::makeUnreadMethodsZip(m_home / "three.epub", "RRR", 1, &problem);
        ASSERT_TRUE(made) << problem;
        std::string word;
        auto local = LocalBook::forFile(LocalBook::kEpub, made->path, 0, &word);
        ASSERT_TRUE(local) << word;
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, 0, "", 0));
        auto screen = openBook(local);
        const auto& mgr = *screen->pageMgr();
        const ProgressHUD& hud = *screen->progressHUD();
        ASSERT_EQ(placeOf(*screen), (EpubPlace{0, 0}));
        ASSERT_TRUE(mgr.isLastPage());
        // The next reads wait for the test.
        std::vector<std::shared_ptr<core::Operation>> held;
        screen->chapters().reads().setLauncher([&held](std::shared_ptr<core::Operation> op) { held.push_back(op); });
        auto runHeld = [&] {
            for (auto& op : std::exchange(held, {}))
                op->start();
        };
        // The reveal of one page: a point a step, over the page's height.
        const double pageTime = interval * (mgr.rzConfig()->canvasSize().height + 2);

        screen->handleAutoScrollBtnChoose(speed);
        ASSERT_EQ(screen->tips(), std::vector<std::string>{"已进入自动滚屏模式，点击屏幕退出"});
        ASSERT_TRUE(mgr.isAutoScrolling());
        advance(step);
        EXPECT_EQ(placeOf(*screen), (EpubPlace{1, 0}));
        EXPECT_EQ(mgr.currPage()->pageText, made->spineTexts[1]);
        advance(pageTime + 1);
        EXPECT_EQ(mgr.chapterId(), 1) << "the third is still being read";
        EXPECT_TRUE(mgr.isAutoScrolling());
        EXPECT_TRUE(hud.isShown());
        EXPECT_EQ(hud.labelText().value_or(""), ReaderHost::kReadingWord);
        runHeld();
        advance(step);
        EXPECT_EQ(placeOf(*screen), (EpubPlace{2, 0}));
        EXPECT_EQ(mgr.currPage()->pageText, made->spineTexts[2]);
        EXPECT_FALSE(hud.isShown());
        runHeld();
        advance(pageTime + 1);
        EXPECT_FALSE(mgr.isAutoScrolling()) << "the book's last page ends it";
        EXPECT_EQ(screen->pageState(), 0);
        const auto row = BookTB::getBookReadingInfoByBookId(book);
        ASSERT_TRUE(row && row->size() > 4);
        EXPECT_EQ((*row)[4].asInt(), 2);

        screen->handleAutoScrollBtnChoose(speed);
        EXPECT_FALSE(mgr.isAutoScrolling());
        EXPECT_EQ(screen->tips().back(), "已到达最后页");
        close(screen);
    }
}

// Across a seam and back in every page-turn mode, by taps and by drags.
TEST_F(EpubReaderTest, SeamsGoOnIntoTheNeighbouringItemInEveryTurnMode) {
    for (int type = 0; type <= 5; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, 2, "", 0));
        auto screen = openEpub(type);
        const auto& mgr = *screen->pageMgr();
        ASSERT_EQ(mgr.chapterId(), 2);
        for (int i = 0; i < 400 && mgr.chapterId() == 2; ++i)
            turn(true, type);
        EXPECT_EQ(placeOf(*screen), (EpubPlace{3, 0}));
        EXPECT_EQ(screen->chapters().contentTitle, classics[2].title);
        turn(false, type);
        EXPECT_EQ(mgr.chapterId(), 2);
        EXPECT_EQ(mgr.currPage()->end, static_cast<int64_t>(itemText(2).size()) - 1); // its last page
        close(screen);
    }
}

// A slider let go where its title says P%, and +1 on the panel opened at the
// page reached, land on a page at P% or just after it (a paragraph's start),
// never before a jump to less, at both sizes; 100% is the book's last page.
TEST_F(EpubReaderTest, PercentJumpsLandAtOrJustAfterTheirPercentToTheBooksEnd) {
    const int64_t last = static_cast<int64_t>(fake->items.size()) - 1;
    for (const test::Idiom& size : test::kIdioms) {
        SCOPED_TRACE(size.name);
        test::useIdiom(*m_window, size);
        settle();
        auto screen = openEpub(0, size.tablet() ? DeviceKind::Tablet : DeviceKind::Phone);
        const auto& mgr = *screen->pageMgr();
        const gfx::Point aside{size.w - 30, size.h / 4};
        auto openPanel = [&] {
            if (screen->pageState() != 0) {
                tap(aside);
                settle();
            }
            tap({size.w / 2, size.h / 2});
            settle();
            tapView(screen->bottomMenu()->btnJump.get());
            settle();
        };
        auto expectLanding = [&](int percent, const char* how) {
            if (percent == 100) {
                EXPECT_EQ(mgr.chapterId(), last) << how;
                EXPECT_TRUE(mgr.isLastPage()) << how;
                EXPECT_EQ(mgr.getCorrectionOfPercent(), 100) << how;
                return;
            }
            const int64_t start = mgr.currPage()->start;
            EXPECT_TRUE(start == 0 || mgr.data()[static_cast<size_t>(start - 1)] == u'\n') << how;
            EXPECT_GE(mgr.getCorrectionOfPercent(), percent - 1e-3) << how;
        };
        openPanel();
        auto& panel = *screen->sliderMenu();
        EpubPlace landed{0, 0};
        for (int percent = 0; percent <= 100; ++percent) {
            SCOPED_TRACE(std::to_string(percent) + "%");
            if (percent > 0 && percent % 7 == 0) {
                openPanel();
                const double from = mgr.getCorrectionOfPercent();
                tapView(panel.btnIncrease.get());
                settle();
                m_preloads.clear();
                const int aim = pageSliderJumpPercent(from + 1);
                EXPECT_EQ(panel.lblTitle->text(), "全文跳转：" + std::to_string(aim) + "%");
                expectLanding(aim, "+1");
            }
            panel.slider->setValue(static_cast<float>(percent == 0 ? 0.3 : percent - 0.4));
            screen->handlSliderMenuSliderChooseEnd();
            settle();
            m_preloads.clear();
            EXPECT_EQ(panel.lblTitle->text(), "全文跳转：" + std::to_string(percent) + "%");
            expectLanding(percent, "slider");
            EXPECT_GE(placeOf(*screen), landed);
            landed = placeOf(*screen);
        }
        EXPECT_TRUE(screen->tips().empty());
        close(screen);
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, -1, "", 0));
    }
}

// A chapter whose read stopped short (here after its heading and first two
// paragraphs of a fifth of the book) weighs what it shows once read: the
// slider's jumps land on a page within a point of their percent, the first
// jump into the chapter too, where its stated size sent them far past it.
TEST_F(EpubReaderTest, JumpsIntoACutChapterLandWithinAPointOfTheirPercent) {
    auto& cut = fake->items[4];
    ASSERT_TRUE(cut.chapter);
    size_t end = 0;
    for (int lines = 0; lines < 4; ++lines) {
        end = cut.chapter->text.find(u'\n', end);
        ASSERT_NE(end, std::u16string::npos);
        ++end;
    }
    cut.chapter->text = cut.chapter->text.substr(0, end) + u"（此处内容已损坏，无法读取）\n";
    cut.chapter->damaged = true;
    cut.weight = (fake->totalWeight() - cut.weight) / 4;
    auto screen = openEpub();
    PageManager& mgr = *screen->pageMgr();
    // Deep into the chapter's stated share before it was ever read, then
    // every percent in turn.
    std::vector<int> percents{15};
    for (int percent = 1; percent < 100; ++percent)
        percents.push_back(percent);
    for (const int percent : percents) {
        SCOPED_TRACE(std::to_string(percent) + "%");
        mgr.goToPercent(percent);
        settle();
        m_preloads.clear();
        EXPECT_GE(mgr.getCorrectionOfPercent(), percent - 1e-3);
        EXPECT_LE(mgr.getCorrectionOfPercent(), percent + 1.0);
    }
    close(screen);
}

// The place is kept in the book table after every turn: reopened, the book
// shows the same page; its percent is the shelf's. A stored item that can no
// longer be read opens the next one at its first page, not at a page of the
// item it was kept for.
TEST_F(EpubReaderTest, ReopensAtTheStoredPlace) {
    auto screen = openEpub(3);
    const auto& mgr = *screen->pageMgr();
    for (int i = 0; i < 400 && mgr.chapterId() < 3; ++i)
        turn(true, 3);
    turn(true, 3);
    turn(true, 3);
    const EpubPlace reached = placeOf(*screen);
    ASSERT_EQ(reached.chapter, 3);
    ASSERT_GT(reached.start, 0);
    const std::u16string text = mgr.currPage()->pageText;
    const float percent = mgr.getCorrectionOfPercent();
    close(screen);
    const auto row = BookTB::getBookReadingInfoByBookId(book);
    ASSERT_TRUE(row && row->size() > 5);
    EXPECT_EQ((*row)[2].asString(), classics[2].title); // the chapter read last, for the shelf
    EXPECT_NEAR((*row)[3].asDouble().value_or(0), percent, 1e-3);

    auto again = openEpub(3);
    EXPECT_EQ(placeOf(*again), reached);
    EXPECT_EQ(again->pageMgr()->currPage()->pageText, text);
    close(again);

    // The chapter now unread: its place, the damage note's first page (the
    // place kept lies past it), never a page of nothing.
    fake->items[3].chapter.reset();
    auto moved = openEpub(3);
    ASSERT_TRUE(moved->pageMgr()->currPage());
    EXPECT_EQ(placeOf(*moved), (EpubPlace{3, 0}));
    EXPECT_EQ(moved->pageMgr()->currPage()->pageText, u"（此处内容已损坏，无法读取）\n");
}

// 目录 lists the book's own contents, nested entries stepping in, the entry
// being read marked; a pick of an entry with an anchor shows the page that
// begins there.
TEST_F(EpubReaderTest, ContentsNestEntriesMarkTheOneReadAndGoToAnchors) {
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book, -1, 1, 4, "", 0));
    auto screen = openEpub();
    auto list = openContents(*screen);
    ASSERT_TRUE(waitFor([&] { return list->model().hasContents(); }));
    const auto& model = list->model();
    ASSERT_EQ(model.rowCount(), fake->entries.size());
    // Item 4 is chapter four: the part, chapters 1 to 3 with chapter one's
    // middle paragraph, then its own row.
    int expected = -1;
    for (size_t i = 0; i < fake->entries.size(); ++i) {
        EXPECT_EQ(model.rowTitle(i), fake->entries[i].title);
        EXPECT_EQ(model.rowDepth(i), fake->entries[i].depth);
        if (fake->entries[i].spineIndex == 4 && fake->entries[i].anchor.empty())
            expected = static_cast<int>(i);
    }
    EXPECT_EQ(model.scrollToIndex(), expected);
    auto& table = *list->table();
    table.layoutIfNeeded();
    ASSERT_EQ(table.indexPathForSelectedRow(), (ui::IndexPath{0, expected}));
    std::set<int> depths;
    for (size_t row = 0; row < model.rowCount(); ++row) {
        auto* cell = table.cellForRow({0, static_cast<int64_t>(row)});
        if (!cell)
            continue; // out of sight
        ChapterTableCell* content = nullptr;
        for (auto& v : cell->contentView().subviews())
            if (!content)
                content = dynamic_cast<ChapterTableCell*>(v.get());
        ASSERT_TRUE(content);
        EXPECT_EQ(content->lblChapterName().frame().x(), 8 + 16 * fake->entries[row].depth);
        EXPECT_EQ(content->lblChapterName().text(), fake->entries[row].title);
        depths.insert(fake->entries[row].depth);
    }
    EXPECT_EQ(depths, (std::set<int>{0, 1, 2}));

    // Row 2: chapter one's middle paragraph.
    const auto& entry = fake->entries[2];
    ASSERT_FALSE(entry.anchor.empty());
    list->didSelectRow(table, {0, 2});
    settle();
    runPreloads();
    const auto& mgr = *screen->pageMgr();
    EXPECT_EQ(mgr.chapterId(), static_cast<int64_t>(entry.spineIndex));
    EXPECT_EQ(mgr.currPage()->start, fake->items[entry.spineIndex].chapter->anchors.at(entry.anchor));
    EXPECT_EQ(screen->statusView()->bookName(), classics[0].title);
}

// 加书签 keeps the page; the 书签 tab lists it with its percent, and a pick
// goes back to that very page from anywhere in the book.
TEST_F(EpubReaderTest, BookmarksAreAddedListedAndGoneTo) {
    auto screen = openEpub();
    const auto& mgr = *screen->pageMgr();
    for (int i = 0; i < 400 && mgr.chapterId() < 2; ++i)
        turn(true);
    turn(true);
    const EpubPlace marked = placeOf(*screen);
    const std::u16string text = mgr.currPage()->pageText;
    const float percent = mgr.getPercent();
    tap({160, 240});
    settle();
    tapView(screen->bottomMenu()->btnAddBookmark.get());
    settle();
    for (int i = 0; i < 3; ++i)
        turn(true);
    ASSERT_NE(placeOf(*screen), marked);

    auto list = openContents(*screen);
    list->tabBarDidSelectItem(ChptsBookmarksViewController::kBookmarksTag);
    const auto& model = list->model();
    ASSERT_EQ(model.rowCount(), 1u);
    const BookmarkRow* mark = model.bookmarkAt(0);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->pos, marked.chapter);
    EXPECT_EQ(mark->pos2, marked.start);
    EXPECT_EQ(mark->desc, core::text::toUtf8Lenient(text.substr(0, 11)));
    EXPECT_NEAR(mark->percent, percent, 1e-3);
    list->didSelectRow(*list->table(), {0, 0});
    settle();
    runPreloads();
    EXPECT_EQ(placeOf(*screen), marked);
    EXPECT_EQ(mgr.currPage()->pageText, text);
}

// A book the EPUB maker writes (EPUB 3, nested contents with anchors,
// pictures, a cover page, spans, tables, characters outside the Basic
// Multilingual Plane, figures in objects, formulas, drawings and a video),
// read by the reading library: forward through every page each item's text
// comes back whole, equal to its XHTML read apart from the library, with as
// many pictures as it shows, and every contents entry opens the item it
// names at the page its anchor begins.
TEST_F(EpubReaderTest, AWrittenBookReadsWholeAndItsContentsGoToTheirAnchors) {
    test::EpubOptions options;
    options.chapters = 8;
    options.nestedContents = true;
    options.anchors = true;
    options.pictures = true;
    options.coverPage = true;
    options.mixedMarkup = true;
    std::string problem;
    const auto made = test::makeEpub(m_home / "written.epub", options, &problem);
    ASSERT_TRUE(made) << problem;
    std::vector<std::u16string> expected;
    for (const auto& item : made->items) {
        const auto text = test::referenceChapterText(made->path, item.entry, &problem);
        ASSERT_TRUE(text) << problem;
        expected.push_back(*text);
    }
    std::string word;
    auto local = LocalBook::forFile(LocalBook::kEpub, made->path, 0, &word);
    ASSERT_TRUE(local) << word;
    const auto& epub = static_cast<EpubLocalBook&>(*local).book();
    const LocalBookRead first = local->firstText();
    ASSERT_TRUE(first.text);
    EXPECT_EQ(first.text->chapterId, 0); // the cover page

    auto screen = PageViewController::create();
    readers.push_back(screen);
    screen->bookFormat = LocalBook::kEpub;
    screen->bookId = book;
    screen->filePath = made->path;
    screen->chapterId = 0;
    screen->content = first.text->text;
    screen->contentMarks = first.text->marks;
    screen->contentTitle = first.text->title.value_or("");
    screen->localBook = local;
    screen->chapters().reads().setLauncher(readInline);
    screen->setPageManagerMaker([this] {
        auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
        mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
        return mgr;
    });
    screen->setRzConfig(phoneConfig(0));
    nav->pushViewController(screen, false);
    settle();
    runPreloads();
    PageHelpMenu::hideMenu(*screen->pageMgr()->pageView(), {0, 0});
    const auto& mgr = *screen->pageMgr();

    const auto last = static_cast<int64_t>(epub.spineCount()) - 1;
    std::map<int64_t, std::u16string> read;
    read[mgr.chapterId()] = mgr.currPage()->pageText;
    // Each item's pictures reach the page layer with its text, at the opening
    // and at every seam.
    std::map<int64_t, size_t> pictures;
    pictures[mgr.chapterId()] = mgr.marks() ? mgr.marks()->marks().pictures.size() : 0;
    for (int i = 0; i < 5000 && !(mgr.chapterId() == last && mgr.isLastPage()); ++i) {
        turn(true);
        read[mgr.chapterId()] += mgr.currPage()->pageText;
        pictures[mgr.chapterId()] = mgr.marks() ? mgr.marks()->marks().pictures.size() : 0;
    }
    ASSERT_EQ(static_cast<size_t>(last) + 1, expected.size());
    for (int64_t i = 0; i <= last; ++i) {
        SCOPED_TRACE(made->items[static_cast<size_t>(i)].entry);
        const auto& text = expected[static_cast<size_t>(i)];
        EXPECT_EQ(pictures[i], static_cast<size_t>(std::count(text.begin(), text.end(), u'\uFFFC')));
        EXPECT_TRUE(test::sameText(read[i], text));
    }
    EXPECT_EQ(pictures[0], 1u); // the cover
    EXPECT_GT(pictures[1], 0u);
    EXPECT_EQ(mgr.getCorrectionOfPercent(), 100);

    auto list = openContents(*screen);
    ASSERT_TRUE(waitFor([&] { return list->model().hasContents(); }));
    const auto& entries = epub.contents();
    ASSERT_EQ(list->model().rowCount(), entries.size());
    int anchored = 0;
    for (size_t row = 0; row < entries.size(); ++row) {
        SCOPED_TRACE(entries[row].title);
        EXPECT_EQ(list->model().rowTitle(row), entries[row].title);
        EXPECT_EQ(list->model().rowDepth(row), entries[row].depth);
        screen->chapters().openLocalPlace(*list->model().pick(row)->place);
        settle();
        runPreloads();
        const auto chapter = epub.chapter(entries[row].spineIndex);
        ASSERT_TRUE(chapter);
        EXPECT_EQ(mgr.chapterId(), static_cast<int64_t>(entries[row].spineIndex));
        const int64_t at = entries[row].anchor.empty() ? 0 : chapter->anchors.at(entries[row].anchor);
        EXPECT_EQ(mgr.currPage()->start, at);
        anchored += entries[row].anchor.empty() ? 0 : 1;
    }
    EXPECT_GT(anchored, 0);
}

} // namespace
} // namespace pw
