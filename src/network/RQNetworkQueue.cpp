/*
 * Wraps a four-wide platform operation queue that starts suspended. It sends every request's
 * reports to one delegate through stored callbacks and sums upload and download progress over its
 * requests. addOperation sets up each request's progress accounting, may put a HEAD request ahead
 * of a GET, and makes this queue the request's reporter. Each report copies its callback under
 * m_mutex and calls it outside the lock, and only while the delegate is alive. The byte and
 * request counters are atomics that are updated without the lock.
 */
#include "network/RQNetworkQueue.h"

#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace pw {

// The queue must be owned by a shared_ptr, because addOperation uses weak_from_this and the
// failure and end reports use shared_from_this.
std::shared_ptr<RQNetworkQueue> RQNetworkQueue::queue() {
    return std::make_shared<RQNetworkQueue>();
}

RQNetworkQueue::RQNetworkQueue() : m_queue(std::make_unique<core::OperationQueue>(4, "RQNetworkQueue")) {
    m_queue->setSuspended(true);
}

// The list is swapped out under the lock, and each live request's queue is then cleared outside
// it, so those requests stop reporting here.
RQNetworkQueue::~RQNetworkQueue() {
    std::vector<std::weak_ptr<RQHTTPRequest>> added;
    {
        std::lock_guard lock(m_mutex);
        added.swap(m_added);
    }
    for (auto& w : added)
        if (auto r = w.lock())
            r->setQueue({});
    // The requests go on without the queue, each reporting to its own
    // delegate. A queue that runs is kept until what it holds has finished;
    // one never set going would run nothing, so what it holds ends cancelled.
    if (!m_queue->isSuspended() && m_queue->operationCount() > 0) {
        // The detached thread owns the operation queue until its operations finish, so the queue
        // outlives this object.
        std::shared_ptr<core::OperationQueue> left(std::move(m_queue));
        std::thread([left] { left->waitUntilAllOperationsAreFinished(); }).detach();
    }
}

void RQNetworkQueue::go() {
    m_queue->setSuspended(false);
}

bool RQNetworkQueue::isSuspended() const {
    return m_queue->isSuspended();
}

// Suspending again means requests added after reset wait for another go().
void RQNetworkQueue::reset() {
    cancelAllOperations();
    {
        std::lock_guard lock(m_mutex);
        m_delegate.reset();
        m_uploadProgressDelegate.reset();
        m_downloadProgressDelegate.reset();
        m_requestDidStartSelector = nullptr;
        m_requestDidReceiveResponseHeadersSelector = nullptr;
        m_requestDidFailSelector = nullptr;
        m_requestDidFinishSelector = nullptr;
        m_queueDidFinishSelector = nullptr;
    }
    m_queue->setSuspended(true);
}

// The byte counters restart at zero, so progress shown after a cancel counts only what is added
// afterwards.
void RQNetworkQueue::cancelAllOperations() {
    m_bytesUploadedSoFar = 0;
    m_totalBytesToUpload = 0;
    m_bytesDownloadedSoFar = 0;
    m_totalBytesToDownload = 0;
    m_queue->cancelAllOperations();
}

size_t RQNetworkQueue::operationCount() const {
    return m_queue->operationCount();
}

void RQNetworkQueue::setMaxConcurrentOperationCount(int count) {
    m_queue->setMaxConcurrentOperationCount(count);
}

int RQNetworkQueue::maxConcurrentOperationCount() const {
    return m_queue->maxConcurrentOperationCount();
}

void RQNetworkQueue::setDelegate(std::weak_ptr<RQHTTPRequestDelegate> delegate) {
    storeLocked(m_delegate, std::move(delegate));
}

void RQNetworkQueue::setRequestDidStartSelector(RequestSelector s) {
    storeLocked(m_requestDidStartSelector, std::move(s));
}

void RQNetworkQueue::setRequestDidReceiveResponseHeadersSelector(HeadersSelector s) {
    storeLocked(m_requestDidReceiveResponseHeadersSelector, std::move(s));
}

void RQNetworkQueue::setRequestWillRedirectSelector(RedirectSelector s) {
    storeLocked(m_requestWillRedirectSelector, std::move(s));
}

void RQNetworkQueue::setRequestDidFinishSelector(RequestSelector s) {
    storeLocked(m_requestDidFinishSelector, std::move(s));
}

void RQNetworkQueue::setRequestDidFailSelector(RequestSelector s) {
    storeLocked(m_requestDidFailSelector, std::move(s));
}

void RQNetworkQueue::setQueueDidFinishSelector(QueueSelector s) {
    storeLocked(m_queueDidFinishSelector, std::move(s));
}

void RQNetworkQueue::setUploadProgressDelegate(std::weak_ptr<RQProgressDelegate> d) {
    storeLocked(m_uploadProgressDelegate, d);
    resetProgressDelegate(d);
}

void RQNetworkQueue::setDownloadProgressDelegate(std::weak_ptr<RQProgressDelegate> d) {
    storeLocked(m_downloadProgressDelegate, d);
    resetProgressDelegate(d);
}

// The reset is posted to the main thread, and the delegate is looked up there. If the delegate is
// gone by then, nothing happens.
void RQNetworkQueue::resetProgressDelegate(const std::weak_ptr<RQProgressDelegate>& d) {
    core::RunLoop::runOnMain(
        [d] {
            if (auto p = d.lock(); p && p->handlesSetProgress())
                p->setProgress(0);
        },
        false);
}

void RQNetworkQueue::setUserInfo(RQUserInfo info) {
    storeLocked(m_userInfo, std::move(info));
}

RQUserInfo RQNetworkQueue::userInfo() const {
    std::lock_guard lock(m_mutex);
    return m_userInfo;
}

std::shared_ptr<RQHTTPRequestDelegate> RQNetworkQueue::liveDelegate() const {
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

// The HEAD request reports to this queue like any other request, with accurate progress on so that
// it learns sizes.
void RQNetworkQueue::addHEADOperation(const std::shared_ptr<RQHTTPRequest>& head) {
    head->setShowAccurateProgress(true);
    // Above every named priority: sizes are known before any download runs.
    head->setQueuePriority(static_cast<core::Operation::Priority>(10));
    head->setQueue(weak_from_this());
    m_queue->addOperation(head);
}

// Without accurate progress each request adds 1 to both totals, so three requests give totals of 3
// and progress counts whole requests. With accurate progress the post body is built here so that
// postLength is known.
void RQNetworkQueue::addOperation(const std::shared_ptr<RQHTTPRequest>& request) {
    if (!request)
        throw AttemptToAddInvalidRequest();
    ++m_requestsCount;
    if (m_showAccurateProgress) {
        request->buildPostBody();
        // A HEAD request is added only while the queue is still suspended. The dependency makes
        // the GET wait for its HEAD.
        if (request->requestMethod() == "GET" && m_queue->isSuspended()) {
            auto head = request->HEADRequest();
            addHEADOperation(head);
            request->addDependency(head);
            if (request->shouldResetDownloadProgress()) {
                std::weak_ptr<RQProgressDelegate> d;
                {
                    std::lock_guard lock(m_mutex);
                    d = m_downloadProgressDelegate;
                }
                resetProgressDelegate(d);
                // The flag is cleared after use, so adding the same request again does not zero
                // the delegate a second time.
                request->setShouldResetDownloadProgress(false);
            }
        }
        m_totalBytesToUpload += request->postLength();
    } else {
        m_totalBytesToDownload += 1;
        m_totalBytesToUpload += 1;
    }
    if (request->shouldResetUploadProgress()) {
        std::weak_ptr<RQProgressDelegate> d;
        {
            std::lock_guard lock(m_mutex);
            d = m_uploadProgressDelegate;
        }
        resetProgressDelegate(d);
        request->setShouldResetUploadProgress(false);
    }
    request->setShowAccurateProgress(m_showAccurateProgress);
    request->setQueue(weak_from_this());
    {
        std::lock_guard lock(m_mutex);
        // Requests long gone leave only expired entries: drop them whenever
        // the list has doubled, so a queue that serves thousands of requests
        // keeps a list as long as what is alive, at a constant cost per add.
        if (m_added.size() >= m_addedPruneAt) {
            std::erase_if(m_added, [](const std::weak_ptr<RQHTTPRequest>& w) { return w.expired(); });
            m_addedPruneAt = std::max<size_t>(64, m_added.size() * 2);
        }
        m_added.push_back(request);
    }
    m_queue->addOperation(request);
}

// The callback is called outside the lock, so it may call this queue's setters, which take
// m_mutex.
void RQNetworkQueue::requestStarted(RQHTTPRequest& r) {
    RequestSelector s;
    {
        std::lock_guard lock(m_mutex);
        s = m_requestDidStartSelector;
    }
    // The delegate is held for the call: a selector may drop its owner's
    // last reference to it.
    if (auto d = liveDelegate(); s && d)
        s(r);
}

void RQNetworkQueue::requestDidReceiveResponseHeaders(RQHTTPRequest& r, const RQHeaderMap& h) {
    HeadersSelector s;
    {
        std::lock_guard lock(m_mutex);
        s = m_requestDidReceiveResponseHeadersSelector;
    }
    if (auto d = liveDelegate(); s && d)
        s(r, h);
}

// True only when a redirect callback is set and the delegate is still alive.
bool RQNetworkQueue::handlesWillRedirect() const {
    std::lock_guard lock(m_mutex);
    return m_requestWillRedirectSelector && m_delegate.lock();
}

void RQNetworkQueue::requestWillRedirectToURL(RQHTTPRequest& r, const std::string& url) {
    RedirectSelector s;
    {
        std::lock_guard lock(m_mutex);
        s = m_requestWillRedirectSelector;
    }
    if (auto d = liveDelegate(); s && d)
        s(r, url);
}

void RQNetworkQueue::requestFinished(RQHTTPRequest& r) {
    requestEnded(r, &RQNetworkQueue::m_requestDidFinishSelector);
}

// The count is read after requestEnded has decremented it. For example, if one of three requests
// fails, 2 remain and everything is cancelled; if the last request fails, nothing is cancelled.
void RQNetworkQueue::requestFailed(RQHTTPRequest& r) {
    auto keepAlive = shared_from_this(); // through the cancelling below as well
    requestEnded(r, &RQNetworkQueue::m_requestDidFailSelector);
    if (m_shouldCancelAllRequestsOnFailure && m_requestsCount > 0)
        cancelAllOperations();
}

// A request has left the queue either way: tell the delegate, and when it was
// the last one, say the queue is done. The queue keeps itself and its
// delegate alive meanwhile since a selector may drop the last outside
// reference to either.
void RQNetworkQueue::requestEnded(RQHTTPRequest& r, RequestSelector RQNetworkQueue::*which) {
    // Each call sees its own decremented value, so when two requests end together on different
    // threads only the one that sees 0 reports that the queue has finished.
    int left = --m_requestsCount;
    RequestSelector s;
    QueueSelector q;
    {
        std::lock_guard lock(m_mutex);
        s = this->*which;
        q = m_queueDidFinishSelector;
    }
    auto keepAlive = shared_from_this();
    // Held through both calls: the first may drop the delegate's last
    // reference while the second still reaches it.
    auto delegate = liveDelegate();
    if (s && delegate)
        s(r);
    // The queue-finished callback also needs a live delegate, so it is skipped when the delegate
    // went away earlier.
    if (left == 0 && q && delegate)
        q(*this);
}

// Authentication goes straight to the delegate's own methods, not through stored callbacks, and
// answers false once the delegate is gone.
bool RQNetworkQueue::handlesAuthenticationNeeded() const {
    auto d = liveDelegate();
    return d && d->handlesAuthenticationNeeded();
}

void RQNetworkQueue::authenticationNeededForRequest(RQHTTPRequest& r) {
    if (auto d = liveDelegate(); d && d->handlesAuthenticationNeeded())
        d->authenticationNeededForRequest(r);
}

bool RQNetworkQueue::handlesProxyAuthenticationNeeded() const {
    auto d = liveDelegate();
    return d && d->handlesProxyAuthenticationNeeded();
}

void RQNetworkQueue::proxyAuthenticationNeededForRequest(RQHTTPRequest& r) {
    if (auto d = liveDelegate(); d && d->handlesProxyAuthenticationNeeded())
        d->proxyAuthenticationNeededForRequest(r);
}

// The atomic += returns the new sum, so soFar includes this call's bytes even while other requests
// add theirs at the same time.
void RQNetworkQueue::requestDidReceiveBytes(RQHTTPRequest&, int64_t bytes) {
    uint64_t soFar = (m_bytesDownloadedSoFar += static_cast<uint64_t>(bytes));
    std::weak_ptr<RQProgressDelegate> d;
    {
        std::lock_guard lock(m_mutex);
        d = m_downloadProgressDelegate;
    }
    if (!d.expired())
        RQHTTPRequest::updateProgressIndicator(d, soFar, m_totalBytesToDownload);
}

void RQNetworkQueue::requestDidSendBytes(RQHTTPRequest&, int64_t bytes) {
    uint64_t soFar = (m_bytesUploadedSoFar += static_cast<uint64_t>(bytes));
    std::weak_ptr<RQProgressDelegate> d;
    {
        std::lock_guard lock(m_mutex);
        d = m_uploadProgressDelegate;
    }
    if (!d.expired())
        RQHTTPRequest::updateProgressIndicator(d, soFar, m_totalBytesToUpload);
}

// The totals grow as requests report more to send or receive. cancelAllOperations sets them back
// to zero.
void RQNetworkQueue::requestIncrementDownloadSizeBy(RQHTTPRequest&, int64_t bytes) {
    m_totalBytesToDownload += static_cast<uint64_t>(bytes);
}

void RQNetworkQueue::requestIncrementUploadSizeBy(RQHTTPRequest&, int64_t bytes) {
    m_totalBytesToUpload += static_cast<uint64_t>(bytes);
}

// The copy is a new suspended queue with the same delegate, callbacks, progress delegates, flags
// and user info. It has none of the requests, zeroed counters and the default width of four.
std::shared_ptr<RQNetworkQueue> RQNetworkQueue::copy() const {
    auto q = queue();
    std::lock_guard lock(m_mutex);
    q->m_delegate = m_delegate;
    q->m_requestDidStartSelector = m_requestDidStartSelector;
    q->m_requestDidReceiveResponseHeadersSelector = m_requestDidReceiveResponseHeadersSelector;
    q->m_requestWillRedirectSelector = m_requestWillRedirectSelector;
    q->m_requestDidFinishSelector = m_requestDidFinishSelector;
    q->m_requestDidFailSelector = m_requestDidFailSelector;
    q->m_queueDidFinishSelector = m_queueDidFinishSelector;
    q->m_uploadProgressDelegate = m_uploadProgressDelegate;
    q->m_downloadProgressDelegate = m_downloadProgressDelegate;
    q->m_shouldCancelAllRequestsOnFailure = m_shouldCancelAllRequestsOnFailure.load();
    q->m_showAccurateProgress = m_showAccurateProgress.load();
    q->m_userInfo = m_userInfo;
    return q;
}

} // namespace pw
