// Turning the device: which window answers for the turn, what a refused turn
// leaves behind, and how the turn reaches the screens inside containers,
// presented over others, and in popups.
#include "UiTestSupport.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/PopupWindow.h"
#include "platform/ui/TabBarController.h"

#include <cmath>
#include <vector>

namespace pw::ui::test {
namespace {

using device::Orientation;
using gfx::Rect;

// A screen that turns where it is told it may, and notes what it is told of turns.
class Turner : public ViewController {
public:
    explicit Turner(std::string name = {}) : m_name(std::move(name)) {}
    bool shouldAutorotateToInterfaceOrientation(Orientation o) const override {
        ++asked;
        return locked ? o == interfaceOrientation() : o != Orientation::PortraitUpsideDown || upsideDown;
    }
    void willRotateToInterfaceOrientation(Orientation o, double) override {
        calls.push_back("will " + std::to_string(static_cast<int>(o)));
    }
    void willAnimateRotationToInterfaceOrientation(Orientation o, double) override {
        calls.push_back("animate " + std::to_string(static_cast<int>(o)) + " " +
                        std::to_string(static_cast<int>(view()->bounds().width())) + "x" +
                        std::to_string(static_cast<int>(view()->bounds().height())));
    }
    void didRotateFromInterfaceOrientation(Orientation o) override {
        calls.push_back("did " + std::to_string(static_cast<int>(o)));
    }
    bool locked = false;
    bool upsideDown = false;
    mutable int asked = 0;
    std::vector<std::string> calls;

private:
    std::string m_name;
};

// Where a view stands on the screen, to a thousandth of a point (a quarter
// turn leaves rounding dust in the last bits).
Rect onScreen(View& v) {
    const Rect r = v.convertRectToView(v.bounds(), nullptr);
    const auto round = [](double x) { return std::round(x * 1000) / 1000; };
    return {round(r.x()), round(r.y()), round(r.width()), round(r.height())};
}

class TurningTest : public UiTest {
protected:
    Orientation interface() const { return Application::shared().statusBarOrientation(); }
    void turnDevice(int quarters) {
        Application::shared().turnDevice(quarters);
        settle();
    }
};

// After an alert over a status-bar overlay closes, the overlay may hold the
// keys; the main window still answers for turning.
TEST_F(TurningTest, TheMainWindowAnswersForTurningWhateverWindowHoldsTheKeys) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    auto overlay = View::create<Window>(Rect(0, 0, 320, 20));
    overlay->setWindowLevel(kWindowLevelStatusBar);
    overlay->makeVisible();
    auto alert = PopupWindow::create();
    alert->show();
    alert->close();
    EXPECT_EQ(Application::shared().mainWindow(), m_window.get());
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::Portrait);
    // An alert up while the device turns: the screen under it still turns.
    alert->show();
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::LandscapeRight);
    alert->close();
}

// A refused turn leaves the interface and the device's orientation as they
// are, in step, and says nothing of a turn; the next press turns both from
// what the user sees. Right refused and then left accepted is a quarter
// turn to landscape right for both, never the device swung half round.
TEST_F(TurningTest, ARefusedTurnLeavesTheInterfaceAndTheNextPressTurnsFromIt) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    int deviceTurns = 0;
    auto watch = core::NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, [&](const core::Notification&) { ++deviceTurns; });
    struct Case {
        const char* what;
        std::vector<int> refused; // the presses made while the screen refuses
        int next;                 // the press once it accepts again
        Orientation after;        // where that press turns the interface
    };
    const Case cases[] = {
        {"the same way again", {1}, 1, Orientation::LandscapeLeft},
        {"back the other way", {1}, -1, Orientation::LandscapeRight},
        {"two refused, then on", {-1, -1}, -1, Orientation::LandscapeRight},
        {"there and back refused, then on", {1, -1}, 1, Orientation::LandscapeLeft},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Application::shared().setStatusBarOrientation(Orientation::Portrait);
        device::Device::current().setOrientation(Orientation::Portrait);
        root->locked = true;
        deviceTurns = 0;
        for (int press : c.refused)
            EXPECT_FALSE(Application::shared().turnDevice(press));
        settle();
        EXPECT_EQ(interface(), Orientation::Portrait);
        EXPECT_EQ(device::Device::current().orientation(), Orientation::Portrait);
        EXPECT_EQ(deviceTurns, 0);
        root->locked = false;
        settle();
        EXPECT_EQ(interface(), Orientation::Portrait);
        EXPECT_TRUE(Application::shared().turnDevice(c.next));
        settle();
        EXPECT_EQ(interface(), c.after);
        EXPECT_EQ(device::Device::current().orientation(), c.after);
        EXPECT_EQ(deviceTurns, 1);
    }
}

// Upside down is refused by most screens: a press from a landscape goes on
// through it to the other landscape rather than doing nothing; a screen that
// takes upside down gets it.
TEST_F(TurningTest, APressPassesOverUpsideDownWhereTheScreenRefusesIt) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    turnDevice(1);
    ASSERT_EQ(interface(), Orientation::LandscapeLeft);
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::LandscapeRight);
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    EXPECT_EQ(device::Device::current().orientation(), Orientation::LandscapeLeft);
    // Held in landscape left, the screen refuses upside down, the landscape
    // beyond it and portrait: neither the interface nor the device turns.
    root->locked = true;
    for (int press : {1, -1}) {
        EXPECT_FALSE(Application::shared().turnDevice(press));
        settle();
        EXPECT_EQ(interface(), Orientation::LandscapeLeft);
        EXPECT_EQ(device::Device::current().orientation(), Orientation::LandscapeLeft);
    }
    root->locked = false;
    root->upsideDown = true;
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::PortraitUpsideDown);
}

// The tab bar asks and tells the tab it shows (through its navigation stack);
// a tab never shown is neither loaded nor asked, and shows at the turned size
// when it is chosen later.
TEST_F(TurningTest, TheTabBarAsksAndTellsTheTabItShows) {
    auto shown = ViewController::create<Turner>();
    auto hidden = ViewController::create<Turner>();
    hidden->locked = true;
    auto tabs = ViewController::create<TabBarController>();
    tabs->setViewControllers({ViewController::create<NavigationController>(shown), hidden});
    m_window->setRootViewController(tabs);
    turnDevice(1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    EXPECT_EQ(shown->calls, (std::vector<std::string>{"will 3", "animate 3 480x207", "did 1"}));
    EXPECT_FALSE(hidden->isViewLoaded());
    EXPECT_EQ(hidden->asked, 0);
    tabs->setSelectedIndex(1);
    EXPECT_EQ(hidden->view()->bounds().size, (gfx::Size{480, 300 - TabBarController::kBarHeight}));
    // The locked tab now answers, and refuses.
    turnDevice(-1);
    EXPECT_EQ(interface(), Orientation::LandscapeLeft);
    EXPECT_GT(hidden->asked, 0);
    EXPECT_TRUE(hidden->calls.empty());
}

// A screen presented over the root answers for the turn, turns with it and is
// told of it at its new size, as the screen it covers is; a form sheet keeps
// its own size within the turned bounds and its shade covers them.
TEST_F(TurningTest, APresentedScreenTurnsAndIsToldOfTheTurn) {
    for (const auto style : {ModalPresentationStyle::FullScreen, ModalPresentationStyle::FormSheet}) {
        SCOPED_TRACE(static_cast<int>(style));
        newScreen(768, 1024, 1);
        auto root = ViewController::create<Turner>();
        m_window->setRootViewController(root);
        auto sheet = ViewController::create<Turner>();
        sheet->modalPresentationStyle = style;
        root->presentViewController(sheet, false);
        sheet->locked = true;
        turnDevice(1);
        EXPECT_EQ(interface(), Orientation::Portrait);
        sheet->locked = false;
        turnDevice(1);
        ASSERT_EQ(interface(), Orientation::LandscapeLeft);
        const bool full = style == ModalPresentationStyle::FullScreen;
        EXPECT_EQ(sheet->calls, (std::vector<std::string>{"will 3", full ? "animate 3 1024x748" : "animate 3 540x620",
                                                          "did 1"}));
        EXPECT_EQ(root->calls, (std::vector<std::string>{"will 3", "animate 3 1024x748", "did 1"}));
        EXPECT_EQ(sheet->interfaceOrientation(), Orientation::LandscapeLeft);
        // On screen the presented view stands across the turned screen.
        EXPECT_EQ(onScreen(*sheet->view()), full ? Rect(0, 0, 748, 1024) : Rect((748 - 620) / 2.0, (1024 - 540) / 2.0, 620, 540));
        if (!full) {
            // The shade under the sheet covers the whole turned screen.
            const auto subs = m_window->subviews();
            ASSERT_GE(subs.size(), 3u);
            const auto& dim = subs[subs.size() - 2];
            EXPECT_EQ(onScreen(*dim), Rect(0, 0, 748, 1024));
        }
        sheet->calls.clear();
        root->dismissViewController(false);
        EXPECT_EQ(onScreen(*root->view()), Rect(0, 0, 748, 1024));
    }
}

// An alert or an action sheet up while the device turns turns with the interface.
TEST_F(TurningTest, PopupsTurnWithTheInterface) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    auto alert = AlertView::create("提示", "确定删除？", {}, "取消", {"确定"});
    alert->show();
    settle();
    turnDevice(-1);
    ASSERT_EQ(interface(), Orientation::LandscapeRight);
    // The alert's own middle is the middle of the screen less the bar, which
    // now runs down the left edge; its width runs down the screen.
    const Rect r = onScreen(*alert);
    EXPECT_NEAR(r.midX(), 20 + 300 / 2.0, 1);
    EXPECT_NEAR(r.midY(), 240, 1);
    EXPECT_GT(r.height(), r.width());
    closeAlerts();
    // A sheet stands along the interface's bottom edge, now the screen's left
    // one, across its whole length.
    auto sheet = ActionSheet::create("删除这本书?", {}, "取消", "删除", {"只删本地"});
    sheet->showInView(root->view().get());
    settle();
    turnDevice(1);
    turnDevice(1);
    ASSERT_EQ(interface(), Orientation::LandscapeLeft);
    const Rect s = onScreen(*sheet);
    EXPECT_EQ(s.minX(), 0);
    EXPECT_EQ(s.height(), 480);
    sheet->dismissWithClickedButtonIndex(0, false);
    settle();
}

// A turn comes at any moment; what moves ends first, so that what the
// screens lay out for the turn stands still: a finger held on the screen lets
// go (its drag ends as cancelled), a slide lands and its completion runs as
// finished, a motion of the screens' own is brought to its end, and only then
// are the screens told of the turn.
TEST_F(TurningTest, ATurnEndsWhatMovesBeforeTheScreensHearOfIt) {
    auto root = ViewController::create<Turner>();
    m_window->setRootViewController(root);
    std::vector<std::string>& log = root->calls;
    auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Cancelled)
            log.push_back("drag cancelled");
        else if (g.state() == GestureState::Ended)
            log.push_back("drag ended");
    });
    root->view()->addGestureRecognizer(pan);
    auto box = View::create(Rect(0, 0, 50, 50));
    root->view()->addSubview(box);
    drag({100, 300}, {200, 300}, 0.2, 10, false);
    View::animate(
        1.0,
        [&] {
            box->setFrame({200, 200, 50, 50});
        },
        [&](bool finished) { log.push_back(finished ? "slide finished" : "slide stopped"); });
    Animator::shared().addMotion([&] { log.push_back("motion finished"); });
    advance(0.1);
    ASSERT_TRUE(log.empty());
    Application::shared().turnDevice(1);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{"drag cancelled", "slide finished", "motion finished", "will 3"}));
    settle();
    EXPECT_EQ(box->layer()->presentation().position, (gfx::Point{225, 225}));
    // The finger lifted later ends nothing more.
    log.clear();
    touch(1, TouchPhase::Moved, {250, 300});
    touch(1, TouchPhase::Ended, {250, 300});
    EXPECT_TRUE(log.empty());
    turnDevice(-1);
}

// A turn in the middle of a push, a pop, a presentation or a dismissal: the
// screen shown afterwards stands in the whole area of the turned screen, and
// keeps to it when the interface turns back (no band of the old width). The
// screens keep their size when their container's changes, as screens built
// from an interface file do, so nothing but the stack sizes them.
TEST_F(TurningTest, ATurnInTheMiddleOfASlideLeavesTheShownScreenAtItsBounds) {
    using Maker = std::function<std::shared_ptr<Turner>()>;
    const Maker screen = [] {
        auto s = ViewController::create<Turner>();
        s->view()->setAutoresizingMask(AutoresizingNone);
        return s;
    };
    struct Case {
        const char* what;
        // Starts the slide and answers the screen shown once it ends.
        std::function<std::shared_ptr<ViewController>(NavigationController&, const Maker&)> start;
    };
    const Case cases[] = {
        {"push",
         [](NavigationController& nav, const Maker& screen) {
             auto next = screen();
             nav.pushViewController(next, true);
             return next;
         }},
        {"pop",
         [](NavigationController& nav, const Maker& screen) {
             nav.pushViewController(screen(), false);
             nav.popViewControllerAnimated(true);
             return nav.viewControllers().front();
         }},
        {"present",
         [](NavigationController& nav, const Maker& screen) {
             auto sheet = screen();
             nav.presentViewController(sheet, true);
             return sheet;
         }},
        {"dismiss",
         [](NavigationController& nav, const Maker& screen) {
             nav.presentViewController(screen(), false);
             nav.dismissViewController(true);
             return nav.viewControllers().front();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newScreen(768, 1024, 1);
        auto nav = ViewController::create<NavigationController>(screen());
        m_window->setRootViewController(nav);
        settle();
        auto shown = c.start(*nav, screen);
        advance(0.1);
        turnDevice(1);
        ASSERT_EQ(interface(), Orientation::LandscapeLeft);
        const auto content = [&] { return nav->contentFrame().size; };
        EXPECT_EQ(content(), (gfx::Size{1024, 748 - NavigationBar::kHeight}));
        const bool presented = std::string(c.what) == "present";
        EXPECT_EQ(shown->view()->bounds().size, presented ? (gfx::Size{1024, 748}) : content());
        turnDevice(-1);
        EXPECT_EQ(shown->view()->bounds().size, presented ? (gfx::Size{768, 1004}) : content());
        EXPECT_EQ(content(), (gfx::Size{768, 1004 - NavigationBar::kHeight}));
        if (presented)
            nav->dismissViewController(false);
        settle();
    }
}

// A screen turned while another covered it, in its stack or presented over
// it, is laid out for the turned bounds before it hears it will appear:
// what it reads there of views that follow its size as they lay out (a
// table's header) is for the bounds it shows in.
TEST_F(TurningTest, AScreenUncoveredAfterATurnIsLaidOutBeforeItHearsItWillAppear) {
    // A view whose strip takes its width when it lays out, as a table does its header.
    struct Holder : View {
        std::shared_ptr<View> strip = View::create(Rect(0, 0, 10, 10));
        void didCreate() override { addSubview(strip); }
        void layoutSubviews() override { strip->setFrame({0, 0, bounds().width(), 10}); }
    };
    struct Details : Turner {
        void loadView() override {
            auto v = View::create<Holder>();
            v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            setView(v);
        }
        void viewWillAppear(bool) override { seen = static_cast<Holder&>(*view()).strip->bounds().width(); }
        double seen = 0;
    };
    for (const bool presented : {false, true}) {
        for (const bool animated : {false, true}) {
            SCOPED_TRACE(std::string(presented ? "presented" : "pushed") + (animated ? ", animated" : ""));
            newScreen(768, 1024, 1);
            auto details = ViewController::create<Details>();
            auto nav = ViewController::create<NavigationController>(ViewController::create<Turner>());
            m_window->setRootViewController(nav);
            nav->pushViewController(details, false);
            settle();
            auto cover = ViewController::create<Turner>();
            if (presented)
                details->presentViewController(cover, false);
            else
                nav->pushViewController(cover, false);
            settle();
            turnDevice(1);
            ASSERT_EQ(interface(), Orientation::LandscapeLeft);
            if (presented)
                details->dismissViewController(animated);
            else
                nav->popViewControllerAnimated(animated);
            EXPECT_EQ(details->seen, 1024);
            settle();
        }
    }
}

// A screen left under another tab while the device turns is laid out for
// the turned bounds before it hears it will appear, when its tab is chosen
// again: a tab's own screen, and the top of a stack in a tab, whose stack
// was sized there too.
TEST_F(TurningTest, AScreenUnderAnotherTabIsLaidOutForTheTurnBeforeItHearsItWillAppear) {
    // A view whose strip takes its width when it lays out, as a table does its header.
    struct Strip : View {
        std::shared_ptr<View> strip = View::create(Rect(0, 0, 10, 10));
        void didCreate() override { addSubview(strip); }
        void layoutSubviews() override { strip->setFrame({0, 0, bounds().width(), 10}); }
    };
    struct Details : Turner {
        void loadView() override {
            auto v = View::create<Strip>();
            v->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
            setView(v);
        }
        void viewWillAppear(bool) override {
            seen = {view()->bounds().width(), static_cast<Strip&>(*view()).strip->bounds().width()};
        }
        std::pair<double, double> seen;
    };
    for (const bool stacked : {false, true}) {
        SCOPED_TRACE(stacked ? "the top of a stack" : "the tab's own screen");
        newScreen(768, 1024, 1);
        auto details = ViewController::create<Details>();
        std::shared_ptr<ViewController> tab = details;
        if (stacked) {
            auto nav = ViewController::create<NavigationController>(ViewController::create<Turner>());
            nav->pushViewController(details, false);
            tab = nav;
        }
        auto tabs = ViewController::create<TabBarController>();
        tabs->setViewControllers({tab, ViewController::create<Turner>()});
        m_window->setRootViewController(tabs);
        settle();
        EXPECT_EQ(details->seen, std::make_pair(768.0, 768.0));
        tabs->setSelectedIndex(1);
        settle();
        turnDevice(1);
        ASSERT_EQ(interface(), Orientation::LandscapeLeft);
        tabs->setSelectedIndex(0);
        EXPECT_EQ(details->seen, std::make_pair(1024.0, 1024.0));
        settle();
    }
}

} // namespace
} // namespace pw::ui::test
