/*
 * Runs the feedback screen: a text view under a hint label, with a submit bar button that is on
 * only while the text is non-empty. Submitting first runs a login check; only a logged-in result
 * posts a form carrying the text, cut to kMaxLength UTF-16 units, plus a device suffix. The site's
 * "msg", or kFailed on any failure, is shown in the HUD and turns the button back on. clean, run
 * on unload and on destruction, drops the keyboard, cancels the pending form and releases the
 * login check.
 */
#include "account/FeedbackViewController.h"

#include "foundation/codec/JSONCodec.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/frame/UIDeviceHardware.h"
#include "foundation/widgets/ProgressHUD.h"
#include "network/RQFormDataRequest.h"
#include "platform/core/Text.h"
#include "platform/core/TextCut.h"
#include "platform/device/Device.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "site/AnswerBounds.h"
#include "site/CheckLoginWithInfo.h"
#include "site/RZFormDataRequest.h"
#include "site/SiteAnswer.h"

namespace pw {

namespace {
// This text fills the third part of the suffix built by deviceSuffix.
constexpr const char* kFeedbackVersionText = "1.4.0beta";
// Accepts invalid Unicode in the answer rather than refusing it.
constexpr uint32_t kLenientUnicode = 4;
} // namespace

// Destruction cancels a pending form, so its delegate calls cannot arrive afterwards.
FeedbackViewController::~FeedbackViewController() {
    clean();
}

// The suffix has the form "[system | hardware platform | version text | app version code]".
std::string FeedbackViewController::deviceSuffix() {
    return "[" + device::Device::current().systemName() + " | " + UIDeviceHardware::platform() + " | " + kFeedbackVersionText +
           " | " + std::to_string(AppVersionCode) + "]";
}

std::string FeedbackViewController::contentToSend(const std::string& text) {
    // Length is counted in UTF-16 units, so a character outside the basic plane counts as two. The
    // suffix is appended after the cut and does not count toward kMaxLength.
    const std::u16string units = core::text::toUtf16Lenient(text);
    std::string body = text;
    // Text at or under the limit is sent as typed, without re-encoding.
    if (units.size() > kMaxLength)
        body = core::text::toUtf8Lenient(core::text::cutToLength(units, kMaxLength));
    return body + deviceSuffix();
}

bool FeedbackViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

void FeedbackViewController::viewDidLoad() {
    setTitle("意见反馈");
    auto v = view();
    v->setBackgroundColor(gfx::Color::white());
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false, false);
    // The bar item and text view callbacks capture a weak pointer, so they don't keep the
    // controller alive.
    std::weak_ptr<FeedbackViewController> weak = std::static_pointer_cast<FeedbackViewController>(shared_from_this());
    auto submitItem = ui::BarButtonItem::withTitle(
        "提交",
        [weak] {
            if (auto s = weak.lock())
                s->rightItemBtnClick();
        },
        ui::BarButtonItemStyle::Plain);
    // The button starts off because the text view starts empty.
    submitItem->enabled = false;
    navigationItem().rightBarButtonItem = submitItem;

    const double w = v->bounds().width();
    // The label sits over the top of the text view and serves as its placeholder until text
    // appears.
    m_lbl = ui::View::create<ui::Label>(gfx::Rect(8, -2, w, 25));
    m_lbl->setFont(gfx::Font::systemFont(12));
    m_lbl->setTextColor(gfx::Color::gray());
    m_lbl->setBackgroundColor(gfx::Color::clear());
    m_lbl->setText("欢迎提出您的宝贵意见（200字以内）。谢谢支持！");
    m_lbl->setAutoresizingMask(ui::FlexibleWidth);
    v->addSubview(m_lbl);
    m_txt = ui::View::create<ui::TextView>(gfx::Rect(0, 2, w, 200));
    m_txt->setBackgroundColor(gfx::Color::clear());
    m_txt->setAutoresizingMask(ui::FlexibleWidth);
    m_txt->onChange = [weak](ui::TextView&) {
        if (auto s = weak.lock())
            s->textViewDidChange();
    };
    v->addSubview(m_txt);
    m_txt->becomeFirstResponder();

    // The HUD is measured on the text view but added to the controller's view.
    m_hud = ProgressHUD::initWithView(m_txt.get());
    m_hud->animationType = ProgressHUDAnimationZoom;
    m_hud->setCustomView(ui::View::create(gfx::Rect()));
    v->addSubview(m_hud);
    m_activity = ui::View::create<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    // Flexible margins on all four sides keep the indicator centred when the view resizes.
    m_activity->setCenter(v->bounds().center());
    m_activity->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                    ui::FlexibleBottomMargin);
    v->addSubview(m_activity);
}

void FeedbackViewController::viewDidUnload() {
    clean();
}

bool FeedbackViewController::submitEnabled() const {
    // const_cast is needed only because navigationItem is not const.
    auto& item = const_cast<FeedbackViewController*>(this)->navigationItem().rightBarButtonItem;
    return item && item->enabled;
}

void FeedbackViewController::setSubmitEnabled(bool enabled) {
    if (auto& item = navigationItem().rightBarButtonItem)
        item->enabled = enabled;
    if (auto* nav = navigationController())
        nav->navigationBar().refresh();
}

void FeedbackViewController::textViewDidChange() {
    // A missing text view counts as empty.
    const bool empty = !m_txt || m_txt->text().empty();
    if (m_lbl)
        m_lbl->setHidden(!empty);
    setSubmitEnabled(!empty);
}

void FeedbackViewController::rightItemBtnClick() {
    // The button is off while the field is empty.
    if (!m_txt || m_txt->text().empty())
        return;
    // The login check is created once, on the first submit, with this controller as its result
    // delegate.
    if (!m_checkLogin) {
        m_checkLogin = CheckLoginWithInfo::create();
        m_checkLogin->setResultDelegate(std::static_pointer_cast<CheckLoginWithInfoDelegate>(
            std::static_pointer_cast<FeedbackViewController>(shared_from_this())));
    }
    checkIsLoginWithInfo({});
}

void FeedbackViewController::checkIsLoginWithInfo(LoginCheckPack userInfo) {
    // The answer arrives later through checkLoginWithInfoResult.
    if (m_checkLogin)
        m_checkLogin->checkIsLoginWithTarget(shared_from_this(), std::move(userInfo));
}

void FeedbackViewController::checkLoginWithInfoResult(bool isLogin, const std::string&, const LoginCheckPack&) {
    // A failed login check does nothing; the button stays on for another try.
    if (isLogin)
        submit();
}

void FeedbackViewController::submit() {
    if (!m_txt)
        return;
    // The button stays off from here until finish, so a second form cannot start while one is
    // pending.
    m_sending = true;
    setSubmitEnabled(false);
    auto form =
        RZFormDataRequest::requestWithURL(SiteAnswer::url(SiteHosts::Service::Interface, "/api/AddFeedback.ashx"));
    form->setPostFormat(RQFormDataRequest::URLEncodedPostFormat);
    form->setStringEncoding("UTF-8");
    form->setPostValue(contentToSend(m_txt->text()), "cnt");
    form->setPostValue("42", "albumid");
    form->setDelegate(
        std::weak_ptr<RQHTTPRequestDelegate>(std::static_pointer_cast<FeedbackViewController>(shared_from_this())));
    form->setTimeOutSeconds(kTimeout);
    form->setMaxResponseBytes(AnswerBounds::kShort);
    // The form is kept so that clean can cancel it.
    m_requestForm = form;
    form->startAsynchronous();
    if (m_activity)
        m_activity->startAnimating();
}

void FeedbackViewController::finish(const std::string& tip) {
    m_sending = false;
    // The button comes back on after success and failure alike.
    setSubmitEnabled(true);
    if (m_activity)
        m_activity->stopAnimating();
    m_tip = tip;
    if (m_hud)
        m_hud->showTipsWithoutLoadingHideDelay(tip, 2);
}

void FeedbackViewController::requestFinished(RQHTTPRequest& request) {
    // The site's feedback answer is read as it stands, without the control
    // character cleaning of other answers.
    const auto text = SiteAnswer::text(request);
    // No text, or text that is not valid JSON, shows kFailed.
    const auto answer = text ? mutableObjectFromJSONStringWithParseOptions(*text, kLenientUnicode) : std::nullopt;
    if (!answer) {
        finish(kFailed);
        return;
    }
    // An answer without a "msg" string shows an empty tip.
    finish((*answer)["msg"].asString().value_or(""));
}

void FeedbackViewController::requestFailed(RQHTTPRequest&) {
    finish(kFailed);
}

void FeedbackViewController::clean() {
    // The keyboard is dropped first, then the form's delegates are cleared before it is cancelled,
    // so no answer reaches a controller being cleaned.
    if (m_txt)
        m_txt->resignFirstResponder();
    if (m_requestForm) {
        m_requestForm->clearDelegatesAndCancel();
        m_requestForm.reset();
    }
    m_checkLogin.reset();
    m_sending = false;
}

} // namespace pw
