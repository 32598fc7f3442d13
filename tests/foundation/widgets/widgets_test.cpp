/*
 * Exercises the foundation widgets inside the UI test fixture's window. The tests cover the paged
 * scroll view's layout, swipe snapping, relayout and unchecked page scrolling, the activity
 * indicator's start counter and frame timing, the alert's context fields, the action sheet's
 * defaults, and the round progress view's drawn fill. Each test builds its widget directly and
 * reads back frames, offsets, counters or pixels. It attaches the widget to m_window only where
 * input, timing or rendering matter, then drives it with the fixture's drag, settle, advance and
 * renderScreen helpers.
 */
#include "platform/ui/UiTestSupport.h"

#include "foundation/widgets/MyActivityIndicatorView.h"
#include "foundation/widgets/RZActionSheet.h"
#include "foundation/widgets/RZAlertView.h"
#include "foundation/widgets/RZScrollView.h"
#include "foundation/widgets/RoundProgressView.h"

namespace pw {
namespace {

using gfx::Point;
using gfx::Rect;

// Adds nothing of its own: every test gets m_window and the drag, settle, advance and renderScreen
// helpers from ui::test::UiTest.
class WidgetsTest : public ui::test::UiTest {};

TEST_F(WidgetsTest, PagesSitSideBySideAndCanBeSwipedTo) {
    // Each page takes the scroll view's whole frame and sits one frame width to the right of the
    // one before, so two pages of width 320 give a content width of 2 × 320 = 640.
    auto sv = RZScrollView::initWithFrame({0, 0, 320, 400});
    m_window->addSubview(sv);
    auto a = ui::View::create(), b = ui::View::create();
    sv->addHorizontalSubview(a);
    sv->addHorizontalSubview(b);
    EXPECT_EQ(a->frame(), Rect(0, 0, 320, 400));
    EXPECT_EQ(b->frame(), Rect(320, 0, 320, 400));
    EXPECT_EQ(sv->contentSize().width, 640);
    // The drag moves the content only 100 points to the left, under a third of the 320-point page,
    // yet the view is expected to come to rest on the second page once settle has run.
    drag({300, 200}, {200, 200}, 0.1, 5);
    settle();
    EXPECT_EQ(sv->contentOffset(), (Point{320, 0}));
    // The mirror-image drag of 100 points to the right must bring the view back to the first page,
    // offset 0.
    drag({100, 200}, {200, 200}, 0.1, 5);
    settle();
    EXPECT_EQ(sv->contentOffset(), (Point{0, 0}));
}

TEST_F(WidgetsTest, AddingNothingStillCoversThePagesPresent) {
    auto sv = RZScrollView::initWithFrame({0, 0, 320, 400});
    // One page is present, so the content width starts at 320; the empty vector below must not
    // change that width.
    sv->addHorizontalSubview(ui::View::create());
    std::vector<std::shared_ptr<ui::View>> none;
    sv->addHorizontalSubviews(&none);
    EXPECT_EQ(sv->contentSize().width, 320);
    // A null list is accepted like an empty one: the page count stays at 1.
    sv->addHorizontalSubviews(nullptr);
    EXPECT_EQ(sv->pageCount(), 1);
    EXPECT_TRUE(sv->genHorizontalTableView(0).empty());
    // Zero tables adds nothing, while three tables are appended after the existing page at x 320,
    // 640 and 960, growing the content to 4 × 320 = 1280.
    auto tables = sv->genHorizontalTableView(3);
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[2]->frame(), Rect(960, 0, 320, 400));
    // Generated table pages are plain tables without separators.
    EXPECT_EQ(tables[0]->style(), ui::TableViewStyle::Plain);
    EXPECT_EQ(tables[0]->separatorStyle, ui::TableViewSeparatorStyle::None);
    EXPECT_EQ(sv->contentSize().width, 1280);
}

TEST_F(WidgetsTest, RelayoutAfterRotationAndUncheckedPageScroll) {
    auto sv = RZScrollView::initWithFrame({0, 0, 320, 400});
    for (int i = 0; i < 3; ++i)
        sv->addHorizontalSubview(ui::View::create());
    // setFrame alone does not move the pages; reLayout resizes each to the new 480 × 250 frame and
    // re-places it at a multiple of 480, so the third page sits at 2 × 480 = 960 and the content
    // width becomes 3 × 480 = 1440.
    sv->setFrame({0, 0, 480, 250});
    sv->reLayout();
    EXPECT_EQ(sv->subviews()[2]->frame(), Rect(960, 0, 480, 250));
    EXPECT_EQ(sv->contentSize().width, 1440);
    // Without animation the offset is set at once to page × frame width, 1 × 480 = 480.
    sv->scrollToPage(1, false);
    EXPECT_EQ(sv->contentOffset(), (Point{480, 0}));
    // Pages are not checked against the pages present.
    struct Row {
        int32_t page;
        bool animated;
        double x;
    } rows[] = {{7, false, 3360}, {-2, true, -960}, {2, false, 960}};
    // Each expected x is page × 480: 7 gives 3360 and −2 gives −960, both outside the three pages
    // and both taken without clamping.
    for (auto& r : rows) {
        sv->scrollToPage(r.page, r.animated);
        // settle lets the animated row finish before the offset is read; the other rows are
        // already in place and pass through unchanged.
        settle();
        EXPECT_EQ(sv->contentOffset(), (Point{r.x, 0})) << r.page;
    }
}

TEST_F(WidgetsTest, ActivityIndicatorCountsItsStarts) {
    // init fixes a 32 × 32 frame with a single image view child that holds six animation images,
    // and starts hidden.
    auto ind = MyActivityIndicatorView::init();
    EXPECT_EQ(ind->frame(), Rect(0, 0, 32, 32));
    EXPECT_EQ(ind->subviews().size(), 1u);
    EXPECT_TRUE(ind->isHidden());
    EXPECT_EQ(ind->activityImageView()->animationImages().size(), 6u);
    EXPECT_FALSE(ind->activityImageView()->image().isNull()); // the generated picture
    // A second setup must not add a second image view.
    ind->setup();                                             // built once only
    EXPECT_EQ(ind->subviews().size(), 1u);

    // Starts are counted: after two starts, one stopAnimatingUtilAllDone only lowers the count to
    // 1 and leaves the view visible, and the second brings it to 0 and hides it.
    ind->startAnimating();
    ind->startAnimating();
    ind->stopAnimatingUtilAllDone();
    EXPECT_FALSE(ind->isHidden());
    EXPECT_EQ(ind->count(), 1);
    ind->stopAnimatingUtilAllDone();
    EXPECT_TRUE(ind->isHidden());
    EXPECT_EQ(ind->count(), 0);

    ind->startAnimating();
    ind->startAnimating();
    // stopAnimating hides the view at once even though, after two starts, the count is left at 1.
    ind->stopAnimating();
    EXPECT_TRUE(ind->isHidden());
    EXPECT_EQ(ind->count(), 1);
    // initWithFrame keeps the given origin but forces the size back to 32 × 32, and a stop on a
    // never-started indicator leaves the count at 0 rather than going below it.
    auto fresh = MyActivityIndicatorView::initWithFrame({50, 60, 100, 100});
    fresh->stopAnimating();
    EXPECT_EQ(fresh->count(), 0);
    EXPECT_EQ(fresh->frame(), Rect(50, 60, 32, 32));
    // Frames turn over once every 0.8 s, while it can be seen.
    m_window->addSubview(fresh);
    fresh->startAnimating();
    // The six images share the 0.8 s cycle, about 0.133 s each, so 0.45 s lands on image 0.45 /
    // 0.133 ≈ 3.4, index 3.
    advance(0.45);
    EXPECT_EQ(fresh->activityImageView()->currentFrameIndex(), 3);
}

TEST_F(WidgetsTest, AlertAndSheetKeepTheirContext) {
    core::Value url = "http://example.invalid/app.apk";
    std::weak_ptr<RZAlertView> weakAlert;
    {
        // The alert is created in an inner scope so that, once the local pointer is gone, only
        // whatever holds it while shown keeps it alive; the weak pointer shows whether that is so.
        auto alert = RZAlertView::create("新版本", "有新版本", {}, "取消", {"更新"});
        // userInfo gets its own string taken from url; url is cleared afterwards and userInfo is
        // expected to keep the text.
        alert->userInfo = core::Value(url.asString().value_or(""));
        alert->rzBookId = 42;
        alert->isVip = true;
        weakAlert = alert;
        alert->show();
    }
    url = core::Value();
    auto alert = weakAlert.lock();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->userInfo.asString().value_or(""), "http://example.invalid/app.apk");
    EXPECT_EQ(alert->rzBookId, 42);
    alert->dismissWithClickedButtonIndex(1, false);

    // With one other title next to the cancel title, the cancel button comes second, at index 1;
    // the context fields start at 0 and false.
    auto sheet = RZActionSheet::create("", {}, "取消", "删除");
    EXPECT_EQ(sheet->chapterId, 0);
    EXPECT_FALSE(sheet->isVip);
    EXPECT_EQ(sheet->cancelButtonIndex(), 1);
}

TEST_F(WidgetsTest, RoundProgressFillsClockwiseFromTheTop) {
    auto p = ui::View::create<RoundProgressView>();
    // A default-constructed progress view is 37 × 37.
    EXPECT_EQ(p->frame(), Rect(0, 0, 37, 37));
    p->setProgress(0.25f);
    m_window->setBackgroundColor(gfx::Color::black());
    p->setCenter({100, 100});
    m_window->addSubview(p);
    const auto img = renderScreen();
    // Only the red channel is tested: against the black window, red above 200 marks the filled
    // light part.
    auto white = [](gfx::Pixel px) { return px.r > 200; };
    // A quarter: the upper right quadrant is filled, the upper left is not.
    EXPECT_TRUE(white(img.pixelAt(106, 94)));
    EXPECT_FALSE(white(img.pixelAt(94, 94)));
}

} // namespace
} // namespace pw
