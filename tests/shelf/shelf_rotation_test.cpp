// The main screen turning with the device, headless: the grid keeps showing
// its current page, filling the shelf for the new width, guide pages
// included, and a tap lands on the book shown; the list keeps its rows at
// the new width. Run at the phone's and the tablet's size.
#include "site/ClientTest.h"
#include "support/Idioms.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextView.h"
#include "shelf/BookSelection.h"
#include "shelf/BookcaseBookUnit.h"
#include "shelf/BookcaseController.h"
#include "shelf/BookcaseTable.h"
#include "shelf/BookcaseTableViewCell.h"
#include "shelf/BooklistController.h"
#include "shelf/GridLayout.h"
#include "shelf/BooklistTable.h"
#include "shelf/MainBottomMenu.h"
#include "shelf/MainHelpStoreCloudView.h"
#include "shelf/MainHelpStoreTipView.h"
#include "shelf/MainViewController.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/RZPageControl.h"
#include "shelf/ShelfScreens.h"
#include "shelf/XieYiViewController.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace pw {
namespace {

using device::Orientation;

class ShelfRotationTest : public test::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MainViewController::resetStartUpForTesting();
        PagewellAppDelegate::setMainScreenMaker([] { return MainViewController::create(); });
        ShelfScreens::reader() = [this](const ReaderOpening& o) {
            openings.push_back(o);
            return ui::ViewController::create();
        };
        XieYiViewController::setTerminator([](int) {});
        SettingTB::saveSettingWithKey("rzxy", "1");
        SettingTB::saveSettingWithKey("r1", "1");
    }
    void TearDown() override {
        if (m_delegate) {
            m_delegate.reset();
            ui::Application::shared().setDelegate(nullptr);
        }
        ShelfScreens::reset();
        PagewellAppDelegate::setMainScreenMaker({});
        XieYiViewController::setTerminator({});
        ClientTest::TearDown();
    }
    MainViewController& launch() {
        m_window->resignVisible();
        m_delegate = std::make_shared<PagewellAppDelegate>();
        ui::Application::shared().setDelegate(m_delegate);
        EXPECT_TRUE(ui::Application::shared().launch());
        settle();
        advance(0.5);
        return *std::static_pointer_cast<MainViewController>(m_delegate->mainViewController());
    }
    // A turn as the device makes it, animation included.
    void turn(Orientation o) {
        ui::Application::shared().setStatusBarOrientation(o, true);
        advance(0.5);
        settle();
        for (auto& w : ui::Application::shared().windows())
            w->layoutIfNeeded();
    }

    std::shared_ptr<PagewellAppDelegate> m_delegate;
    std::vector<ReaderOpening> openings;
};

// The grid shows page `shown` filling the shelf, each made page at its place
// for the shelf's width, and the page control's dot on it.
void expectShowing(MainViewController& m, int shown, double width) {
    BookcaseController& grid = *m.bookcaseController();
    auto* scroll = dynamic_cast<ui::ScrollView*>(grid.page(1)->superview());
    ASSERT_NE(scroll, nullptr);
    const double w = scroll->frame().width();
    EXPECT_EQ(w, width);
    EXPECT_EQ(scroll->contentSize().width, w * grid.numOfPages());
    EXPECT_EQ(scroll->contentOffset().x, shown * w);
    EXPECT_EQ(m.rzPageControl()->currentPage(), shown);
    for (int p = 0; p < grid.numOfPages(); ++p)
        if (BookcaseTable* page = grid.page(p); page && page->superview()) {
            EXPECT_EQ(page->frame().x(), p * w) << "page " << p;
            EXPECT_EQ(page->frame().width(), w) << "page " << p;
            EXPECT_EQ(page->frame().height(), scroll->frame().height()) << "page " << p;
            if (ui::Label* guide = page->guideLabel(); guide && page->guideView() && !page->guideView()->isHidden()) {
                // The guide's text stays on its own page.
                const gfx::Rect r = guide->convertRectToView(guide->bounds(), page);
                EXPECT_GE(r.x(), -0.01) << "page " << p;
                EXPECT_LE(r.maxX(), w + 0.01) << "page " << p;
            }
        }
}

TEST_F(ShelfRotationTest, TheGridKeepsItsPageAndItsTapsThroughEveryTurn) {
    std::ofstream(m_home / "Documents" / "novel.txt") << "第一章 开始\n" << std::string(200, 'a') << "\n";
    int64_t id = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("novel.txt", "", "novel.txt", "TXT", "", &id), 0);
    ASSERT_TRUE(CategoryTB::addCategory("武侠"));
    ASSERT_TRUE(CategoryTB::addCategory("言情"));
    for (const test::Idiom& idiom : test::kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(*m_window, idiom);
        auto& m = launch();
        m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
        ASSERT_NE(m.bookcaseController(), nullptr);
        BookcaseController& grid = *m.bookcaseController();
        ASSERT_EQ(grid.numOfPages(), 4);

        // An empty category's guide page, turned through both landscapes and back.
        grid.scrollToCategory(-1, 1);
        advance(0.5);
        expectShowing(m, 2, idiom.w);
        const struct {
            Orientation o;
            double width;
        } turns[] = {{Orientation::LandscapeLeft, idiom.h},
                     {Orientation::LandscapeRight, idiom.h},
                     {Orientation::Portrait, idiom.w},
                     {Orientation::LandscapeRight, idiom.h}};
        for (const auto& t : turns) {
            SCOPED_TRACE(testing::Message() << "turned to " << static_cast<int>(t.o));
            turn(t.o);
            expectShowing(m, 2, t.width);
            EXPECT_EQ(m.btnTitle()->currentTitle(), "武侠");
        }

        // In edit mode on the search page: the edit bar and the search bar
        // span each width, the book's mark stays on its tile.
        m.btnEditClick();
        grid.scrollToCategory(-1, -1);
        advance(0.5);
        for (const auto& t : turns) {
            SCOPED_TRACE(testing::Message() << "editing, turned to " << static_cast<int>(t.o));
            turn(t.o);
            expectShowing(m, 0, t.width);
            EXPECT_FALSE(m.mainBottomMenu()->isHidden());
            EXPECT_EQ(m.mainBottomMenu()->frame().width(), t.width);
            ui::SearchBar& bar = *grid.page(0)->searchView()->schBar();
            const gfx::Rect r = bar.convertRectToView(bar.bounds(), grid.page(0));
            EXPECT_GE(r.x(), -0.01);
            EXPECT_LE(r.maxX(), t.width + 0.01);
            EXPECT_GT(r.width(), t.width / 2);
        }
        m.btnEditClick();

        // The first page's book, tapped where the turned shelf shows it.
        grid.scrollToCategory(-1, 0);
        advance(0.5);
        expectShowing(m, 1, idiom.h);
        turn(Orientation::Portrait);
        expectShowing(m, 1, idiom.w);
        BookcaseBookUnit* tile = nullptr;
        ui::TableView* table = grid.page(1)->tableView();
        ASSERT_NE(table, nullptr);
        table->layoutIfNeeded();
        for (ui::TableViewCell* cell : table->visibleCells())
            if (auto* row = dynamic_cast<BookcaseTableViewCell*>(cell))
                for (const auto& unit : row->unitArray())
                    if (!unit->isHidden() && unit->bookId() == id)
                        tile = unit.get();
        ASSERT_NE(tile, nullptr);
        // Where a fresh portrait shelf puts the tile: inside the shelf's
        // visible area, not beside it.
        const gfx::Rect shown = tile->convertRectToView(tile->bounds(), grid.page(1)->superview());
        const auto* scroll = static_cast<ui::ScrollView*>(grid.page(1)->superview());
        EXPECT_GE(shown.x(), scroll->contentOffset().x);
        EXPECT_LE(shown.maxX(), scroll->contentOffset().x + scroll->frame().width());
        tapView(tile->imgCover());
        advance(0.7);
        ASSERT_EQ(openings.size(), 1u);
        EXPECT_EQ(openings[0].bookId, id);

        m_delegate->navController()->popViewControllerAnimated(false);
        settle();

        // The list: its table and its rows span the shelf at each width.
        m.btnSwitchBooksLayoutClick();
        ASSERT_NE(m.booklistController(), nullptr);
        for (const auto& t : turns) {
            SCOPED_TRACE(testing::Message() << "list turned to " << static_cast<int>(t.o));
            turn(t.o);
            ui::View* shelf = nullptr;
            for (ui::View* v = m.booklistController()->booklistTable()->tableView(); v; v = v->superview())
                if (dynamic_cast<ui::ScrollView*>(v) && !dynamic_cast<ui::TableView*>(v))
                    shelf = v;
            ASSERT_NE(shelf, nullptr);
            ui::TableView& list = *m.booklistController()->booklistTable()->tableView();
            EXPECT_EQ(shelf->frame().width(), t.width);
            EXPECT_EQ(list.frame().x(), 0);
            EXPECT_EQ(list.frame().width(), t.width);
            list.layoutIfNeeded();
            for (ui::TableViewCell* cell : list.visibleCells())
                EXPECT_EQ(cell->frame().width(), t.width);
        }
        m.btnSwitchBooksLayoutClick();

        // The next size starts from a fresh application.
        m_delegate->navController()->setViewControllers({}, false);
        m_delegate.reset();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
        openings.clear();
        settle();
    }
}

// A quick long flick over a shelf page full of books turns the page, in
// portrait and in landscape at both sizes, however few moves the finger's
// stroke arrives in.
TEST_F(ShelfRotationTest, AQuickLongFlickOverTheBooksTurnsThePage) {
    for (int i = 0; i < 30; ++i) {
        const std::string name = "book" + std::to_string(i) + ".txt";
        std::ofstream(m_home / "Documents" / name) << "第一章 开始\n" << std::string(200, 'a') << "\n";
        int64_t id = 0;
        ASSERT_EQ(BookTB::addLocalBookWithBookName(name, "", name, "TXT", "", &id), 0);
    }
    ASSERT_TRUE(CategoryTB::addCategory("武侠"));
    for (const test::Idiom& idiom : test::kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(*m_window, idiom);
        auto& m = launch();
        m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
        ASSERT_NE(m.bookcaseController(), nullptr);
        auto* scroll = dynamic_cast<ui::ScrollView*>(m.bookcaseController()->page(1)->superview());
        ASSERT_NE(scroll, nullptr);
        for (Orientation o : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            turn(o);
            const double w = scroll->frame().width();
            // Most of the width in a quarter of a second, in 25, 10 and 5 moves.
            for (int steps : {25, 10, 5}) {
                SCOPED_TRACE(testing::Message() << "turned to " << static_cast<int>(o) << ", " << steps << " moves");
                const double y = m.view()->bounds().height() / 2;
                const gfx::Point right = m.view()->convertPointToView({w * 0.85, y}, nullptr);
                const gfx::Point left = m.view()->convertPointToView({w * 0.85 - 0.7 * w, y}, nullptr);
                const auto toScreen = [&](gfx::Point p) { return m_window->layer()->model().toSuperlayer().apply(p); };
                drag(toScreen(right), toScreen(left), 0.25, steps);
                settle();
                EXPECT_EQ(m.rzPageControl()->currentPage(), 2);
                EXPECT_EQ(scroll->contentOffset().x, 2 * w);
                drag(toScreen(left), toScreen(right), 0.25, steps);
                settle();
                EXPECT_EQ(m.rzPageControl()->currentPage(), 1);
                EXPECT_EQ(scroll->contentOffset().x, w);
            }
        }
        m_delegate->navController()->setViewControllers({}, false);
        m_delegate.reset();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
        settle();
    }
}

// The page control's pill: 16 points a page and 16 high, centred under the
// shelf, whichever way the shelf was built and however often it turns.
TEST_F(ShelfRotationTest, ThePageControlKeepsSixteenPointsAPageThroughEveryTurn) {
    const Orientation turns[] = {Orientation::LandscapeLeft, Orientation::Portrait, Orientation::LandscapeRight,
                                 Orientation::LandscapeLeft, Orientation::Portrait};
    for (const test::Idiom& idiom : test::kIdioms)
        for (Orientation start : {Orientation::Portrait, Orientation::LandscapeLeft}) {
            SCOPED_TRACE(testing::Message() << idiom.name << ", built in " << static_cast<int>(start));
            useIdiom(*m_window, idiom);
            ui::Application::shared().setStatusBarOrientation(start, false);
            settle();
            auto& m = launch();
            ASSERT_NE(m.bookcaseController(), nullptr);
            // The site shelf of a first start: the search page and the books read.
            const int pages = m.bookcaseController()->numOfPages();
            ASSERT_EQ(pages, 2);
            auto expectPill = [&](double width) {
                const gfx::Rect f = m.rzPageControl()->frame();
                EXPECT_EQ(f.width(), 16.0 * pages);
                EXPECT_EQ(f.height(), 16);
                EXPECT_DOUBLE_EQ(f.x(), (width - 16.0 * pages) / 2);
                EXPECT_EQ(m.view()->bounds().width(), width);
            };
            expectPill(start == Orientation::Portrait ? idiom.w : idiom.h);
            for (Orientation o : turns) {
                SCOPED_TRACE(testing::Message() << "turned to " << static_cast<int>(o));
                turn(o);
                expectPill(o == Orientation::Portrait ? idiom.w : idiom.h);
            }
            m_delegate->navController()->setViewControllers({}, false);
            m_delegate.reset();
            ui::Application::shared().setDelegate(nullptr);
            ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
            settle();
        }
}

// The store hint's arrow bounces over the store tab after a turn, however
// the turn came: on the shelf, under another screen, or both ways, the arrow
// stands and bounces where a turn on the shelf puts it.
TEST_F(ShelfRotationTest, TheStoreHintsArrowBouncesOverTheStoreTabAfterATurnUnderAnotherScreen) {
    struct Turnable : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
    };
    for (const test::Idiom& idiom : test::kIdioms) {
        SCOPED_TRACE(idiom.name);
        useIdiom(*m_window, idiom);
        auto& m = launch();
        m.showStoreHelpMenu();
        settle();
        MainHelpStoreTipView* arrow = m.mainHelpStoreTipView();
        ASSERT_NE(arrow, nullptr);
        auto& nav = *m_delegate->navController();
        // Where the arrow stands once the shelf itself turned that way.
        std::map<Orientation, gfx::Rect> placed;
        for (Orientation o : {Orientation::LandscapeLeft, Orientation::Portrait}) {
            turn(o);
            placed[o] = arrow->frame();
        }
        // The arrow shows where it stands, bouncing down from there by 10.
        const auto expectBouncingInPlace = [&](Orientation o) {
            EXPECT_FALSE(arrow->isHidden());
            EXPECT_EQ(arrow->frame(), placed[o]);
            for (int i = 0; i < 4; ++i) {
                advance(0.25);
                const gfx::Point at = arrow->layer()->presentation().position;
                const gfx::Point centre = arrow->center();
                EXPECT_NEAR(at.x, centre.x, 0.01);
                EXPECT_GE(at.y, centre.y - 0.01);
                EXPECT_LE(at.y, centre.y + 10.01);
            }
        };
        const auto coverAndTurn = [&](Orientation o) {
            nav.pushViewController(ui::ViewController::create<Turnable>(), true);
            settle();
            turn(o);
            nav.popViewControllerAnimated(true);
            settle();
        };
        {
            SCOPED_TRACE("turned under another screen");
            coverAndTurn(Orientation::LandscapeLeft);
            expectBouncingInPlace(Orientation::LandscapeLeft);
        }
        {
            SCOPED_TRACE("turned on the shelf, then back under another screen");
            turn(Orientation::Portrait);
            turn(Orientation::LandscapeLeft);
            coverAndTurn(Orientation::Portrait);
            expectBouncingInPlace(Orientation::Portrait);
        }
        nav.setViewControllers({}, false);
        m_delegate.reset();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
        settle();
    }
}

// The store hint lives from the agreement to the first tap on the store
// tab: once that tab is tapped, nothing brings it back, neither the shelf
// shown again, nor a turn either way, nor the shelf tabs, nor a start of the
// app anew (which shows no agreement, and so no hint).
TEST_F(ShelfRotationTest, TheStoreHintGoesForGoodAtTheFirstTapOnTheStoreTab) {
    const auto hintsIn = [](ui::View& v) {
        int n = 0;
        std::function<void(ui::View&)> walk = [&](ui::View& at) {
            if (dynamic_cast<MainHelpStoreTipView*>(&at) || dynamic_cast<MainHelpStoreCloudView*>(&at))
                ++n;
            for (const auto& sub : at.subviews())
                walk(*sub);
        };
        walk(v);
        return n;
    };
    SettingTB::saveSettingWithKey("rzxy", "0");
    auto* m = &launch();
    auto* xieyi = dynamic_cast<XieYiViewController*>(m_delegate->navController()->presentedViewController());
    ASSERT_NE(xieyi, nullptr);
    xieyi->agree();
    settle();
    ASSERT_EQ(hintsIn(*m->view()), 2);
    tapView(m->tabButton(MainViewController::kTabStore));
    settle();
    EXPECT_EQ(hintsIn(*m->view()), 0);
    const auto expectGone = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(m->mainHelpStoreTipView(), nullptr);
        EXPECT_EQ(m->mainHelpStoreCloudView(), nullptr);
        EXPECT_EQ(hintsIn(*m->view()), 0);
    };
    m_delegate->navController()->popToRootViewControllerAnimated(false);
    settle();
    expectGone("the shelf shown again");
    for (Orientation o : {Orientation::LandscapeLeft, Orientation::Portrait, Orientation::LandscapeRight,
                          Orientation::Portrait})
        turn(o);
    expectGone("turned both ways");
    for (int tab : {MainViewController::kTabLocalShelf, MainViewController::kTabSiteShelf}) {
        tapView(m->tabButton(tab));
        settle();
    }
    expectGone("the other shelf's tab and back");
    m_delegate->navController()->setViewControllers({}, false);
    m_delegate.reset();
    ui::Application::shared().setDelegate(nullptr);
    settle();
    MainViewController::resetStartUpForTesting();
    m = &launch();
    EXPECT_EQ(m_delegate->navController()->presentedViewController(), nullptr);
    expectGone("the app started anew");
}

// The store hint's arrow and bubble, turned on the shelf or under another
// screen, once or back and forth, stand where a shelf opened in that
// orientation puts them, over the store tab, at both sizes.
TEST_F(ShelfRotationTest, TheStoreHintStandsWhereAShelfOpenedTurnedPutsIt) {
    struct Turnable : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
    };
    struct Hint {
        gfx::Rect arrow, bubble;
    };
    const auto hintOf = [](MainViewController& m) {
        return Hint{m.mainHelpStoreTipView()->frame(), m.mainHelpStoreCloudView()->frame()};
    };
    const auto text = [](const gfx::Rect& r) {
        std::ostringstream out;
        out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        return out.str();
    };
    const auto closeApp = [&] {
        m_delegate->navController()->setViewControllers({}, false);
        m_delegate.reset();
        ui::Application::shared().setDelegate(nullptr);
        ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
        settle();
    };
    const Orientation ways[] = {Orientation::Portrait, Orientation::LandscapeLeft};
    for (const test::Idiom& idiom : test::kIdioms) {
        useIdiom(*m_window, idiom);
        std::map<Orientation, Hint> calm;
        for (Orientation o : ways) {
            ui::Application::shared().setStatusBarOrientation(o, false);
            settle();
            auto& m = launch();
            m.showStoreHelpMenu();
            settle();
            calm[o] = hintOf(m);
            closeApp();
        }
        // Over the store tab, the third of four, in either orientation.
        for (Orientation o : ways) {
            const double w = o == Orientation::Portrait ? idiom.w : idiom.h;
            EXPECT_GT(calm[o].arrow.midX(), w / 2);
            EXPECT_LT(calm[o].arrow.midX(), 3 * w / 4);
        }
        const struct {
            const char* how;
            bool covered;
            int turns;
        } cases[] = {{"on the shelf", false, 1},
                     {"on the shelf, back and forth", false, 3},
                     {"under another screen", true, 1},
                     {"under another screen, back and forth", true, 3}};
        for (Orientation opened : ways)
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << idiom.name << ", opened in " << static_cast<int>(opened) << ", turned " << c.how);
                ui::Application::shared().setStatusBarOrientation(opened, false);
                settle();
                auto& m = launch();
                m.showStoreHelpMenu();
                settle();
                auto& nav = *m_delegate->navController();
                if (c.covered) {
                    nav.pushViewController(ui::ViewController::create<Turnable>(), true);
                    settle();
                }
                Orientation now = opened;
                for (int i = 0; i < c.turns; ++i) {
                    now = now == Orientation::Portrait ? Orientation::LandscapeLeft : Orientation::Portrait;
                    turn(now);
                }
                if (c.covered) {
                    nav.popViewControllerAnimated(true);
                    settle();
                }
                const Hint turned = hintOf(m);
                EXPECT_EQ(text(turned.arrow), text(calm[now].arrow));
                EXPECT_EQ(text(turned.bubble), text(calm[now].bubble));
                EXPECT_FALSE(m.mainHelpStoreTipView()->isHidden());
                EXPECT_FALSE(m.mainHelpStoreCloudView()->isHidden());
                closeApp();
            }
    }
}

// Books that come in while the shelf lies under other screens, then a turn
// there: back on top, the shelf's list reaches its last row, as a shelf
// built afresh in that orientation does. The books come in through the
// import screen under the reader, turned before or after they came; or
// dropped on the window over the import screen, where the shelf comes back
// to its local tab and the last book opens, read sideways.
TEST_F(ShelfRotationTest, BooksThatCameInUnderOtherScreensStayWithinReachAfterATurn) {
    // The import screen shows the navigation bar; the reader reads full
    // screen without the status bar, which it gives back as it goes.
    struct Importing : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
        void viewWillAppear(bool) override { navigationController()->setNavigationBarHidden(false, true); }
    };
    struct Reading : ui::ViewController {
        bool shouldAutorotateToInterfaceOrientation(Orientation) const override { return true; }
        void viewWillAppear(bool) override {
            navigationController()->setNavigationBarHidden(true, false);
            setWantsFullScreenLayout(true);
            ui::Application::shared().setStatusBarHidden(true);
        }
        void viewWillDisappear(bool) override { ui::Application::shared().setStatusBarHidden(false, true); }
    };
    ShelfScreens::reader() = [](const ReaderOpening&) { return ui::ViewController::create<Reading>(); };
    int books = 0;
    int64_t lastId = 0;
    const auto addBooks = [&](int count) {
        for (int i = 0; i < count; ++i, ++books) {
            const std::string name = "book" + std::to_string(books) + ".txt";
            std::ofstream(m_home / "Documents" / name) << "第一章 开始\n" << std::string(200, 'a') << "\n";
            ASSERT_EQ(BookTB::addLocalBookWithBookName(name, "", name, "TXT", "", &lastId), 0);
        }
    };
    enum class Way { ImportedThenTurned, TurnedThenImported, DroppedThenRead };
    addBooks(5);
    for (const test::Idiom& idiom : test::kIdioms)
        for (const bool list : {false, true})
            for (const Way way : {Way::ImportedThenTurned, Way::TurnedThenImported, Way::DroppedThenRead}) {
                SCOPED_TRACE(testing::Message() << idiom.name << (list ? ", list" : ", grid") << ", way "
                                                << static_cast<int>(way));
                useIdiom(*m_window, idiom);
                auto& m = launch();
                m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
                if (list)
                    m.btnSwitchBooksLayoutClick();
                auto& nav = *m_delegate->navController();
                auto& center = core::NotificationCenter::defaultCenter();
                nav.pushViewController(ui::ViewController::create<Importing>(), true);
                settle();
                if (way == Way::DroppedThenRead) {
                    addBooks(7);
                    // As a drop on the window does.
                    center.post("NSNotificationCenter_CategoryAndBookReload");
                    nav.popToRootViewControllerAnimated(false);
                    m.tabBarDidSelectItem(MainViewController::kTabLocalShelf);
                    BookSelectionInfo tap;
                    tap.rzid = BookTB::LocalBookSiteId;
                    tap.bid = lastId;
                    tap.file = "book" + std::to_string(books - 1) + ".txt";
                    center.post("NSNotificationCenter_BookTap", tap.toValue());
                    advance(0.7);
                    settle();
                    ASSERT_EQ(nav.viewControllers().size(), 2u);
                    turn(Orientation::LandscapeLeft);
                } else {
                    nav.pushViewController(ui::ViewController::create<Reading>(), true);
                    settle();
                    if (way == Way::TurnedThenImported)
                        turn(Orientation::LandscapeLeft);
                    addBooks(7);
                    center.post("NSNotificationCenter_CategoryAndBookReload");
                    settle();
                    if (way == Way::ImportedThenTurned)
                        turn(Orientation::LandscapeLeft);
                }
                nav.popToRootViewControllerAnimated(true);
                settle();
                for (auto& w : ui::Application::shared().windows())
                    w->layoutIfNeeded();

                ui::TableView* table = list ? m.booklistController()->booklistTable()->tableView()
                                            : m.bookcaseController()->page(1)->tableView();
                ASSERT_NE(table, nullptr);
                // The shelf's pager, which pages sideways only, is no taller
                // than it stands: the reader's hidden status bar, back over
                // the shelf after it was laid out, left it 20 points taller.
                ui::ScrollView* pager = nullptr;
                for (ui::View* v = table->superview(); v; v = v->superview())
                    if (auto* sv = dynamic_cast<ui::ScrollView*>(v))
                        pager = sv;
                ASSERT_NE(pager, nullptr);
                EXPECT_EQ(pager->contentSize().height, pager->bounds().height());

                // The shelf's table stands within the screen, across its width.
                const gfx::Rect onScreen = table->convertRectToView(table->bounds(), m.view().get());
                EXPECT_EQ(onScreen.width(), idiom.h);
                EXPECT_LE(onScreen.maxY(), m.view()->bounds().height() + 0.01);
                // Its last row, with every book, shows whole at the end of a drag.
                const int64_t sections = table->numberOfSections();
                ASSERT_GT(sections, 0);
                int64_t section = sections - 1;
                while (section > 0 && table->numberOfRows(section) == 0)
                    --section;
                const int64_t rows = table->numberOfRows(section);
                ASSERT_GT(rows, 0);
                if (!list)
                    EXPECT_EQ(rows, GridLayout::rowCount(books, GridLayout::tilesPerRow(
                                                                    currentDeviceKind() == DeviceKind::Tablet, 2, 1)));
                const gfx::Rect last = table->rectForRow({section, rows - 1});
                EXPECT_LE(last.maxY(), table->contentSize().height + 0.01);
                table->setContentOffset(table->maximumOffset());
                table->layoutIfNeeded();
                EXPECT_GE(table->contentOffset().y + table->bounds().height(), last.maxY() - 0.01);

                nav.setViewControllers({}, false);
                m_delegate.reset();
                ui::Application::shared().setDelegate(nullptr);
                ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
                settle();
            }
}

// The first start's agreement turned either way keeps 我同意 and 我不同意
// on the screen, where an agreement opened that way puts them, under a text
// that scrolls by a drag over it; the reading mode's 知道了 likewise.
TEST_F(ShelfRotationTest, TheAgreementKeepsItsButtonsOnTheScreenThroughATurn) {
    const Orientation ways[] = {Orientation::Portrait, Orientation::LandscapeLeft};
    for (const test::Idiom& idiom : test::kIdioms)
        for (const bool firstLoad : {true, false}) {
            SCOPED_TRACE(testing::Message() << idiom.name << (firstLoad ? ", first start" : ", reading"));
            useIdiom(*m_window, idiom);
            launch();
            auto& nav = *m_delegate->navController();
            const auto present = [&] {
                auto x = XieYiViewController::create();
                x->isFirstLoad = firstLoad;
                nav.presentViewController(x, false);
                settle();
                return x;
            };
            const auto buttonFrames = [](XieYiViewController& x) {
                std::vector<gfx::Rect> out;
                for (const auto& b : x.buttons())
                    out.push_back(b->convertRectToView(b->bounds(), x.view().get()));
                return out;
            };
            std::map<Orientation, std::vector<gfx::Rect>> fresh;
            for (Orientation o : ways) {
                turn(o);
                fresh[o] = buttonFrames(*present());
                nav.dismissViewController(false);
                settle();
            }
            for (Orientation opened : ways) {
                const Orientation o =
                    opened == Orientation::Portrait ? Orientation::LandscapeLeft : Orientation::Portrait;
                SCOPED_TRACE(testing::Message()
                             << "opened in " << static_cast<int>(opened) << ", turned to " << static_cast<int>(o));
                turn(opened);
                auto x = present();
                turn(o);
                const gfx::Rect screen = x->view()->bounds();
                const auto frames = buttonFrames(*x);
                ASSERT_EQ(frames.size(), firstLoad ? 2u : 1u);
                for (size_t i = 0; i < frames.size(); ++i) {
                    EXPECT_TRUE(screen.contains(frames[i])) << i;
                    EXPECT_EQ(frames[i], fresh[o][i]) << i;
                }
                EXPECT_LE(x->allHeight(), screen.height());
                // The text scrolls by a drag over it (on a phone it is
                // longer than its box).
                ui::TextView& text = *x->textView();
                EXPECT_TRUE(screen.contains(text.convertRectToView(text.bounds(), x->view().get())));
                const auto toScreen = [&](gfx::Point p) {
                    const gfx::Point w = text.convertPointToView(p, nullptr);
                    return text.window()->layer()->model().toSuperlayer().apply(w);
                };
                const gfx::Rect b = text.bounds();
                if (!idiom.tablet()) {
                    ASSERT_GT(text.maximumOffset().y, 0);
                    drag(toScreen({b.midX(), b.maxY() - 20}), toScreen({b.midX(), b.y() + 20}), 1.0, 20);
                    settle();
                    EXPECT_GT(text.contentOffset().y, 0);
                }
                nav.dismissViewController(false);
                settle();
            }
            nav.setViewControllers({}, false);
            m_delegate.reset();
            ui::Application::shared().setDelegate(nullptr);
            ui::Application::shared().setStatusBarOrientation(Orientation::Portrait, false);
            settle();
        }
}

} // namespace
} // namespace pw
