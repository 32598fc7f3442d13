/*
 * Shows one shelf page as either a grid table of book tiles or an empty-shelf guide, each with a
 * search header. setAllBooks takes the shelf's books; archiveCategoryBooks filters them into
 * m_categoryBooks, which holds pointers into those books, and handleSearch narrows them into
 * m_searchResult. The table's data source methods lay these out m_lineBookNum to a row. setup runs
 * once and registers observers that update only the visible tiles for covers, downloads, edit-mode
 * selection and new-chapter badges; tiles scrolled in later take their state from the shelf host
 * in fillTile.
 */
#include "shelf/BookcaseTable.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/Utils.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "shelf/BookcaseBookUnit.h"
#include "shelf/BookcaseTableViewCell.h"
#include "shelf/BooklistSections.h"
#include "shelf/GridLayout.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/ShelfHost.h"
#include "shelf/ShelfNotifications.h"
#include "site/SiteRecords.h"
#include "site/WholeBookShortfall.h"

namespace pw {

namespace {

// Cells of the two orientations are kept apart in the reuse queue, since their rows hold different
// tile counts.
constexpr const char* kLandscapeCell = "BookcaseTableLandscapeCell";
constexpr const char* kPortraitCell = "BookcaseTablePortraitCell";

// Ids come as integers or decimal strings: 42 and "42" both give 42, while a string stoll cannot
// read, or one out of range, gives nullopt.
std::optional<int64_t> idOf(const core::Value& v) {
    if (auto i = v.asInt())
        return i;
    if (auto s = v.asString()) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

BookcaseTable::BookcaseTable() : m_tablet(currentDeviceKind() == DeviceKind::Tablet) {}

std::shared_ptr<BookcaseTable> BookcaseTable::create() {
    return View::create<BookcaseTable>();
}

// Shelf type 1 offers to sync the bookcase, with its own text for the recent-reading page; every
// other type offers to import a local book.
const char* BookcaseTable::guideText(int shelf, bool recentReadPage) {
    if (shelf != 1)
        return "目前还没有书籍，试试点此导入本地电子书吧。";
    return recentReadPage ? "您还没有开始阅读，试试点此同步墨川书架，或向左滑动去其他书架看看吧。"
                          : "目前还没有书籍。试试点此同步墨川书架，或到墨川书库看看吧。";
}

void BookcaseTable::setAllBooks(ShelfBooks books) {
    // An equal list keeps the filtered and search lists. A new list empties them first, since they
    // point into the old books, and they stay empty until archiveCategoryBooks runs again.
    if (books == m_allBooks)
        return;
    m_categoryBooks.clear();
    m_searchResult.clear();
    m_allBooks = std::move(books);
}

void BookcaseTable::setup() {
    // Runs once per table; later calls return at once, so observers are never registered twice.
    if (m_hasSetup)
        return;
    m_hasSetup = true;
    m_searchResult.clear();
    setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin | ui::FlexibleHeight);
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);

    m_observers.clear();
    auto& center = core::NotificationCenter::defaultCenter();
    std::weak_ptr<View> weak = weak_from_this();
    // Each observer holds the table weakly and drops the notification once the table is gone; the
    // returned registrations are kept in m_observers.
    auto on = [&](const char* name, void (BookcaseTable::*fn)(const core::Notification&)) {
        m_observers.push_back(center.addObserver(name, [weak, fn](const core::Notification& n) {
            if (auto self = std::static_pointer_cast<BookcaseTable>(weak.lock()))
                ((*self).*fn)(n);
        }));
    };
    on(shelfnote::BookCoverReload, &BookcaseTable::reloadBookCover);
    for (const char* name : {shelfnote::BookAllDownBegin, shelfnote::BookAllDownProgress, shelfnote::BookAllDownSuccess,
                             shelfnote::BookAllDownFailed})
        on(name, &BookcaseTable::updateDownProgress);
    on(shelfnote::MultiBookAllDownBegin, &BookcaseTable::updateMultiDownProgress);
    on(shelfnote::BookTapWhenEditing, &BookcaseTable::bookTapWhenEditing);
    m_observers.push_back(center.addObserver(shelfnote::SelectAllBooksWhenEditing, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<BookcaseTable>(weak.lock()))
            self->bookAllSelectedWhenEditing();
    }));
    m_observers.push_back(center.addObserver(shelfnote::CancelSelectAllBooksWhenEditing, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<BookcaseTable>(weak.lock()))
            self->bookAllSelectedCancelWhenEditing();
    }));
    on(shelfnote::UpdateBooksNewImage, &BookcaseTable::updateBooksNewImage);

    // Slots per row are computed before the first table build, so its rows match the current
    // bounds.
    computeEachLineBookNumber();
    m_rowHeight = GridLayout::rowHeight(m_tablet);
    // A search page always gets the table. Any other page gets it only if archiveCategoryBooks has
    // already found books, and the guide otherwise.
    if (m_isSearchPage || !m_categoryBooks.empty())
        genTable();
    else
        genUserGuide();
}

void BookcaseTable::computeEachLineBookNumber() {
    m_lineBookNum = GridLayout::tilesPerRow(m_tablet, bounds().width(), bounds().height());
}

std::string BookcaseTable::searchText() const {
    if (m_searchView)
        return m_searchView->schBar()->text();
    return {};
}

void BookcaseTable::archiveCategoryBooks() {
    // Pointers into *m_allBooks stay valid only while that list is unchanged; setAllBooks keeps
    // this true by clearing them on each change.
    m_categoryBooks.clear();
    if (m_allBooks) {
        for (const BookRecord& b : *m_allBooks) {
            if (m_isSearchPage) {
                m_categoryBooks.push_back(&b);
            } else if (m_isRecentReadPage) {
                // On shelf type 1 the recent-reading page leaves out books whose lstReadt is -1;
                // on other types it keeps every book.
                if (bookcaseType != 1 || b.lstReadt != -1)
                    m_categoryBooks.push_back(&b);
            } else if (b.cid == m_categoryId) {
                m_categoryBooks.push_back(&b);
            }
        }
    }
    // An active search is redone against the new list, so its results never point at books that
    // were dropped.
    if (m_isSearchPage || getIsSearching())
        handleSearch();
}

void BookcaseTable::archiveCategoryBooksAndRefreshTable() {
    archiveCategoryBooks();
    // A guide page whose books arrive (a store download, a first reading, a
    // move into the category) takes its table at once: the guide says the
    // shelf is empty. A table page whose books all go keeps its empty table.
    const bool guideShown = !m_tableView || m_tableView->isHidden();
    if (guideShown && !m_categoryBooks.empty())
        genTable();
    if (m_tableView)
        SearchHeaderView::reloadKeepingHidden(*m_tableView);
}

void BookcaseTable::handleSearch() {
    // Results are cleared first, so an ended search, an empty list or empty text all leave no
    // results.
    m_searchResult.clear();
    const std::string text = searchText();
    if (!getIsSearching() || m_categoryBooks.empty() || text.empty())
        return;
    for (const BookRecord* b : m_categoryBooks)
        if (BooklistSections::nameMatches(b->bname, text))
            m_searchResult.push_back(b);
}

std::shared_ptr<SearchHeaderView> BookcaseTable::makeHeader(bool guide) {
    auto header = SearchHeaderView::create({0, 0, bounds().width(), 44});
    // Only the table's header gets this table as its search bar delegate.
    if (guide)
        header->showGuide();
    else
        header->schBar()->setDelegate(std::static_pointer_cast<BookcaseTable>(shared_from_this()));
    // The sync button starts disabled in edit mode; handlerEditSwitcher updates it afterwards.
    header->btnSyncBookcase()->setEnabled(!m_isEditing);
    std::weak_ptr<View> weak = weak_from_this();
    header->btnSyncBookcase()->addTarget(
        [weak](ui::Control&) {
            if (auto self = std::static_pointer_cast<BookcaseTable>(weak.lock()))
                self->syncBookcaseOrImportLocalbook();
        },
        ui::ControlEventTouchUpInside);
    return header;
}

void BookcaseTable::genTable() {
    // The table is built once and afterwards only shown; this table serves as its data source and
    // as both delegates.
    if (!m_tableView) {
        m_tableView = ui::TableView::create(bounds());
        m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        auto self = std::static_pointer_cast<BookcaseTable>(shared_from_this());
        m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
        m_tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
        m_tableView->setBackgroundColor(gfx::Color::clear());
        m_tableView->setOpaque(false);
        m_tableView->showsVerticalScrollIndicator = false;
        m_tableView->showsHorizontalScrollIndicator = false;
        m_tableView->separatorStyle = ui::TableViewSeparatorStyle::None;
        m_tableView->rowHeight = m_rowHeight;
        m_searchView = makeHeader(false);
        m_tableView->setTableHeaderView(m_searchView);
        addSubview(m_tableView);
        m_tableView->reloadData();
        // The search bar waits above the first row until the table is pulled down.
        if (!m_isSearchPage) {
            m_tableView->layoutIfNeeded();
            m_tableView->setContentOffset({0, SearchHeaderView::kHeight});
        }
    }
    // Table and guide are swapped by hiding them, never by removing them, so each keeps its state
    // for the next swap.
    if (m_guideView)
        m_guideView->setHidden(true);
    m_tableView->setHidden(false);
}

void BookcaseTable::genUserGuide() {
    // The search bar is dismissed first, so no keyboard stays up over the guide.
    if (m_searchView)
        m_searchView->schBar()->resignFirstResponder();
    if (!m_guideView) {
        m_guideView = View::create<View>(bounds());
        m_guideView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        m_guideView->setBackgroundColor(gfx::Color::clear());
        m_guideView->setOpaque(false);
        m_guidSearchView = makeHeader(true);
        m_guideView->addSubview(m_guidSearchView);

        const gfx::Rect gb = m_guideView->bounds();
        // The label is centred vertically: in a guide 400 high it spans y 170 to 230, inset 10 on
        // each side.
        m_guideLabel = View::create<ui::Label>(gfx::Rect(10, gb.height() / 2 - 30, gb.width() - 20, 60));
        m_guideLabel->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
        m_guideLabel->setNumberOfLines(0);
        m_guideLabel->setBackgroundColor(gfx::Color::clear());
        m_guideLabel->setOpaque(false);
        m_guideLabel->setTextColor(gfx::Color::white());
        m_guideLabel->setShadowColor(gfx::Color::fromWhite(0.2, 0.9));
        m_guideLabel->setShadowOffset({0, 1});
        m_guideLabel->setTextAlignment(gfx::TextAlignment::Center);
        // The text is chosen only when the guide is first built.
        m_guideLabel->setText(guideText(bookcaseType, m_isRecentReadPage));
        m_guideLabel->setUserInteractionEnabled(true);
        std::weak_ptr<View> weak = weak_from_this();
        m_guideLabel->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer&) {
            if (auto self = std::static_pointer_cast<BookcaseTable>(weak.lock()))
                self->handleLabelTap();
        }));
        m_guideView->addSubview(m_guideLabel);
        addSubview(m_guideView);
    }
    m_guideView->setHidden(false);
    if (m_tableView)
        m_tableView->setHidden(true);
}

void BookcaseTable::handleLabelTap() {
    // In edit mode a tap on the guide does nothing.
    if (!m_isEditing)
        syncBookcaseOrImportLocalbook();
}

void BookcaseTable::syncBookcaseOrImportLocalbook() {
    // Shelf type 1 posts a sync request; other types call the host's import hook, but only when
    // one is set.
    hideKeyboard();
    if (bookcaseType == 1)
        core::NotificationCenter::defaultCenter().post(shelfnote::SyncBookcase);
    else if (ShelfHost::shared().importLocalBook)
        ShelfHost::shared().importLocalBook();
}

void BookcaseTable::hideKeyboard() {
    if (m_searchView)
        m_searchView->schBar()->resignFirstResponder();
}

void BookcaseTable::resetSearchPage() {
    if (m_searchView)
        m_searchView->schBar()->setText("");
    m_searchResult.clear();
    if (m_tableView)
        m_tableView->reloadData();
}

void BookcaseTable::didRotate() {
    if (m_tableView)
        SearchHeaderView::reloadKeepingHidden(*m_tableView);
}

void BookcaseTable::textDidChange(ui::SearchBar&, const std::string& text) {
    // Only text cleared to empty is handled here: it ends the search and restores the full list.
    // Typed text waits for the search button.
    if (!text.empty())
        return;
    m_isSearching = false;
    handleSearch();
    if (m_tableView)
        m_tableView->reloadData();
}

void BookcaseTable::searchBarSearchButtonClicked(ui::SearchBar&) {
    // The flag is set before handleSearch, which returns no results while not searching.
    m_isSearching = true;
    handleSearch();
    if (m_tableView)
        m_tableView->reloadData();
}

int64_t BookcaseTable::numberOfRows(ui::TableView&, int64_t) {
    // With no book list yet there are no rows. Otherwise slots per row are recomputed each time,
    // since the bounds change on rotation.
    if (!m_allBooks)
        return 0;
    computeEachLineBookNumber();
    const size_t n = getIsSearching() ? m_searchResult.size() : m_categoryBooks.size();
    return GridLayout::rowCount(static_cast<int>(n), m_lineBookNum);
}

std::shared_ptr<ui::TableViewCell> BookcaseTable::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    computeEachLineBookNumber();
    const bool landscape = bounds().width() > bounds().height();
    const char* identifier = landscape ? kLandscapeCell : kPortraitCell;
    auto cell = std::static_pointer_cast<BookcaseTableViewCell>(table.dequeueReusableCell(identifier));
    // A cell made for the other orientation's slot count is never reused here.
    if (cell && static_cast<int>(cell->unitArray().size()) != m_lineBookNum)
        cell.reset();
    if (!cell) {
        cell = BookcaseTableViewCell::create(m_rowHeight, m_lineBookNum, identifier);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
    }
    const auto& books = getIsSearching() ? m_searchResult : m_categoryBooks;
    const GridLayout::RowRange range =
        GridLayout::rowRange(static_cast<int>(ip.row), m_lineBookNum, static_cast<int>(books.size()));
    // Book k goes to slot k % m_lineBookNum: with 3 to a row, book 4 fills slot 1 of its row.
    for (int k = range.first; k < range.end; ++k) {
        BookcaseBookUnit& tile = *cell->unitArray()[static_cast<size_t>(k % m_lineBookNum)];
        tile.setHidden(false);
        fillTile(tile, *books[static_cast<size_t>(k)]);
    }
    return cell;
}

void BookcaseTable::fillTile(BookcaseBookUnit& tile, const BookRecord& book) {
    tile.setBookId(book.bid);
    tile.setRzBookId(book.rzId);
    tile.setStatus(book.status);
    tile.setTag(book.rzId);
    tile.setFile(book.file);
    // A book with no cover path gets an empty one, so reloadImage shows the default cover.
    tile.setCoverImagePath(getImagePathByType(book.cover, book.type).value_or(std::string()));
    tile.lblType()->setText(book.type);
    tile.lblBookName()->setText(book.bname);
    tile.setIsEdit(m_isEditing);
    // In edit mode the selection comes from the shelf host, so tiles reused while scrolling show
    // the right mark.
    if (m_isEditing) {
        tile.setSelected(ShelfHost::shared().chosen(book.bid));
        tile.showChooseImage();
    }
    tile.reloadImage();
    tile.showNew(book.hasNewChapters());
    // A book whose whole-book download ended short says how many chapters it
    // lacks (更新全书 fetches them).
    const auto shortfall = WholeBookShortfall::of(book.rzId);
    tile.showShort(shortfall ? WholeBookShortfall::text(*shortfall) : std::string());
    // A book that is still downloading gets the bar at 0.01 until its next progress notification.
    if (ShelfHost::shared().downloading(book.rzId))
        tile.setupProgress(0.01f);
}

std::vector<BookcaseBookUnit*> BookcaseTable::visibleTiles() const {
    std::vector<BookcaseBookUnit*> tiles;
    // No table, or a hidden one while the guide shows, gives no tiles; hidden slots of a partial
    // row are skipped.
    if (!m_tableView || m_tableView->isHidden())
        return tiles;
    for (ui::TableViewCell* c : m_tableView->visibleCells())
        if (auto* cell = dynamic_cast<BookcaseTableViewCell*>(c))
            for (const auto& unit : cell->unitArray())
                if (!unit->isHidden())
                    tiles.push_back(unit.get());
    return tiles;
}

void BookcaseTable::handlerEditSwitcher(bool editing) {
    m_isEditing = editing;
    for (SearchHeaderView* header : {m_searchView.get(), m_guidSearchView.get()})
        if (header)
            header->btnSyncBookcase()->setEnabled(!editing);
    for (BookcaseBookUnit* tile : visibleTiles()) {
        if (editing) {
            // Entering edit mode shows every visible tile as unselected, whatever it showed
            // before.
            tile->setSelected(false);
            tile->showChooseImage();
            tile->setIsEdit(true);
        } else {
            tile->hideChooseImage();
            tile->setIsEdit(false);
        }
    }
}

void BookcaseTable::reloadBookCover(const core::Notification& n) {
    // A cover of the user's own book, made again: the tiles that show it.
    if (const auto cover = n.payload["cover"].asString()) {
        for (BookcaseBookUnit* tile : visibleTiles())
            if (tile->coverImagePath() == *cover)
                tile->reloadImage();
        return;
    }
    const auto id = idOf(n.payload["rzbid"]);
    if (!id)
        return;
    for (BookcaseBookUnit* tile : visibleTiles()) {
        if (tile->rzBookId() != *id)
            continue;
        tile->setCoverImagePath(AppPaths::coverFile(*id).string());
        tile->reloadImage();
        if (m_isEditing)
            tile->showChooseImage();
        // Only the first tile with this id is updated.
        break;
    }
}

void BookcaseTable::updateDownProgress(const core::Notification& n) {
    const DownloadNote& note = n.payload;
    const auto id = idOf(note["rzbid"]);
    const auto progress = note["progress"].asDouble();
    // A notification that lacks either the id or the progress is ignored.
    if (!id || !progress)
        return;
    for (BookcaseBookUnit* tile : visibleTiles()) {
        if (tile->rzBookId() != *id)
            continue;
        tile->setupProgress(static_cast<float>(*progress));
        // A progress of 1 or more, from any notification but Begin, ends the download, so the tile
        // also shows or clears its missing-chapter word.
        if (*progress >= 1.0 && n.name != shelfnote::BookAllDownBegin) {
            const auto shortfall = WholeBookShortfall::noteEnd(n);
            tile->showShort(shortfall ? WholeBookShortfall::text(*shortfall) : std::string());
        }
        if (m_isEditing)
            tile->showChooseImage();
        break;
    }
}

void BookcaseTable::updateMultiDownProgress(const core::Notification& n) {
    const core::Value& ids = n.payload["dictBids"];
    for (BookcaseBookUnit* tile : visibleTiles()) {
        // dictBids is keyed by the decimal rz id: a tile with rzBookId 42 matches the key "42".
        if (!ids.contains(std::to_string(tile->rzBookId())))
            continue;
        tile->setupProgress(0.01f);
        if (m_isEditing)
            tile->showChooseImage();
    }
}

void BookcaseTable::bookTapWhenEditing(const core::Notification& n) {
    // Taps outside edit mode are ignored here.
    if (!m_isEditing)
        return;
    const auto bid = idOf(n.payload["bid"]);
    if (!bid)
        return;
    for (BookcaseBookUnit* tile : visibleTiles()) {
        if (tile->bookId() != *bid)
            continue;
        // The main screen, registered first, has toggled its selection already;
        // without one the tile keeps the state its own tap gave it.
        if (ShelfHost::shared().isBookChosen)
            tile->setSelected(ShelfHost::shared().chosen(*bid));
        tile->showChooseImage();
    }
}

void BookcaseTable::bookAllSelectedWhenEditing() {
    markVisibleTiles(true);
}

void BookcaseTable::bookAllSelectedCancelWhenEditing() {
    markVisibleTiles(false);
}

void BookcaseTable::markVisibleTiles(bool selected) {
    // Only visible tiles change; tiles scrolled in later take their state from the shelf host in
    // fillTile.
    if (!m_isEditing)
        return;
    for (BookcaseBookUnit* tile : visibleTiles()) {
        tile->setSelected(selected);
        tile->showChooseImage();
    }
}

void BookcaseTable::updateBooksNewImage(const core::Notification& n) {
    // The badge flips only while the table is still, not during a drag or a deceleration.
    const bool animate = m_tableView && !m_tableView->isDragging() && !m_tableView->isDecelerating();
    // Payload keys are rz ids as decimal strings; tiles not named keep their badge as it is.
    for (BookcaseBookUnit* tile : visibleTiles())
        if (n.payload.contains(std::to_string(tile->rzBookId())))
            tile->showNew(true, animate);
}

} // namespace pw
