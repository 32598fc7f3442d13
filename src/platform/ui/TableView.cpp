/*
 * A scroll view that lays out rows from a data source. computeGeometry measures each section's
 * header, rows and footer into m_sections and sets the content size; layoutCells, run on every
 * layout and every scroll, recycles cells that left the visible bounds and asks for cells, headers
 * and footers that came into it. Cells with a reuse identifier wait in per-identifier queues that
 * dequeueReusableCell pops. Inserts and deletes fall back to reloadData, held back while
 * beginUpdates calls are open. Touches select rows, and a swipe or a row's edit control opens a
 * delete confirmation on one row at a time, tracked in m_swiped.
 */
#include "platform/ui/TableView.h"

#include "platform/ui/Animation.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

// Grouped tables get the grouped background and 10-high default section headers and footers.
TableView::TableView(const gfx::Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style) {
    alwaysBounceVertical = true;
    if (style == TableViewStyle::Grouped) {
        setBackgroundColor(gfx::Color::fromRGB255(197, 204, 212));
        sectionHeaderHeight = 10;
        sectionFooterHeight = 10;
    } else {
        setBackgroundColor(gfx::Color::white());
    }
}

void TableView::didCreate() {
    ScrollView::didCreate();
    // One recognizer takes both sideways directions for swipe-to-delete.
    m_swipe = SwipeGestureRecognizer::create();
    m_swipe->direction = SwipeLeft | SwipeRight;
    std::weak_ptr<View> weak = weak_from_this();
    // The weak pointer stops the handler from reaching a destroyed table, and the lock keeps the
    // table alive while handleSwipe runs.
    m_swipe->addTarget([this, weak](GestureRecognizer& g) {
        if (auto keep = weak.lock())
            handleSwipe(g);
    });
    // A sideways stroke is a row's swipe to delete only where it would offer
    // a delete; anywhere else it is left to what holds the table, so a quick
    // long flick over a table in a horizontal pager turns the page.
    m_swipe->shouldBegin = [this](GestureRecognizer& g) {
        // It also begins while a delete is shown, so the swipe can put that row back.
        return m_swiped || rowToSwipe(g.locationInView(this)).has_value();
    };
    addGestureRecognizer(m_swipe);
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> ds) {
    m_dataSource = std::move(ds);
    // Geometry is measured again from the new source on the next layout.
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
    m_tableDelegate = d;
    // The table delegate is also the scroll delegate; an expired one gives an empty scroll
    // delegate.
    setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
    if (m_tableHeader)
        m_tableHeader->removeFromSuperview();
    m_tableHeader = std::move(v);
    if (m_tableHeader)
        addSubview(m_tableHeader);
    m_geometryValid = false;
    setNeedsLayout();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
    if (m_tableFooter)
        m_tableFooter->removeFromSuperview();
    m_tableFooter = std::move(v);
    if (m_tableFooter)
        addSubview(m_tableFooter);
    m_geometryValid = false;
    setNeedsLayout();
}

int64_t TableView::numberOfSections() const {
    auto ds = m_dataSource.lock();
    // A negative count from the data source counts as 0; the const_cast is there because the
    // source takes a non-const table.
    return ds ? std::max<int64_t>(0, ds->numberOfSections(const_cast<TableView&>(*this))) : 0;
}

int64_t TableView::numberOfRows(int64_t section) const {
    auto ds = m_dataSource.lock();
    // A section out of range has no rows, and the source is not asked about it.
    if (!ds || section < 0 || section >= numberOfSections())
        return 0;
    return std::max<int64_t>(0, ds->numberOfRows(const_cast<TableView&>(*this), section));
}

std::shared_ptr<Label> TableView::makeHeaderLabel(const std::string& title) const {
    auto label = View::create<Label>();
    label->setText(title);
    // Plain headers are white text on a translucent bar; grouped ones are dark text on the table's
    // background.
    label->setFont(gfx::Font::boldSystemFont(m_style == TableViewStyle::Grouped ? 17 : 18));
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    if (m_style == TableViewStyle::Plain) {
        label->setTextColor(gfx::Color::white());
        label->setBackgroundColor(gfx::Color::fromRGB255(144, 159, 170, 0.9));
    } else {
        label->setTextColor(gfx::Color::fromRGB255(76, 86, 108));
    }
    return label;
}

std::shared_ptr<Label> TableView::makeFooterLabel(const std::string& title) const {
    auto label = View::create<Label>();
    label->setText(title);
    label->setFont(gfx::Font::systemFont(15));
    label->setNumberOfLines(0);
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setTextAlignment(gfx::TextAlignment::Center);
    label->setTextColor(gfx::Color::fromRGB255(76, 86, 108));
    return label;
}

// The footer sits at the end of its section. A zero height or a footer out of sight drops its
// view; otherwise one is made from the delegate, or else from the title. With neither, nothing is
// stored and it is asked for again next pass.
void TableView::layoutFooter(int64_t section, const gfx::Rect& visible) {
    const auto& sec = m_sections[static_cast<size_t>(section)];
    const gfx::Rect fr(0, sec.bottom - sec.footerHeight, visible.width(), sec.footerHeight);
    auto it = m_footers.find(section);
    if (sec.footerHeight <= 0 || !fr.intersects(visible)) {
        if (it != m_footers.end()) {
            it->second->removeFromSuperview();
            m_footers.erase(it);
        }
        return;
    }
    std::shared_ptr<View> f = it != m_footers.end() ? it->second : nullptr;
    if (!f) {
        auto d = m_tableDelegate.lock();
        f = d ? d->viewForFooter(*this, section) : nullptr;
        if (!f && !sec.footerTitle.empty())
            f = makeFooterLabel(sec.footerTitle);
        if (!f)
            return;
        addSubview(f);
        m_footers[section] = f;
    }
    View::performWithoutAnimation([&] {
        // Grouped footers stand 20 in from each side, like grouped headers.
        f->setFrame(m_style == TableViewStyle::Grouped ? fr.inset({0, 20, 0, 20}) : fr);
    });
}

double TableView::titleExtraLinesHeight(const std::string& title) const {
    // Grouped headers stand 20 in from each side.
    const double width = std::max(1.0, bounds().width() - (m_style == TableViewStyle::Grouped ? 40 : 0));
    auto label = makeHeaderLabel(title);
    // The same label is measured wrapped and then held to one line, so the difference is the
    // height of the extra lines.
    const double wrapped = label->sizeThatFits({width, 10000}).height;
    label->setNumberOfLines(1);
    const double oneLine = label->sizeThatFits({width, 10000}).height;
    // Rounded up: a wrapped height of 44 against 22 for one line adds 22.
    return std::max(0.0, std::ceil(wrapped - oneLine));
}

void TableView::computeGeometry() {
    m_sections.clear();
    m_geometryWidth = bounds().width();
    auto ds = m_dataSource.lock();
    auto d = m_tableDelegate.lock();
    // The first section starts below the table header.
    double y = m_tableHeader ? m_tableHeader->frame().height() : 0;
    const int64_t n = numberOfSections();
    for (int64_t s = 0; s < n; ++s) {
        Section sec;
        sec.top = y;
        sec.headerTitle = ds ? ds->titleForHeader(*this, s) : std::string();
        sec.footerTitle = ds ? ds->titleForFooter(*this, s) : std::string();
        // A negative height from the delegate, or no delegate, means the default below.
        double hh = d ? d->heightForHeader(*this, s) : -1;
        if (hh < 0) {
            const bool hasHeader = !sec.headerTitle.empty() || (d && d->viewForHeader(*this, s));
            // A grouped section gets 36 for a title and sectionHeaderHeight otherwise; a plain one
            // gets sectionHeaderHeight only when it has a title or a header view.
            hh = m_style == TableViewStyle::Grouped ? (sec.headerTitle.empty() ? sectionHeaderHeight : 36)
                                                    : (hasHeader ? sectionHeaderHeight : 0);
            // A title longer than a line takes as many lines as it needs.
            if (!sec.headerTitle.empty() && !(d && d->viewForHeader(*this, s)))
                hh += titleExtraLinesHeight(sec.headerTitle);
        }
        // A delegate-given height is used as it is, with no extra lines for a long title.
        sec.headerHeight = hh;
        y += hh;
        const int64_t rows = numberOfRows(s);
        for (int64_t r = 0; r < rows; ++r) {
            // A negative row height falls back to rowHeight.
            double h = d ? d->heightForRow(*this, {s, r}) : -1;
            if (h < 0)
                h = rowHeight;
            sec.rowTops.push_back(y);
            sec.rowHeights.push_back(h);
            y += h;
        }
        double fh = d ? d->heightForFooter(*this, s) : -1;
        if (fh < 0)
            fh = m_style == TableViewStyle::Grouped ? sectionFooterHeight : 0;
        sec.footerHeight = fh;
        y += fh;
        // Sections follow one another with no gap, each bottom being the next top.
        sec.bottom = y;
        m_sections.push_back(std::move(sec));
    }
    if (m_tableFooter) {
        View::performWithoutAnimation([&] {
            // The table footer is placed after the last section and keeps its own height.
            m_tableFooter->setFrame({0, y, bounds().width(), m_tableFooter->frame().height()});
        });
        y += m_tableFooter->frame().height();
    }
    if (m_tableHeader)
        View::performWithoutAnimation([&] {
            m_tableHeader->setFrame({0, 0, bounds().width(), m_tableHeader->frame().height()});
        });
    // Marked valid before setContentSize, so any layoutCells reached from it finds the geometry
    // already measured.
    m_geometryValid = true;
    setContentSize({bounds().width(), y});
}

gfx::Rect TableView::rectForRow(const IndexPath& ip) const {
    // Each lookup measures lazily if the geometry is stale, hence the const_cast.
    if (!m_geometryValid)
        const_cast<TableView*>(this)->computeGeometry();
    if (ip.section < 0 || ip.section >= static_cast<int64_t>(m_sections.size()))
        return {};
    const auto& s = m_sections[static_cast<size_t>(ip.section)];
    if (ip.row < 0 || ip.row >= static_cast<int64_t>(s.rowTops.size()))
        return {};
    // Grouped rows stand 10 in from each side.
    const double inset = m_style == TableViewStyle::Grouped ? 10 : 0;
    return {inset, s.rowTops[static_cast<size_t>(ip.row)], bounds().width() - 2 * inset,
            s.rowHeights[static_cast<size_t>(ip.row)]};
}

gfx::Rect TableView::rectForHeaderInSection(int64_t section) const {
    if (!m_geometryValid)
        const_cast<TableView*>(this)->computeGeometry();
    if (section < 0 || section >= static_cast<int64_t>(m_sections.size()))
        return {};
    const auto& s = m_sections[static_cast<size_t>(section)];
    return {0, s.top, bounds().width(), s.headerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(gfx::Point p) const {
    if (!m_geometryValid)
        const_cast<TableView*>(this)->computeGeometry();
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& sec = m_sections[s];
        if (p.y < sec.top || p.y >= sec.bottom)
            continue;
        // The last row top at or above y is the only candidate. With rows at 40 and 84, y 50 finds
        // row 0, since 50 < 40 + 44; a point in the header before the first row or in the footer
        // gives no row.
        auto it = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), p.y);
        if (it == sec.rowTops.begin())
            return std::nullopt;
        const size_t r = static_cast<size_t>(it - sec.rowTops.begin()) - 1;
        if (p.y < sec.rowTops[r] + sec.rowHeights[r])
            return IndexPath{static_cast<int64_t>(s), static_cast<int64_t>(r)};
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> out;
    for (const auto& [ip, cell] : m_visible)
        out.push_back(ip);
    return out;
}

std::vector<TableViewCell*> TableView::visibleCells() const {
    std::vector<TableViewCell*> out;
    for (const auto& [ip, cell] : m_visible)
        out.push_back(cell.get());
    return out;
}

TableViewCell* TableView::cellForRow(const IndexPath& ip) const {
    auto it = m_visible.find(ip);
    return it == m_visible.end() ? nullptr : it->second.get();
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
    for (const auto& [ip, c] : m_visible)
        if (c.get() == cell)
            return ip;
    return std::nullopt;
}

// Cells come back last in, first out, and are prepared for reuse; an empty or unknown queue gives
// null.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier) {
    auto it = m_reuse.find(identifier);
    if (it == m_reuse.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

size_t TableView::reuseQueueSize(const std::string& identifier) const {
    auto it = m_reuse.find(identifier);
    return it == m_reuse.end() ? 0 : it->second.size();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // A cell without an identifier leaves the table and is not kept.
    if (!cell->reuseIdentifier().empty())
        m_reuse[cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadData() {
    // Every visible cell goes back to its queue and every section view is dropped, so the next
    // layout asks for all of them again.
    for (auto& [ip, cell] : m_visible)
        enqueue(cell);
    m_visible.clear();
    for (auto& [s, h] : m_headers)
        h->removeFromSuperview();
    m_headers.clear();
    for (auto& [s, f] : m_footers)
        f->removeFromSuperview();
    m_footers.clear();
    // An open delete is forgotten, since its row may no longer exist.
    m_swiped.reset();
    m_geometryValid = false;
    computeGeometry();
    // A selection pointing past the new data is dropped.
    if (m_selected &&
        (m_selected->section >= numberOfSections() || m_selected->row >= numberOfRows(m_selected->section)))
        m_selected.reset();
    // Keep the offset inside the new content.
    const gfx::Point o = contentOffset();
    const gfx::Point hi = maximumOffset();
    // Pulled back only when past the end and no finger holds it: content shrinking to 500 in
    // 460-high bounds sets y to 40, or to the minimum if that is larger.
    if (o.y > hi.y && !isDragging())
        setContentOffset({o.x, std::max(minimumOffset().y, hi.y)});
    layoutCells();
}

void TableView::fadeChange() {
    layer()->addAnimation(std::make_shared<Transition>(TransitionType::Fade), "rows");
}

void TableView::reloadRows(const std::vector<IndexPath>& rows, bool animated) {
    if (animated)
        fadeChange();
    // Only visible rows named here give up their cells; layoutCells then asks the source for them
    // again.
    for (const auto& ip : rows) {
        auto it = m_visible.find(ip);
        if (it == m_visible.end())
            continue;
        enqueue(it->second);
        m_visible.erase(it);
    }
    // Inside beginUpdates the cells wait for the full reload at endUpdates.
    if (m_updates == 0) {
        m_geometryValid = false;
        computeGeometry();
        layoutCells();
    }
}

// The given rows are ignored; the whole table reloads.
void TableView::insertRows(const std::vector<IndexPath>&, bool animated) {
    if (animated)
        fadeChange();
    if (m_updates == 0)
        reloadData();
}

void TableView::deleteRows(const std::vector<IndexPath>& rows, bool animated) {
    if (animated)
        fadeChange();
    // A deleted selection is cleared at once, even inside an update block.
    if (m_selected && std::find(rows.begin(), rows.end(), *m_selected) != rows.end())
        m_selected.reset();
    if (m_updates == 0)
        reloadData();
}

void TableView::beginUpdates() {
    ++m_updates;
}

void TableView::endUpdates() {
    // An unmatched endUpdates does nothing; only the outermost one reloads.
    if (m_updates > 0 && --m_updates == 0)
        reloadData();
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& ip) {
    auto d = m_tableDelegate.lock();
    auto ds = m_dataSource.lock();
    // A separator color is passed only for the single-line style; otherwise the cell gets none.
    cell.setSeparatorColor(separatorStyle == TableViewSeparatorStyle::SingleLine
                               ? std::optional<gfx::Color>(separatorColor)
                               : std::nullopt);
    cell.setSelected(m_selected == ip);
    const bool editable = ds && ds->canEditRow(*this, ip);
    // An editable row without a delegate defaults to Delete; rows the source can't edit get no
    // editing style.
    cell.setEditingStyle(editable ? (d ? d->editingStyleForRow(*this, ip) : TableViewCellEditingStyle::Delete)
                                  : TableViewCellEditingStyle::None);
    cell.setEditing(m_editing && editable);
    std::weak_ptr<View> weak = weak_from_this();
    // The cell is captured by reference, and the weak pointer skips the call once the table is
    // gone.
    cell.onEditControlTapped = [this, weak, &cell] {
        if (!weak.expired())
            editControlTapped(cell);
    };
}

void TableView::editControlTapped(TableViewCell& cell) {
    auto ds = m_dataSource.lock();
    const auto ip = indexPathForCell(&cell);
    if (!m_editing || !ds || !ip)
        return;
    // An insert control commits at once, with no confirmation.
    if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        ds->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *ip);
        return;
    }
    // A second tap on the same control takes the question back.
    const bool same = m_swiped == ip;
    // Closes whatever delete is open, on this row or another, before a new one opens.
    hideSwipedDelete();
    if (!same)
        askToConfirmDelete(cell, *ip);
}

void TableView::askToConfirmDelete(TableViewCell& cell, const IndexPath& ip) {
    auto d = m_tableDelegate.lock();
    // Recorded before the button shows, so touches and swipes know a delete is open.
    m_swiped = ip;
    const std::string title = d ? d->titleForDeleteConfirmation(*this, ip) : kDefaultDeleteTitle;
    std::weak_ptr<View> weak = weak_from_this();
    TableViewCell* target = &cell;
    // The row is looked up again at tap time, since rows may have moved after the button appeared;
    // a cell no longer visible commits nothing.
    cell.onConfirmDelete = [this, weak, target] {
        if (weak.expired())
            return;
        auto ds = m_dataSource.lock();
        const auto at = indexPathForCell(target);
        if (!ds || !at)
            return;
        // Cleared before the commit, because the source may reload the table inside it.
        m_swiped.reset();
        target->showDeleteConfirmation(false);
        const IndexPath row = *at;
        ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, row);
        // A row's own swipe ends its editing once its delete is done, as a
        // swipe taken back does; outside edit mode the delegate hears so.
        if (!weak.expired() && !m_editing)
            if (auto d = m_tableDelegate.lock())
                d->didEndEditingRow(*this, row);
    };
    cell.showDeleteConfirmation(true, title);
}

void TableView::layoutCells() {
    auto ds = m_dataSource.lock();
    if (!ds)
        return;
    if (!m_geometryValid)
        computeGeometry();
    // bounds is the part of the content in sight, in content coordinates.
    const gfx::Rect visible = bounds();
    // Section views are made for the width the delegate reads off the table,
    // and their insides placed for it: stretched to another width (a turn)
    // they would keep margins shared out from the old one. Those in sight
    // are made again, as a reload would make them.
    if (visible.width() != m_sectionViewsWidth) {
        // A new width drops every header and footer view; the ones in sight are made again below.
        m_sectionViewsWidth = visible.width();
        for (auto* views : {&m_headers, &m_footers}) {
            for (auto& [s, v] : *views)
                v->removeFromSuperview();
            views->clear();
        }
    }
    auto d = m_tableDelegate.lock();
    // Rows that left the screen give their cells back.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        const gfx::Rect r = rectForRow(it->first);
        // An empty rect means the row no longer exists in the measured geometry.
        if (r.isEmpty() || !r.intersects(visible)) {
            // An open delete is forgotten without notice when its row scrolls away.
            if (m_swiped == it->first)
                m_swiped.reset();
            enqueue(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& sec = m_sections[s];
        const int64_t section = static_cast<int64_t>(s);
        // Section header. A plain table keeps it pinned at the top of what
        // is in sight while its section's rows scroll under it, until the
        // section's end pushes it up.
        gfx::Rect hr(0, sec.top, visible.width(), sec.headerHeight);
        if (m_style == TableViewStyle::Plain && sec.headerHeight > 0) {
            // The pinned position starts below the top inset.
            const double pinTop = visible.y() + contentInset().top;
            // The header's lowest top, where its bottom meets the footer. Top 0, bottom 500, no
            // footer and header 22: a pin top of 300 places it at 300, one of 490 at 478.
            const double lowest = sec.bottom - sec.footerHeight - sec.headerHeight;
            hr = gfx::Rect(0, std::max(sec.top, std::min(pinTop, lowest)), visible.width(), sec.headerHeight);
        }
        // Headers of zero height or out of sight keep no view.
        if (sec.headerHeight > 0 && hr.intersects(visible)) {
            // Only sections that have a header view get an entry, so every
            // entry can be removed and brought to the front.
            std::shared_ptr<View> h;
            if (auto found = m_headers.find(section); found != m_headers.end())
                h = found->second;
            if (!h) {
                h = d ? d->viewForHeader(*this, section) : nullptr;
                if (!h && !sec.headerTitle.empty())
                    h = makeHeaderLabel(sec.headerTitle);
                if (h) {
                    addSubview(h);
                    m_headers[section] = h;
                }
            }
            if (h)
                View::performWithoutAnimation([&] {
                    gfx::Rect f = hr;
                    if (m_style == TableViewStyle::Grouped)
                        f = f.inset({0, 20, 0, 20});
                    h->setFrame(f);
                });
        } else if (auto it = m_headers.find(section); it != m_headers.end()) {
            it->second->removeFromSuperview();
            m_headers.erase(it);
        }
        // Rows in sight.
        auto first = std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), visible.y());
        // Starts at the row before the first top past the visible top, since that row may straddle
        // it; the loop stops at the first top below the visible bottom.
        size_t r = first == sec.rowTops.begin() ? 0 : static_cast<size_t>(first - sec.rowTops.begin()) - 1;
        for (; r < sec.rowTops.size() && sec.rowTops[r] < visible.maxY(); ++r) {
            const IndexPath ip{section, static_cast<int64_t>(r)};
            const gfx::Rect rr = rectForRow(ip);
            if (!rr.intersects(visible))
                continue;
            auto it = m_visible.find(ip);
            if (it == m_visible.end()) {
                auto cell = ds->cellForRow(*this, ip);
                // A row the source gives no cell for is skipped and asked for again next pass.
                if (!cell)
                    continue;
                // Frame and configuration are set without animation, so a new cell never slides in
                // from elsewhere.
                View::performWithoutAnimation([&] {
                    cell->setFrame(rr);
                    configureCell(*cell, ip);
                });
                if (d)
                    d->willDisplayCell(*this, *cell, ip);
                // Rows go under the headers, above the background.
                insertSubview(cell, m_backgroundView ? 1 : 0);
                it = m_visible.emplace(ip, cell).first;
            } else {
                View::performWithoutAnimation([&] { it->second->setFrame(rr); });
            }
        }
    }
    for (auto it = m_footers.begin(); it != m_footers.end();) {
        // Footers of sections that no longer exist are removed; layoutFooter handles the rest.
        if (it->first >= static_cast<int64_t>(m_sections.size())) {
            it->second->removeFromSuperview();
            it = m_footers.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t s = 0; s < m_sections.size(); ++s)
        layoutFooter(static_cast<int64_t>(s), visible);
    // The table header and then section headers come to the front, so pinned headers cover the
    // rows scrolling under them.
    if (m_tableHeader)
        bringSubviewToFront(m_tableHeader.get());
    for (auto& [s, h] : m_headers)
        bringSubviewToFront(h.get());
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    if (m_backgroundView) {
        // Index 0 puts the background behind every row and header.
        insertSubview(m_backgroundView, 0);
        m_backgroundView->setFrame(bounds());
    }
}

void TableView::layoutSubviews() {
    // Header heights follow the width their titles wrap in.
    if (!m_geometryValid || bounds().width() != m_geometryWidth)
        computeGeometry();
    layoutCells();
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
}

void TableView::didScroll() {
    ScrollView::didScroll();
    // Each scroll brings new rows into sight, so cells are laid out on every offset change.
    layoutCells();
    // The bounds move with the scroll; the background stays put on screen.
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
}

void TableView::selectRow(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition pos) {
    // The old row is deselected only when it differs from the new one.
    if (m_selected && m_selected != ip)
        if (auto* c = cellForRow(*m_selected))
            c->setSelected(false, animated);
    m_selected = ip;
    if (!ip)
        return;
    if (auto* c = cellForRow(*ip))
        c->setSelected(true, animated);
    // None selects without scrolling.
    if (pos != TableViewScrollPosition::None)
        scrollToRow(*ip, pos, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool animated) {
    if (auto* c = cellForRow(ip))
        c->setSelected(false, animated);
    if (m_selected == ip)
        m_selected.reset();
}

double TableView::pinnedHeaderHeight(int64_t section) const {
    // Only plain tables pin headers; grouped ones report 0.
    if (m_style != TableViewStyle::Plain || section < 0 || section >= static_cast<int64_t>(m_sections.size()))
        return 0;
    return m_sections[static_cast<size_t>(section)].headerHeight;
}

void TableView::scrollToRow(const IndexPath& ip, TableViewScrollPosition pos, bool animated) {
    const gfx::Rect r = rectForRow(ip);
    // A row that doesn't exist comes back as an empty rect of zero height, and nothing scrolls.
    if (r.isEmpty() && r.height() <= 0)
        return;
    const double h = bounds().height();
    // The top of what is in sight is under the inset and the section's
    // pinned header: a row scrolled to the top shows whole just below them.
    const double over = contentInset().top + pinnedHeaderHeight(ip.section);
    double y = contentOffset().y;
    switch (pos) {
    case TableViewScrollPosition::Top:
        y = r.y() - over;
        break;
    case TableViewScrollPosition::Middle:
        // Centres the row: a middle of 500 in 400-high bounds gives 300.
        y = r.midY() - h / 2;
        break;
    case TableViewScrollPosition::Bottom:
        y = r.maxY() - h;
        break;
    case TableViewScrollPosition::None:
        // None scrolls as little as shows the whole row: offset 100, 22 over it and a row at 110
        // give 88.
        if (r.y() < y + over)
            y = r.y() - over;
        else if (r.maxY() > y + h)
            y = r.maxY() - h;
        break;
    }
    // The target is clamped to the range the content can rest in.
    y = std::clamp(y, minimumOffset().y, maximumOffset().y);
    setContentOffset({contentOffset().x, y}, animated);
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing == m_editing)
        return;
    // An open delete closes before the mode changes.
    hideSwipedDelete();
    m_editing = editing;
    // Visible cells are configured again for the new mode; cells made later pick it up in
    // layoutCells.
    for (auto& [ip, cell] : m_visible)
        configureCell(*cell, ip);
    (void)animated;
}

void TableView::hideSwipedDelete() {
    if (!m_swiped)
        return;
    const IndexPath ip = *m_swiped;
    m_swiped.reset();
    if (auto* c = cellForRow(ip)) {
        c->showDeleteConfirmation(false);
        // In edit mode the row keeps its control; a swiped row goes back.
        c->setEditing(m_editing && c->editingStyle() != TableViewCellEditingStyle::None);
    }
    // Outside edit mode the delegate hears that the swiped row's editing ended.
    if (!m_editing)
        if (auto d = m_tableDelegate.lock())
            d->didEndEditingRow(*this, ip);
}

void TableView::handleSwipe(GestureRecognizer& g) {
    // Only a finished swipe counts, and never in edit mode.
    if (m_editing || g.state() != GestureState::Ended)
        return;
    // A swipe while a delete is open only closes it.
    if (m_swiped) {
        hideSwipedDelete();
        return;
    }
    const auto ip = rowToSwipe(g.locationInView(this));
    if (!ip)
        return;
    if (auto d = m_tableDelegate.lock())
        d->willBeginEditingRow(*this, *ip);
    // rowToSwipe returned a row only if its cell is visible, so the dereference finds a cell.
    askToConfirmDelete(*cellForRow(*ip), *ip);
}

std::optional<IndexPath> TableView::rowToSwipe(gfx::Point p) const {
    auto ds = m_dataSource.lock();
    if (m_editing || !ds)
        return std::nullopt;
    auto& self = const_cast<TableView&>(*this);
    const auto ip = indexPathForRowAtPoint(p);
    if (!ip || !ds->canEditRow(self, *ip))
        return std::nullopt;
    // Only rows whose style is Delete can be swiped; without a delegate every editable row
    // qualifies.
    if (auto d = m_tableDelegate.lock(); d && d->editingStyleForRow(self, *ip) != TableViewCellEditingStyle::Delete)
        return std::nullopt;
    if (!self.cellForRow(*ip))
        return std::nullopt;
    return ip;
}

void TableView::touchesBegan(const TouchSet& touches) {
    if (touches.empty())
        return;
    const gfx::Point p = touches.front()->locationInView(this);
    m_touchedRow = indexPathForRowAtPoint(p);
    if (m_swiped) {
        // A touch anywhere but the delete button puts the row back.
        m_touchedRow.reset();
        // No row is highlighted or selected by this touch.
        hideSwipedDelete();
        return;
    }
    // With selection turned off, or in edit mode without allowsSelectionDuringEditing, the touch
    // highlights and selects nothing.
    if (!allowsSelection || (m_editing && !allowsSelectionDuringEditing))
        m_touchedRow.reset();
    if (m_touchedRow)
        if (auto* c = cellForRow(*m_touchedRow))
            c->setHighlighted(true);
}

void TableView::touchesEnded(const TouchSet& touches) {
    if (!m_touchedRow || touches.empty())
        return;
    const IndexPath touched = *m_touchedRow;
    m_touchedRow.reset();
    if (auto* c = cellForRow(touched))
        c->setHighlighted(false);
    // A lift over a different row, or no row, selects nothing.
    if (indexPathForRowAtPoint(touches.front()->locationInView(this)) != touched)
        return;
    auto d = m_tableDelegate.lock();
    // On a detail disclosure row the last 44 points on the right work as the accessory button, not
    // a selection.
    if (auto* c = cellForRow(touched); c && c->accessoryType == TableViewCellAccessory::DetailDisclosureButton &&
                                       touches.front()->locationInView(c).x > c->bounds().width() - 44) {
        if (d)
            d->accessoryButtonTapped(*this, touched);
        return;
    }
    // The delegate may redirect the selection to another row or veto it with an empty result.
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, touched) : std::optional<IndexPath>(touched);
    if (!target)
        return;
    // The old selection is deselected without animation, and the delegate hears of it.
    if (m_selected && m_selected != target) {
        const IndexPath old = *m_selected;
        deselectRow(old, false);
        if (d)
            d->didDeselectRow(*this, old);
    }
    // A tap never scrolls the table.
    selectRow(target, false, TableViewScrollPosition::None);
    if (d)
        d->didSelectRow(*this, *target);
}

void TableView::touchesCancelled(const TouchSet&) {
    // A cancelled touch removes the highlight and selects nothing.
    if (m_touchedRow)
        if (auto* c = cellForRow(*m_touchedRow))
            c->setHighlighted(false);
    m_touchedRow.reset();
}

} // namespace pw::ui
