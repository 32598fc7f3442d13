// The main screen's site actions while the user is logged in and the site
// cannot be reached (its ports closed, or it takes the connection and never
// answers): one word, and the user stays on the shelf, logged in.
#include "MainScreenTestSupport.h"

#include "account/LoginHelper.h"
#include "site/SilentListener.h"

namespace pw {
namespace {

using standin::Catalogue;
using standin::Host;
using test::MainScreenTest;

class MainScreenSiteAwayTest : public MainScreenTest {};

TEST_F(MainScreenSiteAwayTest, LoggedInWithTheSiteAwaySyncAndUpdateSayItOnceAndLeaveTheUserOnTheShelf) {
    agreeToTerms();
    logInAsReader();
    ASSERT_TRUE(SettingTB::saveSettingWithKey("user_nickName", "读者"));
    auto& m = launch();
    const std::vector<std::string> oneWord{"提示|似乎无法访问墨川书库，请检查下网络吧"};
    test::NoticeLog downloads({"NSNotificationCenter_BookAllDownBegin"});
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a site that never answers" : "ports closed");
        std::optional<test::SilentListener> listener;
        if (silent) {
            listener.emplace();
            SiteHosts::set(Host::Interface, listener->baseUrl());
        } else {
            m_site->goAway();
        }
        // 同步 and then 更新全书 of a book, as the shelf's buttons post them.
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_SyncBookcase");
        core::NotificationCenter::defaultCenter().post(
            "NSNotificationCenter_DownAllBook", core::Value(core::Value::Map{{"rzbid", core::Value(Catalogue::kLunyu)}}));
        ASSERT_TRUE(until([&] {
            advance(0.5); // the login check's own time-out, for the silent site
            return !shownAlerts().empty();
        }));
        advance(1); // where a login screen would have come
        settle();
        EXPECT_EQ(shownAlerts(), oneWord);
        EXPECT_FALSE(m.progressHUD()->isShown()) << hudText();
        EXPECT_EQ(nav().topViewController(), &m) << "the user was taken off the shelf";
        EXPECT_NE(hudText(), "获取登录信息失败");
        EXPECT_TRUE(LoginHelper::hasLogin());
        EXPECT_EQ(downloads.count("NSNotificationCenter_BookAllDownBegin"), 0u);
        closeAlerts();
        if (!silent)
            m_site->comeBack();
        m_site->pointApp();
    }
    // The site back, the same 同步 runs as ever, with no login asked.
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_SyncBookcase");
    ASSERT_TRUE(until([&] { return m.allBooks().size() == 4; }));
    EXPECT_EQ(nav().topViewController(), &m);
}

// A start-up with the site hung: the silent login's start of the account
// kit, the version check, the install report and the statistics beacon all
// wait, none of them asked for by the user and none of them telling its
// failure, so the status bar's spinner stays still while they wait. What the
// user asks for (同步, through the login check) turns it as ever.
TEST_F(MainScreenSiteAwayTest, AStartUpWithTheSiteHungTurnsNoSpinnerForWhatNobodyAskedFor) {
    agreeToTerms();
    ASSERT_TRUE(SettingTB::deleteSettingWithKey("r1"));
    auto& app = ui::Application::shared();
    app.setNetworkActivityIndicatorVisible(false);
    m_site->hang();
    launch();
    ASSERT_TRUE(until([&] {
        return m_site->count(Host::Interface, "/PagewelliOSUpdate.txt") == 1 &&
               m_site->count(Host::Interface, "/api/R1.ashx") == 1 &&
               m_site->count(Host::Statistics, "/statajax.aspx") >= 1;
    }));
    settle();
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_SyncBookcase");
    EXPECT_TRUE(until([&] { return app.isNetworkActivityIndicatorVisible(); }));
    m_site->comeBack();
    app.setNetworkActivityIndicatorVisible(false);
}

} // namespace
} // namespace pw
