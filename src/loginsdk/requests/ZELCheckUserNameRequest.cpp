#include "loginsdk/requests/ZELCheckUserNameRequest.h"

#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"

namespace pw {

ZELCheckUserNameRequest::ZELCheckUserNameRequest() {
    url = zelConfig::shareZelConfig().dynamicWith("username/existence.shtm");
    optCmd = ZelOpUserNameCheck;
}

void ZELCheckUserNameRequest::startRequest() {
    std::string appId = std::to_string(delegateAppId());
    // A name holding "&" or "=" must not split the query.
    send(url + "?username=" + LogUtil::urlEncodeValue(userName) + "&appId=" + appId +
             "&clientVersion=2.3.0&endpointOS=ios",
         [](ZelRequestBody& base, const std::optional<std::string>& answer, const std::string&) {
             auto& self = static_cast<ZELCheckUserNameRequest&>(base);
             // A network failure or an answer that is no JSON object ends
             // without a report; missing "Result" and "resultCode" read as 0.
             auto json = zel::parseAnswerObject(answer);
             if (json && zel::intField(*json, "Result").value_or(0) != 0) {
                 self.reportFail(self.getResDicWithErrorCode(zel::UnknownError));
             } else if (json) {
                 const auto code = zel::intField(*json, "resultCode").value_or(0);
                 // The flag as a boolean: true, or a non-zero number.
                 const SdkJsonValue* flag = json->get("existing");
                 const bool existing =
                     flag && (flag->boolean() ? *flag->boolean() : flag->intValue().value_or(0) != 0);
                 if (code == 0 && !existing)
                     self.reportSuccess(self.getResDicWithErrorCode(0));
                 else if (code == 0)
                     self.reportFail(self.getResDicWithErrorCode(zel::UserNameExists));
                 else
                     self.reportFail(
                         self.buildResDicWithErrorCode(static_cast<int>(code), zel::textField(*json, "resultMsg")));
             }
             self.postDestroy();
         });
}

} // namespace pw
