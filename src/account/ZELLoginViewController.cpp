/*
 * Login screen built on the shared login kit. It offers account and password login, login by the
 * device's phone number over SMS, a link to registration, and an automatic login tried as the
 * screen opens. The kit is started with zelInit. Its answers come through one delegate slot that
 * takeKit claims before each request, and m_afterInit remembers which user action to resume when a
 * retried start-up answers. A completed login, by any route, goes on to beginLoginRZ, which sends
 * the kit's session id to the site for validation. When the site accepts it, the screen marks
 * itself succeeded, ignores later kit answers and pops itself after a delay, calling its callback
 * with m_userPack.
 */
#include "account/ZELLoginViewController.h"

#include "account/AccountControls.h"
#include "account/AutoLogin.h"
#include "account/LoginHelper.h"
#include "account/RegistViewController.h"
#include "account/ReplyValue.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "loginsdk/zelOpenAPI.h"
#include "network/RQHTTPRequest.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "site/AnswerBounds.h"
#include "site/SiteAnswer.h"

#include <utility>

namespace pw {
namespace {

// The area id also goes into the validation query in beginLoginRZ.
constexpr uint32_t kLoginAppId = 10;
constexpr uint32_t kLoginAreaId = 33;

// Second-factor kinds: the key of the value shown and the prompt's title.
struct Factor {
    unsigned type;
    // failureCode is the errorCode an automatic login fails with when it needs this factor; onFail
    // turns that code into the same prompt as a password login would.
    int failureCode;
    const char* key;
    // The prompt title is before, then the value under key, then after. For example, the
    // random-number kind with a value of 4821 gives "请输入4821四位随机数字".
    const char* before;
    const char* after;
};
constexpr Factor kFactors[] = {
    {ZelLoginRandomNum, -10801010, "randomNum", "请输入", "四位随机数字"},
    {ZelLoginChallenge, -10801020, "Challenge", "请根据挑战码", "输入密保"},
    {ZelLoginECard, -10801030, "ECardPos", "请依照安全卡输入", ""},
};

// Linear search that returns null for a type with no prompt; promptFor and onSuccess treat null as
// nothing to ask.
const Factor* factorOf(unsigned type) {
    for (const auto& f : kFactors)
        if (f.type == type)
            return &f;
    return nullptr;
}

// Strings are returned as they are and integers are printed in decimal, so 42 gives "42"; any
// other value gives "".
std::string textOf(const core::Value& v) {
    if (auto s = v.asString())
        return *s;
    if (auto i = v.asInt())
        return std::to_string(*i);
    return {};
}


} // namespace

ZELLoginViewController::~ZELLoginViewController() {
    clean();
}

// Stops everything that could call back into the screen: the delayed pop, the kit's request (only
// while this screen holds the slot), the site request with its delegates cleared first, and the
// prompt's delegate. Both the destructor and viewDidUnload run it.
void ZELLoginViewController::clean() {
    m_navBack.cancel();
    releaseKit();
    if (m_request) {
        m_request->clearDelegatesAndCancel();
        m_request.reset();
    }
    m_modalAlertDelegate.reset();
}

// Unlike releaseKit, this cancels the kit's current request first, whoever sent it, and then
// claims the slot.
void ZELLoginViewController::takeKit() {
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    kit.cancel();
    if (!m_kitDelegate) {
        m_kitDelegate = std::make_shared<zelDelegate>();
        std::weak_ptr<ZELLoginViewController> weak =
            std::static_pointer_cast<ZELLoginViewController>(shared_from_this());
        m_kitDelegate->onSuccess = [weak](int op, const core::Value& r) {
            if (auto self = weak.lock())
                self->onSuccess(op, r);
        };
        m_kitDelegate->onFail = [weak](int op, const core::Value& r) {
            if (auto self = weak.lock())
                self->onFail(op, r);
        };
        // Only this screen handles the SMS login result; the registration screen's delegate leaves
        // it unset.
        m_kitDelegate->mobileSendSMSLoginResult = [weak](int code, const std::string& msg) {
            if (auto self = weak.lock())
                self->mobileSendSMSLoginResult(code, msg);
        };
    }
    kit.setDelegate(m_kitDelegate);
}

void ZELLoginViewController::releaseKit() {
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    // Another screen may hold the slot by now; its answers are not ours to drop.
    if (m_kitDelegate && kit.delegate() == m_kitDelegate)
        kit.cancel();
}

void ZELLoginViewController::loadView() {
    // The stack view lays out the controls itself; this frame is only where it starts before
    // autoresizing.
    auto view = ui::View::create<LoginStackView>(gfx::Rect(0, 0, 320, 460));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

void ZELLoginViewController::viewDidLoad() {
    setTitle("登录");
    auto& v = *view();
    std::weak_ptr<ZELLoginViewController> weak = std::static_pointer_cast<ZELLoginViewController>(shared_from_this());
    AccountControls::loginBackground(v, [weak] {
        if (auto self = weak.lock())
            self->handleViewTap();
    });

    // The kit is shared; the registration screen sets the same two ids.
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    kit.setAppId(kLoginAppId);
    kit.setAreaId(kLoginAreaId);

    const double width = v.bounds().width();
    m_txtTarvPt = AccountControls::loginField(v, 20, "请输入恒岳通行证", false);
    m_txtPassword = AccountControls::loginField(v, m_txtTarvPt->frame().maxY() + 20, "请输入密码", true);
    m_txtTarvPt->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<ZELLoginViewController>(shared_from_this())));
    m_txtPassword->setDelegate(std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<ZELLoginViewController>(shared_from_this())));

    const double gap = AccountControls::loginButtonGap();
    double y = m_txtPassword->frame().maxY() + gap;
    // Buttons stack downward from the password field, and the lambda moves y past each one plus
    // the gap. The member-pointer action is called on the weakly held screen.
    auto button = [&](const std::string& title, void (ZELLoginViewController::*action)()) {
        auto b = AccountControls::imageButton(AccountControls::loginButtonFrame(width, y), "local_login_btn.png", 8, 10,
                                              title, 14, v);
        b->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        b->addTarget(
            [weak, action](ui::Control&) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            },
            ui::ControlEventTouchUpInside);
        y = b->frame().maxY() + gap;
        return b;
    };
    // The order of these calls is the order on screen: login, phone login, registration.
    m_btnLogin = button("登     录", &ZELLoginViewController::login);
    m_btnPhoneLogin = button("本手机号码登录", &ZELLoginViewController::phoneLogin);
    m_btnRegist = button("注册恒岳通行证", &ZELLoginViewController::registAccount);

    // Laid out again for the view's bounds whenever they change: each
    // keeps its portrait width, centred, and on a phone turned sideways the
    // gaps narrow so the last button stays in sight.
    if (auto* stack = dynamic_cast<LoginStackView*>(&v))
        stack->setControls({m_txtTarvPt, m_txtPassword}, {m_btnLogin, m_btnPhoneLogin, m_btnRegist});

    m_indicator = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->sizeToFit();
    m_indicator->setCenter(v.bounds().center());
    m_indicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                     ui::FlexibleBottomMargin);
    v.addSubview(m_indicator);

    // The slot is claimed before either path so that the init or automatic-login answer reaches
    // onSuccess or onFail. If the kit is not started yet, it is started here; with m_afterInit at
    // Nothing, its success goes on to startAutoLogin.
    takeKit();
    if (kit.isInit()) {
        startAutoLogin();
    } else {
        setIsWorking(true);
        kit.zelInit();
    }
}

void ZELLoginViewController::viewWillAppear(bool animated) {
    // Back from registration too: the slot is this screen's while it shows.
    takeKit();
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, animated);
}

void ZELLoginViewController::viewDidDisappear(bool) {
    // m_closed is called once, and only when the screen left without a successful login and is no
    // longer on the navigation stack. A screen pushed over it, such as registration, leaves it on
    // the stack, and this returns early.
    if (m_succeeded || !m_closed)
        return;
    if (auto* nav = navigationController())
        for (const auto& vc : nav->viewControllers())
            if (vc.get() == this)
                return; // covered by another screen, not closed
    // Moved out and cleared before the call, so any later pass through here finds m_closed empty.
    auto closed = std::move(m_closed);
    m_closed = nullptr;
    closed();
}

void ZELLoginViewController::viewDidUnload() {
    clean();
}

bool ZELLoginViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

bool ZELLoginViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void ZELLoginViewController::handleViewTap() {
    endEditing();
}

void ZELLoginViewController::endEditing() {
    if (m_txtTarvPt)
        m_txtTarvPt->resignFirstResponder();
    if (m_txtPassword)
        m_txtPassword->resignFirstResponder();
}

// Disables all three buttons while a request runs; the null checks cover calls made before the
// view has loaded.
void ZELLoginViewController::setIsWorking(bool working) {
    m_working = working;
    for (auto* b : {m_btnLogin.get(), m_btnPhoneLogin.get(), m_btnRegist.get()})
        if (b)
            b->setEnabled(!working);
    if (m_indicator) {
        if (working)
            m_indicator->startAnimating();
        else
            m_indicator->stopAnimating();
    }
}

void ZELLoginViewController::showAlert(const std::string& text) {
    m_lastAlert = AccountControls::showAlert(text);
}

void ZELLoginViewController::startAutoLogin() {
    // m_disableAutoLogin skips the automatic login entirely. Both flags are reset so an earlier
    // attempt's settings do not carry into validation. A false return from autoLogin clears the
    // busy state at once.
    if (m_disableAutoLogin)
        return;
    m_needCallback = false;
    m_isPhoneLogin = false;
    takeKit();
    setIsWorking(true);
    if (!zelOpenAPI::shareZelOpenAPI().autoLogin())
        setIsWorking(false);
}

void ZELLoginViewController::login() {
    // An empty account or password shows an alert without touching the kit.
    if (m_txtTarvPt->text().empty()) {
        showAlert("请输入恒岳通行证");
        return;
    }
    if (m_txtPassword->text().empty()) {
        showAlert("请输入密码");
        return;
    }
    endEditing();
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    if (!kit.isInit()) {
        // The start-up may have failed while the services were away: it is
        // tried again, and the login goes on once it answers.
        initKitFor(AfterInit::Login);
        return;
    }
    // A new attempt: what an earlier one asked for does not carry over.
    m_needCallback = false;
    m_isPhoneLogin = false;
    takeKit();
    setIsWorking(true);
    kit.loginByPT(m_txtTarvPt->text(), m_txtPassword->text());
}

void ZELLoginViewController::phoneLogin() {
    // There is no field check, since the phone login uses no typed input. A false return from
    // mobileSendSMSLogin is shown as the device being unable to send SMS.
    endEditing();
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    if (!kit.isInit()) {
        initKitFor(AfterInit::PhoneLogin);
        return;
    }
    m_needCallback = false;
    m_isPhoneLogin = false;
    takeKit();
    setIsWorking(true);
    if (!kit.mobileSendSMSLogin(true)) {
        showAlert("当前设备可能无法发送短信！");
        setIsWorking(false);
    }
}

// Remembers the action to resume. onSuccess for ZelOpInit runs it, and onFail for ZelOpInit alerts
// only because an action is set.
void ZELLoginViewController::initKitFor(AfterInit then) {
    m_afterInit = then;
    takeKit();
    setIsWorking(true);
    zelOpenAPI::shareZelOpenAPI().zelInit();
}

void ZELLoginViewController::registAccount() {
    // Does nothing outside a navigation controller. The registration screen reports back through a
    // weak reference, so a login screen that is already gone ignores it.
    auto* nav = navigationController();
    if (!nav)
        return;
    auto screen = RegistViewController::create();
    std::weak_ptr<ZELLoginViewController> weak = std::static_pointer_cast<ZELLoginViewController>(shared_from_this());
    screen->callbackTarget = weak;
    screen->callbackSelector = [weak](const std::vector<std::string>& accountAndPassword) {
        if (auto self = weak.lock())
            self->afterRegist(accountAndPassword);
    };
    nav->pushViewController(screen, true);
}

void ZELLoginViewController::afterRegist(const std::vector<std::string>& accountAndPassword) {
    // Fills the fields with the registered account and password (the first two entries) and logs
    // in with them; fewer than two entries are ignored.
    if (accountAndPassword.size() < 2)
        return;
    m_txtTarvPt->setText(accountAndPassword[0]);
    m_txtPassword->setText(accountAndPassword[1]);
    login();
}

void ZELLoginViewController::onSuccess(int operation, const core::Value& result) {
    // Validated: the screen is on its way out and stays busy until it goes.
    if (m_succeeded)
        return;
    // The busy state is cleared first; paths that start another request set it again.
    setIsWorking(false);
    switch (operation) {
    case ZelOpInit:
        // std::exchange resets the pending action before it runs, so a later init answer does not
        // repeat it. With no action pending, the start-up goes on to the automatic login.
        switch (std::exchange(m_afterInit, AfterInit::Nothing)) {
        case AfterInit::Login:
            login();
            return;
        case AfterInit::PhoneLogin:
            phoneLogin();
            return;
        case AfterInit::Nothing:
            startAutoLogin();
            return;
        }
        return;
    case ZelOpAutoLogin:
        // needValidate may arrive as a bool or as a number: a non-zero number counts as true, and
        // a value that is neither counts as false. m_needCallback then makes the site's reply hand
        // the token back to the kit.
        if (result["needValidate"].asBool().value_or(result["needValidate"].asInt().value_or(0) != 0))
            m_needCallback = true;
        beginLoginRZ();
        return;
    case ZelOpPassportLogin: {
        // ZelLoginDone means no second factor is needed, and a factor type opens its prompt. Any
        // other type ends quietly with the screen no longer busy.
        const auto loginType = static_cast<unsigned>(ReplyValue::wholeNumber(result["loginType"]));
        if (loginType == ZelLoginDone)
            beginLoginRZ();
        else if (factorOf(loginType))
            promptFor(loginType, result);
        return;
    }
    case ZelOpSecondFactor:
        beginLoginRZ();
        return;
    // Any operation this screen does not send ends in the generic failure alert.
    default:
        showAlert("登录失败(code0)");
    }
}

void ZELLoginViewController::onFail(int operation, const core::Value& result) {
    if (m_succeeded)
        return;
    setIsWorking(false);
    // An automatic login that fails with one of the factor codes asks for that factor instead of
    // showing an error. For example, errorCode -10801020 opens the challenge prompt.
    if (operation == ZelOpAutoLogin) {
        const int64_t code = ReplyValue::wholeNumber(result["errorCode"]);
        for (const auto& f : kFactors)
            if (f.failureCode == code) {
                promptFor(f.type, result);
                return;
            }
    }
    if (operation == ZelOpInit) {
        // The start-up tried as the screen opened is nobody's request: its
        // failure (the services away) waits, unsaid, for the user to ask for
        // a login, which tries it again. An alert now would stand over the
        // fields the user is about to type into, and what was typed while it
        // stood would be lost.
        if (std::exchange(m_afterInit, AfterInit::Nothing) == AfterInit::Nothing)
            return;
        // The retry for the user's login failed too: the kit says why.
        const std::string why = textOf(result["errorMsg"]);
        showAlert(why.empty() ? "抱歉，未能初始化组件" : why);
        return;
    }
    // Only the three login operations show an alert, with the kit's errorMsg, which may be empty;
    // other failures pass silently.
    if (operation == ZelOpAutoLogin || operation == ZelOpPassportLogin || operation == ZelOpSecondFactor)
        showAlert(textOf(result["errorMsg"]));
}

// Both arguments are ignored: any SMS result goes to validation with the token hand-back on and
// the login marked as a phone login.
void ZELLoginViewController::mobileSendSMSLoginResult(int, const std::string&) {
    if (m_succeeded)
        return;
    setIsWorking(false);
    m_needCallback = true;
    m_isPhoneLogin = true;
    beginLoginRZ();
}

void ZELLoginViewController::promptFor(unsigned type, const core::Value& record) {
    const Factor* f = factorOf(type);
    if (!f)
        return;
    // m_type remembers the factor, so loginWithKey sends the typed key with it.
    m_type = type;
    showInputAlertWithTitle(std::string(f->before) + textOf(record[f->key]) + f->after);
}

// The message "\n" leaves room in the alert for the text field. The field is centred 10 points
// above the middle, after show and layoutIfNeeded, so the bounds it is centred in are current.
void ZELLoginViewController::showInputAlertWithTitle(const std::string& title) {
    m_modalAlertDelegate = ModalAlertDelegate::create();
    m_modalAlertDelegate->modalAlertDelegateResult = std::static_pointer_cast<ModalAlertDelegateResult>(
        std::static_pointer_cast<ZELLoginViewController>(shared_from_this()));
    auto alert = ui::AlertView::create(title, "\n", m_modalAlertDelegate, "取消", {"确定"});
    alert->setTag(kPromptTag);
    auto field = ui::View::create<ui::TextField>(gfx::Rect(0, 0, 260, 30));
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setTag(ModalAlertDelegate::kFieldTag);
    field->setPlaceholder(title);
    field->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    field->keyboardType = ui::KeyboardType::ASCIICapable;
    alert->show();
    alert->layoutIfNeeded();
    const gfx::Rect b = alert->bounds();
    field->setCenter({b.width() / 2, b.height() / 2 - 10});
    alert->addSubview(field);
    m_lastAlert = alert;
    m_modalAlertDelegate->moveAlertLater(alert);
}

void ZELLoginViewController::loginWithKey(const std::string& key, int64_t clickedButtonAtIndex) {
    // Button 1 is "确定" and button 0 is "取消". Cancelling just leaves the screen idle and sends
    // nothing.
    if (clickedButtonAtIndex != 1) {
        setIsWorking(false);
        return;
    }
    takeKit();
    setIsWorking(true);
    zelOpenAPI::shareZelOpenAPI().loginWithKey(key, static_cast<int>(m_type));
}

void ZELLoginViewController::beginLoginRZ() {
    // An empty session id fails before any request is made. If an earlier site request is still
    // running, its delegates are cleared and it is cancelled, so only the newest reply reaches
    // this screen.
    setIsWorking(true);
    const std::string sessionId = zelOpenAPI::shareZelOpenAPI().getSessionId();
    if (sessionId.empty()) {
        setIsWorking(false);
        showAlert("抱歉，登录失败(code1)");
        return;
    }
    // The session id goes into the query as the kit gives it: the site reads it so.
    auto request = RQHTTPRequest::requestWithURL(SiteAnswer::url(
        SiteHosts::Service::Interface,
        "/api/ZELLoginValidate.ashx?version=230&areaId=" + std::to_string(kLoginAreaId) + "&sessionid=" + sessionId));
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(30);
    // AnswerBounds::kShort caps how much of the reply is read.
    request->setMaxResponseBytes(AnswerBounds::kShort);
    request->setDefaultResponseEncoding("UTF-8");
    request->setDelegate(std::static_pointer_cast<RQHTTPRequestDelegate>(
        std::static_pointer_cast<ZELLoginViewController>(shared_from_this())));
    if (m_request)
        m_request->clearDelegatesAndCancel();
    m_request = request;
    request->startAsynchronous();
}

void ZELLoginViewController::afterSuccessRequestFinished(RQHTTPRequest& request) {
    // keep holds the screen alive through the hand-back and the scheduled pop. The two flags are
    // read now and captured by value for the hand-back.
    auto keep = shared_from_this();
    const bool phone = m_isPhoneLogin;
    const bool confirm = m_needCallback;
    const bool ok = LoginHelper::processLoginReturnData(
        request, [phone, confirm](const core::Value& token, const core::Value& code) {
            // Only a login that asked for it (an automatic login needing validation, or the phone
            // login) hands the token and code back to the kit. A phone login also marks the info
            // with type "0".
            if (!confirm)
                return;
            auto [resultCode, info] = AutoLogin::callBackArguments(token, code);
            if (phone && !info.isNull())
                info.set("type", "0");
            zelOpenAPI::shareZelOpenAPI().callBack(resultCode, info);
        });
    if (!ok) {
        showAlert("抱歉，登录失败(code2)");
        setIsWorking(false);
        return;
    }
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_Report_R1");
    // From here on, onSuccess, onFail and the SMS result all return at once.
    m_succeeded = true;
    // The kit may have answered the token hand-back already, while the reply was read.
    setIsWorking(true);
    std::weak_ptr<ZELLoginViewController> weak = std::static_pointer_cast<ZELLoginViewController>(keep);
    m_navBack.cancel();
    // The pop waits kNavBackDelay; a repeated success replaces the pending pop instead of adding a
    // second one.
    m_navBack = core::RunLoop::current().postAfter(kNavBackDelay, [weak] {
        if (auto self = weak.lock())
            self->navBack();
    });
}

void ZELLoginViewController::afterSuccessRequestFailed(RQHTTPRequest&) {
    showAlert("抱歉，登录失败(code3)");
    setIsWorking(false);
}

void ZELLoginViewController::navBack() {
    // Set again so that viewDidDisappear during the pop does not call m_closed; keep holds the
    // screen until the callback has run.
    m_succeeded = true;
    auto keep = shared_from_this();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    // The callback receives m_userPack, and runs only while its owner still exists.
    if (m_callbackTarget.lock() && m_callbackSelector)
        m_callbackSelector(m_userPack);
}

} // namespace pw
