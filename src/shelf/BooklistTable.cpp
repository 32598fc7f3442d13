/*
 * Builds and drives the list shelf's table. It sorts the shelf's books into one row list per
 * category, serves those lists to the table as sections, and updates the visible rows when shelf
 * notifications arrive. genListWithFrame must run first: it archives the sections, creates the
 * table and the search header, and registers this object as data source and delegates through
 * shared_from_this, so the object must already be owned by a shared_ptr (see create). Every reload
 * goes through archiveCategoryBooks, which rebuilds the rows and the counts together from the
 * categories, the books, the search state and the search text. The rows are raw pointers into
 * m_allBooks, so replacing the books clears them.
 */
#include "shelf/BooklistTable.h"

#include <algorithm>

#include "foundation/paths/AppPaths.h"
#include "foundation/util/Utils.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shelf/BookSelection.h"
#include "shelf/BooklistCell.h"
#include "shelf/LastReadText.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/ShelfHost.h"
#include "shelf/ShelfNotifications.h"
#include "site/SiteRecords.h"
#include "site/WholeBookShortfall.h"

namespace pw {

namespace {

// Reads a book id that a notification payload may carry either as an integer or as a decimal
// string, so 42 and "42" both give 42. A value of any other kind gives no id.
std::optional<int64_t> booklistIdOf(const core::Value& v) {
    if (auto i = v.asInt())
        return i;
    if (auto s = v.asString()) {
        try {
            // std::stoll throws when the text has no leading number or is out of range for long
            // long; both cases end as no id.
            return std::stoll(*s);
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The row view the content view holds beside the cell's own (unused) labels.
BooklistCell* rowViewOf(ui::TableViewCell& cell) {
    // Returns the first BooklistCell among the content view's direct subviews; cellForRow adds one
    // to each new cell.
    for (const auto& v : cell.contentView().subviews())
        if (auto* row = dynamic_cast<BooklistCell*>(v.get()))
            return row;
    return nullptr;
}

} // namespace

BooklistTable::BooklistTable() = default;

std::shared_ptr<BooklistTable> BooklistTable::create() {
    // The constructor is protected, so std::make_shared cannot reach it. Building the shared_ptr
    // from new still lets shared_from_this work later in genListWithFrame.
    return std::shared_ptr<BooklistTable>(new BooklistTable());
}

void BooklistTable::setAllBooks(ShelfBooks b) {
    // An equal ShelfBooks value keeps the sections as they are, so their pointers stay valid.
    if (b == m_allBooks)
        return;
    // The rows point into the old list: none may outlive it.
    for (auto& rows : m_eachCategoryBooks)
        rows.clear();
    // Both vectors keep their size. numberOfSections still reports the old section count, but with
    // zero rows and zero counts, until the next archive.
    std::fill(m_eachCategoryBooksAmout.begin(), m_eachCategoryBooksAmout.end(), 0);
    m_allBooks = std::move(b);
}

void BooklistTable::genListWithFrame(const gfx::Rect& frame, ui::View& container) {
    // On the first call m_searchView is still null, so the sections are archived with empty search
    // text.
    archiveCategoryBooks();
    const double w = frame.width(), h = frame.height();
    m_tableView = ui::TableView::create({0, 0, w, h + 12});
    m_tableView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_tableView->showsVerticalScrollIndicator = false;
    m_tableView->showsHorizontalScrollIndicator = false;
    m_tableView->setBackgroundColor(gfx::Color::clear());
    m_tableView->setOpaque(false);
    m_tableView->separatorStyle = ui::TableViewSeparatorStyle::None;
    m_tableView->rowHeight = m_rowHeight;
    m_tableView->sectionHeaderHeight = kHeaderHeight;
    // shared_from_this throws std::bad_weak_ptr unless this object is already owned by a
    // shared_ptr, which is why instances come from create().
    auto self = shared_from_this();
    m_tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    m_tableView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    m_tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    container.addSubview(m_tableView);

    m_searchView = SearchHeaderView::create({0, 0, w, 44});
    m_searchView->schBar()->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(self));
    // The sync button follows the editing state; enterEditingState keeps it in step after this
    // point.
    m_searchView->btnSyncBookcase()->setEnabled(!m_isEditing);
    // A strong capture would form a cycle, because this object owns m_searchView and the button's
    // target would own this object. With a weak pointer, a tap that comes after destruction does
    // nothing.
    std::weak_ptr<BooklistTable> weak = self;
    m_searchView->btnSyncBookcase()->addTarget(
        [weak](ui::Control&) {
            if (auto me = weak.lock())
                me->syncBookcaseOrImportLocalbook();
        },
        ui::ControlEventTouchUpInside);
    m_tableView->setTableHeaderView(m_searchView);

    gfx::Image shadow = ui::BundleImage::named("booklist_footer_shadow.png");
    auto footer = ui::View::create<ui::ImageView>(shadow);
    // A missing shadow image gives a zero-height footer instead of reading the size of a null
    // image.
    footer->setFrame({0, 0, w, shadow.isNull() ? 0.0 : shadow.size().height});
    footer->setAutoresizingMask(ui::FlexibleWidth);
    m_tableView->setTableFooterView(footer);

    m_tableView->reloadData();
    m_tableView->layoutIfNeeded();
    // The search bar waits hidden above the first section.
    m_tableView->setContentOffset({0, SearchHeaderView::kHeight}, false);
}

void BooklistTable::archiveCategoryBooks() {
    // Used when no categories are set, so that archive still gets a list. Being static, the
    // reference stays valid through the call.
    static const std::vector<CategoryRecord> none;
    const std::string text = m_searchView ? m_searchView->schBar()->text() : std::string();
    auto sections = BooklistSections::archive(m_allCategories ? *m_allCategories : none, m_allBooks.get(), bookcaseType,
                                              m_isSearching, text);
    // Both vectors are rebuilt index for index from the same sections. viewForHeader checks only
    // m_eachCategoryBooks' size before it indexes the counts, so it relies on the two having the
    // same length.
    m_eachCategoryBooks.clear();
    m_eachCategoryBooksAmout.clear();
    for (auto& section : sections) {
        m_eachCategoryBooks.push_back(std::move(section.books));
        m_eachCategoryBooksAmout.push_back(section.amount);
    }
}

bool BooklistTable::searching() const {
    // A search with nothing typed is no search.
    return m_isSearching && m_searchView && !m_searchView->schBar()->text().empty();
}

void BooklistTable::reloadAllBooks() {
    archiveCategoryBooks();
    // Before genListWithFrame there is no table, so only the sections are rebuilt.
    if (m_tableView)
        SearchHeaderView::reloadKeepingHidden(*m_tableView);
}

int64_t BooklistTable::numberOfRows(ui::TableView&, int64_t section) {
    // An out-of-range section gives no rows; with 3 sections, both section 3 and section -1 give
    // 0.
    if (section < 0 || section >= static_cast<int64_t>(m_eachCategoryBooks.size()))
        return 0;
    return static_cast<int64_t>(m_eachCategoryBooks[static_cast<size_t>(section)].size());
}

// Returns the book shown at ip, or null when ip lies outside the archived lists, as it does after
// setAllBooks has cleared them.
const BookRecord* BooklistTable::bookAt(const ui::IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= static_cast<int64_t>(m_eachCategoryBooks.size()))
        return nullptr;
    const auto& books = m_eachCategoryBooks[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(books.size()))
        return nullptr;
    return books[static_cast<size_t>(ip.row)];
}

std::shared_ptr<ui::TableViewCell> BooklistTable::cellForRow(ui::TableView& table, const ui::IndexPath& ip) {
    // A new cell gets a single BooklistCell sized to the table width and m_rowHeight. That row
    // view is kept when the cell is reused and is filled again for each row.
    std::shared_ptr<ui::TableViewCell> cell = table.dequeueReusableCell(kCellIdentifier);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellIdentifier);
        cell->setFrame({0, 0, table.bounds().width(), m_rowHeight});
        cell->contentView().setFrame(cell->bounds());
        cell->contentView().addSubview(BooklistCell::create(table.bounds().width(), m_rowHeight));
    }
    cell->selectionStyle = m_isEditing ? ui::TableViewCellSelectionStyle::None : ui::TableViewCellSelectionStyle::Gray;
    BooklistCell* row = rowViewOf(*cell);
    const BookRecord* book = bookAt(ip);
    // Without a row view or a book, the cell is returned without being filled.
    if (!row || !book)
        return cell;
    // reset clears what the reused row view showed for its previous book before every field is set
    // again.
    row->reset();
    // Odd and even rows alternate between two fills.
    row->setBackgroundColor(ip.row % 2 == 1 ? gfx::Color::fromRGB255(243, 243, 245)
                                            : gfx::Color::fromRGB255(233, 234, 235));
    row->setOpaque(true);
    row->setBookId(book->bid);
    row->setRzBookId(book->rzId);
    row->setFile(book->file);
    row->setTypeImage(book->type);
    row->setCoverImagePath(getImagePathByType(book->cover, book->type).value_or(std::string()));
    row->setStatus(book->status);
    row->lblBookName()->setText(book->bname);
    row->lblAuthor()->setText(BooklistCell::authorText(book->author, book->percent));
    // A book that was never opened passes -1 to LastReadText instead of a read time.
    row->lblLstReadTime()->setText(lstReadTimeString(book->neverOpened() ? -1 : book->lstReadt));
    // The tag carries rzId; reloadBookCover and updateDownProgress find rows by it.
    row->setTag(book->rzId);
    row->reloadImage();
    row->showNew(book->hasNewChapters());
    // A book whose whole-book download ended short says how many chapters it
    // lacks (更新全书 fetches them).
    const auto shortfall = WholeBookShortfall::of(book->rzId);
    row->showShort(shortfall ? WholeBookShortfall::text(*shortfall) : std::string());
    // A book that ShelfHost reports as downloading starts with a sliver of progress; later values
    // arrive through updateDownProgress.
    if (ShelfHost::shared().downloading(book->rzId))
        row->setupProgress(0.01f);
    // In edit mode each row's menu view is shown.
    if (m_isEditing)
        row->menuView()->setHidden(false);
    return cell;
}

std::shared_ptr<ui::View> BooklistTable::viewForHeader(ui::TableView& table, int64_t section) {
    // A header needs both a category and an archived section at that index; otherwise the section
    // gets no header view.
    if (!m_allCategories || section < 0 || section >= static_cast<int64_t>(m_allCategories->size()) ||
        section >= static_cast<int64_t>(m_eachCategoryBooks.size()))
        return nullptr;
    const CategoryRecord& c = (*m_allCategories)[static_cast<size_t>(section)];
    auto header = BooklistTableSectionView::create(
        c.cname, table.bounds().width(), m_eachCategoryBooksAmout[static_cast<size_t>(section)],
        BooklistSections::headerOpen(c, searching()), static_cast<int>(section));
    // The header holds a raw pointer to this object and calls sectionHeaderViewSectionOpened or
    // sectionHeaderViewSectionClosed when it is tapped.
    header->setDelegate(this);
    return header;
}

void BooklistTable::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    // Every tap dismisses the search keyboard, in edit mode too.
    hideKeyboard();
    if (!m_isEditing) {
        if (const BookRecord* b = bookAt(ip)) {
            const BookSelectionInfo info{b->rzId, b->status, b->file, b->bid};
            // Outside edit mode a tap only posts BookTap with the book's ids, status and file;
            // observers of that note act on it.
            core::NotificationCenter::defaultCenter().post(shelfnote::BookTap, info.toValue());
        }
    }
    table.deselectRow(ip, false);
}

void BooklistTable::searchBarSearchButtonClicked(ui::SearchBar&) {
    // Pressing the search button turns search mode on; typing alone does not filter the sections
    // again.
    m_isSearching = true;
    reloadAllBooks();
}

void BooklistTable::textDidChange(ui::SearchBar&, const std::string& text) {
    // Only clearing the text ends a search; any other edit waits for the search button.
    if (!text.empty())
        return;
    m_isSearching = false;
    reloadAllBooks();
}

void BooklistTable::sectionHeaderViewSectionOpened(BooklistTableSectionView&, int section) {
    sectionToggled(section, true);
}

void BooklistTable::sectionHeaderViewSectionClosed(BooklistTableSectionView&, int section) {
    sectionToggled(section, false);
}

void BooklistTable::sectionToggled(int section, bool open) {
    // With no categories, or when setSectionOpen reports false, nothing is reloaded and the
    // keyboard is dismissed.
    if (!m_allCategories || !BooklistSections::setSectionOpen(*m_allCategories, section, open, searching())) {
        hideKeyboard();
        return;
    }
    // The header that was tapped goes with this reload: finish its call first.
    std::weak_ptr<BooklistTable> weak = weak_from_this();
    // The reload is posted to the run loop so that the tapped header, which the reload replaces,
    // finishes its delegate call first. The weak pointer drops the reload if the table is gone by
    // then.
    core::RunLoop::current().post([weak] {
        if (auto self = weak.lock())
            self->reloadAllBooks();
    });
}

void BooklistTable::scrollToCategory(int64_t, int section) {
    // categoryId is not used; only the section index matters.
    if (!m_tableView || section < 0 || section >= static_cast<int>(m_eachCategoryBooks.size()))
        return;
    // An empty section has no row 0 to scroll to, so the rect of its header is brought into view
    // instead.
    if (!m_eachCategoryBooks[static_cast<size_t>(section)].empty())
        m_tableView->scrollToRow({section, 0}, ui::TableViewScrollPosition::Top, false);
    else
        m_tableView->scrollRectToVisible(m_tableView->rectForHeaderInSection(section), false);
}

void BooklistTable::enterEditingState(bool editing) {
    // Only the visible cells are changed here; cells that scroll in later pick up m_isEditing in
    // cellForRow.
    m_isEditing = editing;
    if (m_searchView)
        m_searchView->btnSyncBookcase()->setEnabled(!editing);
    if (!m_tableView)
        return;
    for (ui::TableViewCell* cell : m_tableView->visibleCells()) {
        if (BooklistCell* row = rowViewOf(*cell))
            row->setEdit(editing);
        cell->selectionStyle = editing ? ui::TableViewCellSelectionStyle::None : ui::TableViewCellSelectionStyle::Gray;
    }
}

void BooklistTable::hideKeyboard() {
    if (m_searchView)
        m_searchView->schBar()->resignFirstResponder();
}

void BooklistTable::syncBookcaseOrImportLocalbook() {
    hideKeyboard();
    // Bookcase type 1 syncs by posting SyncBookcase. Any other type imports a local book, and only
    // if ShelfHost has an importLocalBook handler set.
    if (bookcaseType == 1)
        core::NotificationCenter::defaultCenter().post(shelfnote::SyncBookcase);
    else if (ShelfHost::shared().importLocalBook)
        ShelfHost::shared().importLocalBook();
}

std::string BooklistTable::lstReadTimeString(int64_t t) const {
    // The time is formatted against the shared clock's current time, using m_format.
    return LastReadText::text(t, core::Clock::shared().now(), m_format);
}

std::vector<BooklistCell*> BooklistTable::visibleRows() const {
    std::vector<BooklistCell*> rows;
    if (!m_tableView)
        return rows;
    for (ui::TableViewCell* cell : m_tableView->visibleCells())
        if (BooklistCell* row = rowViewOf(*cell))
            rows.push_back(row);
    return rows;
}

void BooklistTable::reloadBookCover(const core::Notification& n) {
    // A cover of the user's own book, made again: the rows that show it.
    if (const auto cover = n.payload["cover"].asString()) {
        for (BooklistCell* row : visibleRows())
            if (row->coverImagePath() == *cover)
                row->reloadImage();
        return;
    }
    // With no cover path in the payload, rzbid picks the visible row whose tag matches, and that
    // row is pointed at the cover file AppPaths gives for the id.
    const auto id = booklistIdOf(n.payload["rzbid"]);
    if (!id)
        return;
    for (BooklistCell* row : visibleRows()) {
        if (row->tag() != *id)
            continue;
        row->setCoverImagePath(AppPaths::coverFile(*id).string());
        row->reloadImage();
        // At most one row is updated per id, because the loop stops at the first match.
        break;
    }
}

void BooklistTable::updateDownProgress(const core::Notification& n) {
    // The note is ignored unless rzbid and progress are both present.
    const DownloadNote& note = n.payload;
    const auto id = booklistIdOf(note["rzbid"]);
    const auto progress = note["progress"].asDouble();
    if (!id || !progress)
        return;
    for (BooklistCell* row : visibleRows()) {
        if (row->tag() != *id)
            continue;
        row->setupProgress(static_cast<float>(*progress));
        // A finished download, except on a BookAllDownBegin note, updates the shortfall text from
        // the note's end data; when there is no shortfall, the text is cleared.
        if (*progress >= 1.0 && n.name != shelfnote::BookAllDownBegin) {
            const auto shortfall = WholeBookShortfall::noteEnd(n);
            row->showShort(shortfall ? WholeBookShortfall::text(*shortfall) : std::string());
        }
        break;
    }
}

void BooklistTable::updateMultiDownProgress(const core::Notification& n) {
    const core::Value& ids = n.payload["dictBids"];
    for (BooklistCell* row : visibleRows())
        if (ids.contains(std::to_string(row->rzBookId())))
            row->setupProgress(0.01f);
}

void BooklistTable::reloadBookCoverNewImage(const core::Notification& n) {
    // The new-chapter mark is animated only while the table is at rest, neither being dragged nor
    // decelerating.
    const bool animate = m_tableView && !m_tableView->isDecelerating() && !m_tableView->isDragging();
    for (BooklistCell* row : visibleRows())
        if (n.payload.contains(std::to_string(row->rzBookId())))
            row->showNew(true, animate);
}

} // namespace pw
