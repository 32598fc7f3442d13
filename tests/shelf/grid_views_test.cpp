// The grid shelf as views: tiles, pages and the paging controller.
#include "support/Patience.h"
#include "platform/core/OperationQueue.h"
#include "platform/gfx/OutsidePictures.h"
#include "ShelfViewTestSupport.h"

#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "shelf/BookcaseBookUnit.h"
#include "shelf/BookcaseController.h"
#include "shelf/BookcaseTable.h"
#include "shelf/RZPageControl.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/ShelfCoverCache.h"
#include "shelf/ShelfNotifications.h"
#include "site/WholeBookShortfall.h"

#include <chrono>
#include <map>

namespace pw {
namespace {

using test::ShelfViewTest;

// The expected frames show the spacing. On a phone, three tiles sit 100 apart from x 12 and four
// sit 110 apart from x 28. On a tablet, four sit 170 apart from 57 and six sit 160 apart from 42.
// Every tile keeps y 5 and a square of 96 on a phone or 165 on a tablet.
TEST(BookTileGeometry, SlotsByDeviceAndRowWidth) {
    struct Case {
        bool tablet;
        int n, i;
        gfx::Rect want;
    };
    const std::vector<Case> cases = {
        {false, 3, 0, {12, 5, 96, 96}},   {false, 3, 1, {112, 5, 96, 96}},  {false, 3, 2, {212, 5, 96, 96}},
        {false, 4, 0, {28, 5, 96, 96}},   {false, 4, 1, {138, 5, 96, 96}},  {false, 4, 3, {358, 5, 96, 96}},
        {true, 4, 0, {57, 5, 165, 165}},  {true, 4, 3, {567, 5, 165, 165}}, {true, 6, 0, {42, 5, 165, 165}},
        {true, 6, 5, {842, 5, 165, 165}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookcaseBookUnit::tileFrame(c.n, c.i, c.tablet), c.want) << c.tablet << " " << c.n << " " << c.i;
}

class BookTile : public ShelfViewTest {};

TEST_F(BookTile, ProgressBarShowsOnlyWhileDownloading) {
    auto tile = BookcaseBookUnit::create(3, 0);
    // The bar shows for progress from 0 up to but not including 1. It hides at 1 or above and at
    // negative values, and while shown it carries the value as given.
    const std::vector<std::pair<float, bool>> cases = {{0.5f, true},  {0.0f, true},   {0.01f, true},
                                                       {1.0f, false}, {-1.0f, false}, {1.5f, false}};
    for (auto [p, shown] : cases) {
        tile->setupProgress(p);
        EXPECT_EQ(!tile->progress()->isHidden(), shown) << p;
        if (shown) {
            EXPECT_FLOAT_EQ(tile->progress()->progress(), p);
        }
    }
}

// The word of missing chapters, however long its number, stands whole on
// the cover's top left corner, clear of the new-chapter dot, at both sizes.
TEST_F(BookTile, TheMissingChaptersWordStandsOnTheCoverClearOfTheDot) {
    // The device kind is swapped through the provider before each tile is made, so the layout is
    // checked on the 96-point phone cover as well as the tablet one.
    for (DeviceKind kind : {DeviceKind::Phone, DeviceKind::Tablet}) {
        setDeviceKindProvider([kind] { return kind; });
        auto tile = BookcaseBookUnit::create(3, 0);
        // A one-digit count, a five-digit count and a word with no number. The label must be at
        // least as wide as its text needs, so none of it is cut off.
        for (const char* text : {"缺1章", "缺15302章", "缺章"}) {
            tile->showShort(text);
            ui::Label& word = *tile->lblShort();
            EXPECT_FALSE(word.isHidden()) << text;
            EXPECT_EQ(word.text(), text);
            EXPECT_GE(word.frame().width(), word.sizeThatFits({0, 0}).width) << text;
            EXPECT_TRUE(tile->imgCover()->frame().contains(word.frame())) << text;
            EXPECT_FALSE(word.frame().intersects(tile->imgNew()->frame())) << text;
        }
        // An empty text hides the label rather than showing it blank.
        tile->showShort("");
        EXPECT_TRUE(tile->lblShort()->isHidden());
    }
}

TEST_F(BookTile, TapOpensOrTogglesAndAlwaysClosesTheKeyboard) {
    auto tile = BookcaseBookUnit::create(3, 0);
    // Out of edit mode, a tap on a local book posts BookTap carrying its ids, then HideKeyboard,
    // in that order.
    tile->setBookId(7);
    tile->setRzBookId(-999);
    tile->setFile("a.txt");
    tile->bookTap();
    ASSERT_EQ(postedNames(), (std::vector<std::string>{shelfnote::BookTap, shelfnote::HideKeyboard}));
    EXPECT_EQ(BookSelectionInfo::fromValue(posted[0].payload).rzid, -999);
    EXPECT_EQ(BookSelectionInfo::fromValue(posted[0].payload).bid, 7);

    posted.clear();
    // In edit mode the same tap toggles the selection and posts BookTapWhenEditing instead, still
    // followed by HideKeyboard.
    tile->setIsEdit(true);
    tile->bookTap();
    EXPECT_TRUE(tile->selected());
    EXPECT_FALSE(tile->imgChoose()->isHidden());
    EXPECT_EQ(tile->chooseImageName(), "defaultcover_selected.png");
    EXPECT_NEAR(tile->imgChoose()->layer()->presentation().opacity, 0.6, 0.05); // fades in from 0.6
    EXPECT_EQ(postedNames(), (std::vector<std::string>{shelfnote::BookTapWhenEditing, shelfnote::HideKeyboard}));
    // A second tap deselects and puts the unselected image back.
    tile->bookTap();
    EXPECT_FALSE(tile->selected());
    EXPECT_EQ(tile->chooseImageName(), "defaultcover_unselected.png");
}

// A tile shows the default cover until its own is read, off the main
// thread; a cover kept decoded shows at once; one written anew (a later
// download) is read again, the cover before staying meanwhile.
TEST_F(BookTile, CoversAreReadOffTheMainThreadOnceAndAgainWhenRewritten) {
    ShelfCoverCache::clear();
    writeCover(31, {200, 20, 20, 255});
    const std::string path = AppPaths::coverFile(31).string();
    auto tile = BookcaseBookUnit::create(3, 0);
    const gfx::Image placeholder = ui::BundleImage::named("defaultcover.png");
    const gfx::DecodesHere before = gfx::decodesHere();
    auto& pictures = core::OperationQueue::pictures();
    // Suspending the picture queue holds the read back, so the state before the cover is read can
    // be checked: the placeholder shows and the cache holds nothing for the path.
    pictures.setSuspended(true);
    tile->setCoverImagePath(path);
    tile->reloadImage();
    EXPECT_EQ(tile->imgCover()->image().surface(), placeholder.surface()) << "the default cover first";
    EXPECT_TRUE(ShelfCoverCache::coverAt(path).isNull());
    pictures.setSuspended(false);
    // Resuming lets the queued read finish. Pumping the run loop delivers its result to the view,
    // and the wait ends once the view stops loading.
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return !tile->imgCover()->isLoadingOwnPicture();
    }));
    const gfx::Image first = tile->imgCover()->image();
    EXPECT_GT(first.pixelAt(10, 10).r, 150);
    EXPECT_EQ(ShelfCoverCache::coverAt(path).surface(), first.surface());
    // Shown again (a row scrolled back): at once, not read again.
    tile->reloadImage();
    EXPECT_EQ(tile->imgCover()->image().surface(), first.surface());
    // Only one decode in all: the reload above was served from ShelfCoverCache.
    EXPECT_EQ(gfx::decodesHere().own, before.own + 1);
    EXPECT_EQ(gfx::decodesHere().ownOnMain, before.ownOnMain) << "decoded on the main thread";

    // A later download writes the cover anew: the shelf shows the new one.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(5));
    writeCover(31, {20, 20, 200, 255});
    tile->reloadImage();
    // Right after the rewrite, the reload keeps showing the old cover while the new one is read.
    EXPECT_EQ(tile->imgCover()->image().surface(), first.surface()) << "the cover before went before the new one came";
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return !tile->imgCover()->isLoadingOwnPicture();
    }));
    EXPECT_GT(tile->imgCover()->image().pixelAt(10, 10).b, 150);

    // A path with no file behind it and an empty path both end on the placeholder once loading
    // stops.
    for (const std::string& none : {AppPaths::coverFile(32).string(), std::string()}) {
        tile->setCoverImagePath(none);
        tile->reloadImage();
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return !tile->imgCover()->isLoadingOwnPicture();
        }));
        EXPECT_EQ(tile->imgCover()->image().surface(), placeholder.surface()) << none;
    }
    EXPECT_EQ(gfx::decodesHere().ownOnMain, before.ownOnMain) << "decoded on the main thread";
    ShelfCoverCache::clear();
}

// A site book's cover kept as its bytes came (before covers were kept as
// files of the app's own making, or the bundle's own cover copied): never
// decoded in the app's process; made again by a worker, then shown.
TEST_F(BookTile, ASiteCoverOfAnotherMakingIsMadeAgainByAWorker) {
    ShelfCoverCache::clear();
    std::filesystem::create_directories(AppPaths::coverFolder());
    const std::string path = AppPaths::coverFile(33).string();
    // The cover is written as a plain JPEG rather than through writeCover, so it is not yet one of
    // the app's own pictures.
    ASSERT_TRUE(gfx::Image::filled(74, 92, {200, 20, 20, 255}).writeJPEG(path, 0.95));
    int reloads = 0;
    // The observer counts BookCoverReload notices naming this path. One such notice is taken as
    // the sign that the cover has been made again.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        shelfnote::BookCoverReload,
        [&](const core::Notification& n) { reloads += n.payload["cover"].asString() == path; });
    auto tile = BookcaseBookUnit::create(3, 0);
    tile->setCoverImagePath(path);
    ui::BundleImage::named("defaultcover.png"); // the placeholder, of the bundle
    // This snapshot is taken after the placeholder is loaded, so that decode does not count in the
    // totals below.
    const gfx::DecodesHere before = gfx::decodesHere();
    tile->reloadImage();
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return reloads == 1;
    })) << "not made again";
    // An unchanged count of other decodes means the foreign file was never decoded here.
    // isOwnPicture then confirms the file was rewritten as an own picture.
    ASSERT_EQ(gfx::decodesHere().other, before.other) << "decoded in the app's own process";
    EXPECT_TRUE(gfx::isOwnPicture(std::filesystem::path(path)));
    // A second reload reads the remade file like any own cover: one decode, off the main thread.
    tile->reloadImage();
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return !tile->imgCover()->isLoadingOwnPicture();
    }));
    EXPECT_GT(tile->imgCover()->image().pixelAt(10, 10).r, 150);
    EXPECT_EQ(gfx::decodesHere().other, before.other) << "decoded in the app's own process";
    EXPECT_EQ(gfx::decodesHere().own, before.own + 1);
    EXPECT_EQ(gfx::decodesHere().ownOnMain, before.ownOnMain) << "decoded on the main thread";
    ShelfCoverCache::clear();
}

class GridPage : public ShelfViewTest {
protected:
    // Sets the books and page flags, attaches the page to the window, archives the category's
    // books and runs setup. It then lays out the page and its table, if one was made, so rows
    // exist before a test reads them.
    std::shared_ptr<BookcaseTable> makePage(ShelfBooks books, bool searchPage, bool firstPage, int64_t cid,
                                            gfx::Rect frame = {0, 0, 320, 400}) {
        auto page = BookcaseTable::create();
        page->setFrame(frame);
        page->setAllBooks(std::move(books));
        page->setIsSearchPage(searchPage);
        page->setIsRecentReadPage(firstPage);
        page->setCategoryId(cid);
        m_window->addSubview(page);
        page->archiveCategoryBooks();
        page->setup();
        page->layoutIfNeeded();
        // A page set up without books may have no table, with the guide standing in its place.
        page->tableView() ? page->tableView()->layoutIfNeeded() : void();
        return page;
    }
    static std::vector<int64_t> ids(const std::vector<const BookRecord*>& books) {
        std::vector<int64_t> out;
        for (auto* b : books)
            out.push_back(b->bid);
        return out;
    }
    // Searches as a user would, filling the bar and then pressing the search button, because
    // typing alone does not narrow the results.
    void search(BookcaseTable& page, const std::string& text) {
        ui::SearchBar& bar = *page.searchView()->schBar();
        bar.setText(text);
        page.searchBarSearchButtonClicked(bar);
    }
};

TEST_F(GridPage, ChoosesItsBooksByShelfAndPage) {
    auto books = std::make_shared<std::vector<BookRecord>>(
        std::vector<BookRecord>{book(1, 11, 5, "Alpha", 100), book(2, 12, 6, "Beta", -1), book(3, 13, 5, "Gamma", -1)});
    struct Case {
        int shelf;
        bool searchPage, firstPage;
        int64_t cid;
        std::vector<int64_t> want;
    };
    // bookcaseType 1 is the site shelf and 2 the local one. A cid of -1 marks the first page and
    // -2 the search page.
    const std::vector<Case> cases = {
        {1, false, true, -1, {1}},       // the site shelf's first page: books read before
        {2, false, true, -1, {1, 2, 3}}, // the local shelf's: every book
        {1, false, false, 5, {1, 3}},    // a category page
        {1, true, false, -2, {1, 2, 3}}, // the search page holds every book, shows none
    };
    for (const Case& c : cases) {
        bookcaseType = c.shelf;
        auto page = makePage(books, c.searchPage, c.firstPage, c.cid);
        // Only book 1 has a non-negative last argument (100), and it alone appears on the site
        // shelf's first page.
        EXPECT_EQ(ids(page->categoryBooks()), c.want) << c.shelf << " " << c.cid;
        if (c.searchPage) {
            EXPECT_EQ(page->tableView()->numberOfRows(0), 0);
        }
        page->removeFromSuperview();
    }
}

TEST_F(GridPage, RowsFollowTheOrientation) {
    std::vector<BookRecord> seven;
    for (int i = 1; i <= 7; ++i)
        seven.push_back(book(i, 100 + i, 5, "B" + std::to_string(i)));
    auto books = std::make_shared<std::vector<BookRecord>>(seven);
    struct Case {
        gfx::Rect frame;
        int perRow;
        std::vector<int> tilesPerRow;
    };
    // At 320 wide three tiles fit per row, so seven books give rows of 3, 3 and 1. At 480 wide
    // four fit, giving 4 and 3.
    const std::vector<Case> cases = {{{0, 0, 320, 400}, 3, {3, 3, 1}}, {{0, 0, 480, 260}, 4, {4, 3}}};
    for (const Case& c : cases) {
        auto page = makePage(books, false, false, 5, c.frame);
        page->tableView()->setContentOffset({0, 0});
        page->tableView()->layoutIfNeeded();
        EXPECT_EQ(page->lineBookNum(), c.perRow);
        ASSERT_EQ(page->tableView()->numberOfRows(0), static_cast<int64_t>(c.tilesPerRow.size()));
        for (size_t r = 0; r < c.tilesPerRow.size(); ++r) {
            auto* cell = page->tableView()->cellForRow({0, static_cast<int64_t>(r)});
            ASSERT_NE(cell, nullptr) << r;
            int shown = 0;
            // Unused slots may stay in a row's cell as hidden tiles, so only visible tiles are
            // counted.
            for (auto& v : cell->contentView().subviews())
                if (dynamic_cast<BookcaseBookUnit*>(v.get()) && !v->isHidden())
                    ++shown;
            EXPECT_EQ(shown, c.tilesPerRow[r]) << c.perRow << " row " << r;
        }
        page->removeFromSuperview();
    }
}

TEST_F(GridPage, SearchNarrowsOnlyOnTheSearchKey) {
    auto books = std::make_shared<std::vector<BookRecord>>(
        std::vector<BookRecord>{book(1, 11, 5, "Shadow Realm"), book(2, 12, 5, "the HAWK"), book(3, 13, 5, "Dune")});
    auto page = makePage(books, false, false, 5);
    ui::SearchBar& bar = *page->searchView()->schBar();
    bar.setText("ha");
    page->textDidChange(bar, "ha");
    EXPECT_EQ(page->tableView()->numberOfRows(0), 1); // typing alone changes nothing: 3 books, one row
    page->searchBarSearchButtonClicked(bar);
    // The match ignores case and finds substrings: "ha" finds "Shadow Realm" and "the HAWK" but
    // not "Dune".
    EXPECT_EQ(ids(page->searchResult()), (std::vector<int64_t>{1, 2}));
    bar.setText("");
    // Clearing the text, unlike typing it, ends the search at once and restores the whole list.
    page->textDidChange(bar, "");
    EXPECT_FALSE(page->getIsSearching());
    EXPECT_EQ(page->tableView()->numberOfRows(0), 1);

    auto searchPage = makePage(books, true, false, -2);
    search(*searchPage, "DUNE");
    EXPECT_EQ(ids(searchPage->searchResult()), (std::vector<int64_t>{3}));
    // resetSearchPage empties both the results and the bar's text.
    searchPage->resetSearchPage();
    EXPECT_TRUE(searchPage->searchResult().empty());
    EXPECT_EQ(searchPage->searchView()->schBar()->text(), "");
}

TEST_F(GridPage, TilesFollowSelectionDownloadsAndNewChapters) {
    std::map<int64_t, bool> chosen;
    // The ShelfHost hooks answer for the main screen: which books are chosen, and which site ids
    // are downloading (here only 12).
    ShelfHost::shared().isBookChosen = [&](int64_t bid) { return chosen[bid]; };
    ShelfHost::shared().isBookDownloadingNow = [](int64_t rz) { return rz == 12; };
    // Book 3 has a site id past 32 bits. Its current chapter 5 is behind the last chapter 9, which
    // raises its new-chapter dot.
    std::vector<BookRecord> list = {book(1, 11, 5, "A"), book(2, 12, 5, "B"), book(3, 3000000005, 5, "C")};
    list[2].currLstChapterId = 5;
    list[2].lstChapterId = 9;
    auto page = makePage(std::make_shared<std::vector<BookRecord>>(list), false, false, 5);
    page->tableView()->setContentOffset({0, 0});
    page->tableView()->layoutIfNeeded();
    auto tiles = page->visibleTiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_TRUE(tiles[0]->progress()->isHidden());
    EXPECT_FALSE(tiles[1]->progress()->isHidden()); // queued: its bar shows at once
    EXPECT_TRUE(tiles[0]->imgNew()->isHidden());
    EXPECT_FALSE(tiles[2]->imgNew()->isHidden());
    EXPECT_EQ(tiles[1]->tag(), 12);
    EXPECT_EQ(tiles[2]->tag(), 3000000005); // the whole site id, past 32 bits too

    auto& nc = core::NotificationCenter::defaultCenter();
    // Progress notices reach a tile by the rzbid key. The success notice then hides that tile's
    // bar.
    nc.post(shelfnote::BookAllDownProgress, core::Value(core::Value::Map{{"rzbid", 11}, {"progress", 0.5}}));
    EXPECT_FLOAT_EQ(tiles[0]->progress()->progress(), 0.5f);
    nc.post(shelfnote::BookAllDownSuccess, core::Value(core::Value::Map{{"rzbid", 11}, {"progress", 1.0}}));
    EXPECT_TRUE(tiles[0]->progress()->isHidden());
    // UpdateBooksNewImage keys site ids as strings; an entry for 11 shows that tile's dot.
    nc.post(shelfnote::UpdateBooksNewImage, core::Value(core::Value::Map{{"11", 40}}));
    EXPECT_FALSE(tiles[0]->imgNew()->isHidden());

    // Edit mode disables the sync button and shows the choose image on every tile.
    page->handlerEditSwitcher(true);
    EXPECT_FALSE(page->searchView()->btnSyncBookcase()->isEnabled());
    for (auto* t : tiles)
        EXPECT_FALSE(t->imgChoose()->isHidden());
    chosen[2] = true; // the main screen toggles first, the page follows
    nc.post(shelfnote::BookTapWhenEditing, BookSelectionInfo{12, BookStatusChapterListStored, "12.rz", 2}.toValue());
    EXPECT_FALSE(tiles[0]->selected());
    EXPECT_TRUE(tiles[1]->selected());
    // The chosen tile carries a green tick at its cover's foot, the others none.
    settle();
    const gfx::Image screen = renderScreen();
    screen.writePNG((artifactsDir() / "grid_page_edit_selection.png").string());
    // The tick box is found by adding up offsets: table header 44, tile at x 12 plus 100 per slot
    // and y 5, cover at (11, 2), then 48 across and 66 down to a 22-point square. Slot 1 is the
    // chosen tile, and slot 0 must show no green.
    auto green = [](gfx::Pixel p) { return p.g > 140 && p.r < 100 && p.b < 120; };
    const auto markAt = [](int slot) { return gfx::Rect(12 + 100 * slot + 11 + 48, 44 + 5 + 2 + 66, 22, 22); };
    EXPECT_GT(countPixels(screen, markAt(1), green), 100);
    EXPECT_EQ(countPixels(screen, markAt(0), green), 0);
    // Select-all and its cancel reach every tile directly, without going through the isBookChosen
    // hook.
    nc.post(shelfnote::SelectAllBooksWhenEditing);
    for (auto* t : tiles)
        EXPECT_TRUE(t->selected());
    nc.post(shelfnote::CancelSelectAllBooksWhenEditing);
    for (auto* t : tiles)
        EXPECT_FALSE(t->selected());
    page->handlerEditSwitcher(false);
    for (auto* t : tiles)
        EXPECT_TRUE(t->imgChoose()->isHidden());

    // A finger on the cover: out of edit mode it opens the book.
    posted.clear();
    // A real touch goes through tapView. Advancing half a second lets the gesture finish and post.
    tapView(tiles[2]->imgCover());
    advance(0.5);
    ASSERT_EQ(postedNames(), (std::vector<std::string>{shelfnote::BookTap, shelfnote::HideKeyboard}));
    EXPECT_EQ(BookSelectionInfo::fromValue(posted[0].payload).bid, 3);
}

// A book whose whole-book download left chapters missing says how many, in
// a word on its cover's top left corner, apart from the red dot of new
// chapters (a book may show both); the word follows each download's end,
// whichever listener of the notice reads it first.
TEST_F(GridPage, TilesSayHowManyChaptersAreMissingApartFromNewChapters) {
    // The shortfall is kept in the main database, so that database must exist first. The first
    // number recorded for site book 11, 12, is the count the word shows.
    ASSERT_TRUE(makeMainDatabase());
    WholeBookShortfall::record(11, {12, 300});
    std::vector<BookRecord> list = {book(1, 11, 5, "甲"), book(2, 12, 5, "乙"), book(3, 13, 5, "丙")};
    // Book 1 also has a new chapter (5 behind 9), so this tile must carry both marks at once.
    list[0].currLstChapterId = 5;
    list[0].lstChapterId = 9;
    for (int64_t id : {11, 12, 13})
        writeCover(id, {225, 225, 220, 255});
    auto page = makePage(std::make_shared<std::vector<BookRecord>>(list), false, false, 5);
    page->tableView()->setContentOffset({0, 0});
    page->tableView()->layoutIfNeeded();
    auto tiles = page->visibleTiles();
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_FALSE(tiles[0]->lblShort()->isHidden());
    EXPECT_EQ(tiles[0]->lblShort()->text(), "缺12章");
    EXPECT_FALSE(tiles[0]->imgNew()->isHidden());
    EXPECT_TRUE(tiles[1]->lblShort()->isHidden());
    EXPECT_TRUE(tiles[1]->imgNew()->isHidden());
    // On the cover, clear of the dot, the whole word shown.
    const gfx::Rect word = tiles[0]->lblShort()->frame();
    EXPECT_TRUE(tiles[0]->imgCover()->frame().contains(word));
    EXPECT_FALSE(word.intersects(tiles[0]->imgNew()->frame()));
    EXPECT_GE(word.width(), tiles[0]->lblShort()->sizeThatFits({0, 0}).width);

    auto& nc = core::NotificationCenter::defaultCenter();
    // Posts a download-end notice with every key a listener reads: rzbid, progress 1.0, the lost
    // count and the asked count.
    auto end = [&](const char* name, int64_t id, int64_t lost) {
        nc.post(name, core::Value(core::Value::Map{
                          {"rzbid", id}, {"progress", 1.0}, {"lost", lost}, {"asked", int64_t(400)}}));
    };
    // A failed download that lost 3 chapters relabels tile 2 and also stores the shortfall, which
    // WholeBookShortfall::of(12) then reads as 3.
    end(shelfnote::BookAllDownFailed, 12, 3);
    EXPECT_EQ(tiles[1]->lblShort()->text(), "缺3章");
    EXPECT_FALSE(tiles[1]->lblShort()->isHidden());
    EXPECT_EQ(WholeBookShortfall::of(12)->missing, 3);
    end(shelfnote::BookAllDownFailed, 12, 0); // nothing known missing: the word stays
    EXPECT_FALSE(tiles[1]->lblShort()->isHidden());
    // A success with nothing lost hides any word. For book 11 it also drops the stored shortfall,
    // while the new-chapter dot stays.
    end(shelfnote::BookAllDownSuccess, 13, 0);
    EXPECT_TRUE(tiles[2]->lblShort()->isHidden());
    settle();
    renderScreen().writePNG((artifactsDir() / "grid_page_chapters_missing.png").string());
    end(shelfnote::BookAllDownSuccess, 11, 0);
    EXPECT_TRUE(tiles[0]->lblShort()->isHidden());
    EXPECT_FALSE(tiles[0]->imgNew()->isHidden());
    EXPECT_FALSE(WholeBookShortfall::of(11));
}

TEST_F(GridPage, GuideInvitesByShelfAndIgnoresTapsInEditMode) {
    auto none = std::make_shared<std::vector<BookRecord>>();
    struct Case {
        int shelf;
        bool firstPage;
        const char* text;
    };
    // The site shelf's first page, a site shelf category page and the local shelf each show their
    // own invitation text.
    const std::vector<Case> cases = {
        {1, true, "您还没有开始阅读，试试点此同步墨川书架，或向左滑动去其他书架看看吧。"},
        {1, false, "目前还没有书籍。试试点此同步墨川书架，或到墨川书库看看吧。"},
        {2, false, "目前还没有书籍，试试点此导入本地电子书吧。"},
    };
    for (const Case& c : cases) {
        bookcaseType = c.shelf;
        auto page = makePage(none, false, c.firstPage, c.firstPage ? -1 : 5);
        ASSERT_NE(page->guideView(), nullptr);
        EXPECT_FALSE(page->guideView()->isHidden());
        EXPECT_EQ(page->guideLabel()->text(), c.text);
        page->removeFromSuperview();
    }
    // On the local shelf a tap on the guide label calls the import hook once. In edit mode the tap
    // does nothing and the guide's sync button is disabled.
    int imports = 0;
    ShelfHost::shared().importLocalBook = [&] { ++imports; };
    bookcaseType = 2;
    auto page = makePage(none, false, false, 5);
    page->handleLabelTap();
    EXPECT_EQ(imports, 1);
    page->handlerEditSwitcher(true);
    page->handleLabelTap();
    EXPECT_EQ(imports, 1);
    EXPECT_FALSE(page->guidSearchView()->btnSyncBookcase()->isEnabled());
    // Back on the site shelf and out of edit mode, the same action posts only SyncBookcase.
    bookcaseType = 1;
    page->handlerEditSwitcher(false);
    posted.clear();
    page->syncBookcaseOrImportLocalbook();
    EXPECT_EQ(postedNames(), std::vector<std::string>{shelfnote::SyncBookcase});
}

// A page set up without books shows the guide. Books that arrive later (a
// store download, a first reading, a move into the category) switch it to its
// table at once, with the search bar waiting above the first row; the guide
// saying the shelf is empty must not stay over them.
TEST_F(GridPage, APageSetUpEmptyShowsTheBooksThatArrive) {
    writeCover(21, {220, 30, 30, 255});
    auto empty = std::make_shared<std::vector<BookRecord>>();
    auto page = makePage(empty, false, false, 5, {0, 0, 320, 460});
    m_window->setBackgroundColor(gfx::Color::fromRGB255(40, 60, 90));
    ASSERT_FALSE(page->guideView()->isHidden());

    auto filled = std::make_shared<std::vector<BookRecord>>(std::vector<BookRecord>{book(1, 21, 5, "Red")});
    page->setAllBooks(filled);
    // This refresh, unlike the plain archive used while building the page, also swaps the guide
    // for a table.
    page->archiveCategoryBooksAndRefreshTable();
    EXPECT_EQ(ids(page->categoryBooks()), std::vector<int64_t>{1});
    EXPECT_TRUE(page->guideView()->isHidden());
    ASSERT_NE(page->tableView(), nullptr);
    EXPECT_FALSE(page->tableView()->isHidden());
    // The table opens scrolled down by the header's height, which keeps the search bar just out of
    // view above the first row.
    EXPECT_EQ(page->tableView()->contentOffset().y, SearchHeaderView::kHeight);

    page->tableView()->setContentOffset({0, 0});
    settle();
    // The cover is read off the main thread, then shown.
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        for (BookcaseBookUnit* tile : page->visibleTiles())
            if (tile->imgCover()->isLoadingOwnPicture())
                return false;
        return true;
    }));
    const gfx::Image screen = renderScreen();
    screen.writePNG((artifactsDir() / "grid_page_gains_books.png").string());
    // The first tile's cover above its name band: table header 44, tile at
    // (12, 5), cover at (11, 2), name at (14, 35).
    const gfx::Rect cover(12 + 11 + 3, 44 + 5 + 2 + 2, 66, 28);
    const int red = countPixels(screen, cover, [](gfx::Pixel p) { return p.r > 180 && p.g < 80 && p.b < 80; });
    EXPECT_GT(red, static_cast<int>(cover.width() * cover.height() * 0.9));

    // A page whose books all go again keeps its table and search header.
    page->setAllBooks(empty);
    page->archiveCategoryBooksAndRefreshTable();
    EXPECT_FALSE(page->tableView()->isHidden());
    EXPECT_EQ(page->tableView()->numberOfRows(0), 0);
}

class GridShelf : public ShelfViewTest {
protected:
    // The scroll view is 320 wide, so each page is 320 points of content offset. The categories
    // start with the read-before page (-1), followed by categories 5 and 6.
    void SetUp() override {
        ShelfViewTest::SetUp();
        m_scroll = ui::View::create<ui::ScrollView>(gfx::Rect(0, 0, 320, 400));
        m_window->addSubview(m_scroll);
        m_pageControl = RZPageControl::create({0, 410, 10, 16});
        m_window->addSubview(m_pageControl);
        m_title = ui::Button::create();
        m_categories = std::make_shared<std::vector<CategoryRecord>>(
            std::vector<CategoryRecord>{{-1, "最近阅读", 0, 0}, {5, "A", 0, 0}, {6, "B", 0, 0}});
        m_grid = BookcaseController::create();
    }
    // The controller's pages are cleared from the scroll view before the controller is released.
    void TearDown() override {
        m_grid->clearScroll();
        m_grid.reset();
        ShelfViewTest::TearDown();
    }
    // Can run more than once: each call clears the scroll view and leaves edit mode, then wires
    // the views and books before loading.
    void load(std::vector<BookRecord> books) {
        m_grid->clearScroll();
        m_grid->setIsEditing(false);
        m_grid->setRzPageControl(m_pageControl);
        m_grid->setScrollView(m_scroll);
        m_grid->setAllCategories(m_categories);
        m_grid->setBtnTitle(m_title);
        m_grid->setAllBooks(std::make_shared<std::vector<BookRecord>>(std::move(books)));
        m_grid->loadBookcase();
    }
    std::shared_ptr<ui::ScrollView> m_scroll;
    std::shared_ptr<RZPageControl> m_pageControl;
    std::shared_ptr<ui::Button> m_title;
    ShelfCategories m_categories;
    std::shared_ptr<BookcaseController> m_grid;
};

// Loading puts a search entry (-2) at the front of the categories, only once even when loaded
// twice. Three categories thus become four pages, opening on page 1 at offset 320. Pages are made
// lazily, so pages 0 to 2 exist while page 3 does not yet.
TEST_F(GridShelf, OpensOnTheFirstCategoryWithOneSearchEntry) {
    load({book(1, 11, 5, "x")});
    load({book(1, 11, 5, "x")}); // twice: still one search entry
    ASSERT_EQ(m_categories->size(), 4u);
    EXPECT_EQ((*m_categories)[0].cid, -2);
    EXPECT_EQ((*m_categories)[0].cname, "搜索书籍");
    EXPECT_EQ(m_grid->numOfPages(), 4);
    // The width of 64 for four dots gives 16 per dot.
    EXPECT_EQ(m_pageControl->bounds().size, (gfx::Size{64, 16}));
    EXPECT_EQ(m_pageControl->currentPage(), 1);
    EXPECT_EQ(m_pageControl->firstDotImageName(), "pg_find.png");
    EXPECT_EQ(m_title->currentTitle(), "最近阅读");
    EXPECT_EQ(m_scroll->contentOffset().x, 320);
    EXPECT_EQ(m_scroll->contentSize().width, 4 * 320);
    for (int p : {0, 1, 2})
        EXPECT_NE(m_grid->page(p), nullptr) << p;
    EXPECT_EQ(m_grid->page(3), nullptr);
}

TEST_F(GridShelf, TitleFollowsTheNearestPageAndStopsMakeNeighbours) {
    load({});
    // A fractional offset picks the nearest page: 1.4 gives page 1 and 1.6 page 2, while 3.6, past
    // the last page, still names B.
    const std::vector<std::pair<double, std::string>> cases = {{1.4, "最近阅读"}, {1.6, "A"},  {2.6, "B"},
                                                               {3.6, "B"},        {-0.7, "B"}, {0.2, "搜索书籍"}};
    for (const auto& [pages, title] : cases) {
        m_scroll->setContentOffset({pages * 320, 0});
        m_grid->scrollViewDidScroll(*m_scroll);
        EXPECT_EQ(m_title->currentTitle(), title) << pages;
    }
    // Only a stop moves the page control and makes the next page. Stopping at offset 0 lights the
    // search dot.
    m_scroll->setContentOffset({3 * 320, 0});
    m_grid->whenScrollStop(*m_scroll);
    EXPECT_EQ(m_pageControl->currentPage(), 3);
    EXPECT_NE(m_grid->page(3), nullptr);
    m_scroll->setContentOffset({0, 0});
    m_grid->whenScrollStop(*m_scroll);
    EXPECT_EQ(m_pageControl->firstDotImageName(), "pg_find_light.png");
}

TEST_F(GridShelf, ScrollsToACategoryRowAndToTheFirstPageWithBooks) {
    load({book(1, 11, 6, "only in B", -1)});
    // An unknown category id, 1234, leaves the shelf on page 1.
    m_grid->scrollToCategory(1234, 0);
    settle();
    EXPECT_EQ(m_scroll->contentOffset().x, 320);
    EXPECT_EQ(m_pageControl->currentPage(), 1);

    // Page 1 (read before) and A are empty; B has the book.
    m_grid->scrollToFirstCategoryHasBooks();
    settle();
    EXPECT_EQ(m_pageControl->currentPage(), 3);
    EXPECT_EQ(m_scroll->contentOffset().x, 3 * 320);
    EXPECT_EQ(m_title->currentTitle(), "B");
    for (int p : {1, 2, 3})
        EXPECT_NE(m_grid->page(p), nullptr) << p;
}

TEST_F(GridShelf, SwipingFromTheFirstPageEmptiesTheSearchPage) {
    load({book(1, 11, 5, "Alpha")});
    BookcaseTable* search = m_grid->page(0);
    ui::SearchBar& bar = *search->searchView()->schBar();
    bar.setText("al");
    search->searchBarSearchButtonClicked(bar);
    ASSERT_EQ(search->searchResult().size(), 1u);
    // Just starting a drag clears the search page's text and results.
    m_grid->scrollViewWillBeginDragging(*m_scroll);
    EXPECT_EQ(bar.text(), "");
    EXPECT_TRUE(search->searchResult().empty());
}

TEST_F(GridShelf, ASwipeTurnsOnePageAndNamesIt) {
    load({book(1, 11, 5, "a"), book(2, 12, 6, "b")});
    m_scroll->layoutIfNeeded();
    // One leftward swipe of 260 points turns exactly one page, from 1 to 2, and page 3 is made as
    // the new neighbour.
    drag({300, 300}, {40, 300}, 0.2, 10);
    settle();
    EXPECT_EQ(m_scroll->contentOffset().x, 2 * 320);
    EXPECT_EQ(m_pageControl->currentPage(), 2);
    EXPECT_EQ(m_title->currentTitle(), "A");
    EXPECT_NE(m_grid->page(3), nullptr);
    // Two rightward swipes lead back to the search page.
    drag({40, 300}, {300, 300}, 0.2, 10);
    drag({40, 300}, {300, 300}, 0.2, 10);
    settle();
    EXPECT_EQ(m_scroll->contentOffset().x, 0);
    EXPECT_EQ(m_title->currentTitle(), "搜索书籍");
    EXPECT_EQ(m_pageControl->firstDotImageName(), "pg_find_light.png");
}

TEST_F(GridShelf, EditModeReachesEveryMadePageAndNewOnes) {
    load({book(1, 11, 5, "a")});
    // Editing reaches every page already made, and also a page made later when scrolling stops.
    m_grid->enterEditingState(true);
    for (int p : {0, 1, 2})
        EXPECT_TRUE(m_grid->page(p)->isEditing()) << p;
    m_scroll->setContentOffset({2 * 320, 0});
    m_grid->whenScrollStop(*m_scroll);
    EXPECT_TRUE(m_grid->page(3)->isEditing());
}

} // namespace
} // namespace pw
