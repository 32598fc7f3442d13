// The local shelf's books taken off it: one at a time from a row's 删除, or
// several at once in edit mode.
#include "MainScreenTestSupport.h"

#include "foundation/paths/AppPaths.h"

namespace pw {
namespace {

using test::MainScreenTest;
namespace fs = std::filesystem;

// Whatever way a local book leaves the shelf, its file stays in Documents and
// its side files go: the TXT book's chapter index, the UMD or EPUB book's cover.
TEST_F(MainScreenTest, LocalBooksLeaveTheShelfWithTheirSideFilesAndKeepTheirFiles) {
    agreeToTerms();
    const fs::path docs = m_home / "Documents";
    fs::create_directories(AppPaths::umdCoverFolder());
    fs::create_directories(AppPaths::epubCoverFolder());
    struct Book {
        const char* file;
        const char* type;
        fs::path sideFile;
    };
    const Book books[] = {
        {"novel.txt", "TXT", docs / "novel.txt.index"},
        {"story.umd", "UMD", AppPaths::umdCoverFolder() / "story.jpg"},
        {"诗经.epub", "EPUB", AppPaths::epubCoverFolder() / "诗经.jpg"},
        {"楚辞.EPUB", "EPUB", AppPaths::epubCoverFolder() / "楚辞.jpg"},
    };
    for (const Book& b : books) {
        std::ofstream(docs / b.file) << "book";
        std::ofstream(b.sideFile) << "side";
        int64_t id = 0;
        ASSERT_EQ(BookTB::addLocalBookWithBookName(b.file, b.sideFile.string(), b.file, b.type, "", &id), 0);
    }
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    ASSERT_EQ(m.allBooks().size(), 4u);

    // One EPUB book from its row: no site shelf to ask, so one button confirms.
    m.notifyDeleteBook(tapOf(*bookNamed("诗经.epub")));
    ASSERT_NE(m.shownAlert(), nullptr);
    EXPECT_EQ(m.shownAlert()->numberOfButtons(), 2);
    m.shownAlert()->dismissWithClickedButtonIndex(1, false);
    settle();
    EXPECT_EQ(m.allBooks().size(), 3u);
    EXPECT_EQ(bookNamed("诗经.epub"), nullptr);

    // The rest in edit mode, all at once.
    m.btnEditClick();
    m.selectAllBooks();
    m.confirmDelSelectedBooks();
    ASSERT_NE(m.shownAlert(), nullptr);
    m.shownAlert()->dismissWithClickedButtonIndex(1, false);
    advance(1.1);
    EXPECT_TRUE(m.allBooks().empty());
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());

    for (const Book& b : books) {
        EXPECT_TRUE(fs::exists(docs / b.file)) << b.file;
        EXPECT_FALSE(fs::exists(b.sideFile)) << b.sideFile;
    }
}

// The reader saves the place and its percent at every turn, after the shelf
// read its books when the reader came up: back on the list shelf each row
// shows the percent the reader stored, the first reading of a book too,
// also where the reader was opened over another screen (the store's).
TEST_F(MainScreenTest, TheListShowsThePercentTheReaderStoredOnceTheReaderIsLeft) {
    agreeToTerms();
    addLocalBooks();
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    m.btnSwitchBooksLayoutClick();
    settle();
    ASSERT_NE(m.booklistController(), nullptr);
    struct Case {
        const char* what;
        const char* file;
        double percent;
        bool overAnotherScreen;
        const char* shown;
    };
    for (const Case& c : {Case{"a TXT book read to its end", "novel.txt", 100.0, false, " ［ 100.0% ］"},
                          Case{"a UMD book read at 0.1%", "story.umd", 0.1, false, "曹雪芹 ［ 0.1% ］"},
                          Case{"read from over the store", "novel.txt", 42.5, true, " ［ 42.5% ］"}}) {
        SCOPED_TRACE(c.what);
        const BookRecord book = *bookNamed(c.file);
        if (c.overAnotherScreen) {
            nav().pushViewController(ui::ViewController::create(), false);
            nav().pushViewController(ui::ViewController::create<test::ReaderStandIn>(), false);
        } else {
            m.handleBookTap(tapOf(book));
            advance(0.7);
        }
        settle();
        ASSERT_TRUE(m.isReadingBook());
        // Turns in the reader, the last of them where the book is left.
        for (double percent : {c.percent / 2, c.percent})
            ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(book.bid, 0, 1700000000, 0, "", percent));
        nav().popToRootViewControllerAnimated(false);
        settle();
        ASSERT_NE(bookNamed(c.file), nullptr);
        EXPECT_DOUBLE_EQ(bookNamed(c.file)->percent, c.percent);
        BooklistCell* row = nullptr;
        for (auto* r : m.booklistController()->booklistTable()->visibleRows())
            if (r->bookId() == book.bid)
                row = r;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->lblAuthor()->text(), c.shown);
    }
}

// A row's 删除 in the list's edit mode, confirmed, and 完成 tapped at once,
// while the alert is still fading: the book goes and edit mode ends.
TEST_F(MainScreenTest, DoneTappedRightAfterARowsDeleteLeavesEditMode) {
    agreeToTerms();
    addLocalBooks();
    auto& m = launch();
    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    m.btnSwitchBooksLayoutClick();
    tapView(m.btnEdit());
    settle();
    ASSERT_TRUE(m.isEditing());
    ui::TableView& table = *m.booklistController()->booklistTable()->tableView();
    table.layoutIfNeeded();
    BooklistCell* row = nullptr;
    for (ui::TableViewCell* cell : table.visibleCells())
        for (const auto& sub : cell->contentView().subviews())
            if (auto* r = dynamic_cast<BooklistCell*>(sub.get()); r && !row)
                row = r;
    ASSERT_NE(row, nullptr);
    tapView(row->firstButton()); // 删除 on the local shelf
    settle();
    ASSERT_NE(m.shownAlert(), nullptr);
    tapView(m.shownAlert()->buttonAtIndex(1));
    tapView(m.btnEdit());
    EXPECT_FALSE(m.isEditing());
    EXPECT_EQ(m.btnEdit()->currentTitle(), "编辑");
    EXPECT_EQ(m.allBooks().size(), 1u);
}

// Books chosen in the grid's edit mode, 删除 and 确认: for the second of
// "正在删除" the chosen books are what goes, whatever the screen is tapped
// meanwhile, and edit mode ends and stays ended. The word's panel holds 完成
// and the edit bar alike; and where a word shown within an earlier tip's
// time goes with that tip, the bar it uncovers takes no tap until the
// deletion is done: its 全选 ticks nothing, its 删除 asks nothing, and no
// alert is left once edit mode has ended. On a phone and on a tablet.
TEST_F(MainScreenTest, BooksConfirmedForDeletionGoWhateverIsTappedWhileTheyAreDeleted) {
    enum class During { DoneAtOnce, BarAtOnce, BarAfterAnEarlierTipsHide };
    const struct {
        const char* name;
        During during;
    } cases[] = {
        {"完成 at once", During::DoneAtOnce},
        {"全选 and 删除 on the edit bar at once", During::BarAtOnce},
        {"全选 and 删除 once an earlier tip's hide took the word away, then 完成", During::BarAfterAnEarlierTipsHide},
    };
    for (const test::Idiom& idiom : test::kIdioms) {
        SCOPED_TRACE(idiom.name);
        if (idiom.tablet()) {
            // A fresh launch on the tablet's screen.
            m_delegate->navController()->dismissModalViewControllerAnimated(false);
            m_delegate.reset();
            ui::Application::shared().setDelegate(nullptr);
            ShelfScreens::reset();
            settle();
            device::Device::current().setScreen({idiom.w, idiom.h, 1});
            setDeviceKindProvider([] { return DeviceKind::Tablet; });
        } else {
            agreeToTerms();
        }
        auto& m = launch();
        ASSERT_EQ(m.view()->bounds().width(), idiom.w);
        m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
        settle();
        int ticksPosted = 0;
        core::ObserverToken ticks = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_SelectAllBooksWhenEditing", [&](const core::Notification&) { ++ticksPosted; });
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            addLocalBooks(); // two more books each time
            m.notifyReloadAllBooks();
            settle();
            const size_t before = m.allBooks().size();
            ASSERT_GE(before, 2u);
            const BookRecord chosen = m.allBooks().back();
            ASSERT_FALSE(m.isEditing());
            tapView(m.btnEdit());
            settle();
            ASSERT_TRUE(m.isEditing());
            ASSERT_NE(m.mainBottomMenu(), nullptr);
            m.handleBookTapWhenEditing(tapOf(chosen));
            tapView(m.mainBottomMenu()->btnThird());
            ASSERT_NE(m.shownAlert(), nullptr);
            if (c.during == During::BarAfterAnEarlierTipsHide) {
                // A tip of a second comes up under the alert (a site's
                // answer), and the deletion is confirmed 0.6 s into it.
                m.progressHUD()->showTipsWithoutLoadingHideDelay("获取登录信息失败", 1);
                advance(0.55);
            }
            tapView(m.shownAlert()->buttonAtIndex(1)); // 确认
            ASSERT_EQ(hudText(), "正在删除");
            ticksPosted = 0;
            const auto tapTheBar = [&](double alertFading) {
                tapView(m.mainBottomMenu()->btnFirst()); // 全选
                EXPECT_FALSE(m.mainBottomMenu()->hasSelectedAll());
                EXPECT_TRUE(m.dictBookChoose().empty());
                EXPECT_EQ(ticksPosted, 0);
                tapView(m.mainBottomMenu()->btnThird()); // 删除
                advance(alertFading); // the confirmed alert's fade
                EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
            };
            switch (c.during) {
            case During::DoneAtOnce:
                ASSERT_TRUE(m.progressHUD()->isShown());
                tapView(m.btnEdit());
                EXPECT_TRUE(m.isEditing()) << "the word's panel held 完成";
                break;
            case During::BarAtOnce:
                ASSERT_TRUE(m.progressHUD()->isShown());
                tapTheBar(0.25);
                break;
            case During::BarAfterAnEarlierTipsHide:
                advance(0.75);
                ASSERT_FALSE(m.progressHUD()->isShown()) << "the earlier tip's hide took the word";
                ASSERT_FALSE(m.mainBottomMenu()->isHidden());
                tapTheBar(0);
                tapView(m.btnEdit());
                break;
            }
            // The second of "正在删除" is over, and as long again.
            advance(1.0);
            settle();
            advance(1.0);
            settle();
            EXPECT_EQ(m.allBooks().size(), before - 1);
            EXPECT_EQ(std::count_if(m.allBooks().begin(), m.allBooks().end(),
                                    [&](const BookRecord& b) { return b.bid == chosen.bid; }),
                      0);
            EXPECT_FALSE(m.isEditing());
            EXPECT_EQ(m.btnEdit()->currentTitle(), "编辑");
            EXPECT_TRUE(m.mainBottomMenu()->isHidden());
            EXPECT_TRUE(m.dictBookChoose().empty());
            EXPECT_EQ(shownAlerts(), std::vector<std::string>{});
            closeAlerts();
            if (m.isEditing()) {
                tapView(m.btnEdit());
                settle();
            }
            // Once it is done, the bar answers again.
            tapView(m.btnEdit());
            settle();
            tapView(m.mainBottomMenu()->btnFirst());
            EXPECT_TRUE(m.mainBottomMenu()->hasSelectedAll());
            EXPECT_EQ(m.dictBookChoose().size(), before - 1);
            tapView(m.btnEdit());
            settle();
        }
    }
}

} // namespace
} // namespace pw
