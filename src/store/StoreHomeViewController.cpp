/*
 * Runs the store's home tab: a table of recommendation groups under an auto-scrolling carousel
 * header, with a pull-to-refresh header hidden above. viewDidLoad builds the views, subscribes to
 * image-download notifications and asks for both the carousel and the group list. requestFinished
 * fills m_data and adds each entry's cached image name and path, while requestFailed marks the
 * page failed and waits for the site. Covers are fetched only for rows shown while the table is
 * still. A pull, a tab reselect or the site's return go through askForWhatIsMissing, which asks
 * again only for what failed or is empty.
 */
#include "store/StoreHomeViewController.h"

#include "foundation/frame/CheckNetwork.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/BookChannelInfoCell.h"
#include "store/StoreBookDetailsController.h"
#include "store/StoreChannelBooksController.h"
#include "store/StoreImageDownloader.h"

namespace pw {

StoreHomeViewController::~StoreHomeViewController() {
    // The carousel's timer holds it; nothing may step a strip whose screen is gone.
    stopTopAutoScroll();
    // Also drops the group list and clears both failure flags.
    clean();
}

void StoreHomeViewController::viewDidLoad() {
    // The table fills the view and follows its size through rotations.
    m_recTable = ui::TableView::create(view()->bounds());
    m_recTable->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_recTable->separatorStyle = ui::TableViewSeparatorStyle::None;
    auto me = std::static_pointer_cast<StoreHomeViewController>(shared_from_this());
    m_recTable->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
    m_recTable->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    m_recTable->setTag(kTableTag);
    m_recTable->rowHeight = 100;
    m_recTable->setBackgroundColor(tableBackground());
    view()->addSubview(m_recTable);
    // A carousel 115 points high serves as the table header, so it scrolls away with the rows.
    m_topScroll = ui::View::create<AutoHorizontalScroll>(gfx::Rect{0, 0, view()->bounds().size.width, 115});
    m_topScroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleBottomMargin);
    m_topScroll->setDelegate(std::static_pointer_cast<AutoHorizontalScrollDelegate>(me));
    m_recTable->setTableHeaderView(m_topScroll);
    // At y = -60 the 60-point refresh header sits just above the table's top, seen only when the
    // table is pulled down.
    m_refreshHeader = MyRefreshTableHeaderView::initWithFrame({0, -60, view()->bounds().size.width, 60});
    m_refreshHeader->setDelegate(std::static_pointer_cast<MyRefreshTableHeaderDelegate>(me));
    m_recTable->addSubview(m_refreshHeader);
    StoreBaseViewController::viewDidLoad();
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // The callback holds a weak pointer, so a notification after the screen is gone does nothing.
    m_imageToken = core::NotificationCenter::defaultCenter().addObserver(
        StoreImageDownloader::kNotification, [weak](const core::Notification& n) {
            if (auto s = weak.lock())
                static_cast<StoreHomeViewController*>(s.get())->storeImageDown(n.payload);
        });
    m_topScroll->setShowPicture(!m_isNoImageMode);
    startIndicator();
    m_topScroll->startRequestData();
    requestRecommend();
    CheckNetwork::checkNetWork();
}

void StoreHomeViewController::viewDidUnload() {
    StoreBaseViewController::viewDidUnload();
    clean();
}

void StoreHomeViewController::clean() {
    m_data = core::Value();
    m_refreshHeader.reset();
    m_loadFailed = m_carouselFailed = false;
}

void StoreHomeViewController::requestRecommend() {
    startIndicator();
    startStoreRequest(recommendListUrl(), 0, 20);
}

void StoreHomeViewController::requestFinished(RQHTTPRequest& request) {
    stopIndicator();
    // Any answer, even one that fails to parse, clears the failure state and its notice and ends a
    // pull.
    m_loadFailed = false;
    showLoadFailed(*m_recTable, false);
    finishPull();
    auto answer = SiteAnswer::cleanedJSON(request);
    if (!answer)
        return;
    const core::Value* data = answer->get("Data");
    // A Data that is missing or not an array leaves an empty Value, which numberOfRows counts as
    // zero rows.
    m_data = data && data->asArray() ? *data : core::Value();
    // An empty or missing list leaves the table as it was, with no footer line.
    if (!m_data.asArray() || m_data.asArray()->empty())
        return;
    for (auto& e : *m_data.asArray()) {
        if (!e.asMap())
            continue;
        const std::string url = e["ImageUrl"].asString().value_or("");
        // Name and path come from ImageUrl, so cellForRow can show a cover already on disk before
        // any download finishes.
        e.asMap()->set("imgName", StoreImageDownloader::cacheName(url));
        e.asMap()->set("imgPath", StoreImageDownloader::cachePath(url).string());
    }
    auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
    line->setAutoresizingMask(ui::FlexibleWidth);
    m_recTable->setTableFooterView(line);
    m_recTable->reloadData();
}

void StoreHomeViewController::requestFailed(RQHTTPRequest&) {
    stopIndicator();
    finishPull();
    // No answer at all: the page says so rather than stay blank, and asks
    // again once the site answers.
    m_loadFailed = true;
    // The notice shows only over an empty table; groups from an earlier answer stay on screen.
    if (!hasGroups())
        showLoadFailed(*m_recTable, true);
    waitForSite();
}

void StoreHomeViewController::autoHorizontalRequestDataSuccess() {
    m_carouselFailed = false;
    stopIndicator();
}

void StoreHomeViewController::autoHorizontalRequestDataFailed() {
    m_carouselFailed = true;
    stopIndicator();
}

// Returns true only when the group list was asked for; a carousel retry alone returns false, so a
// pull that retried only the carousel is ended by its caller at once.
bool StoreHomeViewController::askForWhatIsMissing() {
    bool asked = false;
    if (!hasGroups()) {
        requestRecommend();
        asked = true;
    }
    if (m_carouselFailed && m_topScroll) {
        // Cleared when asking; autoHorizontalRequestDataFailed sets it again if this try fails
        // too.
        m_carouselFailed = false;
        startIndicator();
        m_topScroll->startRequestData();
    }
    return asked;
}

void StoreHomeViewController::loadAgainAfterFailure() {
    // An ask under way (a pull's) answers for itself.
    if (m_loadFailed && isViewLoaded() && m_recTable && requestsInFlight() == 0)
        askForWhatIsMissing();
}

// A pull asks again for a page that holds nothing; a page that has its
// groups keeps them (they are asked for once per view).
void StoreHomeViewController::refreshTableHeaderDidTriggerRefresh(MyRefreshTableHeaderView&) {
    // An ask already under way ends the pull when it answers.
    if (requestsInFlight() > 0)
        return;
    // For example, with groups shown and the carousel loaded, nothing is asked and the pull ends
    // here.
    if (!askForWhatIsMissing())
        finishPull();
}

void StoreHomeViewController::finishPull() {
    // Ends only a pull that is in progress, so both request callbacks can call it every time.
    if (m_refreshHeader && m_recTable && m_refreshHeader->isLoadingNow())
        m_refreshHeader->refreshScrollViewDataSourceDidFinishedLoading(*m_recTable);
}

const RecommendGroupEntry* StoreHomeViewController::entry(int64_t row) const {
    const auto* list = m_data.asArray();
    // A negative row or one at or past the end gives null, which cellForRow and didSelectRow treat
    // as nothing to show.
    if (!list || row < 0 || static_cast<size_t>(row) >= list->size())
        return nullptr;
    return &(*list)[static_cast<size_t>(row)];
}

int64_t StoreHomeViewController::numberOfRows(ui::TableView&, int64_t) {
    return m_data.asArray() ? static_cast<int64_t>(m_data.asArray()->size()) : 0;
}

std::shared_ptr<ui::TableViewCell> StoreHomeViewController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    auto cell = std::dynamic_pointer_cast<BookChannelInfoCell>(table.dequeueReusableCell("Idt0"));
    if (!cell) {
        // Made at height 100 to match the table's rowHeight, under the reuse id "Idt0".
        cell = BookChannelInfoCell::initWithRowHeight(100, ui::TableViewCellStyle::Default, "Idt0");
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
        cell->accessoryType = ui::TableViewCellAccessory::DisclosureIndicator;
    }
    const RecommendGroupEntry* e = entry(ip.row);
    if (!e)
        return cell;
    cell->setBgColor(rowBackground(ip.row));
    cell->lblName().setText((*e)["Name"].asString().value_or(""));
    cell->lblDescription().setText((*e)["Description"].asString().value_or(""));
    cell->loadChannelImage(static_cast<int>((*e)["SiteType"].asInt().value_or(0)));
    cell->showIcon(!m_isNoImageMode);
    if (m_isNoImageMode) {
        // A reused cell would keep its old cover, so in no-image mode its image is cleared.
        cell->imgIcon().setImage(gfx::Image());
    } else {
        cell->reloadImageByPath((*e)["imgPath"].asString().value_or(""));
        // No downloads start while the table moves; whenScrollStop starts them for the visible
        // rows once it stops.
        if (!table.isDragging() && !table.isDecelerating())
            downImageWithImageUrl((*e)["ImageUrl"].asString().value_or(""), ip, table.tag());
    }
    return cell;
}

void StoreHomeViewController::downImageWithImageUrl(const std::string& url, const ui::IndexPath& ip, int tableTag) {
    // Nothing is fetched in no-image mode or for an entry without a URL.
    if (!m_isNoImageMode && !url.empty())
        StoreImageDownloader::beginDownloading(url, tableTag, -1, ip);
}

void StoreHomeViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    const RecommendGroupEntry* e = entry(ip.row);
    if (!e)
        return;
    auto list = StoreChannelBooksController::create();
    // An entry without RecommendId opens group 0.
    list->setGroupId((*e)["RecommendId"].asInt().value_or(0));
    list->setTitle((*e)["Name"].asString().value_or(""));
    if (auto* nav = navigationController())
        nav->pushViewController(list, true);
}

void StoreHomeViewController::scrollViewDidScroll(ui::ScrollView& scroll) {
    if (m_refreshHeader && &scroll == m_recTable.get())
        m_refreshHeader->refreshScrollViewDidScroll(scroll);
}

void StoreHomeViewController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    // A drag that ends with no deceleration is already a stop; otherwise
    // scrollViewDidEndDecelerating handles it.
    if (!willDecelerate && &scroll == m_recTable.get())
        whenScrollStop(m_recTable.get());
    if (m_refreshHeader && &scroll == m_recTable.get())
        m_refreshHeader->refreshScrollViewDidEndDragging(scroll);
}

void StoreHomeViewController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    if (&scroll == m_recTable.get())
        whenScrollStop(m_recTable.get());
}

void StoreHomeViewController::whenScrollStop(ui::TableView* table) {
    if (!table || !m_data.asArray() || m_data.asArray()->empty())
        return;
    for (const auto& ip : table->indexPathsForVisibleRows())
        if (const RecommendGroupEntry* e = entry(ip.row))
            downImageWithImageUrl((*e)["ImageUrl"].asString().value_or(""), ip, table->tag());
}

void StoreHomeViewController::storeImageDown(const core::Value& note) {
    // Only successful downloads tagged with this table's tag count; a note without a tag compares
    // unequal and is dropped.
    if (note["tag"].asInt() != kTableTag || !note["success"].asBool().value_or(false) || m_isNoImageMode)
        return;
    const core::Value* ip = note.get("idxPath");
    if (!ip)
        return;
    // A missing row reads as -1, which entry rejects, so such a note changes nothing.
    const ui::IndexPath path{(*ip)["section"].asInt().value_or(0), (*ip)["row"].asInt().value_or(-1)};
    if (!entry(path.row))
        return;
    // Only a cell the table hands back for that path is updated.
    if (auto* cell = dynamic_cast<BookChannelInfoCell*>(m_recTable->cellForRow(path))) {
        cell->showIcon(true);
        cell->reloadImageByPath(note["cover"].asString().value_or(""));
    }
}

void StoreHomeViewController::switchImageMode() {
    // The carousel gets the opposite of the current flag; when the flag is off, the carousel asks
    // for its data again, and the table reloads so every cell picks up the mode.
    m_topScroll->enterNoImageMode(!m_isNoImageMode);
    if (!m_isNoImageMode) {
        startIndicator();
        m_topScroll->startRequestData();
    }
    m_recTable->reloadData();
}

void StoreHomeViewController::stopTopAutoScroll() {
    if (m_topScroll)
        m_topScroll->stopAutoScroll();
}

void StoreHomeViewController::autoHorizontalScrollButtonClick(ui::Button&, int, long rzBookId) {
    // A tapped carousel book opens its details in this tab's stack.
    auto details = StoreBookDetailsController::create();
    details->rzBookId = rzBookId;
    if (auto* nav = navigationController())
        nav->pushViewController(details, true);
}

} // namespace pw
