/*
 * Drives the login kit's network flows: initialisation (a configuration fetch followed by a guid
 * fetch), upstream SMS login with a background poll, request-object flows (downstream SMS,
 * passport, name check, registration, validation, passport auto-login), second-factor login and
 * automatic login. One engine per process lives in a mutex-guarded shared_ptr. resetShared drops
 * it while holding the kit gate for reset. Blocking work runs on detached threads that hold the
 * gate shared through ThreadWork, release it around each sleep or fetch, and stop once the engine
 * is no longer the shared one. Results go back to the main run loop through weak pointers and
 * reach the facade's delegate callbacks. Request objects share one slot, m_currentRequest, which
 * busy() reads and a "destroy" notification from that request clears.
 */
#include "loginsdk/zel_two.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/GlobalConstants.h"
#include "loginsdk/KitGate.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/cipher/MelkEncrypt.h"
#include "loginsdk/cipher/OADes.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/StringUtil.h"
#include "loginsdk/requests/ZELCheckUserNameRequest.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "loginsdk/requests/ZELPtRequest.h"
#include "loginsdk/requests/ZELUserNameRegisterRequest.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/requests/ZelCheckVerifiRequest.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/requests/ZelPtAutoLogin.h"
#include "loginsdk/requests/ZelRecSmsLoginRequest.h"
#include "loginsdk/requests/ZelValidateRequest.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zelOpenAPI.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/core/Thread.h"
#include "platform/core/UserDefaults.h"
#include "platform/device/Providers.h"

#include <cstdio>

namespace pw {
namespace {

// Guards the shared-engine pointer; shareZelTwo, resetShared and isShared each take it for the
// whole read or write.
std::mutex& zelTwoMutex() {
    static std::mutex m;
    return m;
}

// Shared so that an answer arriving after a reset can tell the engine it was
// meant for is gone (its callbacks hold it weakly).
std::shared_ptr<zel_two>& sharedZelTwo() {
    static std::shared_ptr<zel_two> p;
    return p;
}

// The plain decimal writing of an integer: what "%d" of its value gives back.
bool isPlainInteger(const std::string& s) {
    if (s.empty())
        return false;
    // An optional leading minus is skipped before the digits are checked.
    size_t i = s[0] == '-' ? 1 : 0;
    // Rejects a lone "-" and any leading zero on a multi-digit number: "0042" fails while "0" and
    // "42" pass.
    if (i == s.size() || (s[i] == '0' && s.size() > i + 1))
        return false;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return false;
    // Caps the digit count after the sign at ten, so "12345678901" fails; the value itself is not
    // compared with any range.
    return s.size() - i <= 10;
}

} // namespace

// A thread the engine starts for itself, while it works: it holds the kit's
// gate, lets go of it around each wait, and learns each time it takes it
// again whether its engine is still the kit's. Once not, the thread touches
// nothing of the kit and ends.
class zel_two::ThreadWork {
public:
    // The lock is built unlocked so that KitGate::takeShared performs the acquisition; the
    // engine's identity is then checked under the gate.
    explicit ThreadWork(const zel_two& engine) : m_engine(engine), m_gate(KitGate::mutex(), std::defer_lock) {
        KitGate::takeShared(m_gate);
        // Registers this object as the thread's work, so RQHTTPRequestWithURLString, called deeper
        // on the same thread, can release the gate around its fetch.
        ofThisThread() = this;
        m_current = m_engine.isShared();
    }
    // If the gate is still held here, the shared_lock member releases it; after leave() it owns
    // nothing and releases nothing.
    ~ThreadWork() { ofThisThread() = nullptr; }
    ThreadWork(const ThreadWork&) = delete;
    ThreadWork& operator=(const ThreadWork&) = delete;

    bool current() const { return m_current; }

    // Runs a wait with the gate let go; false once the kit was reset meanwhile.
    bool letGoWhile(const std::function<void()>& wait) {
        m_gate.unlock();
        // The wait runs with no gate held, so a reset on the main thread can complete during it.
        wait();
        KitGate::takeShared(m_gate);
        // Re-evaluated after every wait; callers must return without touching kit state once this
        // is false.
        m_current = m_engine.isShared();
        return m_current;
    }

    // Lets go of the gate for good: before a call handed to the main thread,
    // which may be waiting for the gate to reset the kit.
    void leave() {
        m_gate.unlock();
        ofThisThread() = nullptr;
    }

    static ThreadWork*& ofThisThread() {
        // One pointer per thread; it stays null on threads not running engine work, which makes
        // fetches there block without releasing anything.
        thread_local ThreadWork* work = nullptr;
        return work;
    }

private:
    // Stays valid for the thread's life because each thread body locks a shared_ptr to the engine
    // before calling in, and holds it even after a reset.
    const zel_two& m_engine;
    std::shared_lock<std::shared_mutex> m_gate;
    bool m_current = false;
};

// Lazily creates the single engine under the pointer mutex; later calls return the same object
// until resetShared.
zel_two& zel_two::shareZelTwo() {
    std::lock_guard lock(zelTwoMutex());
    if (!sharedZelTwo()) {
        sharedZelTwo() = std::shared_ptr<zel_two>(new zel_two());
        // Called after the assignment: weak_from_this only yields a live pointer once the engine
        // is owned by a shared_ptr.
        sharedZelTwo()->watchRequestEnds();
    }
    return *sharedZelTwo();
}

// The gate is taken before the pointer mutex. Engine threads hold the gate except around waits, so
// the pointer is dropped only while none is between waits, and each sees isShared false when it
// next retakes the gate.
void zel_two::resetShared() {
    KitGate::Reset gate;
    std::lock_guard lock(zelTwoMutex());
    sharedZelTwo().reset();
}

// Compares identity only; an engine created after a reset makes an older one report false.
bool zel_two::isShared() const {
    std::lock_guard lock(zelTwoMutex());
    return sharedZelTwo().get() == this;
}

// The writer's sorted, readable output is fixed here. The default sleeper really sleeps;
// setSleeper can replace it for the poll's two-second pauses.
zel_two::zel_two() {
    m_writer.humanReadable = true;
    m_writer.sortKeys = true;
    m_sleeper = [](double seconds) { core::Thread::sleepFor(seconds); };
}

void zel_two::watchRequestEnds() {
    // Held weakly: the engine may go on one of its threads while the main
    // thread tells of a request's end.
    std::weak_ptr<zel_two> self = weak_from_this();
    // The observer token is kept in m_destroyObserver; the callback reaches the engine only while
    // it still exists.
    m_destroyObserver = core::NotificationCenter::defaultCenter().addObserver(
        "destroy", [self](const core::Notification& n) {
            if (auto engine = self.lock())
                engine->destroyNotification(n);
        });
}

void zel_two::destroyNotification(const core::Notification& n) {
    std::lock_guard lock(m_mutex);
    // Only the request in flight frees the slot; a late post of an older
    // one must not free it for a newer one.
    if (m_currentRequest && n.sender == m_currentRequest.get())
        m_currentRequest.reset();
}

// Only the upstream SMS poll goes through this, once before each of its attempts.
void zel_two::setSleeper(std::function<void(double)> sleeper) {
    m_sleeper = std::move(sleeper);
}

// Null when the facade has gone or has no delegate; every callback site checks this and the
// specific callback before calling.
std::shared_ptr<zelDelegate> zel_two::appDelegate() const {
    auto facade = delegate.lock();
    return facade ? facade->getZelDelegate() : nullptr;
}

std::string zel_two::resultMsg() const {
    std::lock_guard lock(m_mutex);
    return m_resultMsg;
}

// Message and code are written together under m_mutex, so readers never see one without the other.
void zel_two::setResult(int code, std::string msg) {
    std::lock_guard lock(m_mutex);
    m_resultMsg = std::move(msg);
    m_resultCode = code;
}

bool zel_two::busy() const {
    std::lock_guard lock(m_mutex);
    return m_currentRequest != nullptr;
}

// Records the slot before starting, so a "destroy" posted while startRequest runs still matches
// and frees it. Without this, the slot could later hold a finished request and busy() would stay
// true. Callers that consult busy() do so before this; the method itself replaces any recorded
// request.
void zel_two::startRequest(std::shared_ptr<ZelRequestBody> request) {
    request->delegate = delegate;
    {
        std::lock_guard lock(m_mutex);
        m_currentRequest = request;
    }
    request->startRequest();
}

// Copies the facade's app and area ids; when the facade is gone, the previous ids stay in use.
void zel_two::updateData() {
    if (auto facade = delegate.lock()) {
        m_appId = facade->getAppId();
        m_areaId = facade->getAreaId();
    }
}

// Fetches synchronously and retries on error. On a failed attempt it keeps "error(code):message",
// e.g. code 2 with message "x" gives "error(2):x". After the last failure it returns that text
// rather than nullopt, so only callErrorCode or m_requestErrorCode tells a failure from a body. It
// returns nullopt only for a missing url or a reset during a wait.
std::optional<std::string> zel_two::RQHTTPRequestWithURLString(const std::optional<std::string>& url,
                                                               int* callErrorCode) {
    if (callErrorCode)
        *callErrorCode = 0;
    if (!url)
        return std::nullopt;
    m_requestErrorCode = 0;
    // The configuration is looked up afresh at each attempt: on a thread of
    // the engine's own, never across the wait for the answer.
    ThreadWork* work = ThreadWork::ofThisThread();
    std::string result;
    // maxRetryCount is re-read each round; a value of 0 still yields one attempt.
    for (unsigned attempt = 0; attempt < std::max(1u, zelConfig::shareZelConfig().maxRetryCount); ++attempt) {
        ZELHttpRequest request(*url);
        request.setTimeOutSeconds(zelConfig::shareZelConfig().timeOutSeconds);
        request.setShowsNetworkActivity(showsNetworkActivityFor(appDelegate()));
        if (!work)
            request.startSynchronous();
        else if (!work->letGoWhile([&] { request.startSynchronous(); }))
            return std::nullopt;
        if (request.error()) {
            m_requestErrorCode = request.errorCode();
            if (callErrorCode)
                *callErrorCode = request.errorCode();
            char text[64];
            std::snprintf(text, sizeof text, "error(%d):", request.errorCode());
            result = text + *request.error();
            continue;
        }
        if (callErrorCode)
            *callErrorCode = 0;
        // A success clears an error code left by an earlier attempt; a missing body becomes an
        // empty string.
        return request.responseString().value_or("");
    }
    return result;
}

// Returns nullopt for absent text, unparsable text, or a top-level value that is not a dictionary;
// the one parser is shared and used under m_mutex.
std::optional<SdkJsonValue> zel_two::SdkJsonParserWithString(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto value = m_parser.objectWithString(*text);
    if (!value || !value->dictionary())
        return std::nullopt;
    return value;
}

// Splits on "^$^" into key=value pairs. E.g. "a=1^$^b=2^$^c^$^x=y=z" gives {a:1, b:2}: pieces with
// no '=' or more than one are dropped, and a repeated key keeps its last value. Empty text gives
// nullopt, while text with no valid pair gives an empty map.
std::optional<std::map<std::string, std::string>>
zel_two::ptStringParserWithString(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return std::nullopt;
    std::map<std::string, std::string> out;
    const std::string separator = "^$^";
    size_t start = 0;
    // The "<=" lets a trailing separator produce a final empty piece, which is then dropped.
    while (start <= text->size()) {
        size_t end = text->find(separator, start);
        std::string piece = text->substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto eq = piece.find('=');
        if (eq != std::string::npos && piece.find('=', eq + 1) == std::string::npos)
            out[piece.substr(0, eq)] = piece.substr(eq + 1);
        if (end == std::string::npos)
            break;
        start = end + separator.size();
    }
    return out;
}

// Converts both strings to GB18030, seals with melk and URL-encodes the result. It returns 1 and
// leaves result untouched on a conversion or cipher failure, and 0 on success.
int zel_two::vornEncryptSource(const std::string& source, const std::string& key, std::optional<std::string>& result) {
    auto plain = core::text::encodeFromUtf8(source, "GB18030");
    auto keyWord = core::text::encodeFromUtf8(key, "GB18030");
    if (!plain || !keyWord)
        return 1;
    std::string sealed;
    if (melk::melk_encrypt(std::string_view(*plain), std::string_view(*keyWord), sealed) != melk::MelkOk)
        return 1;
    result = LogUtil::urlEncodeValue(sealed);
    return 0;
}

// Initialisation: the configuration fetch, then the guid fetch.
void zel_two::ininConfig() {
    // The facade asks only while the kit is not initialised; a second ask
    // during a first fetch starts a second fetch.
    updateData();
    // The app id here is the one just copied by updateData; the configuration version is a fixed
    // query value.
    auto request = ZELHttpRequest::initWithURL(zelConfig::shareZelConfig().obtainUrl +
                                               "?configVersion=2.3.0&appId=" + std::to_string(m_appId));
    // The answer may come after the kit was reset: it then finds no engine.
    std::weak_ptr<zel_two> self = weak_from_this();
    // The request holds the engine only weakly, like the two callbacks below.
    request->setDelegate(self);
    request->setShowsNetworkActivity(showsNetworkActivityFor(appDelegate()));
    request->setDidFailSelector([self](ZELHttpRequest& r) {
        if (auto engine = self.lock())
            engine->configRequestFail(r);
    });
    request->setDidFinishSelector([self](ZELHttpRequest& r) {
        if (auto engine = self.lock())
            engine->configRequestSuccess(r);
    });
    request->startAsynchronous();
}

// Any transport failure is reported as ServiceError under ZelOpInit; the answer's body is not
// examined.
void zel_two::configRequestFail(ZELHttpRequest&) {
    if (auto d = appDelegate(); d && d->onFail)
        d->onFail(ZelOpInit, zel::getResDicWithErrorCode(zel::ServiceError));
}

void zel_two::configRequestSuccess(ZELHttpRequest& request) {
    // An answer that does not parse, or has no "Result", reads as
    // "Result" 0 with every other key missing: the kit starts on its
    // defaults rather than not at all.
    auto json = SdkJsonParserWithString(request.responseString()).value_or(SdkJsonValue(SdkJsonValue::Dictionary{}));
    auto result = zel::intField(json, "Result").value_or(0);
    // A non-zero Result is forwarded as the error code, with the answer's resultMsg as text, and
    // nothing is stored.
    if (result != 0) {
        if (auto d = appDelegate(); d && d->onFail)
            d->onFail(ZelOpInit,
                      zel::buildResDicWithErrorCode(static_cast<int>(result), zel::textField(json, "resultMsg")));
        return;
    }
    if (auto countries = zel::textField(json, "countryCode"))
        core::UserDefaults::standard().set("countrys", core::Value(*countries));
    // Reads a flag: absent gives the fallback, a real boolean is used as is, otherwise any
    // non-zero number is true. E.g. "strongLogin":0 gives false, while an absent key gives true.
    auto boolean = [&](const char* key, bool fallback) {
        const SdkJsonValue* v = json.get(key);
        if (!v)
            return fallback;
        if (auto b = v->boolean())
            return *b;
        return v->intValue().value_or(0) != 0;
    };
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) {
        v.currentGuid = zel::textField(json, "guid").value_or("");
        v.currentKey = zel::textField(json, "key").value_or("");
        v.checkSmsTimeOut = static_cast<int>(zel::intField(json, "intevalNextTry").value_or(0));
        v.checkSmsInterval = static_cast<int>(zel::intField(json, "intevalReadSMS").value_or(0));
        v.checkTotalTime = static_cast<int>(zel::intField(json, "timeoutTryLogin").value_or(0));
        v.isFastCallBack = boolean("fastCallBack", false);
        auto expiry = zel::intField(json, "timeoutToExp");
        // Divided by 1000, so 90000 gives 90; when the key is missing the expiry is 60.
        v.timoutExLogin = expiry ? static_cast<uint32_t>(*expiry / 1000) : 60;
        v.remainExLogin = -1;
        v.isStrongLogin = boolean("strongLogin", true);
    });
    // The kit counts as initialised before the guid fetch. The guid fetch starts only if the
    // delegate has onSuccess; otherwise initialisation ends here with no success callback.
    zelOpenAPI::shareZelOpenAPI().setIsInit(true);
    if (auto d = appDelegate(); d && d->onSuccess) {
        std::weak_ptr<zel_two> self = weak_from_this();
        // saveGuid blocks on a synchronous fetch, so it runs on its own thread and never on the
        // caller's.
        core::Thread::detach(
            [self] {
                if (auto engine = self.lock())
                    engine->saveGuid();
            },
            "zel-guid");
    }
}

std::string zel_two::deviceIdentity() const {
    zelConfig& config = zelConfig::shareZelConfig();
    std::string mac = config.uuid().value_or("");
    int carrier = config.carrierType();
    // Prefixes the carrier type unless it is 0 or 50000; e.g. carrier 46000 and uuid "U" give
    // "46000_U".
    return carrier != 0 && carrier != 50000 ? std::to_string(carrier) + "_" + mac : mac;
}

void zel_two::saveGuid() {
    // Holds the gate shared from here; the fetch below releases it while waiting.
    ThreadWork work(*this);
    if (!work.current())
        return;
    auto answer = RQHTTPRequestWithURLString(zelConfig::shareZelConfig().guidUrl + "?imsi=" + deviceIdentity() +
                                             "&smsp=&appId=" + std::to_string(m_appId));
    // Reset meanwhile: the answer is no one's.
    if (!work.current())
        return;
    auto json = SdkJsonParserWithString(answer);
    core::Value result;
    // A missing "Result" reads as 0, as in the configuration answer.
    auto code = json ? zel::intField(*json, "Result").value_or(0) : 0;
    // Three outcomes: no parsable answer gives ServerFailed and a non-zero Result gives
    // UnknownError, both with the raw answer as text; otherwise guid, key and ssnlist are stored
    // and success is built.
    if (!json) {
        result = zel::buildResDicWithErrorCode(zel::ServerFailed, answer);
    } else if (code != 0) {
        result = zel::buildResDicWithErrorCode(zel::UnknownError, answer);
    } else {
        PersistentUtil& store = PersistentUtil::sharedInstance();
        store.setValue(zel::textField(*json, "guid").value_or(""), "guid");
        store.setValue(zel::textField(*json, "key").value_or(""), "key");
        std::string ssn = zel::textField(*json, "ssnlist").value_or("");
        GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.ssnList = ssn; });
        result = zel::getResDicWithErrorCode(0);
    }
    // From here the thread touches no kit state; only the main-thread call does, and only if the
    // engine still exists.
    work.leave();
    std::weak_ptr<zel_two> self = weak_from_this();
    core::RunLoop::runOnMain(
        [self, result] {
            if (auto engine = self.lock())
                engine->saveGuidResult(result);
        },
        true);
}

void zel_two::saveGuidResult(const core::Value& result) {
    auto d = appDelegate();
    if (!d)
        return;
    // A result without errorCode reads as -1 and is reported as a failure.
    if (result["errorCode"].asInt().value_or(-1) != 0) {
        if (d->onFail)
            d->onFail(ZelOpInit, result);
    } else if (d->onSuccess) {
        d->onSuccess(ZelOpInit, result);
    }
}

// Upstream SMS login.
bool zel_two::mobileSendSMSLogin(bool haveViewController) {
    // Cleared first, so a refused call leaves the compose flag false for
    // doMobileSendSMSLoginGetGUID's check.
    m_showSmsViewCtrl = false;
    if (!haveViewController || !device::SmsComposer::current()->canSendText())
        return false;
    m_showSmsViewCtrl = true;
    updateData();
    doMobileSendSMSLoginGetGUID();
    return true;
}

void zel_two::doMobileSendSMSLoginGetGUID() {
    // The shared API is asked before this engine's lock is taken: its first
    // creation reads this engine's guid under that lock, so asking it while
    // holding the lock could deadlock against a thread creating it.
    const std::string recipient = zelOpenAPI::shareZelOpenAPI().getSSN();
    std::string id;
    {
        std::lock_guard lock(m_mutex);
        // The id is generated under the same lock under which the poll later reads the stored
        // "uuid".
        id = StringUtil::generateUUID();
    }
    // Stored before composing; the poll started after a sent message reads it back under "uuid".
    PersistentUtil::sharedInstance().setValue(id, "uuid");
    auto composer = device::SmsComposer::current();
    if (!id.empty() && !recipient.empty() && m_showSmsViewCtrl && composer->canSendText()) {
        if (auto d = appDelegate(); d && d->mobileSendSMSLoginBefore)
            d->mobileSendSMSLoginBefore();
        // E.g. id "U", appId 7 and areaId 3 give "ZESLU-0-7-3", or "TESTZESLU-0-7-3" when the test
        // set is on.
        std::string body = std::string(zelOpenAPI::shareZelOpenAPI().isTestSet() ? "TESTZESL" : "ZESL") + id + "-0-" +
                           std::to_string(m_appId) + "-" + std::to_string(m_areaId);
        composer->compose({recipient}, body, [](device::SmsComposer::Result result) {
            // The outcome goes to whatever engine is shared when it arrives, which after a reset
            // is a newly created one.
            core::RunLoop::runOnMain([result] { zel_two::shareZelTwo().messageComposeViewController(result); },
                                     false);
        });
    } else {
        const std::string text = "获取短信数据不正确！";
        setResult(zel::SmsSendFailed, text);
        doMobileSendSMSLoginResult(
            core::Value(core::Value::Map{{"kParamCode", static_cast<int>(zel::SmsSendFailed)}, {"kParamMsg", text}}));
    }
    LogUtil::sharedInstance().flush();
}

void zel_two::hiddenMessageUI() {
    device::SmsComposer::current()->dismiss();
}

void zel_two::messageComposeViewController(int result) {
    hiddenMessageUI();
    m_showSmsViewCtrl = false;
    // Both a cancel and a send failure end as SmsCancelled; only the text differs.
    if (result != device::SmsComposer::Sent) {
        std::string text = result == device::SmsComposer::Cancelled ? "用户取消发送认证短信！" : "无法正确发送短信！";
        setResult(zel::SmsCancelled, text);
        AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(zel::SmsCancelled, text));
        doMobileSendSMSLoginResult(
            core::Value(core::Value::Map{{"kParamCode", static_cast<int>(zel::SmsCancelled)}, {"kParamMsg", text}}));
        return;
    }
    // A snapshot: the flags below are read once, and a later configuration fetch does not change
    // this run.
    GlobalValues run = GlobalConstants::sharedInstance().values();
    if (!run.isStrongLogin)
        GlobalConstants::sharedInstance().update([](GlobalValues& v) { v.remainExLogin = 0; });
    // Without fast callback, the login is confirmed by polling the server in the background.
    if (!run.isFastCallBack) {
        // A second sent SMS while a poll runs starts a second poll.
        std::weak_ptr<zel_two> self = weak_from_this();
        core::Thread::detach(
            [self] {
                if (auto engine = self.lock())
                    engine->checkMobileSendSMSLoginInBackground();
            },
            "zel-poll");
        return;
    }
    // Fast callback reports success at once, without server confirmation, and only if the delegate
    // has the result callback.
    std::string session = StringUtil::buildSessionIdWithType(0);
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    if (auto d = appDelegate(); d && d->mobileSendSMSLoginResult) {
        d->mobileSendSMSLoginResult(0, "成功");
        AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(0, "成功"));
    }
}

void zel_two::checkMobileSendSMSLoginInBackground() {
    // The kit's objects are looked up after each wait, never held across one.
    ThreadWork work(*this);
    if (!work.current())
        return;
    std::string id, guid;
    {
        std::lock_guard lock(m_mutex);
        // Both are read under m_mutex, which doMobileSendSMSLoginGetGUID also holds while
        // generating the id.
        id = PersistentUtil::sharedInstance().stringForKey("uuid");
        guid = PersistentUtil::sharedInstance().stringForKey("guid");
    }
    int outcome = zel::UnknownError;
    std::optional<SdkJsonValue> last;
    // With no stored uuid, no fetch and no stats happen, and the outcome stays UnknownError.
    if (!id.empty()) {
        std::string url = zelConfig::shareZelConfig().verifyClientUrl + "?guid=" + LogUtil::urlEncodeValue(guid) +
                          "&uuid=" + id + "&needVerifyCode=0&appId=" + std::to_string(m_appId) +
                          "&areaId=" + std::to_string(m_areaId) + "&clientVersion=2.3.0&endpointOS=ios";
        LogUtil::sharedInstance().startCollectWithEventId(30);
        LogUtil::sharedInstance().startCollectWithEventId(32);
        // Stays LoginTimeout if all attempts pass without a decisive resultCode.
        outcome = zel::LoginTimeout;
        // Ten rounds, each after a two-second sleep with the gate released: about 20 seconds plus
        // fetch time before timing out.
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!work.letGoWhile([this] { m_sleeper(2.0); }))
                return;
            auto answer = RQHTTPRequestWithURLString(url);
            if (!work.current())
                return;
            last = SdkJsonParserWithString(answer);
            auto code = last ? zel::intField(*last, "resultCode") : std::nullopt;
            // A resultCode of 0 means logged in. The other recognised code asks for a verification
            // code. Any other code, or an unparsable answer, leads to another attempt.
            if (code && *code == 0) {
                outcome = 0;
                break;
            }
            if (code && *code == -10256303) {
                outcome = zel::NeedVerificationCode;
                break;
            }
        }
        LogUtil& stats = LogUtil::sharedInstance();
        // Event 32 is closed before event 30, each with its own action id and the same status.
        stats.setCollectAttr(
            core::Value(core::Value::Map{{"actionId", 120}, {"statusCode", outcome}, {"eventSign", 30}}), 32);
        stats.endCollectionWithEventId(32);
        stats.setCollectAttr(core::Value(core::Value::Map{{"actionId", 0}, {"statusCode", outcome}, {"eventSign", 30}}),
                             30);
        stats.endCollectionWithEventId(30);
    }
    zelConfig& config = zelConfig::shareZelConfig();
    // last is always set here: outcome becomes 0 only after a parsed answer whose resultCode was
    // 0.
    if (outcome == 0) {
        std::string key = PersistentUtil::sharedInstance().stringForKey("key");
        auto plain = [&](const char* field) {
            // Each field is decrypted with the stored "key"; a field that is missing or cannot be
            // decrypted becomes empty.
            return OADes::OADecrypt(key, zel::textField(*last, field)).value_or("");
        };
        config.setSessionId(plain("sessionId"));
        config.setPhoneNo(plain("phoneNo"));
        config.setToken(plain("token"));
        config.setPtAccount("");
        zelOpenAPI::shareZelOpenAPI().setPtAccount("");
        std::string session = StringUtil::buildSessionIdWithType(0);
        GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    } else {
        // Any failure clears the stored session, token and phone, so a stale login is not kept.
        config.setSessionId("");
        config.setToken("");
        config.setPhoneNo("");
    }
    // The message comes from the last answer even when it did not succeed.
    setResult(outcome, last ? zel::textField(*last, "resultMsg").value_or("") : "");
    core::Value result = zel::getResDicWithErrorCode(outcome);
    work.leave();
    std::weak_ptr<zel_two> self = weak_from_this();
    core::RunLoop::runOnMain(
        [self, result] {
            if (auto engine = self.lock())
                engine->doMobileSendSMSLoginResult(result);
        },
        false);
}

void zel_two::doMobileSendSMSLoginResult(const core::Value& result) {
    LogUtil::sharedInstance().flush();
    if (auto d = appDelegate(); d && d->mobileSendSMSLoginResult)
        d->mobileSendSMSLoginResult(static_cast<int>(result["kParamCode"].asInt().value_or(zel::UnknownError)),
                                    result["kParamMsg"].asString().value_or(""));
}

// Downstream SMS login and code check.
void zel_two::mobileReceiveSMSLogin(const std::string& phoneNumber) {
    {
        std::lock_guard lock(m_mutex);
        // The phone number is stored even when a busy engine returns without sending.
        m_phoneNumber = phoneNumber;
    }
    updateData();
    if (busy())
        return;
    auto request = std::make_shared<ZelRecSmsLoginRequest>();
    request->phone = phoneNumber;
    startRequest(request);
}

bool zel_two::checkVerificationCode(const std::string& code) {
    updateData();
    // Unlike the other request flows it does not consult busy(); starting replaces whatever
    // request the slot held, and the method always returns true.
    auto request = std::make_shared<ZelCheckVerifiRequest>();
    request->smsCode = code;
    startRequest(request);
    return true;
}

// Passport login, name check, registration, validation.
void zel_two::loginByPT(const std::string& account, const std::string& password) {
    updateData();
    if (busy())
        return;
    auto request = std::make_shared<ZELPtRequest>();
    request->userName = account;
    request->pwd = password;
    startRequest(request);
}

// No updateData here: the request goes out with whatever ids the engine last copied.
void zel_two::userNameExists(const std::string& account) {
    if (busy())
        return;
    auto request = std::make_shared<ZELCheckUserNameRequest>();
    request->userName = account;
    startRequest(request);
}

void zel_two::userNameRegister(const std::string& account, const std::string& password) {
    if (busy())
        return;
    auto request = std::make_shared<ZELUserNameRegisterRequest>();
    request->userName = account;
    request->pwd = password;
    startRequest(request);
}

bool zel_two::validate(const std::string& sessionId) {
    // An empty id returns false without a request; a busy engine returns true without starting
    // one.
    if (sessionId.empty())
        return false;
    if (busy())
        return true;
    updateData();
    auto request = std::make_shared<ZelValidateRequest>();
    request->sessionId = sessionId;
    startRequest(request);
    return true;
}

// Second factor.
void zel_two::loginWithKey(const std::string& answer, int type) {
    int failure = 0;
    // Three numbers joined by "|", each at most 99: "12|5|99" passes, "12|100|3" and "12-5-9"
    // fail.
    if (type == ZelLoginECard) {
        int a = 0, b = 0, c = 0;
        if (std::sscanf(answer.c_str(), "%d|%d|%d", &a, &b, &c) != 3 || a > 99 || b > 99 || c > 99)
            failure = zel::InvalidCardPassword;
    } else if (type == ZelLoginRandomNum || type == ZelLoginChallenge) {
        size_t digits = answer.size();
        // Must be a plain integer of exactly 4 characters for a random number, or 8 for a
        // challenge: "1234" passes, "0123" fails on its leading zero. Other types are not checked.
        if (!isPlainInteger(answer) || digits != (type == ZelLoginRandomNum ? 4u : 8u))
            failure = zel::InvalidSecret;
    }
    if (failure) {
        // The failure reaches neither the app nor AutoCheckContent when the delegate lacks onFail.
        if (auto d = appDelegate(); d && d->onFail) {
            d->onFail(ZelOpSecondFactor, zel::getResDicWithErrorCode(failure));
            AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(failure, "输入错误"));
        }
        return;
    }
    updateData();
    std::weak_ptr<zel_two> self = weak_from_this();
    core::Thread::detach(
        [self, answer, type] {
            if (auto engine = self.lock())
                engine->loginWithKeyInBackground(answer, type);
        },
        "zel-key");
}

void zel_two::loginWithKeyInBackground(const std::string& answer, int type) {
    ThreadWork work(*this);
    if (!work.current())
        return;
    // Stored passport guid and key, read before any fetch; the key seals the account and the
    // answer below.
    std::string ptguid = PersistentUtil::sharedInstance().stringForKey("ptguid");
    std::string ptkey = PersistentUtil::sharedInstance().stringForKey("ptkey");
    GlobalValues run = GlobalConstants::sharedInstance().values();
    core::Value result;
    int status = 0;
    std::optional<std::map<std::string, std::string>> reply;
    std::optional<std::string> account, secret;
    // A value the cipher cannot seal (a KeyWord of another length) goes out
    // empty, and the service answers.
    vornEncryptSource(run.ptAccount, ptkey, account);
    vornEncryptSource(answer, ptkey, secret);
    const char* field = type == 203 ? "ECardPwd" : "EKeyPwd";
    // Types 201 and 202 send 202, type 203 sends 203, and any other type sends 201.
    int requestCode = type == 201 || type == 202 ? 202 : type == 203 ? 203 : 201;
    LogUtil::sharedInstance().startCollectWithEventId(53);
    std::string url = zelConfig::shareZelConfig().redirectUrl + "?GUID=" + LogUtil::urlEncodeValue(ptguid) +
                      "&AppID=" + std::to_string(m_appId) + "&AreaID=" + std::to_string(m_areaId) +
                      "&clientVersion=2.3.0&SessionKey=" + LogUtil::urlEncodeValue(run.sessionKey) +
                      "&Account=" + account.value_or("") + "&" + field + "=" + secret.value_or("") +
                      "&EKeySN=&AutoLogin=1&SaveTime=30&RequestCode=" + std::to_string(requestCode);
    // Judged by this fetch's own outcome: a poll running meanwhile writes
    // the engine's requestErrorCode too.
    int fetchError = 0;
    auto text = RQHTTPRequestWithURLString(url, &fetchError);
    // Reset meanwhile: the answer is no one's.
    if (!work.current())
        return;
    auto json = text && !text->empty() ? SdkJsonParserWithString(text) : std::nullopt;
    reply = json ? ptStringParserWithString(zel::textField(*json, "resultMsg")) : std::nullopt;
    // Checked in order: no body or a fetch error gives NetworkError, then a missing RetValue gives
    // ServerFailed, then a non-zero RetValue is forwarded.
    if (!text || text->empty() || fetchError != 0) {
        result = zel::getResDicWithErrorCode(zel::NetworkError);
        status = zel::NetworkError;
    } else if (!reply || !reply->count("RetValue")) {
        // An answer without its result is a failure, not a login.
        result = zel::getResDicWithErrorCode(zel::ServerFailed);
        status = zel::ServerFailed;
    } else if (int ret = std::atoi((*reply)["RetValue"].c_str()); ret != 0) {
        auto desc = reply->find("DescMsg");
        // The service's DescMsg, when present, becomes the error text.
        result = zel::buildResDicWithErrorCode(
            ret, desc == reply->end() ? std::nullopt : std::optional<std::string>(desc->second));
        status = ret;
    } else {
        // On success it stores the account and session key. The key is saved under "SESSIONKEY",
        // which autoLogin later checks. The token is cleared, and a SessionID in the reply
        // overrides the session id taken from the run's globals.
        zelConfig& config = zelConfig::shareZelConfig();
        config.setPtAccount(run.ptAccount);
        config.setSessionId(run.currentSessionId);
        zelOpenAPI::shareZelOpenAPI().setPtAccount(run.ptAccount);
        PersistentUtil::sharedInstance().setValue(run.sessionKey, "SESSIONKEY");
        config.setToken("");
        if (reply->count("SessionID")) {
            std::string sessionId = (*reply)["SessionID"];
            config.setSessionId(sessionId);
            GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = sessionId; });
        }
        result = zel::getResDicWithErrorCode(0);
    }
    LogUtil& stats = LogUtil::sharedInstance();
    // Both records carry event code 50 and the same status; the one kept under 53 also carries
    // action 130 and the reply's lowercase "sessionId".
    stats.recordOfEventId(50, [status](DataCollectionRecord& r) {
        r.eventCode = 50;
        r.actionId = 0;
        r.statusCode = status;
    });
    std::string sessionId = reply && reply->count("sessionId") ? (*reply)["sessionId"] : "";
    stats.recordOfEventId(53, [status, sessionId](DataCollectionRecord& r) {
        r.eventCode = 50;
        r.actionId = 130;
        r.statusCode = status;
        r.sessionId = sessionId;
    });
    // Event 53 is ended before event 50.
    stats.endCollectionWithEventId(53);
    stats.endCollectionWithEventId(50);
    work.leave();
    std::weak_ptr<zel_two> self = weak_from_this();
    core::RunLoop::runOnMain(
        [self, result] {
            if (auto engine = self.lock())
                engine->doLoginWithKeyResult(result);
        },
        true);
}

void zel_two::doLoginWithKeyResult(const core::Value& result) {
    LogUtil::sharedInstance().flush();
    // A null result or a vanished facade ends here, after the flush.
    if (result.isNull() || delegate.expired())
        return;
    int code = static_cast<int>(result["errorCode"].asInt().value_or(zel::UnknownError));
    auto d = appDelegate();
    if (code != 0) {
        AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(code, result["errorMsg"].asString()));
        if (d && d->onFail)
            d->onFail(ZelOpSecondFactor, result);
        return;
    }
    AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(0, "调用成功"));
    // Feedback with the stored session key follows half a second later, on whichever engine is
    // then shared.
    core::RunLoop::current().postAfter(0.5, [] { zel_two::shareZelTwo().feedBack(); });
    if (d && d->onSuccess)
        d->onSuccess(ZelOpSecondFactor, result);
}

// Automatic login and the site's token.
bool zel_two::autoLogin() {
    // Three paths in order: a stored phone and token log in locally, then a stored session key
    // starts a passport auto-login request, otherwise the login counts as expired.
    zelConfig& config = zelConfig::shareZelConfig();
    if (!config.getPhoneNo().empty() && !config.getToken().empty()) {
        updateData();
        std::string session = StringUtil::buildSessionIdWithType(1);
        GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
        auto d = appDelegate();
        // Returns true even when nobody is told of the success.
        if (!d || !d->onSuccess)
            return true;
        // Posted before onSuccess runs, so the AutoCheckContent callback comes later, from the run
        // loop.
        core::RunLoop::current().postAfter(0.5, [] { zel_two::shareZelTwo().autoLoginAutoCheck(); });
        core::Value result = zel::getResDicWithErrorCode(0);
        // The local path did no network check, which the needValidate flag passes on to the app.
        result.set("needValidate", true);
        d->onSuccess(ZelOpAutoLogin, result);
        return true;
    }
    if (!PersistentUtil::sharedInstance().stringForKey("SESSIONKEY").empty()) {
        // Starts without consulting busy(), replacing any request in the slot.
        startRequest(std::make_shared<ZelPtAutoLogin>());
        return true;
    }
    AutoCheckContent::callBackMethodWith(
        zel::buildCallBackDicWith(zel::AutoLoginExpired, zel::errorText(zel::AutoLoginExpired)));
    return false;
}

void zel_two::autoLoginAutoCheck() {
    AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(0, "调用成功"));
}

void zel_two::feedBack() {
    AutoCheckContent::feedBackWith(false, PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), 0);
}

void zel_two::feedBackWith(bool loginOk, const std::string& token) {
    AutoCheckContent::feedBackWith(loginOk, token, 0);
}

void zel_two::callBack(int, const std::string& token) {
    // The feedback goes out before the token is read, so it is sent even when the token is
    // rejected below.
    feedBackWith(false, token);
    // The part before the first "|"; a token without one is taken whole.
    std::string sealed = token.substr(0, token.find('|'));
    auto plain = OADes::OADecrypt(PersistentUtil::sharedInstance().stringForKey("key"), sealed);
    // A token we cannot read leaves what is stored as it was.
    if (!plain || plain->size() < 4)
        return;
    // The first four decrypted characters are skipped. E.g. "ABCDtok|s12|x" gives first "tok" and
    // second "s12", so "s12" is stored as tarvId; "ABCDtok|138" stores "138" as the phone number.
    std::string rest = plain->substr(4);
    auto bar = rest.find('|');
    if (bar == std::string::npos)
        return;
    // Split at every "|": the second part ends at the next one.
    std::string first = rest.substr(0, bar);
    std::string second = rest.substr(bar + 1, rest.find('|', bar + 1) - (bar + 1));
    zelConfig& config = zelConfig::shareZelConfig();
    // A second part starting with 's' is kept as tarvId and leaves the stored phone number
    // unchanged.
    if (!second.empty() && second[0] == 's') {
        PersistentUtil::sharedInstance().setValue(second, "tarvId");
        config.setToken(first);
    } else {
        config.setToken(first);
        config.setPhoneNo(second);
    }
}

} // namespace pw
