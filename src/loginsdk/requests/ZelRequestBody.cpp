/*
 * Gives every request class its shared plumbing: reaching the application through the weak facade,
 * building result records, sending GET requests and running the guid fetch. Both send and getGuid
 * keep the request alive by capturing a shared pointer to it in the HTTP callbacks, and hold the
 * HTTP request in m_http until it ends, so the object must already be owned by a shared_ptr when
 * either is called. A request ends by posting the "destroy" notification. The guid fetch posts it
 * on each failure, but on success leaves the rest to getGuidFinish.
 */
#include "loginsdk/requests/ZelRequestBody.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/ZelAnswer.h"
#include "loginsdk/json/SdkJsonParser.h"
#include "loginsdk/StringUtil.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zelConfig.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"

namespace pw {

std::string ZelRequestBody::buildSessionId() const {
    return StringUtil::buildRequestSessionId(verfiCode);
}

std::shared_ptr<zelDelegate> ZelRequestBody::appDelegate() const {
    // Empty once the facade has gone, so nothing then reaches the application and reportFail and
    // reportSuccess do nothing.
    auto facade = delegate.lock();
    return facade ? facade->getZelDelegate() : nullptr;
}

uint32_t ZelRequestBody::delegateAppId() const {
    auto facade = delegate.lock();
    return facade ? facade->getAppId() : 0;
}

uint32_t ZelRequestBody::delegateAreaId() const {
    auto facade = delegate.lock();
    return facade ? facade->getAreaId() : 0;
}

core::Value ZelRequestBody::buildCallBackDicWith(int code, const std::optional<std::string>& msg) const {
    // The log line is written before the record is built, with a missing text logged as empty.
    core::Log::info("code:%d msg:%s", code, msg.value_or("").c_str());
    return zel::buildCallBackDicWith(code, msg);
}

core::Value ZelRequestBody::getResDicWithErrorCode(int code) const {
    return zel::getPlainResDicWithErrorCode(code);
}

core::Value ZelRequestBody::buildResDicWithErrorCode(int code, const std::optional<std::string>& msg) const {
    return zel::buildResDicWithErrorCode(code, msg);
}

void ZelRequestBody::callBackMethodWith(const core::Value& dict) const {
    AutoCheckContent::callBackMethodWith(dict);
}

void ZelRequestBody::reportFail(const core::Value& result) const {
    if (auto d = appDelegate(); d && d->onFail)
        d->onFail(static_cast<int>(optCmd), result);
}

void ZelRequestBody::reportSuccess(const core::Value& result) const {
    if (auto d = appDelegate(); d && d->onSuccess)
        d->onSuccess(static_cast<int>(optCmd), result);
}

void ZelRequestBody::send(const std::string& address, AnswerHandler handler) {
    // shared_from_this requires that a shared_ptr already owns this object; it also keeps the
    // object alive for as long as the callbacks hold it.
    auto self = shared_from_this();
    m_http = ZELHttpRequest::initWithURL(address);
    m_http->setDelegate(std::weak_ptr<void>(self));
    m_http->setShowsNetworkActivity(showsNetworkActivityFor(appDelegate()));
    m_http->setDidFinishSelector([self, handler](ZELHttpRequest& r) {
        // m_http is dropped before the handler runs, which breaks the loop of this object holding
        // the request whose callback holds this object. A finished request with no body reaches
        // the handler as an empty string, not as nullopt.
        self->m_http.reset();
        handler(*self, r.responseString().value_or(""), "");
    });
    m_http->setDidFailSelector([self, handler](ZELHttpRequest& r) {
        self->m_http.reset();
        handler(*self, std::nullopt, r.error().value_or("network failure"));
    });
    m_http->startAsynchronous();
}

void ZelRequestBody::postDestroy() {
    // Carries this as the sender and no payload.
    core::NotificationCenter::defaultCenter().post("destroy", {}, this);
}

void ZelRequestBody::later(std::function<void()> fn) {
    core::RunLoop::current().postAfter(0.5, std::move(fn));
}

void ZelRequestBody::getGuid() {
    // The config's uuid goes into the imsi parameter; without one it is sent empty, as
    // "...&imsi=&smsp=".
    std::string mac = zelConfig::shareZelConfig().uuid().value_or("");
    auto self = shared_from_this();
    m_http = ZELHttpRequest::initWithURL(zelConfig::shareZelConfig().guidUrl + "?endpointOS=ios&optype=201&imsi=" +
                                         mac + "&smsp=");
    m_http->setDelegate(std::weak_ptr<void>(self));
    m_http->setShowsNetworkActivity(showsNetworkActivityFor(appDelegate()));
    m_http->setDidFinishSelector([self](ZELHttpRequest& r) { self->guidRequestSuccess(r); });
    m_http->setDidFailSelector([self](ZELHttpRequest& r) { self->guidRequestFail(r); });
    m_http->startAsynchronous();
}

void ZelRequestBody::guidRequestSuccess(ZELHttpRequest& request) {
    // The answer is copied before m_http is released, so nothing read afterwards depends on the
    // HTTP request object.
    std::string answer = request.responseString().value_or("");
    m_http.reset();
    SdkJsonParser parser;
    auto json = parser.objectWithString(answer);
    core::Value failure;
    // Missing "Result" and "resultCode" read as 0.
    if (!json || !json->dictionary()) {
        // An answer that is not a JSON object counts as a network error and, unlike the two
        // failures below, does not call getGuidFail.
        failure = getResDicWithErrorCode(zel::NetworkError);
    } else if (zel::intField(*json, "Result").value_or(0) != 0) {
        // A non-zero Result fails with GuidFailed and a fixed text. A non-zero resultCode instead
        // fails with the service's own code and message.
        getGuidFail();
        failure = buildResDicWithErrorCode(zel::GuidFailed, "guid获取失败");
    } else if (auto code = zel::intField(*json, "resultCode").value_or(0); code != 0) {
        getGuidFail();
        failure = buildResDicWithErrorCode(static_cast<int>(code), zel::textField(*json, "resultMsg"));
    } else {
        const SdkJsonValue* g = json->get("guid");
        const SdkJsonValue* k = json->get("key");
        // A missing or non-text guid or key becomes empty rather than failing the fetch.
        guid = g ? g->text().value_or("") : "";
        key = k ? k->text().value_or("") : "";
        // Success returns without posting destroy, and getGuidFinish carries the request on.
        getGuidFinish();
        return;
    }
    // Each failed answer ends here: the application hears of it under optCmd, then the engine is
    // freed.
    reportFail(failure);
    postDestroy();
}

void ZelRequestBody::guidRequestFail(ZELHttpRequest&) {
    // A transport failure gets the same ending as a failed answer, with GuidFailed and the error
    // table's text.
    m_http.reset();
    getGuidFail();
    reportFail(getResDicWithErrorCode(zel::GuidFailed));
    postDestroy();
}

} // namespace pw
