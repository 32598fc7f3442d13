/*
 * Builds self-check records for the account kit and drops them at once. The static helpers wrap a
 * callback dictionary or a login outcome in a fresh record and call recordContent on it. Once
 * addTarget has given a record an end operation, a successful request logs the response text and
 * calls that operation if the target still lives. A failed request is only logged.
 */
#include "loginsdk/AutoCheckContent.h"

#include "foundation/hosts/SiteHosts.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "platform/core/Log.h"

namespace pw {

// Self-check records are made out to the account service's test host, never
// to the live service the logins talk to.
AutoCheckContent::AutoCheckContent(std::string opName, core::Value args)
    : m_opName(std::move(opName)), m_args(std::move(args)),
      m_selfCheckUrl(SiteHosts::baseUrl(SiteHosts::Service::AccountTest) + "/zel/selfchk/send.shtm") {}

void AutoCheckContent::addTarget(std::weak_ptr<void> target, EndOperation end) {
    m_target = std::move(target);
    m_end = std::move(end);
}

void AutoCheckContent::recordSuccess(const ZELHttpRequest& request) {
    core::Log::info("response:%s", request.responseString().value_or("").c_str());
    // The target is held weakly, so a record never keeps it alive. An expired target or an empty
    // operation means no call is made.
    if (m_end && !m_target.expired())
        m_end(std::any());
}

void AutoCheckContent::recordFail(const ZELHttpRequest& request) {
    core::Log::info("recordFail:%s", request.error().value_or("").c_str());
}

void AutoCheckContent::callBackMethodWith(const core::Value& dict) {
    AutoCheckContent("callback", dict).recordContent();
}

core::Value AutoCheckContent::buildCallBackDicWith(int code, const std::optional<std::string>& msg) {
    return zel::buildCallBackDicWith(code, msg);
}

void AutoCheckContent::feedBackWith(bool loginOk, const std::string& token, int resultCode) {
    AutoCheckContent("loginFeedBack",
                     core::Value(core::Value::Map{{"loginOk", loginOk}, {"token", token}, {"resultCode", resultCode}}))
        .recordContent();
}

} // namespace pw
