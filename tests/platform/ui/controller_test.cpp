#include "UiTestSupport.h"

#include "platform/gfx/TextLayout.h"
#include "platform/ui/Animation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace pw::ui::test {
namespace {

using gfx::Rect;

std::vector<std::string>* g_log = nullptr;

class Screen : public ViewController {
public:
    explicit Screen(std::string name) : m_name(std::move(name)) { setTitle(m_name); }
    void viewDidLoad() override { log("load"); }
    void viewWillAppear(bool) override { log("willAppear"); }
    void viewDidAppear(bool) override { log("didAppear"); }
    void viewWillDisappear(bool) override { log("willDisappear"); }
    void viewDidDisappear(bool) override { log("didDisappear"); }
    void willRotateToInterfaceOrientation(device::Orientation, double) override { log("willRotate"); }
    void didRotateFromInterfaceOrientation(device::Orientation) override { log("didRotate"); }

private:
    void log(const char* what) {
        if (g_log)
            g_log->push_back(m_name + ":" + what);
    }
    std::string m_name;
};

class ControllerTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        g_log = &m_log;
    }
    void TearDown() override {
        g_log = nullptr;
        UiTest::TearDown();
    }
    std::vector<std::string> m_log;
};

TEST_F(ControllerTest, PushSlidesTheNewScreenInOnTheClock) {
    auto root = ViewController::create<Screen>("root");
    auto nav = ViewController::create<NavigationController>(root);
    m_window->setRootViewController(nav);
    EXPECT_EQ(m_log, (std::vector<std::string>{"root:load", "root:willAppear", "root:didAppear"}));
    EXPECT_EQ(nav->view()->frame(), Rect(0, 20, 320, 460)); // below the status bar
    m_log.clear();

    auto next = ViewController::create<Screen>("next");
    nav->pushViewController(next, true);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_TRUE(Application::shared().isIgnoringInteractionEvents());
    EXPECT_EQ(m_log, (std::vector<std::string>{"next:load", "next:willAppear", "root:willDisappear"}));
    advance(NavigationController::kTransitionDuration / 2);
    // Midway both screens show, side by side.
    const double x = next->view()->layer()->presentation().frame().x();
    EXPECT_GT(x, 30);
    EXPECT_LT(x, 290);
    EXPECT_NEAR(root->view()->layer()->presentation().frame().maxX(), x, 1);
    settle();
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_FALSE(Application::shared().isIgnoringInteractionEvents());
    EXPECT_EQ(m_log.back(), "root:didDisappear");
    EXPECT_EQ(next->view()->frame().x(), 0);
    EXPECT_EQ(root->view()->superview(), nullptr);
    EXPECT_EQ(next->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "root");

    m_log.clear();
    auto popped = nav->popViewControllerAnimated(true);
    EXPECT_EQ(popped, next);
    settle();
    EXPECT_EQ(m_log, (std::vector<std::string>{"root:willAppear", "next:willDisappear", "root:didAppear",
                                               "next:didDisappear"}));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr); // the root stays
}

TEST_F(ControllerTest, PushDuringATransitionFinishesTheFirstOne) {
    auto nav = ViewController::create<NavigationController>(ViewController::create<Screen>("a"));
    m_window->setRootViewController(nav);
    auto b = ViewController::create<Screen>("b");
    auto c = ViewController::create<Screen>("c");
    nav->pushViewController(b, true);
    advance(0.1);
    nav->pushViewController(c, true);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(nav->topViewController(), c.get());
    EXPECT_EQ(c->view()->frame().x(), 0);
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_FALSE(Application::shared().isIgnoringInteractionEvents());
    auto gone = nav->popToRootViewControllerAnimated(false);
    EXPECT_EQ(gone.size(), 2u);
    EXPECT_EQ(c->parentViewController(), nullptr);
}

TEST_F(ControllerTest, BackButtonTapPopsAndHiddenBarGivesTheRoomBack) {
    auto nav = ViewController::create<NavigationController>(ViewController::create<Screen>("书架"));
    m_window->setRootViewController(nav);
    auto next = ViewController::create<Screen>("目录");
    nav->pushViewController(next, false);
    EXPECT_EQ(next->view()->frame(), Rect(0, 0, 320, 416));
    auto* back = nav->navigationBar().backButton();
    ASSERT_NE(back, nullptr);
    tapView(back);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    nav->setNavigationBarHidden(true, false);
    EXPECT_EQ(nav->topViewController()->view()->frame(), Rect(0, 0, 320, 460));
}

// A screen that loads while the finger is on the back button gives itself a
// button and refreshes the bar: the tap still takes the user back, and a
// back button that names another screen is made anew.
TEST_F(ControllerTest, ABarRefreshedUnderTheFingerKeepsItsBackButtonsTap) {
    auto nav = ViewController::create<NavigationController>(ViewController::create<Screen>("书架"));
    m_window->setRootViewController(nav);
    auto next = ViewController::create<Screen>("目录");
    nav->pushViewController(next, false);
    auto& bar = nav->navigationBar();
    auto* back = bar.backButton();
    ASSERT_NE(back, nullptr);
    const gfx::Point p = back->convertPointToView(back->bounds().center(), nullptr);
    touch(1, TouchPhase::Began, p);
    advance(0.05);
    next->navigationItem().rightBarButtonItem = BarButtonItem::withTitle("更新", [] {}, BarButtonItemStyle::Plain);
    bar.refresh();
    ASSERT_NE(bar.rightButton(), nullptr);
    EXPECT_EQ(bar.backButton(), back);
    touch(1, TouchPhase::Ended, p);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);

    nav->pushViewController(next, false);
    nav->viewControllers().front()->navigationItem().title = "我的书架";
    bar.refresh();
    ASSERT_NE(bar.backButton(), nullptr);
    EXPECT_EQ(bar.backButton()->currentTitle(), "我的书架");
}

// A screen that wants full-screen layout, pushed on the stack, gets the whole
// window under the status bar whether the bar shows or not; the screens below
// it stand below a shown bar again once it leaves or stops wanting it.
TEST_F(ControllerTest, FullScreenLayoutFollowsTheShownScreen) {
    auto& app = Application::shared();
    auto shelf = ViewController::create<Screen>("书架");
    auto nav = ViewController::create<NavigationController>(shelf);
    m_window->setRootViewController(nav);
    nav->setNavigationBarHidden(true, false);
    auto inWindow = [](ViewController& vc) { return vc.view()->convertRectToView(vc.view()->bounds(), nullptr); };
    ASSERT_EQ(inWindow(*shelf), Rect(0, 20, 320, 460));

    auto reader = ViewController::create<Screen>("阅读");
    reader->setWantsFullScreenLayout(true);
    nav->pushViewController(reader, true);
    settle();
    EXPECT_EQ(inWindow(*reader), Rect(0, 0, 320, 480));
    for (bool hidden : {true, false, true, false}) {
        app.setStatusBarHidden(hidden, true);
        settle();
        EXPECT_EQ(inWindow(*reader), Rect(0, 0, 320, 480)) << hidden;
    }
    // A plain screen pushed over it stands below the bar, and the reader gets
    // the whole window back when it is on top again.
    auto contents = ViewController::create<Screen>("目录");
    nav->pushViewController(contents, true);
    settle();
    EXPECT_EQ(inWindow(*contents), Rect(0, 20, 320, 460));
    nav->popViewControllerAnimated(true);
    settle();
    EXPECT_EQ(inWindow(*reader), Rect(0, 0, 320, 480));
    // Asking no more gives the bar its room at once.
    reader->setWantsFullScreenLayout(false);
    EXPECT_EQ(inWindow(*reader), Rect(0, 20, 320, 460));
    reader->setWantsFullScreenLayout(true);
    nav->popViewControllerAnimated(true);
    settle();
    EXPECT_EQ(inWindow(*shelf), Rect(0, 20, 320, 460));
    EXPECT_EQ(nav->view()->frame(), Rect(0, 20, 320, 460));
    // With the bar hidden everyone has the whole window, as before.
    app.setStatusBarHidden(true);
    EXPECT_EQ(inWindow(*shelf), Rect(0, 0, 320, 480));
}

TEST_F(ControllerTest, ModalScreenSlidesUpAndAwayAgain) {
    auto root = ViewController::create<Screen>("main");
    m_window->setRootViewController(root);
    m_log.clear();
    auto modal = ViewController::create<Screen>("agreement");
    root->presentModalViewController(modal, true);
    EXPECT_EQ(root->modalViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    advance(0.15);
    EXPECT_GT(modal->view()->layer()->presentation().position.y, root->view()->center().y + 10);
    settle();
    EXPECT_EQ(modal->view()->center(), (gfx::Point{160, 250}));
    EXPECT_EQ(root->view()->superview(), nullptr); // covered screens leave the window
    EXPECT_EQ(m_log, (std::vector<std::string>{"agreement:load", "agreement:willAppear", "main:willDisappear",
                                               "agreement:didAppear", "main:didDisappear"}));
    modal->dismissModalViewControllerAnimated(true);
    settle();
    EXPECT_EQ(root->modalViewController(), nullptr);
    EXPECT_EQ(root->view()->superview(), m_window.get());
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

TEST_F(ControllerTest, InterfaceOrientationTurnsTheRootView) {
    auto root = ViewController::create<Screen>("main");
    auto nav = ViewController::create<NavigationController>(root);
    m_window->setRootViewController(nav);
    nav->setNavigationBarHidden(true, false);
    m_log.clear();
    Application::shared().setStatusBarOrientation(device::Orientation::LandscapeRight, true);
    EXPECT_EQ(m_log, (std::vector<std::string>{"main:willRotate"}));
    settle();
    EXPECT_EQ(m_log, (std::vector<std::string>{"main:willRotate", "main:didRotate"}));
    EXPECT_EQ(nav->view()->bounds().size, (gfx::Size{480, 300}));
    EXPECT_EQ(root->view()->bounds().size, (gfx::Size{480, 300}));
    EXPECT_EQ(root->interfaceOrientation(), device::Orientation::LandscapeRight);
    // The view's top left corner is at the screen's bottom left, right of the bar.
    const gfx::Point corner = root->view()->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(corner.x, 20, 1e-6);
    EXPECT_NEAR(corner.y, 480, 1e-6);
    EXPECT_EQ(Application::shared().statusBarFrame(), Rect(0, 0, 20, 480));
}

// A screen presented over the root (the first start's agreement) stands in
// its place while shown: it turns with the interface, is told of the turn,
// and the root comes back turned when it is dismissed.
TEST_F(ControllerTest, APresentedScreenTurnsInTheRootsPlace) {
    auto root = ViewController::create<Screen>("main");
    m_window->setRootViewController(root);
    auto modal = ViewController::create<Screen>("agreement");
    root->presentModalViewController(modal, false);
    settle();
    m_log.clear();
    Application::shared().setStatusBarOrientation(device::Orientation::LandscapeLeft, true);
    settle();
    EXPECT_EQ(m_log, (std::vector<std::string>{"main:willRotate", "agreement:willRotate", "main:didRotate",
                                               "agreement:didRotate"}));
    EXPECT_EQ(modal->view()->bounds().size, (gfx::Size{480, 300}));
    EXPECT_EQ(modal->interfaceOrientation(), device::Orientation::LandscapeLeft);
    // Its top left corner at the screen's top right, left of the bar.
    const gfx::Point corner = modal->view()->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(corner.x, 300, 1e-6);
    EXPECT_NEAR(corner.y, 0, 1e-6);
    modal->dismissModalViewControllerAnimated(false);
    settle();
    EXPECT_EQ(root->view()->bounds().size, (gfx::Size{480, 300}));
    Application::shared().setStatusBarOrientation(device::Orientation::Portrait, false);
    EXPECT_EQ(root->view()->bounds().size, (gfx::Size{320, 460}));

    // Presented by a screen inside a stack (the about page's agreement).
    auto about = ViewController::create<Screen>("about");
    auto nav = ViewController::create<NavigationController>(about);
    m_window->setRootViewController(nav);
    auto sheet = ViewController::create<Screen>("terms");
    about->presentModalViewController(sheet, false);
    settle();
    Application::shared().setStatusBarOrientation(device::Orientation::LandscapeRight, false);
    settle();
    EXPECT_EQ(sheet->view()->bounds().size, (gfx::Size{480, 300}));
    EXPECT_EQ(sheet->interfaceOrientation(), device::Orientation::LandscapeRight);
    Application::shared().setStatusBarOrientation(device::Orientation::Portrait, false);
}

// A screen turned while another covered it in its stack is sized for the
// turned screen before it hears it will appear again, so what it lays out
// there (a paged shelf's offset) is for the bounds it will show in.
TEST_F(ControllerTest, AScreenUncoveredAfterATurnSeesItsNewSizeWhenToldItWillAppear) {
    struct Measuring : Screen {
        using Screen::Screen;
        void viewWillAppear(bool animated) override {
            Screen::viewWillAppear(animated);
            seen = view()->bounds().size;
        }
        gfx::Size seen;
    };
    auto shelf = ViewController::create<Measuring>("shelf");
    auto nav = ViewController::create<NavigationController>(shelf);
    m_window->setRootViewController(nav);
    nav->setNavigationBarHidden(true, false);
    settle();
    for (bool animated : {true, false}) {
        nav->pushViewController(ViewController::create<Screen>("reader"), animated);
        settle();
        Application::shared().setStatusBarOrientation(device::Orientation::LandscapeLeft, false);
        settle();
        nav->popViewControllerAnimated(animated);
        settle();
        EXPECT_EQ(shelf->seen, (gfx::Size{480, 300})) << animated;
        Application::shared().setStatusBarOrientation(device::Orientation::Portrait, false);
        settle();
    }
}

// The status bar goes while a screen is covered by one presented over it, or
// while the stack slides, and no turn lays the screens out again. A screen
// uncovered by a dismissal is laid out for its area before it hears it will
// appear (what it reads of its views then is for the bounds it shows in),
// and the screen a slide leaves in sight stands in the stack's area as it is
// when the slide ends.
TEST_F(ControllerTest, AScreenComesOutOfACoverOrASlideLaidOutForTheAreaOfTheMoment) {
    // A view whose strip fills it when it lays out, as a table's header takes its width.
    struct Holder : View {
        std::shared_ptr<View> strip = View::create(Rect(0, 0, 10, 10));
        void didCreate() override { addSubview(strip); }
        void layoutSubviews() override { strip->setFrame(bounds()); }
    };
    struct Measuring : Screen {
        using Screen::Screen;
        void loadView() override { setView(View::create<Holder>()); }
        void viewWillAppear(bool animated) override {
            Screen::viewWillAppear(animated);
            seen = static_cast<Holder&>(*view()).strip->bounds().size;
        }
        gfx::Size seen;
    };
    const auto statusBarGoes = [this] {
        Application::shared().setStatusBarHidden(true, false);
        settle();
    };
    struct Case {
        const char* what;
        // Covers `shown` or slides, lets the status bar go on the way, and
        // ends with `shown` in sight; answers the size `shown` must have.
        std::function<gfx::Size(NavigationController&, Measuring& shown)> run;
    };
    const Case cases[] = {
        {"uncovered by a dismissal",
         [&](NavigationController& nav, Measuring& shown) {
             nav.pushViewController(shown.shared_from_this(), false);
             shown.presentViewController(ViewController::create<Screen>("cover"), false);
             settle();
             statusBarGoes();
             shown.dismissViewController(false);
             return shown.seen;
         }},
        {"pushed",
         [&](NavigationController& nav, Measuring& shown) {
             nav.pushViewController(shown.shared_from_this(), true);
             advance(0.1);
             statusBarGoes();
             return shown.view()->frame().size;
         }},
        {"uncovered by a pop",
         [&](NavigationController& nav, Measuring& shown) {
             nav.pushViewController(shown.shared_from_this(), false);
             nav.pushViewController(ViewController::create<Screen>("cover"), false);
             settle();
             nav.popViewControllerAnimated(true);
             advance(0.1);
             statusBarGoes();
             return shown.view()->frame().size;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newScreen(320, 480, 1);
        auto nav = ViewController::create<NavigationController>(ViewController::create<Screen>("root"));
        m_window->setRootViewController(nav);
        settle();
        auto shown = ViewController::create<Measuring>("shown");
        const gfx::Size size = c.run(*nav, *shown);
        settle();
        EXPECT_EQ(nav->contentFrame().size, (gfx::Size{320, 480 - NavigationBar::kHeight}));
        EXPECT_EQ(size, nav->contentFrame().size);
        Application::shared().setStatusBarHidden(false, false);
        m_window->setRootViewController(nullptr);
        settle();
    }
}

// A screen lays itself out for the turn while it animates: by then its view
// already has the new orientation's size.
TEST_F(ControllerTest, TheTurnsAnimationStepSeesTheNewBounds) {
    struct Measuring : Screen {
        using Screen::Screen;
        void willAnimateRotationToInterfaceOrientation(device::Orientation, double) override {
            seen = view()->bounds().size;
        }
        gfx::Size seen;
    };
    auto root = ViewController::create<Measuring>("reader");
    auto nav = ViewController::create<NavigationController>(root);
    m_window->setRootViewController(nav);
    nav->setNavigationBarHidden(true, false);
    for (bool animated : {true, false}) {
        Application::shared().setStatusBarOrientation(device::Orientation::LandscapeLeft, animated);
        settle();
        EXPECT_EQ(root->seen, (gfx::Size{480, 300})) << animated;
        Application::shared().setStatusBarOrientation(device::Orientation::Portrait, animated);
        settle();
        EXPECT_EQ(root->seen, (gfx::Size{320, 460})) << animated;
    }
}

TEST_F(ControllerTest, TabsSwitchScreensOnTapUnlessTheDelegateSaysNo) {
    struct Gate : TabBarControllerDelegate {
        bool allow = true;
        int selected = 0;
        bool shouldSelectViewController(TabBarController&, ViewController&) override { return allow; }
        void didSelectViewController(TabBarController&, ViewController&) override { ++selected; }
    };
    auto gate = std::make_shared<Gate>();
    auto tabs = ViewController::create<TabBarController>();
    auto shelf = ViewController::create<Screen>("shelf");
    auto store = ViewController::create<Screen>("store");
    tabs->setViewControllers({shelf, store});
    tabs->setTabBarItems({{"书架", {}, {}}, {"书城", {}, "3"}});
    tabs->setDelegate(gate);
    m_window->setRootViewController(tabs);
    EXPECT_EQ(tabs->selectedViewController(), shelf.get());
    EXPECT_EQ(shelf->view()->frame(), Rect(0, 0, 320, 460 - TabBarController::kBarHeight));
    m_log.clear();
    tap({240, 480 - 20}); // the second tab
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(gate->selected, 1);
    EXPECT_EQ(m_log, (std::vector<std::string>{"shelf:willDisappear", "shelf:didDisappear", "store:load",
                                               "store:willAppear", "store:didAppear"}));
    EXPECT_EQ(shelf->view()->superview(), nullptr);
    gate->allow = false;
    tap({80, 480 - 20});
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(store->parentViewController(), tabs.get());
}

TEST_F(ControllerTest, APushedScreenThatAsksForTheWholeHeightHidesTheTabBar) {
    auto root = ViewController::create<Screen>("list");
    auto nav = ViewController::create<NavigationController>(root);
    auto tabs = ViewController::create<TabBarController>();
    tabs->setViewControllers({nav, ViewController::create<Screen>("other")});
    m_window->setRootViewController(tabs);
    const double withBar = 460 - TabBarController::kBarHeight;
    EXPECT_EQ(nav->view()->frame().height(), withBar);
    auto login = ViewController::create<Screen>("login");
    login->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(login, false);
    EXPECT_TRUE(tabs->tabBar().isHidden());
    EXPECT_EQ(nav->view()->frame().height(), 460);
    // Another tab without such a screen shows the bar again, and coming back hides it.
    tabs->setSelectedIndex(1);
    EXPECT_FALSE(tabs->tabBar().isHidden());
    tabs->setSelectedIndex(0);
    EXPECT_TRUE(tabs->tabBar().isHidden());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(tabs->tabBar().isHidden());
    EXPECT_EQ(nav->view()->frame().height(), withBar);
}

// A stack coming into view tells its delegate of the screen it shows, as a
// push or a pop does: a tab's root when its tab is chosen.
TEST_F(ControllerTest, AStackComingIntoViewTellsItsDelegateOfItsTopScreen) {
    struct Heard : NavigationControllerDelegate {
        std::vector<std::string> told;
        void willShowViewController(NavigationController&, ViewController& vc, bool) override {
            told.push_back("will:" + vc.title());
        }
        void didShowViewController(NavigationController&, ViewController& vc, bool) override {
            told.push_back("did:" + vc.title());
        }
    };
    auto heard = std::make_shared<Heard>();
    auto nav = ViewController::create<NavigationController>(ViewController::create<Screen>("close"));
    nav->setDelegate(heard);
    auto tabs = ViewController::create<TabBarController>();
    tabs->setViewControllers({ViewController::create<Screen>("home"), nav});
    m_window->setRootViewController(tabs);
    EXPECT_TRUE(heard->told.empty());
    tabs->setSelectedIndex(1);
    EXPECT_EQ(heard->told, (std::vector<std::string>{"will:close", "did:close"}));
}

// Animated, the bar goes with the screen that shows it: out to the left with
// the screen a full-height one covers, back in with it when it is uncovered.
// Neither screen changes height on the way.
TEST_F(ControllerTest, TheTabBarSlidesWithTheScreenThatShowsIt) {
    auto details = ViewController::create<Screen>("details");
    auto nav = ViewController::create<NavigationController>(details);
    auto tabs = ViewController::create<TabBarController>();
    tabs->setViewControllers({nav, ViewController::create<Screen>("other")});
    m_window->setRootViewController(tabs);
    const double whole = 460 - NavigationBar::kHeight, barred = whole - TabBarController::kBarHeight;
    details->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    ASSERT_EQ(details->view()->frame().height(), barred);
    auto purchase = ViewController::create<Screen>("purchase");
    purchase->setHidesBottomBarWhenPushed(true);
    purchase->view()->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    const View& bar = tabs->tabBar();
    auto shownX = [](const View& v) { return v.layer()->presentation().frame().x(); };
    struct Step {
        const char* name;
        std::function<void()> go;
        ViewController* showsBar;
        ViewController* other;
    };
    const Step steps[] = {
        {"push", [&] { nav->pushViewController(purchase, true); }, details.get(), purchase.get()},
        {"pop", [&] { nav->popViewControllerAnimated(true); }, details.get(), purchase.get()},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.go();
        advance(NavigationController::kTransitionDuration / 2);
        EXPECT_EQ(s.showsBar->view()->frame().height(), barred);
        EXPECT_EQ(s.other->view()->frame().height(), whole);
        EXPECT_FALSE(bar.isHidden());
        EXPECT_LT(shownX(bar), -30);
        EXPECT_NEAR(shownX(bar), shownX(*s.showsBar->view()), 1);
        settle();
    }
    EXPECT_FALSE(bar.isHidden());
    EXPECT_EQ(bar.frame().x(), 0);
    EXPECT_EQ(details->view()->frame().height(), barred);
    EXPECT_EQ(nav->view()->frame().height(), 460 - TabBarController::kBarHeight);
}
} // namespace
} // namespace pw::ui::test

namespace pw::ui::test {
namespace {

// A title too long for the middle of the bar moves aside just as far as it
// must to show whole beside the back button; a short one stays centred, and
// one wider than all the room is cut to that room.
TEST_F(ControllerTest, ALongTitleUsesTheRoomBesideTheBackButton) {
    auto root = ViewController::create<Screen>("返回阅读");
    auto nav = ViewController::create<NavigationController>(root);
    m_window->setRootViewController(nav);
    auto next = ViewController::create<Screen>("诗书");
    nav->pushViewController(next, false);
    settle();
    auto& bar = nav->navigationBar();
    Label& title = bar.titleLabel();
    const double back = bar.backButton()->frame().maxX();
    struct Case {
        std::string text;
        bool centred, whole;
    };
    for (const Case& c : {Case{"诗书", true, true}, Case{"红楼梦第一回甄士隐", false, true},
                          Case{"红楼梦第一回甄士隐梦幻识通灵贾雨村风尘", false, false}}) {
        SCOPED_TRACE(c.text);
        next->setTitle(c.text);
        bar.refresh();
        bar.layoutIfNeeded();
        const Rect f = title.frame();
        const double wanted = title.sizeThatFits({}).width;
        EXPECT_GT(f.x(), back);
        EXPECT_LE(f.maxX(), bar.bounds().width());
        EXPECT_EQ(std::abs(f.midX() - bar.bounds().midX()) < 1, c.centred);
        EXPECT_EQ(f.width() >= wanted, c.whole);
    }
}

// A title a little too long for the room between the back button and a
// right button shrinks to show whole; a shorter one keeps its size, and a
// much longer one shrinks only so far and is cut.
TEST_F(ControllerTest, ATitleShrinksToShowWholeBetweenTheButtons) {
    auto root = ViewController::create<Screen>("返回阅读");
    auto nav = ViewController::create<NavigationController>(root);
    m_window->setRootViewController(nav);
    auto next = ViewController::create<Screen>("诗书");
    next->navigationItem().rightBarButtonItem = BarButtonItem::withTitle("编辑", [] {});
    nav->pushViewController(next, false);
    settle();
    auto& bar = nav->navigationBar();
    Label& title = bar.titleLabel();
    struct Case {
        std::string text;
        bool fullSize, whole;
    };
    for (const Case& c : {Case{"诗书", true, true}, Case{"hongloumeng-gb2312", false, true},
                          Case{"红楼梦第一回甄士隐梦幻识通灵贾雨村风尘怀闺秀", false, false}}) {
        SCOPED_TRACE(c.text);
        next->setTitle(c.text);
        bar.refresh();
        bar.layoutIfNeeded();
        const Rect f = title.frame();
        const gfx::Font drawn = title.fittedFont();
        EXPECT_EQ(drawn.size() == title.font().size(), c.fullSize);
        EXPECT_GE(drawn.size(), NavigationBar::kTitleMinimumFontSize);
        EXPECT_EQ(gfx::TextLayout::measure(c.text, drawn).width <= f.width(), c.whole);
        EXPECT_LE(f.maxX(), bar.rightButton()->frame().x());
    }
}

// A prompt stands in a band over the title and the buttons, and the bar
// asks for the room it needs.
TEST_F(ControllerTest, APromptMakesTheBarTallerAndStandsOverTheTitle) {
    auto bar = View::create<NavigationBar>();
    bar->setFrame(Rect(0, 0, 320, NavigationBar::kHeight));
    m_window->addSubview(bar);
    NavigationItem item;
    item.title = "书架";
    item.leftBarButtonItem = BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel, [] {});
    item.rightBarButtonItem = BarButtonItem::withSystemItem(BarButtonSystemItem::Done, [] {});
    bar->setItems({&item});
    EXPECT_EQ(bar->sizeThatFits({320, 0}).height, NavigationBar::kHeight);
    EXPECT_TRUE(bar->promptLabel().isHidden());
    item.prompt = "请先登录";
    bar->refresh();
    const double tall = NavigationBar::kHeight + NavigationBar::kPromptHeight;
    EXPECT_EQ(bar->sizeThatFits({320, 0}).height, tall);
    bar->setFrame({0, 0, 320, tall});
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->promptLabel().text(), "请先登录");
    EXPECT_EQ(bar->promptLabel().frame().maxY(), NavigationBar::kPromptHeight);
    EXPECT_EQ(bar->titleLabel().frame().y(), NavigationBar::kPromptHeight);
    for (auto& sub : bar->subviews())
        if (auto* b = dynamic_cast<Button*>(sub.get())) {
            EXPECT_NEAR(b->frame().midY(), NavigationBar::kPromptHeight + NavigationBar::kHeight / 2, 1);
            EXPECT_TRUE(b->currentTitle() == "取消" || b->currentTitle() == "完成");
        }
}

// A form sheet stands in the middle at its own size over the covered screen,
// which stays in sight under a shade that takes its touches, until dismissed.
TEST_F(ControllerTest, AFormSheetLeavesTheCoveredScreenShadedUnderIt) {
    device::Device::current().setScreen({768, 1024, 1});
    m_window->setFrame({0, 0, 768, 1024});
    auto root = ViewController::create<Screen>("main");
    m_window->setRootViewController(root);
    auto sheet = ViewController::create<Screen>("sheet");
    sheet->modalPresentationStyle = ModalPresentationStyle::FormSheet;
    root->presentViewController(sheet, true);
    settle();
    const Rect shown = sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr);
    EXPECT_EQ(shown.size, (gfx::Size{ViewController::kFormSheetWidth, ViewController::kFormSheetHeight}));
    EXPECT_EQ(shown.center(), root->view()->center());
    EXPECT_EQ(root->view()->superview(), m_window.get()); // still in sight
    View* under = m_window->hitTest({10, 1000});
    ASSERT_TRUE(under);
    EXPECT_NE(under, root->view().get()); // the shade takes the touch
    EXPECT_EQ(m_window->subviews().size(), 3u);
    sheet->dismissViewController(true);
    settle();
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(m_window->subviews().size(), 1u);
    EXPECT_EQ(m_window->hitTest({10, 1000}), root->view().get());
}

// A screen pushed without the stack's own slide, with a push transition laid
// on the stack's view in the same turn (a list sliding in from the side it
// leaves by): the half sliding out shows the screen that was shown, the half
// sliding in the new one, in every orientation and from every side.
TEST_F(ControllerTest, APushTransitionSlidesTheShownScreenOutAndTheNewOneIn) {
    const gfx::Color shownColour = gfx::Color::fromRGB255(200, 0, 0), newColour = gfx::Color::fromRGB255(0, 0, 200);
    struct Case {
        device::Orientation orientation;
        TransitionSubtype from;
        gfx::Point outgoing, incoming; // in the stack's view, as fractions of its size
    };
    const Case cases[] = {
        {device::Orientation::Portrait, TransitionSubtype::FromLeft, {0.9, 0.5}, {0.1, 0.5}},
        {device::Orientation::Portrait, TransitionSubtype::FromRight, {0.1, 0.5}, {0.9, 0.5}},
        {device::Orientation::LandscapeLeft, TransitionSubtype::FromBottom, {0.5, 0.1}, {0.5, 0.9}},
        {device::Orientation::LandscapeRight, TransitionSubtype::FromTop, {0.5, 0.9}, {0.5, 0.1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        newScreen(320, 480, 1);
        Application::shared().setStatusBarOrientation(c.orientation);
        auto shown = ViewController::create<Screen>("shown");
        auto nav = ViewController::create<NavigationController>(shown);
        nav->setNavigationBarHidden(true, false);
        m_window->setRootViewController(nav);
        shown->view()->setBackgroundColor(shownColour);
        m_compositor.renderAll();
        auto next = ViewController::create<Screen>("next");
        nav->pushViewController(next, false);
        next->view()->setBackgroundColor(newColour);
        nav->view()->layer()->addAnimation(std::make_shared<Transition>(TransitionType::Push, c.from, 0.25), "push");
        advance(0.125);
        m_compositor.renderFrame();
        const gfx::Image screen = m_compositor.snapshot();
        const auto colourAt = [&](gfx::Point f) {
            const gfx::Rect b = nav->view()->bounds();
            const gfx::Point p = nav->view()->convertPointToView({b.width() * f.x, b.height() * f.y}, nullptr);
            const gfx::Pixel px = screen.pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
            return px.r > 150 ? "shown" : px.b > 150 ? "new" : "other";
        };
        EXPECT_STREQ(colourAt(c.outgoing), "shown");
        EXPECT_STREQ(colourAt(c.incoming), "new");
        settle();
    }
}

// The push transition starts from the picture the screen showed, whatever
// changed before it was added in the same turn: the new screen shows the
// stack's bar as it appears and the old one was resized as it left, yet the
// half sliding out shows the old screen as it stood, without the bar.
TEST_F(ControllerTest, APushTransitionStartsFromWhatTheScreenShowed) {
    struct ShowsTheBar : Screen {
        using Screen::Screen;
        void viewWillAppear(bool animated) override {
            Screen::viewWillAppear(animated);
            navigationController()->setNavigationBarHidden(false, false);
        }
    };
    const gfx::Color shownColour = gfx::Color::fromRGB255(200, 0, 0), mark = gfx::Color::fromRGB255(0, 200, 0);
    auto shown = ViewController::create<Screen>("shown");
    auto nav = ViewController::create<NavigationController>(shown);
    nav->setNavigationBarHidden(true, false);
    m_window->setRootViewController(nav);
    shown->view()->setBackgroundColor(shownColour);
    // A mark at the old screen's top left corner.
    auto corner = View::create(Rect(0, 0, 40, 10));
    corner->setBackgroundColor(mark);
    shown->view()->addSubview(corner);
    m_compositor.renderAll();
    nav->pushViewController(ViewController::create<ShowsTheBar>("next"), false);
    ASSERT_FALSE(nav->isNavigationBarHidden());
    nav->view()->layer()->addAnimation(
        std::make_shared<Transition>(TransitionType::Push, TransitionSubtype::FromLeft, 0.25), "push");
    advance(0.125);
    m_compositor.renderFrame();
    const gfx::Image screen = m_compositor.snapshot();
    // Halfway the old picture has moved half the width to the right: its top
    // left corner stands at the middle of the screen's top, below the status
    // bar, where the stack's view begins.
    const auto at = [&](double x, double y) {
        const gfx::Point p = nav->view()->convertPointToView({x, y}, nullptr);
        return screen.pixelAt(static_cast<int>(p.x), static_cast<int>(p.y));
    };
    const gfx::Pixel corner1 = at(160 + 20, 5);
    EXPECT_TRUE(corner1.g > 150 && corner1.r < 100) << int(corner1.r) << "," << int(corner1.g) << "," << int(corner1.b);
    const gfx::Pixel top = at(160 + 100, 22);
    EXPECT_TRUE(top.r > 150 && top.g < 100) << int(top.r) << "," << int(top.g) << "," << int(top.b);
    const gfx::Pixel foot = at(160 + 100, 450);
    EXPECT_TRUE(foot.r > 150 && foot.g < 100);
    settle();
}

// A screen that reads under the status bar (the whole window) swapped for
// one below it, or back, moves the stack's view by the bar's height in the
// same turn as the transition is laid on it: the picture sliding out stays
// where it stood on the screen, at its own size, rather than moving with the
// stack's view (where a strip of the old screen would show above its bar).
TEST_F(ControllerTest, ATransitionSlidesThePictureOutFromWhereItStoodWhenTheStackMoved) {
    struct Whole : Screen {
        using Screen::Screen;
        void viewDidLoad() override { setWantsFullScreenLayout(true); }
    };
    const gfx::Color band = gfx::Color::fromRGB255(0, 200, 0);
    const auto banded = [&](ViewController& screen, gfx::Color back, double top) {
        screen.view()->setBackgroundColor(back);
        auto bar = View::create(Rect(0, top, 320, 44));
        bar->setBackgroundColor(band);
        screen.view()->addSubview(bar);
    };
    for (const bool push : {true, false}) {
        SCOPED_TRACE(push ? "push" : "pop");
        newScreen(320, 480, 1);
        auto whole = ViewController::create<Whole>("whole");
        auto nav = ViewController::create<NavigationController>(whole);
        nav->setNavigationBarHidden(true, false);
        m_window->setRootViewController(nav);
        // Each screen's bar stands just below the status bar on the screen.
        banded(*whole, gfx::Color::fromRGB255(200, 0, 0), 20);
        auto below = ViewController::create<Screen>("below");
        if (!push)
            nav->pushViewController(below, false);
        banded(*below, gfx::Color::fromRGB255(0, 0, 200), 0);
        m_compositor.renderAll();
        if (push)
            nav->pushViewController(below, false);
        else
            nav->popViewControllerAnimated(false);
        ASSERT_EQ(nav->view()->frame().y(), push ? 20 : 0);
        const auto from = push ? TransitionSubtype::FromLeft : TransitionSubtype::FromRight;
        nav->view()->layer()->addAnimation(std::make_shared<Transition>(TransitionType::Push, from, 0.25), "push");
        advance(0.125);
        m_compositor.renderFrame();
        const gfx::Image screen = m_compositor.snapshot();
        // Halfway the old picture has moved half the width aside.
        const int x = push ? 160 + 100 : 160 - 100;
        const auto isBand = [&](int y) {
            const gfx::Pixel p = screen.pixelAt(x, y);
            return p.g > 150 && p.r < 100 && p.b < 100;
        };
        for (const int y : {22, 50, 62})
            EXPECT_TRUE(isBand(y)) << "y " << y;
        for (const int y : {18, 66, 80})
            EXPECT_FALSE(isBand(y)) << "y " << y;
        settle();
    }
}

} // namespace
} // namespace pw::ui::test
