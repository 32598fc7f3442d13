// The edit bar, the store hint and the category menu.
#include "ShelfViewTestSupport.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "shelf/MainBottomMenu.h"
#include "shelf/MainHelpStoreCloudView.h"
#include "shelf/MainCategoryMenu.h"
#include "shelf/ShelfNotifications.h"

namespace pw {
namespace {

using test::ShelfViewTest;

// Groups the edit-bar tests; the fixture adds nothing to ShelfViewTest.
class EditBar : public ShelfViewTest {};

TEST_F(EditBar, FourButtonsCentredWithTheirGaps) {
    struct Case {
        bool tablet;
        double width, firstX, lastEnd;
    };
    // Each case gives the device kind, the bar's width, where its first button must start and
    // where its fourth must end. The group is centred: at width 320 it spans 5.5 to 314.5, leaving
    // 5.5 on each side. At 480 it spans 85.5 to 394.5, the same 309 wide with 85.5 on each side.
    // On a 768 tablet it spans 204 to 564, 360 wide with 204 on each side.
    const std::vector<Case> cases = {{false, 320, 5.5, 314.5}, {false, 480, 85.5, 394.5}, {true, 768, 204, 564}};
    for (const Case& c : cases) {
        // The provider is set before create, so the new bar is laid out for this case's kind. The
        // lambda captures the flag by value.
        setDeviceKindProvider([t = c.tablet] { return t ? DeviceKind::Tablet : DeviceKind::Phone; });
        // The bar sits 49 high at y 431, so its foot is at y 480.
        auto bar = MainBottomMenu::create({0, 431, c.width, 49});
        bar->genMenuAndShow();
        EXPECT_EQ(bar->btnFirst()->frame().x(), c.firstX) << c.width;
        EXPECT_EQ(bar->btnFourth()->frame().maxX(), c.lastEnd) << c.width;
        // Only the gap between the first and second buttons is checked against MainBottomMenu::gap
        // for the same device kind.
        EXPECT_EQ(bar->btnSecond()->frame().x() - bar->btnFirst()->frame().maxX(), MainBottomMenu::gap(c.tablet));
    }
}

TEST_F(EditBar, ShowingAgainBuildsNothingAndOffersSelectAll) {
    auto bar = MainBottomMenu::create({0, 431, 320, 49});
    m_window->addSubview(bar);
    bar->genMenuAndShow();
    ui::Button* first = bar->btnFirst();
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(first->currentTitle(), "全选");
    bar->setHasSelectedAll(true);
    EXPECT_EQ(first->currentTitle(), "取消全选");
    // The subview count is taken before close, so the second genMenuAndShow can be shown to add no
    // views.
    const size_t views = bar->subviews().size();
    bar->close();
    EXPECT_TRUE(bar->isHidden());
    bar->genMenuAndShow();
    EXPECT_EQ(bar->subviews().size(), views);
    // Pointer identity shows the second show reuses the first button rather than building a new
    // one.
    EXPECT_EQ(bar->btnFirst(), first);
    // Showing again resets the select-all state set above: the title returns to "全选" and the flag
    // to false.
    EXPECT_EQ(first->currentTitle(), "全选");
    EXPECT_FALSE(bar->hasSelectedAll());
    const std::vector<std::string> titles = {bar->btnFirst()->currentTitle(), bar->btnSecond()->currentTitle(),
                                             bar->btnThird()->currentTitle(), bar->btnFourth()->currentTitle()};
    EXPECT_EQ(titles, (std::vector<std::string>{"全选", "更新", "删除", "移动"}));
}

// The titles keep the button's own colour, white, and read on the bar.
TEST_F(EditBar, TitlesReadOnTheBar) {
    auto bar = MainBottomMenu::create({0, 431, 320, 49});
    m_window->addSubview(bar);
    bar->genMenuAndShow();
    settle();
    for (ui::Button* b : {bar->btnFirst(), bar->btnSecond(), bar->btnThird(), bar->btnFourth()})
        EXPECT_EQ(b->titleColorForState(ui::ControlStateNormal), gfx::Color::white()) << b->currentTitle();
    // The render is also written to the artifacts directory as a PNG so a failing run can be
    // looked at.
    const gfx::Image screen = renderScreen();
    screen.writePNG((artifactsDir() / "edit_bar_titles.png").string());
    // Under the first title ("全选", 5.5 + 75 / 2 wide, 28 below the button's
    // top at y 4): light strokes on a dark bar.
    const gfx::Rect title(5.5 + 20, 431 + 4 + 30, 35, 12);
    // A pixel counts as light when all three channels exceed 170. It counts as dark when red and
    // green are under 110 and blue under 120.
    const auto light = [](gfx::Pixel p) { return p.r > 170 && p.g > 170 && p.b > 170; };
    const auto dark = [](gfx::Pixel p) { return p.r < 110 && p.g < 110 && p.b < 120; };
    // The title rectangle is 35 × 12 = 420 pixels. More than 12 must be light strokes, and more
    // than half, 210, must be dark bar.
    EXPECT_GT(countPixels(screen, title, light), 12);
    EXPECT_GT(countPixels(screen, title, dark), static_cast<int>(title.width() * title.height() / 2));
}

class StoreHint : public ShelfViewTest {};

// The store hint's bubble reads the same over the shelf's light list rows as
// over its dark wood: nothing behind it shows through its body or its words.
TEST_F(StoreHint, TheBubbleHidesWhatIsBehindIt) {
    // The hint is placed at (150, 300), 120 wide and 80 high, in window coordinates.
    auto cloud = ui::View::create<MainHelpStoreCloudView>(gfx::Rect(150, 300, 120, 80));
    m_window->addSubview(cloud);
    cloud->genMenuAndShow();
    settle();
    // The body is inset by 4 on every side, then moved by the view's origin (150, 300) so it can
    // index the window render directly.
    const gfx::Rect body = MainHelpStoreCloudView::bodyRect().insetBy(4, 4).offsetBy(150, 300);
    // The screen is rendered twice, over a white and then a black window background. Any pixel in
    // the body that differs between the two renders would mean the background shows through.
    m_window->setBackgroundColor(gfx::Color::white());
    const gfx::Image overWhite = renderScreen();
    overWhite.writePNG((artifactsDir() / "store_hint_over_white.png").string());
    m_window->setBackgroundColor(gfx::Color::black());
    const gfx::Image overBlack = renderScreen();
    int differ = 0, light = 0;
    for (int y = static_cast<int>(body.y()); y < static_cast<int>(body.maxY()); ++y)
        for (int x = static_cast<int>(body.x()); x < static_cast<int>(body.maxX()); ++x) {
            const gfx::Pixel a = overWhite.pixelAt(x, y), b = overBlack.pixelAt(x, y);
            // Each comparison yields a bool, which adds 1 to the count when true.
            differ += a.r != b.r || a.g != b.g || a.b != b.b;
            light += a.r > 200 && a.g > 200 && a.b > 200;
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(light, 40); // the white words
}

// The fixture is also the menu's delegate, so the menu's callbacks land in the chosen and scrolled
// vectors below, where the tests read them.
class CategoryMenu : public ShelfViewTest, public MainCategoryMenuDelegate {
protected:
    void SetUp() override {
        ShelfViewTest::SetUp();
        // Every test starts with two categories, 小说 and 历史, and two local TXT books, "a" and "b",
        // both filed under 小说.
        ASSERT_TRUE(makeMainDatabase());
        ASSERT_TRUE(CategoryTB::addCategory("小说"));
        ASSERT_TRUE(CategoryTB::addCategory("历史"));
        for (const char* name : {"a", "b"}) {
            int64_t bid = 0;
            // The new book's id comes back through the last argument and is kept in m_books for
            // the category update below.
            BookTB::addLocalBookWithBookName(name, "", std::string(name) + ".txt", "TXT", "", &bid);
            m_books.push_back(bid);
        }
        ASSERT_TRUE(BookTB::updateBooks(m_books, categoryId("小说")));
        // bookcaseType is set before the menu is created. The first test later sets it to 1 and
        // sees a different first row and row count.
        bookcaseType = 2;
        m_menu = MainCategoryMenu::create(m_window->bounds());
        m_menu->setDelegate(this);
        m_window->addSubview(m_menu);
    }
    void TearDown() override {
        // The menu is released before the base teardown runs.
        m_menu.reset();
        ShelfViewTest::TearDown();
    }
    void categoryChooseWithId(int64_t cid) override { chosen.push_back(cid); }
    void scrollToCategory(int64_t cid, int row) override { scrolled.emplace_back(cid, row); }

    // A linear search over every category by name. Returns 0 when none matches, when the read
    // fails (an empty array is used), or when the match has no integer cid.
    static int64_t categoryId(const std::string& name) {
        for (const auto& c : CategoryTB::getAllCategory().value_or(core::Value::Array{}))
            if (c["cname"].asString() == name)
                return c["cid"].asInt().value_or(0);
        return 0;
    }
    // Names come from the menu's own list, which starts with a fixed first row before the
    // database's categories.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (const CategoryRecord& c : m_menu->allCategories())
            out.push_back(c.cname);
        return out;
    }
    // After showing, layout is forced on the menu and its table, so frames and cells can be read
    // straight away.
    void open(bool move, bool edit) {
        m_menu->genMenuAndShow(move, edit);
        settle();
        m_menu->layoutIfNeeded();
        m_menu->table()->layoutIfNeeded();
    }

    std::shared_ptr<MainCategoryMenu> m_menu;
    std::vector<int64_t> m_books;
    std::vector<int64_t> chosen;
    std::vector<std::pair<int64_t, int>> scrolled;
};

TEST_F(CategoryMenu, ListsTheShelfsCategoriesAfterItsFirstRow) {
    open(false, true);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"导入电子书", "小说", "历史"}));
    // The panel is 250 wide at x 35, so 35 + 250 + 35 = 320 centres it. Its top is 40 below the
    // window's top.
    EXPECT_EQ(m_menu->container()->frame(), (gfx::Rect{35, 40, 250, 410}));
    EXPECT_FALSE(m_menu->btnAddCategory()->isHidden());
    // Outside move mode, selecting row 2 reports a scroll to that row's category and row number.
    m_menu->didSelectRow(*m_menu->table(), {0, 2});
    EXPECT_EQ(scrolled, (std::vector<std::pair<int64_t, int>>{{categoryId("历史"), 2}}));

    // After syncing book cases with bookcaseType 1, the menu lists five rows beginning with 最近阅读.
    // Its add and edit controls are hidden and no row offers delete.
    bookcaseType = 1;
    ASSERT_TRUE(CategoryTB::syncBookCases());
    open(false, false);
    ASSERT_EQ(rowNames().size(), 5u);
    EXPECT_EQ(rowNames().front(), "最近阅读");
    EXPECT_TRUE(m_menu->btnAddCategory()->isHidden());
    EXPECT_TRUE(m_menu->btnBeginEdit()->isHidden());
    EXPECT_TRUE(m_menu->txtAddCategory()->isHidden());
    for (int64_t r = 0; r < 5; ++r)
        EXPECT_EQ(m_menu->editingStyleForRow(*m_menu->table(), {0, r}), ui::TableViewCellEditingStyle::None);
}

TEST_F(CategoryMenu, MoveModePassesTheFirstRowAsMinusOne) {
    open(true, true);
    ui::TableViewCell* first = m_menu->table()->cellForRow({0, 0});
    ASSERT_NE(first, nullptr);
    // In move mode, the first row is reported as -1 through categoryChooseWithId, no scroll is
    // reported, and the menu closes to alpha 0.
    tapView(first);
    settle();
    EXPECT_EQ(chosen, std::vector<int64_t>{-1});
    EXPECT_TRUE(scrolled.empty());
    EXPECT_EQ(m_menu->alpha(), 0); // closed: transparent
}

TEST_F(CategoryMenu, AddsCutNamesAndAnEmptyFieldChangesNothing) {
    open(false, true);
    // An empty field adds no row and posts no notification.
    m_menu->txtAddCategory()->setText("");
    m_menu->addCategory();
    EXPECT_EQ(rowNames().size(), 3u);
    EXPECT_TRUE(posted.empty());
    // A 20-letter name is cut to its first 15 letters. The field is cleared, and one
    // CategoryUpdate is posted.
    m_menu->txtAddCategory()->setText("abcdefghijklmnopqrst");
    m_menu->addCategory();
    ASSERT_EQ(rowNames().size(), 4u);
    EXPECT_EQ(rowNames().back(), "abcdefghijklmno");
    EXPECT_EQ(m_menu->txtAddCategory()->text(), "");
    EXPECT_EQ(postedNames(), std::vector<std::string>{shelfnote::CategoryUpdate});
}

TEST_F(CategoryMenu, RenamesInEditModeAndAnEmptyNameKeepsTheOld) {
    open(false, true);
    // Edit mode swaps the edit button's image to main_chaptermenu_btnEdit1.png. A second
    // switchEditMode below restores main_chaptermenu_btnEdit.png.
    m_menu->switchEditMode();
    EXPECT_EQ(m_menu->editImageName(), "main_chaptermenu_btnEdit1.png");
    MainCategoryCell* first = m_menu->rowView(0);
    MainCategoryCell* row = m_menu->rowView(1);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(first->txtName()->isEnabled()); // the first row keeps its name
    EXPECT_TRUE(row->txtName()->isEnabled());

    // Returning from an empty name keeps row 1 as the same category under its old name, 小说.
    row->txtName()->setText("");
    row->textFieldShouldReturn(*row->txtName());
    EXPECT_EQ(categoryId("小说"), m_menu->allCategories()[1].cid);
    EXPECT_EQ(m_menu->rowView(1)->txtName()->text(), "小说");

    // The row view is fetched again after the return.
    row = m_menu->rowView(1);
    // The cut counts characters, not UTF-8 bytes. Twenty CJK characters (60 bytes) keep their
    // first 15, the same limit the add field applies.
    row->txtName()->setText("一二三四五六七八九十一二三四五六七八九十");
    row->textFieldShouldReturn(*row->txtName());
    EXPECT_EQ(rowNames()[1], "一二三四五六七八九十一二三四五");
    // Only the successful rename posts. The empty one before it added nothing to the list.
    EXPECT_EQ(postedNames(), std::vector<std::string>{shelfnote::CategoryUpdate});
    // The reload hands the rows reused cells: the first row still reads left-aligned,
    // flush with the table's edge, and the others centred past the delete control.
    settle();
    m_menu->table()->layoutIfNeeded();
    for (int r = 0; r < 3; ++r) {
        ui::TableViewCell* cell = m_menu->table()->cellForRow({0, r});
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(m_menu->rowView(r)->txtName()->textAlignment(),
                  r == 0 ? gfx::TextAlignment::Left : gfx::TextAlignment::Center)
            << r;
        // Row 0's content starts at x 0. The others start at x 38, past the delete control.
        EXPECT_EQ(cell->contentView().frame().x(), r == 0 ? 0 : 38) << r;
    }
    m_menu->switchEditMode();
    EXPECT_EQ(m_menu->editImageName(), "main_chaptermenu_btnEdit.png");
}

TEST_F(CategoryMenu, DeletingACategoryMovesItsBooksFirst) {
    open(false, true);
    const int64_t cid = categoryId("小说");
    // Only the first row refuses delete; category rows offer it.
    EXPECT_EQ(m_menu->editingStyleForRow(*m_menu->table(), {0, 0}), ui::TableViewCellEditingStyle::None);
    EXPECT_EQ(m_menu->editingStyleForRow(*m_menu->table(), {0, 1}), ui::TableViewCellEditingStyle::Delete);
    // Deleting row 1 removes 小说 from the table and the list. Its two books move to category -1
    // before it goes, and one CategoryAndBookReload is posted.
    m_menu->commitEditingStyle(*m_menu->table(), ui::TableViewCellEditingStyle::Delete, {0, 1});
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"导入电子书", "历史"}));
    EXPECT_EQ(categoryId("小说"), 0);
    EXPECT_EQ(BookTB::getAllBooksWithCategoryId(cid).value_or(core::Value::Array{}).size(), 0u);
    EXPECT_EQ(BookTB::getAllBooksWithCategoryId(-1).value_or(core::Value::Array{}).size(), 2u);
    EXPECT_EQ(postedNames(), std::vector<std::string>{shelfnote::CategoryAndBookReload});

    // Committing delete on the first row changes nothing.
    m_menu->commitEditingStyle(*m_menu->table(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    EXPECT_EQ(rowNames().size(), 2u); // the first row stays
}

// A closed menu lies transparent over the shelf and takes none of its taps.
TEST_F(CategoryMenu, AClosedMenuIsTransparentAndAReopenedOneStays) {
    // Below the panel the open menu dims the shelf; closed, the shelf shows plain.
    const gfx::Rect below(20, 455, 280, 20);
    // White means every channel above 245.
    auto white = [](gfx::Pixel p) { return p.r > 245 && p.g > 245 && p.b > 245; };
    open(false, true);
    // The strip starts at y 455, below the panel's foot at 40 + 410 = 450. While the menu is open,
    // no pixel there is white.
    EXPECT_EQ(countPixels(renderScreen(), below, white), 0);
    m_menu->close();
    settle();
    EXPECT_FALSE(m_menu->isHidden());
    EXPECT_EQ(m_menu->alpha(), 0);
    // Though not hidden, the transparent menu lets a hit test at the window's centre fall through
    // to the window itself.
    EXPECT_EQ(m_window->hitTest({160, 240}), m_window.get());
    // Closed, all 280 × 20 = 5600 pixels of the strip read white.
    EXPECT_EQ(countPixels(renderScreen(), below, white), 280 * 20);

    open(false, true);
    m_menu->close();
    // Reopening 0.1 into the close's fade leaves the menu shown at full alpha once things settle.
    advance(0.1);
    m_menu->genMenuAndShow(false, true); // opened again while it fades out
    settle();
    EXPECT_FALSE(m_menu->isHidden());
    EXPECT_DOUBLE_EQ(m_menu->alpha(), 1.0);
}

TEST_F(CategoryMenu, PhonePanelMakesRoomForTheKeyboardAndTabletsStay) {
    open(false, true);
    // Beginning to edit the add field sets opType to 1.
    m_menu->textFieldDidBeginEditing(*m_menu->txtAddCategory());
    EXPECT_EQ(m_menu->opType(), 1);
    // The keyboard notification carries a map whose "frameEnd" entry holds the keyboard's
    // "height", here 216.
    core::Value info = core::Value::map();
    core::Value end = core::Value::map();
    end.set("height", 216.0);
    info.set("frameEnd", end);
    core::NotificationCenter::defaultCenter().post(ui::kKeyboardWillShowNotification, info);
    settle();
    // On a phone the panel rises by the keyboard's height, from y 40 to 40 - 216 = -176, and
    // opType returns to 0. didAddCategory then restores the opening frame.
    EXPECT_EQ(m_menu->container()->frame().y(), 40 - 216);
    EXPECT_EQ(m_menu->opType(), 0);
    m_menu->didAddCategory();
    settle();
    EXPECT_EQ(m_menu->container()->frame(), (gfx::Rect{35, 40, 250, 410}));

    // The provider changes only after the phone menu was made. The tablet menu is a new one in 768
    // × 1004 bounds.
    setDeviceKindProvider([] { return DeviceKind::Tablet; });
    auto pad = MainCategoryMenu::create({0, 0, 768, 1004});
    m_window->addSubview(pad);
    pad->genMenuAndShow(false, true);
    // The tablet panel is 500 × 320 centred: (768 - 500) / 2 = 134. The keyboard notification
    // leaves it in place.
    EXPECT_EQ(pad->container()->frame(), (gfx::Rect{134, 40, 500, 320}));
    pad->textFieldDidBeginEditing(*pad->txtAddCategory());
    core::NotificationCenter::defaultCenter().post(ui::kKeyboardWillShowNotification, info);
    settle();
    EXPECT_EQ(pad->container()->frame(), (gfx::Rect{134, 40, 500, 320}));
}

// The open menu turned with the screen stands as one opened afresh in the
// turned bounds: its panel keeps its place and size rules (on a phone 40
// from the top and 30 from the bottom, its add bar 3 above its foot), there
// and back again.
TEST_F(CategoryMenu, TheTurnedPanelStandsAsOneOpenedInTheTurnedBounds) {
    struct Case {
        const char* what;
        DeviceKind kind;
        gfx::Rect portrait, portraitPanel, landscape, landscapePanel;
    };
    // On a phone the panel is 250 wide, centred, 40 from the top and 30 from the bottom. At 320 ×
    // 460 that gives x 35 and height 460 - 70 = 390. At 480 × 300 it gives x 115 and height 230.
    // On a tablet it is a fixed 500 × 320 centred: x 134 at 768 wide and x 262 at 1024 wide.
    const Case cases[] = {
        {"phone", DeviceKind::Phone, {0, 0, 320, 460}, {35, 40, 250, 390}, {0, 0, 480, 300}, {115, 40, 250, 230}},
        {"tablet", DeviceKind::Tablet, {0, 0, 768, 1004}, {134, 40, 500, 320}, {0, 0, 1024, 748}, {262, 40, 500, 320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setDeviceKindProvider([kind = c.kind] { return kind; });
        auto menu = MainCategoryMenu::create(c.portrait);
        m_window->addSubview(menu);
        menu->genMenuAndShow(false, true);
        settle();
        ASSERT_EQ(menu->container()->frame(), c.portraitPanel);
        // The menu is turned to landscape, then back to portrait, checking the panel after each
        // turn.
        for (const auto& [bounds, panel] : {std::pair{c.landscape, c.landscapePanel}, {c.portrait, c.portraitPanel}}) {
            menu->setFrame(bounds);
            menu->layoutIfNeeded();
            EXPECT_EQ(menu->container()->frame(), panel);
            // The add bar stands at the panel's foot.
            ui::View* bar = menu->txtAddCategory()->superview();
            // The add bar's frame is converted into the menu's coordinates so its foot can be
            // compared with the panel's, 3 above it.
            EXPECT_EQ(bar->convertRectToView(bar->bounds(), menu.get()).maxY(), panel.maxY() - 3);
        }
        // Each case's menu is removed so it doesn't stay in the window under the next one.
        menu->removeFromSuperview();
    }
}

} // namespace
} // namespace pw
