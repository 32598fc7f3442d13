/*
 * Keeps one outgoing request per site client. Each new request first cancels and detaches the
 * previous one, then is built with this client as its delegate.
 */
#include "site/SiteAPIBase.h"

namespace pw {

SiteAPIBase::~SiteAPIBase() {
    // Without this, a request still in flight could outlive its client.
    cancelRequest();
}

void SiteAPIBase::setRequest(std::shared_ptr<RZHTTPRequest> request) {
    m_request = std::move(request);
}

void SiteAPIBase::cancelRequest() {
    if (m_request)
        m_request->clearDelegatesAndCancel();
    m_request.reset();
}

std::shared_ptr<RZHTTPRequest> SiteAPIBase::newRequest(const std::string& url, double timeOutSeconds,
                                                       uint64_t maxAnswerBytes, bool utf8Default) {
    cancelRequest();
    m_request = RZHTTPRequest::requestWithURL(url);
    // shared_from_this works only once a shared pointer owns the client. The weak delegate lets
    // the request end without keeping its client alive.
    m_request->setDelegate(std::weak_ptr<RQHTTPRequestDelegate>(shared_from_this()));
    m_request->setShowAccurateProgress(false);
    m_request->setTimeOutSeconds(timeOutSeconds);
    m_request->setMaxResponseBytes(maxAnswerBytes);
    m_request->setShowsNetworkActivity(m_showsNetworkActivity);
    if (utf8Default)
        m_request->setDefaultResponseEncoding("UTF-8");
    return m_request;
}

} // namespace pw
