/*
 * Logs in again with the stored session key instead of a password. The first request fetches a
 * GUID and KeyWord through ZELPtRequest::readFirstStep. getGuidFinish persists them and sends the
 * URL-encoded GUID and SESSIONKEY (RequestCode 205), and answerSecondStep stores the new session
 * and reports the outcome. Statistics events 40 and 41 cover the first step, and 52 and 42 are
 * opened for the second. The helpers follow the password login's but use their own event numbers
 * and error mapping.
 */
#include "loginsdk/requests/ZelPtAutoLogin.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/GlobalConstants.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zel_two.h"

namespace pw {

ZelPtAutoLogin::ZelPtAutoLogin() {
    url = zelConfig::shareZelConfig().redirectUrl;
    optCmd = ZelOpAutoLogin;
}

// Event 40 is recorded only on failure, event 41 on either outcome; then both are ended and
// flushed.
void ZelPtAutoLogin::closeFirstStep(bool failed) {
    LogUtil& stats = LogUtil::sharedInstance();
    if (failed)
        stats.recordOfEventId(40, [](DataCollectionRecord& r) {
            r.eventCode = 40;
            r.actionId = 0;
            r.statusCode = zel::GuidFailed;
        });
    stats.recordOfEventId(41, [](DataCollectionRecord& r) {
        r.eventCode = 40;
        r.actionId = 110;
        r.statusCode = zel::GuidFailed;
    });
    stats.endCollectionWithEventId(40);
    stats.endCollectionWithEventId(41);
    stats.flush();
}

void ZelPtAutoLogin::startRequest() {
    LogUtil::sharedInstance().startCollectWithEventId(40);
    LogUtil::sharedInstance().startCollectWithEventId(41);
    send(url + "?requestcode=204",
         [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
             auto& self = static_cast<ZelPtAutoLogin&>(base);
             int code = 0;
             std::optional<std::string> text;
             // On success the handler returns without postDestroy, keeping the request alive for
             // the second step.
             if (ZELPtRequest::readFirstStep(self, answer, code, text)) {
                 self.closeFirstStep(false);
                 self.getGuidFinish();
                 return;
             }
             // getGuidFail runs before the failure is reported to the delegate.
             self.getGuidFail();
             self.reportFail(self.buildResDicWithErrorCode(code, text));
             self.closeFirstStep(true);
             self.postDestroy();
         });
}

void ZelPtAutoLogin::getGuidFinish() {
    PersistentUtil& store = PersistentUtil::sharedInstance();
    store.setValue(guid, "ptguid");
    store.setValue(key, "ptkey");
    LogUtil::sharedInstance().startCollectWithEventId(52);
    LogUtil::sharedInstance().startCollectWithEventId(42);
    // The persisted SESSIONKEY, URL-encoded, takes the place of the password login's encrypted
    // account and password.
    std::string query = url + "?guid=" + LogUtil::urlEncodeValue(guid) + "&AppID=" + std::to_string(delegateAppId()) +
                        "&AreaID=" + std::to_string(delegateAreaId()) +
                        "&clientVersion=2.3.0&SessionKey=" + LogUtil::urlEncodeValue(store.stringForKey("SESSIONKEY")) +
                        "&AutoLogin=1&SaveTime=30&RequestCode=205";
    send(query, [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
        static_cast<ZelPtAutoLogin&>(base).answerSecondStep(answer);
    });
}

// A missing answer gives NetworkError and text that is no JSON object gives ServerFailed; in those
// two cases recorded stays empty. On the other paths recorded holds the text, or an empty string
// when there is none. Example: RetValue=3 with DescMsg=x gives code 3, with text and recorded both
// "x".
int ZelPtAutoLogin::readSecondStep(const std::optional<std::string>& answer, Reply& reply,
                                   std::optional<std::string>& text, std::string& recorded) {
    auto json = zel::parseAnswerObject(answer);
    auto fields = json ? zel_two::ptStringParserWithString(zel::textField(*json, "resultMsg")) : std::nullopt;
    reply = fields.value_or(Reply{});
    int code;
    if (!answer) {
        code = zel::NetworkError;
        text = zel::errorText(code);
    } else if (!json) {
        code = zel::ServerFailed;
        text = zel::errorText(code);
    } else if (zel::intField(*json, "Result").value_or(0) != 0) { // missing reads as 0
        code = zel::UnknownError;
        text = zel::errorText(code);
        recorded = text.value_or("");
    } else if (!reply.count("RetValue")) {
        code = zel::ServerFailed;
        text = zel::errorText(code);
        recorded = text.value_or("");
    } else {
        code = std::atoi(reply["RetValue"].c_str());
        // A missing text stays missing: the answer reads "未知错误信息".
        if (auto it = reply.find("DescMsg"); it != reply.end())
            text = it->second;
        recorded = text.value_or("");
    }
    return code;
}

// operator[] reads a missing SessionID as empty. The globals then take the empty id, while the
// configuration keeps its old one. SESSIONKEY is written whether or not the reply carried it.
void ZelPtAutoLogin::storeSession(Reply& reply) {
    std::string sessionId = reply["SessionID"];
    if (reply.count("SessionID"))
        zelConfig::shareZelConfig().setSessionId(sessionId);
    PersistentUtil::sharedInstance().setValue(reply["SESSIONKEY"], "SESSIONKEY");
    GlobalConstants::sharedInstance().update([&](GlobalValues& v) { v.currentSessionId = sessionId; });
}

void ZelPtAutoLogin::closeSecondStep(int code) {
    LogUtil& stats = LogUtil::sharedInstance();
    stats.recordOfEventId(52, [code](DataCollectionRecord& r) {
        r.eventCode = 40;
        r.actionId = 120;
        r.statusCode = code;
    });
    stats.recordOfEventId(50, [code](DataCollectionRecord& r) {
        r.eventCode = 40;
        r.actionId = 0;
        r.statusCode = code;
    });
    stats.endCollectionWithEventId(52);
    stats.endCollectionWithEventId(42);
    stats.flush();
}

void ZelPtAutoLogin::feedBackWith(const std::string& token) {
    AutoCheckContent::feedBackWith(false, token, 0);
}

void ZelPtAutoLogin::answerSecondStep(const std::optional<std::string>& answer) {
    Reply reply;
    std::optional<std::string> text;
    std::string recorded;
    const int code = readSecondStep(answer, reply, text, recorded);
    // On failure and on success alike, the callback then receives recorded, and the statistics
    // close with the code.
    if (code != 0) {
        reportFail(buildResDicWithErrorCode(code, text));
    } else {
        storeSession(reply);
        reportSuccess(buildResDicWithErrorCode(0, text));
    }
    callBackMethodWith(AutoCheckContent::buildCallBackDicWith(code, recorded));
    // Feedback is deferred with the session key storeSession just wrote and holds a shared pointer
    // to the request.
    if (code == 0) {
        std::string sessionKey = PersistentUtil::sharedInstance().stringForKey("SESSIONKEY");
        auto self = std::static_pointer_cast<ZelPtAutoLogin>(shared_from_this());
        later([self, sessionKey] { self->feedBackWith(sessionKey); });
    }
    closeSecondStep(code);
    postDestroy();
}

} // namespace pw
