/*
 * Implements the account kit's facade as one shared instance. When the initialised flag is off,
 * each login call reports NotInitialised to the delegate hook that matches it. Otherwise the call
 * records its name and arguments, points the engine (zel_two) back at this facade and hands the
 * work over. Results reach the application through the delegate, which is held weakly and fetched
 * at the moment of each report. The facade also reads and clears state kept by zelConfig,
 * GlobalConstants and PersistentUtil, and logs statistics through LogUtil. zelInit does not set
 * the initialised flag; setIsInit does.
 */
#include "loginsdk/zelOpenAPI.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/GlobalConstants.h"
#include "loginsdk/KitGate.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/StringUtil.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zel_two.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"

namespace pw {
namespace {

// Recursive, so a call back into shareZelOpenAPI on the same thread while the facade is being
// built does not block; resetKit takes it too.
std::recursive_mutex& openAPIMutex() {
    static std::recursive_mutex m;
    return m;
}

std::shared_ptr<zelOpenAPI>& sharedOpenAPI() {
    static std::shared_ptr<zelOpenAPI> p;
    return p;
}

// Returns the text before the first comma, or the whole text when there is none: "a,b" gives "a"
// and "" gives "".
std::string firstItem(const std::string& list) {
    auto comma = list.find(',');
    return comma == std::string::npos ? list : list.substr(0, comma);
}

} // namespace

zelOpenAPI& zelOpenAPI::shareZelOpenAPI() {
    std::lock_guard lock(openAPIMutex());
    if (!sharedOpenAPI()) {
        sharedOpenAPI().reset(new zelOpenAPI());
        // forwardTo uses weak_from_this, which stays empty until a shared_ptr owns the object, so
        // it runs here after reset and not in the constructor.
        sharedOpenAPI()->forwardTo();
        // The start-up line of the kit's statistics.
        LogUtil::sharedInstance().initHeader();
        // The start-up record opens and closes at the same instant; it is logged once per facade
        // creation, so again after each resetKit.
        double now = core::Clock::shared().now();
        LogUtil::sharedInstance().log(LogUtil::buildLogContent(10, now, now), 0);
    }
    return *sharedOpenAPI();
}

void zelOpenAPI::resetKit() {
    // The gate before the facade's lock: a kit thread holding the gate may
    // ask for the facade.
    KitGate::Reset gate;
    std::lock_guard lock(openAPIMutex());
    zel_two::resetShared();
    LogUtil::resetShared();
    GlobalConstants::resetShared();
    PersistentUtil::resetShared();
    zelConfig::resetShared();
    sharedOpenAPI().reset();
}

// Creating the facade also creates the config if needed, which reads the stored account from its
// file, and turns the location service setting on every time.
zelOpenAPI::zelOpenAPI() {
    m_ptAccount = zelConfig::shareZelConfig().getPtAccount();
    setLocationServiceEnable(true);
}

// Empty once the application drops its delegate or cancel clears it; the facade never keeps a
// delegate alive.
std::shared_ptr<zelDelegate> zelOpenAPI::delegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void zelOpenAPI::setDelegate(std::shared_ptr<zelDelegate> d) {
    std::lock_guard lock(m_mutex);
    m_delegate = d;
}

// Returns the number stored in zelConfig; setPhoneNumber below changes only the facade's own copy.
std::string zelOpenAPI::getPhoneNumber() const {
    return zelConfig::shareZelConfig().getPhoneNumber();
}

void zelOpenAPI::setPhoneNumber(const std::string& v) {
    std::lock_guard lock(m_mutex);
    m_phoneNumber = v;
}

std::string zelOpenAPI::ptAccount() const {
    std::lock_guard lock(m_mutex);
    return m_ptAccount;
}

void zelOpenAPI::setPtAccount(const std::string& v) {
    std::lock_guard lock(m_mutex);
    m_ptAccount = v;
}

core::Value zelOpenAPI::notInitialised() {
    return zel::buildResDicWithErrorCode(zel::NotInitialised, zel::errorText(zel::NotInitialised));
}

// Each recorded call gets its method name and a fresh invoke id in the shared run state before its
// arguments are recorded.
void zelOpenAPI::bookkeeping(const std::string& method, core::Value args) {
    GlobalConstants& run = GlobalConstants::sharedInstance();
    run.setMethodName(method);
    run.generateInvokeId();
    AutoCheckContent("init", std::move(args)).recordContent();
}

void zelOpenAPI::forwardTo() {
    zel_two::shareZelTwo().delegate = weak_from_this();
}

// Returns false when already initialised; otherwise starts the engine's configuration and the
// persisted data.
bool zelOpenAPI::zelInit() {
    if (m_isInit)
        return false;
    forwardTo();
    zel_two::shareZelTwo().ininConfig();
    PersistentUtil::sharedInstance().initData();
    return true;
}

// Unlike the other logins, bookkeeping runs before the initialised check, and true is returned
// after the not-initialised failure is reported.
bool zelOpenAPI::autoLogin() {
    bookkeeping("autoLogin", core::Value::map());
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpAutoLogin, notInitialised());
        return true;
    }
    forwardTo();
    return zel_two::shareZelTwo().autoLogin();
}

void zelOpenAPI::loginByPT(const std::string& account, const std::string& password) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpPassportLogin, notInitialised());
        return;
    }
    // Both the facade's and the stored phone number are emptied before a password login; the
    // config write also rewrites its file.
    setPhoneNumber("");
    zelConfig::shareZelConfig().setPhoneNumber("");
    bookkeeping("pwdLogin", core::Value(core::Value::Map{{"name", account}, {"password", password}}));
    forwardTo();
    zel_two::shareZelTwo().loginByPT(account, password);
}

void zelOpenAPI::loginWithKey(const std::string& answer, int type) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpPassportLogin, notInitialised());
        return;
    }
    // Type 203, the e-card second factor, is recorded as eCardLogin; every other type as
    // eKeyLogin.
    bookkeeping(type == 203 ? "eCardLogin" : "eKeyLogin", core::Value(core::Value::Map{{"key", answer}}));
    forwardTo();
    zel_two::shareZelTwo().loginWithKey(answer, type);
}

bool zelOpenAPI::mobileSendSMSLogin(bool haveViewController) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->mobileSendSMSLoginResult)
            d->mobileSendSMSLoginResult(zel::NotInitialised, *zel::errorText(zel::NotInitialised));
        return true;
    }
    bookkeeping("mobileLogin",
                core::Value(core::Value::Map{{"viewCtrl", haveViewController ? "view controller" : ""}}));
    // Without a screen the call is still recorded, but it returns false and nothing is sent.
    if (!haveViewController)
        return false;
    forwardTo();
    return zel_two::shareZelTwo().mobileSendSMSLogin(true);
}

void zelOpenAPI::mobileReceiveSMSLogin(const std::string& phoneNumber) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->mobileReceiveSMSLoginResult)
            d->mobileReceiveSMSLoginResult(zel::NotInitialised, *zel::errorText(zel::NotInitialised));
        return;
    }
    bookkeeping("customMobileLogin", core::Value(core::Value::Map{{"phoneNumber", phoneNumber}}));
    forwardTo();
    zel_two::shareZelTwo().mobileReceiveSMSLogin(phoneNumber);
}

bool zelOpenAPI::checkVerificationCode(const std::string& code) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->checkVerificationCodeResult)
            d->checkVerificationCodeResult(zel::NotInitialised, *zel::errorText(zel::NotInitialised));
        return false;
    }
    bookkeeping("validateCodeLogin", core::Value(core::Value::Map{{"code", code}}));
    forwardTo();
    return zel_two::shareZelTwo().checkVerificationCode(code);
}

bool zelOpenAPI::validate(const std::string& sessionId) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpAutoLogin, notInitialised());
        return true;
    }
    forwardTo();
    return zel_two::shareZelTwo().validate(sessionId);
}

void zelOpenAPI::userNameExists(const std::string& account) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpUserNameCheck, notInitialised());
        return;
    }
    forwardTo();
    zel_two::shareZelTwo().userNameExists(account);
}

void zelOpenAPI::userNameRegister(const std::string& account, const std::string& password) {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpRegister, notInitialised());
        return;
    }
    forwardTo();
    zel_two::shareZelTwo().userNameRegister(account, password);
}

std::string zelOpenAPI::getSessionId() const {
    return m_isInit ? GlobalConstants::sharedInstance().values().currentSessionId : std::string();
}

void zelOpenAPI::callBack(int code, const ZelCallBackInfo& info) {
    // A nonzero code ends the process with a feedback record and tells the delegate nothing.
    if (code != 0) {
        AutoCheckContent::feedBackWith(false, "feedback error", code);
        GlobalConstants::sharedInstance().stopProcess();
        return;
    }
    std::string failure;
    if (!info.contains("type")) {
        failure = "argument type not exist ";
    } else if (!info.contains("token")) {
        failure = "argument token not exist ";
    } else {
        // A numeric type is used as it is; when asInt yields nothing the text is read with atoi,
        // so a missing or non-numeric text gives 0.
        int kind =
            static_cast<int>(info["type"].asInt().value_or(std::atoi(info["type"].asString().value_or("0").c_str())));
        forwardTo();
        zel_two::shareZelTwo().callBack(kind, info["token"].asString().value_or(""));
        LogUtil& stats = LogUtil::sharedInstance();
        uint32_t event = GlobalConstants::sharedInstance().values().zelEventSignCode;
        // The record must be opened before recordOfEventId, which does nothing for an empty slot.
        // The slot is the current event sign code, and the closed record is flushed at once.
        stats.startCollectWithEventId(static_cast<int>(event));
        stats.recordOfEventId(static_cast<int>(event), [event](DataCollectionRecord& r) {
            r.setEventCode(event);
            r.setActionId(140);
            r.setStatusCode(0);
        });
        stats.endCollectionWithEventId(static_cast<int>(event));
        stats.flush();
        return;
    }
    // Reached only when type or token is missing; the failure text names which one.
    if (auto d = delegate(); d && d->onFail)
        d->onFail(ZelOpCallBack, zel::buildResDicWithErrorCode(zel::UnknownError, failure));
}

void zelOpenAPI::exLogin() {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpExLogin, notInitialised());
        return;
    }
    // Succeeds at once without a request: a session id of type 3 (4 in exAutoLogin) becomes the
    // current one, and onSuccess gets error code 0.
    std::string session = StringUtil::buildSessionIdWithType(3);
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    if (auto d = delegate(); d && d->onSuccess)
        d->onSuccess(ZelOpExLogin, zel::buildResDicWithErrorCode(0, "成功"));
}

void zelOpenAPI::exAutoLogin() {
    if (!m_isInit) {
        if (auto d = delegate(); d && d->onFail)
            d->onFail(ZelOpExAutoLogin, notInitialised());
        return;
    }
    std::string session = StringUtil::buildSessionIdWithType(4);
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    if (auto d = delegate(); d && d->onSuccess)
        d->onSuccess(ZelOpExAutoLogin, zel::buildResDicWithErrorCode(0, "成功"));
}

// Returns -1 when the kit is not initialised.
int zelOpenAPI::canExLogin() const {
    return m_isInit ? GlobalConstants::sharedInstance().values().remainExLogin : -1;
}

std::string zelOpenAPI::getCountListStr() const {
    return m_isInit ? core::UserDefaults::standard().getString("countrys").value_or("") : std::string();
}

std::string zelOpenAPI::getResultMsg() const {
    return zel_two::shareZelTwo().resultMsg();
}
int zelOpenAPI::getResultCode() const {
    return zel_two::shareZelTwo().resultCode();
}
std::string zelOpenAPI::getPtAccount() const {
    return zelConfig::shareZelConfig().getPtAccount();
}

// The cached list is used first. When its first item is empty, the stored "ssnlist" is loaded and
// cached, so an empty stored list is read again on every call.
std::string zelOpenAPI::getSSN() const {
    GlobalConstants& run = GlobalConstants::sharedInstance();
    std::string ssn = firstItem(run.values().ssnList);
    if (!ssn.empty())
        return ssn;
    std::string stored = PersistentUtil::sharedInstance().stringForKey("ssnlist");
    run.update([&](GlobalValues& v) { v.ssnList = stored; });
    return firstItem(stored);
}

void zelOpenAPI::setLocationServiceEnable(bool enable) {
    PersistentUtil::sharedInstance().setValue(core::Value(enable), "locationServiceEnable");
}

// Each setter here rewrites the settings file. loadFromFile then refreshes the five cached texts
// from that file, so the four just cleared read back empty, and the account is cleared last. The
// facade's own account copy is left as it is.
void zelOpenAPI::loginOff() {
    zelConfig& config = zelConfig::shareZelConfig();
    config.setSessionId("");
    config.setPhoneNumber("");
    config.setToken("");
    config.setPhoneNo("");
    config.loadFromFile();
    config.setPtAccount("");
    GlobalConstants::sharedInstance().update([](GlobalValues& v) { v.currentSessionId.clear(); });
    // The session key entry in persistent storage is set to nothing.
    PersistentUtil::sharedInstance().setValue(std::nullopt, "SESSIONKEY");
    setPhoneNumber("");
}

} // namespace pw
