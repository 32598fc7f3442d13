/*
 * Shows one book's chapters, grouped by volume, in a table. The groups are read from the local
 * book database on a background read queue and handed to the main thread. Each load is stamped
 * with a generation number, and only the newest answer is applied. The "更新" bar button runs a
 * login check, an ownership check and a book-info fetch; if the info is saved, the list reloads
 * and briefly highlights the last chapter. A volume panel and a side scrollbar handle jumps.
 * Picking a chapter pops the controller, calls closed() and tells the weak delegate.
 */
#include "reader/RZChapterListViewController.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/frame/RZNavigationController.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "reader/ListScreenTransition.h"
#include "reader/RZChapterListSection.h"
#include "reader/RZChapterTableCell.h"
#include "site/CheckLoginWithInfo.h"
#include "site/IGetBookInfo.h"

#include <algorithm>

namespace pw {

namespace {
// Reuse identifier shared by the dequeue and the create in cellForRow, so new and recycled cells
// come from one pool.
constexpr const char* kChapterListCellId = "Idt1";
// Tag put on the RZChapterTableCell inside each new cell, so cellForRow can find it again in a
// recycled cell through viewWithTag.
constexpr int kChapterListCellTag = 7301;
// Rows moved per scrollbar tap; scrollbarTap multiplies it by rowHeight, e.g. 200 × 44 pt rows =
// 8800 pt per jump.
constexpr double kChapterJumpRows = 200;
} // namespace

RZChapterListViewController::RZChapterListViewController() = default;

// Cancels the pending read and both delayed tasks so none of them runs once the controller is
// gone.
RZChapterListViewController::~RZChapterListViewController() {
    if (m_load)
        m_load->cancel();
    m_flashEnd.cancel();
    m_scrollbarFade.cancel();
}

// Needs the controller to already be owned by a shared_ptr; otherwise shared_from_this throws
// std::bad_weak_ptr.
std::shared_ptr<RZChapterListViewController> RZChapterListViewController::self() {
    return std::static_pointer_cast<RZChapterListViewController>(shared_from_this());
}

// Missing or non-integer fields fall back to 0 or an empty name; vip and down are true only for a
// stored value of exactly 1, so 2 reads as false.
std::vector<ChapterListEntry> RZChapterListViewController::chapterEntries(const core::Value::Array& records) {
    std::vector<ChapterListEntry> out;
    out.reserve(records.size());
    for (const auto& r : records) {
        ChapterListEntry e;
        e.cid = r["cid"].asInt().value_or(0);
        e.cname = r["cname"].asString().value_or("");
        e.vc = static_cast<int>(r["vc"].asInt().value_or(0));
        e.vip = r["vip"].asInt().value_or(0) == 1;
        e.down = r["down"].asInt().value_or(0) == 1;
        e.price = r["price"].asInt().value_or(0);
        e.t = r["t"].asInt().value_or(0);
        e.words = r["words"].asInt().value_or(0);
        out.push_back(std::move(e));
    }
    return out;
}

// Reads chapters, then volumes, and lets archiveChapters group them and locate markChapterId. A
// stop seen after the chapter read returns empty groups and skips the volume read.
ChapterGroups RZChapterListViewController::loadGroups(int64_t rzBookId, int64_t markChapterId,
                                                     const std::function<bool()>& stopped) {
    // An empty `stopped` function counts as never stopped.
    auto isStopped = [&] { return stopped && stopped(); };
    std::vector<ChapterListEntry> chapters;
    if (auto records = BookDB::getAllChaptersWithRZBookId(rzBookId); records && !isStopped())
        chapters = chapterEntries(*records);
    if (isStopped())
        return {};
    std::vector<VolumeRecord> volumes;
    if (auto records = BookDB::getAllVolumeWithRZBookId(rzBookId))
        for (const auto& r : *records)
            volumes.push_back({r["vcode"].asString().value_or(""), r["vname"].asString().value_or("")});
    return archiveChapters(chapters, volumes, markChapterId);
}

// The division is integer, so the sub-second part is dropped before formatting: 5999 ms becomes 5
// s.
std::string RZChapterListViewController::updateTimeText(const core::DateFormatter& formatter, int64_t milliseconds) {
    return "更新时间：" + formatter.format(static_cast<double>(milliseconds / 1000));
}

void RZChapterListViewController::viewDidLoad() {
    // Formatter is built here rather than per cell and is reused by every cellForRow call.
    m_formatter = std::make_unique<core::DateFormatter>("yyyy-MM-dd aaah:mm:ss");
    m_formatter->setAmPmSymbols("上午", "下午");
    // Picks stay off until updateTable installs the first data.
    m_canSelectItem = false;
    auto v = view();
    v->setBackgroundColor(gfx::Color::white());
    const gfx::Rect b = v->bounds();

    m_table = ui::TableView::create(b, ui::TableViewStyle::Plain);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->showsVerticalScrollIndicator = false;
    m_table->showsHorizontalScrollIndicator = false;
    m_table->separatorStyle = ui::TableViewSeparatorStyle::None;
    m_table->setBackgroundColor(gfx::Color::fromRGB255(237, 236, 234));
    m_table->sectionHeaderHeight = 34;
    auto footer = ui::View::create<ui::ImageView>(ui::BundleImage::named("TbCell_SepLine.png"));
    // With the separator image missing, the footer is still 1 pt tall.
    footer->setFrame({0, 0, b.width(), footer->image().isNull() ? 1 : footer->image().size().height});
    m_table->setTableFooterView(footer);
    // Table data source and delegate, header delegates and every callback below hang off this
    // shared self.
    auto me = self();
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    v->addSubview(m_table);

    m_scrollbar = ui::View::create<ui::ImageView>(ui::BundleImage::named("scrollbar.png"));
    // A 50×100 handle 2 pt from the right edge, vertically centred; the flexible margins keep it
    // there on resize.
    m_scrollbar->setFrame({b.width() - 52, (b.height() - 100) / 2, 50, 100});
    if (m_scrollbar->image().isNull())
        m_scrollbar->setBackgroundColor(gfx::Color::gray());
    m_scrollbar->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    m_scrollbar->setAlpha(0.3);
    m_scrollbar->setUserInteractionEnabled(true);
    // Weak capture, so the recognizer owned by the view does not keep the controller alive.
    std::weak_ptr<RZChapterListViewController> weak = me;
    m_scrollbar->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock())
            s->scrollbarTap(g.locationInView(s->m_scrollbar.get()).y);
    }));
    v->addSubview(m_scrollbar);

    m_lblStatus = ui::View::create<ui::Label>(gfx::Rect(10, 18, 200, 20));
    m_lblStatus->setText("章节加载中...");
    m_lblStatus->setFont(gfx::Font::systemFont(14));
    m_lblStatus->setTextColor(gfx::Color::gray());
    m_lblStatus->setBackgroundColor(gfx::Color::clear());
    v->addSubview(m_lblStatus);

    // Added after the table and scrollbar so the panel covers both when shown; the indicator and
    // HUD go above it.
    m_volumeView = ui::View::create<ui::ScrollView>(b);
    m_volumeView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_volumeView->setBackgroundColor(gfx::Color::black());
    m_volumeView->setAlpha(0.8);
    m_volumeView->setHidden(true);
    v->addSubview(m_volumeView);

    m_indicator = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->setCenter(b.center());
    m_indicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                     ui::FlexibleBottomMargin);
    v->addSubview(m_indicator);
    m_pProgressHUD = ProgressHUD::initWithView(v.get());
    v->addSubview(m_pProgressHUD);

    loadData();
}

// closed() runs first so no pending load or timer reaches the views being dropped. Clearing
// m_hasData and m_hasGenVolumeViewList makes the next viewDidLoad read the data and build the
// panel buttons again.
void RZChapterListViewController::viewDidUnload() {
    closed();
    m_table.reset();
    m_scrollbar.reset();
    m_lblStatus.reset();
    m_volumeView.reset();
    m_volumeViewBtn.clear();
    m_hasGenVolumeViewList = false;
    m_indicator.reset();
    m_pProgressHUD.reset();
    m_formatter.reset();
    m_groups = {};
    m_hasData = false;
}

// Once data is installed this is a no-op; a repeated call before the first answer starts a new
// load that replaces the earlier one.
void RZChapterListViewController::loadData() {
    if (m_hasData)
        return;
    loadGroupsThen(&RZChapterListViewController::updateTable);
}

// Reads the groups off the main thread and hands them whole to `apply` on
// it; a newer load or a closed list makes the answer stale.
void RZChapterListViewController::loadGroupsThen(void (RZChapterListViewController::*apply)(ChapterGroups, uint64_t)) {
    // The stamp travels with the load and is compared against m_generation when the answer
    // arrives.
    const uint64_t generation = ++m_generation;
    // A read still under way is for an older load: its answer would be dropped.
    if (m_load)
        m_load->cancel();
    std::weak_ptr<RZChapterListViewController> weak = self();
    // Book and mark are copied so the worker never reads controller fields off the main thread.
    const int64_t book = rzBookId;
    const int64_t mark = chapterId;
    m_load = core::Operation::create([weak, generation, book, mark, apply](const core::Operation& op) {
        // Cancellation is polled inside loadGroups as well as after it, so a cancelled read can
        // stop midway.
        ChapterGroups groups = loadGroups(book, mark, [&op] { return op.isCancelled(); });
        if (op.isCancelled())
            return;
        core::RunLoop::runOnMain(
            [weak, generation, apply, groups = std::move(groups)]() mutable {
                if (auto s = weak.lock())
                    ((*s).*apply)(std::move(groups), generation);
            },
            false);
    });
    core::OperationQueue::reads().addOperation(m_load);
}

// Applies the first load only: stale stamps, already-installed data and an unloaded view are
// dropped. The marked chapter is selected only when scrollToSection and scrollToRow name a real
// row.
void RZChapterListViewController::updateTable(ChapterGroups groups, uint64_t generation) {
    if (generation != m_generation || m_hasData || !m_table)
        return;
    m_groups = std::move(groups);
    m_hasData = true;
    m_lblStatus->setHidden(true);
    m_table->reloadData();
    const int s = m_groups.scrollToSection;
    const int r = m_groups.scrollToRow;
    // E.g. scrollToSection 3 with three volumes fails `s < size` and selects nothing; negative
    // values mean no mark.
    if (s >= 0 && r >= 0 && static_cast<size_t>(s) < m_groups.arrVolume.size() &&
        static_cast<size_t>(r) < m_groups.section(static_cast<size_t>(s)).size())
        m_table->selectRow(ui::IndexPath{s, r}, false, ui::TableViewScrollPosition::Middle);
    std::weak_ptr<RZChapterListViewController> weak = self();
    navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle(
        "更新",
        [weak] {
            if (auto me = weak.lock())
                me->rightItemBtnClick();
        },
        ui::BarButtonItemStyle::Plain);
    // The bar draws the items as they were when it last looked.
    if (auto* nav = navigationController(); nav && nav->isViewLoaded())
        nav->navigationBar().refresh();
    m_indicator->stopAnimating();
    // Picks are enabled only now, after the table, selection and bar button are in place.
    m_canSelectItem = true;
}

// ----- update -----

void RZChapterListViewController::rightItemBtnClick() {
    // Both clients are created lazily on the first tap; closed() drops them, so a later tap makes
    // fresh ones.
    if (!m_checkLogin) {
        m_iGetBookInfo = IGetBookInfo::create();
        m_checkLogin = CheckLoginWithInfo::create();
        m_checkLogin->setResultDelegate(std::static_pointer_cast<CheckLoginWithInfoDelegate>(self()));
    }
    closeVolumeView();
    m_indicator->startAnimating();
    m_canSelectItem = false;
    // m_updating gates the login and book-info answers, which are ignored once it is false.
    m_updating = true;
    checkIsLoginWithInfo(LoginCheckPack());
}

void RZChapterListViewController::checkIsLoginWithInfo(const LoginCheckPack& userInfo) {
    m_checkLogin->checkIsLoginWithTarget(std::weak_ptr<ui::ViewController>(self()), userInfo);
}

void RZChapterListViewController::checkLoginWithInfoResult(bool isLogin, const std::string& userId,
                                                           const LoginCheckPack&) {
    // A late answer after endUpdate or closed() is ignored.
    if (!m_updating)
        return;
    m_canSelectItem = false;
    if (!isLogin) {
        endUpdate();
        return;
    }
    // -2 means the local read failed and 1 means the book is stored locally; any other value skips
    // the ownership check and goes straight to the fetch.
    const int exists = BookTB::isBookExistsByRZBookId(rzBookId);
    if (exists == -2) {
        endUpdate();
        showTip("读取本地信息失败");
        return;
    }
    if (exists == 1) {
        // For a stored book, 0 means it was downloaded under a different user than `userId`, and
        // -2 means the read failed.
        const int belongs = BookTB::isBookBelongWithRZBookId(rzBookId, core::Value(userId));
        if (belongs == 0) {
            endUpdate();
            showTip("", "书籍下载用户与当前登录用户不一致，请删除后重新下载");
            return;
        }
        if (belongs == -2) {
            endUpdate();
            showTip("读取本地信息失败");
            return;
        }
    }
    std::weak_ptr<RZChapterListViewController> weak = self();
    // The owner token comes from a locked self; the result callback holds self only weakly.
    m_iGetBookInfo->getBookInfoByRZBookId(
        rzBookId, std::weak_ptr<void>(weak.lock()),
        [weak](const BookInfoResult& result) {
            if (auto s = weak.lock())
                s->getBookInfoCallback(result);
        },
        nullptr, userId, true);
}

void RZChapterListViewController::getBookInfoCallback(const BookInfoResult& result) {
    if (!m_updating)
        return;
    m_canSelectItem = false;
    m_indicator->startAnimating();
    const auto* list = result.asArray();
    // Only a first element equal to IGetBookInfo::Saved reloads; an empty or non-array result, or
    // any other code, ends the update.
    if (list && !list->empty() && (*list)[0].asInt() == IGetBookInfo::Saved) {
        // The update stays open through the reload; reloadTable or its delayed flash calls
        // endUpdate.
        reloadData();
        return;
    }
    endUpdate();
}

void RZChapterListViewController::reloadData() {
    loadGroupsThen(&RZChapterListViewController::reloadTable);
}

// Unlike updateTable, this ignores m_hasData and replaces groups already shown. No volumes, or an
// empty last volume, ends the update at once. Otherwise the panel buttons are rebuilt and the last
// chapter stays selected for 0.6 s before the update ends.
void RZChapterListViewController::reloadTable(ChapterGroups groups, uint64_t generation) {
    if (generation != m_generation || !m_table)
        return;
    m_groups = std::move(groups);
    m_hasData = true;
    m_lblStatus->setHidden(true);
    m_table->reloadData();
    const size_t sections = m_groups.arrVolume.size();
    if (sections == 0 || m_groups.section(sections - 1).empty()) {
        endUpdate();
        return;
    }
    rebuildVolumeViewList();
    // E.g. 5 volumes with 12 chapters in the last select {4, 11}.
    const ui::IndexPath last{static_cast<int64_t>(sections - 1),
                             static_cast<int64_t>(m_groups.section(sections - 1).size() - 1)};
    m_table->selectRow(last, false, ui::TableViewScrollPosition::Middle);
    std::weak_ptr<RZChapterListViewController> weak = self();
    // The handle is kept so closed() and the destructor can cancel the flash.
    m_flashEnd = core::RunLoop::current().postAfter(0.6, [weak, last] {
        auto s = weak.lock();
        if (!s || !s->m_table)
            return;
        s->m_table->deselectRow(last, true);
        s->endUpdate();
    });
}

void RZChapterListViewController::endUpdate() {
    m_updating = false;
    // The indicator is checked because this can run from delayed work after the views are
    // released.
    if (m_indicator)
        m_indicator->stopAnimating();
    m_canSelectItem = true;
}

void RZChapterListViewController::showTip(const std::string& text, const std::string& details) {
    // The details win over the text when both are given, and the tip is recorded even when no HUD
    // exists; both HUD forms hide after 2 seconds.
    m_lastTip = details.empty() ? text : details;
    if (!m_pProgressHUD)
        return;
    if (details.empty())
        m_pProgressHUD->showTipsWithoutLoadingHideDelay(text, 2);
    else
        m_pProgressHUD->showTipsWithLoadingDetailsHideDelay(text, details, 2);
}

void RZChapterListViewController::closed() {
    // Bumping the generation makes any read already past its cancel check arrive stale.
    ++m_generation;
    if (m_load)
        m_load->cancel();
    m_updating = false;
    m_flashEnd.cancel();
    m_scrollbarFade.cancel();
    // Dropping the clients cancels their requests, so neither answers.
    m_checkLogin.reset();
    m_iGetBookInfo.reset();
    if (m_indicator)
        m_indicator->stopAnimating();
}

// ----- navigation -----

void RZChapterListViewController::viewWillAppear(bool) {
    auto* nav = navigationController();
    if (nav) {
        // With the custom animation, the controller registers as the RZNavigationController
        // delegate and shows the bar instantly; otherwise the bar slides in.
        if (useCustomNavAnimate) {
            if (auto* rz = dynamic_cast<RZNavigationController*>(nav))
                rz->setRzDelegate(std::static_pointer_cast<RZNavigationControllerDelegate>(self()));
            nav->setNavigationBarHidden(false, false);
        } else {
            nav->setNavigationBarHidden(false, true);
        }
    }
    // Clears a spinner left over from an update interrupted by leaving the screen.
    if (m_indicator)
        m_indicator->stopAnimating();
}

void RZChapterListViewController::viewWillDisappear(bool) {
    auto* nav = navigationController();
    // Clears the delegate only if it is still this controller, so one registered by the next
    // screen survives.
    if (useCustomNavAnimate)
        if (auto* rz = dynamic_cast<RZNavigationController*>(nav))
            if (rz->rzDelegate().get() == static_cast<RZNavigationControllerDelegate*>(this))
                rz->setRzDelegate({});
    // Still stacked means another screen was pushed over this one; a missing navigation controller
    // counts as off the stack.
    const bool stillStacked = nav && std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                                 [this](const auto& vc) { return vc.get() == this; });
    if (!stillStacked) {
        // Off the stack the list answers nothing more, picks included.
        closed();
        m_canSelectItem = false;
        return;
    }
    m_canSelectItem = true;
}

void RZChapterListViewController::customViewControllerAnimated() {
    pushListScreenTransition(*this, "chapterlist");
}

bool RZChapterListViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

void RZChapterListViewController::willAnimateRotationToInterfaceOrientation(device::Orientation, double) {
    // Keeps the panel's content width matched to the rotated view and leaves its height unchanged.
    if (m_volumeView)
        m_volumeView->setContentSize({view()->bounds().width(), m_volumeView->contentSize().height});
}

// ----- table -----

int64_t RZChapterListViewController::numberOfSections(ui::TableView&) {
    // Until data is installed the table shows nothing, even though m_groups may hold stale groups.
    return m_hasData ? static_cast<int64_t>(m_groups.arrVolume.size()) : 0;
}

int64_t RZChapterListViewController::numberOfRows(ui::TableView&, int64_t section) {
    // Negative sections report no rows.
    if (!m_hasData || section < 0)
        return 0;
    return static_cast<int64_t>(m_groups.section(static_cast<size_t>(section)).size());
}

std::shared_ptr<ui::View> RZChapterListViewController::viewForHeader(ui::TableView& table, int64_t section) {
    if (section < 0 || static_cast<size_t>(section) >= m_groups.arrVolume.size())
        return nullptr;
    const auto& volume = m_groups.arrVolume[static_cast<size_t>(section)];
    // The height 34 matches sectionHeaderHeight set in viewDidLoad. The header's delegate is this
    // controller, so a header tap opens the volume panel.
    auto header = RZChapterListSection::create({0, 0, table.bounds().width(), 34}, volume.vname, volume.vcode);
    header->delegate = std::static_pointer_cast<RZChapterListSectionDelegate>(self());
    return header;
}

std::shared_ptr<ui::TableViewCell> RZChapterListViewController::cellForRow(ui::TableView& table,
                                                                           const ui::IndexPath& ip) {
    // A new cell gets a tagged RZChapterTableCell; a recycled cell already has one.
    auto cell = table.dequeueReusableCell(kChapterListCellId);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kChapterListCellId);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Gray;
        auto content = RZChapterTableCell::create(cell->contentView().bounds());
        content->setTag(kChapterListCellTag);
        cell->contentView().addSubview(content);
    }
    auto* content = dynamic_cast<RZChapterTableCell*>(cell->contentView().viewWithTag(kChapterListCellTag));
    if (!content)
        return cell;
    // Clears the previous row's values first, so an out-of-range index returns a blank cell.
    content->reset();
    // A negative section is clamped to 0.
    const auto& rows = m_groups.section(static_cast<size_t>(std::max<int64_t>(0, ip.section)));
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows.size())
        return cell;
    const auto& c = rows[static_cast<size_t>(ip.row)];
    content->chapterId = c.cid;
    content->lblChapterName().setText(c.cname);
    content->showIcon(c.vip);
    content->lblIsDown().setText(c.down ? "已下载" : "未下载");
    if (m_formatter)
        content->lblUpdateTime().setText(updateTimeText(*m_formatter, c.t));
    return cell;
}

void RZChapterListViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    // Deselecting first clears the highlight even when the pick is ignored below.
    table.deselectRow(ip, true);
    if (!m_canSelectItem || ip.section < 0 || ip.row < 0)
        return;
    const auto& rows = m_groups.section(static_cast<size_t>(ip.section));
    if (static_cast<size_t>(ip.row) >= rows.size())
        return;
    // Taken by value before the pop and closed().
    const ChapterListEntry picked = rows[static_cast<size_t>(ip.row)];
    // The pick is answered once: the list takes no more taps on its way out.
    m_canSelectItem = false;
    // Keeps the controller alive through the rest of the method even if the pop drops the
    // navigation stack's reference.
    auto keep = self();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    closed();
    // The delegate is weak; if it is gone the pick goes nowhere.
    if (auto d = m_didSelectDelegate.lock())
        d->rzChapterDidSelected(picked, rzBookId);
}

// ----- volume panel -----

void RZChapterListViewController::chapterVolomeSelectedName(const std::string&, const std::string&) {
    // Ignored while loading or updating, since picks are off then.
    if (!m_canSelectItem || !m_volumeView)
        return;
    if (!m_hasGenVolumeViewList) {
        m_hasGenVolumeViewList = true;
        m_volumeViewBtn.clear();
        genVolumeList();
    }
    m_volumeView->setHidden(false);
    m_volumeView->setAlpha(0);
    auto panel = m_volumeView;
    ui::View::animate(0.2, [panel] { panel->setAlpha(0.8); });
    // Each button starts 1200 pt below its place and slides back, later buttons taking longer:
    // with 3 buttons, button i lasts 0.7/5 × (i+1) s, i.e. 0.14, 0.28 and 0.42 s.
    const double n = static_cast<double>(m_volumeViewBtn.size());
    for (size_t i = 0; i < m_volumeViewBtn.size(); ++i) {
        auto button = m_volumeViewBtn[i];
        const gfx::Rect place = button->frame();
        // Without animation, the offset becomes the start position rather than an animated move.
        ui::View::performWithoutAnimation([&] {
            button->setFrame({place.x(), place.y() + 1200, place.width(), place.height()});
        });
        ui::BlockAnimationOptions options;
        options.duration = 0.7 / (n + 2) * static_cast<double>(i + 1);
        options.curve = ui::TimingFunction::EaseOut;
        ui::View::animate(options, [button, place] { button->setFrame(place); });
    }
}

// One button per volume, tagged with its index, 34 pt tall every 54 pt from y 65. With 3 volumes
// the last ends at 207, so the content height is 227. The close button is not kept in
// m_volumeViewBtn, so it is not animated.
void RZChapterListViewController::genVolumeList() {
    const double w = m_volumeView->bounds().width();
    std::weak_ptr<RZChapterListViewController> weak = self();
    double bottom = 0;
    for (size_t i = 0; i < m_groups.arrVolume.size(); ++i) {
        auto button = ui::Button::create(ui::ButtonType::Custom);
        button->setTag(static_cast<int>(i));
        button->setBackgroundColor(gfx::Color::fromRGB255(122, 134, 142));
        button->setTitle(m_groups.arrVolume[i].vname);
        button->setFrame({20, 65 + 54 * static_cast<double>(i), w - 40, 34});
        button->setAutoresizingMask(ui::FlexibleWidth);
        const int tag = static_cast<int>(i);
        button->addTarget(
            [weak, tag](ui::Control&) {
                if (auto s = weak.lock())
                    s->volumeViewListSelected(tag);
            },
            ui::ControlEventTouchUpInside);
        m_volumeView->addSubview(button);
        m_volumeViewBtn.push_back(button);
        bottom = button->frame().maxY();
    }
    m_volumeView->setContentSize({w, bottom + 20});
    auto close = ui::Button::create(ui::ButtonType::Custom);
    close->setBackgroundColor(gfx::Color::black());
    close->setTitle("X");
    close->setFrame({w - 54, 20, 34, 34});
    close->setAutoresizingMask(ui::FlexibleLeftMargin);
    close->addTarget(
        [weak](ui::Control&) {
            if (auto s = weak.lock())
                s->closeVolumeView();
        },
        ui::ControlEventTouchUpInside);
    m_volumeView->addSubview(close);
}

void RZChapterListViewController::rebuildVolumeViewList() {
    // Only a panel that was already built is rebuilt; otherwise the first open builds it from the
    // current groups.
    if (!m_hasGenVolumeViewList || !m_volumeView)
        return;
    m_volumeViewBtn.clear();
    const auto subviews = m_volumeView->subviews();
    // Removes every button, the close button included, which genVolumeList re-adds.
    for (const auto& v : subviews)
        if (dynamic_cast<ui::Button*>(v.get()))
            v->removeFromSuperview();
    genVolumeList();
}

void RZChapterListViewController::closeVolumeView() {
    if (m_volumeView)
        m_volumeView->setHidden(true);
}

void RZChapterListViewController::volumeViewListSelected(int tag) {
    closeVolumeView();
    if (tag < 0 || static_cast<size_t>(tag) >= m_groups.arrVolume.size() || !m_table)
        return;
    // An empty volume has no row 0, so the table scrolls to its header instead.
    if (!m_groups.section(static_cast<size_t>(tag)).empty())
        m_table->scrollToRow({tag, 0}, ui::TableViewScrollPosition::Top, false);
    else
        m_table->scrollRectToVisible(m_table->rectForHeaderInSection(tag), false);
}

// ----- page jump -----

void RZChapterListViewController::scrollbarTap(double y) {
    if (!m_table || !m_scrollbar)
        return;
    // Each tap restarts the 1 s fade timer, so the handle stays bright while taps continue.
    m_scrollbarFade.cancel();
    m_scrollbar->setAlpha(0.9);
    const double half = m_scrollbar->bounds().height() / 2;
    const double o = m_table->contentOffset().y;
    const double d = kChapterJumpRows * m_table->rowHeight;
    double target = 0;
    // Taps on the upper half of the handle jump up and the rest jump down; e.g. y 30 on a 100 pt
    // handle moves up by `d`, stopping at 0.
    if (y <= half) {
        target = std::max(o - d, 0.0);
        m_table->setContentOffset({m_table->contentOffset().x, target}, true);
    } else {
        // Never past the last screenful.
        const double last = m_table->contentSize().height - m_table->bounds().height();
        target = std::min(o + d, last);
        // When the content is no taller than the table, `last` is not positive and the table does
        // not move.
        if (target > 0)
            m_table->setContentOffset({m_table->contentOffset().x, target}, true);
    }
    std::weak_ptr<RZChapterListViewController> weak = self();
    m_scrollbarFade = core::RunLoop::current().postAfter(1.0, [weak] {
        if (auto s = weak.lock())
            s->scrollbarTapEnd();
    });
}

void RZChapterListViewController::scrollbarTapEnd() {
    if (!m_scrollbar)
        return;
    auto handle = m_scrollbar;
    // Returns the handle to its resting alpha of 0.3 over 0.2 s.
    ui::View::animate(0.2, [handle] { handle->setAlpha(0.3); });
}

} // namespace pw
