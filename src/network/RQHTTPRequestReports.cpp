/*
 * Reports a request's start, response headers, redirects, finish, failure and received data to its
 * delegate (selector first, else its method), its current block and its queue, and asserts each
 * report runs on the callback thread. Progress goes by its own route: byte counters become steps
 * delivered to the queue and the upload or download progress delegate, a fraction for the
 * indicator, and optional byte blocks. Progress receivers are weak fields read under
 * m_cancelledLock when the call arrives, and every setProgress call is serialized by one
 * process-wide lock.
 */
#include "network/RQHTTPRequest.h"

#include "network/RQDataDecompressor.h"
#include "platform/core/Assert.h"
#include "platform/core/RunLoop.h"

#include <algorithm>

// What a request tells its delegate, blocks, queue and progress receivers.
// Each report runs where the request's callbacks go (deliver) and reads its
// receivers then, so one cleared meanwhile is not called.

namespace pw {

// A PAC file request passes this check on whatever thread it runs, since its reports are made
// directly rather than delivered.
bool RQHTTPRequest::onCallbackThread() const {
    return m_isPACFileRequest || core::RunLoop::isMainThread();
}

// One mutex shared by all requests; it serializes every setProgress call on an indicator.
std::mutex& RQHTTPRequest::completionLock() {
    static std::mutex* lock = new std::mutex(); // lives to the end of the process
    return *lock;
}

// Shared order for start, finish and failure: the delegate (selector if set, else the member
// function), then the block picked from m_blocks by member pointer, then the queue with the same
// member function. Each receiver is optional.
void RQHTTPRequest::report(const Selector& selector, void (RQHTTPRequestDelegate::*call)(RQHTTPRequest&),
                           Block Blocks::*block) {
    PW_ASSERT_MSG(onCallbackThread(), "reports run on the main thread");
    if (auto d = delegate()) {
        if (selector)
            selector(*d, *this);
        else
            ((*d).*call)(*this);
    }
    if (auto b = currentBlock(m_blocks.*block))
        b();
    if (auto q = queue())
        ((*q).*call)(*this);
}

// The reports below run on the main thread while the network thread may be
// setting the error under the request's lock: they read it through error().
void RQHTTPRequest::requestStarted() {
    // A request that already has an error, or works for a main request, reports nothing; the main
    // request reports for itself.
    if (error() || m_mainRequest)
        return;
    report(m_didStartSelector, &RQHTTPRequestDelegate::requestStarted, &Blocks::startedBlock);
}

// The headers come by value, a copy taken on the network thread, so later changes to the request's
// map do not reach receivers.
void RQHTTPRequest::requestReceivedResponseHeaders(RQHeaderMap headers) {
    PW_ASSERT_MSG(onCallbackThread(), "reports run on the main thread");
    if (error() || m_mainRequest)
        return;
    if (auto d = delegate()) {
        if (m_didReceiveResponseHeadersSelector)
            m_didReceiveResponseHeadersSelector(*d, *this, headers);
        else
            d->requestDidReceiveResponseHeaders(*this, headers);
    }
    if (auto b = currentBlock(m_blocks.headersReceivedBlock))
        b(headers);
    if (auto q = queue())
        q->requestDidReceiveResponseHeaders(*this, headers);
}

// A redirect goes to the delegate and its block only, never to the queue.
void RQHTTPRequest::requestRedirected() {
    PW_ASSERT_MSG(onCallbackThread(), "reports run on the main thread");
    if (error() || m_mainRequest)
        return;
    if (auto d = delegate())
        d->requestRedirected(*this);
    if (auto b = currentBlock(m_blocks.requestRedirectedBlock))
        b();
}

void RQHTTPRequest::requestWillRedirectToURL(const std::string& url) {
    PW_ASSERT_MSG(onCallbackThread(), "reports run on the main thread");
    if (error() || m_mainRequest)
        return;
    // The selector wins; otherwise the delegate is called only if it declares it handles this. The
    // queue is asked on its own, whatever the delegate did.
    if (auto d = delegate(); d && m_willRedirectSelector)
        m_willRedirectSelector(*d, *this, url);
    else if (d && d->handlesWillRedirect())
        d->requestWillRedirectToURL(*this, url);
    if (auto q = queue(); q && q->handlesWillRedirect())
        q->requestWillRedirectToURL(*this, url);
}

void RQHTTPRequest::reportFinished() {
    // Finish is suppressed on error, while reportFailure has no guard, so a failure reaches its
    // receivers even with an error set.
    if (m_mainRequest || error())
        return;
    report(m_didFinishSelector, &RQHTTPRequestDelegate::requestFinished, &Blocks::completionBlock);
}

void RQHTTPRequest::reportFailure() {
    report(m_didFailSelector, &RQHTTPRequestDelegate::requestFailed, &Blocks::failureBlock);
}

// Data skips the error and main-request guards and the queue; the delegate gets it only through a
// selector or if it handles received data.
void RQHTTPRequest::passOnReceivedData(std::string data) {
    PW_ASSERT_MSG(onCallbackThread(), "reports run on the main thread");
    if (auto d = delegate(); d && m_didReceiveDataSelector)
        m_didReceiveDataSelector(*d, *this, data);
    else if (d && d->handlesReceivedData())
        d->requestDidReceiveData(*this, data);
    if (auto b = currentBlock(m_blocks.dataReceivedBlock))
        b(data);
}

// Each progress call goes out twice: once to the queue and once to the download or upload progress
// delegate, by direction.
void RQHTTPRequest::deliverProgress(bool download, ProgressCall call) {
    performSelector(call, ProgressReceiver::Queue, self());
    performSelector(call,
                    download ? ProgressReceiver::DownloadProgressDelegate : ProgressReceiver::UploadProgressDelegate,
                    self());
}

void RQHTTPRequest::performSelector(ProgressCall call, ProgressReceiver target,
                                    std::shared_ptr<RQHTTPRequest> callerToRetain) {
    // Only the field is named here: the receiver is read where the call
    // arrives. The caller is kept alive until then.
    RQHTTPRequest& request = *callerToRetain;
    // The shared pointer is moved into the lambda, so the request lives until the delivered call
    // runs, even if released meanwhile.
    request.deliver([call = std::move(call), target, keep = std::move(callerToRetain)] {
        performInvocation(call, target, keep);
    });
}

void RQHTTPRequest::performInvocation(const ProgressCall& call, ProgressReceiver target,
                                      std::shared_ptr<RQHTTPRequest> releasingObject) {
    // The receiver is read now, not when the call was made: one cleared
    // meanwhile is not called.
    std::shared_ptr<RQProgressDelegate> receiver;
    {
        // The weak receiver fields are read under the lock; the call itself runs after the lock is
        // released.
        std::lock_guard lock(releasingObject->m_cancelledLock);
        switch (target) {
        case ProgressReceiver::Queue:
            receiver = releasingObject->m_queue.lock();
            break;
        case ProgressReceiver::DownloadProgressDelegate:
            receiver = releasingObject->m_downloadProgressDelegate.lock();
            break;
        case ProgressReceiver::UploadProgressDelegate:
            receiver = releasingObject->m_uploadProgressDelegate.lock();
            break;
        }
    }
    if (receiver)
        call(*receiver, *releasingObject);
}

void RQHTTPRequest::performBlockOnMainThread(std::function<void()> block) {
    deliver([block = std::move(block)] { callBlock(block); });
}

void RQHTTPRequest::callBlock(const std::function<void()>& block) {
    block();
}

void RQHTTPRequest::updateProgressIndicator(const std::weak_ptr<RQProgressDelegate>& indicator, uint64_t progress,
                                            uint64_t total) {
    // A zero total reports 0 instead of dividing by zero; 300 of 1200 gives 0.25.
    double value = total == 0 ? 0.0 : static_cast<double>(progress) / static_cast<double>(total);
    // Unlike setIndicator, this posts straight to the main run loop and holds the indicator
    // weakly, keeping no request alive.
    core::RunLoop::runOnMain(
        [indicator, value] {
            if (auto p = indicator.lock(); p && p->handlesSetProgress()) {
                std::lock_guard lock(completionLock());
                p->setProgress(static_cast<float>(value));
            }
        },
        false);
}

void RQHTTPRequest::setIndicator(bool download, uint64_t progress, uint64_t total) {
    double value = total == 0 ? 0.0 : static_cast<double>(progress) / static_cast<double>(total);
    deliver([keep = self(), download, value] {
        std::shared_ptr<RQProgressDelegate> p;
        {
            std::lock_guard lock(keep->m_cancelledLock);
            p = download ? keep->m_downloadProgressDelegate.lock() : keep->m_uploadProgressDelegate.lock();
        }
        if (p && p->handlesSetProgress()) {
            std::lock_guard lock(completionLock());
            p->setProgress(static_cast<float>(value));
        }
    });
}

void RQHTTPRequest::updateProgressIndicators() {
    if (m_mainRequest)
        return;
    // Without accurate progress, indicators update once only: after completion, before any update;
    // the step-of-1 branches set m_updatedProgress to stop repeats.
    if (!m_showAccurateProgress && !(m_complete && !m_updatedProgress))
        return;
    updateUploadProgress();
    updateDownloadProgress();
}

void RQHTTPRequest::updateDownloadProgress() {
    // Waits for headers, skips an answer being redirected, and with no content length waits until
    // complete.
    if (!m_haveExaminedHeaders || m_needsRedirect || (m_contentLength == 0 && !m_complete))
        return;
    // Bytes from an earlier partial download count, so the total is content length plus partial
    // size.
    uint64_t soFar = m_totalBytesRead + m_partialDownloadSize;
    int64_t step;
    if (m_showAccurateProgress && m_contentLength) {
        // The step is the change since the last report: last 4000, now 6500 gives 2500. Zero means
        // nothing new, so nothing is sent.
        step = static_cast<int64_t>(soFar) - static_cast<int64_t>(m_lastBytesRead);
        if (step == 0)
            return;
    } else {
        // Without accurate progress a request counts as one unit, matching the increment of 1 in
        // countDownloadSize.
        step = 1;
        m_updatedProgress = true;
    }
    deliverProgress(true, [step](RQProgressDelegate& p, RQHTTPRequest& r) { p.requestDidReceiveBytes(r, step); });
    setIndicator(true, soFar, m_contentLength + m_partialDownloadSize);
    if (m_blocks.bytesReceivedBlock)
        deliverBlock(&Blocks::bytesReceivedBlock, static_cast<uint64_t>(step),
                     static_cast<uint64_t>(m_contentLength + m_partialDownloadSize));
    // Recorded after delivery so the next step measures from here.
    m_lastBytesRead = soFar;
}

void RQHTTPRequest::updateUploadProgress() {
    if (m_cancelled || m_totalBytesSent == 0)
        return;
    // The first time bytes sent fall short of the post length, that count is kept as the buffer
    // size and taken off the upload size: 32768 of 100000 sent decrements it by 32768, and the
    // indicator shows (sent − 32768) / (100000 − 32768).
    if (m_uploadBufferSize == 0 && m_totalBytesSent != m_postLength) {
        m_uploadBufferSize = m_totalBytesSent;
        incrementUploadSizeBy(-static_cast<int64_t>(m_uploadBufferSize));
    }
    int64_t step;
    if (m_showAccurateProgress) {
        // With accurate progress, nothing is reported until everything is sent or an earlier
        // report set m_lastBytesSent.
        if (m_totalBytesSent == m_postLength || m_lastBytesSent > 0)
            step = static_cast<int64_t>(m_totalBytesSent) - static_cast<int64_t>(m_lastBytesSent);
        else
            return;
    } else {
        step = 1;
        m_updatedProgress = true;
    }
    if (step == 0)
        return;
    deliverProgress(false, [step](RQProgressDelegate& p, RQHTTPRequest& r) { p.requestDidSendBytes(r, step); });
    // std::min keeps the unsigned subtraction from wrapping below zero.
    setIndicator(false, m_totalBytesSent - std::min(m_uploadBufferSize, m_totalBytesSent),
                 m_postLength - std::min(m_uploadBufferSize, m_postLength));
    if (m_blocks.bytesSentBlock)
        deliverBlock(&Blocks::bytesSentBlock, static_cast<uint64_t>(step), static_cast<uint64_t>(m_postLength));
}

// The amount may be negative, as when a resumed download restarts and its partial size is taken
// back.
void RQHTTPRequest::incrementDownloadSizeBy(int64_t amount) {
    deliverProgress(true,
                    [amount](RQProgressDelegate& p, RQHTTPRequest& r) { p.requestIncrementDownloadSizeBy(r, amount); });
    if (m_blocks.downloadSizeIncrementedBlock)
        deliverBlock(&Blocks::downloadSizeIncrementedBlock, amount);
}

void RQHTTPRequest::incrementUploadSizeBy(int64_t amount) {
    deliverProgress(false,
                    [amount](RQProgressDelegate& p, RQHTTPRequest& r) { p.requestIncrementUploadSizeBy(r, amount); });
    if (m_blocks.uploadSizeIncrementedBlock)
        deliverBlock(&Blocks::uploadSizeIncrementedBlock, amount);
}

void RQHTTPRequest::removeUploadProgressSoFar() {
    // Delivered as a negative step, the total sent so far cancels the upload progress; the
    // indicator goes back to 0.
    int64_t amount = -static_cast<int64_t>(m_totalBytesSent);
    deliverProgress(false, [amount](RQProgressDelegate& p, RQHTTPRequest& r) { p.requestDidSendBytes(r, amount); });
    setIndicator(false, 0, m_postLength);
    if (m_blocks.bytesSentBlock)
        deliverBlock(&Blocks::bytesSentBlock, static_cast<uint64_t>(amount), static_cast<uint64_t>(m_postLength));
}

} // namespace pw
