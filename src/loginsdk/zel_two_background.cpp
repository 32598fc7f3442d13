/*
 * Runs the engine's blocking flows. Each flow builds a query address from the stored configuration
 * and the persisted guid, key and uuid, then fetches it with RQHTTPRequestWithURLString on the
 * calling thread. It parses the answer into a dictionary, stores what a success carries (guid,
 * session, token, phone number, passport keys) and closes its statistics events. Each flow ends by
 * posting a lambda with runOnMain(..., true), which reaches the matching do...Result method
 * through shareZelTwo(), so the application's delegate is called only on the main thread. m_guid,
 * m_verify and m_phoneNumber are shared with the main thread, so they are written and read under
 * m_mutex.
 */
#include "loginsdk/zel_two.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/GlobalConstants.h"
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

// The engine's older variants: blocking exchanges on the calling thread, outcomes
// handed to the main thread. No flow of the app calls them today; callers of the
// kit may still.

namespace {

// The record an SMS result callback reads.
core::Value paramResult(int code, const std::string& text) {
    // kParamCode holds the outcome number and kParamMsg its text. The do...Result methods read
    // both back, falling back to UnknownError and an empty text when a key is missing.
    return core::Value(core::Value::Map{{"kParamCode", code}, {"kParamMsg", text}});
}

// Closes two statistics events: the inner one (second) first, with the flow's action id, then the
// outer one (first) with action 0. Both get the same status and sign. For example, closeEvents(20,
// 21, 120, code, 20) ends event 21 with actionId 120, then event 20 with actionId 0.
void closeEvents(int first, int second, uint32_t action, int status, uint32_t sign) {
    LogUtil& stats = LogUtil::sharedInstance();
    stats.setCollectAttr(
        core::Value(core::Value::Map{{"actionId", action}, {"statusCode", status}, {"eventSign", sign}}), second);
    stats.endCollectionWithEventId(second);
    stats.setCollectAttr(core::Value(core::Value::Map{{"actionId", 0}, {"statusCode", status}, {"eventSign", sign}}),
                         first);
    stats.endCollectionWithEventId(first);
}

} // namespace

// Sets remainExLogin to the whole window before the interval process starts, so a reader sees the
// full count before the first tick. After that, each tick writes the seconds left. The configured
// timoutExLogin is truncated to whole seconds, so 59.9 gives 59.
void zel_two::openExLoginWindow() {
    GlobalConstants& run = GlobalConstants::sharedInstance();
    int window = static_cast<int>(run.values().timoutExLogin);
    run.update([&](GlobalValues& v) { v.remainExLogin = window; });
    run.startProcessWithInterval(window, [](int left) {
        GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.remainExLogin = left; });
    });
}

// Every other character is dropped, including spaces and parentheses, so "+1 (555) 010" becomes
// "+1555010". An input with none of the kept characters gives an empty string, which the SMS flow
// treats as no number at all.
std::string zel_two::filterNumberChar(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '#' || c == '*' || c == '+' || c == '-')
            out += c;
    return out;
}

// Each of these accessors returns a copy taken under m_mutex, because the background flows write
// the same fields from their own threads.
std::optional<SdkJsonValue> zel_two::guid() const {
    std::lock_guard lock(m_mutex);
    return m_guid;
}

std::optional<SdkJsonValue> zel_two::verify() const {
    std::lock_guard lock(m_mutex);
    return m_verify;
}

std::string zel_two::phoneNumber() const {
    std::lock_guard lock(m_mutex);
    return m_phoneNumber;
}

bool zel_two::getGuid(const std::string& imsi) {
    return getGuidWith(imsi, "");
}

bool zel_two::getGuidWith(const std::string& imsi, const std::string& smsp) {
    // The guid and the SMS provider go into the query as given; getGuid passes an empty smsp,
    // which gives "&smsp=&appId=...".
    auto answer = RQHTTPRequestWithURLString(zelConfig::shareZelConfig().guidUrl + "?imsi=" + imsi + "&smsp=" + smsp +
                                             "&appId=" + std::to_string(m_appId));
    auto json = SdkJsonParserWithString(answer);
    {
        std::lock_guard lock(m_mutex);
        // m_guid is replaced by the parsed answer even when the fetch fails. After a failure,
        // guid() therefore gives nullopt or the service's error dictionary.
        m_guid = json;
    }
    std::string guid = json ? zel::textField(*json, "guid").value_or("") : "";
    // Success needs a dictionary, a Result of 0 and a non-empty guid field. A missing Result
    // counts as 0, so an answer with only a guid succeeds, while a Result of 1 fails even when a
    // guid is present.
    if (!json || zel::intField(*json, "Result").value_or(0) != 0 || guid.empty())
        return false;
    PersistentUtil& store = PersistentUtil::sharedInstance();
    store.setValue(guid, "guid");
    // The key is stored even when the answer lacks it, as an empty string that replaces any
    // earlier key. The SMS number list is only updated when the answer carries one.
    store.setValue(zel::textField(*json, "key").value_or(""), "key");
    if (auto ssn = zel::textField(*json, "ssnlist"))
        GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.ssnList = *ssn; });
    return true;
}

void zel_two::mobileSendSMSLoginGetGUIDInBackground() {
    // On success the compose step runs on the main thread while this thread waits for it. On
    // failure, GuidFailed is both kept as the engine's result and handed to the upstream SMS
    // result end.
    if (getGuid(deviceIdentity())) {
        core::RunLoop::runOnMain([] { zel_two::shareZelTwo().doMobileSendSMSLoginGetGUID(); }, true);
        return;
    }
    const std::string text = zel::errorText(zel::GuidFailed).value_or("");
    setResult(zel::GuidFailed, text);
    core::RunLoop::runOnMain(
        [text] { zel_two::shareZelTwo().doMobileSendSMSLoginResult(paramResult(zel::GuidFailed, text)); }, true);
}

void zel_two::mobileReceiveSMSLoginInBackground(const std::string& phoneNumber) {
    // The filtered number is kept even when it is empty, so phoneNumber() always reflects the last
    // attempt.
    const std::string number = filterNumberChar(phoneNumber);
    {
        std::lock_guard lock(m_mutex);
        m_phoneNumber = number;
    }
    // With no usable number, no request is sent and the outcome stays NeedPhoneNumber with its
    // table text.
    int code = zel::NeedPhoneNumber;
    std::string text = zel::errorText(code).value_or("");
    if (!number.empty()) {
        LogUtil::sharedInstance().startCollectWithEventId(20);
        LogUtil::sharedInstance().startCollectWithEventId(21);
        // A fresh uuid is stored for each send. checkVerificationCodeInBackground reads it back
        // and sends it with the typed code.
        std::string id = StringUtil::generateUUID();
        PersistentUtil::sharedInstance().setValue(id, "uuid");
        std::string message = "ZESL" + id + "-1-" + std::to_string(m_appId) + "-" + std::to_string(m_areaId);
        int fetchError = 0;
        auto answer = RQHTTPRequestWithURLString(zelConfig::shareZelConfig().recVeriSmsUrl + "?phone=" + number +
                                                     "&msg=" + message + "&clientVersion=2.3.0&endpointOS=ios",
                                                 &fetchError);
        auto json = fetchError != 0 ? std::nullopt : SdkJsonParserWithString(answer);
        auto resultCode = json ? zel::intField(*json, "resultCode") : std::nullopt;
        // Outcomes fall into three tiers. A transport error gives NetworkError. An answer that is
        // not a dictionary, has a non-zero or missing Result, or lacks resultCode gives
        // UnknownError with an empty text. Otherwise the service's resultCode and resultMsg pass
        // through. Unlike the guid fetch, a missing Result counts as failure here (-1).
        if (fetchError != 0) {
            code = zel::NetworkError;
            text = zel::errorText(code).value_or("");
        } else if (!json || zel::intField(*json, "Result").value_or(-1) != 0 || !resultCode) {
            code = zel::UnknownError;
            text.clear();
        } else {
            code = static_cast<int>(*resultCode);
            text = zel::textField(*json, "resultMsg").value_or("");
        }
        closeEvents(20, 21, 120, code, 20);
    }
    // A new request session id is built whether or not a message was requested.
    std::string session = StringUtil::buildRequestSessionId(std::nullopt);
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    core::RunLoop::runOnMain(
        [code, text] {
            // The code's window counts down on the main run loop.
            if (code == 0)
                openExLoginWindow();
            // The self-check record reports NeedVerificationCode for a successful send, because
            // the user still has to type the code; any other outcome is reported as it is. The
            // delegate then receives the raw outcome, which is 0 on success.
            AutoCheckContent::callBackMethodWith(
                zel::buildCallBackDicWith(code == 0 ? zel::NeedVerificationCode : code, text));
            zel_two::shareZelTwo().doMobileReceiveSMSLoginResult(paramResult(code, text));
        },
        true);
}

void zel_two::doMobileReceiveSMSLoginResult(const core::Value& result) {
    LogUtil::sharedInstance().flush();
    // The statistics are flushed either way, but nothing is called when the application's delegate
    // or this handler is unset.
    if (auto d = appDelegate(); d && d->mobileReceiveSMSLoginResult)
        d->mobileReceiveSMSLoginResult(static_cast<int>(result["kParamCode"].asInt().value_or(zel::UnknownError)),
                                       result["kParamMsg"].asString().value_or(""));
}

void zel_two::checkVerificationCodeInBackground(const std::string& code) {
    PersistentUtil& store = PersistentUtil::sharedInstance();
    // Reads the uuid of the last SMS send and the guid and key of the last guid fetch. The key
    // later decrypts the sealed fields of a successful answer.
    std::string id, guid, key;
    {
        std::lock_guard lock(m_mutex);
        id = store.stringForKey("uuid");
        guid = store.stringForKey("guid");
        key = store.stringForKey("key");
    }
    LogUtil::sharedInstance().startCollectWithEventId(20);
    LogUtil::sharedInstance().startCollectWithEventId(22);
    zelConfig& config = zelConfig::shareZelConfig();
    int fetchError = 0;
    auto answer =
        RQHTTPRequestWithURLString(config.verifyClientUrl + "?guid=" + LogUtil::urlEncodeValue(guid) + "&uuid=" + id +
                                   "&needVerifyCode=1&verifyCode=" + code + "&appId=" + std::to_string(m_appId) +
                                   "&areaId=" + std::to_string(m_areaId) + "&clientVersion=2.3.0&endpointOS=ios",
                                   &fetchError);
    auto json = fetchError != 0 ? std::nullopt : SdkJsonParserWithString(answer);
    {
        std::lock_guard lock(m_mutex);
        // m_verify keeps the parsed answer. It is nullopt after a transport error or when the
        // answer is not a dictionary.
        m_verify = json;
    }
    int outcome;
    std::string text;
    if (fetchError != 0) {
        outcome = zel::NetworkError;
        text = zel::errorText(outcome).value_or("");
    } else if (!json) {
        outcome = zel::UnknownError;
        text = zel::errorText(outcome).value_or("");
    } else {
        // A dictionary without resultCode counts as UnknownError, with whatever resultMsg it
        // carries.
        outcome = static_cast<int>(zel::intField(*json, "resultCode").value_or(zel::UnknownError));
        text = zel::textField(*json, "resultMsg").value_or("");
    }
    if (outcome == 0) {
        // The token and the phone number carry four characters ahead of them.
        auto plain = [&](const char* field, size_t skip) {
            std::string value = OADes::OADecrypt(key, zel::textField(*json, field)).value_or("");
            return value.size() >= skip ? value.substr(skip) : std::string();
        };
        config.setSessionId(plain("sessionId", 0));
        config.setToken(plain("token", 4));
        config.setPhoneNo(plain("phoneNo", 4));
        // A success may replace the stored guid and key; a field absent from the answer leaves the
        // stored one in place.
        if (auto newGuid = zel::textField(*json, "guid"))
            store.setValue(*newGuid, "guid");
        if (auto newKey = zel::textField(*json, "key"))
            store.setValue(*newKey, "key");
    } else if (outcome != zel::NetworkError) {
        config.setSessionId("");
        config.setToken("");
        config.setPhoneNo("");
    }
    // The typed code is passed in to build the new request session id.
    std::string session = StringUtil::buildRequestSessionId(code);
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
    closeEvents(20, 22, 130, outcome, 20);
    core::RunLoop::runOnMain(
        [outcome, text] { zel_two::shareZelTwo().doCheckVerificationCodeResult(paramResult(outcome, text)); }, true);
}

void zel_two::doCheckVerificationCodeResult(const core::Value& result) {
    LogUtil::sharedInstance().flush();
    if (auto d = appDelegate(); d && d->checkVerificationCodeResult)
        d->checkVerificationCodeResult(static_cast<int>(result["kParamCode"].asInt().value_or(zel::UnknownError)),
                                       result["kParamMsg"].asString().value_or(""));
}

void zel_two::autoLoginInBackground() {
    zelConfig& config = zelConfig::shareZelConfig();
    const std::string phone = config.getPhoneNo();
    const std::string token = config.getToken();
    core::Value result;
    // Both a stored phone number and a token are needed. Without either, no request is sent and
    // the outcome is NoAutoLoginMark.
    if (phone.empty() || token.empty()) {
        result = zel::getResDicWithErrorCode(zel::NoAutoLoginMark);
    } else {
        PersistentUtil& store = PersistentUtil::sharedInstance();
        int fetchError = 0;
        auto answer = RQHTTPRequestWithURLString(
            config.autoLoginUrl + "?phoneNo=" + phone + "&token=" + token +
            "&guid=" + LogUtil::urlEncodeValue(store.stringForKey("guid")) + "&appId=" + std::to_string(m_appId) +
            "&areaId=" + std::to_string(m_areaId) + "&clientVersion=2.3.0&endpointOS=ios",
            &fetchError);
        auto json = fetchError != 0 ? std::nullopt : SdkJsonParserWithString(answer);
        const auto code = json ? zel::intField(*json, "resultCode") : std::nullopt;
        // Read once, here: a missing code is told apart below by `code` alone.
        const auto resultCode = code.value_or(0);
        // The checks run in this order: a transport error gives NetworkError, a non-dictionary
        // gives ServerFailed, and a non-zero Result or a missing resultCode gives UnknownError. A
        // non-zero resultCode passes the service's own code and message through, and a resultCode
        // of 0 is a success.
        if (fetchError != 0) {
            result = zel::getResDicWithErrorCode(zel::NetworkError);
        } else if (!json) {
            result = zel::getResDicWithErrorCode(zel::ServerFailed);
        } else if (zel::intField(*json, "Result").value_or(0) != 0 || !code) {
            result = zel::getResDicWithErrorCode(zel::UnknownError);
        } else if (resultCode != 0) {
            result = zel::buildResDicWithErrorCode(static_cast<int>(resultCode), zel::textField(*json, "resultMsg"));
        } else {
            // The session id is decrypted with the key stored by the guid fetch, and a failed
            // decryption stores an empty string. When the answer carries no sessionId, the stored
            // one is left as it was.
            if (auto sealed = zel::textField(*json, "sessionId"))
                config.setSessionId(OADes::OADecrypt(store.stringForKey("key"), sealed).value_or(""));
            std::string session = StringUtil::buildSessionIdWithType(1);
            GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = session; });
            result = zel::getResDicWithErrorCode(0);
            result.set("needValidate", true);
        }
    }
    core::RunLoop::runOnMain([result] { zel_two::shareZelTwo().doAutoLoginResult(result); }, true);
}

void zel_two::autoPtLoginInBackground() {
    PersistentUtil& store = PersistentUtil::sharedInstance();
    const std::string sessionKey = store.stringForKey("SESSIONKEY");
    core::Value result;
    // Without a stored SESSIONKEY the flow ends at once with AutoLoginExpired and sends nothing.
    if (sessionKey.empty()) {
        result = zel::getResDicWithErrorCode(zel::AutoLoginExpired);
    } else {
        LogUtil::sharedInstance().startCollectWithEventId(40);
        LogUtil::sharedInstance().startCollectWithEventId(41);
        // The request classes read the answers; nothing is sent through them.
        ZelPtAutoLogin exchange;
        int fetchError = 0;
        // The first step asks with request code 204. After a transport error, readFirstStep is
        // given nullopt; on failure, the result is built from failCode and failText as
        // readFirstStep leaves them.
        auto first = RQHTTPRequestWithURLString(exchange.url + "?requestcode=204", &fetchError);
        int failCode = 0;
        std::optional<std::string> failText;
        const bool gotKey = ZELPtRequest::readFirstStep(exchange, fetchError ? std::nullopt : first, failCode, failText);
        ZelPtAutoLogin::closeFirstStep(!gotKey);
        if (!gotKey) {
            result = zel::buildResDicWithErrorCode(failCode, failText);
        } else {
            // The passport guid and key are stored under their own names, apart from the SMS
            // flow's guid and key.
            store.setValue(exchange.guid, "ptguid");
            store.setValue(exchange.key, "ptkey");
            LogUtil::sharedInstance().startCollectWithEventId(52);
            LogUtil::sharedInstance().startCollectWithEventId(42);
            // The second step sends the stored session key with request code 205. fetchError is
            // reused, so from here on it reflects only this second fetch.
            auto second =
                RQHTTPRequestWithURLString(exchange.url + "?guid=" + LogUtil::urlEncodeValue(exchange.guid) +
                                           "&AppID=" + std::to_string(m_appId) + "&AreaID=" + std::to_string(m_areaId) +
                                           "&clientVersion=2.3.0&SessionKey=" + LogUtil::urlEncodeValue(sessionKey) +
                                           "&AutoLogin=1&SaveTime=30&RequestCode=205",
                                           &fetchError);
            ZELPtRequest::Reply reply;
            std::optional<std::string> text;
            std::string recorded;
            const int code =
                ZelPtAutoLogin::readSecondStep(fetchError ? std::nullopt : second, reply, text, recorded);
            // Only a code of 0 stores the new session. The self-check record uses the text
            // readSecondStep left in recorded, while the delegate's record uses text.
            if (code == 0)
                ZelPtAutoLogin::storeSession(reply);
            result = zel::buildResDicWithErrorCode(code, text);
            AutoCheckContent::callBackMethodWith(AutoCheckContent::buildCallBackDicWith(code, recorded));
            ZelPtAutoLogin::closeSecondStep(code);
        }
    }
    core::RunLoop::runOnMain([result] { zel_two::shareZelTwo().doAutoLoginResult(result); }, true);
}

void zel_two::doAutoLoginResult(const core::Value& result) {
    answerOperation(ZelOpAutoLogin, result);
}

void zel_two::answerOperation(int operation, const core::Value& result) {
    LogUtil::sharedInstance().flush();
    auto d = appDelegate();
    // No record (an AuthenState the kit does not know) gives no answer.
    if (result.isNull() || !d)
        return;
    // A success record of the passport login carries its login type alone.
    const auto code = result["errorCode"].asInt();
    // A record whose errorCode is missing or 0 goes to onSuccess, and any other code goes to
    // onFail. Each is called only if that handler is set, and the statistics are flushed first in
    // every case.
    if (!code || *code == 0) {
        if (d->onSuccess)
            d->onSuccess(operation, result);
    } else if (d->onFail) {
        d->onFail(operation, result);
    }
}

void zel_two::loginByPTInBackground(const std::string& account, const std::string& password) {
    LogUtil& stats = LogUtil::sharedInstance();
    stats.startCollectWithEventId(50);
    stats.startCollectWithEventId(51);
    ZELPtRequest exchange;
    int fetchError = 0;
    // The first step is the same request code 204 exchange as in the automatic passport login. Its
    // statistics are closed as failed or not before anything else happens.
    auto first = RQHTTPRequestWithURLString(exchange.url + "?requestcode=204", &fetchError);
    int failCode = 0;
    std::optional<std::string> failText;
    core::Value result;
    if (!ZELPtRequest::readFirstStep(exchange, fetchError ? std::nullopt : first, failCode, failText)) {
        ZELPtRequest::closeFirstStepStatistics(true);
        result = zel::buildResDicWithErrorCode(failCode, failText);
    } else {
        ZELPtRequest::closeFirstStepStatistics(false);
        PersistentUtil& store = PersistentUtil::sharedInstance();
        store.setValue(exchange.guid, "ptguid");
        store.setValue(exchange.key, "ptkey");
        std::optional<std::string> sealedAccount, sealedPassword;
        // Both the account and the password are sealed with the first step's key. If either fails,
        // the flow stops with a plain GuidFailed record and no second request is sent.
        if (vornEncryptSource(account, exchange.key, sealedAccount) != 0 ||
            vornEncryptSource(password, exchange.key, sealedPassword) != 0) {
            // A KeyWord the cipher cannot use: no credentials go out empty.
            stats.endCollectionWithEventId(50);
            result = zel::getPlainResDicWithErrorCode(zel::GuidFailed);
        } else {
            stats.startCollectWithEventId(52);
            // Request code 201 carries the sealed credentials, which vornEncryptSource has already
            // URL-encoded, so they are appended as they are.
            auto second = RQHTTPRequestWithURLString(
                exchange.url + "?GUID=" + LogUtil::urlEncodeValue(exchange.guid) + "&AppID=" + std::to_string(m_appId) +
                "&AreaID=" + std::to_string(m_areaId) + "&clientVersion=2.3.0&Account=" + *sealedAccount +
                "&Pwd=" + *sealedPassword + "&AutoLogin=1&SaveTime=30&RequestCode=201",
                &fetchError);
            ZELPtRequest::Reply reply;
            std::optional<std::string> text;
            int status = 0;
            // A transport error skips parsing: code and status both become NetworkError and text
            // becomes its table entry, so the statistics close with that status.
            const int code =
                fetchError != 0 ? zel::NetworkError : ZELPtRequest::readSecondStep(second, reply, text, status);
            if (fetchError != 0) {
                text = zel::errorText(code);
                status = code;
            }
            if (code != 0) {
                result = zel::buildResDicWithErrorCode(code, text);
                AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(code, text));
            } else {
                int recorded = 0;
                // The login is stored here, off the main thread, as the
                // service answered; the delegate hears it on the main thread.
                auto login = ZELPtRequest::storeLogin(account, reply, recorded);
                // When storeLogin gives no record, the result stays null. answerOperation then
                // sends no answer, and no self-check record is made.
                result = login ? *login : core::Value();
                if (login)
                    AutoCheckContent::callBackMethodWith(zel::buildCallBackDicWith(recorded, text));
            }
            ZELPtRequest::closeSecondStepStatistics(status, reply);
        }
    }
    core::RunLoop::runOnMain([result] { zel_two::shareZelTwo().loginByPTResult(result); }, true);
}

void zel_two::loginByPTResult(const core::Value& result) {
    answerOperation(ZelOpPassportLogin, result);
}

} // namespace pw
