// The feedback screen and the settings screen's version check against the
// stand-in site: the exact form sent, the cut at 200 characters, the site's
// answers, one send at a time, the login on the way, and a request that goes
// with its screen.
#include "account/AccountTest.h"
#include "account/SettingsTest.h"

#include "account/FeedbackViewController.h"
#include "foundation/widgets/ProgressHUD.h"
#include "account/RZSettingController.h"
#include "foundation/frame/UIDeviceHardware.h"
#include "platform/device/Device.h"
#include "platform/core/NotificationCenter.h"
#include "platform/net/Url.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "account/ZELLoginViewController.h"

namespace pw::test {
namespace {

using standin::Host;
using standin::Reply;

// The feedback endpoint's path on Host::Interface; every count, script and request lookup below
// pairs it with that host.
constexpr const char* kFeedback = "/api/AddFeedback.ashx";

// Each test pushes a screen onto m_nav and then reads what m_site recorded for kFeedback.
class FeedbackTest : public AccountTest {
protected:
    // Alerts a test leaves open are dismissed and the run loop settled before the base teardown
    // runs. A skipped test put nothing on screen, so the step is left out for it.
    void TearDown() override {
        if (!IsSkipped()) {
            dismissAlerts();
            settle();
        }
        AccountTest::TearDown();
    }

    // Pushing without animation and then settling means the screen's view is loaded and laid out
    // before a test types into it.
    std::shared_ptr<FeedbackViewController> open() {
        auto screen = FeedbackViewController::create();
        m_nav->pushViewController(screen, false);
        settle();
        return screen;
    }

    // Setting the text does not run the change handler by itself, so textViewDidChange is called
    // by hand. That handler is what turns the submit button on or off and shows or hides the
    // placeholder lbl, as the button test checks.
    static void type(FeedbackViewController& screen, const std::string& text) {
        screen.txt()->setText(text);
        screen.textViewDidChange();
    }

    // Taps submit and waits for the site's answer to show.
    void send(FeedbackViewController& screen) {
        const size_t before = m_site->count(Host::Interface, kFeedback);
        screen.rightItemBtnClick();
        ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, kFeedback) > before; }));
        ASSERT_TRUE(waitFor([&] { return !screen.isSending(); }));
    }

    // The screen appends this bracketed device line to the typed text. The version and the
    // trailing 15 are fixed here, so a change to either breaks every body comparison below.
    static std::string suffix() {
        return "[" + device::Device::current().systemName() + " | " + UIDeviceHardware::platform() +
               " | 1.4.0beta | 15]";
    }

    // Windows are laid out first so the render shows the current state. The PNG goes into
    // PW_ARTIFACTS_DIR, which is created if it is absent, and the image is returned for pixel
    // counts.
    gfx::Image keepScreenshotOf(const std::string& name) {
        for (auto& w : ui::Application::shared().windows())
            w->layoutIfNeeded();
        const std::filesystem::path dir = PW_ARTIFACTS_DIR;
        std::filesystem::create_directories(dir);
        gfx::Image image = renderScreen();
        EXPECT_TRUE(image.writePNG((dir / (name + ".png")).string()));
        return image;
    }
};

// Concatenates piece times times; a count of zero or less gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The cut counts characters, not bytes. For example, 150 'a' plus 60 of 字 is 210 characters, so
// 150 'a' plus 50 字 are sent.
TEST_F(FeedbackTest, TheTextIsSentWholeUpTo200CharactersWithTheDeviceSuffix) {
    logInAsReader();
    struct Case {
        std::string typed;
        std::string sent; // before the suffix
    };
    // The emoji is two UTF-16 units. After 199 字 it would make 201 units, so it is dropped; after
    // 198 字 it makes exactly 200, so it stays. The last case has &, = and +, which must be escaped
    // in the body and still read back whole through param.
    const std::vector<Case> cases = {
        {repeat("字", 200), repeat("字", 200)},
        {repeat("字", 201), repeat("字", 200)},
        {repeat("a", 150) + repeat("字", 60), repeat("a", 150) + repeat("字", 50)},
        // A pair of UTF-16 units across the cut goes whole or not at all.
        {repeat("字", 199) + "😀", repeat("字", 199)},
        {repeat("字", 198) + "😀", repeat("字", 198) + "😀"},
        {"好 & 书=多+", "好 & 书=多+"},
    };
    auto screen = open();
    EXPECT_EQ(screen->title(), "意见反馈");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.size());
        // Clearing the log first leaves only this case's request, so a size of 1 proves one post
        // per tap.
        m_site->clearRequests();
        type(*screen, c.typed);
        send(*screen);
        const auto posts = m_site->requests(Host::Interface, kFeedback);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].method, "POST");
        EXPECT_EQ(posts[0].target, kFeedback);
        // The body is compared byte for byte: cnt is the escaped text with the suffix inside it,
        // followed by a fixed albumid=42.
        EXPECT_EQ(posts[0].body, "cnt=" + net::Url::percentEscape(c.sent + suffix()) + "&albumid=42");
        EXPECT_EQ(posts[0].param("cnt"), c.sent + suffix());
        EXPECT_EQ(screen->tip(), "感谢您的反馈，我们会尽快处理");
        // Only the sent copy is cut; the field keeps the 201-character and emoji inputs as typed.
        EXPECT_EQ(screen->txt()->text(), c.typed) << "the field keeps the whole text";
        EXPECT_TRUE(screen->submitEnabled());
    }
    // The site's answer is on screen, in the overlay's dark box over the field.
    settle();
    // Pixels with all channels under 110 are counted inside the HUD's bounds, converted to window
    // coordinates through the nullptr target. More than 4000 of them shows that the dark box is
    // drawn there.
    const gfx::Image shot = keepScreenshotOf("feedback_sent");
    auto& hud = *screen->hud();
    EXPECT_GT(countPixels(shot, hud.convertRectToView(hud.bounds(), nullptr),
                          [](gfx::Pixel p) { return p.r < 110 && p.g < 110 && p.b < 110; }),
              4000);
}

// A msg field is shown verbatim, and valid JSON without msg gives an empty tip. Non-JSON, HTTP 500
// and a dropped connection all give kFailed. In every case the button comes back on and the field
// is left untouched.
TEST_F(FeedbackTest, TheSiteAnswerShowsAsATipAndAFailureSaysSo) {
    logInAsReader();
    struct Case {
        Reply reply;
        std::string tip;
    };
    const std::vector<Case> cases = {
        {Reply::json(R"({"msg":"谢谢"})"), "谢谢"},
        {Reply::json(R"({"Result":1})"), ""},
        {Reply::text(200, "<html>not json</html>"), FeedbackViewController::kFailed},
        {Reply::text(500, "oops"), FeedbackViewController::kFailed},
        {Reply::drop("", 0), FeedbackViewController::kFailed},
    };
    auto screen = open();
    type(*screen, "意见");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        // The reply is scripted before each send so that each case meets its own answer.
        m_site->script(Host::Interface, kFeedback, c.reply);
        send(*screen);
        EXPECT_EQ(screen->tip(), c.tip);
        EXPECT_TRUE(screen->submitEnabled());
        EXPECT_EQ(screen->txt()->text(), "意见");
    }
}

TEST_F(FeedbackTest, TheButtonFollowsTheTextAndComesBackAfterTheAnswer) {
    logInAsReader();
    auto screen = open();
    EXPECT_FALSE(screen->submitEnabled());
    EXPECT_FALSE(screen->lbl()->isHidden());
    screen->rightItemBtnClick();
    // Tapping with an empty field starts no login check, so nothing is sent.
    EXPECT_FALSE(screen->checkLogin()) << "an empty field sends nothing";
    type(*screen, "a");
    EXPECT_TRUE(screen->submitEnabled());
    EXPECT_TRUE(screen->lbl()->isHidden());
    type(*screen, "");
    EXPECT_FALSE(screen->submitEnabled());
    EXPECT_FALSE(screen->lbl()->isHidden());

    // The one-second stall keeps the request in flight long enough to watch the sending state.
    m_site->script(Host::Interface, kFeedback, Reply::stall(1.0));
    type(*screen, "只发一次");
    screen->rightItemBtnClick();
    ASSERT_TRUE(waitFor([&] { return screen->isSending(); }));
    EXPECT_FALSE(screen->submitEnabled()) << "off while it is on its way";
    type(*screen, "只发一次！");
    EXPECT_TRUE(screen->submitEnabled()) << "typing follows the text even then";
    type(*screen, "");
    ASSERT_TRUE(waitFor([&] { return !screen->isSending(); }));
    EXPECT_EQ(m_site->count(Host::Interface, kFeedback), 1u);
    EXPECT_TRUE(screen->submitEnabled()) << "the answer turns the button on";
}

// No logInAsReader here, so the tap has no session to send with.
TEST_F(FeedbackTest, WithoutASessionTheLoginScreenComesFirstThenTheFeedbackGoes) {
    auto screen = open();
    type(*screen, "先登录再反馈");
    screen->rightItemBtnClick();
    // The silent login has nothing to log in with; the login screen follows.
    ASSERT_TRUE(waitPaced([&] {
        return dynamic_cast<ZELLoginViewController*>(m_nav->topViewController()) != nullptr;
    }));
    EXPECT_EQ(m_site->count(Host::Interface, kFeedback), 0u);
    auto* login = dynamic_cast<ZELLoginViewController*>(m_nav->topViewController());
    // The login screen is pushed with its own auto login off.
    EXPECT_TRUE(login->disableAutoLogin());
    // The session is made first, and loginSucceeded is then called by hand. That resumes the held
    // send, which carries the text typed before the login.
    logInAsReader();
    login->loginSucceeded();
    ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, kFeedback) == 1; }));
    ASSERT_TRUE(waitFor([&] { return !screen->isSending(); }));
    EXPECT_EQ(screen->tip(), "感谢您的反馈，我们会尽快处理");
    EXPECT_EQ(m_site->requests(Host::Interface, kFeedback)[0].param("cnt"), "先登录再反馈" + suffix());
}

// The two-second stall keeps the request open. The test holds the request form itself so its
// cancelled flag can still be read after the screen is freed.
TEST_F(FeedbackTest, LeavingTheScreenCancelsItsRequest) {
    logInAsReader();
    m_site->script(Host::Interface, kFeedback, Reply::stall(2.0));
    auto screen = open();
    type(*screen, "走了");
    screen->rightItemBtnClick();
    ASSERT_TRUE(waitFor([&] { return screen->requestForm() != nullptr; }));
    auto request = screen->requestForm();
    // The weak pointer proves the screen is destroyed once it is popped and the test's own
    // reference is dropped.
    std::weak_ptr<FeedbackViewController> gone = screen;
    m_nav->popViewControllerAnimated(false);
    screen.reset();
    settle();
    EXPECT_TRUE(gone.expired());
    EXPECT_TRUE(waitFor([&] { return request->isCancelled(); })) << "cancelled on the network thread";
}

// The version row {3,2} is chosen twice, yet only one alert appears. The message may be either of
// two answers, since the site can report up to date or unavailable.
TEST_F(FeedbackTest, TheVersionCheckAnswersOnceInAnAlert) {
    auto screen = RZSettingController::create();
    m_nav->pushViewController(screen, false);
    settle();
    screen->didSelectRow(*screen->table(), {3, 2});
    screen->didSelectRow(*screen->table(), {3, 2});
    EXPECT_TRUE(screen->isObservingVersionCheck());
    ASSERT_TRUE(waitFor([&] { return screen->alert() != nullptr; }));
    const auto first = screen->alert();
    EXPECT_EQ(first->title(), "提示");
    EXPECT_TRUE(first->message() == "当前已经是最新的版本了" || first->message() == "服务目前不可用")
        << first->message();
    // The observer is removed once the first answer arrives.
    EXPECT_FALSE(screen->isObservingVersionCheck());
    // A later answer of the same check finds nobody listening.
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_VersionCheckFailed");
    EXPECT_EQ(screen->alert(), first);
}

// Opening settings without a session first shows the single not-logged-in row.
TEST_F(FeedbackTest, LoggingInFromTheSettingsScreenShowsTheNicknameAndTheAvatar) {
    auto screen = RZSettingController::create();
    m_nav->pushViewController(screen, false);
    settle();
    EXPECT_EQ(screen->userInfo(), std::vector<std::string>{"尚未登录，点击登录"});
    // Row {0,0} pushes the login screen; the credentials are typed and the button is tapped as a
    // user would.
    screen->didSelectRow(*screen->table(), {0, 0});
    settle();
    auto* login = dynamic_cast<ZELLoginViewController*>(m_nav->topViewController());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->disableAutoLogin());
    ASSERT_TRUE(waitFor([&] { return !login->isWorking(); }));
    login->txtTarvPt()->setText(standin::StandinSite::kReaderName);
    login->txtPassword()->setText(standin::StandinSite::kReaderPassword);
    tapView(login->btnLogin());
    ASSERT_TRUE(waitPaced([&] {
        return m_nav->topViewController() == screen.get();
    }));
    settle();
    EXPECT_TRUE(screen->hasLogin());
    EXPECT_EQ(screen->userInfo(), std::vector<std::string>{"读者1000001"});
    // The avatar comes in the background; the row shows it once it is there.
    ASSERT_TRUE(waitPaced([&] {
        return screen->userImage().has_value();
    }));
    settle();
    auto& table = *screen->table();
    table.layoutIfNeeded();
    // After login the user row grows to 60 points to fit the 50-point avatar.
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 60);
    ui::ImageView* avatar = nullptr;
    // The search walks every subview in depth. It keeps the last ImageView that holds an image,
    // which is the avatar once it has loaded.
    std::function<void(ui::View&)> look = [&](ui::View& v) {
        for (auto& sub : v.subviews()) {
            if (auto* iv = dynamic_cast<ui::ImageView*>(sub.get()); iv && !iv->image().isNull())
                avatar = iv;
            look(*sub);
        }
    };
    look(*table.cellForRow({0, 0}));
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->frame().width(), 50);
    const gfx::Image shot = keepPicture("settings_after_login");
    const gfx::Rect area = avatar->convertRectToView(avatar->bounds(), nullptr);
    // Counts pixels that have any channel under 200, so near-white pixels do not count. More than
    // 500 inside the avatar's window rect means something was drawn there.
    EXPECT_GT(countPixels(shot, area, [](gfx::Pixel p) { return p.r < 200 || p.g < 200 || p.b < 200; }), 500)
        << "the avatar is drawn";
}

} // namespace
} // namespace pw::test
