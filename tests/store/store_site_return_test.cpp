// The store's pages when the site gives no answer (its ports closed, or a
// listener that takes the connection and never answers) and when it comes
// back: a page whose load failed says so on the page and loads again when
// asked (a pull, its tab) or by itself once the site answers again.
#include "StoreScreenTest.h"

#include "fakesite/RawServer.h"
#include "foundation/db/SettingTB.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "platform/net/NetworkLoop.h"
#include "site/SilentListener.h"
#include "store/StoreCategoryViewController.h"
#include "store/StoreHomeViewController.h"
#include "store/StoreSearchViewController.h"
#include "store/StoreSiteWatch.h"
#include "store/StoreUserProfileViewController.h"

namespace pw::test {
namespace {

using standin::Host;

class StoreSiteReturnTest : public StoreScreenTest {
protected:
    // The bookshelf with the store pushed over it, as the main screen does.
    std::shared_ptr<StoreController> openStore() {
        m_main = ui::ViewController::create<ui::NavigationController>(ui::ViewController::create());
        m_main->setNavigationBarHidden(true, false);
        m_window->setRootViewController(m_main);
        StoreEnvironment::setMainNavigation(m_main);
        auto store = StoreController::create();
        store->genTab();
        m_main->pushViewController(store, false);
        settle();
        return store;
    }
    void closeStore() {
        if (m_main)
            m_main->setViewControllers({}, false);
        m_window->setRootViewController(nullptr);
        settle();
        m_main.reset();
    }
    void TearDown() override {
        closeStore();
        StoreScreenTest::TearDown();
    }
    // The site gives no answer: its ports closed, or (silent) a listener
    // that never answers takes the store's connections.
    void siteAway(bool silent) {
        if (silent) {
            m_listener.emplace();
            SiteHosts::set(Host::Store, m_listener->baseUrl());
        } else {
            m_site->goAway();
        }
    }
    void siteBack() {
        m_site->comeBack();
        m_site->pointApp();
    }
    // Moves the clock on a second a turn (time-outs, the watch's asks) until
    // pred holds. A request ends on its own thread just after posting its
    // answer to the main queue, so a request seen ended may not have told its
    // page yet: the queue is served once more before the caller looks.
    bool onTheClock(const std::function<bool()>& pred) {
        if (!waitFor([&] {
                advance(1);
                settle();
                return pred();
            }))
            return false;
        core::RunLoop::current().runPending();
        return true;
    }
    bool ended(std::initializer_list<StoreBaseViewController*> screens) {
        return std::all_of(screens.begin(), screens.end(), [](auto* s) { return s->requestsInFlight() == 0; });
    }
    // Pulls a list down past its strip and lets go.
    template <typename Screen>
    static void pull(ui::TableView& table, Screen& owner) {
        table.setContentOffset({0, -70}, false);
        owner.scrollViewDidScroll(table);
        owner.scrollViewDidEndDragging(table, false);
    }

    std::shared_ptr<ui::NavigationController> m_main;
    std::optional<SilentListener> m_listener;
};

TEST_F(StoreSiteReturnTest, APageTheSiteDidNotAnswerSaysSoAndLoadsOnceTheSiteIsBack) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a site that never answers" : "ports closed");
        siteAway(silent);
        auto store = openStore();
        store->tabTapped(1);
        store->tabTapped(3);
        auto* home = store->home();
        auto* category = store->category();
        auto* search = store->search();
        ASSERT_TRUE(onTheClock([&] { return ended({home, category, search}); }));
        // Each page says why it is empty, instead of staying blank.
        EXPECT_TRUE(home->loadFailed());
        EXPECT_TRUE(StoreBaseViewController::showsLoadFailed(*home->recTable()));
        EXPECT_TRUE(StoreBaseViewController::showsLoadFailed(
            *category->tableWithTag(StoreCategoryViewController::kRankingTag)));
        EXPECT_FALSE(search->lblLoadFailed().isHidden());
        EXPECT_EQ(search->lblLoadFailed().text(), StoreBaseViewController::kSiteUnreachable);
        EXPECT_EQ(StoreSiteWatch::shared().waitingPages(), 3u);

        // Back: within a few of the watch's asks every page has its list,
        // with nothing tapped or pulled.
        siteBack();
        ASSERT_TRUE(onTheClock([&] {
            return home->numberOfRows(*home->recTable(), 0) > 0 && !category->arrPaiHang().asArray()->empty() &&
                   !search->arrSearchTops().empty();
        }));
        EXPECT_FALSE(StoreBaseViewController::showsLoadFailed(*home->recTable()));
        EXPECT_FALSE(StoreBaseViewController::showsLoadFailed(
            *category->tableWithTag(StoreCategoryViewController::kRankingTag)));
        EXPECT_TRUE(search->lblLoadFailed().isHidden());
        EXPECT_EQ(StoreSiteWatch::shared().waitingPages(), 0u);
        keepScreen(silent ? "store_back_after_hang" : "store_back_after_closed_ports");
        closeStore();
        m_listener.reset();
    }
}

// Before the watch's next ask: a pull on the home page, or the category tab
// chosen again, asks at once for what got no answer; the page's word goes.
TEST_F(StoreSiteReturnTest, APullOrTheTabAsksAgainForWhatGotNoAnswer) {
    m_site->goAway();
    auto store = openStore();
    auto* home = store->home();
    ASSERT_TRUE(waitAnswered(*home));
    ASSERT_TRUE(home->loadFailed());
    m_site->comeBack();
    pull(*home->recTable(), *home);
    EXPECT_TRUE(home->refreshHeader()->isLoadingNow());
    ASSERT_TRUE(waitFor([&] { return home->numberOfRows(*home->recTable(), 0) > 0; }));
    EXPECT_FALSE(home->refreshHeader()->isLoadingNow());
    EXPECT_FALSE(StoreBaseViewController::showsLoadFailed(*home->recTable()));
    closeStore();

    m_site->goAway();
    store = openStore();
    store->tabTapped(1);
    auto* category = store->category();
    ASSERT_TRUE(waitAnswered(*category));
    ASSERT_TRUE(category->loadFailed(StoreCategoryViewController::kRankingTag));
    m_site->comeBack();
    m_site->clearRequests();
    store->tabTapped(1);
    ASSERT_TRUE(waitFor([&] { return !category->arrPaiHang().asArray()->empty(); }));
    EXPECT_EQ(m_site->count(Host::Store, "/BookStoreAPI/GetIndex.ashx"), 1u);
    EXPECT_FALSE(StoreBaseViewController::showsLoadFailed(
        *category->tableWithTag(StoreCategoryViewController::kRankingTag)));
}

// 个人中心 says "暂无书籍" only for a shelf the site answered empty: while the
// user or a shelf loads it says "正在加载...", and when no answer came, that
// the site could not be reached; a pull then asks for the user again.
TEST_F(StoreSiteReturnTest, TheProfileSaysEmptyOnlyWhenTheSiteSaidSo) {
    logInAsReader();
    auto store = openStore();
    auto* profile = store->profile();
    store->tabTapped(2);
    // The answers reach the screen only on the main loop: this is while it loads.
    EXPECT_EQ(profile->emptyShelfText(0), "正在加载...");
    ASSERT_TRUE(waitFor([&] { return profile->shelf(0) && !profile->shelf(0)->empty(); }));
    profile->selectedAtIndex(3);
    EXPECT_EQ(profile->emptyShelfText(3), "正在加载...");
    EXPECT_EQ(profile->cellForRow(*profile->table(3), {0, 0})->textLabel().text(), "正在加载...");
    ASSERT_TRUE(waitAnswered(*profile));
    EXPECT_EQ(profile->cellForRow(*profile->table(3), {0, 0})->textLabel().text(), "暂无书籍");
    closeStore();

    siteAway(true);
    store = openStore();
    profile = store->profile();
    store->tabTapped(2);
    ASSERT_TRUE(onTheClock([&] { return profile->requestsInFlight() == 0; }));
    for (int shelf = 0; shelf < StoreUserProfileViewController::kShelves; ++shelf)
        EXPECT_EQ(profile->cellForRow(*profile->table(shelf), {0, 0})->textLabel().text(),
                  StoreBaseViewController::kSiteUnreachable)
            << shelf;
    m_site->pointApp();
    pull(*profile->table(0), *profile);
    EXPECT_EQ(profile->emptyShelfText(0), "正在加载...");
    ASSERT_TRUE(waitFor([&] { return profile->shelf(0) && !profile->shelf(0)->empty(); }));
    EXPECT_EQ(profile->lblNick().text(), "读者1000001");
}

// A store page that only counts how often it is told to load again.
class WaitingPage : public StoreBaseViewController {
public:
    int loads = 0;
    void loadAgainAfterFailure() override { ++loads; }
};

// The watch's asks, as the store host sees them: each one's moment on the
// test's clock and the address asked. The clock moves a quarter second at a
// time, and only while the watch has no ask under way, so an ask the host
// closes without a word stands on the clock where the watch sent it. While a
// page waits, the watch asks the store's hot words 5 s after the page began
// to wait and 5 s after each ask that got no answer; the first answer tells
// the page to load again and the asking stops.
TEST_F(StoreSiteReturnTest, TheWatchAsksTheStoreHostEveryFiveSecondsUntilItAnswers) {
    std::mutex lock;
    std::vector<std::pair<double, std::string>> asked;
    bool answer = false;
    fakesite::RawServer storeHost([&](const fakesite::RawRequest& r) {
        std::lock_guard hold(lock);
        asked.emplace_back(m_clock->monotonic(), r.target);
        return answer ? fakesite::RawReply::bytes(fakesite::httpResponse(200, "OK", {}, "{\"Data\":[]}"))
                      : fakesite::RawReply::bytes("", true);
    });
    SiteHosts::set(Host::Store, storeHost.url(""));
    auto& watch = StoreSiteWatch::shared();
    auto page = ui::ViewController::create<WaitingPage>();
    const double began = m_clock->monotonic();
    watch.waitForSite(page);
    auto moments = [&] {
        std::lock_guard hold(lock);
        std::vector<double> out;
        for (const auto& [at, target] : asked)
            if (out.empty() || at != out.back()) // the engine's second connection for one ask
                out.push_back(at);
        return out;
    };
    auto onTheWatchClock = [&](const std::function<bool()>& done) {
        return waitFor([&] {
            if (!watch.isAsking())
                m_clock->advance(0.25);
            return done();
        });
    };
    ASSERT_TRUE(onTheWatchClock([&] { return moments().size() == 4 && !watch.isAsking(); }));
    EXPECT_EQ(moments(), (std::vector<double>{began + 5, began + 10, began + 15, began + 20}));
    {
        std::lock_guard hold(lock);
        for (const auto& [at, target] : asked)
            EXPECT_EQ(target, "/BookStoreAPI/GetSearchTops.ashx") << at - began;
    }
    EXPECT_EQ(page->loads, 0);

    // The site answers the next ask: the page loads again and nothing more is asked.
    {
        std::lock_guard hold(lock);
        answer = true;
    }
    ASSERT_TRUE(onTheWatchClock([&] { return page->loads == 1; }));
    EXPECT_EQ(moments().back(), began + 25);
    EXPECT_EQ(watch.waitingPages(), 0u);
    const size_t asks = moments().size();
    advance(30);
    EXPECT_EQ(moments().size(), asks);
    EXPECT_EQ(page->loads, 1);
}

// An ask the site takes and never answers is given its 10 s before it ends:
// until then no other ask goes out, and the next one follows 5 s after it.
// Each step of the clock, the network thread serves what fell due and the
// main loop takes what it handed over before the clock moves on.
TEST_F(StoreSiteReturnTest, AnUnansweredAskOfTheWatchIsGivenTenSeconds) {
    std::atomic<int> asks = 0;
    fakesite::RawServer storeHost([&](const fakesite::RawRequest&) {
        ++asks;
        return fakesite::RawReply::nothing();
    });
    SiteHosts::set(Host::Store, storeHost.url(""));
    auto& watch = StoreSiteWatch::shared();
    auto step = [&] {
        m_clock->advance(0.25);
        auto& network = RQHTTPRequest::threadForRequest();
        network.runAndWait([] {});
        network.runAndWait([] {});
        auto handedOver = std::make_shared<std::atomic<bool>>(false);
        network.runAndWait([handedOver] { core::RunLoop::runOnMain([handedOver] { *handedOver = true; }, false); });
        return waitFor([&] { return handedOver->load(); });
    };
    auto page = ui::ViewController::create<WaitingPage>();
    watch.waitForSite(page);
    while (!watch.isAsking())
        ASSERT_TRUE(step());
    const double sent = m_clock->monotonic();
    ASSERT_TRUE(waitFor([&] { return asks == 1; }));
    while (m_clock->monotonic() < sent + 10) {
        ASSERT_TRUE(step());
        ASSERT_TRUE(watch.isAsking()) << "ended " << m_clock->monotonic() - sent << " s after it was sent";
    }
    while (watch.isAsking())
        ASSERT_TRUE(step());
    const double ended = m_clock->monotonic();
    EXPECT_LE(ended - sent, 11);
    while (!watch.isAsking())
        ASSERT_TRUE(step());
    EXPECT_EQ(m_clock->monotonic() - ended, 5);
    ASSERT_TRUE(waitFor([&] { return asks == 2; }));
    watch.reset();
}

// 个人中心 with the site away keeps the logged-in user it knows instead of
// an empty panel: the name, balance and head image the site last gave, in
// this run of the app or in an earlier one (kept in the settings table), the
// balance saying it could not be refreshed; or, before any answer, the name
// the login keeps. The shelves say the site cannot be reached; the site back,
// the panel is the site's again. Logged out, nobody is shown.
TEST_F(StoreSiteReturnTest, TheProfileKeepsTheUserItKnowsWhenTheSiteIsAway) {
    logInAsReader();
    // What the login keeps of the user (the site's name for the reader).
    SettingTB::saveSettingWithKey("user_nickName", "读者1000001");
    enum class Known { Nothing, ThisRun, EarlierRun };
    struct Case {
        const char* what;
        Known known;
        bool loggedIn;
        const char* nick;
        const char* balance;
    };
    for (const Case& c : {Case{"nothing answered yet", Known::Nothing, true, "读者1000001", ""},
                          Case{"answered before", Known::ThisRun, true, "读者1000001", "墨川币：20000（未能刷新）"},
                          Case{"answered before the app was started again", Known::EarlierRun, true, "读者1000001",
                               "墨川币：20000（未能刷新）"},
                          Case{"logged out", Known::ThisRun, false, "", ""}}) {
        SCOPED_TRACE(c.what);
        StoreUserProfileViewController::forgetKnownProfile();
        if (c.known == Known::ThisRun) {
            auto store = openStore();
            store->tabTapped(2);
            ASSERT_TRUE(waitFor([&] { return store->profile()->shelf(0) && !store->profile()->shelf(0)->empty(); }));
            ASSERT_EQ(store->profile()->lblRZB().text(), "墨川币：20000");
            ASSERT_TRUE(waitFor([] { return !StoreUserProfileViewController::knownProfile().headFile.empty(); }));
            // Kept where the next start of the app finds it.
            EXPECT_EQ(SettingTB::readSettingWithKey("user_profileBalance"), "20000");
            closeStore();
        } else if (c.known == Known::EarlierRun) {
            // The settings as the last run left them; nothing of it in memory.
            for (auto [key, value] : {std::pair{"user_profileLogin", "读者1000001"},
                                      std::pair{"user_profileNick", "读者1000001"},
                                      std::pair{"user_profileBalance", "20000"}})
                SettingTB::saveSettingWithKey(key, value);
        }
        if (!c.loggedIn)
            SettingTB::deleteSettingWithKey("user_nickName");
        const bool headKnown = c.known == Known::ThisRun && c.loggedIn;
        if (headKnown) {
            // The head image is read off the main thread: held, the panel
            // shows its placeholder.
            gfx::OwnPictureLoads::clear();
            core::OperationQueue::pictures().setSuspended(true);
        }
        m_site->goAway();
        auto store = openStore();
        auto* profile = store->profile();
        store->tabTapped(2);
        ASSERT_TRUE(waitAnswered(*profile));
        EXPECT_EQ(profile->lblNick().text(), c.nick);
        EXPECT_EQ(profile->lblRZB().text(), c.balance);
        if (headKnown) {
            EXPECT_TRUE(profile->avatar().isLoadingOwnPicture());
            const gfx::DecodesHere here = gfx::decodesHere();
            core::OperationQueue::pictures().setSuspended(false);
            ASSERT_TRUE(waitFor([&] { return !profile->avatar().isLoadingOwnPicture(); }));
            EXPECT_EQ(gfx::decodesHere().ownOnMain, here.ownOnMain) << "decoded on the main thread";
            // The head image the site gave last time, not the placeholder.
            const auto head = gfx::Image::fromFile(StoreUserProfileViewController::knownProfile().headFile);
            ASSERT_TRUE(head);
            EXPECT_EQ(profile->avatar().image().size(), head->size());
        }
        EXPECT_EQ(profile->cellForRow(*profile->table(0), {0, 0})->textLabel().text(),
                  StoreBaseViewController::kSiteUnreachable);
        keepScreen(std::string("profile_away_") +
                   (c.known == Known::Nothing ? "login" : c.known == Known::ThisRun ? "known" : "known_earlier") +
                   (c.loggedIn ? "" : "_out"));
        m_site->comeBack();
        if (c.loggedIn) {
            // The site back, the panel and the shelves are its own again.
            ASSERT_TRUE(onTheClock([&] { return profile->shelf(0) && !profile->shelf(0)->empty(); }));
            EXPECT_EQ(profile->lblRZB().text(), "墨川币：20000");
        }
        closeStore();
        SettingTB::saveSettingWithKey("user_nickName", "读者1000001");
    }
}

} // namespace
} // namespace pw::test
