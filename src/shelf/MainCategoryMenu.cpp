/*
 * Shows the category chooser: a dimmed overlay holding a panel with a title bar (close and edit
 * buttons), a table of categories, and a bottom bar with a field and a button for adding one.
 * genMenuAndShow reloads the categories for the current bookcase type and puts a fixed row with id
 * -1 first. It builds the panel on first use and fades it in; close fades it out but leaves it in
 * the view. Depending on how the menu was opened, tapping a row either hands the chosen id to the
 * delegate for moving books or asks the delegate to scroll the shelf. Adds, renames and deletes go
 * through ShelfCategoryEdits and are announced with shelf notifications. On phones the panel moves
 * for the keyboard, steered by m_opType, and returnPanelToPlace puts it back.
 */
#include "shelf/MainCategoryMenu.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/db/CategoryTB.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shelf/BooklistCell.h"
#include "shelf/ShelfCategoryEdits.h"
#include "shelf/ShelfHost.h"
#include "shelf/ShelfNotifications.h"

namespace pw {

namespace {
constexpr const char* kCellIdentifier = "cellIdentifier";
constexpr const char* kEditImage = "main_chaptermenu_btnEdit.png";
constexpr const char* kEditingImage = "main_chaptermenu_btnEdit1.png";

// The row view the content view holds beside the cell's own (unused) labels.
MainCategoryCell* categoryRowViewOf(ui::TableViewCell& cell) {
    for (const auto& v : cell.contentView().subviews())
        if (auto* row = dynamic_cast<MainCategoryCell*>(v.get()))
            return row;
    return nullptr;
}
} // namespace

MainCategoryMenu::MainCategoryMenu() = default;

MainCategoryMenu::MainCategoryMenu(const gfx::Rect& frame) : View(frame) {}

MainCategoryMenu::~MainCategoryMenu() = default;

std::shared_ptr<MainCategoryMenu> MainCategoryMenu::create(const gfx::Rect& frame) {
    return View::create<MainCategoryMenu>(frame);
}

// The tablet panel is 500 by 320, centred. The phone panel is 250 wide and runs from y 40 to 30
// above the bottom: bounds of 320 by 480 give {35, 40, 250, 410}.
gfx::Rect MainCategoryMenu::panelFrame(const gfx::Rect& b, bool tablet) {
    if (tablet)
        return {b.midX() - 250, 40, 500, 320};
    return {b.midX() - 125, 40, 250, b.height() - 70};
}

void MainCategoryMenu::didCreate() {
    View::didCreate();
    // The device kind is read once; every later layout choice uses m_tablet.
    m_tablet = currentDeviceKind() == DeviceKind::Tablet;
    setup();
}

void MainCategoryMenu::boundsSizeDidChange(gfx::Size oldSize) {
    View::boundsSizeDidChange(oldSize);
    // Stretched with the screen, the panel would share a turn's change of
    // height between its own height and the margin under it, and stand
    // lower than one opened in the turned bounds: it takes its place for
    // them instead.
    if (m_container)
        m_container->setFrame(panelFrame(bounds(), m_tablet));
}

void MainCategoryMenu::setup() {
    setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    // The observer captures only a weak pointer, so the notification center does not keep the menu
    // alive; the returned token is kept in m_keyboardObserver.
    std::weak_ptr<View> weak = weak_from_this();
    m_keyboardObserver = core::NotificationCenter::defaultCenter().addObserver(
        ui::kKeyboardWillShowNotification, [weak](const core::Notification& n) {
            if (auto self = std::static_pointer_cast<MainCategoryMenu>(weak.lock()))
                self->keyboardWillShowNotification(n);
        });
}

void MainCategoryMenu::getAllCategories() {
    // Bookcase type 1 reads getAllRZCategory and any other type reads the local categories. When
    // nothing comes back, only the fixed first row remains.
    const auto rows = bookcaseType == 1 ? CategoryTB::getAllRZCategory() : CategoryTB::getAllLocalCategory();
    m_allCategories.clear();
    if (rows)
        for (const core::Value& v : *rows)
            m_allCategories.push_back(CategoryRecord::fromValue(v));
    // The fixed row at index 0 has cid -1. deleteRow, editingStyleForRow, cellForRow and
    // switchEditMode keep it out of editing.
    m_allCategories.insert(m_allCategories.begin(), CategoryRecord{-1, bookcaseType == 1 ? "最近阅读" : "导入电子书", 0,
                                                                   core::Clock::shared().now()});
}

std::shared_ptr<ui::Button> MainCategoryMenu::genBtnItemWithFrame(const gfx::Rect& frame,
                                                                  const std::string& background) {
    auto b = ui::Button::create(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setEnabled(true);
    // An empty name leaves the button without a background; the edit button gets its image from
    // setEditImage.
    if (!background.empty())
        b->setBackgroundImage(ui::BundleImage::named(background));
    return b;
}

void MainCategoryMenu::setButton(ui::Button& button, double fontSize, const std::string& title,
                                 gfx::EdgeInsets insets) {
    // The list rows' action buttons are dressed the same way.
    BooklistCell::setButton(button, fontSize, title, insets);
}

void MainCategoryMenu::setEditImage(const std::string& name) {
    m_editImageName = name;
    // Needs m_btnBeginEdit, which buildPanel creates before the first call.
    m_btnBeginEdit->setBackgroundImage(ui::BundleImage::named(name));
}

void MainCategoryMenu::buildPanel() {
    const gfx::Rect b = bounds();
    auto dim = View::create<View>(b);
    dim->setBackgroundColor(gfx::Color::black());
    dim->setAlpha(0.3);
    dim->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    addSubview(dim);

    m_container = View::create<View>(panelFrame(b, m_tablet));
    m_container->setClipsToBounds(true);
    m_container->setBackgroundColor(gfx::Color::white());
    // The flexible margins and height let the panel stretch with the screen; boundsSizeDidChange
    // then puts it back at panelFrame.
    m_container->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleBottomMargin |
                                     ui::FlexibleHeight);
    addSubview(m_container);
    const double cw = m_container->bounds().width();
    const double ch = m_container->bounds().height();

    auto title = View::create<ui::ImageView>(ui::BundleImage::named("main_chaptermenu_title.png"));
    title->setFrame({0, 0, cw, 37});
    if (title->image().isNull())
        title->setBackgroundColor(gfx::Color::fromRGB255(120, 141, 169));
    title->setUserInteractionEnabled(true);
    title->setAutoresizingMask(ui::FlexibleWidth);
    m_container->addSubview(title);
    m_btnClose = genBtnItemWithFrame({10, 5, 50, 27}, "main_chaptermenu_btnClose.png");
    title->addSubview(m_btnClose);
    m_btnBeginEdit = genBtnItemWithFrame({cw - 60, 5, 50, 27}, {});
    setEditImage(kEditImage);
    m_btnBeginEdit->setAutoresizingMask(ui::FlexibleLeftMargin);
    std::weak_ptr<View> weak = weak_from_this();
    // act turns a member function into a touch target that holds only a weak pointer, so the
    // buttons do not keep the menu alive and a tap after destruction does nothing.
    auto act = [weak](void (MainCategoryMenu::*fn)()) {
        return [weak, fn](ui::Control&) {
            if (auto self = std::static_pointer_cast<MainCategoryMenu>(weak.lock()))
                ((*self).*fn)();
        };
    };
    m_btnBeginEdit->addTarget(act(&MainCategoryMenu::switchEditMode), ui::ControlEventTouchUpInside);
    title->addSubview(m_btnBeginEdit);
    auto caption = View::create<ui::Label>(gfx::Rect(cw / 2 - 75, 4, 150, 29));
    caption->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleWidth);
    caption->setBackgroundColor(gfx::Color::clear());
    caption->setOpaque(false);
    caption->setTextAlignment(gfx::TextAlignment::Center);
    caption->setTextColor(gfx::Color::white());
    caption->setFont(gfx::Font::systemFont(15));
    caption->setText("分类");
    title->addSubview(caption);

    // The table sits below the 37-point title and leaves 40 points at the bottom. For a 410-high
    // phone panel it is 333 high, and the 37-point bottom bar starts at 370.
    m_table = ui::TableView::create({0, 37, cw, ch - 77});
    m_table->setAutoresizingMask(ui::FlexibleHeight | ui::FlexibleWidth);
    m_table->rowHeight = 40;
    m_table->setBackgroundColor(gfx::Color::white());
    // shared_from_this needs the menu to be owned by a shared_ptr, which create provides.
    auto self = std::static_pointer_cast<MainCategoryMenu>(shared_from_this());
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_container->addSubview(m_table);

    auto bottom = View::create<ui::ImageView>(ui::BundleImage::named("main_chaptermenu_bottom.png"));
    bottom->setFrame({0, m_table->frame().maxY(), cw, 37});
    if (bottom->image().isNull())
        bottom->setBackgroundColor(gfx::Color::fromRGB255(200, 206, 214));
    bottom->setUserInteractionEnabled(true);
    bottom->setAutoresizingMask(ui::FlexibleTopMargin | ui::FlexibleWidth);
    m_container->addSubview(bottom);
    m_txtAddCategory = View::create<ui::TextField>(gfx::Rect(5, 5, cw - 65, 27));
    m_txtAddCategory->setBorderStyle(ui::TextBorderStyle::None);
    m_txtAddCategory->setFont(gfx::Font::systemFont(12));
    m_txtAddCategory->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(self));
    m_txtAddCategory->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    m_txtAddCategory->setPlaceholder(" 输入分类名称");
    m_txtAddCategory->setBackgroundColor(gfx::Color::white());
    m_txtAddCategory->returnKeyType = ui::ReturnKeyType::Done;
    bottom->addSubview(m_txtAddCategory);
    m_btnAddCategory =
        genBtnItemWithFrame({m_txtAddCategory->frame().maxX() + 9, 5, 45, 27}, "main_chaptermenu_btnAdd.png");
    m_btnAddCategory->setTitleColor(gfx::Color::white());
    m_btnAddCategory->addTarget(act(&MainCategoryMenu::addCategory), ui::ControlEventTouchUpInside);
    bottom->addSubview(m_btnAddCategory);

    // The panel is built hidden; showWithAnimate unhides it.
    setHidden(true);
    m_hasGenMenu = true;
}

void MainCategoryMenu::genMenuAndShow(bool prepareMoveBooks, bool enableEdit) {
    // The flags are set before building and showing, so the first show already uses them.
    m_isPrepareMoveBooks = prepareMoveBooks;
    m_editingEnable = enableEdit;
    getAllCategories();
    if (!m_hasGenMenu)
        buildPanel();
    showWithAnimate();
}

void MainCategoryMenu::showWithAnimate() {
    ++m_showGeneration;
    // The edit button, the add button and the field appear only when editing is enabled for this
    // opening.
    for (ui::View* v : {static_cast<ui::View*>(m_btnBeginEdit.get()), static_cast<ui::View*>(m_btnAddCategory.get()),
                        static_cast<ui::View*>(m_txtAddCategory.get())})
        v->setHidden(!m_editingEnable);
    // Each opening starts out of edit mode, with the edit image and the table reset to match.
    m_isEditing = false;
    setEditImage(kEditImage);
    m_table->setEditing(false, false);
    m_table->reloadData();
    // The menu is unhidden at alpha 0 without animation, so only the fade to 1 is animated.
    performWithoutAnimation([this] {
        setHidden(false);
        setAlpha(0);
    });
    animate(0.2, [this] { setAlpha(1); });
}

void MainCategoryMenu::close() {
    // Ends any add or rename typing and, on phones, returns the panel before the fade.
    didAddCategory();
    // It stays in the view; transparent, it takes no touches.
    animate(0.2, [this] { setAlpha(0); });
}

std::shared_ptr<ui::TableViewCell> MainCategoryMenu::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
        cell->setFrame({0, 0, table.bounds().width(), table.rowHeight});
        cell->contentView().setFrame(cell->bounds());
        auto row = MainCategoryCell::create(cell->bounds());
        // The row's delegate is this menu, which receives its name edits through
        // beginEditingCategoryName and returnKeyClick.
        row->setDelegate(this);
        cell->contentView().addSubview(row);
    }
    MainCategoryCell* row = categoryRowViewOf(*cell);
    if (!row || ip.row < 0 || ip.row >= static_cast<int64_t>(m_allCategories.size()))
        return cell;
    const CategoryRecord& c = m_allCategories[static_cast<size_t>(ip.row)];
    row->reset();
    row->setIndexPath(ip);
    row->txtName()->setText(c.cname);
    row->setOrgName(c.cname);
    row->setCategoryId(c.cid);
    // Row 0, the fixed category, never gets the editing state.
    if (ip.row != 0)
        row->canEdit(m_isEditing);
    return cell;
}

MainCategoryCell* MainCategoryMenu::rowView(int row) const {
    if (!m_table)
        return nullptr;
    ui::TableViewCell* cell = m_table->cellForRow({0, row});
    // When the table gives no cell for the row, there is no row view either.
    return cell ? categoryRowViewOf(*cell) : nullptr;
}

void MainCategoryMenu::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(m_allCategories.size()))
        return;
    const int64_t cid = m_allCategories[static_cast<size_t>(ip.row)].cid;
    // When moving books, the chosen id goes to the delegate before the menu closes; otherwise the
    // menu closes first and the delegate scrolls to the row's index.
    if (m_isPrepareMoveBooks) {
        if (m_delegate)
            m_delegate->categoryChooseWithId(cid);
        close();
    } else {
        close();
        if (m_delegate)
            m_delegate->scrollToCategory(cid, static_cast<int>(ip.row));
    }
    table.deselectRow(ip, true);
}

ui::TableViewCellEditingStyle MainCategoryMenu::editingStyleForRow(ui::TableView&, const ui::IndexPath& ip) {
    // Row 0 can never be deleted; the other rows can be deleted only when editing is enabled.
    return ip.row != 0 && m_editingEnable ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void MainCategoryMenu::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                          const ui::IndexPath& ip) {
    if (style == ui::TableViewCellEditingStyle::Delete)
        deleteRow(static_cast<int>(ip.row));
}

void MainCategoryMenu::deleteRow(int row) {
    // Row 0 and out-of-range rows are ignored; with 4 categories, only rows 1 to 3 can be deleted.
    if (!m_editingEnable || row <= 0 || row >= static_cast<int>(m_allCategories.size()))
        return;
    const int64_t cid = m_allCategories[static_cast<size_t>(row)].cid;
    if (cid < 0)
        return;
    // The list and the table change only after the stored delete succeeds, so the two stay in
    // step.
    if (!ShelfCategoryEdits::deleteCategory(cid))
        return;
    // The list shrinks before deleteRows, so the row count matches when the table removes the row.
    m_allCategories.erase(m_allCategories.begin() + row);
    if (m_table)
        m_table->deleteRows({{0, row}}, true);
    core::NotificationCenter::defaultCenter().post(shelfnote::CategoryAndBookReload);
}

void MainCategoryMenu::switchEditMode() {
    // Pending add or rename typing ends before the mode flips.
    didAddCategory();
    m_isEditing = !m_isEditing;
    // Re-enables the close button, which beginEditingCategoryName turned off during a rename.
    m_btnClose->setEnabled(true);
    m_table->setEditing(m_isEditing, true);
    setEditImage(m_isEditing ? kEditingImage : kEditImage);
    for (const ui::IndexPath& ip : m_table->indexPathsForVisibleRows()) {
        MainCategoryCell* row = rowView(static_cast<int>(ip.row));
        // The -1 row and indexes past the list are skipped; names are reset from the list, which
        // drops edits that were not saved.
        if (!row || row->categoryId() == -1 || ip.row >= static_cast<int64_t>(m_allCategories.size()))
            continue;
        row->canEdit(m_isEditing);
        row->txtName()->setText(m_allCategories[static_cast<size_t>(ip.row)].cname);
    }
}

void MainCategoryMenu::addCategory() {
    if (!m_editingEnable)
        return;
    const std::string text = m_txtAddCategory->text();
    // Empty text adds nothing, but the table still scrolls to the last row and the field is
    // cleared.
    if (!text.empty()) {
        ShelfCategoryEdits::addCategory(text);
        m_txtAddCategory->setText("");
        // The categories are read back from the store rather than appended, so the list shows what
        // was stored.
        getAllCategories();
        m_table->reloadData();
        core::NotificationCenter::defaultCenter().post(shelfnote::CategoryUpdate);
    }
    if (!m_allCategories.empty())
        m_table->scrollToRow({0, static_cast<int64_t>(m_allCategories.size()) - 1}, ui::TableViewScrollPosition::Middle,
                             false);
    didAddCategory();
}

bool MainCategoryMenu::textFieldShouldReturn(ui::TextField&) {
    addCategory();
    return true;
}

void MainCategoryMenu::didAddCategory() {
    // Before buildPanel there is no field and no table to touch.
    if (!m_hasGenMenu)
        return;
    m_txtAddCategory->resignFirstResponder();
    m_txtAddCategory->setText("");
    // Only phones move the panel for the keyboard, so only phones move it back.
    if (!m_tablet)
        returnPanelToPlace();
    for (const ui::IndexPath& ip : m_table->indexPathsForVisibleRows())
        if (MainCategoryCell* row = rowView(static_cast<int>(ip.row)))
            row->txtName()->resignFirstResponder();
}

void MainCategoryMenu::returnPanelToPlace() {
    const gfx::Rect place = panelFrame(bounds(), false);
    // A panel that is already in place is not animated.
    if (m_container->frame() == place)
        return;
    ui::View* panel = m_container.get();
    animate(0.25, [panel, place] { panel->setFrame(place); });
}

void MainCategoryMenu::beginEditingCategoryName(ui::TextField&, const ui::IndexPath& ip) {
    m_btnClose->setEnabled(false);
    if (m_tablet)
        return;
    // 2 tells the next keyboard notification to stretch the panel for a rename.
    m_opType = 2;
    std::weak_ptr<View> weak = weak_from_this();
    // Half a second later the edited row is scrolled to the middle, if the menu still exists.
    core::RunLoop::main().postAfter(0.5, [weak, ip] {
        if (auto self = std::static_pointer_cast<MainCategoryMenu>(weak.lock()))
            self->scrollCell(ip);
    });
}

void MainCategoryMenu::scrollCell(const ui::IndexPath& ip) {
    // Rows past the table's current count are not scrolled to.
    if (m_table && ip.row < m_table->numberOfRows(0))
        m_table->scrollToRow(ip, ui::TableViewScrollPosition::Middle, true);
}

void MainCategoryMenu::returnKeyClick(ui::TextField& field, bool hasChanged, int64_t categoryId) {
    m_btnClose->setEnabled(true);
    if (hasChanged) {
        // The stored name of the category is looked up for renameCategory; an unknown id passes an
        // empty string.
        std::string stored;
        for (const CategoryRecord& c : m_allCategories)
            if (c.cid == categoryId)
                stored = c.cname;
        ShelfCategoryEdits::renameCategory(field.text(), categoryId, stored);
        getAllCategories();
        m_table->reloadData();
        core::NotificationCenter::defaultCenter().post(shelfnote::CategoryUpdate);
    } else {
        // For an unchanged name, reloading puts the shown names back.
        m_table->reloadData();
    }
    if (!m_tablet)
        returnPanelToPlace();
}

void MainCategoryMenu::keyboardWillShowNotification(const core::Notification& n) {
    if (m_tablet || !m_container)
        return;
    // A missing keyboard height counts as 0.
    const double kh = n.payload["frameEnd"]["height"].asDouble().value_or(0);
    gfx::Rect target = m_container->frame();
    // 1 lifts the panel by the keyboard height. 2 pins it at y 2 with a height of bounds height
    // minus keyboard height plus 35, so bounds 480 high and a 216-point keyboard give a height of
    // 299. Any other value leaves the panel where it is.
    if (m_opType == 1) {
        target.origin.y -= kh;
    } else if (m_opType == 2) {
        target.origin.y = 2;
        target.size.height = bounds().height() - kh + 35;
    } else {
        return;
    }
    // Resetting means only the first keyboard notification after a request moves the panel.
    m_opType = 0;
    ui::View* panel = m_container.get();
    ui::BlockAnimationOptions options;
    options.duration = 0.25;
    options.curve = ui::TimingFunction::EaseInOut;
    animate(options, [panel, target] { panel->setFrame(target); });
}

} // namespace pw
