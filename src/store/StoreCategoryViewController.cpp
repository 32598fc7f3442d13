/*
 * Runs the store's two-page category screen: a button strip ("排行榜", "分类推荐") above a horizontal
 * paging scroll that holds two tables. Each table has a pull-down header, and the table and its
 * header share one tag. Each tag's list is asked for once by requestRecommend and kept until clean
 * empties it. When it arrives, every entry is given a cache name and path for its image. A failed
 * request marks the list and waits for the site so that loadAgainAfterFailure can ask again. Image
 * download notes come back through storeImageDown and are routed to a cell by tag and index path.
 * Stopping the paging scroll or tapping a button sets m_currPage and asks for that page's list.
 */
#include "store/StoreCategoryViewController.h"

#include "platform/core/NotificationCenter.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/BookCategoryCell.h"
#include "store/StoreCategoryBookController.h"
#include "store/StoreImageDownloader.h"
#include "store/StoreRecords.h"
#include "store/StoreTopBookController.h"

#include <cmath>

namespace pw {

// Rounds an offset to the nearest page, with exactly halfway rounding up. For a width of 320: 150
// gives floor(-10/320)+1 = 0, and 160 or 170 gives floor(0 or 10/320)+1 = 1. A width of zero or
// less gives 0.
int StoreCategoryViewController::nearestPage(double offsetX, double width) {
    if (width <= 0)
        return 0;
    return static_cast<int>(std::floor((offsetX - width / 2) / width)) + 1;
}

void StoreCategoryViewController::viewDidLoad() {
    const gfx::Rect b = view()->bounds();
    auto me = std::static_pointer_cast<StoreCategoryViewController>(shared_from_this());
    // The strip is 35 high at the top, and the paging scroll fills the rest of the view below it.
    m_sectionView = HorizontalScrollButtonsView::initWithFrame({0, 0, b.size.width, 35});
    m_sectionView->setAutoresizingMask(ui::FlexibleWidth);
    m_sectionView->setDelegate(std::static_pointer_cast<HorizontalScrollButtonsDelegate>(me));
    m_sectionView->setButtonNames({"排行榜", "分类推荐"});
    view()->addSubview(m_sectionView);
    m_bottomScroll = RZScrollView::initWithFrame({0, 35, b.size.width, b.size.height - 35});
    m_bottomScroll->setTag(kPagingTag);
    m_bottomScroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_bottomScroll->setDelegate(
        std::static_pointer_cast<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
    view()->addSubview(m_bottomScroll);
    // Tags count up from kRankingTag, one per table. Each header gets its table's tag so
    // refreshHeader(tag) can find it.
    int tag = kRankingTag;
    for (ui::TableView* t : m_bottomScroll->genHorizontalTableView(2)) {
        auto table = std::static_pointer_cast<ui::TableView>(t->sharedFromThis());
        table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
        table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
        table->rowHeight = 70;
        table->setBackgroundColor(tableBackground());
        // The header sits 60 above the table's content, so it only shows when the user pulls down.
        auto header = MyRefreshTableHeaderView::initWithFrame({0, -60, table->bounds().size.width, 60});
        header->setDelegate(std::static_pointer_cast<MyRefreshTableHeaderDelegate>(me));
        header->setTag(tag);
        table->addSubview(header);
        m_arrRefresh.push_back(header);
        table->setTag(tag++);
        m_arrTables.push_back(table);
    }
    // The closure holds only a weak reference, so it does nothing once the controller is gone.
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    m_imageToken = core::NotificationCenter::defaultCenter().addObserver(
        StoreImageDownloader::kNotification, [weak](const core::Notification& n) {
            if (auto s = weak.lock())
                static_cast<StoreCategoryViewController*>(s.get())->storeImageDown(n.payload);
        });
    StoreBaseViewController::viewDidLoad();
    // Only the ranking list is asked for at load. The other list is asked for when its page is
    // shown.
    requestRecommend(kRankingTag);
}

void StoreCategoryViewController::viewDidUnload() {
    StoreBaseViewController::viewDidUnload();
    clean();
}

void StoreCategoryViewController::clean() {
    m_arrTables.clear();
    m_arrRefresh.clear();
    m_failed[0] = m_failed[1] = false;
    m_loading[0] = m_loading[1] = false;
    // Emptying both lists lets requestRecommend ask for them again.
    m_arrPaiHang = core::Value::array();
    m_arrFenLei = core::Value::array();
}

void StoreCategoryViewController::viewWillAppear(bool animated) {
    StoreBaseViewController::viewWillAppear(animated);
    if (m_bottomScroll) {
        // The page width follows the bounds, so the scroll is laid out again and put back on
        // m_currPage without animation.
        m_bottomScroll->reLayout();
        m_bottomScroll->scrollToPage(m_currPage, false);
    }
}

void StoreCategoryViewController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) {
    if (m_bottomScroll) {
        m_bottomScroll->reLayout();
        m_bottomScroll->scrollToPage(m_currPage, false);
    }
    StoreBaseViewController::willAnimateRotationToInterfaceOrientation(o, duration);
}

ui::TableView* StoreCategoryViewController::tableWithTag(int tag) const {
    for (const auto& t : m_arrTables)
        if (t->tag() == tag)
            return t.get();
    return nullptr;
}

MyRefreshTableHeaderView* StoreCategoryViewController::refreshHeader(int tag) const {
    for (const auto& h : m_arrRefresh)
        if (h->tag() == tag)
            return h.get();
    return nullptr;
}

void StoreCategoryViewController::finishPull(int tag) {
    auto* header = refreshHeader(tag);
    auto* table = tableWithTag(tag);
    // Only a pull that is still loading is ended. A tag with no header or table is ignored.
    if (header && table && header->isLoadingNow())
        header->refreshScrollViewDataSourceDidFinishedLoading(*table);
}

// A pull asks again for a list that holds nothing; one that has its entries
// keeps them (each is asked for once per view).
void StoreCategoryViewController::refreshTableHeaderDidTriggerRefresh(MyRefreshTableHeaderView& header) {
    const int tag = header.tag();
    const core::Value& list = listOf(tag);
    if (list.asArray() && !list.asArray()->empty()) {
        finishPull(tag);
        return;
    }
    // An ask already under way ends the pull when it answers.
    if (!loadingFlag(tag))
        requestRecommend(tag);
}

void StoreCategoryViewController::loadAgainAfterFailure() {
    // Does nothing before the view loads, or after clean has emptied the tables.
    if (!isViewLoaded() || m_arrTables.empty())
        return;
    // An ask under way (a pull's) answers for itself.
    for (int tag : {kRankingTag, kCategoryTag})
        if (failedFlag(tag) && !loadingFlag(tag))
            requestRecommend(tag);
}

void StoreCategoryViewController::requestRecommend(int tableTag) {
    if (tableTag != kRankingTag && tableTag != kCategoryTag)
        return;
    core::Value& list = listOf(tableTag);
    // A list that already has entries is never asked for again until it is cleaned.
    if (list.asArray() && !list.asArray()->empty())
        return;
    // Whatever the list held, it becomes an empty array while the request runs.
    list = core::Value::array();
    loadingFlag(tableTag) = true;
    startIndicator();
    // The ranking list uses index address 0 and the category list uses 1. The table tag goes with
    // the request and comes back through request.tag().
    startStoreRequest(indexUrl(tableTag == kRankingTag ? 0 : 1), tableTag, 30);
}

void StoreCategoryViewController::requestFinished(RQHTTPRequest& request) {
    // The indicator stops before the tag check, so an unknown tag still ends it.
    stopIndicator();
    const int tag = request.tag();
    if (tag != kRankingTag && tag != kCategoryTag)
        return;
    // Any answer for the tag clears the failed and loading flags, ends a pull and hides the
    // notice, even if the answer turns out to be unusable.
    failedFlag(tag) = false;
    loadingFlag(tag) = false;
    finishPull(tag);
    if (auto* table = tableWithTag(tag))
        showLoadFailed(*table, false);
    auto answer = SiteAnswer::cleanedJSON(request);
    if (!answer)
        return;
    const core::Value* data = answer->get("Data");
    // A Data that is missing, not an array, or empty leaves the list empty, so a later pull asks
    // again.
    if (!data || !data->asArray() || data->asArray()->empty())
        return;
    core::Value& list = listOf(tag);
    list = *data;
    // Entries that are not maps are left as they are. Each map entry gets imgName and imgPath
    // worked out from its ImageUrl.
    for (auto& e : *list.asArray()) {
        if (!e.asMap())
            continue;
        const std::string url = e["ImageUrl"].asString().value_or("");
        e.asMap()->set("imgName", StoreImageDownloader::cacheName(url));
        e.asMap()->set("imgPath", StoreImageDownloader::cachePath(url).string());
    }
    if (auto* table = tableWithTag(tag)) {
        auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
        line->setAutoresizingMask(ui::FlexibleWidth);
        table->setTableFooterView(line);
        table->reloadData();
    }
}

void StoreCategoryViewController::requestFailed(RQHTTPRequest& request) {
    const int tag = request.tag();
    // For a tag with no table, only the indicator is stopped.
    if (auto* table = tableWithTag(tag)) {
        table->setTableFooterView(nullptr);
        table->reloadData();
        // No answer at all: the page says so rather than stay blank, and
        // asks again once the site answers.
        failedFlag(tag) = true;
        loadingFlag(tag) = false;
        showLoadFailed(*table, true);
        finishPull(tag);
        waitForSite();
    }
    stopIndicator();
}

const core::Value* StoreCategoryViewController::entry(int tag, int64_t row) const {
    // Every tag other than kRankingTag reads m_arrFenLei, but the check below rejects any tag that
    // is neither list's.
    const core::Value& list = tag == kRankingTag ? m_arrPaiHang : m_arrFenLei;
    if ((tag != kRankingTag && tag != kCategoryTag) || !list.asArray() || row < 0 ||
        static_cast<size_t>(row) >= list.asArray()->size())
        return nullptr;
    return &(*list.asArray())[static_cast<size_t>(row)];
}

int64_t StoreCategoryViewController::numberOfRows(ui::TableView& table, int64_t) {
    if (table.tag() != kRankingTag && table.tag() != kCategoryTag)
        return 0;
    const core::Value& list = listOf(table.tag());
    return list.asArray() ? static_cast<int64_t>(list.asArray()->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> StoreCategoryViewController::cellForRow(ui::TableView& table,
                                                                           const ui::IndexPath& ip) {
    // Each table has its own identifier, so cells are only reused within the same table.
    const std::string identifier = table.tag() == kRankingTag ? "Idt0" : "Idt1";
    auto cell = std::dynamic_pointer_cast<BookCategoryCell>(table.dequeueReusableCell(identifier));
    if (!cell) {
        cell = BookCategoryCell::initWithRowHeight(table.rowHeight, ui::TableViewCellStyle::Subtitle, identifier);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
        cell->accessoryType = ui::TableViewCellAccessory::DisclosureIndicator;
    }
    const core::Value* e = entry(table.tag(), ip.row);
    if (!e)
        return cell;
    cell->setBgColor(rowBackground(ip.row));
    cell->lblMain().setText((*e)["Name"].asString().value_or(""));
    cell->lblSub().setText((*e)["Description"].asString().value_or(""));
    cell->showIcon(!m_isNoImageMode);
    // In no-image mode the icon is hidden and its image cleared, so a reused cell shows no old
    // picture.
    if (m_isNoImageMode) {
        cell->imgIcon().setImage(gfx::Image());
    } else {
        // The cached path is shown at once. A download is asked for only while the table rests.
        cell->reloadImageByPath((*e)["imgPath"].asString().value_or(""));
        if (!table.isDragging() && !table.isDecelerating())
            downImageWithImageUrl((*e)["ImageUrl"].asString().value_or(""), ip, table.tag());
    }
    return cell;
}

void StoreCategoryViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    const core::Value* e = entry(table.tag(), ip.row);
    if (!e)
        return;
    std::shared_ptr<ui::ViewController> list;
    const std::string name = (*e)["Name"].asString().value_or("");
    // Rankings open a top-book list by TopId, and categories open a book list by ChannelId. Either
    // id defaults to 0 when missing.
    if (table.tag() == kRankingTag) {
        const RankingIndexEntry& ranking = *e;
        auto top = StoreTopBookController::create();
        top->setTopId(ranking["TopId"].asInt().value_or(0));
        list = top;
    } else {
        const ChannelIndexEntry& channel = *e;
        auto books = StoreCategoryBookController::create();
        books->setChannelId(channel["ChannelId"].asInt().value_or(0));
        list = books;
    }
    list->setTitle(name);
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

void StoreCategoryViewController::downImageWithImageUrl(const std::string& url, const ui::IndexPath& ip, int tableTag) {
    // Nothing is downloaded in no-image mode or for an empty address.
    if (!m_isNoImageMode && !url.empty())
        StoreImageDownloader::beginDownloading(url, tableTag, -1, ip);
}

void StoreCategoryViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    // The strip's marker moves at half the paging offset: an offset of 320 puts it at 160.
    if (&scroll == m_bottomScroll.get())
        m_sectionView->setButtonImagePositionWithOriginX(static_cast<int>(scroll.contentOffset().x / 2));
    else if (auto* header = refreshHeader(scroll.tag()))
        header->refreshScrollViewDidScroll(scroll);
}

void StoreCategoryViewController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    if (!willDecelerate)
        whenScrollStop(scroll);
    // The paging scroll has no pull header, so only table scrolls reach one.
    if (&scroll != m_bottomScroll.get())
        if (auto* header = refreshHeader(scroll.tag()))
            header->refreshScrollViewDidEndDragging(scroll);
}

void StoreCategoryViewController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    whenScrollStop(scroll);
}

void StoreCategoryViewController::loadVisibleIcons(ui::TableView& table) {
    const core::Value& list = listOf(table.tag());
    if (!list.asArray() || list.asArray()->empty())
        return;
    for (const auto& ip : table.indexPathsForVisibleRows())
        if (const core::Value* e = entry(table.tag(), ip.row))
            downImageWithImageUrl((*e)["ImageUrl"].asString().value_or(""), ip, table.tag());
}

void StoreCategoryViewController::whenScrollStop(ui::ScrollView& scroll) {
    if (&scroll == m_bottomScroll.get()) {
        // The page is clamped to 0 or 1. For a width of 320, an offset of 500 gives nearestPage 2,
        // which is clamped to 1.
        m_currPage = std::clamp(nearestPage(scroll.contentOffset().x, scroll.bounds().size.width), 0, 1);
        requestRecommend(m_currPage == 0 ? kRankingTag : kCategoryTag);
        m_sectionView->setButtonImagePositionWithIndex(m_currPage);
        if (auto* table = tableWithTag(m_currPage == 0 ? kRankingTag : kCategoryTag))
            loadVisibleIcons(*table);
        return;
    }
    // A table that stops is reloaded in full, and then the icons for its visible rows are asked
    // for.
    if (scroll.tag() == kRankingTag || scroll.tag() == kCategoryTag) {
        auto& table = static_cast<ui::TableView&>(scroll);
        table.reloadData();
        loadVisibleIcons(table);
    }
}

void StoreCategoryViewController::horizontalScrollButtonClick(ui::Button&, int index) {
    // m_currPage is set before the animated scroll ends; whenScrollStop works it out again from
    // the offset if it is called.
    m_currPage = index;
    m_bottomScroll->scrollToPage(index, true);
    requestRecommend(index == 0 ? kRankingTag : kCategoryTag);
}

void StoreCategoryViewController::storeImageDown(const core::Value& note) {
    // Failed downloads, and any note that arrives in no-image mode, are ignored.
    if (!note["success"].asBool().value_or(false) || m_isNoImageMode)
        return;
    const int tag = static_cast<int>(note["tag"].asInt().value_or(0));
    if (tag != kRankingTag && tag != kCategoryTag)
        return;
    const core::Value* ip = note.get("idxPath");
    if (!ip)
        return;
    // A note without a row gets -1, which entry rejects.
    const ui::IndexPath path{(*ip)["section"].asInt().value_or(0), (*ip)["row"].asInt().value_or(-1)};
    if (!entry(tag, path.row))
        return;
    if (auto* table = tableWithTag(tag))
        if (auto* cell = dynamic_cast<BookCategoryCell*>(table->cellForRow(path))) {
            cell->showIcon(true);
            cell->reloadImageByPath(note["cover"].asString().value_or(""));
        }
}

void StoreCategoryViewController::switchImageMode() {
    // The reload lets cellForRow show or clear the icons according to the current mode.
    for (const auto& t : m_arrTables)
        t->reloadData();
}

} // namespace pw
