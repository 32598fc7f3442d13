/*
 * Runs one GET of the stored URL, either blocking or through a connection whose handler stores the
 * answer and then calls the finish or fail operation. When m_showsNetworkActivity is set, both
 * paths turn the activity indicator on before the request and off after it. Both store either the
 * transport error or the body with its decoded text, and both cap the answer at kMaxAnswerBytes.
 * perform is the one gate through which the delegate's operations are called.
 */
#include "loginsdk/requests/ZELHttpRequest.h"

#include "platform/core/Log.h"
#include "platform/core/Text.h"
#include "platform/net/UrlConnection.h"
#include "platform/ui/Application.h"

namespace pw {

std::shared_ptr<ZELHttpRequest> ZELHttpRequest::initWithURL(std::string url) {
    return std::make_shared<ZELHttpRequest>(std::move(url));
}

void ZELHttpRequest::showNetStatus() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void ZELHttpRequest::hiddenNetStatus() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void ZELHttpRequest::startSynchronous() {
    // The indicator is one flag the frame reads; set from this thread, so a
    // request still running while the application ends waits on nothing.
    if (m_showsNetworkActivity)
        showNetStatus();
    // A time-out of 0 is passed on unchanged here, unlike in startAsynchronous.
    net::UrlResponse r = net::UrlConnection::get(m_url, m_timeOutSeconds, kMaxAnswerBytes);
    if (r.error) {
        m_error = r.error;
        m_errorCode = r.errorCode;
        core::Log::info("SomeThing%s", r.error->c_str());
    } else {
        m_responseData = std::move(r.body);
        m_responseEncoding = "UTF-8";
        m_responseString = core::text::decodeToUtf8(m_responseData, "UTF-8");
    }
    if (m_showsNetworkActivity)
        hiddenNetStatus();
}

void ZELHttpRequest::startAsynchronous() {
    if (m_showsNetworkActivity)
        showNetStatus();
    // Example: a time-out of 0 becomes 12 seconds; 30 stays 30.
    double timeout = m_timeOutSeconds == 0 ? 12 : m_timeOutSeconds;
    // The handler holds a shared pointer, so the request lives until its answer arrives even with
    // no other owner. shared_from_this requires the request to be owned by a shared_ptr already,
    // as initWithURL makes it.
    auto self = shared_from_this();
    auto done = [self](const net::UrlResponse& r) {
        // Released first, so a cancel after completion finds no connection.
        self->m_connection.reset();
        if (r.error) {
            self->m_error = r.error;
            self->m_errorCode = r.errorCode;
            self->perform(self->m_fail);
            if (self->m_showsNetworkActivity)
                hiddenNetStatus();
            return;
        }
        // Only the charset "gb2312" changes the decoding, to its superset GB18030. Any other
        // charset, or none, is read as UTF-8.
        self->m_responseEncoding = r.charset == "gb2312" ? "GB18030" : "UTF-8";
        self->m_responseData = r.body;
        self->m_responseString = core::text::decodeToUtf8(self->m_responseData, self->m_responseEncoding);
        self->perform(self->m_finish);
        if (self->m_showsNetworkActivity)
            hiddenNetStatus();
    };
    m_connection = net::UrlConnection::start(m_url, timeout, std::move(done), kMaxAnswerBytes);
}

void ZELHttpRequest::perform(const Selector& op) {
    if (!op)
        return;
    // Held for the call: the delegate cannot go while its operation runs.
    std::shared_ptr<void> delegate = m_delegate.lock();
    // Skips the operation only when a delegate was set and has since gone. A request that never
    // had a delegate always proceeds.
    if (m_hasDelegate && !delegate)
        return;
    op(*this);
}

void ZELHttpRequest::cancel() {
    if (m_connection)
        m_connection->cancel();
    // Reset after cancelling, so a second cancel does nothing.
    m_connection.reset();
}

} // namespace pw
