#include "UiTestSupport.h"

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

namespace pw::ui::test {
namespace {

using gfx::Point;
using gfx::Rect;

class ScrollTableTest : public UiTest {};

struct ScrollEvents : ScrollViewDelegate {
    std::vector<std::string> seen;
    void scrollViewWillBeginDragging(ScrollView&) override { seen.push_back("drag"); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override { seen.push_back(d ? "end+decel" : "end"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { seen.push_back("stopped"); }
};

TEST_F(ScrollTableTest, PagingSettlesOnTheNextPageAfterAFlick) {
    auto sv = View::create<ScrollView>(Rect(0, 0, 320, 480));
    sv->pagingEnabled = true;
    sv->setContentSize({960, 480});
    auto events = std::make_shared<ScrollEvents>();
    sv->setDelegate(events);
    m_window->addSubview(sv);
    drag({300, 200}, {220, 200}, 0.1, 5); // short and quick
    settle();
    EXPECT_EQ(sv->contentOffset(), (Point{320, 0}));
    EXPECT_EQ(events->seen, (std::vector<std::string>{"drag", "end+decel", "stopped"}));
    // A slow drag less than half a page goes back.
    drag({300, 200}, {220, 200}, 1.0, 20);
    settle();
    EXPECT_EQ(sv->contentOffset(), (Point{320, 0}));
    // Never past the last page.
    drag({300, 200}, {20, 200}, 0.1, 5);
    settle();
    drag({300, 200}, {20, 200}, 0.1, 5);
    settle();
    EXPECT_EQ(sv->contentOffset(), (Point{640, 0}));
}

TEST_F(ScrollTableTest, FlickDeceleratesAndStaysInsideTheContent) {
    auto sv = View::create<ScrollView>(Rect(0, 0, 320, 480));
    sv->setContentSize({320, 5000});
    m_window->addSubview(sv);
    drag({160, 400}, {160, 100}, 0.1, 5);
    EXPECT_TRUE(sv->isDecelerating());
    const double afterDrag = sv->contentOffset().y;
    settle();
    EXPECT_FALSE(sv->isDecelerating());
    EXPECT_GT(sv->contentOffset().y, afterDrag + 100);
    EXPECT_LE(sv->contentOffset().y, 5000 - 480);
    // Pulling past the top bounces back to it.
    sv->setContentOffset({0, 0});
    drag({160, 100}, {160, 300}, 0.5, 10);
    EXPECT_LT(sv->contentOffset().y, 0);
    EXPECT_GT(sv->contentOffset().y, -200); // resisted
    settle();
    EXPECT_EQ(sv->contentOffset().y, 0);
}

// A list that keeps a pull-to-refresh strip in sight while it loads: when the
// strip hands its inset back, the content returns to the top, animated with
// the block that took the inset away; a finger still on it keeps its place.
TEST_F(ScrollTableTest, TakingAnInsetAwayBringsRestingContentBackIntoRange) {
    struct Strip : ScrollViewDelegate {
        void scrollViewDidEndDragging(ScrollView& sv, bool) override {
            if (sv.contentOffset().y < -60)
                View::animate(0.2, [&sv] { sv.setContentInset({60, 0, 0, 0}); });
        }
    };
    auto sv = View::create<ScrollView>(Rect(0, 0, 320, 480));
    sv->setContentSize({320, 5000});
    auto strip = std::make_shared<Strip>();
    sv->setDelegate(strip);
    m_window->addSubview(sv);
    drag({160, 100}, {160, 400}, 0.5, 10);
    settle();
    EXPECT_EQ(sv->contentOffset().y, -60); // held open by the inset
    View::animate(0.3, [&] { sv->setContentInset({}); });
    advance(0.1);
    EXPECT_LT(sv->contentOffset().y, -5); // on its way, not jumped
    EXPECT_GT(sv->contentOffset().y, -60);
    settle();
    EXPECT_EQ(sv->contentOffset().y, 0);
    // Taken away while the content is still on its way to the strip: it ends
    // at the top all the same.
    drag({160, 100}, {160, 400}, 0.5, 10);
    advance(0.05);
    EXPECT_LT(sv->contentOffset().y, -60);
    sv->setContentInset({});
    settle();
    EXPECT_EQ(sv->contentOffset().y, 0);

    // Under the finger the offset is the finger's; without a block it jumps.
    sv->setContentInset({60, 0, 0, 0});
    sv->setContentOffset({0, -60});
    drag({160, 120}, {160, 100}, 0.2, 4, false);
    const double held = sv->contentOffset().y;
    sv->setContentInset({});
    EXPECT_EQ(sv->contentOffset().y, held);
    touch(1, TouchPhase::Ended, {160, 100});
    settle();
    EXPECT_EQ(sv->contentOffset().y, 0);
    sv->setContentInset({60, 0, 0, 0});
    sv->setContentOffset({0, -60});
    sv->setContentInset({});
    EXPECT_EQ(sv->contentOffset().y, 0);
}

TEST_F(ScrollTableTest, ButtonInsideAScrollViewLosesTheTouchWhenDraggingStarts) {
    auto sv = View::create<ScrollView>(Rect(0, 0, 320, 480));
    sv->setContentSize({320, 2000});
    auto b = Button::create();
    b->setFrame({0, 100, 320, 100});
    sv->addSubview(b);
    m_window->addSubview(sv);
    int ups = 0, cancels = 0;
    b->addTarget([&](Control&) { ++ups; }, ControlEventTouchUpInside);
    b->addTarget([&](Control&) { ++cancels; }, ControlEventTouchCancel);
    drag({160, 180}, {160, 120});
    EXPECT_EQ(ups, 0);
    EXPECT_EQ(cancels, 1);
    settle();
    sv->setContentOffset({0, 0});
    tap({160, 150});
    EXPECT_EQ(ups, 1);
}

// A data source of numbered rows in one section; deleting removes from the model.
struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> rows;
    int made = 0;
    std::vector<IndexPath> selected;
    int64_t numberOfRows(TableView&, int64_t) override { return static_cast<int64_t>(rows.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCell("row");
        if (!cell) {
            cell = TableViewCell::create(TableViewCellStyle::Default, "row");
            ++made;
        }
        cell->textLabel().setText(rows[static_cast<size_t>(ip.row)]);
        return cell;
    }
    void commitEditingStyle(TableView& tv, TableViewCellEditingStyle style, const IndexPath& ip) override {
        if (style != TableViewCellEditingStyle::Delete)
            return;
        rows.erase(rows.begin() + ip.row);
        tv.deleteRows({ip}, true);
    }
    void didSelectRow(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
    int editingBegun = 0, editingEnded = 0;
    void willBeginEditingRow(TableView&, const IndexPath&) override { ++editingBegun; }
    void didEndEditingRow(TableView&, const IndexPath&) override { ++editingEnded; }
};

std::shared_ptr<Rows> makeRows(int n) {
    auto r = std::make_shared<Rows>();
    for (int i = 0; i < n; ++i)
        r->rows.push_back("第" + std::to_string(i) + "章");
    return r;
}

// A table of the screen's width over `rows`, shown in the window and loaded.
std::shared_ptr<TableView> showTable(View& window, const std::shared_ptr<Rows>& rows,
                                     TableViewStyle style = TableViewStyle::Plain) {
    auto table = TableView::create(Rect(0, 0, 320, 440), style);
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window.addSubview(table);
    table->reloadData();
    return table;
}

TEST_F(ScrollTableTest, TableMakesCellsOnlyForRowsInSightAndReusesThem) {
    auto rows = makeRows(1000);
    auto table = showTable(*m_window, rows);
    EXPECT_EQ(table->contentSize().height, 44000);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(rows->made, 10);
    table->setContentOffset({0, 20000});
    ASSERT_FALSE(table->indexPathsForVisibleRows().empty());
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, 454);
    EXPECT_LE(rows->made, 12); // old cells came back from the queue
    EXPECT_EQ(table->cellForRow({0, 460})->textLabel().text(), "第460章");
    EXPECT_EQ(table->cellForRow({0, 0}), nullptr);
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 20000 + 45}), (IndexPath{0, 455}));
}

// A grouped section without a title still has a header gap; scrolling it out
// of sight and reloading must not touch a header view that was never made.
TEST_F(ScrollTableTest, AGroupedTableWithoutHeaderTitlesScrollsAndReloads) {
    auto rows = makeRows(40);
    auto table = showTable(*m_window, rows, TableViewStyle::Grouped);
    table->setContentOffset({0, 1200});
    EXPECT_FALSE(table->indexPathsForVisibleRows().empty());
    table->setContentOffset({0, 0});
    table->reloadData();
    table->setContentOffset({0, 600});
    EXPECT_EQ(table->cellForRow({0, 20})->textLabel().text(), "第20章");
}

TEST_F(ScrollTableTest, BackgroundViewStaysBehindTheRowsAndInSight) {
    auto rows = makeRows(100);
    auto table = showTable(*m_window, rows);
    auto background = View::create<View>(Rect(0, 0, 1, 1));
    table->setBackgroundView(background);
    EXPECT_EQ(table->subviews().front(), background);
    EXPECT_EQ(background->frame(), Rect(0, 0, 320, 440));
    table->setContentOffset({0, 2000});
    // New rows came into sight: all above the background, which moved along.
    EXPECT_EQ(table->subviews().front(), background);
    EXPECT_EQ(background->frame(), Rect(0, 2000, 320, 440));
    tap({100, 10}); // rows still take the touches
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 45}}));
    auto other = View::create<View>(Rect(0, 0, 1, 1));
    table->setBackgroundView(other);
    EXPECT_EQ(background->superview(), nullptr);
    EXPECT_EQ(table->subviews().front(), other);
    table->setBackgroundView(nullptr);
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_EQ(table->backgroundView(), nullptr);
}

// A table whose rows draw their own line (a contents list once loaded) turns
// its separator off and reloads: the rows it made again from those it had
// drawn show no line of the table's, and turned back on, every row shows it,
// one pixel high at its bottom edge.
TEST_F(ScrollTableTest, ASeparatorSwitchedBeforeAReloadShowsOnTheRowsAsSwitched) {
    auto rows = makeRows(20);
    auto table = showTable(*m_window, rows);
    // The table's own light grey over the white window.
    auto isLine = [](gfx::Pixel p) { return p.r == p.g && p.g == p.b && p.r > 200 && p.r < 240; };
    // Rows of 44 points: how many of the first eight show a line at their
    // bottom pixel, and at the one above it, at the right where no text is,
    // in the frame drawn now as the app draws its frames.
    m_compositor.renderAll();
    auto linesShown = [&](int fromBottom) {
        m_compositor.renderFrame();
        const gfx::Image shown = m_compositor.snapshot();
        int n = 0;
        for (int row = 0; row < 8; ++row)
            n += isLine(shown.pixelAt(300, 44 * row + 43 - fromBottom));
        return n;
    };
    EXPECT_EQ(linesShown(0), 8);
    EXPECT_EQ(linesShown(1), 0);
    const struct {
        TableViewSeparatorStyle style;
        int lines;
    } switches[] = {{TableViewSeparatorStyle::None, 0}, {TableViewSeparatorStyle::SingleLine, 8}};
    for (const auto& s : switches) {
        table->separatorStyle = s.style;
        table->reloadData();
        EXPECT_EQ(rows->made, 10) << "the rows come again from those drawn before";
        EXPECT_EQ(linesShown(0), s.lines);
        EXPECT_EQ(linesShown(1), 0);
    }
}

TEST_F(ScrollTableTest, TappingARowSelectsIt) {
    auto rows = makeRows(20);
    auto table = showTable(*m_window, rows);
    tap({100, 44 * 3 + 10});
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], (IndexPath{0, 3}));
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(table->cellForRow({0, 3})->isSelected());
    tap({100, 44 * 5 + 10});
    EXPECT_FALSE(table->cellForRow({0, 3})->isSelected());
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 5}));
}

TEST_F(ScrollTableTest, SwipeShowsDeleteAndItsTapDeletesTheRow) {
    auto rows = makeRows(5);
    auto table = showTable(*m_window, rows);
    drag({250, 44 + 20}, {100, 44 + 20}, 0.15, 6);
    ASSERT_EQ(table->swipedRow(), (IndexPath{0, 1}));
    auto* cell = table->cellForRow({0, 1});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    // A screen that names no title gets the app's own word.
    EXPECT_EQ(cell->deleteConfirmationButton()->currentTitle(), "删除");
    EXPECT_EQ(rows->editingBegun, 1);
    settle();
    tapView(cell->deleteConfirmationButton());
    ASSERT_EQ(rows->rows.size(), 4u);
    EXPECT_EQ(rows->rows[1], "第2章");
    EXPECT_FALSE(table->swipedRow());
    // The row's editing ended with its delete, so a screen's "完成" goes back.
    EXPECT_EQ(rows->editingEnded, 1);
    settle();
    EXPECT_EQ(table->cellForRow({0, 1})->textLabel().text(), "第2章");
    // A swipe then a tap elsewhere only puts the row back.
    drag({250, 20}, {100, 20}, 0.15, 6);
    ASSERT_TRUE(table->swipedRow());
    tap({100, 300});
    EXPECT_FALSE(table->swipedRow());
    EXPECT_EQ(rows->rows.size(), 4u);
}

// A plain table's section title stays at the top while its rows scroll
// under it, and the next section's title pushes it up and out.
TEST_F(ScrollTableTest, APlainTablesSectionTitleStaysPinnedAtTheTop) {
    struct Sections : Rows {
        int64_t numberOfSections(TableView&) override { return 2; }
        std::string titleForHeader(TableView&, int64_t s) override { return s == 0 ? "正文" : "附录"; }
    };
    auto rows = std::make_shared<Sections>();
    for (int i = 0; i < 30; ++i)
        rows->rows.push_back("第" + std::to_string(i) + "章");
    auto table = showTable(*m_window, rows);
    const auto header = [&](const std::string& title) -> View* {
        for (const auto& v : table->subviews())
            if (auto* l = dynamic_cast<Label*>(v.get()); l && l->text() == title && !l->isHidden())
                return l;
        return nullptr;
    };
    const double headerHeight = table->rectForHeaderInSection(0).height();
    const double second = table->rectForHeaderInSection(1).y();
    struct Case {
        double offset;
        const char* shown;
        double top; // the header's top, from the offset
    };
    for (const Case& c : {Case{0, "正文", 0}, Case{300, "正文", 0},
                          Case{second - headerHeight / 2, "正文", -headerHeight / 2}, Case{second + 200, "附录", 0}}) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset({0, c.offset});
        View* h = header(c.shown);
        ASSERT_TRUE(h);
        EXPECT_DOUBLE_EQ(h->frame().y() - c.offset, c.top);
    }
}

// A quick long flick across a table whose rows cannot be deleted belongs to
// the horizontal pager holding it, whatever the length of the finger's
// first step; over a row that can be, it is still that row's swipe.
TEST_F(ScrollTableTest, AQuickFlickOverRowsThatCannotBeDeletedTurnsTheEnclosingPager) {
    struct Fixed : Rows {
        bool deletable = false;
        bool canEditRow(TableView&, const IndexPath&) override { return deletable; }
    };
    auto pager = View::create<ScrollView>(Rect(0, 0, 320, 480));
    pager->pagingEnabled = true;
    pager->setContentSize({960, 480});
    m_window->addSubview(pager);
    auto rows = std::make_shared<Fixed>();
    for (int i = 0; i < 40; ++i)
        rows->rows.push_back("第" + std::to_string(i) + "章");
    auto table = TableView::create(Rect(0, 0, 320, 480));
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    pager->addSubview(table);
    table->reloadData();
    struct Flick {
        double length;
        int steps;
    };
    // 250 points in a tenth of a second: the first step alone passes both
    // the pan's start and a swipe's length when it comes in few events.
    for (const Flick f : {Flick{250, 20}, Flick{250, 5}, Flick{250, 2}}) {
        SCOPED_TRACE(testing::Message() << f.length << " in " << f.steps << " steps");
        pager->setContentOffset({0, 0});
        drag({290, 200}, {290 - f.length, 200}, 0.1, f.steps);
        settle();
        EXPECT_EQ(pager->contentOffset(), (Point{320, 0}));
        EXPECT_FALSE(table->swipedRow());
    }
    rows->deletable = true;
    pager->setContentOffset({0, 0});
    drag({290, 200}, {40, 200}, 0.1, 2);
    settle();
    EXPECT_EQ(pager->contentOffset(), (Point{0, 0}));
    EXPECT_TRUE(table->swipedRow());
}

// A row scrolled to the top shows whole just below its section's header,
// which a plain table pins there, and below an inset above the rows.
TEST_F(ScrollTableTest, ARowScrolledToTheTopStandsWholeUnderItsPinnedHeader) {
    struct Volumes : Rows {
        int64_t numberOfSections(TableView&) override { return 4; }
        std::string titleForHeader(TableView&, int64_t s) override { return "第" + std::to_string(s + 1) + "卷"; }
    };
    auto rows = std::make_shared<Volumes>();
    for (int i = 0; i < 12; ++i)
        rows->rows.push_back("第" + std::to_string(i) + "首");
    auto table = showTable(*m_window, rows);
    for (double inset : {0.0, 30.0}) {
        table->setContentInset({inset, 0, 0, 0});
        for (const IndexPath ip : {IndexPath{2, 0}, IndexPath{1, 5}, IndexPath{0, 3}, IndexPath{0, 0}}) {
            SCOPED_TRACE(testing::Message() << "inset " << inset << ", row " << ip.section << "." << ip.row);
            table->setContentOffset({0, 200});
            table->scrollToRow(ip, TableViewScrollPosition::Top, false);
            table->layoutIfNeeded();
            const double header = table->rectForHeaderInSection(ip.section).height();
            ASSERT_GT(header, 0);
            EXPECT_DOUBLE_EQ(table->rectForRow(ip).y() - table->contentOffset().y, inset + header);
            // A row only asked to be in sight comes out from under the header too.
            table->setContentOffset({0, table->rectForRow(ip).y() - inset - header / 2});
            table->scrollToRow(ip, TableViewScrollPosition::None, false);
            EXPECT_DOUBLE_EQ(table->rectForRow(ip).y() - table->contentOffset().y, inset + header);
        }
    }
}

TEST_F(ScrollTableTest, EditingModeMarksEditableCells) {
    struct ReadOnlyFirst : Rows {
        bool canEditRow(TableView&, const IndexPath& ip) override { return ip.row != 0; }
    };
    auto rows = std::make_shared<ReadOnlyFirst>();
    rows->rows = {"a", "b", "c"};
    auto table = showTable(*m_window, rows, TableViewStyle::Grouped);
    table->setEditing(true);
    EXPECT_FALSE(table->cellForRow({0, 0})->isEditing());
    EXPECT_TRUE(table->cellForRow({0, 1})->isEditing());
    EXPECT_EQ(table->rectForRow({0, 0}).x(), 10); // grouped rows are inset
    tap({100, table->rectForRow({0, 1}).midY()});
    EXPECT_TRUE(rows->selected.empty()); // no selection while editing
    table->setEditing(false);
    EXPECT_FALSE(table->cellForRow({0, 1})->isEditing());
}

// A section's footer title shows under its rows in the footer's room, and
// leaves with the section when it scrolls out of sight or the table reloads.
TEST_F(ScrollTableTest, FooterTitlesShowUnderTheirSections) {
    struct Footed : Rows {
        int64_t numberOfSections(TableView&) override { return 2; }
        std::string titleForFooter(TableView&, int64_t s) override { return s == 0 ? "第一卷完" : ""; }
        double heightForFooter(TableView&, int64_t) override { return 30; }
    };
    auto rows = std::make_shared<Footed>();
    for (int i = 0; i < 3; ++i)
        rows->rows.push_back("第" + std::to_string(i) + "章");
    auto table = showTable(*m_window, rows, TableViewStyle::Grouped);
    const auto footers = [&] {
        std::vector<Label*> out;
        for (const auto& v : table->subviews())
            if (auto* l = dynamic_cast<Label*>(v.get()); l && l->text() == "第一卷完")
                out.push_back(l);
        return out;
    };
    ASSERT_EQ(footers().size(), 1u);
    Label* footer = footers()[0];
    const Rect lastRow = table->rectForRow({0, 2});
    EXPECT_EQ(footer->frame().y(), lastRow.maxY());
    EXPECT_EQ(footer->frame().height(), 30);
    EXPECT_EQ(footer->frame().x(), 20); // a grouped footer stands in like its header
    table->reloadData();
    table->layoutIfNeeded();
    EXPECT_EQ(footers().size(), 1u);
    rows->rows.resize(30);
    table->reloadData();
    table->setContentOffset({0, 2000});
    table->layoutIfNeeded();
    EXPECT_TRUE(footers().empty());
}

// Section header and footer views are made for the table's width, their
// insides placed for it: when the table's width changes (a turn), those in
// sight are made again for the new width, and stand as a header made
// afresh at that width does, there and back.
TEST_F(ScrollTableTest, SectionViewsInSightAreMadeAgainForANewWidth) {
    struct Headed : Rows {
        int64_t numberOfSections(TableView&) override { return 2; }
        double heightForHeader(TableView&, int64_t) override { return 36; }
        double heightForFooter(TableView&, int64_t) override { return 20; }
        // A name 25 in from the left, its margins and width stretching.
        std::shared_ptr<View> sectionView(TableView& tv, double height) {
            const double w = tv.bounds().width();
            auto v = View::create(Rect(0, 0, w, height));
            auto name = View::create(Rect(25, 8, w - 135, 20));
            name->setAutoresizingMask(FlexibleLeftMargin | FlexibleRightMargin | FlexibleWidth);
            v->addSubview(name);
            ++madeViews;
            return v;
        }
        std::shared_ptr<View> viewForHeader(TableView& tv, int64_t) override { return sectionView(tv, 36); }
        std::shared_ptr<View> viewForFooter(TableView& tv, int64_t) override { return sectionView(tv, 20); }
        int madeViews = 0;
    };
    auto rows = std::make_shared<Headed>();
    rows->rows = {"第一章", "第二章"};
    auto table = showTable(*m_window, rows);
    table->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    table->layoutIfNeeded();
    // Header, footer and the second section's header and footer, in sight.
    const auto names = [&] {
        std::vector<Rect> out;
        for (const auto& v : table->subviews())
            if (v->subviews().size() == 1 && !dynamic_cast<TableViewCell*>(v.get()))
                out.push_back(v->subviews()[0]->frame());
        return out;
    };
    ASSERT_EQ(names().size(), 4u);
    const int made = rows->madeViews;
    for (const double width : {480.0, 320.0}) {
        SCOPED_TRACE(width);
        table->setFrame(Rect(0, 0, width, 440));
        table->layoutIfNeeded();
        EXPECT_GT(rows->madeViews, made);
        ASSERT_EQ(names().size(), 4u);
        for (const Rect& name : names())
            EXPECT_EQ(name, Rect(25, 8, width - 135, 20));
    }
}

} // namespace
} // namespace pw::ui::test
