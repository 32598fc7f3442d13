/*
 * Runs the shared store book list. viewDidLoad builds the table from m_setup and makes this
 * controller its data source and delegate. It then asks for page 1 with the load-more footer
 * already loading, or for page 0 when the list is unpaged. Each answer goes through
 * takeListAnswer, which passes the cleaned JSON to the subclass's rowsOf and appends the rows it
 * returns. A failure goes through listFailed; if the list is still empty, it is marked failed so
 * that loadAgainAfterFailure can ask again once the site answers. Covers are asked for only while
 * the table rests, at most once per row in picture mode, and a cover note counts only when its tag
 * matches the table's.
 */
#include "store/StoreBookListController.h"

#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/StoreBookDetailsController.h"

namespace pw {

void StoreBookListController::viewDidLoad() {
    m_table = ui::TableView::create(view()->bounds());
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->separatorStyle = ui::TableViewSeparatorStyle::None;
    auto me = std::static_pointer_cast<StoreBookListController>(shared_from_this());
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    m_table->setTag(m_setup.tableTag);
    m_table->rowHeight = m_setup.rowHeight;
    m_table->setBackgroundColor(m_setup.background);
    // The default of -1 leaves the table's own section header height as it is.
    if (m_setup.sectionHeaderHeight >= 0)
        m_table->sectionHeaderHeight = m_setup.sectionHeaderHeight;
    addTable(m_table);
    StoreBaseViewController::viewDidLoad();
    // When false, the subclass sends the first request itself.
    if (!m_setup.requestsAtLoad)
        return;
    if (m_setup.paged) {
        // The footer is built before the first request, so it can show its loading state while
        // page 1 is on its way.
        genTableFooterView();
        m_refreshFooter->enterLoadingState();
        requestPage(1);
    } else {
        requestPage(0);
    }
}

void StoreBookListController::addTable(const std::shared_ptr<ui::TableView>& table) {
    view()->addSubview(table);
}

void StoreBookListController::viewDidUnload() {
    StoreBaseViewController::viewDidUnload();
    clean();
}

void StoreBookListController::clean() {
    // m_currPage is not reset here. Instead, m_hasData going false makes the next paged answer
    // restart the count at 0.
    m_arrBookData.clear();
    m_hasData = false;
    m_refreshFooter.reset();
}

void StoreBookListController::genTableFooterView() {
    // A second call keeps the first footer, so there is only ever one.
    if (m_refreshFooter)
        return;
    m_refreshFooter = MyRefreshTableFooterView::initWithFrame({0, 0, view()->bounds().size.width, 60});
    m_refreshFooter->setAutoresizingMask(ui::FlexibleWidth);
    m_refreshFooter->setDelegate(std::static_pointer_cast<StoreBookListController>(shared_from_this()));
    m_table->setTableFooterView(m_refreshFooter);
}

void StoreBookListController::requestPage(int page) {
    startIndicator();
    // The page number is passed where the category screen passes its table tag.
    startStoreRequest(pageUrl(page), page, 30);
}

void StoreBookListController::requestFinished(RQHTTPRequest& request) {
    takeListAnswer(request);
}

bool StoreBookListController::takeListAnswer(RQHTTPRequest& request) {
    stopIndicator();
    // Any answer, even one with no rows or no usable JSON, clears the failed state and hides its
    // notice.
    m_loadFailed = false;
    showLoadFailed(*m_table, false);
    std::optional<Rows> rows;
    if (auto answer = SiteAnswer::cleanedJSON(request))
        rows = rowsOf(*answer);
    // An unpaged answer with no rows is ignored and the old rows stay. A paged answer is taken
    // even when empty, and it still advances m_currPage.
    if (rows && (m_setup.paged || !rows->empty())) {
        if (!m_setup.paged) {
            // An unpaged list replaces all its rows on each answer and puts a footer line image
            // under them.
            m_arrBookData.clear();
            auto line = ui::View::create<ui::ImageView>(ui::BundleImage::named("v2_icon_main_psl.png"));
            line->setAutoresizingMask(ui::FlexibleWidth);
            m_table->setTableFooterView(line);
        } else if (!m_hasData) {
            m_currPage = 0;
        }
        m_hasData = true;
        m_arrBookData.insert(m_arrBookData.end(), rows->begin(), rows->end());
        if (m_setup.paged)
            ++m_currPage;
        // The subclass sees only the rows just added, before the reload shows them.
        pageAdded(*rows);
        m_table->reloadData();
    }
    // The footer is told that loading ended in every case, including answers that brought nothing.
    if (m_refreshFooter)
        m_refreshFooter->refreshScrollViewDataSourceDidFinishedLoading(*m_table);
    // Returns true for every request.
    return true;
}

void StoreBookListController::requestFailed(RQHTTPRequest&) {
    listFailed();
    // An empty list under "点击或向上拉加载更多" would read as the site's
    // answer: the list says it got none, and asks again once the site answers.
    if (m_arrBookData.empty()) {
        m_loadFailed = true;
        showLoadFailed(*m_table, true);
        waitForSite();
    }
}

void StoreBookListController::loadAgainAfterFailure() {
    // Acts only when the last request failed, the list is still empty and the table exists.
    if (!m_loadFailed || !m_arrBookData.empty() || !isViewLoaded() || !m_table)
        return;
    if (!m_setup.paged) {
        requestPage(0);
        return;
    }
    // As a pull on the footer would, unless one already runs.
    if (m_refreshFooter && m_refreshFooter->isLoadingNow())
        return;
    // Puts the footer back into its loading state, the same way a pull would.
    if (m_refreshFooter)
        m_refreshFooter->enterLoadingState();
    // After a failed first load m_currPage is still 0, so this asks for page 1.
    requestPage(m_currPage + 1);
}

void StoreBookListController::listFailed() {
    if (m_refreshFooter) {
        m_refreshFooter->refreshScrollViewDataSourceDidFinishedLoading(*m_table);
    } else {
        m_table->setTableFooterView(nullptr);
        m_table->reloadData();
    }
    stopIndicator();
}

void StoreBookListController::refreshTableFooterDidTriggerRefresh(MyRefreshTableFooterView&) {
    // After two pages have arrived, m_currPage is 2, so a pull asks for page 3.
    requestPage(m_currPage + 1);
}

std::shared_ptr<BookInfoTableCell> StoreBookListController::newCell(const std::string& identifier) {
    return BookInfoTableCell::create(identifier);
}

std::shared_ptr<ui::TableViewCell> StoreBookListController::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // Every row uses the one identifier "Idt0".
    auto cell = std::dynamic_pointer_cast<BookInfoTableCell>(table.dequeueReusableCell("Idt0"));
    if (!cell) {
        cell = newCell("Idt0");
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Blue;
        cell->accessoryType = ui::TableViewCellAccessory::DisclosureIndicator;
    }
    // For a row outside the data, the cell comes back unfilled, so a reused cell keeps what it
    // last showed.
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= m_arrBookData.size())
        return cell;
    const RZCellBookInfo& record = *m_arrBookData[static_cast<size_t>(ip.row)];
    cell->setBgColor(rowBackground(ip.row));
    cell->setIsNoImgMode(m_isNoImageMode);
    cell->setTbTag(table.tag());
    cell->rzBookId = record.bookId;
    cell->imageStatus = record.imageStatus;
    cell->lblBookName().setText(record.bookName);
    cell->lblAuthor().setText(record.authorName);
    cell->lblChapterName().setText(record.chapterName);
    cell->lblLstUpdateTime().setText(record.chapterUpdateTime);
    // The subclass hook runs after the shared fields are set and before the image is reloaded.
    fillCell(*cell, record, ip);
    cell->reloadImage();
    // No covers are asked for during a drag or deceleration; whenScrollStop asks for the visible
    // rows once the table stops.
    if (!table.isDragging() && !table.isDecelerating())
        askCover(*cell, ip);
    return cell;
}

void StoreBookListController::askCover(BookInfoTableCell& cell, const ui::IndexPath& ip) {
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= m_arrBookData.size())
        return;
    auto& marks = dictDownMark();
    // Marks are kept by index path. They are only set in picture mode, so in no-image mode the
    // call goes through every time, and rows seen then are still asked for after switching to
    // pictures.
    if (marks[ip])
        return;
    if (!m_isNoImageMode)
        marks[ip] = true;
    const RZCellBookInfo& record = *m_arrBookData[static_cast<size_t>(ip.row)];
    cell.downImageWithRZBookId(record.bookId, record.imageStatus, m_isNoImageMode, ip, m_table->tag());
}

void StoreBookListController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    if (ip.row < 0 || static_cast<size_t>(ip.row) >= m_arrBookData.size())
        return;
    auto details = StoreBookDetailsController::create();
    details->rzBookId = m_arrBookData[static_cast<size_t>(ip.row)]->bookId;
    if (auto* nav = navigationController())
        nav->pushViewController(details, true);
}

void StoreBookListController::scrollViewDidScroll(ui::ScrollView& scroll) {
    // Only the list's own table drives the footer.
    if (m_refreshFooter && &scroll == m_table.get())
        m_refreshFooter->refreshScrollViewDidScroll(scroll);
}

void StoreBookListController::scrollViewDidEndDragging(ui::ScrollView& scroll, bool willDecelerate) {
    // A drag that ends without momentum has already stopped; otherwise
    // scrollViewDidEndDecelerating handles it.
    if (!willDecelerate)
        whenScrollStop(scroll);
    if (m_refreshFooter && &scroll == m_table.get())
        m_refreshFooter->refreshScrollViewDidEndDragging(scroll);
}

void StoreBookListController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    whenScrollStop(scroll);
}

void StoreBookListController::whenScrollStop(ui::ScrollView& scroll) {
    // Other scroll views, and an empty list, are ignored.
    if (&scroll != m_table.get() || m_arrBookData.empty())
        return;
    for (const auto& ip : m_table->indexPathsForVisibleRows())
        if (auto* cell = dynamic_cast<BookInfoTableCell*>(m_table->cellForRow(ip)))
            askCover(*cell, ip);
}

void StoreBookListController::switchImageMode() {
    if (m_table)
        m_table->reloadData();
}

void StoreBookListController::storeBookCoverDown(bool, int tag, int, int64_t, const std::optional<ui::IndexPath>& ip,
                                                 const std::string&) {
    // A note for another list, identified by a different tag, or a note without an index path is
    // ignored. The cell is reloaded only if the table returns one for that path.
    if (!m_table || tag != m_table->tag() || !ip)
        return;
    if (auto* cell = dynamic_cast<BookInfoTableCell*>(m_table->cellForRow(*ip)))
        cell->reloadImage();
}

} // namespace pw
