// The list shelf as views: rows with their action bar, sections, search and
// the notifications the visible rows follow.
#include "ShelfViewTestSupport.h"
#include "support/Patience.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "shelf/BooklistCell.h"
#include "shelf/BooklistController.h"
#include "shelf/BooklistTable.h"
#include "shelf/BooklistTableSectionView.h"
#include "shelf/RZPageControl.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/ShelfNotifications.h"
#include "site/WholeBookShortfall.h"

#include <map>
#include <string_view>

#include <sqlite3.h>

namespace pw {
namespace {

using test::ShelfViewTest;

class ListRow : public ShelfViewTest {};

// Both shelf kinds, set through bookcaseType before the row is made, lay out the same frames; only
// the two buttons' titles differ. In a 320 wide row the labels start at 98 and the author's ends
// at 98 + 210 = 308, 12 short of the edge. The bar's buttons sit at 74.5 and 187.5, each 58 wide,
// so their centres, 103.5 and 216.5, lie 56.5 either side of the middle, 160.
TEST_F(ListRow, LaysOutFromTheCoverAndStretchesWithTheRow) {
    for (int shelf : {1, 2}) {
        bookcaseType = shelf;
        auto row = BooklistCell::create(320, 110);
        // The book's name stops at 268, 40 short of the other labels, leaving room at the right
        // for the type badge.
        EXPECT_EQ(row->lblBookName()->frame(), (gfx::Rect{98, 10, 170, 23}));
        EXPECT_EQ(row->lblAuthor()->frame(), (gfx::Rect{98, 38, 210, 23}));
        EXPECT_EQ(row->lblLstReadTime()->frame(), (gfx::Rect{98, 66, 210, 23}));
        EXPECT_EQ(row->progress()->frame(), (gfx::Rect{98, 94, 160, 23}));
        // The action bar is the row's lowest 35 points: 75 + 35 = 110, the row's height.
        EXPECT_EQ(row->menuView()->frame(), (gfx::Rect{0, 75, 320, 35}));
        EXPECT_EQ(row->firstButton()->frame(), (gfx::Rect{74.5, 4, 58, 28}));
        EXPECT_EQ(row->secondButton()->frame(), (gfx::Rect{187.5, 4, 58, 28}));
        EXPECT_EQ(row->firstButton()->currentTitle(), shelf == 1 ? "更新" : "删除");
        EXPECT_EQ(row->secondButton()->currentTitle(), shelf == 1 ? "删除" : "移动");
        // Widened by 160, the author label keeps its left edge and stretches by the same 160, 210
        // to 370, so it still ends 12 short of the edge. The badge follows the right edge, at 480
        // - 43 = 437.
        row->setFrame({0, 0, 480, 110});
        EXPECT_EQ(row->lblAuthor()->frame(), (gfx::Rect{98, 38, 370, 23}));
        EXPECT_EQ(row->imgType()->frame().x(), 480 - 43);
    }
}

// The separator spans the row it is made for, however wide: a tablet's list
// makes its rows 768 wide, past the picture's own 320.
TEST_F(ListRow, TheSeparatorSpansTheRow) {
    // One row as wide as a phone, one as wide as a tablet.
    for (int w : {320, 768}) {
        auto row = BooklistCell::create(w, 130);
        EXPECT_EQ(row->imgSplit()->frame().x(), 0);
        EXPECT_EQ(row->imgSplit()->frame().width(), w);
        // Widening after creation must stretch the separator too, e.g. 768 to 868, not leave it at
        // the width the row was made with.
        row->setFrame({0, 0, w + 100.0, 130});
        EXPECT_EQ(row->imgSplit()->frame().width(), w + 100);
    }
}

TEST_F(ListRow, AuthorTextCarriesThePercentage) {
    // The percentage is rounded to one decimal, not cut: 12.34 gives 12.3, and 99.96 goes up to
    // 100.0 rather than down to 99.9. The brackets are full-width characters with spaces inside.
    const std::vector<std::pair<double, std::string>> cases = {
        {12.34, "作者 ［ 12.3% ］"}, {0, "作者 ［ 0.0% ］"}, {100, "作者 ［ 100.0% ］"}, {99.96, "作者 ［ 100.0% ］"}};
    for (const auto& [percent, want] : cases)
        EXPECT_EQ(BooklistCell::authorText("作者", percent), want) << percent;
}

TEST_F(ListRow, TypeIconNeverOutlivesItsBook) {
    auto row = BooklistCell::create(320, 110);
    const std::vector<std::pair<std::string, std::string>> cases = {{"RZ", "icon_book_rz.png"},
                                                                    {"TXT", "icon_book_txt.png"},
                                                                    {"UMD", "icon_book_umd.png"},
                                                                    {"EPUB", "icon_book_epub.png"},
                                                                    {"PDF", ""},
                                                                    {"txt", ""}};
    // Each case first sets UMD, so an empty name proves that an unknown type clears the icon
    // already shown rather than leaving it. PDF is not a type with a badge, and lower-case txt
    // gets none either: the match is case-sensitive.
    for (const auto& [type, icon] : cases) {
        row->setTypeImage("UMD");
        row->setTypeImage(type);
        EXPECT_EQ(row->typeImageName(), icon) << type;
    }
    // reset, as a reused row goes through, clears the badge as well.
    row->setTypeImage("TXT");
    row->reset();
    EXPECT_EQ(row->typeImageName(), "");
}

TEST_F(ListRow, ActionsPostTheirNoticesAndMoveSelectsExactlyThatBook) {
    // On shelf kind 2 the second button is the move button and the first the delete button, as the
    // layout test shows.
    bookcaseType = 2;
    auto row = BooklistCell::create(320, 110);
    row->setBookId(4);
    // Only the book id 4 and the file are looked at below.
    row->setRzBookId(-999);
    row->setFile("b.umd");
    // Move posts two notices, the editing tap and the move, with the same payload, in that order.
    row->secondButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(postedNames(), (std::vector<std::string>{shelfnote::BookTapWhenEditing, shelfnote::BooklistMoveBook}));
    EXPECT_EQ(posted[1].payload, posted[0].payload);

    // The main screen: the tap toggles, the move makes it the whole selection,
    // even when the book was chosen before (the toggle took it out) and others were.
    BookSelection selection;
    // Another book, id 11, is chosen first; the two toggles put book 4 in and take it out again,
    // so that selectOnly must both add book 4 and drop book 11, leaving one book.
    selection.toggle(BookSelectionInfo{11, BookStatusChapterListStored, "x.rz", 9});
    selection.toggle(BookSelectionInfo::fromValue(posted[0].payload));
    selection.toggle(BookSelectionInfo::fromValue(posted[0].payload));
    selection.selectOnly(BookSelectionInfo::fromValue(posted[1].payload));
    EXPECT_EQ(selection.size(), 1u);
    EXPECT_TRUE(selection.isSelected(4));

    posted.clear();
    // Delete posts its one notice, and its payload carries the row's file.
    row->firstButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(postedNames(), std::vector<std::string>{shelfnote::BooklistDeleteBook});
    EXPECT_EQ(BookSelectionInfo::fromValue(posted[0].payload).file, "b.umd");

    // On shelf kind 1 the first button is the update button: it posts the whole-book download with
    // the row's site id, 77.
    bookcaseType = 1;
    auto site = BooklistCell::create(320, 110);
    site->setRzBookId(77);
    posted.clear();
    site->firstButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(postedNames(), std::vector<std::string>{shelfnote::DownAllBook});
    EXPECT_EQ(posted[0].payload["rzbid"].asInt(), 77);
}

// A list shelf built on the main database, in a 320 x 460 scroll view put in the window, with the
// page control and title button a controller is handed.
class ListShelf : public ShelfViewTest {
protected:
    void SetUp() override {
        ShelfViewTest::SetUp();
        ASSERT_TRUE(makeMainDatabase());
        m_scroll = ui::View::create<ui::ScrollView>(gfx::Rect(0, 0, 320, 460));
        m_window->addSubview(m_scroll);
        m_pageControl = RZPageControl::create({0, 440, 64, 16});
        m_title = ui::Button::create();
    }
    // Each load makes a fresh controller and hands it every piece before loadBooklist, then lays
    // the table out so its rows and headers exist when the test looks. The categories are kept in
    // a shared vector so the test sees what the controller does to them: the entries it drops and
    // the expand flags it changes.
    void load(std::vector<CategoryRecord> categories, std::vector<BookRecord> books, bool editing = false) {
        m_categories = std::make_shared<std::vector<CategoryRecord>>(std::move(categories));
        m_list = BooklistController::create();
        m_list->clearScroll();
        m_list->setRzPageControl(m_pageControl);
        m_list->setScrollView(m_scroll);
        m_list->setAllCategories(m_categories);
        m_list->setBtnTitle(m_title);
        m_list->setAllBooks(std::make_shared<std::vector<BookRecord>>(std::move(books)));
        m_list->loadBooklist(editing);
        table().layoutIfNeeded();
    }
    ui::TableView& table() { return *m_list->booklistTable()->tableView(); }
    BooklistTable& list() { return *m_list->booklistTable(); }
    // The book names the table holds for one section, read from its per-category lists, not from
    // the visible rows, so rows scrolled out of view still count.
    std::vector<std::string> names(int64_t section) {
        std::vector<std::string> out;
        for (const BookRecord* b : list().eachCategoryBooks()[static_cast<size_t>(section)])
            out.push_back(b->bname);
        return out;
    }

    std::shared_ptr<ui::ScrollView> m_scroll;
    std::shared_ptr<RZPageControl> m_pageControl;
    std::shared_ptr<ui::Button> m_title;
    ShelfCategories m_categories;
    std::shared_ptr<BooklistController> m_list;
};

TEST_F(ListShelf, OpensWithoutTheSearchEntryUnderAHiddenSearchBar) {
    // Three categories are given; the one with id -2 is dropped, leaving two, and the table has a
    // section for each.
    load({{-2, "搜索书籍", 0, 0}, {-1, "最近阅读", 0, 0}, {5, "A", 0, 0}}, {book(1, 11, 5, "a")});
    EXPECT_EQ(m_categories->size(), 2u);
    EXPECT_TRUE(m_pageControl->isHidden());
    EXPECT_EQ(m_title->currentTitle(), "书架");
    // The search header, 44 tall, is scrolled out of view at the start.
    EXPECT_EQ(table().contentOffset().y, 44);
    EXPECT_EQ(table().numberOfSections(), 2);
    // The header is asked for through the table delegate's interface, as the table view itself
    // asks for it.
    auto header = std::dynamic_pointer_cast<BooklistTableSectionView>(
        std::static_pointer_cast<ui::TableViewDelegate>(m_list->booklistTable()->shared_from_this())
            ->viewForHeader(table(), 1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->nameLabel()->text(), "A");
    EXPECT_EQ(header->amountLabel()->text(), "（共 1 本）");
}

TEST_F(ListShelf, AClosedSectionCountsItsBooksAndOpensForGood) {
    // addCategory reports only success, so the new category's id is found by its name among all
    // those stored.
    ASSERT_TRUE(CategoryTB::addCategory("闭"));
    int64_t cid = 0;
    for (const auto& c : CategoryTB::getAllCategory().value_or(core::Value::Array{}))
        if (c["cname"].asString() == "闭")
            cid = c["cid"].asInt().value_or(0);
    ASSERT_GT(cid, 0);
    std::vector<BookRecord> five;
    for (int i = 1; i <= 5; ++i)
        five.push_back(book(i, 10 + i, cid, "b" + std::to_string(i)));
    // Stored with expand 1, the category's section opens closed: no rows, yet its count still says
    // five books.
    load({{-1, "最近阅读", 0, 0}, {cid, "闭", 1, 0}}, five);
    EXPECT_EQ(table().numberOfRows(1), 0);
    EXPECT_EQ(list().eachCategoryBooksAmout()[1], 5);

    // A header made on its own with the list as its delegate; toggling it, and the short advance
    // that lets the change run, opens the section as a tap would.
    auto header = BooklistTableSectionView::create("闭", 320, 5, false, 1);
    header->setDelegate(&list());
    header->toggleOpen();
    advance(0.01);
    EXPECT_EQ(table().numberOfRows(1), 5);
    // Opening clears expand both in memory and in the stored category, so the section opens on the
    // next load too.
    EXPECT_EQ((*m_categories)[1].expand, 0);
    bool stored = false;
    for (const auto& c : CategoryTB::getAllCategory().value_or(core::Value::Array{}))
        if (c["cid"].asInt() == cid)
            stored = c["expand"].asInt() == 0;
    EXPECT_TRUE(stored);
}

TEST_F(ListShelf, TappingTheFirstHeaderClosesItForThisLoadOnly) {
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a"), book(2, 12, 5, "b")});
    // At offset 0 the search header and the first section's header are both in view.
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    // The first visible section header among the table's subviews; the header views are looked up
    // again after each change rather than kept.
    auto header = [this]() -> BooklistTableSectionView* {
        for (const auto& v : table().subviews())
            if (auto* h = dynamic_cast<BooklistTableSectionView*>(v.get()); h && !h->isHidden())
                return h;
        return nullptr;
    };
    ASSERT_NE(header(), nullptr);
    tapView(header());
    advance(0.05);
    table().layoutIfNeeded();
    // Closed, the section shows no rows but still counts its two books, and the arrow changes
    // picture.
    EXPECT_EQ(table().numberOfRows(0), 0);
    EXPECT_EQ(list().eachCategoryBooksAmout()[0], 2);
    ASSERT_NE(header(), nullptr);
    EXPECT_EQ(header()->arrowImageName(), "carat.png");
    tapView(header());
    advance(0.05);
    EXPECT_EQ(table().numberOfRows(0), 2);

    // The synthetic first category is kept in memory only: a reload opens it.
    tapView(header());
    advance(0.05);
    // The first tap of the pair above closed the section again; a new load with one book opens it
    // with that book's row.
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a")});
    EXPECT_EQ(table().numberOfRows(0), 1);
}

TEST_F(ListShelf, SearchOpensEverySectionAndClearingRestoresIt) {
    // The fifth argument to book is 100 for two books and -1 for hawk. Section 0 is the synthetic
    // category; A (id 5) is stored closed, B (id 6) open.
    load({{-1, "最近阅读", 0, 0}, {5, "A", 1, 0}, {6, "B", 0, 0}},
         {book(1, 11, 5, "Shadow", 100), book(2, 12, 6, "hawk", -1), book(3, 13, 6, "Dune", 100)});
    EXPECT_EQ(names(0), (std::vector<std::string>{"Shadow", "Dune"})); // never-opened books stay out
    EXPECT_EQ(names(1), std::vector<std::string>{});
    ui::SearchBar& bar = *list().searchView()->schBar();
    auto headerOpen = [&](int64_t s) {
        auto header = std::dynamic_pointer_cast<BooklistTableSectionView>(list().viewForHeader(table(), s));
        return header && header->isExpand();
    };
    // The search key with nothing typed searches for nothing: the closed
    // section stays closed, and its header can still open it.
    list().searchBarSearchButtonClicked(bar);
    EXPECT_FALSE(headerOpen(1));
    EXPECT_EQ(names(1), std::vector<std::string>{});
    // H finds Shadow and hawk, both of which hold a lower-case h, but not Dune: the match ignores
    // case. Searching opens the closed section A. Hawk still stays out of section 0.
    bar.setText("H");
    list().searchBarSearchButtonClicked(bar);
    EXPECT_TRUE(headerOpen(1));
    EXPECT_EQ(names(0), std::vector<std::string>{"Shadow"});
    EXPECT_EQ(names(1), std::vector<std::string>{"Shadow"});
    EXPECT_EQ(names(2), std::vector<std::string>{"hawk"});
    bar.setText("");
    // Clearing the text through textDidChange, with no search key pressed, brings back every
    // section as it was before: A closed again, B with both its books.
    list().textDidChange(bar, "");
    EXPECT_EQ(names(1), std::vector<std::string>{});
    EXPECT_EQ(names(2), (std::vector<std::string>{"hawk", "Dune"}));
}

TEST_F(ListShelf, RowsShowTheirBookAndAReusedRowNoStaleIcon) {
    // The fifth argument 100 keeps the book in the first section; the sixth gives its type.
    std::vector<BookRecord> books = {book(1, 11, 5, "Typed", 100, "TXT")};
    books[0].percent = 12.34;
    load({{-1, "最近阅读", 0, 0}}, books);
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    auto rows = list().visibleRows();
    ASSERT_EQ(rows.size(), 1u);
    BooklistCell* row = rows[0];
    EXPECT_EQ(row->lblBookName()->text(), "Typed");
    EXPECT_EQ(row->lblAuthor()->text(), "作者 ［ 12.3% ］");
    EXPECT_EQ(row->typeImageName(), "icon_book_txt.png");
    // The row's tag is the book's site id, 11, not its book id, 1.
    EXPECT_EQ(row->tag(), 11);
    // The type badge's place in the first row: search header 44, section header 36.
    const gfx::Rect badge(320 - 43, 44 + 36 + 10, 33, 18);
    auto blue = [](gfx::Pixel p) { return p.b > 150 && p.r < 110; };
    settle();
    gfx::Image before = renderScreen();
    // More than 200 of the badge's 33 x 18 = 594 pixels must be blue.
    EXPECT_GT(countPixels(before, badge, blue), 200);

    books = {book(2, 12, 5, "Odd", 100, "PDF")};
    // Swapping the books and refreshing keeps the same controller and table, so the one row view
    // is filled again with the new book.
    m_list->setAllBooks(std::make_shared<std::vector<BookRecord>>(books));
    m_list->archiveCategoryBooksAndRefreshTable();
    table().layoutIfNeeded();
    rows = list().visibleRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], row); // the same row view, reused
    EXPECT_EQ(row->lblBookName()->text(), "Odd");
    EXPECT_EQ(row->typeImageName(), "");
    EXPECT_TRUE(row->imgType()->image().isNull());
    settle();
    gfx::Image after = renderScreen();
    after.writePNG((artifactsDir() / "list_row_reused_without_type.png").string());
    // Saved as an artifact first, the screen then must show no blue left in the badge's place: the
    // reused row dropped the icon the earlier book had.
    EXPECT_EQ(countPixels(after, badge, blue), 0);
}

// While one lives, every database connection opened in the process goes
// through this layer over the system's own, which counts the main
// database's opens.
class MainOpenCounter {
public:
    // The process's default file layer is copied under a new name with only xOpen replaced, and
    // the copy is registered as the new default. Being a lambda with no captures, xOpen can be a
    // plain function pointer, so it reaches the real layer and the count through statics. Only
    // opens flagged as a main database whose name ends in main.rz are counted; every open, counted
    // or not, is passed to the real layer.
    MainOpenCounter() {
        s_real = sqlite3_vfs_find(nullptr);
        s_opens = 0;
        m_vfs = *s_real;
        m_vfs.zName = "pw-main-open-counting";
        m_vfs.pNext = nullptr;
        m_vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
            if ((flags & SQLITE_OPEN_MAIN_DB) && name && std::string_view(name).ends_with("main.rz"))
                ++s_opens;
            return s_real->xOpen(s_real, name, file, flags, out);
        };
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // The copy is taken out and the layer found at construction made the default again.
    ~MainOpenCounter() {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_real, 1);
    }
    // The layer registered is this object's own m_vfs, so the object is neither copied nor
    // assigned.
    MainOpenCounter(const MainOpenCounter&) = delete;
    MainOpenCounter& operator=(const MainOpenCounter&) = delete;
    static int opens() { return s_opens; }

private:
    // Static so that the captureless xOpen can reach them; each new counter sets them afresh, so
    // one counter at a time gives a true count.
    static inline sqlite3_vfs* s_real = nullptr;
    static inline int s_opens = 0;
    sqlite3_vfs m_vfs{};
};

// Putting a book on the shelf stamps it with the time it came, so the last
// reading time alone does not tell whether it was read: a book put on the
// shelf a moment ago and never opened is not "just read", while a book read
// and then made to forget its reading place (重下本章) still was. The rows
// tell them apart from the records the shelf already holds: filling them
// opens no database.
TEST_F(ListShelf, ABookNeverOpenedDoesNotSayItWasJustRead) {
    bookcaseType = 2;
    int64_t fetched = 0, read = 0, forgotten = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("Fetched", "", "fetched.txt", "TXT", "", &fetched), 0);
    ASSERT_EQ(BookTB::addLocalBookWithBookName("Read", "", "read.txt", "TXT", "", &read), 0);
    ASSERT_EQ(BookTB::addLocalBookWithBookName("Forgotten", "", "forgotten.txt", "TXT", "", &forgotten), 0);
    // Both reading records carry the present moment; only the first book has none.
    const auto now = static_cast<int64_t>(m_clock->now());
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(read, 120, now, 0, "", 3));
    // The forgotten book keeps a chapter and a reading time; only its place is taken away below.
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(forgotten, 800, now, 2, "第二章", 40));
    {
        // What forgetting the place leaves: no place, the rest as it was.
        SQLDatabase db(MainDB::mainDBPath().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("update book set Position = -1, Position2 = -1 where BookId = ?", {forgotten}));
    }
    const auto rows = BookTB::getAllLocalBooks();
    ASSERT_TRUE(rows);
    std::vector<BookRecord> books;
    for (const core::Value& v : *rows)
        books.push_back(BookRecord::fromValue(v));
    // The marks of whole-book downloads that ended short are read once per
    // home folder; what is counted is the rows' own reading.
    WholeBookShortfall::of(0);
    // Made just before the load, so only the shelf's own work from here on is counted.
    MainOpenCounter counter;
    load({{-1, "导入电子书", 0, 0}}, books);
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    std::map<std::string, std::string> seen;
    for (BooklistCell* row : list().visibleRows())
        seen[row->lblBookName()->text()] = row->lblLstReadTime()->text();
    EXPECT_EQ(seen, (std::map<std::string, std::string>{
                        {"Fetched", "尚未开始阅读"}, {"Read", "刚刚读过"}, {"Forgotten", "刚刚读过"}}));
    // All three rows got their text from the records handed to load, and the main database was not
    // opened once to fill them.
    EXPECT_EQ(MainOpenCounter::opens(), 0);
}

TEST_F(ListShelf, TapsOpenOutsideEditModeAndBarsFollowEditMode) {
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a"), book(2, 12, 5, "b")});
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    // Row 1 of section 0 is the second book, id 2: outside edit mode the tap posts one BookTap
    // carrying it.
    list().didSelectRow(table(), {0, 1});
    ASSERT_EQ(postedNames(), std::vector<std::string>{shelfnote::BookTap});
    EXPECT_EQ(BookSelectionInfo::fromValue(posted[0].payload).bid, 2);

    // Edit mode disables the sync button, shows each visible row's action bar and makes row taps
    // post nothing; leaving it hides the bars again.
    m_list->enterEditingState(true);
    EXPECT_FALSE(list().searchView()->btnSyncBookcase()->isEnabled());
    for (BooklistCell* row : list().visibleRows())
        EXPECT_FALSE(row->menuView()->isHidden());
    posted.clear();
    list().didSelectRow(table(), {0, 0});
    EXPECT_TRUE(posted.empty());
    m_list->enterEditingState(false);
    for (BooklistCell* row : list().visibleRows())
        EXPECT_TRUE(row->menuView()->isHidden());
}

TEST_F(ListShelf, VisibleRowsFollowDownloadsCoversAndNewChapters) {
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a"), book(2, 12, 5, "b")});
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    auto rows = list().visibleRows();
    ASSERT_EQ(rows.size(), 2u);
    auto& nc = core::NotificationCenter::defaultCenter();
    // The map's keys are site ids written as strings; each listed row shows its progress bar.
    nc.post(shelfnote::MultiBookAllDownBegin,
            core::Value(core::Value::Map{{"dictBids", core::Value(core::Value::Map{{"11", 0.01}, {"12", 0.01}})}}));
    EXPECT_FALSE(rows[0]->progress()->isHidden());
    EXPECT_FALSE(rows[1]->progress()->isHidden());
    // A failed whole-book download hides only that book's bar.
    nc.post(shelfnote::BookAllDownFailed, core::Value(core::Value::Map{{"rzbid", 12}, {"progress", 1.0}}));
    EXPECT_TRUE(rows[1]->progress()->isHidden());
    // The new-chapter dot shows only for the book named in the map, 12.
    nc.post(shelfnote::UpdateBooksNewImage, core::Value(core::Value::Map{{"12", 3}}));
    EXPECT_TRUE(rows[0]->imgNew()->isHidden());
    EXPECT_FALSE(rows[1]->imgNew()->isHidden());
    writeCover(11, {10, 200, 10, 255});
    // The cover's path is set at once; the picture itself comes later.
    nc.post(shelfnote::BookCoverReload, core::Value(core::Value::Map{{"rzbid", 11}}));
    EXPECT_EQ(rows[0]->coverImagePath(), AppPaths::coverFile(11).string());
    // Read off the main thread, then shown.
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return !rows[0]->imgCover()->isLoadingOwnPicture();
    }));
    // The cover written is green, so a green pixel proves that the new picture is shown.
    EXPECT_GT(rows[0]->imgCover()->image().pixelAt(30, 40).g, 150);
}

// A row says how many chapters its book lacks as a tile does, on its
// cover's corner and apart from the new-chapter dot.
TEST_F(ListShelf, RowsSayHowManyChaptersAreMissing) {
    // Recorded before the load, so the first row shows the shortfall as soon as it is filled.
    WholeBookShortfall::record(11, {1041, 2000});
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a"), book(2, 12, 5, "b")});
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    auto rows = list().visibleRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->lblShort()->text(), "缺1041章");
    EXPECT_FALSE(rows[0]->lblShort()->isHidden());
    EXPECT_TRUE(rows[0]->imgNew()->isHidden());
    // The label lies on the cover and clear of the new-chapter dot, which is hidden for this row.
    EXPECT_TRUE(rows[0]->imgCover()->frame().contains(rows[0]->lblShort()->frame()));
    EXPECT_FALSE(rows[0]->lblShort()->frame().intersects(rows[0]->imgNew()->frame()));
    EXPECT_TRUE(rows[1]->lblShort()->isHidden());
    auto& nc = core::NotificationCenter::defaultCenter();
    // A failed download that lost 2 chapters sets the second row's label from that count.
    nc.post(shelfnote::BookAllDownFailed,
            core::Value(core::Value::Map{{"rzbid", 12}, {"progress", 1.0}, {"lost", 2}, {"asked", 9}}));
    EXPECT_EQ(rows[1]->lblShort()->text(), "缺2章");
    settle();
    renderScreen().writePNG((artifactsDir() / "list_rows_chapters_missing.png").string());
    // A successful download that lost none hides the first row's label.
    nc.post(shelfnote::BookAllDownSuccess,
            core::Value(core::Value::Map{{"rzbid", 11}, {"progress", 1.0}, {"lost", 0}, {"asked", 1041}}));
    EXPECT_TRUE(rows[0]->lblShort()->isHidden());
}

// Site ids outgrow 32 bits: a row keeps its whole id in its tag, and a book
// whose id agrees with another's in the low 32 bits is still told apart.
TEST_F(ListShelf, RowsTellApartSiteIdsPast32Bits) {
    // 2^32 + 11 = 4,294,967,307, whose low 32 bits are 11, the first book's site id.
    constexpr int64_t kWide = (int64_t{1} << 32) + 11;
    load({{-1, "最近阅读", 0, 0}}, {book(1, 11, 5, "a"), book(2, kWide, 5, "b")});
    table().setContentOffset({0, 0});
    table().layoutIfNeeded();
    auto rows = list().visibleRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]->tag(), kWide);
    auto& nc = core::NotificationCenter::defaultCenter();
    // Progress for the wide id moves only the second row; a row that kept only 32 bits of its id
    // would have taken it for the first book.
    nc.post(shelfnote::BookAllDownProgress, core::Value(core::Value::Map{{"rzbid", kWide}, {"progress", 0.5}}));
    EXPECT_TRUE(rows[0]->progress()->isHidden());
    EXPECT_FALSE(rows[1]->progress()->isHidden());
    EXPECT_FLOAT_EQ(rows[1]->progress()->progress(), 0.5f);
}

TEST_F(ListShelf, ScrollsToASectionByMenuRow) {
    std::vector<BookRecord> many;
    // Books 1 to 6 go in category 5, books 7 and 8 in category 6.
    for (int i = 1; i <= 8; ++i)
        many.push_back(book(i, 10 + i, i <= 6 ? 5 : 6, "b" + std::to_string(i)));
    load({{-1, "最近阅读", 0, 0}, {5, "A", 0, 0}, {6, "B", 1, 0}}, many);
    // Section 1 is A, open.
    m_list->scrollToCategory(-1, 1);
    // The category's first row shows whole under its header, pinned at the top.
    const gfx::Rect first = table().rectForHeaderInSection(1);
    EXPECT_GT(first.height(), 0);
    EXPECT_EQ(table().contentOffset().y, first.y());
    EXPECT_EQ(table().rectForRow({1, 0}).y(), first.maxY());
    // Section 2 is B, stored closed: the table scrolls only so far that its header shows whole.
    m_list->scrollToCategory(-1, 2); // closed: its header comes into view
    const gfx::Rect header = table().rectForHeaderInSection(2);
    EXPECT_LE(table().contentOffset().y, header.y());
    EXPECT_GE(table().contentOffset().y + table().bounds().height(), header.maxY());
    const double before = table().contentOffset().y;
    // Section 3 is past the last section, 0 to 2: nothing moves.
    m_list->scrollToCategory(-1, 3);
    EXPECT_EQ(table().contentOffset().y, before);
}

} // namespace
} // namespace pw
