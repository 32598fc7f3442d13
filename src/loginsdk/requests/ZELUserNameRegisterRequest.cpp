/*
 * Registers a new account name once guid and key are set. getGuidFinish encrypts the
 * length-prefixed name and password with key and sends them to the register service together with
 * the URL-encoded GUID. The handler turns the answer into at most one success or failure report
 * and then calls postDestroy.
 */
#include "loginsdk/requests/ZELUserNameRegisterRequest.h"

#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/cipher/OADes.h"
#include "loginsdk/StringUtil.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"

namespace pw {
ZELUserNameRegisterRequest::ZELUserNameRegisterRequest() {
    url = zelConfig::shareZelConfig().dynamicWith("username/register.shtm");
    optCmd = ZelOpRegister;
}

void ZELUserNameRegisterRequest::getGuidFinish() {
    // Each value is length-prefixed before it is encrypted, and the ciphertext goes into the query
    // as Encrypt returns it, with no URL encoding.
    std::string name = tarvzel::Encrypt(key, StringUtil::lengthPrefixed(userName));
    std::string password = tarvzel::Encrypt(key, StringUtil::lengthPrefixed(pwd));
    std::string appId = std::to_string(delegateAppId());
    send(url + "?guid=" + LogUtil::urlEncodeValue(guid) + "&username=" + name + "&appId=" + appId +
             "&password=" + password + "&clientVersion=2.3.0&endpointOS=ios",
         [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
             auto& self = static_cast<ZELUserNameRegisterRequest&>(base);
             auto json = zel::parseAnswerObject(answer);
             // A network failure ends without a report; missing "Result" and
             // "resultCode" read as 0.
             if (!answer) {
                 // the delegate hears nothing
             } else if (!json) {
                 // Text that is no JSON object is reported as ServerFailed with an empty text.
                 self.reportFail(self.buildResDicWithErrorCode(zel::ServerFailed, ""));
             } else if (zel::intField(*json, "Result").value_or(0) != 0) {
                 self.reportFail(self.getResDicWithErrorCode(zel::UnknownError));
             } else if (auto code = zel::intField(*json, "resultCode").value_or(0); code != 0) {
                 self.reportFail(self.buildResDicWithErrorCode(static_cast<int>(code), zel::textField(*json, "resultMsg")));
             } else {
                 self.reportSuccess(self.getResDicWithErrorCode(0));
             }
             // Reached on every path, including the network failure that reports nothing.
             self.postDestroy();
         });
}

} // namespace pw
