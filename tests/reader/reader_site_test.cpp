// The reading screen and its chapter list against the stand-in site: a turn
// past a chapter's end into a chapter fetched on demand, a paid chapter
// through the purchase screen, and the list's update.
#include "site/ClientTest.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/config/RZConfig.h"
#include "foundation/db/BookDB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/RZNavigationController.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationBar.h"
#include "reader/PageTopMenu.h"
#include "reader/PageViewController.h"
#include "reader/RZChapterListViewController.h"
#include "reader/ReaderContentsScreens.h"
#include "reader/ReaderSiteClients.h"
#include "reading/page/FixedAdvanceTypesetter.h"
#include "reading/turn/PageManager.h"
#include "site/BookContentDownloader.h"
#include "site/IGetBookInfo.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <deque>
#include <optional>

namespace pw::test {
namespace {

using standin::Catalogue;

core::Value::Array entriesOf(const standin::Book& book, size_t count) {
    core::Value::Array out;
    for (size_t i = 0; i < count && i < book.chapters.size(); ++i) {
        const auto& c = book.chapters[i];
        out.push_back(core::Value(core::Value::Map{{"c", core::Value(c.id)},
                                                   {"n", core::Value(c.name)},
                                                   {"v", core::Value(c.vip ? 1 : 0)},
                                                   {"p", core::Value(c.price)},
                                                   {"t", core::Value(c.time)},
                                                   {"w", core::Value(c.words)},
                                                   {"vc", core::Value(c.volumeCode)}}));
    }
    return out;
}

class ReaderSiteTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        logInAsReader();
        nav = RZNavigationController::create(ui::ViewController::create<ui::ViewController>());
        m_window->setRootViewController(nav);
        ui::test::UiTest::settle();
    }
    void TearDown() override {
        // A reader's status timer holds it until it is left the usual way.
        for (const auto& r : readers)
            if (auto screen = r.lock())
                screen->goToMainView();
        ReaderSiteClients::setPurchaseScreenMaker({});
        PageViewController::setContentsScreenMaker({});
        nav.reset();
        SiteTest::TearDown();
    }

    // The book's chapter list as the shelf stores it for the reader.
    void storeChapterList(int64_t book) {
        Answers answers;
        auto info = IGetBookInfo::create();
        info->getBookInfoByRZBookId(book, answers.receiver, answers.selector(), nullptr, m_user, false);
        ASSERT_TRUE(waitFor([&] { return !answers.values.empty(); }));
        ASSERT_EQ(answers.values[0][0].asInt(), 1);
    }

    // The reader's chapter list (its 目录 button), once it has its rows;
    // null when it does not come.
    std::shared_ptr<RZChapterListViewController> openChapterList(PageViewController& screen) {
        screen.handleBtnChoose(10011);
        ui::test::UiTest::settle();
        auto list = std::dynamic_pointer_cast<RZChapterListViewController>(nav->viewControllers().back());
        if (list && !waitFor([&] { return list->hasData(); }))
            return nullptr;
        return list;
    }

    // The reading screen on a stored chapter of a site book, paging with the
    // fixed-advance breaker, on the real site clients.
    // Without clients handed in, the screen is made as the store makes it.
    std::shared_ptr<PageViewController> openReader(int64_t book, const standin::Chapter& chapter,
                                                   bool attachClients = true) {
        EXPECT_TRUE(BookDB::saveChapterWithRZBookId(book, chapter.id, chapter.text));
        auto screen = PageViewController::create();
        readers.push_back(screen);
        screen->bookFormat = 1;
        screen->rzBookId = book;
        screen->chapterId = chapter.id;
        screen->contentTitle = chapter.name;
        screen->content = core::text::toUtf16Lenient(chapter.name + "\n\n" + chapter.text);
        screen->setPageManagerMaker([this] {
            auto mgr = std::make_unique<PageManager>([] { return std::make_unique<FixedAdvanceTypesetter>(); });
            mgr->setPreloadLauncher([this](std::function<void()> job) { m_preloads.push_back(std::move(job)); });
            return mgr;
        });
        auto config = std::make_shared<RZConfig>(DeviceKind::Phone);
        config->setCanvasSize({320, 480});
        config->setPageTurningType(0);
        screen->setRzConfig(config);
        if (attachClients)
            ReaderSiteClients::attach(screen);
        nav->pushViewController(screen, false);
        ui::test::UiTest::settle();
        runPreloads();
        return screen;
    }

    void runPreloads() {
        while (!m_preloads.empty()) {
            auto job = std::move(m_preloads.front());
            m_preloads.pop_front();
            job();
        }
    }

    // Pages forward until the download prompt comes up, then says yes.
    void turnToThePromptAndConfirm(PageViewController& screen, int64_t expected) {
        for (int i = 0; i < 400 && !screen.downloadPrompt(); ++i) {
            screen.handleRZViewTap({300, 400});
            runPreloads();
        }
        ASSERT_TRUE(screen.downloadPrompt());
        EXPECT_EQ(
            screen.chapters().downType(),
            (ReaderAction{ReaderActionDownloadChapter, book(Catalogue::kShijing).chapter(expected)->vip, expected}));
        // As a tap on "确定" does it.
        auto* prompt = screen.downloadPrompt();
        prompt->dismissWithClickedButtonIndex(prompt->firstOtherButtonIndex(), false);
        ui::test::UiTest::settle();
    }

    bool hasTip(PageViewController& screen, const std::string& tip) {
        return std::find(screen.tips().begin(), screen.tips().end(), tip) != screen.tips().end();
    }

    std::shared_ptr<RZNavigationController> nav;
    std::deque<std::function<void()>> m_preloads;
    const std::string m_user = std::to_string(standin::StandinSite::kReaderId);
    std::vector<std::weak_ptr<PageViewController>> readers;
};

TEST_F(ReaderSiteTest, TurningPastTheChapterEndFetchesTheNextChapterAndOpensIt) {
    const auto& songs = book(Catalogue::kShijing);
    storeChapterList(Catalogue::kShijing);
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    const auto& next = songs.chapters[1];
    ASSERT_FALSE(next.vip);
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kShijing, next.id), 0);

    turnToThePromptAndConfirm(*screen, next.id);
    ASSERT_TRUE(waitFor([&] { return screen->chapters().chapterId == next.id; }));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kShijing, next.id), 1);
    EXPECT_TRUE(hasTip(*screen, "正在打开..."));
    EXPECT_EQ(screen->chapters().contentTitle, next.name);
    // The new chapter opens at its first page.
    runPreloads();
    EXPECT_EQ(screen->pageMgr()->currPage()->start, 0);
    EXPECT_EQ(m_site->count(standin::Host::File, BookContentDownloader::freeChapterPath(Catalogue::kShijing, next.id)),
              1u);
}

// 更新全书 leaves the book for the shelf's download only once the site has
// answered the login check: with the site away while the user is logged in,
// one alert says so and the user goes on reading, logged in; with the site
// there the reader asks the shelf for the book and leaves as before.
TEST_F(ReaderSiteTest, UpdatingTheWholeBookWithTheSiteAwayKeepsTheUserReading) {
    ASSERT_TRUE(SettingTB::saveSettingWithKey("user_nickName", "读者"));
    const auto& songs = book(Catalogue::kShijing);
    storeChapterList(Catalogue::kShijing);
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    NoticeLog asked({"NSNotificationCenter_DownAllBook"});
    auto updateWholeBook = [&] {
        screen->handleBtnChoose(10005);
        ASSERT_EQ(screen->pageState(), PageStateDownloadSubMenu);
        screen->handleSubSecClick();
    };
    m_site->goAway();
    updateWholeBook();
    ASSERT_TRUE(waitFor([&] { return !shownAlerts().empty() || asked.count("NSNotificationCenter_DownAllBook"); }));
    advance(1);
    ui::test::UiTest::settle();
    EXPECT_EQ(shownAlerts(), std::vector<std::string>{"提示|似乎无法访问墨川书库，请检查下网络吧"});
    EXPECT_EQ(nav->topViewController(), screen.get()) << "the reader was left";
    EXPECT_EQ(asked.count("NSNotificationCenter_DownAllBook"), 0u);
    EXPECT_FALSE(hasTip(*screen, "获取登录信息失败"));
    closeAlerts();

    m_site->comeBack();
    updateWholeBook();
    ASSERT_TRUE(waitFor([&] { return asked.count("NSNotificationCenter_DownAllBook") == 1; }));
    EXPECT_EQ(asked.all()[0].payload["rzbid"].asInt(), Catalogue::kShijing);
    advance(ReaderSiteClients::kLeaveDelay + 0.05);
    ui::test::UiTest::settle();
    EXPECT_NE(nav->topViewController(), screen.get());
}

TEST_F(ReaderSiteTest, AFileWithoutTheScriptWrapperOpensAsItStandsAndADeclinedOneNotAtAll) {
    const auto& songs = book(Catalogue::kShijing);
    storeChapterList(Catalogue::kShijing);
    const auto& next = songs.chapters[1];
    const std::string path = BookContentDownloader::freeChapterPath(Catalogue::kShijing, next.id);

    // The file host declines: nothing is stored and the reader stays where it was.
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    m_site->script(standin::Host::File, path,
                   standin::Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html"));
    turnToThePromptAndConfirm(*screen, next.id);
    ASSERT_TRUE(waitFor([&] { return hasTip(*screen, "章节下载失败"); }));
    EXPECT_EQ(screen->chapters().chapterId, songs.chapters[0].id);
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kShijing, next.id), 0);

    // A plain file: its text is the chapter.
    m_site->script(standin::Host::File, path,
                   standin::Reply::text(200, *core::text::encodeFromUtf8("关关雎鸠<p>在河之洲", "GB18030")));
    turnToThePromptAndConfirm(*screen, next.id);
    ASSERT_TRUE(waitFor([&] { return screen->chapters().chapterId == next.id; }));
    EXPECT_EQ(screen->chapters().content, core::text::toUtf16Lenient(next.name + "\n\n关关雎鸠\n在河之洲"));
}

TEST_F(ReaderSiteTest, APaidChapterGoesThroughThePurchaseScreenAndOpensOnceBought) {
    const auto& songs = book(Catalogue::kShijing);
    storeChapterList(Catalogue::kShijing);
    // Chapter 3 is paid (the reader already owns it on the stand-in).
    const auto& paid = songs.chapters[3];
    ASSERT_TRUE(paid.vip);
    struct Handoff {
        int64_t book = 0, chapter = 0;
        std::function<void(const std::string&)> callback;
        std::shared_ptr<ui::ViewController> screen;
    };
    std::vector<Handoff> handoffs;
    std::shared_ptr<PageViewController> screen;
    bool tipBeforeHandoff = false;
    ReaderSiteClients::setPurchaseScreenMaker(
        [&](int64_t book, int64_t chapter, std::weak_ptr<void>, std::function<void(const std::string&)> callback) {
            // The overlay shows first, and the purchase screen comes after it.
            tipBeforeHandoff = screen && hasTip(*screen, "正在下载章节，请稍候...");
            handoffs.push_back({book, chapter, std::move(callback), ui::ViewController::create<ui::ViewController>()});
            return handoffs.back().screen;
        });
    screen = openReader(Catalogue::kShijing, songs.chapters[2]);
    turnToThePromptAndConfirm(*screen, paid.id);
    ASSERT_TRUE(waitFor([&] { return hasTip(*screen, "正在下载章节，请稍候...") || !handoffs.empty(); }));
    advance(ReaderSiteClients::kPurchaseDelay + 0.1);
    ui::test::UiTest::settle();
    ASSERT_EQ(handoffs.size(), 1u);
    EXPECT_TRUE(tipBeforeHandoff);
    EXPECT_EQ(handoffs[0].book, Catalogue::kShijing);
    EXPECT_EQ(handoffs[0].chapter, paid.id);
    EXPECT_EQ(nav->viewControllers().back(), handoffs[0].screen);

    // The purchase screen's answer: that chapter was bought.
    nav->popViewControllerAnimated(false);
    handoffs[0].callback(std::to_string(Catalogue::kShijing) + "," + std::to_string(paid.id));
    EXPECT_TRUE(hasTip(*screen, "章节下载中..."));
    ASSERT_TRUE(waitFor([&] { return screen->chapters().chapterId == paid.id; }));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kShijing, paid.id), 1);
    EXPECT_EQ(screen->chapters().contentTitle, paid.name);
}

// The store opens a chapter in a screen it makes itself, with no clients
// handed in: its paid chapters still ask the site and reach the purchase
// screen rather than failing the login check at once.
TEST_F(ReaderSiteTest, AReaderTheStoreMadeReachesThePurchaseScreen) {
    const auto& songs = book(Catalogue::kShijing);
    storeChapterList(Catalogue::kShijing);
    const auto& paid = songs.chapters[3];
    ASSERT_TRUE(paid.vip);
    std::vector<int64_t> handoffs;
    ReaderSiteClients::setPurchaseScreenMaker(
        [&](int64_t, int64_t chapter, std::weak_ptr<void>, std::function<void(const std::string&)>) {
            handoffs.push_back(chapter);
            return ui::ViewController::create<ui::ViewController>();
        });
    auto screen = openReader(Catalogue::kShijing, songs.chapters[2], false);
    turnToThePromptAndConfirm(*screen, paid.id);
    ASSERT_TRUE(
        waitFor([&] { return hasTip(*screen, "正在下载章节，请稍候...") || hasTip(*screen, "获取登录信息失败"); }));
    advance(ReaderSiteClients::kPurchaseDelay + 0.1);
    ui::test::UiTest::settle();
    EXPECT_FALSE(hasTip(*screen, "获取登录信息失败"));
    EXPECT_EQ(handoffs, std::vector<int64_t>{paid.id});
}

// Full screen, the menu's 目录 slides the chapter list in; 返回阅读 tapped
// while it still slides brings the reader back with its menu closed, and the
// status bar goes a moment later. The menu opened again, however soon, has
// the bar over the page above its top bar (a strip of the page showed there
// when the bar went from under it), and the bar goes with the menu.
TEST_F(ReaderSiteTest, TheChapterListClosedWhileItSlidesInLeavesTheStatusBarToTheMenu) {
    const auto& songs = book(Catalogue::kShijing);
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Catalogue::kShijing));
    ASSERT_TRUE(BookDB::addChapters(entriesOf(songs, 6), Catalogue::kShijing));
    ReaderContentsScreens::install();
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    const gfx::Point middle{160, 240};
    tap(middle); // the first touch takes the help sheet away
    advance(0.6);
    ASSERT_EQ(screen->pageState(), 0);
    auto& app = ui::Application::shared();
    ASSERT_TRUE(screen->pageMgr()->rzConfig()->fullScreenRead());
    ASSERT_TRUE(app.isStatusBarHidden());
    // As the application sets it: the bar is black, the page is not.
    app.setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
    // The bar's strip as drawn: the opaque black bar, or the page under it.
    auto stripIsBar = [&] {
        const gfx::Image shown = renderScreen();
        return countPixels(shown, {0, 0, 320, 20}, [](gfx::Pixel p) { return isDark(p); }) > 320 * 20 * 9 / 10;
    };
    struct Case {
        double closeAfter;            // 返回阅读 tapped this long after 目录
        std::optional<double> reopen; // the menu opened again this long after
    };
    for (const Case& c : {Case{0.02, std::nullopt}, Case{0.1, std::nullopt}, Case{0.02, 0.05}, Case{0.1, 0.1},
                          Case{0.15, 0.25}, Case{0.14, 0.45}, Case{0.1, 0.8}}) {
        SCOPED_TRACE(testing::Message() << c.closeAfter << " " << c.reopen.value_or(-1));
        screen->handleRZViewTap(middle);
        ASSERT_EQ(screen->pageState(), PageStateMainMenu);
        advance(0.4);
        ASSERT_TRUE(stripIsBar());
        screen->handleBtnChoose(10011);
        auto list = std::dynamic_pointer_cast<RZChapterListViewController>(nav->viewControllers().back());
        ASSERT_TRUE(list);
        advance(c.closeAfter);
        ASSERT_TRUE(nav->view()->layer()->animationForKey("contents")); // still sliding
        // The finger on the list's back button, where the screen shows it.
        tapView(nav->navigationBar().backButton());
        ASSERT_EQ(nav->viewControllers().back(), screen);
        EXPECT_EQ(screen->pageState(), 0);
        if (c.reopen) {
            advance(*c.reopen);
            screen->handleRZViewTap(middle);
            ASSERT_EQ(screen->pageState(), PageStateMainMenu);
            advance(1);
            EXPECT_FALSE(app.isStatusBarHidden());
            EXPECT_EQ(screen->topMenu()->frame().y(), 20);
            EXPECT_EQ(screen->view()->frame(), m_window->bounds());
            EXPECT_TRUE(stripIsBar());
            screen->handleRZViewTap(middle);
        }
        advance(1);
        EXPECT_EQ(screen->pageState(), 0);
        EXPECT_TRUE(app.isStatusBarHidden());
        EXPECT_FALSE(stripIsBar());
        EXPECT_EQ(screen->view()->frame(), m_window->bounds());
    }
}

// A screen coming over the list while an update runs (the login screen does)
// leaves the list taking taps; back on top, the list's spinner stops.
TEST_F(ReaderSiteTest, TheChapterListTakesTapsWhenCoveredAndStopsItsSpinnerOnReturn) {
    const auto& songs = book(Catalogue::kShijing);
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Catalogue::kShijing));
    ASSERT_TRUE(BookDB::addChapters(entriesOf(songs, 6), Catalogue::kShijing));
    ReaderContentsScreens::install();
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    auto list = openChapterList(*screen);
    ASSERT_TRUE(list);
    list->rightItemBtnClick();
    ASSERT_TRUE(list->isUpdating());
    ASSERT_TRUE(list->indicator()->isAnimating());
    nav->pushViewController(ui::ViewController::create(), false);
    EXPECT_TRUE(list->canSelectItem());
    nav->popViewControllerAnimated(false);
    EXPECT_FALSE(list->indicator()->isAnimating());
    nav->popViewControllerAnimated(false);
    ui::test::UiTest::settle();
}

TEST_F(ReaderSiteTest, TheReadersChapterListUpdatesFromTheSiteAndAClosedOneHearsNothing) {
    const auto& songs = book(Catalogue::kShijing);
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Catalogue::kShijing));
    ASSERT_TRUE(BookDB::addChapters(entriesOf(songs, 6), Catalogue::kShijing));
    ReaderContentsScreens::install();
    auto screen = openReader(Catalogue::kShijing, songs.chapters[0]);
    auto list = openChapterList(*screen);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->table()->indexPathForSelectedRow(), (ui::IndexPath{0, 0}));
    auto rows = [&] {
        int64_t n = 0;
        for (int64_t s = 0; s < list->table()->numberOfSections(); ++s)
            n += list->table()->numberOfRows(s);
        return n;
    };
    EXPECT_EQ(rows(), 6);

    list->rightItemBtnClick();
    EXPECT_FALSE(list->canSelectItem());
    ASSERT_TRUE(waitFor([&] { return rows() == static_cast<int64_t>(songs.chapters.size()); }));
    // The newest chapter flashes for 0.6 s, then the list takes taps again.
    const int64_t lastSection = list->table()->numberOfSections() - 1;
    EXPECT_EQ(list->table()->indexPathForSelectedRow(),
              (ui::IndexPath{lastSection, list->table()->numberOfRows(lastSection) - 1}));
    EXPECT_FALSE(list->canSelectItem());
    advance(0.7);
    ui::test::UiTest::settle();
    EXPECT_FALSE(list->table()->indexPathForSelectedRow());
    EXPECT_TRUE(list->canSelectItem());
    EXPECT_FALSE(list->isUpdating());

    // An update still running when the list closes reports nothing to it:
    // its request is held at the site until the list has closed, then
    // answered, and every request and read it could lead to has ended.
    const std::string check = "/api/CheckLoginWithInfo.ashx";
    const size_t checks = m_site->count(standin::Host::Interface, check);
    m_site->hang();
    list->rightItemBtnClick();
    ASSERT_TRUE(waitFor([&] { return m_site->count(standin::Host::Interface, check) > checks; }));
    const auto before = list->groups().arrVolume;
    nav->popViewControllerAnimated(true);
    ui::test::UiTest::settle();
    EXPECT_FALSE(list->checkLogin());
    EXPECT_FALSE(list->iGetBookInfo());
    m_site->comeBack();
    ASSERT_TRUE(waitFor([] {
        return RQHTTPRequest::sharedQueue().operationCount() == 0 && core::OperationQueue::reads().operationCount() == 0;
    }));
    ui::test::UiTest::settle();
    EXPECT_FALSE(list->isUpdating());
    EXPECT_TRUE(list->lastTip().empty());
    EXPECT_EQ(list->groups().arrVolume, before);
    EXPECT_EQ(nav->viewControllers().back(), screen);

    // A pick in a fresh list opens a stored chapter in the reader.
    const auto& picked = songs.chapters[4];
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(Catalogue::kShijing, picked.id, picked.text));
    screen->handleBtnChoose(10011);
    ui::test::UiTest::settle();
    auto again = std::dynamic_pointer_cast<RZChapterListViewController>(nav->viewControllers().back());
    ASSERT_TRUE(again && waitFor([&] { return again->hasData(); }));
    std::optional<ui::IndexPath> where;
    for (size_t s = 0; s < again->groups().arrVolume.size() && !where; ++s)
        for (size_t r = 0; r < again->groups().section(s).size(); ++r)
            if (again->groups().section(s)[r].cid == picked.id)
                where = ui::IndexPath{static_cast<int64_t>(s), static_cast<int64_t>(r)};
    ASSERT_TRUE(where);
    again->didSelectRow(*again->table(), *where);
    ui::test::UiTest::settle();
    EXPECT_EQ(nav->viewControllers().back(), screen);
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(screen->chapters().chapterId, picked.id);
    EXPECT_EQ(screen->chapters().contentTitle, picked.name);
}

} // namespace
} // namespace pw::test
