#include "SiteTest.h"

#include "site/CheckLoginWithInfo.h"
#include "site/SilentListener.h"
#include "foundation/db/SettingTB.h"
#include "account/ZELLoginViewController.h"

#include "foundation/frame/StoreNavigationController.h"
#include "platform/ui/NavigationController.h"

namespace pw::test {
namespace {

using standin::Host;
using standin::Reply;
using standin::StandinSite;

// A silent login whose outcome the test chooses: success logs the reader in
// through the stand-in's validation, as the real one does after the kit.
class ScriptedAutoLogin : public AutoLogin {
public:
    static std::shared_ptr<ScriptedAutoLogin> make(bool succeeds) {
        auto a = std::shared_ptr<ScriptedAutoLogin>(new ScriptedAutoLogin());
        a->succeeds = succeeds;
        return a;
    }
    void login() override {
        ++calls;
        beginRun();
        if (succeeds)
            beginLoginRZ("S-300");
        else
            answer(false);
    }
    bool succeeds = false;
    int calls = 0;
};

struct Result {
    bool isLogin;
    std::string userId;
    std::any pack;
};

class Recorder : public CheckLoginWithInfoDelegate {
public:
    void checkLoginWithInfoResult(bool isLogin, const std::string& userId, const std::any& pack) override {
        results.push_back({isLogin, userId, pack});
    }
    void checkLoginWithInfoManualClose() override { ++manualCloses; }
    void checkLoginWithInfoSiteUnreachable(const std::any& pack) override { unreachable.push_back(pack); }
    std::vector<Result> results;
    int manualCloses = 0;
    std::vector<std::any> unreachable;
};

class LoginCheckTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_check = CheckLoginWithInfo::create();
        m_check->setResultDelegate(m_recorder);
    }
    void useAutoLogin(bool succeeds) {
        m_auto = ScriptedAutoLogin::make(succeeds);
        m_check->setAutoLogin(m_auto);
    }
    bool answered(size_t n = 1) {
        return waitFor([&] { return m_recorder->results.size() >= n; });
    }
    size_t checks() const { return m_site->count(Host::Interface, "/api/CheckLoginWithInfo.ashx"); }
    // A screen on a navigation stack in the window, for the login screen to be pushed on.
    std::shared_ptr<ui::ViewController> screenInStack(bool store = false) {
        auto root = ui::ViewController::create();
        if (store)
            m_nav = StoreNavigationController::create(root);
        else
            m_nav = ui::ViewController::create<ui::NavigationController>(root);
        m_window->setRootViewController(m_nav);
        settle();
        return root;
    }
    ZELLoginViewController* loginScreen() const {
        return m_nav ? dynamic_cast<ZELLoginViewController*>(m_nav->topViewController()) : nullptr;
    }

    std::shared_ptr<CheckLoginWithInfo> m_check;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<ScriptedAutoLogin> m_auto;
    std::shared_ptr<ui::NavigationController> m_nav;
};

TEST_F(LoginCheckTest, LoggedInUserIsAnsweredAtOnceWithThePack) {
    logInAsReader();
    useAutoLogin(false);
    auto pack = std::make_shared<int>(7);
    m_check->checkIsLoginWithTarget({}, pack);
    ASSERT_TRUE(answered());
    ASSERT_EQ(m_recorder->results.size(), 1u);
    const auto& r = m_recorder->results[0];
    EXPECT_TRUE(r.isLogin);
    EXPECT_EQ(r.userId, std::to_string(StandinSite::kReaderId));
    EXPECT_EQ(std::any_cast<std::shared_ptr<int>>(r.pack), pack); // the very object
    EXPECT_EQ(m_auto->calls, 0);
    EXPECT_EQ(checks(), 1u);
}

TEST_F(LoginCheckTest, SilentLoginThenSecondCheck) {
    useAutoLogin(true);
    m_check->checkIsLoginWithTarget({}, std::string("pack"));
    ASSERT_TRUE(answered());
    settle();
    ASSERT_EQ(m_recorder->results.size(), 1u);
    EXPECT_TRUE(m_recorder->results[0].isLogin);
    EXPECT_EQ(m_recorder->results[0].userId, std::to_string(StandinSite::kReaderId));
    EXPECT_EQ(std::any_cast<std::string>(m_recorder->results[0].pack), "pack");
    EXPECT_EQ(m_auto->calls, 1);
    EXPECT_EQ(checks(), 2u);
    EXPECT_EQ(m_site->count(Host::Interface, "/api/ZELLoginValidate.ashx"), 1u);
}

TEST_F(LoginCheckTest, ZeroOrNoUserIdIsNotLoggedIn) {
    for (const char* answer : {"{userId:'0'}", "<html>500</html>"}) {
        m_recorder->results.clear();
        useAutoLogin(false);
        m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::text(200, answer));
        m_check->checkIsLoginWithTarget({}, 1);
        ASSERT_TRUE(waitFor([&] { return m_auto->calls == 1; })) << answer;
        // No screen to show the login on: answered "not logged in", once.
        advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
        ASSERT_TRUE(answered()) << answer;
        advance(1);
        ASSERT_TRUE(waitUntilRequestsEnded());
        ASSERT_EQ(m_recorder->results.size(), 1u) << answer;
        EXPECT_FALSE(m_recorder->results[0].isLogin);
        EXPECT_EQ(m_recorder->results[0].userId, "0");
        EXPECT_EQ(m_auto->calls, 1) << answer;
    }
}

// Nothing between the quotes is an empty user id, and that is logged in;
// zeros before other digits stay as sent; an error status does not hide
// an answer's user id.
TEST_F(LoginCheckTest, TheUserIdIsTheDigitsBetweenTheQuotesAsTheyStand) {
    useAutoLogin(false);
    const std::pair<int, const char*> cases[] = {
        {200, "{userId:''}"}, {200, "{userId:'007'}"}, {500, "x userId:'12' userId:'13'"}};
    const char* expected[] = {"", "007", "12"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        m_recorder->results.clear();
        m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::text(cases[i].first, cases[i].second));
        m_check->checkIsLoginWithTarget({}, 1);
        ASSERT_TRUE(answered()) << cases[i].second;
        ASSERT_EQ(m_recorder->results.size(), 1u) << cases[i].second;
        EXPECT_TRUE(m_recorder->results[0].isLogin) << cases[i].second;
        EXPECT_EQ(m_recorder->results[0].userId, expected[i]);
    }
    EXPECT_EQ(m_auto->calls, 0);
}

TEST_F(LoginCheckTest, UnreachableSiteFallsBackAndAnswersNotLoggedIn) {
    useAutoLogin(true);
    // The first check gets an error status, the second a connection that
    // drops (the engine's retry on a fresh connection drops too).
    m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::text(503, "<html>503</html>"));
    m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::drop("{userId:'5'}", 3), 3);
    m_check->checkIsLoginWithTarget({}, 2);
    ASSERT_TRUE(answered());
    EXPECT_FALSE(m_recorder->results[0].isLogin);
    EXPECT_EQ(m_recorder->results[0].userId, "0");
    EXPECT_EQ(m_auto->calls, 1);
}

TEST_F(LoginCheckTest, FailedSilentLoginShowsTheLoginScreenAndItsLoginAnswers) {
    auto screen = screenInStack();
    useAutoLogin(false);
    m_check->checkIsLoginWithTarget(screen, std::string("p"));
    ASSERT_TRUE(waitFor([&] { return m_auto->calls == 1; }));
    EXPECT_EQ(loginScreen(), nullptr); // not before the delay
    advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
    settle();
    ASSERT_NE(loginScreen(), nullptr);
    EXPECT_TRUE(loginScreen()->disableAutoLogin());
    EXPECT_EQ(std::any_cast<std::string>(loginScreen()->userPack()), "p");
    EXPECT_EQ(loginScreen()->navigationItem().leftBarButtonItem, nullptr); // an ordinary stack
    EXPECT_TRUE(m_recorder->results.empty());

    logInAsReader(); // what the screen's login does on the site
    loginScreen()->loginSucceeded();
    ASSERT_TRUE(answered());
    settle();
    EXPECT_EQ(m_nav->topViewController(), screen.get());
    EXPECT_TRUE(m_recorder->results[0].isLogin);
    EXPECT_EQ(std::any_cast<std::string>(m_recorder->results[0].pack), "p");
    EXPECT_EQ(m_recorder->results.size(), 1u);
}

// A check the site does not answer is no logout: the fall-back runs as for
// "not logged in" and the login screen comes, but the user is told the site
// could not be reached; a real "not logged in" brings the screen alone.
TEST_F(LoginCheckTest, ACheckTheSiteDidNotAnswerIsNotShownAsALogoutWithoutAWord) {
    auto alertTexts = [] {
        std::vector<std::string> out;
        std::function<void(ui::View&)> walk = [&](ui::View& v) {
            if (auto* a = dynamic_cast<ui::AlertView*>(&v); a && a->isVisible())
                out.push_back(a->title() + "|" + a->message());
            for (auto& sub : v.subviews())
                walk(*sub);
        };
        for (auto& w : ui::Application::shared().windows())
            walk(*w);
        return out;
    };
    const std::string unreachable = "提示|似乎无法访问墨川书库，请检查下网络吧";
    for (bool away : {true, false}) {
        SCOPED_TRACE(away ? "site away" : "not logged in");
        auto screen = screenInStack();
        useAutoLogin(false);
        if (away)
            m_site->goAway();
        m_check->checkIsLoginWithTarget(screen, std::string("p"));
        ASSERT_TRUE(waitFor([&] { return m_auto->calls == 1; }));
        advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
        settle();
        ASSERT_NE(loginScreen(), nullptr);
        // (The login screen may add the kit's own word when its start-up fails too.)
        const auto shown = alertTexts();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), unreachable), away ? 1 : 0);
        EXPECT_TRUE(m_recorder->results.empty());
        closeAlerts();
        m_nav->popToRootViewControllerAnimated(false);
        settle();
        m_site->comeBack();
    }
}

// A user logged in on this device whose site does not answer (its ports
// closed, or a listener that never answers until the check's time-out) is
// not taken for logged out: one alert says the site cannot be reached, no
// silent login and no login screen run, and the caller hears that the site
// was away, with its pack. A second action while the alert shows adds none.
TEST_F(LoginCheckTest, ALoggedInUserWhoseSiteDoesNotAnswerGetsOneAlertAndNoLoginScreen) {
    logInAsReader();
    ASSERT_TRUE(SettingTB::saveSettingWithKey("user_nickName", "读者"));
    const std::string unreachable = "提示|似乎无法访问墨川书库，请检查下网络吧";
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "a site that never answers" : "ports closed");
        m_recorder->unreachable.clear();
        std::optional<SilentListener> listener;
        if (silent) {
            listener.emplace();
            SiteHosts::set(Host::Interface, listener->baseUrl());
        } else {
            m_site->goAway();
        }
        auto screen = screenInStack();
        useAutoLogin(false);
        for (int pack : {1, 2}) {
            m_check->checkIsLoginWithTarget(screen, pack);
            ASSERT_TRUE(waitFor([&] {
                advance(1); // the check's own time-out, for the silent site
                return m_recorder->unreachable.size() == static_cast<size_t>(pack) || loginScreen() ||
                       !m_recorder->results.empty();
            }));
            ASSERT_EQ(m_recorder->unreachable.size(), static_cast<size_t>(pack));
            EXPECT_EQ(std::any_cast<int>(m_recorder->unreachable.back()), pack);
        }
        advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
        settle();
        EXPECT_EQ(shownAlerts(), std::vector<std::string>{unreachable});
        EXPECT_EQ(m_nav->topViewController(), screen.get()) << "a login screen came";
        EXPECT_EQ(m_auto->calls, 0);
        EXPECT_TRUE(m_recorder->results.empty());
        closeAlerts();
        if (!silent)
            m_site->comeBack();
        m_site->pointApp();
    }
    // The site back, the same user is answered logged in as ever.
    m_check->checkIsLoginWithTarget({}, 3);
    ASSERT_TRUE(answered());
    EXPECT_TRUE(m_recorder->results[0].isLogin);
}

TEST_F(LoginCheckTest, LeavingTheLoginScreenAnswersNothing) {
    for (bool store : {false, true}) {
        m_recorder->results.clear();
        m_recorder->manualCloses = 0;
        auto screen = screenInStack(store);
        useAutoLogin(false);
        m_check->checkIsLoginWithTarget(screen, 3);
        ASSERT_TRUE(waitFor([&] { return m_auto->calls == 1; }));
        advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
        settle();
        ASSERT_NE(loginScreen(), nullptr);
        // In the store's stack the screen has a close button that only tells
        // the delegate; elsewhere the ordinary back button.
        auto close = loginScreen()->navigationItem().leftBarButtonItem;
        ASSERT_EQ(close != nullptr, store);
        if (store) {
            EXPECT_EQ(close->title, "关闭");
            close->action();
        }
        EXPECT_EQ(m_recorder->manualCloses, store ? 1 : 0);
        m_nav->popViewControllerAnimated(false);
        settle();
        advance(1);
        ASSERT_TRUE(waitUntilRequestsEnded());
        EXPECT_TRUE(m_recorder->results.empty()) << (store ? "store" : "ordinary stack");
    }
}

TEST_F(LoginCheckTest, ALoginScreenAlreadyShownStillEndsInTheChecksCallbacks) {
    auto screen = screenInStack();
    useAutoLogin(false);
    m_check->checkIsLoginWithTarget(screen, std::string("first"));
    ASSERT_TRUE(waitFor([&] { return m_auto->calls == 1; }));
    advance(CheckLoginWithInfo::kLoginScreenDelay + 0.05);
    settle();
    auto shown = std::static_pointer_cast<ZELLoginViewController>(m_nav->topViewController()->shared_from_this());
    ASSERT_NE(loginScreen(), nullptr);

    // A new check while the login screen waits: the reader is known by now.
    logInAsReader();
    m_check->checkIsLoginWithTarget(screen, std::string("second"));
    ASSERT_TRUE(answered());
    EXPECT_EQ(std::any_cast<std::string>(m_recorder->results[0].pack), "second");

    // The first login screen's login still comes back, with its own pack.
    shown->loginSucceeded();
    ASSERT_TRUE(answered(2));
    EXPECT_TRUE(m_recorder->results[1].isLogin);
    EXPECT_EQ(std::any_cast<std::string>(m_recorder->results[1].pack), "first");
}

TEST_F(LoginCheckTest, ASecondCheckSupersedesTheFirst) {
    logInAsReader();
    useAutoLogin(false);
    m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::stall(0.5));
    m_check->checkIsLoginWithTarget({}, 1);
    ASSERT_TRUE(waitFor([&] { return checks() == 1; }));
    m_check->checkIsLoginWithTarget({}, 2);
    ASSERT_TRUE(answered());
    ASSERT_TRUE(waitUntilRequestsEnded()); // the stalled first answer would be told by then
    ASSERT_EQ(m_recorder->results.size(), 1u);
    EXPECT_EQ(std::any_cast<int>(m_recorder->results[0].pack), 2);
}

} // namespace
} // namespace pw::test
