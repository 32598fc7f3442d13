// A turn that comes while something moves on its own: the motion ends
// before the screens lay themselves out for the turn, so nothing goes on to
// a place computed for the bounds of before.
#include "UiTestSupport.h"

#include "platform/ui/ScrollIndicators.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

#include <cmath>
#include <functional>
#include <optional>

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
        ASSERT_EQ(screen->pager->contentOffset(), (Point{320, 0}));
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
        EXPECT_EQ(screen->pager->contentOffset(), (Point{2 * 480, 0}));
        advance(1);
        EXPECT_EQ(screen->pager->contentOffset(), (Point{2 * 480, 0}));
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
        ASSERT_EQ(screen->pager->contentOffset(), (Point{320, 0}));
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
        EXPECT_EQ(screen->pager->contentOffset(), (Point{480, 0}));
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

// A list turned to where it is taller keeps its offset within its content,
// with no blank band below its last row: one at its end in landscape shows
// its end upright, and one near its end that still fills the screen stops at
// its end, whatever the list (rows a table lays out, lines a text wraps at
// the new width). Kept where they are: an offset still inside the content
// (a text grown taller at the narrower width), one inside a short list but
// not at its end (a search bar waiting hidden above its rows), and one its
// owner placed as the screen turned.
TEST_F(TurningMotionTest, AListTurnedKeepsItsOffsetWithinItsContent) {
    struct Turnable : ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
        void willAnimateRotationToInterfaceOrientation(Orientation, double) override {
            if (onTurn)
                onTurn();
        }
        std::function<void()> onTurn;
    };
    struct Rows : TableViewDataSource {
        int64_t numberOfRows(TableView&, int64_t) override { return 40; }
        std::shared_ptr<TableViewCell> cellForRow(TableView& tv, const IndexPath& ip) override {
            auto cell = tv.dequeueReusableCell("row");
            if (!cell)
                cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            cell->textLabel().setText(std::to_string(ip.row));
            return cell;
        }
    };
    auto rows = std::make_shared<Rows>();
    const auto plain = [](double height) {
        return [height] {
            auto list = View::create<ScrollView>(Rect(0, 0, 10, 10));
            list->setContentSize({10, height});
            return list;
        };
    };
    struct Case {
        const char* what;
        std::function<std::shared_ptr<ScrollView>()> make;
        // The landscape offset, from the largest there.
        std::function<double(double max)> place;
        // Where the offset is once turned upright, from where it was and the
        // largest offset then.
        std::function<double(double was, double max)> expected;
        // Placed by the screen as it turns upright, where it is placed.
        std::optional<double> placedOnTurn = std::nullopt;
    };
    const auto atEnd = [](double max) { return max; };
    const auto end = [](double, double max) { return max; };
    const auto kept = [](double was, double) { return was; };
    const Case cases[] = {
        {"a plain list at its end", plain(2000), atEnd, end},
        {"a table at its end",
         [&] {
             auto table = TableView::create(Rect(0, 0, 10, 10));
             table->setDataSource(rows);
             table->reloadData();
             return std::static_pointer_cast<ScrollView>(table);
         },
         atEnd, end},
        {"a list near its end", plain(2000), [](double max) { return max - 100; }, end},
        {"a list in the middle", plain(2000), [](double) { return 300; }, kept},
        // Its lines wrap at the narrower width: the content grows taller
        // than the place it was at, which stays in it.
        {"a text at its end",
         [] {
             auto text = View::create<TextView>(Rect(0, 0, 10, 10));
             std::string words;
             for (int i = 0; i < 300; ++i)
                 words += "turning ";
             text->setText(words);
             return std::static_pointer_cast<ScrollView>(text);
         },
         atEnd, kept},
        // Shorter than the upright screen.
        {"a short list at its end", plain(400), atEnd, end},
        {"a short list 44 down", plain(400), [](double) { return 44; }, kept},
        {"a list its screen placed past its end", plain(2000), atEnd, kept, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newScreen(320, 480, 1);
        auto root = ViewController::create<Turnable>();
        m_window->setRootViewController(root);
        auto list = c.make();
        list->setFrame(root->view()->bounds());
        list->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
        root->view()->addSubview(list);
        const auto layOut = [&] {
            settle();
            m_window->layoutIfNeeded();
        };
        ASSERT_TRUE(Application::shared().turnDevice(1));
        layOut();
        ASSERT_EQ(list->bounds().size, (gfx::Size{480, 300}));
        ASSERT_GT(list->maximumOffset().y, 90);
        list->setContentOffset({0, c.place(list->maximumOffset().y)});
        const double was = list->contentOffset().y;
        if (c.placedOnTurn)
            root->onTurn = [&] { list->setContentOffset({0, *c.placedOnTurn}); };
        ASSERT_TRUE(Application::shared().turnDevice(-1));
        layOut();
        ASSERT_EQ(list->bounds().size, (gfx::Size{320, 460}));
        EXPECT_EQ(list->contentOffset().y, c.expected(c.placedOnTurn.value_or(was), list->maximumOffset().y));
        EXPECT_EQ(list->contentOffset().x, 0);
    }
    // Resized and placed past its end by its owner before it lays out again,
    // a list stays where it was put.
    auto list = plain(2000)();
    list->setFrame({0, 0, 480, 300});
    m_window->addSubview(list);
    m_window->layoutIfNeeded();
    list->setContentOffset({0, 1700});
    list->setFrame({0, 0, 320, 460});
    list->setContentOffset({0, 1600});
    m_window->layoutIfNeeded();
    EXPECT_EQ(list->contentOffset().y, 1600);
}

} // namespace
} // namespace pw::ui::test
