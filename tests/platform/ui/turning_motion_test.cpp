// A turn that comes while something moves on its own: the motion ends
// before the screens lay themselves out for the turn, so nothing goes on to
// a place computed for the bounds of before.
#include "UiTestSupport.h"

#include "platform/ui/ScrollIndicators.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

#include <cmath>

namespace pw::ui::test {
namespace {

using device::Orientation;
using gfx::Point;
using gfx::Rect;

// A screen of side-by-side pages as wide as itself, the way the shelf and
// the store's tabs keep them: it notes the page shown when a scroll stops
// and shows that page again once it has turned.
class PagerScreen : public ViewController, public ScrollViewDelegate {
public:
    static constexpr int kPages = 4;
    std::shared_ptr<ScrollView> pager;
    int page = 1;

    void viewDidLoad() override {
        pager = View::create<ScrollView>(view()->bounds());
        pager->pagingEnabled = true;
        pager->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        view()->addSubview(pager);
        layOutPages();
    }
    bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
    void didRotateFromInterfaceOrientation(Orientation) override { layOutPages(); }
    void layOutPages() {
        const gfx::Size s = pager->bounds().size;
        pager->setContentSize({s.width * kPages, s.height});
        pager->setContentOffset({page * s.width, 0});
    }
    // The page a scroll came to rest on.
    void stopped(ScrollView& s) { page = static_cast<int>(std::lround(s.contentOffset().x / s.bounds().width())); }
    void scrollViewDidEndDragging(ScrollView& s, bool decelerate) override {
        if (!decelerate)
            stopped(s);
    }
    void scrollViewDidEndDecelerating(ScrollView& s) override { stopped(s); }
    void scrollViewDidEndScrollingAnimation(ScrollView& s) override { stopped(s); }
};

class TurningMotionTest : public UiTest {
protected:
    Orientation interface() const { return Application::shared().statusBarOrientation(); }
};

// A pager on its way to a page when the device turns lands on that page, and
// once its screen has laid itself out for the turn shows that page, whole,
// at the new width; nothing moves it afterwards.
TEST_F(TurningMotionTest, APagerTurnedOnItsWayToAPageShowsThatPageAtTheNewWidth) {
    struct Case {
        const char* what;
        std::function<void(PagerScreen&)> start;
    };
    const Case cases[] = {
        // A short quick flick: the pager settles on the next page.
        {"settling after a flick", [this](PagerScreen&) { drag({300, 200}, {220, 200}, 0.1, 5); }},
        // A finger held past the middle of the next page lets go as the
        // device turns: the pager settles on the page it shows most of.
        {"a held drag let go by the turn",
         [this](PagerScreen&) { drag({300, 200}, {100, 200}, 0.5, 10, false); }},
        // A tab chosen above the pages scrolls to its page.
        {"an animated scroll to a page",
         [](PagerScreen& s) { s.pager->setContentOffset({2 * s.pager->bounds().width(), 0}, true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newScreen(320, 480, 1);
        auto screen = ViewController::create<PagerScreen>();
        m_window->setRootViewController(screen);
        screen->pager->setDelegate(screen);
        settle();
        ASSERT_EQ(screen->pager->contentOffset(), Point(320, 0));
        c.start(*screen);
        advance(0.1);
        ASSERT_GT(screen->pager->contentOffset().x, 320);
        ASSERT_LT(screen->pager->contentOffset().x, 640);
        ASSERT_TRUE(Application::shared().turnDevice(1));
        ASSERT_EQ(interface(), Orientation::LandscapeLeft);
        EXPECT_EQ(screen->page, 2);
        EXPECT_FALSE(screen->pager->isDecelerating());
        // The screen lays its pages out once the turn is done.
        settle();
        EXPECT_EQ(screen->pager->bounds().width(), 480);
        EXPECT_EQ(screen->pager->contentOffset(), Point(2 * 480, 0));
        advance(1);
        EXPECT_EQ(screen->pager->contentOffset(), Point(2 * 480, 0));
    }
}

// A finger drags a pager quickly a third of the way to the page before and rests
// there; the device turns while it is still down (the turn lets go of it),
// or just after it lifted: either way the pager goes back to the page it
// was on, at the new width, and a lift after the turn moves nothing.
TEST_F(TurningMotionTest, APagerDraggedAThirdAndRestedStaysOnItsPageThroughATurn) {
    for (const bool liftedFirst : {false, true}) {
        SCOPED_TRACE(liftedFirst ? "lifted just before the turn" : "held through the turn");
        newScreen(320, 480, 1);
        auto screen = ViewController::create<PagerScreen>();
        m_window->setRootViewController(screen);
        screen->pager->setDelegate(screen);
        settle();
        ASSERT_EQ(screen->pager->contentOffset(), Point(320, 0));
        drag({107, 240}, {213, 240}, 0.1, 10, false);
        advance(0.5);
        ASSERT_LT(screen->pager->contentOffset().x, 320 - 90);
        if (liftedFirst)
            touch(1, TouchPhase::Ended, {213, 240});
        ASSERT_TRUE(Application::shared().turnDevice(1));
        EXPECT_EQ(screen->page, 1);
        settle();
        if (!liftedFirst)
            touch(1, TouchPhase::Ended, {214, 240});
        settle();
        EXPECT_EQ(screen->pager->bounds().width(), 480);
        EXPECT_EQ(screen->pager->contentOffset(), Point(480, 0));
        EXPECT_EQ(screen->page, 1);
    }
}

// A list decelerating after a flick stops as the device turns, and its
// delegate hears it stopped; the turned list stays where it stopped, and the
// scroll bar still in sight stands at its new right edge.
TEST_F(TurningMotionTest, AListDeceleratingWhenTheDeviceTurnsStopsWithItsBarAtTheNewEdge) {
    struct Events : ScrollViewDelegate {
        int stops = 0;
        void scrollViewDidEndDecelerating(ScrollView&) override { ++stops; }
    };
    auto root = ViewController::create<PagerScreen>();
    m_window->setRootViewController(root);
    auto list = View::create<ScrollView>(Rect(0, 0, 320, 400));
    list->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    list->setContentSize({320, 20000});
    auto events = std::make_shared<Events>();
    list->setDelegate(events);
    root->view()->addSubview(list);
    drag({160, 350}, {160, 50}, 0.1, 5);
    advance(0.05);
    ASSERT_TRUE(list->isDecelerating());
    const double at = list->contentOffset().y;
    ASSERT_TRUE(Application::shared().turnDevice(1));
    EXPECT_FALSE(list->isDecelerating());
    EXPECT_EQ(events->stops, 1);
    EXPECT_EQ(list->contentOffset().y, at);
    ASSERT_EQ(list->bounds().width(), 480);
    ASSERT_NE(list->indicators(), nullptr);
    const gfx::Rect bar = list->indicators()->vertical()->frame();
    EXPECT_EQ(bar.maxX(), list->bounds().maxX() - ScrollIndicators::kMargin);
    EXPECT_EQ(list->indicators()->vertical()->opacity(), 1);
    advance(1);
    EXPECT_EQ(list->contentOffset().y, at);
    EXPECT_EQ(events->stops, 1);
}

} // namespace
} // namespace pw::ui::test
