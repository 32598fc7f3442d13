/*
 * Runs the password login in two requests. The first (requestcode 204) fetches a GUID and KeyWord.
 * getGuidFinish stores them and sends the account and password, encrypted with the KeyWord
 * (RequestCode 201). answerSecondStep reads the passport fields, stores the session as AuthenState
 * asks and reports to the delegate. readFirstStep is also called by the automatic login; the other
 * static helpers take everything through their arguments and the shared stores. Statistics events
 * 50 and 51 open with the first request and 52 with the second, each group closed when its step
 * ends.
 */
#include "loginsdk/requests/ZELPtRequest.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/GlobalConstants.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zelOpenAPI.h"
#include "loginsdk/zel_two.h"

namespace pw {

ZELPtRequest::ZELPtRequest() {
    url = zelConfig::shareZelConfig().redirectUrl;
    optCmd = ZelOpPassportLogin;
}

// Checks run in order and the first failure wins: no answer (GuidFailed), text that is no JSON
// object (NetworkError), a non-zero Result (GuidFailed), a non-zero resultCode (that code and
// resultMsg), then fields lacking GUID or KeyWord (GuidFailed). On success failCode and failText
// are left as given.
bool ZELPtRequest::readFirstStep(ZelRequestBody& request, const std::optional<std::string>& answer, int& failCode,
                                 std::optional<std::string>& failText) {
    if (!answer) {
        failCode = zel::GuidFailed;
        failText = zel::errorText(zel::GuidFailed);
        return false;
    }
    auto json = zel::parseAnswerObject(answer);
    if (!json) {
        failCode = zel::NetworkError;
        failText = zel::errorText(zel::NetworkError);
        return false;
    }
    // Missing "Result" and "resultCode" read as 0.
    if (zel::intField(*json, "Result").value_or(0) != 0) {
        failCode = zel::GuidFailed;
        failText = zel::errorText(zel::GuidFailed);
        return false;
    }
    auto code = zel::intField(*json, "resultCode").value_or(0);
    auto message = zel::textField(*json, "resultMsg");
    // Example: a resultCode of 1005 gives failCode 1005 and the service's resultMsg as failText.
    if (code != 0) {
        failCode = static_cast<int>(code);
        failText = message;
        return false;
    }
    // With a zero resultCode the resultMsg carries the passport fields rather than a message.
    auto fields = zel_two::ptStringParserWithString(message);
    if (!fields || !fields->count("GUID") || !fields->count("KeyWord")) {
        failCode = zel::GuidFailed;
        failText = zel::errorText(zel::GuidFailed);
        return false;
    }
    // Both keys were checked just above, so operator[] inserts nothing here.
    request.guid = (*fields)["GUID"];
    request.key = (*fields)["KeyWord"];
    return true;
}

void ZELPtRequest::startRequest() {
    // Events 50 and 51 stay open across the first request; closeFirstStepStatistics ends them on
    // either outcome.
    LogUtil::sharedInstance().startCollectWithEventId(50);
    LogUtil::sharedInstance().startCollectWithEventId(51);
    send(url + "?requestcode=204",
         [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
             auto& self = static_cast<ZELPtRequest&>(base);
             int code = 0;
             std::optional<std::string> text;
             // On success the handler returns without postDestroy, because the request must live
             // on for the second step, whose handler ends it.
             if (readFirstStep(self, answer, code, text)) {
                 self.closeFirstStepStatistics(false);
                 self.getGuidFinish();
                 return;
             }
             // The delegate hears of the failure before the statistics close and postDestroy is
             // called.
             self.reportFail(self.buildResDicWithErrorCode(code, text));
             self.closeFirstStepStatistics(true);
             self.postDestroy();
         });
}

// Event 50 is recorded only on failure, event 51 on either outcome; then both are ended and the
// records flushed.
void ZELPtRequest::closeFirstStepStatistics(bool failed) {
    LogUtil& stats = LogUtil::sharedInstance();
    if (failed)
        stats.recordOfEventId(50, [](DataCollectionRecord& r) {
            r.eventCode = 50;
            r.actionId = 0;
            r.statusCode = zel::GuidFailed;
        });
    stats.recordOfEventId(51, [](DataCollectionRecord& r) {
        r.eventCode = 50;
        r.actionId = 110;
        r.statusCode = zel::GuidFailed;
    });
    stats.endCollectionWithEventId(50);
    stats.endCollectionWithEventId(51);
    stats.flush();
}

void ZELPtRequest::getGuidFinish() {
    PersistentUtil& store = PersistentUtil::sharedInstance();
    // The GUID and KeyWord are persisted under "ptguid" and "ptkey" before the second request goes
    // out.
    store.setValue(guid, "ptguid");
    store.setValue(key, "ptkey");
    // A value the cipher cannot encrypt (a KeyWord of another length) goes
    // out empty, and the service answers.
    std::optional<std::string> account, password;
    zel_two::vornEncryptSource(userName, key, account);
    zel_two::vornEncryptSource(pwd, key, password);
    LogUtil::sharedInstance().startCollectWithEventId(52);
    // The GUID is URL-encoded, but the encrypted account and password go in as the cipher wrote
    // them. AppID and AreaID come from the delegate.
    std::string query = url + "?GUID=" + LogUtil::urlEncodeValue(guid) + "&AppID=" + std::to_string(delegateAppId()) +
                        "&AreaID=" + std::to_string(delegateAreaId()) +
                        "&clientVersion=2.3.0&Account=" + account.value_or("") + "&Pwd=" + password.value_or("") +
                        "&AutoLogin=1&SaveTime=30&RequestCode=201";
    send(query, [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
        static_cast<ZELPtRequest&>(base).answerSecondStep(answer);
    });
}

// Sets code and status on every path. reply holds the parsed resultMsg fields, or stays empty when
// the answer is no JSON object or the fields do not parse. Example: Result 0 with RetValue=0 gives
// code 0 and status 0; Result 2 gives UnknownError for both.
int ZELPtRequest::readSecondStep(const std::optional<std::string>& answer, Reply& reply,
                                 std::optional<std::string>& text, int& status) {
    auto json = zel::parseAnswerObject(answer);
    auto fields = json ? zel_two::ptStringParserWithString(zel::textField(*json, "resultMsg")) : std::nullopt;
    reply = fields.value_or(Reply{});
    int code;
    // Here the code is NetworkError, while the statistics status records UnknownError.
    if (!json) {
        code = zel::NetworkError;
        text = zel::errorText(code);
        status = zel::UnknownError;
    } else if (zel::intField(*json, "Result").value_or(0) != 0) {
        code = zel::UnknownError;
        text = zel::errorText(code);
        status = code;
    } else if (!reply.count("RetValue")) {
        // A reply without its result field is no login.
        code = zel::ServerFailed;
        text = zel::errorText(code);
        status = code;
    } else {
        // atoi reads a RetValue that is not numeric as 0, which counts as success.
        code = std::atoi(reply["RetValue"].c_str());
        // A missing text stays missing: the answer reads "未知错误信息".
        if (auto it = reply.find("DescMsg"); it != reply.end())
            text = it->second;
        status = code;
    }
    return code;
}

// AuthenState picks the outcome. 0, or a missing field, is a finished login; 1 to 3 ask for a
// second factor. Any other value answers nullopt, stores nothing and leaves recorded untouched.
std::optional<core::Value> ZELPtRequest::storeLogin(const std::string& account, Reply& reply, int& recorded) {
    int state = reply.count("AuthenState") ? std::atoi(reply["AuthenState"].c_str()) : 0;
    // operator[] gives an empty string for a missing SessionID or SESSIONKEY, and inserts that key
    // into reply.
    std::string sessionId = reply["SessionID"];
    std::string sessionKey = reply["SESSIONKEY"];
    zelConfig& config = zelConfig::shareZelConfig();
    GlobalConstants& run = GlobalConstants::sharedInstance();
    // A finished login persists the session key and sets the account and session in the
    // configuration and the open API. It clears the phone and token fields, and recorded 0 marks
    // that no second factor is needed.
    if (state == 0) {
        PersistentUtil::sharedInstance().setValue(sessionKey, "SESSIONKEY");
        config.setPtAccount(account);
        config.setSessionId(sessionId);
        config.setPhoneNo("");
        config.setPhoneNumber("");
        config.setToken("");
        zelOpenAPI::shareZelOpenAPI().setPtAccount(account);
        zelOpenAPI::shareZelOpenAPI().setPhoneNumber("");
        run.update([&](GlobalValues& v) { v.currentSessionId = sessionId; });
        recorded = 0;
        return core::Value(core::Value::Map{{"loginType", static_cast<int>(ZelLoginDone)}});
    }
    if (state < 1 || state > 3)
        return std::nullopt;
    // For a second factor the account, session and key go only into the run-time globals; nothing
    // is written to the persistent store.
    run.update([&](GlobalValues& v) {
        v.ptAccount = account;
        v.currentSessionId = sessionId;
        v.sessionKey = sessionKey;
    });
    config.setPhoneNo("");
    config.setToken("");
    static const int recordedCodes[] = {zel::NeedLockCheck, zel::NeedK7Check, zel::NeedSecurityCard};
    static const char* promptKey[] = {"RandomNum", "Challenge", "ECardPos"};
    static const char* resultKey[] = {"randomNum", "Challenge", "ECardPos"};
    // The three tables are indexed by state - 1. Example: AuthenState 2 records NeedK7Check and
    // answers loginType 202, with "Challenge" copied from the reply. State 1 copies the reply's
    // "RandomNum" into "randomNum".
    recorded = recordedCodes[state - 1];
    return core::Value(
        core::Value::Map{{"loginType", 200 + state}, {resultKey[state - 1], reply[promptKey[state - 1]]}});
}

void ZELPtRequest::closeSecondStepStatistics(int status, Reply& reply) {
    LogUtil& stats = LogUtil::sharedInstance();
    // fill makes a record filler for one action id. The inner lambda holds status and reply by
    // reference, so it depends on being run before this function returns.
    auto fill = [&](uint32_t action) {
        return [&, action](DataCollectionRecord& r) {
            r.setEventCode(50);
            r.setActionId(action);
            r.setStatusCode(status);
            // SessionID and TarvID go into the record only when the reply carried them.
            if (reply.count("SessionID"))
                r.setSessionId(reply["SessionID"]);
            if (reply.count("TarvID"))
                r.setTarvId(reply["TarvID"]);
        };
    };
    stats.recordOfEventId(52, fill(120));
    stats.recordOfEventId(50, fill(0));
    stats.endCollectionWithEventId(52);
    stats.endCollectionWithEventId(50);
    stats.flush();
}

void ZELPtRequest::feedBackWith(const std::string&) {
    AutoCheckContent::feedBackWith(false, "there is no token!!", 0);
}

void ZELPtRequest::answerSecondStep(const std::optional<std::string>& answer) {
    if (!answer) {
        // A network failure is answered like any other failure; the second
        // step's statistics stay open, as for the automatic login.
        reportFail(getResDicWithErrorCode(zel::NetworkError));
        postDestroy();
        return;
    }
    Reply reply;
    std::optional<std::string> text;
    int status = 0;
    const int code = readSecondStep(answer, reply, text, status);
    // A failure goes both to the callback and, as a failure report, to the delegate, with the same
    // code and text.
    if (code != 0) {
        callBackMethodWith(buildCallBackDicWith(code, text));
        reportFail(buildResDicWithErrorCode(code, text));
    } else if (auto d = appDelegate(); d && d->onSuccess) {
        int recorded = 0;
        if (auto result = storeLogin(userName, reply, recorded)) {
            // A second factor is asked for: the engine is free before the
            // application hears of it, so its answer can be sent at once.
            if (recorded != 0)
                postDestroy();
            callBackMethodWith(buildCallBackDicWith(recorded, text));
            reportSuccess(*result);
            if (recorded == 0) {
                // The session key is read back from the store storeLogin just wrote. The deferred
                // feedback holds a shared pointer, so the request still exists when it runs.
                std::string sessionKey = PersistentUtil::sharedInstance().stringForKey("SESSIONKEY");
                auto self = std::static_pointer_cast<ZELPtRequest>(shared_from_this());
                later([self, sessionKey] { self->feedBackWith(sessionKey); });
            }
        }
    }
    // The statistics close with the status readSecondStep chose, after the delegate has heard the
    // outcome.
    closeSecondStepStatistics(status, reply);
    postDestroy();
}

} // namespace pw
