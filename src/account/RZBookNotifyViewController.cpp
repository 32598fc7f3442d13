/*
 * Lists the books whose update reminders are on, loaded once from the book table in viewDidLoad
 * into m_data, which cellForRow reads row by row and removeRow shrinks. A swipe on a cell reaches
 * swipeToNotify through the cell's delegate, which turns that reminder off in the database and
 * removes the row, keeping m_data and the table's rows in step. When there are rows, a hint header
 * is added, and two chained run-loop tasks first scroll it out of sight and then give the table a
 * negative top inset. Removing the last row drops the hint, and the destructor cancels both tasks.
 */
#include "account/RZBookNotifyViewController.h"

#include "account/RZBookNotifyCell.h"
#include "foundation/db/BookTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/util/Utils.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace pw {

RZBookNotifyViewController::RZBookNotifyViewController() : m_format("yyyy-MM-dd HH:mm") {
    setTitle("更新提醒");
}

// Cancels the pending hint tasks. Each task also locks a weak pointer first, so one that still
// runs finds no controller and returns.
RZBookNotifyViewController::~RZBookNotifyViewController() {
    m_hideHint.cancel();
    m_insetHint.cancel();
}

bool RZBookNotifyViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

// A missing or non-integer time reads as 0. The integer division drops the milliseconds before
// formatting, so 90500 ms formats as 90 seconds.
std::string RZBookNotifyViewController::timeText(const core::Value& millis) const {
    const int64_t ms = millis.asInt().value_or(0);
    return "更新时间：" + m_format.format(static_cast<double>(ms / 1000));
}

void RZBookNotifyViewController::viewDidLoad() {
    setTitle("更新提醒");
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, true);
    auto v = view();
    v->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table = ui::TableView::create(v->bounds(), ui::TableViewStyle::Plain);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->separatorStyle = ui::TableViewSeparatorStyle::None;
    m_table->setBackgroundColor(gfx::Color::clear());
    m_table->rowHeight = 125;
    m_table->allowsSelection = false;
    // shared_from_this requires the controller to be owned by a shared_ptr by the time the view
    // loads; it is handed to the table as its data source.
    auto self = std::static_pointer_cast<RZBookNotifyViewController>(shared_from_this());
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    if (device::Device::current().idiom() == device::Idiom::Pad)
        setPadUIViewTableBackgroundImage(*m_table);
    v->addSubview(m_table);
    m_hud = ProgressHUD::initWithView(v.get());
    m_hud->setCustomView(ui::View::create(gfx::Rect()));
    v->addSubview(m_hud);

    // A database that cannot be opened reads as no reminders.
    m_data = BookTB::getAllNotifyRZBooks().value_or(core::Value::Array{});
    // With no reminders the table gets no footer, no hint and no timers, so the tasks below only
    // ever exist alongside a hint.
    if (m_data.empty())
        return;

    const double width = m_table->bounds().width();
    auto footer = ui::View::create<ui::ImageView>(gfx::Rect(0, 0, width, 10));
    footer->setImage(ui::BundleImage::named("booklist_footer_shadow.png"));
    footer->setAutoresizingMask(ui::FlexibleWidth);
    m_footer = footer;
    m_table->setTableFooterView(m_footer);

    m_hint = ui::View::create(gfx::Rect(0, 0, width, kHintHeight));
    m_hint->setBackgroundColor(gfx::Color::fromRGB255(236, 237, 239));
    m_hint->setAutoresizingMask(ui::FlexibleWidth);
    auto label = ui::View::create<ui::Label>(gfx::Rect(0, 0, 200, kHintHeight));
    label->setBackgroundColor(gfx::Color::clear());
    label->setFont(gfx::Font::systemFont(12));
    label->setText("    向左滑动删除更新提醒");
    m_hint->addSubview(label);
    auto arrow = ui::View::create<ui::ImageView>(gfx::Rect(width - 50, 7, 40, 21));
    arrow->setImage(ui::BundleImage::named("left_blueArrow.png"));
    arrow->setAutoresizingMask(ui::FlexibleLeftMargin);
    m_hint->addSubview(arrow);
    m_table->setTableHeaderView(m_hint);

    // The hint shows a moment, then slides up and stays above the first row.
    std::weak_ptr<RZBookNotifyViewController> weak = self;
    m_hideHint = core::RunLoop::current().postAfter(kHintScrollDelay, [weak] {
        auto s = weak.lock();
        // removeRow clears m_hint when the last row goes, so a hint removed before the delay ends
        // is never scrolled.
        if (!s || !s->m_hint)
            return;
        s->m_table->setContentOffset({0, kHintHeight}, true);
        // This task is scheduled from inside the first one, so the inset lands kHintScrollDelay
        // plus kHintInsetDelay after the view loads.
        s->m_insetHint = core::RunLoop::current().postAfter(kHintInsetDelay, [weak] {
            auto s = weak.lock();
            if (!s || !s->m_hint)
                return;
            // Only the top edge changes and the other inset edges keep their values; removeRow
            // resets the whole inset when the hint goes.
            gfx::EdgeInsets inset = s->m_table->contentInset();
            inset.top = -kHintHeight;
            s->m_table->setContentInset(inset);
        });
    });
}

std::shared_ptr<ui::TableViewCell> RZBookNotifyViewController::cellForRow(ui::TableView& table,
                                                                          const ui::IndexPath& ip) {
    // Every row shares the reuse identifier Idt0. The delegate and styles are set only when a cell
    // is first made, since a reused cell already has them.
    auto cell = std::dynamic_pointer_cast<RZBookNotifyCell>(table.dequeueReusableCell("Idt0"));
    if (!cell) {
        cell = RZBookNotifyCell::create("Idt0");
        cell->cellDelegate = std::static_pointer_cast<RZBookNotifyCellDelegate>(
            std::static_pointer_cast<RZBookNotifyViewController>(shared_from_this()));
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        cell->accessoryType = ui::TableViewCellAccessory::None;
    }
    // A row outside m_data gets the cell back without filling it.
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(m_data.size()))
        return cell;
    const core::Value& book = m_data[static_cast<size_t>(ip.row)];
    cell->bookId = book["bid"].asInt().value_or(0);
    cell->rzBookId = book["rzId"].asInt().value_or(0);
    cell->lblBookName().setText(book["bname"].asString().value_or(""));
    cell->lblAuthor().setText("作者名：" + book["author"].asString().value_or(""));
    cell->lblChapterName().setText("最新章节：" + book["newchptname"].asString().value_or(""));
    cell->lblLstUpdateTime().setText(timeText(book["newchpttime"]));
    // The cover path is resolved for the rz type. When none resolves, the path is empty before
    // reloadImage runs.
    cell->coverImagePath = getImagePathByType(book["cover"].asString().value_or(""), "rz").value_or("");
    cell->reloadImage();
    cell->showNew(RZBookNotifyCell::showsNew(book));
    return cell;
}

void RZBookNotifyViewController::swipeToNotify(RZBookNotifyCell& cell, int64_t, int64_t rzBookId) {
    if (!m_table)
        return;
    // The row is found from the cell itself rather than stored when the cell was filled, so it
    // stays right after earlier rows were removed.
    auto ip = m_table->indexPathForCell(&cell);
    // A cell the table no longer places, or a row past m_data, returns before the database is
    // touched.
    if (!ip || ip->row >= static_cast<int64_t>(m_data.size()))
        return;
    // The row goes at once; the write's answer is not read.
    (void)BookTB::setNotifyBookUpdateByRZBookId(rzBookId, false);
    removeRow(ip->row);
}

void RZBookNotifyViewController::removeRow(int64_t row) {
    // row must be within m_data, which swipeToNotify checks. m_data shrinks before deleteRows, so
    // the count the table reads back already matches the rows left.
    m_data.erase(m_data.begin() + row);
    if (m_data.empty()) {
        // With the last row gone, the hint, header and inset are all reset, so no offset keeps
        // hiding the top of the empty table, and any pending task finds no hint.
        m_hint.reset();
        m_table->setTableHeaderView(nullptr);
        m_table->setContentInset({});
    }
    // The footer is detached around the animated delete and put back only while rows remain;
    // otherwise it is released.
    m_table->setTableFooterView(nullptr);
    m_table->beginUpdates();
    m_table->deleteRows({ui::IndexPath{0, row}}, true);
    m_table->endUpdates();
    if (!m_data.empty())
        m_table->setTableFooterView(m_footer);
    else
        m_footer.reset();
}

} // namespace pw
