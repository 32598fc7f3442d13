/*
 * Asks the site once whether a newer build exists, and answers with one of three notifications: a
 * new version with its name, link and description, no new version, or a failed check.
 */
#include "site/CheckVersion.h"

#include "foundation/codec/JSONCodec.h"
#include "foundation/hosts/SiteHosts.h"
#include "platform/core/NotificationCenter.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteRecords.h"

namespace pw {

void CheckVersion::checkVersion() {
    auto request = newRequest(SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/PagewelliOSUpdate.txt", 30,
                              AnswerBounds::kShort);
    request->startAsynchronous();
}

void CheckVersion::requestFinished(RQHTTPRequest& request) {
    auto& nc = core::NotificationCenter::defaultCenter();
    // Only a request that failed is a failed check; an answer that is no
    // descriptor (an error page too) means no new version.
    std::optional<VersionDescriptorReply> reply;
    if (auto bytes = request.responseData())
        reply = mutableObjectFromJSONStringWithParseOptions(*bytes, 4);
    const core::Value& code = reply ? (*reply)["versionCode"] : core::Value::null();
    int64_t versionCode = code.asInt().value_or(0);
    // The site may send versionCode as a number or as text; text such as "16" is read as 16, and
    // text with no leading digits reads as 0.
    if (auto s = code.asString())
        versionCode = std::strtoll(s->c_str(), nullptr, 10);
    if (reply && reply->isMap() && versionCode > kVersionCode) {
        VersionNote note = core::Value::map();
        // Each field that is missing or is not text is posted as an empty string, so receivers
        // always find all three keys.
        for (const char* key : {"versionName", "url", "description"})
            note.set(key, (*reply)[key].asString().value_or(""));
        nc.post("NSNotificationCenter_NewVersionAvailable", std::move(note));
        return;
    }
    nc.post("NSNotificationCenter_NoNewVersion");
}

void CheckVersion::requestFailed(RQHTTPRequest&) {
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_VersionCheckFailed");
}

} // namespace pw
