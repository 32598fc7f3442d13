/*
 * Runs the contents-and-bookmarks screen of a local book: a table above a tab bar, a tap scrollbar
 * that jumps a fixed number of rows, and a status label for TXT chapter scans. All list state
 * lives in ChptsBookmarksModel; this controller feeds lists into it, reloads the table and turns
 * picks into calls on the selection delegate. TXT lists come from an index file beside the book or
 * from the parser's notifications, while other chaptered formats are read on the reads queue and
 * handed back on the main thread. Every new load, tab switch and close raises m_generation, and an
 * answer carrying an older generation is dropped.
 */
#include "reader/ChptsBookmarksViewController.h"

#include "foundation/db/BookmarkTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/frame/RZNavigationController.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "reader/ChapterTableCell.h"
#include "reader/ListScreenTransition.h"
#include "reading/ReadingLimits.h"
#include "reading/txt/TxtChapterParser.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pw {

namespace {
// The waiting row and the chapter rows use separate reuse identifiers, so neither kind of cell is
// handed out as the other.
constexpr const char* kLoadingCellId = "CellIdentifier1";
constexpr const char* kCellId = "CellIdentifier";
constexpr int kChapterCellTag = 7311;
constexpr const char* kLoadingText = "章节加载中...";
// How many rows one scrollbar tap moves the table.
constexpr double kJumpRows = 200;

// Turns the parser's payload list into entries: only arrays of exactly three fields are taken, a
// title and then two integers, malformed items are skipped, and reading stops at the TXT index
// entry limit.
std::vector<TxtChapterEntry> entriesOf(const core::Value& list) {
    std::vector<TxtChapterEntry> out;
    const auto* items = list.asArray();
    if (!items)
        return out;
    for (const auto& item : *items) {
        if (out.size() >= limits::kTxtIndexEntries)
            break;
        const auto* fields = item.asArray();
        if (!fields || fields->size() != 3)
            continue;
        out.push_back(
            {(*fields)[0].asString().value_or(""), (*fields)[1].asInt().value_or(0), (*fields)[2].asInt().value_or(0)});
    }
    return out;
}

// Formats one double into at most 63 characters; longer output is cut.
std::string format(const char* pattern, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, value);
    return buf;
}
} // namespace

// Cancels the pending read and the scrollbar fade so neither runs on behalf of a destroyed screen.
ChptsBookmarksViewController::~ChptsBookmarksViewController() {
    if (m_load)
        m_load->cancel();
    m_scrollbarFade.cancel();
}

// Gives back this controller's shared owner as its own type, for the weak references that
// callbacks hold.
std::shared_ptr<ChptsBookmarksViewController> ChptsBookmarksViewController::self() {
    return std::static_pointer_cast<ChptsBookmarksViewController>(shared_from_this());
}

void ChptsBookmarksViewController::viewDidLoad() {
    auto v = view();
    v->setBackgroundColor(gfx::Color::white());
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    m_formatter = std::make_unique<core::DateFormatter>("yyyy-MM-dd aaah:mm:ss");
    m_formatter->setAmPmSymbols("上午", "下午");
    const gfx::Rect b = v->bounds();
    auto me = self();
    // Callbacks below hold only this weak reference, so the table, tab bar, gestures and
    // notification center never keep the screen alive.
    std::weak_ptr<ChptsBookmarksViewController> weak = me;

    // The table fills the view above a tab bar's height.
    m_table = ui::TableView::create({0, 0, b.width(), b.height() - ui::TabBar::kHeight}, ui::TableViewStyle::Plain);
    m_table->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_table->showsVerticalScrollIndicator = false;
    m_table->showsHorizontalScrollIndicator = false;
    m_table->setBackgroundColor(gfx::Color::fromRGB255(237, 236, 234));
    m_table->separatorStyle = ui::TableViewSeparatorStyle::SingleLine;
    m_table->rowHeight = 60;
    // The controller itself is the table's data source and delegate.
    m_table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
    m_table->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
    v->addSubview(m_table);

    m_tabBar = ui::TabBar::create({0, m_table->frame().maxY(), b.width(), ui::TabBar::kHeight});
    m_tabBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    m_tabBar->setItems({{"目录", ui::BundleImage::named("category.png"), kContentsTag},
                        {"书签", ui::BundleImage::named("bookmark.png"), kBookmarksTag}});
    m_tabBar->setSelectedIndex(0);
    m_tabBar->didSelectItem = [weak](ui::TabBar&, const ui::TabBarButtonItem& item) {
        if (auto s = weak.lock())
            s->tabBarDidSelectItem(item.tag);
    };
    v->addSubview(m_tabBar);

    m_scrollbar = ui::View::create<ui::ImageView>(ui::BundleImage::named("scrollbar.png"));
    // A 50 by 100 strip, centred vertically, 2 points in from the right edge; its upper half jumps
    // back, its lower half forward.
    m_scrollbar->setFrame({b.width() - 52, (b.height() - 100) / 2, 50, 100});
    if (m_scrollbar->image().isNull())
        m_scrollbar->setBackgroundColor(gfx::Color::gray());
    m_scrollbar->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleTopMargin | ui::FlexibleBottomMargin);
    // It rests at 0.3 alpha; a tap raises it to 0.9 and a later fade brings it back.
    m_scrollbar->setAlpha(0.3);
    m_scrollbar->setUserInteractionEnabled(true);
    m_scrollbar->addGestureRecognizer(ui::TapGestureRecognizer::create([weak](ui::GestureRecognizer& g) {
        if (auto s = weak.lock())
            s->scrollbarTap(g.locationInView(s->m_scrollbar.get()).y);
    }));
    v->addSubview(m_scrollbar);

    // The status label is not added to the view here; cellForRow moves it into the waiting row for
    // TXT books.
    m_lblStatus = ui::View::create<ui::Label>(gfx::Rect(10, 18, 200, 20));
    m_lblStatus->setText(kLoadingText);
    m_lblStatus->setFont(gfx::Font::systemFont(14));
    m_lblStatus->setTextColor(gfx::Color::gray());
    m_lblStatus->setBackgroundColor(gfx::Color::clear());

    m_pProgressHUD = ProgressHUD::initWithView(v.get());
    v->addSubview(m_pProgressHUD);

    auto& center = core::NotificationCenter::defaultCenter();
    // Both observers stay registered while the view is loaded; viewDidUnload releases their
    // tokens.
    m_parsingToken = center.addObserver(TxtChapterParser::kParsingNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock())
            s->parsingTxtChapters(n);
    });
    m_doneToken = center.addObserver(TxtChapterParser::kDoneNotification, [weak](const core::Notification& n) {
        if (auto s = weak.lock())
            s->parsingTxtChaptersDone(n);
    });
    // The first load is for the contents tab, which the tab bar starts on.
    loadChapters();
}

void ChptsBookmarksViewController::parsingTxtChapters(const core::Notification& note) {
    // Every scan posts its progress and none names its book: another book's
    // percent would be shown as this one's.
    if (!isScanOfThisBook(note.sender))
        return;
    // A missing percent shows as 0.
    const double percent = note.payload[TxtChapterParser::kProcessKey].asDouble().value_or(0);
    updateStatus(format("正在解析章节 %.0f %%", percent));
}

// True for this screen's own parser, or for any parser still in the shared queue that reads the
// same file path; a null sender or a non-TXT book is never a match.
bool ChptsBookmarksViewController::isScanOfThisBook(const void* sender) const {
    if (!sender || bookFormat != LocalBook::kTxt)
        return false;
    if (const auto mine = m_parser.lock(); mine && mine.get() == sender)
        return true;
    // A scan of this book queued before this screen's own (a screen opened
    // earlier) does the work; this screen's finds the index and ends at once.
    for (const auto& op : core::OperationQueue::shared().operations()) {
        // Only a parser still listed in the shared queue can be matched here; one that has left
        // the queue is no longer recognised.
        const auto* scan = dynamic_cast<const TxtChapterParser*>(op.get());
        if (scan && static_cast<const void*>(scan) == sender)
            return scan->filePath() == filePath;
    }
    return false;
}

void ChptsBookmarksViewController::updateStatus(const std::string& text) {
    if (m_lblStatus)
        m_lblStatus->setText(text);
}

void ChptsBookmarksViewController::parsingTxtChaptersDone(const core::Notification& note) {
    // Ignored for non-TXT books, on the bookmarks tab, and once a list is installed.
    if (bookFormat != LocalBook::kTxt || m_model.showType() != ChptsBookmarksModel::Contents || m_model.hasContents())
        return;
    // The index beside this book is this book's list whoever posted. The
    // payload, which names no book, serves only when this screen's own scan
    // could not write the index; another book's scan leaves the list waiting.
    auto entries = TxtChapterParser::readIndex(filePath + ".index", knownTxtLength());
    // No readable index: fall back to the payload, but only when this screen's own parser sent the
    // note.
    if (!entries) {
        const auto mine = m_parser.lock();
        if (!mine || note.sender != mine.get())
            return;
        entries = entriesOf(note.payload[TxtChapterParser::kChaptersKey]);
    }
    // Installing the list ends the waiting rows; the notice, if any, is shown after the reload.
    m_model.updateTxtContents(std::move(*entries));
    updateTable();
    tellNotice();
}

int64_t ChptsBookmarksViewController::knownTxtLength() const {
    // A zero or negative length is passed as -1 rather than as a length.
    return fileTotalLength > 0 ? fileTotalLength : -1;
}

void ChptsBookmarksViewController::tellNotice() {
    // The tip shows only on the contents tab; it is kept in m_lastTip and passed to the HUD with a
    // hide delay of 2.
    if (!m_model.notice() || m_model.showType() != ChptsBookmarksModel::Contents)
        return;
    m_lastTip = *m_model.notice();
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutLoadingHideDelay(m_lastTip, 2);
}

void ChptsBookmarksViewController::viewDidUnload() {
    // closed comes first so answers still on their way are dropped before the views go; the fresh
    // model starts again on the contents tab.
    closed();
    m_parsingToken.reset();
    m_doneToken.reset();
    m_table.reset();
    m_tabBar.reset();
    m_scrollbar.reset();
    m_lblStatus.reset();
    m_pProgressHUD.reset();
    m_formatter.reset();
    m_model = ChptsBookmarksModel();
}

void ChptsBookmarksViewController::closed() {
    // Raising the generation makes any answer already posted to the main thread fail its check.
    ++m_generation;
    if (m_load)
        m_load->cancel();
    m_scrollbarFade.cancel();
}

// ----- contents -----

void ChptsBookmarksViewController::loadChapters() {
    // The generation rises for TXT books too, so an earlier read's answer is dropped even though
    // the TXT path does not check it.
    const uint64_t generation = ++m_generation;
    if (bookFormat == LocalBook::kTxt) {
        loadTxtChapters();
        return;
    }
    // A format without chapters starts no load, and the table keeps its waiting rows.
    if (!LocalBook::hasChapters(bookFormat))
        return;
    // A read still under way is for an older load: its answer would be dropped.
    if (m_load)
        m_load->cancel();
    std::weak_ptr<ChptsBookmarksViewController> weak = self();
    // A book not handed in is opened by the read (an EPUB book's package is
    // no read for the main thread).
    m_load = core::Operation::create([weak, generation, book = localBook, format = bookFormat, path = filePath,
                                      mark = chapterId, start = pageStart](const core::Operation& read) {
        // Used for every chaptered non-TXT format, not only UMD.
        loadUmdChapters(weak, book ? book : LocalBook::forFile(format, path), mark, start, generation, read);
    });
    core::OperationQueue::reads().addOperation(m_load);
}

void ChptsBookmarksViewController::loadUmdChapters(std::weak_ptr<ChptsBookmarksViewController> screen,
                                                   std::shared_ptr<LocalBook> book, int64_t chapterId,
                                                   int64_t pageStart, uint64_t generation,
                                                   const core::Operation& read) {
    LocalContents contents;
    // The stop check polls this operation's cancellation, so a cancelled read can end part way.
    if (book)
        contents = book->contents(chapterId, pageStart, [&read] { return read.isCancelled(); });
    else
        contents.error = "章节读取失败";
    // A cancelled read posts nothing back.
    if (read.isCancelled())
        return;
    core::RunLoop::runOnMain(
        [screen = std::move(screen), generation, contents = std::move(contents)]() mutable {
            auto s = screen.lock();
            // Dropped when the screen is gone or a newer load, tab switch or close has raised the
            // generation.
            if (!s || generation != s->m_generation)
                return;
            s->m_model.updateContents(std::move(contents));
            s->updateTable();
            s->tellNotice();
        },
        false);
}

void ChptsBookmarksViewController::loadTxtChapters() {
    if (m_lblStatus)
        m_lblStatus->setText(kLoadingText);
    // The index is kept beside the book as its path plus ".index".
    const std::string index = filePath + ".index";
    std::error_code ec;
    if (std::filesystem::exists(index, ec)) {
        // A readable index installs the list at once, with no scan.
        if (auto entries = TxtChapterParser::readIndex(index, knownTxtLength())) {
            m_model.updateTxtContents(std::move(*entries));
            updateTable();
            tellNotice();
            return;
        }
        // A damaged index, or one larger than the scan writes, would stop the
        // parser for good; it is only a cache.
        std::filesystem::remove(index, ec);
    }
    // Only a weak handle to the parser is kept; its progress and its end arrive as notifications.
    m_parser = TxtChapterParser::enqueue(filePath, fileTotalLength);
}

std::string ChptsBookmarksViewController::statusText() const {
    // An error wins; TXT books show whatever the status label says now, other books the loading
    // text.
    if (m_model.error())
        return *m_model.error();
    if (bookFormat == LocalBook::kTxt && m_lblStatus)
        return m_lblStatus->text();
    return kLoadingText;
}

void ChptsBookmarksViewController::updateTable() {
    if (!m_table)
        return;
    // The error replaces the TXT progress text in the status label.
    if (m_model.error() && m_lblStatus)
        m_lblStatus->setText(*m_model.error());
    switchStyle();
    m_table->reloadData();
    const int mark = m_model.scrollToIndex();
    // Marks the current chapter only on the contents tab and only when its index is in range.
    if (m_model.showType() == ChptsBookmarksModel::Contents && mark >= 0 &&
        static_cast<size_t>(mark) < m_model.rowCount())
        m_table->selectRow(ui::IndexPath{0, mark}, false, ui::TableViewScrollPosition::Middle);
}

void ChptsBookmarksViewController::switchStyle() {
    // Real rows draw their own separators, so the table's are turned off and a separator image
    // closes the list; waiting or empty lists keep the table's single lines and no footer.
    const bool rows =
        (m_model.showType() == ChptsBookmarksModel::Bookmarks || m_model.hasContents()) && m_model.rowCount() > 0;
    if (rows) {
        m_table->separatorStyle = ui::TableViewSeparatorStyle::None;
        auto footer = ui::View::create<ui::ImageView>(ui::BundleImage::named("TbCell_SepLine.png"));
        footer->setFrame(
            {0, 0, m_table->bounds().width(), footer->image().isNull() ? 1 : footer->image().size().height});
        footer->setAutoresizingMask(ui::FlexibleWidth);
        m_table->setTableFooterView(footer);
    } else {
        m_table->separatorStyle = ui::TableViewSeparatorStyle::SingleLine;
        m_table->setTableFooterView(nullptr);
    }
}

// ----- tabs and editing -----

void ChptsBookmarksViewController::tabBarDidSelectItem(int tag) {
    if (!m_table)
        return;
    // Editing ends first so a bookmark delete in progress does not carry over to the contents tab.
    m_table->setEditing(false, false);
    if (tag == kContentsTag) {
        m_scrollbar->setHidden(false);
        navigationItem().rightBarButtonItem.reset();
        refreshBar();
        // The list is cleared and loaded again from scratch; a TXT book rereads its index.
        m_model.showContents();
        switchStyle();
        m_table->reloadData();
        loadChapters();
    } else if (tag == kBookmarksTag) {
        // Raising the generation drops any contents answer still under way.
        ++m_generation;
        m_scrollbar->setHidden(true);
        std::weak_ptr<ChptsBookmarksViewController> weak = self();
        navigationItem().rightBarButtonItem = ui::BarButtonItem::withTitle(
            "编辑",
            [weak] {
                if (auto s = weak.lock())
                    s->rightItemBtnClick();
            },
            ui::BarButtonItemStyle::Plain);
        refreshBar();
        std::vector<BookmarkRow> rows;
        // Missing record fields fall back to 0 or an empty string.
        if (auto records = BookmarkTB::getAllBookmarkByBookId(bookId))
            for (const auto& r : *records)
                rows.push_back({r["id"].asInt().value_or(0), r["bid"].asInt().value_or(0), r["pos"].asInt().value_or(0),
                                r["pos2"].asInt().value_or(0), r["desc"].asString().value_or(""),
                                r["percent"].asDouble().value_or(0), r["t"].asInt().value_or(0)});
        m_model.showBookmarks(std::move(rows));
        switchStyle();
        m_table->reloadData();
    }
}

void ChptsBookmarksViewController::setEditTitle(const std::string& title) {
    if (auto& item = navigationItem().rightBarButtonItem)
        item->title = title;
    refreshBar();
}

void ChptsBookmarksViewController::refreshBar() {
    // The bar draws the items as they were when it last looked.
    if (auto* nav = navigationController(); nav && nav->isViewLoaded())
        nav->navigationBar().refresh();
}

void ChptsBookmarksViewController::rightItemBtnClick() {
    if (!m_table)
        return;
    // Toggles editing, and the button title follows the new state.
    const bool editing = !m_table->isEditing();
    m_table->setEditing(editing, true);
    setEditTitle(editing ? "完成" : "编辑");
}

void ChptsBookmarksViewController::willBeginEditingRow(ui::TableView&, const ui::IndexPath&) {
    setEditTitle("完成");
}

void ChptsBookmarksViewController::didEndEditingRow(ui::TableView&, const ui::IndexPath&) {
    setEditTitle("编辑");
}

bool ChptsBookmarksViewController::canEditRow(ui::TableView&, const ui::IndexPath&) {
    return m_model.showType() == ChptsBookmarksModel::Bookmarks;
}

ui::TableViewCellEditingStyle ChptsBookmarksViewController::editingStyleForRow(ui::TableView&, const ui::IndexPath&) {
    return m_model.showType() == ChptsBookmarksModel::Bookmarks ? ui::TableViewCellEditingStyle::Delete
                                                                : ui::TableViewCellEditingStyle::None;
}

void ChptsBookmarksViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                      const ui::IndexPath& ip) {
    // Only deletes on real rows are acted on.
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row < 0)
        return;
    // The row goes only with the stored bookmark; a failed delete keeps both.
    if (!m_model.deleteBookmark(static_cast<size_t>(ip.row), BookmarkTB::deleteBookmark)) {
        m_lastTip = "删除书签失败";
        if (m_pProgressHUD)
            m_pProgressHUD->showTipsWithoutLoadingHideDelay(m_lastTip, 2);
        return;
    }
    // The table row goes only after the model has dropped it, so the row count the table asks for
    // agrees.
    table.beginUpdates();
    table.deleteRows({ip}, true);
    table.endUpdates();
}

// ----- rows -----

int64_t ChptsBookmarksViewController::numberOfRows(ui::TableView&, int64_t) {
    // Before a list arrives, a fixed number of waiting rows is shown, 16 on a pad and 9 otherwise;
    // only row 0 carries the status text.
    if (m_model.showType() == ChptsBookmarksModel::Contents && !m_model.hasContents())
        return device::Device::current().idiom() == device::Idiom::Pad ? 16 : 9;
    return static_cast<int64_t>(m_model.rowCount());
}

std::shared_ptr<ui::TableViewCell> ChptsBookmarksViewController::cellForRow(ui::TableView& table,
                                                                            const ui::IndexPath& ip) {
    const bool placeholder = m_model.showType() == ChptsBookmarksModel::Contents && !m_model.hasContents();
    if (placeholder && ip.row == 0) {
        auto cell = table.dequeueReusableCell(kLoadingCellId);
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Subtitle, kLoadingCellId);
            cell->detailTextLabel().setTextAlignment(gfx::TextAlignment::Center);
            cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        }
        // TXT books move the one shared status label into this cell so parser progress shows as it
        // changes; other books get the text once.
        if (bookFormat == LocalBook::kTxt && m_lblStatus) {
            m_lblStatus->removeFromSuperview();
            cell->contentView().addSubview(m_lblStatus);
        } else {
            cell->detailTextLabel().setText(statusText());
        }
        return cell;
    }
    auto cell = table.dequeueReusableCell(kCellId);
    if (!cell) {
        cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, kCellId);
        cell->selectionStyle = ui::TableViewCellSelectionStyle::Gray;
        auto content = ChapterTableCell::create(cell->contentView().bounds());
        content->setTag(kChapterCellTag);
        cell->contentView().addSubview(content);
    }
    // A cell without a ChapterTableCell is returned as it is.
    auto* content = dynamic_cast<ChapterTableCell*>(cell->contentView().viewWithTag(kChapterCellTag));
    if (!content)
        return cell;
    // A waiting row is reset like the others: it shows nothing of its last use.
    content->reset();
    if (placeholder || ip.row < 0)
        return cell;
    const auto row = static_cast<size_t>(ip.row);
    if (const BookmarkRow* mark = m_model.bookmarkAt(row)) {
        content->lblChapterName().setText(mark->desc);
        // The progress shows one decimal place.
        content->lblIsDown().setText(format("进度：%.1f%%", mark->percent));
        if (m_formatter)
            content->lblUpdateTime().setText("创建时间：" + m_formatter->format(static_cast<double>(mark->t)));
    } else {
        content->lblChapterName().setText(m_model.rowTitle(row));
        // Contents rows are indented by their nesting depth.
        content->setLevel(m_model.rowDepth(row));
    }
    return cell;
}

void ChptsBookmarksViewController::didSelectRow(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // m_closed stops a second pick while the screen is leaving.
    if (m_closed || !m_model.canSelectItem() || ip.row < 0)
        return;
    const auto pick = m_model.pick(static_cast<size_t>(ip.row));
    if (!pick)
        return;
    // keep holds the controller alive through the pop, which may release its other owner.
    auto keep = self();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    // Loading stops before the delegate is told, so no answer lands after the pick.
    closed();
    m_closed = true;
    auto d = didSelectDelegate.lock();
    if (!d)
        return;
    // A bookmark hands back its book id and both stored positions; a contents row hands back its
    // place.
    if (pick->bookmark)
        d->bookmarkDidSelectedWithBookId(pick->bookmark->bid, pick->bookmark->pos, pick->bookmark->pos2);
    else if (pick->place)
        d->chapterDidSelected(*pick->place);
}

// ----- navigation -----

void ChptsBookmarksViewController::viewWillAppear(bool) {
    // Reappearing opens picks again.
    m_closed = false;
    if (auto* rz = dynamic_cast<RZNavigationController*>(navigationController()))
        rz->setRzDelegate(std::static_pointer_cast<RZNavigationControllerDelegate>(self()));
}

void ChptsBookmarksViewController::viewWillDisappear(bool) {
    auto* nav = navigationController();
    // The delegate is cleared only when it is still this screen, so a newer screen's delegate
    // stays.
    if (auto* rz = dynamic_cast<RZNavigationController*>(nav))
        if (rz->rzDelegate().get() == static_cast<RZNavigationControllerDelegate*>(this))
            rz->setRzDelegate({});
    // A screen that is still stacked, with another pushed above it, keeps its loads; one popped
    // off is closed.
    const bool stillStacked = nav && std::any_of(nav->viewControllers().begin(), nav->viewControllers().end(),
                                                 [this](const auto& vc) { return vc.get() == this; });
    if (!stillStacked) {
        closed();
        m_closed = true;
    }
}

void ChptsBookmarksViewController::customViewControllerAnimated() {
    pushListScreenTransition(*this, "contents");
}

bool ChptsBookmarksViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    // Orientation follows the app delegate's rule.
    return PagewellAppDelegate::allowsOrientation(o);
}

// ----- page jump -----

void ChptsBookmarksViewController::scrollbarTap(double y) {
    if (!m_table || !m_scrollbar)
        return;
    m_scrollbarFade.cancel();
    m_scrollbar->setAlpha(0.9);
    // With a row height of 60 a jump is 12000 points: from offset 5000 the upper half goes to 0,
    // and the lower half goes to the smaller of 17000 and the content height less the visible
    // height, moving nothing when that is not positive.
    const double o = m_table->contentOffset().y;
    const double d = kJumpRows * m_table->rowHeight;
    if (y <= m_scrollbar->bounds().height() / 2) {
        m_table->setContentOffset({m_table->contentOffset().x, std::max(o - d, 0.0)}, true);
    } else {
        const double target = std::min(o + d, m_table->contentSize().height - m_table->bounds().height());
        if (target > 0)
            m_table->setContentOffset({m_table->contentOffset().x, target}, true);
    }
    std::weak_ptr<ChptsBookmarksViewController> weak = self();
    // Each tap cancels the previous fade, so only the last tap's fade runs, one second later.
    m_scrollbarFade = core::RunLoop::current().postAfter(1.0, [weak] {
        if (auto s = weak.lock())
            s->scrollbarTapEnd();
    });
}

void ChptsBookmarksViewController::scrollbarTapEnd() {
    if (!m_scrollbar)
        return;
    // The animation holds its own reference to the scrollbar, so an unload during the fade does
    // not free it underneath.
    auto handle = m_scrollbar;
    ui::View::animate(0.2, [handle] { handle->setAlpha(0.3); });
}

} // namespace pw
