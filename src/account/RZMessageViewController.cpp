/*
 * Lists the messages read from the message table into m_data; cellForRow fills each row from it
 * and marks the unread ones. A tap goes through didSelectRow, which marks the message read in
 * memory, on its cell and in the database, then pushes the detail screen with the row and this
 * controller as delegate. A delete from the table's edit mode or swipe (commitEditingStyle) and a
 * delete from the detail (RZMessageDetailDelete) both end in deleteMessage. That removes the
 * database record, then the m_data entry, then the table row. The right bar button toggles
 * editing, and its title switches between kEdit and kDone.
 */
#include "account/RZMessageViewController.h"

#include "account/RZMessageCell.h"
#include "account/RZMessageDetailViewController.h"
#include "foundation/db/MessageTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/util/Utils.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"

namespace pw {

namespace {
constexpr const char* kEdit = "编辑";
constexpr const char* kDone = "完成";
} // namespace

RZMessageViewController::RZMessageViewController() : m_format("yyyy-MM-dd HH:mm") {
    setTitle("消息中心");
}

RZMessageViewController::~RZMessageViewController() = default;

bool RZMessageViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

// Creation times are stored in milliseconds. A missing time reads as 0, and integer division drops
// the sub-second part before formatting.
std::string RZMessageViewController::dateText(const core::Value& millis) const {
    return m_format.format(static_cast<double>(millis.asInt().value_or(0) / 1000));
}

void RZMessageViewController::viewDidLoad() {
    setTitle("消息中心");
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
    auto v = view();
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    auto self = std::static_pointer_cast<RZMessageViewController>(shared_from_this());
    std::weak_ptr<RZMessageViewController> weak = self;
    navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle(
        kEdit,
        [weak] {
            if (auto s = weak.lock())
                s->rightItemBtnClick();
        },
        ui::BarButtonItemStyle::Plain);

    m_table = ui::TableView::create(v->bounds(), ui::TableViewStyle::Plain);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->separatorStyle = ui::TableViewSeparatorStyle::None;
    m_table->setBackgroundColor(gfx::Color::clear());
    m_table->rowHeight = 70;
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    // The controller is both data source and delegate; the delegate role brings in the edit-begin,
    // edit-end and selection callbacks below.
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    if (device::Device::current().idiom() == device::Idiom::Pad)
        setPadUIViewTableBackgroundImage(*m_table);
    v->addSubview(m_table);
    m_hud = ProgressHUD::initWithView(v.get());
    m_hud->setCustomView(ui::View::create(gfx::Rect()));
    v->addSubview(m_hud);

    // An unreadable table gives an empty list, and the footer shadow is added only when there is
    // at least one message.
    m_data = MessageTB::getAllReadMessageTitle().value_or(core::Value::Array{});
    if (!m_data.empty()) {
        auto footer = ui::View::create<ui::ImageView>(gfx::Rect(0, 0, m_table->bounds().width(), 10));
        footer->setImage(ui::BundleImage::named("booklist_footer_shadow.png"));
        footer->setAutoresizingMask(ui::FlexibleWidth);
        m_footer = footer;
        m_table->setTableFooterView(m_footer);
    }
}

// const_cast reaches the non-const navigationItem. With no button, the returned reference points
// at a static empty string, so callers always get a valid one.
const std::string& RZMessageViewController::editButtonTitle() const {
    static const std::string none;
    auto& item = const_cast<RZMessageViewController*>(this)->navigationItem().rightBarButtonItem;
    return item ? item->title : none;
}

// The title is written on the item directly, so the bar is refreshed to draw it; with no
// navigation controller, only the item changes.
void RZMessageViewController::setEditTitle(const char* title) {
    if (auto& item = navigationItem().rightBarButtonItem)
        item->title = title;
    if (auto* nav = navigationController())
        nav->navigationBar().refresh();
}

void RZMessageViewController::rightItemBtnClick() {
    if (!m_table)
        return;
    // The new state comes from the table, not from the button title, so a title left wrong after a
    // swipe is corrected on the next tap.
    const bool editing = !m_table->isEditing();
    m_table->setEditing(editing, true);
    setEditTitle(editing ? kDone : kEdit);
}

// A swipe on one row enters editing for that row only; the button shows kDone until
// didEndEditingRow sets kEdit back.
void RZMessageViewController::willBeginEditingRow(ui::TableView&, const ui::IndexPath&) {
    setEditTitle(kDone);
}

void RZMessageViewController::didEndEditingRow(ui::TableView&, const ui::IndexPath&) {
    setEditTitle(kEdit);
}

std::shared_ptr<ui::TableViewCell> RZMessageViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<RZMessageCell>(table.dequeueReusableCell("Idt0"));
    if (!cell) {
        cell = RZMessageCell::create("Idt0");
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Gray;
        cell->accessoryType = ui::TableViewCellAccessory::None;
    }
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(m_data.size()))
        return cell;
    const core::Value& message = m_data[static_cast<size_t>(ip.row)];
    cell->notifyId = message["nid"].asInt().value_or(0);
    cell->lblMsgTitle().setText(message["title"].asString().value_or(""));
    cell->lblCreateTime().setText(dateText(message["createDate"]));
    // Only a read flag of exactly 1 counts as read; a missing flag or any other value shows as
    // unread.
    cell->setMessageIsRead(message["read"].asInt().value_or(0) == 1);
    return cell;
}

bool RZMessageViewController::deleteMessage(int64_t notifyId, int64_t row) {
    // The list shows the deletion at once; the write's answer is not read.
    (void)MessageTB::removeMessageWithNotifyId(notifyId);
    // The database record goes even when the row is out of range, so a delete from the detail
    // still reaches the table when the list no longer holds that row.
    if (row < 0 || row >= static_cast<int64_t>(m_data.size()))
        return true;
    m_data.erase(m_data.begin() + row);
    // With the last message gone, the header and footer are cleared before the row animation and
    // the footer is released.
    if (m_data.empty()) {
        m_table->setTableHeaderView(nullptr);
        m_table->setTableFooterView(nullptr);
        m_footer.reset();
    }
    m_table->beginUpdates();
    // m_data is erased first, so the row count from numberOfRows already matches when the table
    // deletes the row.
    m_table->deleteRows({ui::IndexPath{0, row}}, true);
    m_table->endUpdates();
    return true;
}

void RZMessageViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                 const ui::IndexPath& ip) {
    // Only delete commits for a row inside m_data act. The notify id is read before deleteMessage
    // erases the entry.
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row < 0 || ip.row >= static_cast<int64_t>(m_data.size()))
        return;
    deleteMessage(m_data[static_cast<size_t>(ip.row)]["nid"].asInt().value_or(0), ip.row);
    // A row deleted by its own swipe ends that row's editing.
    if (m_table && !m_table->isEditing())
        setEditTitle(kEdit);
}

void RZMessageViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(m_data.size()))
        return;
    // This is a reference into m_data, so the read flag written below persists for later
    // cellForRow calls, including for a cell not on screen now.
    core::Value& message = m_data[static_cast<size_t>(ip.row)];
    const int64_t nid = message["nid"].asInt().value_or(0);
    // Shown read at once; the write's answer is not read.
    message.set("read", core::Value(int64_t{1}));
    // A visible cell is updated in place instead of reloading the row; an off-screen one picks up
    // the flag when it is filled again.
    if (auto* cell = dynamic_cast<RZMessageCell*>(table.cellForRow(ip)))
        cell->setMessageIsRead(true);
    (void)MessageTB::setMessageReadWithId(nid);
    // The index path, delegate and notify id are set before the push, since the detail reads the
    // notify id when its view loads.
    auto detail = RZMessageDetailViewController::create();
    detail->setIndexPath(ip);
    detail->setDelegate(std::static_pointer_cast<RZMessageDetailDelegate>(
        std::static_pointer_cast<RZMessageViewController>(shared_from_this())));
    detail->setNotifyId(nid);
    if (auto* nav = navigationController())
        nav->pushViewController(detail, true);
}

void RZMessageViewController::RZMessageDetailDelete(int64_t notifyId, const ui::IndexPath& indexPath) {
    // The detail has deleted the message; the list, covered by the detail
    // meanwhile, still holds it at the row it was opened from.
    deleteMessage(notifyId, indexPath.row);
}

} // namespace pw
