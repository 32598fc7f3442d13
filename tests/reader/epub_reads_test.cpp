// An EPUB book's reads in the reader, made where a worker would make them and
// held by the test until it lets them go: the screen never waits for one. A
// turn past a chapter whose neighbour is still being read does not happen,
// the overlay says that the reader reads (never that the book ended), and
// the neighbour opens when it arrives unless the user turned meanwhile; a
// jump's text shows when it arrives, a newer jump replacing it; leaving the
// book stops a read under way and nothing is handed back.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/db/BookTB.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/Operation.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "reader/PageHelpMenu.h"
#include "reader/PageTopMenu.h"
#include "reader/PageViewController.h"
#include "reader/ReaderChapters.h"
#include "reader/ReaderEngine.h"
#include "reader/ReaderHost.h"
#include "reader/ReaderListAnswers.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/FakeEpubBook.h"
#include "reading/turn/PageManager.h"
#include "reading/turn/TurnTestSupport.h"
#include "support/Patience.h"

namespace pw {
namespace {

// Every engine call as one line; `shown` is where the page shown begins.
struct HeldReadsEngine : ReaderEngine {
    std::vector<std::string> calls;
    std::optional<int64_t> shown = 0;
    void setChapterId(int64_t id) override { calls.push_back("chapter " + std::to_string(id)); }
    void setData(std::u16string text) override { calls.push_back("data " + std::to_string(text.size())); }
    void setTitle(std::string title) override { calls.push_back("title " + title); }
    void getPageFromPosition(int64_t p) override { calls.push_back("from " + std::to_string(p)); }
    void getPageToPosition(int64_t p) override { calls.push_back("to " + std::to_string(p)); }
    std::optional<int64_t> shownPageStart() const override { return shown; }
};

// The overlay: what it shows now (none once put away) and the tips said.
struct HeldReadsHost : ReaderHost {
    std::optional<std::string> showing;
    std::vector<std::string> tips;
    void showTip(const std::string& text, double) override {
        tips.push_back(text);
        showing = text;
    }
    void showSpinnerTip(const std::string& text, double, const std::string&) override { showing = text; }
    void hideProgress(bool) override { showing.reset(); }
    void setStatusName(const std::string&) override {}
    void showDownloadPrompt(const std::string&, bool, int64_t) override {}
    void checkIsLoginWithInfo(const ReaderAction&) override {}
};

// Items 0 to 3, each one line: "　　甲\n" is 4 units long.
std::shared_ptr<test::FakeEpubBook> fourItems() {
    auto fake = std::make_shared<test::FakeEpubBook>();
    for (const char16_t* text : {u"　　甲\n", u"　　乙\n", u"　　丙\n", u"　　丁\n"}) {
        test::FakeEpubBook::Item item;
        item.weight = 10;
        item.chapter.emplace();
        item.chapter->text = text;
        item.chapter->title = "第" + std::to_string(fake->items.size()) + "章";
        item.chapter->anchors["a"] = 2;
        fake->items.push_back(item);
    }
    return fake;
}

// A reader of the book at item `at`, its reads held until released.
struct HeldReader {
    HeldReadsEngine engine;
    HeldReadsHost host;
    ReaderChapters chapters{engine, host};
    std::vector<std::shared_ptr<core::Operation>> held;

    HeldReader(const std::shared_ptr<test::FakeEpubBook>& fake, int64_t at) {
        chapters.bookFormat = LocalBook::kEpub;
        chapters.setLocalBook(std::make_shared<EpubLocalBook>("/books/held.epub", fake));
        chapters.chapterId = at;
        chapters.reads().setLauncher([this](std::shared_ptr<core::Operation> op) { held.push_back(std::move(op)); });
        chapters.reads().setDelivery([](std::function<void()> answer) { answer(); });
        chapters.started();
    }
    // Runs the reads held so far, in order, as the worker would.
    void release() {
        auto now = std::exchange(held, {});
        for (auto& op : now)
            op->start();
    }
    bool showsReading() const { return host.showing == std::string(ReaderHost::kReadingWord); }
};

// A turn past the chapter's end or start while its neighbour is still being
// read: no turn, the reading word and no word of the book's end; the
// neighbour, once read, opens on its first page going on and its last page
// going back, and its own neighbours are then read ahead.
TEST(EpubHeldReads, ATurnWaitsForTheNeighbourAndOpensItWhenItArrives) {
    struct Case {
        const char* name;
        int64_t at;
        bool previous;
        int64_t opened;
        const char* positioned;
    };
    const Case cases[] = {
        {"on", 1, false, 2, "from -1"},
        {"back", 2, true, 1, "to 4"},
    };
    auto fake = fourItems();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldReader r(fake, c.at);
        ASSERT_EQ(r.held.size(), 2u); // both neighbours, read ahead
        EXPECT_FALSE(r.chapters.canLoadAnotherChapter(c.previous, std::nullopt));
        if (c.previous)
            r.chapters.atFirstPage();
        else
            r.chapters.atLastPage();
        EXPECT_TRUE(r.showsReading());
        EXPECT_TRUE(r.host.tips.empty());
        EXPECT_TRUE(r.engine.calls.empty());
        EXPECT_TRUE(r.chapters.reading());

        r.release();
        EXPECT_EQ(r.chapters.chapterId, c.opened);
        EXPECT_EQ(r.engine.calls, (std::vector<std::string>{"chapter " + std::to_string(c.opened), "data 4",
                                                            "title 第" + std::to_string(c.opened) + "章",
                                                            c.positioned}));
        EXPECT_FALSE(r.host.showing);
        EXPECT_TRUE(r.host.tips.empty());
        EXPECT_FALSE(r.chapters.reading());
        // Its neighbours are read in turn; read, the next turn goes at once,
        // the engine positioning the page itself.
        ASSERT_EQ(r.held.size(), 2u);
        r.release();
        r.engine.calls.clear();
        EXPECT_TRUE(r.chapters.canLoadAnotherChapter(c.previous, std::nullopt));
        const int64_t next = c.opened + (c.previous ? -1 : 1);
        EXPECT_EQ(r.engine.calls, (std::vector<std::string>{"chapter " + std::to_string(next), "data 4",
                                                            "title 第" + std::to_string(next) + "章"}));
        EXPECT_FALSE(r.host.showing);
    }
}

// The user turned to another page of the chapter (or jumped) while the
// neighbour was read: the page he chose stays, the word goes, and the
// neighbour read waits for the next turn past the end.
TEST(EpubHeldReads, ANeighbourArrivingAfterTheUserMovedOnDoesNotOpen) {
    struct Case {
        const char* name;
        std::function<void(HeldReader&)> meanwhile;
        int64_t shownAfter;
    };
    const Case cases[] = {
        {"a turn within the chapter", [](HeldReader& r) { r.engine.shown = 1; }, 1},
        {"a contents row", [](HeldReader& r) { r.chapters.openLocalPlace({3, -1, "a"}); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldReader r(fourItems(), 1);
        EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
        r.chapters.atLastPage();
        c.meanwhile(r);
        r.release();
        EXPECT_EQ(r.chapters.chapterId, c.shownAfter);
        EXPECT_FALSE(r.host.showing);
        EXPECT_TRUE(r.host.tips.empty());
    }
    // Turned back within the chapter, then on past its end again: the
    // neighbour read meanwhile opens at once.
    HeldReader r(fourItems(), 1);
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    r.engine.shown = 1;
    r.release();
    EXPECT_EQ(r.chapters.chapterId, 1);
    EXPECT_TRUE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    EXPECT_EQ(r.chapters.chapterId, 2);
}

// Past the last item (before the first) the end is said only once the read
// has found nothing there; the menu's chapter buttons say theirs.
TEST(EpubHeldReads, TheEndOfTheBookIsSaidOnlyOnceReadSo) {
    struct Case {
        const char* name;
        int64_t at;
        std::function<void(ReaderChapters&)> act;
        const char* word;
    };
    const Case cases[] = {
        {"a turn on at the last item", 3,
         [](ReaderChapters& c) {
             EXPECT_FALSE(c.canLoadAnotherChapter(false, std::nullopt));
             c.atLastPage();
         },
         "已到达末尾"},
        {"a turn back at the first item", 0,
         [](ReaderChapters& c) {
             EXPECT_FALSE(c.canLoadAnotherChapter(true, std::nullopt));
             c.atFirstPage();
         },
         "已到达第一页"},
        {"the menu's next chapter", 3, [](ReaderChapters& c) { EXPECT_TRUE(c.goToNextChapter()); }, "无更多章节"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldReader r(fourItems(), c.at);
        c.act(r.chapters);
        EXPECT_TRUE(r.host.tips.empty());
        EXPECT_TRUE(r.showsReading());
        r.release();
        EXPECT_EQ(r.host.tips, std::vector<std::string>{c.word});
        EXPECT_EQ(r.chapters.chapterId, c.at);
        EXPECT_TRUE(r.engine.calls.empty());
    }
}

// A contents row, a bookmark and a percent jump each show the reading word
// until their text arrives, and nothing before; a newer jump, or a turn into
// a neighbour already read, replaces a jump still being read, which is
// cancelled and never shown.
TEST(EpubHeldReads, JumpsShowTheirTextWhenItArrivesTheNewestWinning) {
    struct Case {
        const char* name;
        std::function<void(ReaderChapters&)> jump;
        int64_t opened;
        const char* positioned;
    };
    const Case cases[] = {
        {"a contents row", [](ReaderChapters& c) { ReaderListAnswers(c).chapterDidSelected(LocalBookPlace{2, -1, "a"}); },
         2, "from 1"},
        {"a bookmark", [](ReaderChapters& c) { c.bookmarkDidSelected(3, 3); }, 3, "from 2"},
        {"a percent jump", [](ReaderChapters& c) { c.loadContentWithOffset(20); }, 2, "from -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldReader r(fourItems(), 0);
        r.release(); // the neighbours read ahead
        c.jump(r.chapters);
        EXPECT_TRUE(r.showsReading());
        EXPECT_TRUE(r.engine.calls.empty());
        ASSERT_EQ(r.held.size(), 1u);
        r.release();
        EXPECT_EQ(r.chapters.chapterId, c.opened);
        ASSERT_FALSE(r.engine.calls.empty());
        EXPECT_EQ(r.engine.calls.back(), c.positioned);
        EXPECT_FALSE(r.host.showing);
    }
    HeldReader r(fourItems(), 0);
    r.release();
    r.chapters.openLocalPlace({3, -1, {}});
    r.chapters.openLocalPlace({1, -1, {}});
    ASSERT_EQ(r.held.size(), 2u);
    EXPECT_TRUE(r.held[0]->isCancelled());
    EXPECT_FALSE(r.held[1]->isCancelled());
    r.release();
    EXPECT_EQ(r.chapters.chapterId, 1);
    EXPECT_EQ(std::count(r.engine.calls.begin(), r.engine.calls.end(), "chapter 3"), 0);
    // A turn into the neighbour read ahead, made while a jump is still being
    // read: the page turned to stays, and the jump hands nothing back.
    r.release();
    r.chapters.openLocalPlace({3, -1, {}});
    EXPECT_TRUE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    EXPECT_EQ(r.chapters.chapterId, 2);
    EXPECT_TRUE(r.held.front()->isCancelled());
    r.release();
    EXPECT_EQ(r.chapters.chapterId, 2);
}

// Leaving the book while a read runs on its worker: the read is told to
// stop (the book sees its stop check set), stops there without reading on
// past the item it was on, and hands nothing back.
TEST(EpubHeldReads, LeavingTheBookStopsARunningReadAndNothingIsHandedBack) {
    core::RunLoop::claimMain();
    auto fake = fourItems();
    fake->items[1].chapter.reset(); // a neighbour read goes on past it unless stopped
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, released = false;
    std::atomic<bool> stopSeen{false};
    fake->beforeRead = [&](size_t index, const EpubBook::Stop& stopped) {
        if (index != 1)
            return;
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return released; });
        stopSeen = stopped && stopped();
    };
    HeldReadsEngine engine;
    HeldReadsHost host;
    auto chapters = std::make_unique<ReaderChapters>(engine, host);
    std::vector<std::shared_ptr<core::Operation>> held;
    chapters->bookFormat = LocalBook::kEpub;
    chapters->setLocalBook(std::make_shared<EpubLocalBook>("/books/held.epub", fake));
    chapters->chapterId = 0;
    chapters->reads().setLauncher([&](std::shared_ptr<core::Operation> op) { held.push_back(std::move(op)); });
    chapters->started();
    EXPECT_FALSE(chapters->canLoadAnotherChapter(false, std::nullopt));
    ASSERT_FALSE(held.empty());
    std::thread worker([op = held[0]] { op->start(); });
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::duration<double>(test::kAnswerSeconds), [&] { return entered; }));
    }
    const int readsBefore = fake->reads;
    chapters->leave();
    EXPECT_TRUE(held[0]->isCancelled());
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(fake->reads, readsBefore) << "the read went on past the item it was stopped on";
    // Whatever it posted is run: nothing reaches the reader.
    core::RunLoop::current().runPending();
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(chapters->chapterId, 0);
    EXPECT_TRUE(host.tips.empty());
    chapters.reset();
    core::RunLoop::current().runPending();
}

// The reading screen over a book of one-line items, its reads held.
class EpubHeldScreen : public test::TurnTest {
protected:
    void SetUp() override {
        TurnTest::SetUp();
        nav = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_window->setRootViewController(nav);
        settle();
        fake = fourItems();
        ASSERT_EQ(BookTB::addLocalBookWithBookName("四章", "", "/books/held.epub", "EPUB", "", &book), 0);
    }
    void TearDown() override {
        // Every screen opened is left the usual way: a reader's status timer
        // holds it until then, and one left standing would still answer the
        // notifications of the tests after this one, its preloads going to
        // this fixture's queue, long gone.
        for (const auto& opened : screens)
            if (auto s = opened.lock())
                s->goToMainView();
        settle();
        held.clear();
        screen.reset();
        nav.reset();
        TurnTest::TearDown();
    }

    void open(int64_t at) {
        screen = PageViewController::create();
        screens.push_back(screen);
        screen->bookFormat = LocalBook::kEpub;
        screen->bookId = book;
        screen->filePath = "/books/held.epub";
        screen->chapterId = at;
        const auto& item = *fake->items[static_cast<size_t>(at)].chapter;
        screen->contentTitle = item.title;
        screen->content = item.text;
        screen->localBook = std::make_shared<EpubLocalBook>("/books/held.epub", fake);
        screen->chapters().reads().setLauncher([this](std::shared_ptr<core::Operation> op) { held.push_back(op); });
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
    }
    void release() {
        auto now = std::exchange(held, {});
        for (auto& op : now)
            op->start();
        settle();
        runPreloads();
    }
    bool showsReading() const {
        const ProgressHUD* hud = screen->progressHUD();
        return hud && hud->isShown() && hud->labelText().value_or("") == ReaderHost::kReadingWord;
    }

    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<test::FakeEpubBook> fake;
    std::shared_ptr<PageViewController> screen;
    std::vector<std::weak_ptr<PageViewController>> screens;
    std::vector<std::shared_ptr<core::Operation>> held;
    int64_t book = 0;
};

// A tap past the item's end while the next item is still being read: the
// page stays, the reading word over it once the read has taken a moment,
// and the screen keeps answering (a tap in the middle opens the menu
// through the word); once read, the next item shows on its first page and
// the word goes.
TEST_F(EpubHeldScreen, WhileANeighbourIsReadTheScreenAnswersAndTheNeighbourComes) {
    open(1);
    const auto& mgr = *screen->pageMgr();
    ASSERT_EQ(held.size(), 2u);
    tap({300, 420});
    EXPECT_EQ(mgr.chapterId(), 1);
    // The word comes once the read has taken a moment, not before.
    EXPECT_FALSE(screen->progressHUD()->isShown());
    advance(0.25);
    settle();
    EXPECT_TRUE(showsReading());
    EXPECT_TRUE(screen->tips().empty());
    tap({160, 240});
    settle();
    EXPECT_EQ(screen->pageState(), PageStateMainMenu);
    release();
    EXPECT_EQ(mgr.chapterId(), 2);
    EXPECT_EQ(mgr.currPage()->start, 0);
    EXPECT_EQ(screen->chapters().contentTitle, "第2章");
    EXPECT_FALSE(screen->progressHUD()->isShown());
    EXPECT_TRUE(screen->tips().empty());
}

// Leaving the book, by its back button or by any pop, cancels every read
// it made: the read under way on its worker (held in the book until the
// screen has gone) is told to stop and hands nothing back, and the reads
// not yet begun never read.
TEST_F(EpubHeldScreen, LeavingTheReaderCancelsItsReads) {
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"the back button",
         [this] {
             tap({160, 240});
             settle();
             tapView(screen->topMenu()->btnTopBack.get());
             settle();
         }},
        {"a pop to the shelf", [this] {
             nav->popToRootViewControllerAnimated(false);
             settle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(1);
        tap({300, 420}); // waits for item 2
        settle();
        screen->chapters().loadContentWithOffset(30); // and a jump
        ASSERT_EQ(held.size(), 3u);
        // The read of item 2 runs on its worker and is held in the book.
        std::mutex m;
        std::condition_variable cv;
        bool entered = false, letGo = false;
        std::optional<bool> stopSeen;
        fake->beforeRead = [&](size_t index, const EpubBook::Stop& stopped) {
            if (index != 2)
                return;
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return letGo; });
            stopSeen = stopped && stopped();
        };
        auto inFlight = held.front();
        held.erase(held.begin());
        std::thread worker([inFlight] { inFlight->start(); });
        {
            std::unique_lock lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::duration<double>(test::kAnswerSeconds), [&] { return entered; }));
        }
        const int reads = fake->reads;
        c.leave();
        EXPECT_EQ(nav->viewControllers().size(), 1u);
        EXPECT_TRUE(inFlight->isCancelled());
        for (const auto& op : held)
            EXPECT_TRUE(op->isCancelled());
        {
            std::lock_guard lock(m);
            letGo = true;
        }
        cv.notify_all();
        worker.join();
        fake->beforeRead = nullptr;
        EXPECT_EQ(stopSeen, std::optional<bool>(true)) << "the read under way was not told to stop";
        // Whatever the read posted, and the reads not begun, run: nothing
        // reaches the screen and nothing more is read.
        release();
        EXPECT_EQ(fake->reads, reads);
        EXPECT_EQ(screen->chapters().chapterId, 1);
        EXPECT_TRUE(screen->tips().empty());
        screen.reset();
    }
}

} // namespace
} // namespace pw
