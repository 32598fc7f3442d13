#include "reader/PageViewController.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/widgets/ProgressHUD.h"
#include "foundation/widgets/RZAlertView.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "reader/PageHelpMenuLayout.h"
#include "reader/PageBottomMenu.h"
#include "reader/PageBottomSubMenu.h"
#include "reader/PageMenuChapter.h"
#include "reader/PageSliderMenu.h"
#include "reader/PageTopMenu.h"
#include "reader/ReaderContentsScreens.h"
#include "reading/turn/StatusView.h"
#include "reading/turn/PageCurlView.h"
#include "reading/turn/TwoPageLeafView.h"
#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "reading/turn/PageManager.h"
#include "reading/turn/TurnTestSupport.h"
#include "reading/umd/UmdWriter.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

namespace pw {
namespace {

class PageViewControllerTest : public test::TurnTest {
protected:
    void SetUp() override {
        TurnTest::SetUp();
        writer.chapters = {{u"第一章", std::u16string(400, u'甲')}, {u"第二章", std::u16string(400, u'乙')}};
        path = (dir.path() / "book.umd").string();
        test::UmdWriter::write(path, writer.build());
        offsets = writer.chapterOffsets();
        auto root = ui::ViewController::create();
        nav = ui::ViewController::create<ui::NavigationController>(root);
        m_window->setRootViewController(nav);
        settle();
    }

    void TearDown() override {
        // A reader's status timer holds it until it is left the usual way.
        for (const auto& r : readers)
            if (auto screen = r.lock())
                screen->goToMainView();
        nav.reset();
        // A site reader's login check may have opened the login screen, and the
        // account kit's late failure an alert over it: an alert left up keeps
        // its window alive, so it is answered as a user would.
        settle();
        closeAlerts();
        TurnTest::TearDown();
    }

    // The screen as an opener makes it; the manager pages with the fixed-advance
    // breaker and holds its preloads back.
    std::shared_ptr<PageViewController> make(int format, int turnType = 0) {
        auto screen = PageViewController::create();
        readers.push_back(screen);
        screen->bookFormat = format;
        screen->bookId = m_bookId;
        screen->setPageManagerMaker([this] {
            auto mgr = std::make_unique<PageManager>([] { return std::make_unique<test::FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            return mgr;
        });
        screen->setRzConfig(phoneConfig(turnType));
        return screen;
    }

    void show(const std::shared_ptr<PageViewController>& screen) {
        nav->pushViewController(screen, false);
        settle();
        runPreloads();
    }

    std::shared_ptr<PageViewController> open(int turnType = 0) {
        auto screen = make(2, turnType);
        screen->filePath = path;
        screen->chapterId = offsets[0];
        screen->contentTitle = "第一章";
        screen->content = u"第一章\n\n" + writer.chapters[0].text;
        screen->umdContentTotalLength = static_cast<int64_t>(writer.wholeText().size()) * 2;
        show(screen);
        return screen;
    }

    void store(int64_t start) {
        ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(m_bookId, start, 1, offsets[0], "第一章", 0));
    }

    test::TempDir dir;
    test::UmdWriter writer;
    std::string path;
    std::vector<int64_t> offsets;
    std::shared_ptr<ui::NavigationController> nav;
    std::vector<std::weak_ptr<PageViewController>> readers;
};

TEST_F(PageViewControllerTest, OpensAtTheStoredPlace) {
    struct Case {
        std::optional<int64_t> stored;
        int64_t start;
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{-1, 0}, Case{50, 50}}) {
        if (c.stored)
            store(*c.stored);
        auto screen = open();
        EXPECT_EQ(screen->pageMgr()->currPage()->start, c.start) << c.stored.value_or(-7);
        EXPECT_EQ(screen->statusView()->bookName(), "第一章");
        EXPECT_EQ(screen->title(), "返回阅读");
        EXPECT_TRUE(nav->isNavigationBarHidden());
        nav->popViewControllerAnimated(false);
        settle();
    }
}

// A chapter of tens of megabytes reaches the page manager as one copy of the
// opening's text: every further copy made while the screen loads is made on
// the main thread, page by fresh page, while the tap waits for its answer.
TEST_F(PageViewControllerTest, ALongChapterIsCopiedOnceAsTheScreenLoads) {
    constexpr size_t kUnits = 8u << 20; // 16 MB of text
    // A UMD chapter is kept as the screen's text beside the engine's: one
    // copy. An EPUB chapter is handed to the engine whole: none.
    struct Case {
        int format;
        size_t kept;
        int64_t mostHeap;
    };
    for (const Case c : {Case{2, kUnits + 5, 24 << 20}, Case{4, 0, 8 << 20}}) {
        SCOPED_TRACE(c.format);
        auto screen = make(c.format);
        screen->filePath = path;
        screen->chapterId = c.format == 2 ? offsets[0] : 0;
        screen->contentTitle = "第一章";
        screen->content = u"第一章\n\n" + std::u16string(kUnits, u'字');
        const test::HeapPeak peak;
        show(screen);
        ASSERT_TRUE(screen->pageMgr() && screen->pageMgr()->currPage());
        EXPECT_EQ(screen->pageMgr()->data().size(), kUnits + 5);
        EXPECT_EQ(screen->chapters().content.size(), c.kept);
        // One copy is 16 MB; the page's images and layout take a few more.
        // (The heap is not counted under a sanitizer; the copies kept are.)
        if (test::HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), c.mostHeap);
        }
        screen->goToMainView();
        settle();
    }
}

TEST_F(PageViewControllerTest, TapsFollowTheMenuState) {
    auto screen = open();
    const int64_t start = screen->pageMgr()->currPage()->start;
    // The first touch only takes the help sheet away.
    auto* page = screen->pageMgr()->pageView().get();
    ASSERT_TRUE(page->viewWithTag(kPageHelpMenuTag));
    tap({160, 240});
    EXPECT_FALSE(page->viewWithTag(kPageHelpMenuTag));
    EXPECT_EQ(screen->pageState(), 0);
    tap({160, 240}); // the centre opens the menu
    EXPECT_EQ(screen->pageState(), 0x1);
    tap({300, 400}); // with the menu open a tap only closes it
    EXPECT_EQ(screen->pageState(), 0);
    EXPECT_EQ(screen->pageMgr()->currPage()->start, start);
    tap({300, 400}); // now it turns
    settle();
    runPreloads();
    EXPECT_GT(screen->pageMgr()->currPage()->start, start);
    // A tap on the status line is no tap on the page.
    const int64_t before = screen->pageMgr()->currPage()->start;
    const gfx::Rect line = screen->statusView()->frame();
    tap({line.midX(), line.midY()});
    settle();
    runPreloads();
    EXPECT_EQ(screen->pageMgr()->currPage()->start, before);
    EXPECT_EQ(screen->pageState(), 0);
    // While a page is held mid-turn the status line keeps the figure of the
    // page shown; it moves on once the turn ends.
    screen->refreshStatus();
    const std::string shown = screen->statusPercent();
    screen->handleRZViewPan(PageViewController::PanPhase::Began, {300, 200});
    screen->handleRZViewPan(PageViewController::PanPhase::Changed, {150, 200});
    runPreloads();
    screen->refreshStatus();
    EXPECT_EQ(screen->statusPercent(), shown);
    screen->handleRZViewPan(PageViewController::PanPhase::Ended, {10, 200});
    settle();
    runPreloads();
    screen->refreshStatus();
    EXPECT_NE(screen->statusPercent(), shown);
    // Pans are ignored while a menu is open.
    screen->showReadPageMenu();
    const int64_t at = screen->pageMgr()->currPage()->start;
    screen->handleRZViewPan(PageViewController::PanPhase::Began, {300, 200});
    screen->handleRZViewPan(PageViewController::PanPhase::Ended, {10, 200});
    EXPECT_EQ(screen->pageMgr()->currPage()->start, at);
}

// In the vertical push both pages move, but the strip under the status line
// stays the shown page's blank foot: held mid-turn either way, wherever the
// finger is, no letter of either page is drawn under the line.
// The vertical push moves whole pages: the status line stays drawn over them,
// and the incoming page's lines pass beneath it on their way up.
TEST_F(PageViewControllerTest, VerticalPushSlidesWholePagesUnderTheStatusLine) {
    auto screen = open(5);
    advance(0.6);
    tap({160, 240}); // the help sheet goes
    settle();
    const gfx::Rect line = screen->statusView()->frame();
    ASSERT_EQ(line.maxY(), 480);
    struct Drag {
        gfx::Point from, to;
    };
    // Forward from the first page, then back to it; the finger stops at eight
    // places a few points apart, so one line of letters or another meets the
    // strip.
    int underLine = 0;
    for (const Drag d : {Drag{{160, 400}, {160, 200}}, Drag{{160, 100}, {160, 300}}}) {
        const gfx::Image rest = renderScreen();
        screen->handleRZViewPan(PageViewController::PanPhase::Began, d.from);
        runPreloads();
        for (int k = 0; k < 8; ++k) {
            screen->handleRZViewPan(PageViewController::PanPhase::Changed, {d.to.x, d.to.y + 6 * k});
            const gfx::Image held = renderScreen();
            int moved = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 320; ++x) {
                    const gfx::Pixel a = rest.pixelAt(x, y), b = held.pixelAt(x, y);
                    if (a.r != b.r || a.g != b.g || a.b != b.b)
                        ++(y >= line.y() ? underLine : moved);
                }
            EXPECT_GT(moved, 1000) << d.from.y << " " << k; // the pages do move above it
        }
        screen->handleRZViewPan(PageViewController::PanPhase::Ended, d.to);
        settle();
        runPreloads();
    }
    EXPECT_GT(underLine, 0);
    EXPECT_EQ(screen->view()->subviews().front(), screen->pageMgr()->pageView()) << "the pages lie under the rest";
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
}

TEST_F(PageViewControllerTest, TurningPastTheChapterEndEntersTheNext) {
    auto screen = open();
    for (int i = 0; i < 50 && screen->chapters().chapterId == offsets[0]; ++i) {
        screen->handleRZViewTap({300, 400});
        runPreloads();
    }
    EXPECT_EQ(screen->chapters().chapterId, offsets[1]);
    EXPECT_EQ(screen->statusView()->bookName(), "第二章");
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
    for (int i = 0; i < 50 && screen->tips().empty(); ++i) {
        screen->handleRZViewTap({300, 400});
        runPreloads();
    }
    EXPECT_EQ(screen->tips(), std::vector<std::string>{"已到达末尾"});
    EXPECT_EQ(screen->progressHUD()->labelText(), "已到达末尾");
}

TEST_F(PageViewControllerTest, StatusTimerStopsAndTheScreenIsFreed) {
    store(200);
    auto screen = open();
    EXPECT_TRUE(screen->statusTimerRunning());
    advance(1.1);
    EXPECT_NE(screen->statusPercent(), "");
    EXPECT_EQ(screen->statusPercent().back(), '%');
    EXPECT_EQ(screen->statusView()->percent(), screen->statusPercent());
    screen->goToMainView();
    settle();
    EXPECT_FALSE(screen->statusTimerRunning());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    std::weak_ptr<PageViewController> weak = screen;
    screen.reset();
    EXPECT_TRUE(weak.expired()); // nothing (timer, manager, recognisers) keeps the screen alive
    advance(2.0);                // and a leftover tick finds nothing to call

    // Until goToMainView stops it, the timer holds the screen, whoever else
    // lets it go, and keeps it up to date.
    screen = open();
    weak = screen;
    nav->popViewControllerAnimated(false);
    settle();
    screen.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_TRUE(weak.lock()->statusTimerRunning());
    weak.lock()->statusView()->setPercent("");
    advance(1.1);
    EXPECT_NE(weak.lock()->statusView()->percent(), "");
    weak.lock()->goToMainView();
    EXPECT_TRUE(weak.expired());
}

TEST_F(PageViewControllerTest, FullScreenAndRotation) {
    auto screen = open();
    advance(0.6);
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden()); // full screen while reading
    EXPECT_EQ(screen->view()->frame(), gfx::Rect(0, 0, 320, 480));
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(device::Orientation::Portrait));
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(device::Orientation::PortraitUpsideDown));
    // A tap that closes a menu puts a status bar shown meanwhile away again.
    for (auto open : {&PageViewController::showReadPageMenu, &PageViewController::showPageDownMenu}) {
        ((*screen).*open)();
        ui::Application::shared().setStatusBarHidden(false);
        screen->handleRZViewTap({300, 400});
        EXPECT_EQ(screen->pageState(), 0);
        EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    }
    screen->pageMgr()->rzConfig()->setRotateLock(true);
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(device::Orientation::Portrait));
    nav->popViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(ui::Application::shared().isStatusBarHidden()); // the shelf shows it again
}

// A screen pushed over the reader shows the status bar, and a chapter picked
// there opens while the reader is the smaller screen below it; once back and
// full screen again the page is drawn for the whole screen, not centred in it.
TEST_F(PageViewControllerTest, PageFillsTheScreenAgainAfterAScreenAboveIt) {
    auto screen = open();
    advance(0.6);
    const gfx::Size whole = screen->pageMgr()->currPage()->pageImage.size();
    nav->pushViewController(ui::ViewController::create(), false);
    settle();
    ASSERT_FALSE(ui::Application::shared().isStatusBarHidden());
    screen->chapters().openUmdFileWithChapterOffset(offsets[1], -1);
    settle();
    EXPECT_LT(screen->pageMgr()->currPage()->pageImage.size().height, whole.height);
    nav->popViewControllerAnimated(false);
    advance(0.6);
    runPreloads();
    EXPECT_TRUE(ui::Application::shared().isStatusBarHidden());
    EXPECT_EQ(screen->view()->frame(), gfx::Rect(0, 0, 320, 480));
    EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), whole);
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
    EXPECT_EQ(screen->statusView()->bookName(), "第二章");
}

// Back from a screen above, the status bar goes a moment later; the menu
// opened before that keeps it over the page above its top bar (where a strip
// of the page would show), until the menu closes.
TEST_F(PageViewControllerTest, TheMenuOpenedJustAfterAReturnKeepsTheStatusBar) {
    auto screen = open();
    advance(0.6);
    auto& app = ui::Application::shared();
    ASSERT_TRUE(screen->pageMgr()->rzConfig()->fullScreenRead());
    for (const double reopen : {0.05, 0.25, 0.45}) {
        SCOPED_TRACE(reopen);
        nav->pushViewController(ui::ViewController::create(), false);
        settle();
        ASSERT_FALSE(app.isStatusBarHidden());
        nav->popViewControllerAnimated(false);
        advance(reopen);
        screen->handleRZViewTap({160, 240});
        ASSERT_EQ(screen->pageState(), PageStateMainMenu);
        advance(1);
        EXPECT_FALSE(app.isStatusBarHidden());
        EXPECT_EQ(screen->topMenu()->frame().y(), 20);
        screen->handleRZViewTap({160, 240});
        settle();
        EXPECT_TRUE(app.isStatusBarHidden());
    }
    // Left alone, the bar goes as before.
    nav->pushViewController(ui::ViewController::create(), false);
    settle();
    nav->popViewControllerAnimated(false);
    advance(0.6);
    EXPECT_TRUE(app.isStatusBarHidden());
}

// Coming back to the foreground stops automatic scrolling; a rotation lays
// the pages out for the new size.
TEST_F(PageViewControllerTest, ForegroundAndRotation) {
    auto screen = open();
    screen->handleAutoScrollBtnChoose(1);
    ASSERT_TRUE(screen->pageMgr()->isAutoScrolling());
    core::NotificationCenter::defaultCenter().post(ui::kDidBecomeActiveNotification);
    EXPECT_EQ(screen->pageState(), 0);
    EXPECT_FALSE(screen->pageMgr()->isAutoScrolling());

    screen->view()->setFrame({0, 0, 480, 320});
    screen->willAnimateRotationToInterfaceOrientation(device::Orientation::LandscapeLeft, 0.3);
    runPreloads();
    EXPECT_EQ(screen->pageMgr()->rzConfig()->canvasSize(), (gfx::Size{480, 320}));
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
    EXPECT_EQ(screen->statusView()->percent(), screen->statusPercent());
}

// The settings panel stays open at its whole height when the reader lays
// itself out for the whole screen again (as it does half a second after a
// return from a screen above, while the panel may already be open); folded
// shut, the side button sits below the shut bar.
TEST_F(PageViewControllerTest, SettingsPanelKeepsItsHeightThroughARelayout) {
    auto screen = open();
    advance(0.6);
    screen->showReadPageMenu();
    auto& top = *screen->topMenu();
    top.showMoreSetting();
    settle();
    screen->changeToFullScreenModeIfNeeded(true);
    ASSERT_TRUE(top.isOpen());
    EXPECT_EQ(top.frame(), gfx::Rect(0, 20, 320, 280));
    EXPECT_EQ(top.imgBackground->frame().height(), 280);
    top.showMoreSetting();
    settle();
    EXPECT_FALSE(top.isOpen());
    EXPECT_EQ(top.frame(), gfx::Rect(0, 20, 320, 44));
    EXPECT_EQ(screen->chapterMenu()->frame().y(), 20 + 44 + 15);
}

// The device turned as the desktop window turns it: the interface follows
// when the screen on top allows it.
class ReaderTurnTest : public PageViewControllerTest {
protected:
    void SetUp() override {
        PageViewControllerTest::SetUp();
        app = std::make_shared<PagewellAppDelegate>();
        app->setSupportRotate(true);
        ui::Application::shared().setDelegate(app);
    }
    void TearDown() override {
        turn(device::Orientation::Portrait);
        ui::Application::shared().setDelegate(nullptr);
        PageViewControllerTest::TearDown();
    }
    void turn(device::Orientation o) {
        device::Device::current().setOrientation(o);
        if (nav->shouldAutorotateToInterfaceOrientation(o))
            ui::Application::shared().setStatusBarOrientation(o, true);
        settle();
        runPreloads();
    }
    // Taps at the page's far corners (forward at the right or the foot, back
    // at the left or the top), each page laid out for the bounds of the moment.
    void pageOnAndBack(PageViewController& screen) {
        const gfx::Size size = screen.view()->bounds().size;
        const int64_t start = screen.pageMgr()->currPage()->start;
        screen.handleRZViewTap({size.width - 10, size.height - 30});
        settle();
        runPreloads();
        const int64_t next = screen.pageMgr()->currPage()->start;
        EXPECT_GT(next, start);
        EXPECT_EQ(screen.pageMgr()->currPage()->pageImage.size(), size);
        screen.handleRZViewTap({10, 30});
        settle();
        runPreloads();
        EXPECT_LT(screen.pageMgr()->currPage()->start, next);
        EXPECT_EQ(screen.pageMgr()->currPage()->pageImage.size(), size);
    }
    std::shared_ptr<PagewellAppDelegate> app;
};

// Each turn lays the page out for the new bounds, with the page-turn view,
// the status line and the open menu: a landscape page spans the screen
// (no band beside it, its last line above the status line), and back upright
// the page is upright-shaped again, whatever the turn effect.
TEST_F(ReaderTurnTest, ThePageAndItsMenusFollowEachTurn) {
    struct Step {
        device::Orientation o;
        gfx::Size size;
    };
    const Step steps[] = {{device::Orientation::LandscapeLeft, {480, 320}},
                          {device::Orientation::Portrait, {320, 480}},
                          {device::Orientation::LandscapeRight, {480, 320}},
                          {device::Orientation::Portrait, {320, 480}}};
    for (int turnType : {0, 1, 3, 5}) {
        SCOPED_TRACE(turnType);
        store(-1);
        auto screen = open(turnType);
        advance(0.6);
        screen->handleRZViewTap({300, 300}); // the help sheet goes
        for (const Step& s : steps) {
            SCOPED_TRACE(static_cast<int>(s.o));
            turn(s.o);
            ASSERT_EQ(screen->interfaceOrientation(), s.o);
            EXPECT_EQ(screen->view()->bounds().size, s.size);
            EXPECT_EQ(screen->pageMgr()->pageView()->frame(), gfx::Rect({0, 0}, s.size));
            EXPECT_EQ(screen->pageMgr()->rzConfig()->canvasSize(), s.size);
            EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), s.size);
            EXPECT_EQ(screen->statusView()->frame(), gfx::Rect(0, s.size.height - 15, s.size.width, 15));
            pageOnAndBack(*screen);
            screen->showReadPageMenu();
            EXPECT_EQ(screen->topMenu()->frame(), gfx::Rect(0, 20, s.size.width, 44));
            EXPECT_EQ(screen->bottomMenu()->frame(), gfx::Rect(0, s.size.height - 60, s.size.width, 60));
            screen->closeReadPageMenu();
        }
        nav->popViewControllerAnimated(false);
        settle();
    }
}

// What is open stays open through a turn, laid out for the new bounds: the
// menu with its settings panel, the percent slider, the sub-menus.
TEST_F(ReaderTurnTest, OpenMenusAndPanelsStayThroughATurn) {
    auto screen = open();
    advance(0.6);
    screen->showReadPageMenu();
    screen->topMenu()->showMoreSetting();
    settle();
    turn(device::Orientation::LandscapeLeft);
    EXPECT_EQ(screen->pageState(), PageStateMainMenu);
    EXPECT_TRUE(screen->topMenu()->isOpen());
    EXPECT_EQ(screen->topMenu()->frame(), gfx::Rect(0, 20, 480, 280));
    turn(device::Orientation::Portrait);
    EXPECT_TRUE(screen->topMenu()->isOpen());
    EXPECT_EQ(screen->topMenu()->frame(), gfx::Rect(0, 20, 320, 280));
    screen->closeReadPageMenu();

    screen->showPageSliderMenu(0x10);
    turn(device::Orientation::LandscapeRight);
    EXPECT_EQ(screen->pageState(), 0x12);
    EXPECT_EQ(screen->sliderMenu()->frame().midX(), 240);
    EXPECT_EQ(screen->sliderMenu()->frame().maxY(), 320 - 15);
    screen->hideSliderMenu();
    screen->showPageDownMenu();
    turn(device::Orientation::Portrait);
    EXPECT_EQ(screen->pageState(), 0x20);
    EXPECT_EQ(screen->bottomSubMenu()->frame().midX(), 160);
    EXPECT_EQ(screen->bottomSubMenu()->frame().maxY(), 480 - 18);
}

// A screen pushed over the reader turns with the device; a chapter picked
// there opens in the reader below, which has not turned yet. Back on top the
// reader lays that page out for the bounds it comes back to, whole.
TEST_F(ReaderTurnTest, APageOpenedUnderATurnedScreenFillsTheReaderOnReturn) {
    struct Above : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(device::Orientation o) const override {
            return o != device::Orientation::PortraitUpsideDown;
        }
    };
    auto screen = open();
    advance(0.6);
    struct Case {
        device::Orientation above;
        gfx::Size size;
    };
    for (const Case& c : {Case{device::Orientation::LandscapeLeft, {480, 320}},
                          Case{device::Orientation::Portrait, {320, 480}},
                          Case{device::Orientation::LandscapeRight, {480, 320}}}) {
        SCOPED_TRACE(static_cast<int>(c.above));
        nav->pushViewController(ui::ViewController::create<Above>(), false);
        settle();
        turn(c.above);
        screen->chapters().openUmdFileWithChapterOffset(offsets[1], -1);
        nav->popViewControllerAnimated(false);
        advance(0.6);
        runPreloads();
        EXPECT_EQ(screen->view()->bounds().size, c.size);
        EXPECT_EQ(screen->pageMgr()->rzConfig()->canvasSize(), c.size);
        EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), c.size);
        EXPECT_EQ(screen->statusView()->bookName(), "第二章");
        pageOnAndBack(*screen);
        screen->chapters().openUmdFileWithChapterOffset(offsets[0], -1);
    }
}

// The rotation lock and automatic scrolling keep the reader as it is; the
// device turned upside down is never followed.
TEST_F(ReaderTurnTest, LockAutoScrollAndUpsideDownRefuseTheTurn) {
    auto screen = open();
    advance(0.6);
    turn(device::Orientation::PortraitUpsideDown);
    EXPECT_EQ(screen->interfaceOrientation(), device::Orientation::Portrait);
    screen->pageMgr()->rzConfig()->setRotateLock(true);
    turn(device::Orientation::LandscapeLeft);
    EXPECT_EQ(screen->interfaceOrientation(), device::Orientation::Portrait);
    screen->pageMgr()->rzConfig()->setRotateLock(false);
    screen->handleAutoScrollBtnChoose(1);
    turn(device::Orientation::LandscapeRight);
    EXPECT_EQ(screen->interfaceOrientation(), device::Orientation::Portrait);
    EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), (gfx::Size{320, 480}));
    screen->handleRZViewTap({160, 240});
    turn(device::Orientation::LandscapeRight);
    EXPECT_EQ(screen->interfaceOrientation(), device::Orientation::LandscapeRight);
}

// Turns pressed while the page scrolls by itself, or under the menu's
// rotation lock, are refused: the page stays upright, and so does the
// device. Ending the scrolling by a tap, or letting the lock go, turns
// nothing by itself; the next press turns the page from upright, laid out
// for the turned screen, and the device with it.
TEST_F(ReaderTurnTest, TurnsRefusedWhileScrollingOrLockedLeaveThePageAndTheDeviceUpright) {
    using O = device::Orientation;
    struct Case {
        const char* what;
        bool locked;           // the menu's lock, else automatic scrolling
        std::vector<int> held; // presses while the reader refuses them
        int next;              // the press once it takes them again
        O then;
    };
    const Case cases[] = {
        {"scrolling, right refused, then left", false, {1}, -1, O::LandscapeRight},
        {"scrolling, right and left refused, then left", false, {1, -1}, -1, O::LandscapeRight},
        {"scrolling, left refused twice, then right", false, {-1, -1}, 1, O::LandscapeLeft},
        {"locked, left refused, then right", true, {-1}, 1, O::LandscapeLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(-1);
        auto screen = open();
        advance(0.6);
        screen->handleRZViewTap({160, 240}); // the help sheet goes
        settle();
        if (c.locked) {
            screen->handleBtnChoose(18019);
            ASSERT_TRUE(screen->pageMgr()->rzConfig()->rotateLock());
        } else {
            screen->handleAutoScrollBtnChoose(1);
            ASSERT_TRUE(screen->pageMgr()->isAutoScrolling());
        }
        for (int press : c.held)
            EXPECT_FALSE(ui::Application::shared().turnDevice(press));
        settle();
        EXPECT_EQ(screen->interfaceOrientation(), O::Portrait);
        EXPECT_EQ(device::Device::current().orientation(), O::Portrait);
        if (c.locked) {
            screen->handleBtnChoose(18019);
        } else {
            screen->handleRZViewTap({160, 240});
            advance(0.2); // the scrolling ends at its next step
            EXPECT_FALSE(screen->pageMgr()->isAutoScrolling());
        }
        settle();
        runPreloads();
        EXPECT_EQ(screen->interfaceOrientation(), O::Portrait);
        EXPECT_EQ(device::Device::current().orientation(), O::Portrait);
        EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), (gfx::Size{320, 480}));
        EXPECT_TRUE(ui::Application::shared().turnDevice(c.next));
        settle();
        runPreloads();
        EXPECT_EQ(screen->interfaceOrientation(), c.then);
        EXPECT_EQ(device::Device::current().orientation(), c.then);
        EXPECT_EQ(screen->view()->bounds().size, (gfx::Size{480, 320}));
        EXPECT_EQ(screen->pageMgr()->currPage()->pageImage.size(), (gfx::Size{480, 320}));
        turn(O::Portrait);
        nav->popViewControllerAnimated(false);
        settle();
    }
}

// The device turned in the middle of a page turn, with every effect: a page
// held mid-drag, a page let go and still sliding, a drag back. The turn
// lands first, then the reader turns: the page turned to shows whole, at
// rest, laid out for the new bounds, and the next turns go on from it, so no
// page is skipped.
TEST_F(ReaderTurnTest, ATurnInTheMiddleOfAPageTurnShowsThePageTurnedTo) {
    enum class Gesture { HeldForward, LetGoForward, HeldBack };
    for (const int type : {1, 2, 3, 4, 5}) {
        for (const Gesture gesture : {Gesture::HeldForward, Gesture::LetGoForward, Gesture::HeldBack}) {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(static_cast<int>(gesture)));
            store(-1);
            auto screen = open(type);
            advance(0.6);
            tap({160, 240}); // the help sheet goes
            settle();
            const bool vertical = type == 4 || type == 5;
            const gfx::Point ahead = vertical ? gfx::Point{160, 440} : gfx::Point{300, 240};
            const gfx::Point behind = vertical ? gfx::Point{160, 40} : gfx::Point{20, 240};
            // Two pages on, so that there is a page to go back to.
            for (int i = 0; i < 2; ++i) {
                screen->handleRZViewTap(ahead);
                settle();
                runPreloads();
            }
            const int64_t before = screen->pageMgr()->currPage()->start;
            const auto move = [&](gfx::Point from, double dx, double dy) {
                touch(1, ui::TouchPhase::Began, from);
                for (int i = 1; i <= 8; ++i) {
                    advance(0.02);
                    touch(1, ui::TouchPhase::Moved, {from.x + dx * i / 8, from.y + dy * i / 8});
                }
            };
            switch (gesture) {
            case Gesture::HeldForward:
                move(ahead, vertical ? 0 : -120, vertical ? -120 : 0);
                break;
            case Gesture::LetGoForward:
                tap(ahead);
                break;
            case Gesture::HeldBack:
                move(behind, vertical ? 0 : 120, vertical ? 120 : 0);
                break;
            }
            advance(0.05);
            const int64_t turnedTo = screen->pageMgr()->currPage()->start;
            ASSERT_NE(turnedTo, before);
            ASSERT_TRUE(ui::Application::shared().turnDevice(1));
            settle();
            runPreloads();
            touch(1, ui::TouchPhase::Ended, ahead);
            settle();
            const gfx::Size size = screen->view()->bounds().size;
            ASSERT_EQ(size, (gfx::Size{480, 320}));
            const auto& page = *screen->pageMgr()->currPage();
            EXPECT_EQ(page.start, turnedTo);
            EXPECT_EQ(page.pageImage.size(), size);
            auto* leaf = dynamic_cast<LeafTurnView*>(screen->pageMgr()->pageView().get());
            ASSERT_TRUE(leaf);
            EXPECT_EQ(leaf->leafEdge(), 1);
            EXPECT_FALSE(leaf->touchIsActive());
            // The layer on top shows that page as laid out now.
            const ui::Layer* top = nullptr;
            if (auto* curl = dynamic_cast<PageCurlView*>(leaf))
                top = curl->topPage().get();
            else if (auto* two = dynamic_cast<TwoPageLeafView*>(leaf))
                top = (vertical ? two->topPage() : two->leftPage()).get();
            ASSERT_TRUE(top);
            EXPECT_EQ(top->frame(), gfx::Rect({0, 0}, size));
            EXPECT_EQ(top->contents().surface(), page.pageImage.surface());
            // On from there, page by page.
            const int64_t end = page.end;
            screen->handleRZViewTap(vertical ? gfx::Point{240, 300} : gfx::Point{470, 160});
            settle();
            runPreloads();
            EXPECT_EQ(screen->pageMgr()->currPage()->start, end + 1);
            screen->handleRZViewTap(vertical ? gfx::Point{240, 20} : gfx::Point{10, 160});
            settle();
            runPreloads();
            EXPECT_EQ(screen->pageMgr()->currPage()->end, end);
            turn(device::Orientation::Portrait);
            nav->popViewControllerAnimated(false);
            settle();
        }
    }
}

TEST_F(PageViewControllerTest, MenuCommandsLeaveTheirStates) {
    auto screen = open();
    struct Case {
        const char* name;
        std::function<void(PageViewController&)> command;
        int state;
    };
    const Case cases[] = {
        {"menu", [](PageViewController& s) { s.showReadPageMenu(); }, 0x1},
        {"percent jump", [](PageViewController& s) { s.showPageSliderMenu(0x10); }, 0x12},
        {"download choices", [](PageViewController& s) { s.showPageDownMenu(); }, 0x20},
        {"bookmark choices", [](PageViewController& s) { s.showPageBookmarkMenu(); }, 0x8},
        {"preset background",
         [](PageViewController& s) {
             s.showReadPageMenu();
             s.handleColorBtnChoose(15002, true);
         },
         0x801},
        {"font colour box",
         [](PageViewController& s) {
             s.showReadPageMenu();
             s.handleColorBtnChoose(15008, true);
         },
         0x1800},
        {"page colour box", [](PageViewController& s) { s.handleColorBtnChoose(15007, true); }, 0x2800},
        {"turn type",
         [](PageViewController& s) {
             s.showReadPageMenu();
             s.handlePageTurningBtnChoose(2);
         },
         0},
        {"auto scroll",
         [](PageViewController& s) {
             s.showReadPageMenu();
             s.handleAutoScrollBtnChoose(1);
         },
         0x200},
    };
    for (const auto& c : cases) {
        screen->setPageState(0);
        c.command(*screen);
        EXPECT_EQ(screen->pageState(), c.state) << c.name;
    }
    // The menu does not open over another one.
    screen->setPageState(0x20);
    screen->showReadPageMenu();
    EXPECT_EQ(screen->pageState(), 0x20);
    // With automatic scrolling running a tap only stops it.
    screen->setPageState(0);
    screen->handleAutoScrollBtnChoose(0);
    EXPECT_TRUE(screen->pageMgr()->isAutoScrolling());
    screen->handleRZViewTap({160, 240});
    EXPECT_EQ(screen->pageState(), 0);
    EXPECT_FALSE(screen->pageMgr()->isAutoScrolling());
}

TEST_F(PageViewControllerTest, PercentJumpOnlyInJumpMode) {
    auto screen = open();
    screen->showPageSliderMenu(0);
    screen->sliderMenuProcess(50);
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
    screen->showPageSliderMenu(0x10);
    screen->sliderMenuProcess(25.7); // a quarter of the book: inside chapter one
    runPreloads();
    EXPECT_EQ(screen->chapters().chapterId, offsets[0]);
    EXPECT_GT(screen->pageMgr()->currPage()->start, 0);
    screen->sliderMenuProcess(75); // into chapter two
    runPreloads();
    EXPECT_EQ(screen->chapters().chapterId, offsets[1]);
}

// A site book on its own database: the turn crosses into the stored next
// chapter, and stops at one not downloaded with the download prompt.
// The engine stores the place whenever it shows a page; the screen going away
// writes nothing over what was stored meanwhile.
TEST_F(PageViewControllerTest, LeavingStoresNoPlaceOfItsOwn) {
    auto screen = open();
    screen->handleRZViewTap({300, 400});
    runPreloads();
    ASSERT_GT(screen->pageMgr()->currPage()->start, 0);
    store(7);
    screen->goToMainView();
    settle();
    const auto row = BookTB::getBookReadingInfoByBookId(m_bookId);
    ASSERT_TRUE(row && !row->empty());
    EXPECT_EQ((*row)[0].asInt(), 7);
}

// Site actions wait under the spinner; with no site to ask, the check ends
// at once in its failure words, still with the spinner, and goes away.
TEST_F(PageViewControllerTest, LoginCheckShowsTheSpinner) {
    auto screen = open();
    auto& hud = *screen->progressHUD();
    screen->showSpinnerTip("", 0);
    EXPECT_TRUE(hud.isShown());
    EXPECT_EQ(hud.mode(), ProgressHUDModeIndeterminate);
    EXPECT_EQ(hud.labelText().value_or("?"), "");
    EXPECT_FALSE(hud.hasScheduledHide());
    screen->checkIsLoginWithInfo({ReaderActionDownloadBookmark});
    EXPECT_EQ(hud.mode(), ProgressHUDModeIndeterminate);
    EXPECT_EQ(hud.labelText().value_or(""), "获取登录信息失败");
    EXPECT_TRUE(hud.hasScheduledHide());
    EXPECT_EQ(screen->tips().back(), "获取登录信息失败");
    // A plain tip without a delay is text alone, and stays.
    screen->showTip("正在读取章节", 0);
    EXPECT_EQ(hud.mode(), ProgressHUDModeCustomView);
    EXPECT_EQ(hud.labelText().value_or(""), "正在读取章节");
}

TEST_F(PageViewControllerTest, SiteBookCrossesIntoStoredChaptersOnly) {
    // A site id past 32 bits: the prompt must carry it whole.
    constexpr int64_t kBook = 3000000005;
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(kBook));
    core::Value::Array chapters;
    for (int64_t id : {1, 2, 3})
        chapters.push_back(core::Value(core::Value::Map{{"c", core::Value(id)},
                                                        {"n", core::Value("第" + std::to_string(id) + "章")},
                                                        {"v", core::Value(0)},
                                                        {"p", core::Value(0)},
                                                        {"t", core::Value(int64_t(1'600'000'000'000))},
                                                        {"w", core::Value(3000)},
                                                        {"vc", core::Value(1)}}));
    ASSERT_TRUE(BookDB::addChapters(chapters, kBook));
    const std::string text(600, 'x');
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(kBook, 1, text));
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(kBook, 2, text));

    auto screen = make(1);
    screen->rzBookId = kBook;
    screen->chapterId = 1;
    screen->contentTitle = "第1章";
    screen->content = u"第1章\n\n" + std::u16string(600, u'x');
    show(screen);
    for (int i = 0; i < 40 && screen->chapters().chapterId == 1; ++i) {
        screen->handleRZViewTap({300, 400});
        runPreloads();
    }
    EXPECT_EQ(screen->chapters().chapterId, 2);
    EXPECT_EQ(screen->statusView()->bookName(), "第2章");
    // The chapter list opens under the chapter now read, not the one opened with.
    EXPECT_EQ(ReaderContentsScreens::make(*screen)->title(), "第2章");
    for (int i = 0; i < 40 && !screen->downloadPrompt(); ++i) {
        screen->handleRZViewTap({300, 400});
        runPreloads();
    }
    ASSERT_TRUE(screen->downloadPrompt());
    EXPECT_EQ(screen->downloadPrompt()->title(), "下载提醒");
    EXPECT_EQ(screen->downloadPrompt()->message(), "“第3章”还木有下载，现在下载吗？");
    auto* prompt = dynamic_cast<RZAlertView*>(screen->downloadPrompt());
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->rzBookId, kBook);
    EXPECT_EQ(prompt->chapterId, 3);
    EXPECT_EQ(screen->chapters().chapterId, 2);
    EXPECT_EQ(screen->chapters().downType(), (ReaderAction{ReaderActionDownloadChapter, false, 3}));
    // The reader stays on the last page of chapter two.
    const int64_t lastStartOfTwo = screen->pageMgr()->currPage()->start;
    EXPECT_GT(lastStartOfTwo, 0);
    screen->downloadPrompt()->dismissWithClickedButtonIndex(0, false);
    settle();
    // The bookmark sub-menu's buttons wait for the login check under their
    // own codes: download 6, upload 7.
    for (const auto& [button, code] : {std::pair{2, ReaderActionDownloadBookmark}, {1, ReaderActionUploadBookmark}}) {
        screen->handleBtnChoose(10001);
        ASSERT_EQ(screen->pageState(), PageStateBookmarkSubMenu);
        if (button == 1)
            screen->handleSubFstClick();
        else
            screen->handleSubSecClick();
        ASSERT_TRUE(screen->chapters().downType());
        EXPECT_EQ(screen->chapters().downType()->code, code);
        settle();
    }
    // Unloading the view cleans the screen: its texts go with the engine.
    screen->viewDidUnload();
    EXPECT_TRUE(screen->content.empty());
    EXPECT_TRUE(screen->contentTitle.empty());
    EXPECT_EQ(screen->pageMgr(), nullptr);
}

// The engine stores the place after each turn; a new screen opened with what
// the book table answers starts on that page.
TEST_F(PageViewControllerTest, TxtPlaceSurvivesClosingAndReopening) {
    const std::u16string chunk = std::u16string(3000, u'字');
    auto openTxt = [&] {
        auto screen = make(3, 2);
        screen->contentTitle = "书";
        screen->content = chunk;
        screen->txtLoadAll = true;
        screen->txtContentTotalLength = 9000;
        show(screen);
        return screen;
    };
    auto screen = openTxt();
    for (int i = 0; i < 3; ++i) {
        screen->handleRZViewTap({300, 400});
        settle();
        runPreloads();
    }
    const int64_t shown = screen->pageMgr()->currPage()->start;
    ASSERT_GT(shown, 0);
    screen->goToMainView();
    settle();
    screen.reset();
    auto reopened = openTxt();
    EXPECT_EQ(reopened->pageMgr()->currPage()->start, shown);
}

} // namespace
} // namespace pw
