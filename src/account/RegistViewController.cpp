/*
 * Registration screen pushed over the login screen, with three fields (account, password, the
 * password again) and two buttons: one checks whether an account name exists, the other registers
 * it through the shared login kit. Before each request, takeKit claims the kit's single delegate
 * slot. The kit answers through onSuccess or onFail, which clear the busy state that was set
 * before the request. After a successful registration the screen waits for the alert's button,
 * gives the slot back, pops itself and passes the account and password to its callback.
 */
#include "account/RegistViewController.h"

#include "account/AccountControls.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "loginsdk/zelOpenAPI.h"
#include "platform/ui/NavigationController.h"

namespace pw {

// Drops the kit's pending request, but only while this screen still holds the delegate slot.
RegistViewController::~RegistViewController() {
    releaseKit();
}

// The delegate is created once and reused for later requests. Its callbacks hold only a weak
// reference, so a kit answer that arrives after the screen is gone does nothing. Unlike the login
// screen's takeKit, this one does not cancel the kit's current request first.
void RegistViewController::takeKit() {
    if (!m_kitDelegate) {
        m_kitDelegate = std::make_shared<zelDelegate>();
        std::weak_ptr<RegistViewController> weak = std::static_pointer_cast<RegistViewController>(shared_from_this());
        m_kitDelegate->onSuccess = [weak](int op, const core::Value& r) {
            if (auto self = weak.lock())
                self->onSuccess(op, r);
        };
        m_kitDelegate->onFail = [weak](int op, const core::Value& r) {
            if (auto self = weak.lock())
                self->onFail(op, r);
        };
    }
    // Set on every call, because the login screen's viewWillAppear claims the slot again whenever
    // it shows.
    zelOpenAPI::shareZelOpenAPI().setDelegate(m_kitDelegate);
}

void RegistViewController::releaseKit() {
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    // The login screen below takes the slot back when it shows again; a
    // registration leaving late must not take it from there.
    if (m_kitDelegate && kit.delegate() == m_kitDelegate)
        kit.cancel();
}

void RegistViewController::loadView() {
    // The stack view lays out the fields and buttons itself (see setControls below); this frame is
    // only where it starts before autoresizing.
    auto view = ui::View::create<LoginStackView>(gfx::Rect(0, 0, 320, 460));
    view->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    setView(view);
}

void RegistViewController::viewDidLoad() {
    setTitle("注册恒岳通行证");
    auto& v = *view();
    std::weak_ptr<RegistViewController> weak = std::static_pointer_cast<RegistViewController>(shared_from_this());
    AccountControls::loginBackground(v, [weak] {
        if (auto self = weak.lock())
            self->handleViewTap();
    });

    // The kit is shared, so these ids apply to every screen that uses it; the login screen sets
    // the same two values.
    zelOpenAPI& kit = zelOpenAPI::shareZelOpenAPI();
    kit.setAppId(10);
    kit.setAreaId(33);

    // This screen is the delegate of each field, so Return on any of them hides the keyboard (see
    // textFieldShouldReturn).
    auto fieldDelegate = std::static_pointer_cast<ui::TextFieldDelegate>(
        std::static_pointer_cast<RegistViewController>(shared_from_this()));
    m_txtTarvPt = AccountControls::loginField(v, 20, "请输入恒岳通行证", false);
    m_txtPassword = AccountControls::loginField(v, m_txtTarvPt->frame().maxY() + 20, "请输入密码", true);
    m_txtPasswordConfirm = AccountControls::loginField(v, m_txtPassword->frame().maxY() + 20, "请再输入一遍", true);
    for (auto* f : {m_txtTarvPt.get(), m_txtPassword.get(), m_txtPasswordConfirm.get()})
        f->setDelegate(fieldDelegate);

    const double width = v.bounds().width();
    const double gap = AccountControls::loginButtonGap();
    // Buttons stack downward from the last field. The lambda moves y past each button plus the
    // gap, so the order of the two calls below is their order on screen.
    double y = m_txtPasswordConfirm->frame().maxY() + gap;
    auto button = [&](const std::string& title, void (RegistViewController::*action)()) {
        auto b = AccountControls::imageButton(AccountControls::loginButtonFrame(width, y), "local_login_btn.png", 8, 10,
                                              title, 14, v);
        b->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin);
        // The weak capture stops the button from keeping the screen alive; action is a member
        // pointer that is called on the locked screen.
        b->addTarget(
            [weak, action](ui::Control&) {
                if (auto self = weak.lock())
                    ((*self).*action)();
            },
            ui::ControlEventTouchUpInside);
        y = b->frame().maxY() + gap;
        return b;
    };
    m_btnCheck = button("检测用户名是否存在", &RegistViewController::check);
    m_btnRegist = button("注       册", &RegistViewController::regist);

    // Laid out again for the view's bounds whenever they change: each
    // keeps its portrait width, centred, and on a phone turned sideways the
    // gaps narrow so the last button stays in sight.
    if (auto* stack = dynamic_cast<LoginStackView*>(&v))
        stack->setControls({m_txtTarvPt, m_txtPassword, m_txtPasswordConfirm}, {m_btnCheck, m_btnRegist});

    // Centred, and kept centred by flexible margins; it spins while the screen is working.
    m_indicator = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_indicator->sizeToFit();
    m_indicator->setCenter(v.bounds().center());
    m_indicator->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                     ui::FlexibleBottomMargin);
    v.addSubview(m_indicator);
}

// Unloading the view drops the kit's pending request, as the destructor does.
void RegistViewController::viewDidUnload() {
    releaseKit();
}

bool RegistViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

bool RegistViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void RegistViewController::handleViewTap() {
    endEditing();
}

void RegistViewController::endEditing() {
    for (auto* f : {m_txtTarvPt.get(), m_txtPassword.get(), m_txtPasswordConfirm.get()})
        if (f)
            f->resignFirstResponder();
}

// Both buttons are disabled while a request runs, so no second request can be sent meanwhile. The
// null checks cover calls made before the view has loaded.
void RegistViewController::setIsWorking(bool working) {
    m_working = working;
    for (auto* b : {m_btnCheck.get(), m_btnRegist.get()})
        if (b)
            b->setEnabled(!working);
    if (m_indicator) {
        if (working)
            m_indicator->startAnimating();
        else
            m_indicator->stopAnimating();
    }
}

// This screen is the delegate of every alert it shows, so dismissing any of them reaches
// clickedButtonAtIndex.
void RegistViewController::showAlert(const std::string& text) {
    m_lastAlert =
        AccountControls::showAlert(text, std::static_pointer_cast<ui::AlertViewDelegate>(
                                             std::static_pointer_cast<RegistViewController>(shared_from_this())));
}

// An empty account shows an alert before anything is marked busy or sent. The kit answers this
// request as ZelOpUserNameCheck.
void RegistViewController::check() {
    endEditing();
    if (m_txtTarvPt->text().empty()) {
        showAlert("请输入恒岳通行证");
        return;
    }
    setIsWorking(true);
    takeKit();
    zelOpenAPI::shareZelOpenAPI().userNameExists(m_txtTarvPt->text());
}

// Validation stops at the first problem: empty account, empty password, empty repeat, then a
// mismatch. For example, "abc" and "abd" give the mismatch alert and send no request.
void RegistViewController::regist() {
    endEditing();
    if (m_txtTarvPt->text().empty())
        return showAlert("请输入恒岳通行证");
    if (m_txtPassword->text().empty())
        return showAlert("请输入密码");
    if (m_txtPasswordConfirm->text().empty())
        return showAlert("请再输入一遍密码");
    if (m_txtPassword->text() != m_txtPasswordConfirm->text())
        return showAlert("两次密码输入不一致，请核对");
    setIsWorking(true);
    takeKit();
    zelOpenAPI::shareZelOpenAPI().userNameRegister(m_txtTarvPt->text(), m_txtPassword->text());
}

// A name check ends the busy state here. A registration leaves the screen busy and sets
// m_shouldCallback, so the buttons stay disabled until the alert is dismissed and the screen
// leaves.
void RegistViewController::onSuccess(int operation, const core::Value&) {
    if (operation == ZelOpUserNameCheck) {
        showAlert("该账号可以注册");
        setIsWorking(false);
    } else if (operation == ZelOpRegister) {
        m_shouldCallback = true;
        showAlert("注册成功");
    }
}

void RegistViewController::onFail(int operation, const core::Value& result) {
    // Only the two operations this screen sends show the kit's errorMsg, which is an empty alert
    // when there is none. Every failure clears the busy state.
    if (operation == ZelOpUserNameCheck || operation == ZelOpRegister)
        showAlert(result["errorMsg"].asString().value_or(""));
    setIsWorking(false);
}

// Every alert this screen shows leads here, but only the one after a successful registration does
// anything.
void RegistViewController::clickedButtonAtIndex(ui::AlertView&, int64_t) {
    if (!m_shouldCallback)
        return;
    // Keeps this screen alive through the pop until the callback has read the fields.
    auto keep = shared_from_this();
    // The kit's next answers belong to the login screen below.
    releaseKit();
    if (auto* nav = navigationController())
        nav->popViewControllerAnimated(true);
    // The callback runs only if its owner still exists; otherwise the screen just stops being
    // busy.
    if (callbackTarget.lock() && callbackSelector)
        callbackSelector({m_txtTarvPt->text(), m_txtPassword->text()});
    else
        setIsWorking(false);
}

} // namespace pw
