/*
 * Keeps each request's setup under its m_cancelledLock. The accessors take that lock themselves,
 * while setHeader, removeHeader and setupPostBody expect the caller to hold it already. The body
 * grows through appendPostData and appendPostDataFromFile, in memory or in a temporary file, until
 * basePostBodyPreparation closes it, compresses it when asked, records its length and sets
 * Content-Length; after that it is never rebuilt. HEADRequest and copy carry the caller's setup
 * into a new request of the same class, never what a run found. Process-wide defaults and the
 * session cookies live in one Settings object that is never destroyed. The indicator, pool and
 * bandwidth calls hand off to shared objects.
 */
#include "network/RQHTTPRequest.h"

#include "network/RQBandwidthThrottle.h"
#include "network/RQConnectionPool.h"
#include "network/RQDataCompressor.h"
#include "network/RQDataDecompressor.h"
#include "network/RQHelpers.h"
#include "network/RQInputStream.h"
#include "network/Reachability.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/net/NetworkLoop.h"
#include "platform/ui/Application.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <utility>

// What a request is and what is shared by all: creation, the request's
// fields, its body, copies, and the class-wide settings. Starting and
// stopping are in RQHTTPRequestLifeCycle.cpp, the answer in
// RQHTTPRequestResponse.cpp, callbacks in RQHTTPRequestReports.cpp and
// challenges in RQHTTPRequestAuthentication.cpp.

namespace pw {

// Only five codes get a message. Any other code, RQConnectionFailureErrorType included, gets an
// empty description.
RQErrorPtr RQHTTPRequest::standardError(int code) {
    switch (code) {
    case RQRequestTimedOutErrorType:
        return RQError::make(code, "The request timed out");
    case RQAuthenticationErrorType:
        return RQError::make(code, "Authentication needed");
    case RQRequestCancelledErrorType:
        return RQError::make(code, "The request was cancelled");
    case RQUnableToCreateRequestErrorType:
        return RQError::make(code, "Unable to create request (bad url?)");
    case RQTooMuchRedirectionErrorType:
        return RQError::make(code, "The request failed because it redirected too many times");
    default:
        return RQError::make(code, "");
    }
}

// The time-out and cache are copied from the class-wide settings at construction, so later changes
// to those defaults reach only requests made afterwards.
RQHTTPRequest::RQHTTPRequest(const std::string& url) {
    m_timeOutSeconds = defaultTimeOutSeconds();
    m_downloadCache = defaultCache();
    setURL(url);
}

RQHTTPRequest::~RQHTTPRequest() {
    m_destroying = true; // nothing is reported from here on
    m_authenticationNeeded = 0;
    setStatusTimer(0);
    cancelLoad(); // the stream is closed on its own thread; the open files close themselves
    // Only files this request created are unlinked. A body file whose path the caller set is left
    // on disk.
    if (m_didCreateTemporaryPostDataFile) {
        if (!m_postBodyFilePath.empty())
            ::unlink(m_postBodyFilePath.c_str());
        if (!m_compressedPostBodyFilePath.empty())
            ::unlink(m_compressedPostBodyFilePath.c_str());
    }
    releaseBlocksOnMainThread();
}

void RQHTTPRequest::releaseBlocksOnMainThread() {
    // A block may hold the last reference to what only the main thread may
    // destroy (a screen, a view): the blocks go there to be dropped.
    auto blocks = std::make_shared<std::vector<std::any>>();
    {
        std::lock_guard lock(m_cancelledLock);
        // Under the lock, each block that is set is moved into the list and its field is emptied,
        // so no field still holds a block that is about to be released.
        auto take = [&](auto& field) {
            if (field)
                blocks->emplace_back(std::move(field));
            field = nullptr;
        };
        take(m_blocks.completionBlock);
        take(m_blocks.failureBlock);
        take(m_blocks.startedBlock);
        take(m_blocks.headersReceivedBlock);
        take(m_blocks.bytesReceivedBlock);
        take(m_blocks.bytesSentBlock);
        take(m_blocks.downloadSizeIncrementedBlock);
        take(m_blocks.uploadSizeIncrementedBlock);
        take(m_blocks.dataReceivedBlock);
        take(m_blocks.proxyAuthenticationNeededBlock);
        take(m_blocks.authenticationNeededBlock);
        take(m_blocks.requestRedirectedBlock);
    }
    // With no blocks held, no trip to the main thread is made.
    if (blocks->empty())
        return;
    if (core::RunLoop::isMainThread()) {
        releaseBlocks(std::move(*blocks));
        return;
    }
    // The shared vector keeps the blocks alive until the posted task runs and clears them on the
    // main thread.
    core::RunLoop::runOnMain([blocks] { releaseBlocks(std::move(*blocks)); }, false);
}

void RQHTTPRequest::releaseBlocks(std::vector<std::any> blocks) {
    blocks.clear(); // the last references go here, on the main thread
}

std::shared_ptr<RQHTTPRequest> RQHTTPRequest::requestWithURL(const std::string& url) {
    return std::make_shared<RQHTTPRequest>(url);
}

std::shared_ptr<RQHTTPRequest> RQHTTPRequest::requestWithURL(const std::string& url, RQCacheDelegate* cache,
                                                             int cachePolicy) {
    // The cache and policy given replace the default cache chosen in the constructor. A null cache
    // stays null, so this request uses none.
    auto r = std::make_shared<RQHTTPRequest>(url);
    r->m_downloadCache = cache;
    r->m_cachePolicy = cachePolicy;
    return r;
}

std::string RQHTTPRequest::url() const {
    std::lock_guard lock(m_cancelledLock);
    return m_urlText;
}

void RQHTTPRequest::setURL(const std::string& url) {
    std::lock_guard lock(m_cancelledLock);
    // Addresses are compared as URLs: written differently, one address is
    // still the same.
    auto parsed = net::Url::parse(url);
    // An address that does not parse is kept as written, and m_url stays empty.
    std::string text = parsed ? parsed->absoluteString() : url;
    // Returns early only when the normalized text is unchanged and either a parsed URL exists or
    // the new text is empty. A new address drops the server and proxy authentication and any
    // redirect target, so nothing found for the old address carries over.
    if (text == m_urlText && (m_url || url.empty()))
        return;
    m_urlText = text;
    m_url = std::move(parsed);
    m_serverAuth.authentication.reset();
    m_proxyAuth.authentication.reset();
    m_redirectURL.clear();
}

std::string RQHTTPRequest::originalURL() const {
    std::lock_guard lock(m_cancelledLock);
    return m_originalURL;
}

std::string RQHTTPRequest::requestMethod() const {
    std::lock_guard lock(m_cancelledLock);
    return m_requestMethod;
}

void RQHTTPRequest::setRequestMethod(const std::string& method) {
    std::lock_guard lock(m_cancelledLock);
    // Setting the same method again changes nothing, the persistent-connection flag included.
    if (method == m_requestMethod)
        return;
    // Once cleared below, the persistent-connection flag is not turned back on by a later change
    // to GET.
    m_requestMethod = method;
    // Requests that change things on the server, or carry a body, never go over
    // a pooled connection: a dropped connection must not send them twice.
    if (method == "POST" || method == "PUT" || !m_postBody.empty() || !m_postBodyFilePath.empty())
        m_shouldAttemptPersistentConnection = false;
}

void RQHTTPRequest::setDelegate(std::weak_ptr<RQHTTPRequestDelegate> delegate) {
    std::lock_guard lock(m_cancelledLock);
    m_delegate = std::move(delegate);
}

std::shared_ptr<RQHTTPRequestDelegate> RQHTTPRequest::delegate() const {
    std::lock_guard lock(m_cancelledLock);
    return m_delegate.lock();
}

void RQHTTPRequest::setQueue(std::weak_ptr<RQRequestQueue> queue) {
    std::lock_guard lock(m_cancelledLock);
    m_queue = std::move(queue);
    // During a run the queue is also held strongly, so it lives until the run ends. Set while
    // idle, only the weak link is stored.
    if (m_inProgress)
        m_queueKeepAlive = m_queue.lock();
}

std::shared_ptr<RQRequestQueue> RQHTTPRequest::queue() const {
    std::lock_guard lock(m_cancelledLock);
    return m_queue.lock();
}

void RQHTTPRequest::setUploadProgressDelegate(std::weak_ptr<RQProgressDelegate> d) {
    std::lock_guard lock(m_cancelledLock);
    m_uploadProgressDelegate = std::move(d);
}

void RQHTTPRequest::setDownloadProgressDelegate(std::weak_ptr<RQProgressDelegate> d) {
    std::lock_guard lock(m_cancelledLock);
    m_downloadProgressDelegate = std::move(d);
}

std::shared_ptr<RQProgressDelegate> RQHTTPRequest::uploadProgressDelegate() const {
    std::lock_guard lock(m_cancelledLock);
    return m_uploadProgressDelegate.lock();
}

std::shared_ptr<RQProgressDelegate> RQHTTPRequest::downloadProgressDelegate() const {
    std::lock_guard lock(m_cancelledLock);
    return m_downloadProgressDelegate.lock();
}

void RQHTTPRequest::setClientCertificateFiles(const std::string& certificate, const std::string& key) {
    setClientCertificateIdentity(RQClientCertificateIdentity{certificate, key});
}

void RQHTTPRequest::setClientCertificateIdentity(std::optional<RQClientCertificateIdentity> identity) {
    std::lock_guard lock(m_cancelledLock);
    // An absent identity clears both files. clientCertificateIdentity then reports none, since it
    // checks only the certificate file.
    m_clientCertificateFile = identity ? identity->certificateFile : std::string();
    m_clientKeyFile = identity ? identity->keyFile : std::string();
}

std::optional<RQClientCertificateIdentity> RQHTTPRequest::clientCertificateIdentity() const {
    std::lock_guard lock(m_cancelledLock);
    if (m_clientCertificateFile.empty())
        return std::nullopt;
    return RQClientCertificateIdentity{m_clientCertificateFile, m_clientKeyFile};
}

void RQHTTPRequest::setClientCertificates(std::vector<std::string> certificateFiles) {
    std::lock_guard lock(m_cancelledLock);
    m_clientCertificates = std::move(certificateFiles);
}

std::vector<std::string> RQHTTPRequest::clientCertificates() const {
    std::lock_guard lock(m_cancelledLock);
    return m_clientCertificates;
}

bool RQHTTPRequest::isRequestCancelled() const {
    std::lock_guard lock(m_cancelledLock);
    return m_cancelled;
}

RQErrorPtr RQHTTPRequest::error() const {
    std::lock_guard lock(m_cancelledLock);
    return m_error;
}

int RQHTTPRequest::connectionID() const {
    std::lock_guard lock(m_cancelledLock);
    // Only m_connectionInfo is read under the lock; the pool maps it to an id.
    return connectionPool().connectionID(m_connectionInfo);
}

void RQHTTPRequest::addRequestHeader(const std::string& name, const std::string& value) {
    std::lock_guard lock(m_cancelledLock);
    // setHeader replaces the value of a header already present under any letter case, so
    // Content-Type and content-type stay one header.
    setHeader(name, value);
}

std::optional<std::string> RQHTTPRequest::requestHeader(const std::string& name) const {
    std::lock_guard lock(m_cancelledLock);
    // Names compare without regard to case, and the first match wins.
    for (const auto& [n, v] : m_requestHeaders)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return std::nullopt;
}

// The caller holds m_cancelledLock. The first spelling of a name and its place are kept: setting
// content-type after Content-Type changes only the value.
void RQHTTPRequest::setHeader(const std::string& name, const std::string& value) {
    for (auto& [n, v] : m_requestHeaders)
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            v = value;
            return;
        }
    m_requestHeaders.emplace_back(name, value);
}

// The caller holds the lock. Every header of that name is removed, in any case.
void RQHTTPRequest::removeHeader(const std::string& name) {
    m_requestHeaders.erase(
        std::remove_if(m_requestHeaders.begin(), m_requestHeaders.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; }),
        m_requestHeaders.end());
}

// The caller holds the lock. In memory mode this does nothing. On disk, it makes a temporary path
// once if none was set, marks that path for unlinking by the destructor, and opens the file for
// writing the first time. "wb" empties any file already at that path.
void RQHTTPRequest::setupPostBody() {
    if (!m_shouldStreamPostDataFromDisk)
        return;
    if (m_postBodyFilePath.empty()) {
        m_postBodyFilePath = RQHelpers::temporaryPath();
        m_didCreateTemporaryPostDataFile = true;
    }
    if (!m_postBodyWriteStream)
        m_postBodyWriteStream = RQHelpers::openFile(m_postBodyFilePath, "wb");
}

void RQHTTPRequest::appendPostData(const std::string& bytes) {
    std::lock_guard lock(m_cancelledLock);
    // This runs even for empty bytes, so an empty append still creates the body file on disk.
    setupPostBody();
    if (bytes.empty())
        return;
    if (m_shouldStreamPostDataFromDisk) {
        if (m_postBodyWriteStream)
            std::fwrite(bytes.data(), 1, bytes.size(), m_postBodyWriteStream.get());
    } else {
        m_postBody += bytes;
    }
}

void RQHTTPRequest::appendPostString(const std::string& text) {
    appendPostData(text);
}

void RQHTTPRequest::appendPostDataFromFile(const std::string& path) {
    std::lock_guard lock(m_cancelledLock);
    setupPostBody();
    RQFile in = RQHelpers::openFile(path, "rb");
    if (!in)
        return;
    // Copies in chunks of 262144 bytes, so in disk mode a large file never sits whole in memory.
    // In memory mode the whole file ends up in m_postBody.
    std::string chunk(262144, '\0');
    for (;;) {
        size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
        // fread returning 0 ends the copy, both at end of file and on a read error.
        if (n == 0)
            break;
        if (m_shouldStreamPostDataFromDisk) {
            if (m_postBodyWriteStream)
                std::fwrite(chunk.data(), 1, n, m_postBodyWriteStream.get());
        } else {
            m_postBody.append(chunk.data(), n);
        }
    }
}

void RQHTTPRequest::setPostBody(const std::string& body) {
    std::lock_guard lock(m_cancelledLock);
    // Only the in-memory body is replaced. haveBuiltPostBody, the body file and Content-Length are
    // left as they were.
    m_postBody = body;
}

void RQHTTPRequest::buildPostBody() {
    // A plain request has nothing to assemble. Subclasses override this to write their body first
    // and then call basePostBodyPreparation.
    basePostBodyPreparation();
}

void RQHTTPRequest::basePostBodyPreparation() {
    std::lock_guard lock(m_cancelledLock);
    // Once the flag is set the body is final, and copyFieldsInto carries the flag into copies.
    if (m_haveBuiltPostBody)
        return;
    uint64_t length = 0;
    if (!m_postBodyFilePath.empty()) {
        // Closing the write stream flushes what was appended, so the size read below covers the
        // whole body.
        m_postBodyWriteStream.reset();
        std::string path = m_postBodyFilePath;
        if (m_shouldCompressRequestBody) {
            // The body file is compressed only when no compressed path exists yet; an existing one
            // is reused.
            if (m_compressedPostBodyFilePath.empty()) {
                m_compressedPostBodyFilePath = RQHelpers::temporaryPath();
                RQErrorPtr e;
                if (!RQDataCompressor::compressDataFromFile(m_postBodyFilePath, m_compressedPostBodyFilePath, &e)) {
                    failWithError(e);
                    return;
                }
            }
            path = m_compressedPostBodyFilePath;
        }
        // The length is that of the compressed file when compressing, and of the body file
        // otherwise.
        auto size = RQHelpers::fileSize(path);
        if (!size) {
            failWithError(RQHelpers::fileError("Failed to get attributes for file at path", path));
            return;
        }
        length = *size;
    } else if (m_shouldCompressRequestBody && !m_postBody.empty()) {
        RQErrorPtr e;
        auto c = RQDataCompressor::compressData(m_postBody, &e);
        if (!c) {
            failWithError(e);
            return;
        }
        // The compressed bytes are kept apart from m_postBody, which stays as it was written.
        m_compressedPostBody = *c;
        length = m_compressedPostBody.size();
    } else {
        length = m_postBody.size();
    }
    m_postLength = length;
    // A body needs a method that can carry one, so GET, DELETE and HEAD become POST. Through
    // setRequestMethod, that also ends persistent connections. An empty body keeps its method and
    // gets no Content-Length.
    if (length > 0) {
        if (m_requestMethod == "GET" || m_requestMethod == "DELETE" || m_requestMethod == "HEAD")
            setRequestMethod("POST");
        char text[32];
        // Worked example: a body of 1048576 bytes sets Content-Length to "1048576", printed as an
        // unsigned 64-bit decimal.
        std::snprintf(text, sizeof text, "%" PRIu64, length);
        setHeader("Content-Length", text);
    }
    m_haveBuiltPostBody = true;
}

std::optional<std::string> RQHTTPRequest::responseData() const {
    std::lock_guard lock(m_cancelledLock);
    // A compressed answer kept raw until asked for is inflated here, within m_maxResponseBytes,
    // and an inflated copy already made is reused. A cached answer, or an uncompressed one, is
    // returned as stored. An empty raw body gives an empty string.
    if (isResponseCompressed() && m_shouldWaitToInflateCompressedResponses && !m_didUseCachedResponse) {
        if (m_rawResponseData.empty())
            return std::string();
        if (m_inflatedResponseData)
            return copyOfBody(*m_inflatedResponseData);
        return RQDataDecompressor::uncompressData(m_rawResponseData, nullptr, m_maxResponseBytes);
    }
    return copyOfBody(m_rawResponseData);
}

std::string RQHTTPRequest::copyOfBody(const std::string& body) {
    // A copy of a large body made into fresh room page by page spent more
    // time in page faults than the whole transfer took.
    std::string copy;
    core::HeapPolicy::reserveWithHugePages(copy, body.size());
    copy.append(body);
    return copy;
}

std::optional<std::string> RQHTTPRequest::responseString() const {
    auto data = responseData();
    if (!data)
        return std::nullopt;
    // A charset named by the response wins; without one, the default response encoding is used.
    std::string charset = m_responseEncoding.empty() ? m_defaultResponseEncoding : m_responseEncoding;
    return core::text::decodeToUtf8(*data, charset);
}

bool RQHTTPRequest::isResponseCompressed() const {
    auto it = m_responseHeaders.find("Content-Encoding");
    // Any value that contains "gzip", such as "x-gzip", counts as compressed.
    return it != m_responseHeaders.end() && it->second.find("gzip") != std::string::npos;
}

std::shared_ptr<RQHTTPRequest> RQHTTPRequest::newRequestOfThisClass(const std::string& url) const {
    return std::make_shared<RQHTTPRequest>(url);
}

std::shared_ptr<RQHTTPRequest> RQHTTPRequest::HEADRequest() {
    // The twin copies the setup that decides how and where the request goes. It takes no body,
    // delegates, blocks or cache, and its method is always HEAD.
    auto r = newRequestOfThisClass(url());
    std::lock_guard lock(m_cancelledLock);
    r->m_requestHeaders = m_requestHeaders;
    r->m_requestCookies = m_requestCookies;
    r->m_useCookiePersistence = m_useCookiePersistence;
    r->m_useKeychainPersistence = m_useKeychainPersistence;
    r->m_useSessionPersistence = m_useSessionPersistence;
    r->m_allowCompressedResponse = m_allowCompressedResponse;
    r->m_username = m_username;
    r->m_password = m_password;
    r->m_domain = m_domain;
    r->m_proxyUsername = m_proxyUsername;
    r->m_proxyPassword = m_proxyPassword;
    r->m_proxyDomain = m_proxyDomain;
    r->m_proxyHost = m_proxyHost;
    r->m_proxyPort = m_proxyPort;
    r->m_proxyType = m_proxyType;
    r->m_shouldPresentAuthenticationDialog = m_shouldPresentAuthenticationDialog;
    r->m_shouldPresentProxyAuthenticationDialog = m_shouldPresentProxyAuthenticationDialog;
    r->m_timeOutSeconds = m_timeOutSeconds;
    // Every bound of the request it stands for: a head that drips a byte at
    // a time ends at the total, not at the idle time-out it never reaches;
    // a total already counting (a page's, for its resource) goes on counting.
    r->m_totalTimeOutSeconds = m_totalTimeOutSeconds;
    r->m_totalDeadline = m_totalDeadline;
    r->m_maxResponseBytes = m_maxResponseBytes;
    r->m_useHTTPVersionOne = m_useHTTPVersionOne;
    r->m_validatesSecureCertificate = m_validatesSecureCertificate;
    r->m_clientCertificateFile = m_clientCertificateFile;
    r->m_clientKeyFile = m_clientKeyFile;
    r->m_clientCertificates = m_clientCertificates;
    r->m_PACurl = m_PACurl;
    r->m_shouldPresentCredentialsBeforeChallenge = m_shouldPresentCredentialsBeforeChallenge;
    r->m_numberOfTimesToRetryOnTimeout = m_numberOfTimesToRetryOnTimeout;
    r->m_shouldUseRFC2616RedirectBehaviour = m_shouldUseRFC2616RedirectBehaviour;
    r->m_shouldAttemptPersistentConnection = m_shouldAttemptPersistentConnection;
    r->m_persistentConnectionTimeoutSeconds = m_persistentConnectionTimeoutSeconds;
    // A raw pointer back to this request. The keep-alive set below is what keeps it valid while
    // the twin runs.
    r->m_mainRequest = this;
    // The twin writes sizes and failures into its main request: the main
    // request lives as long as the twin runs, even when its queue and
    // caller let it go. The twin lets go when it has finished, however it
    // finishes (also when a queue that goes finishes it unstarted).
    r->m_mainRequestKeepAlive = self();
    std::weak_ptr<RQHTTPRequest> twin = r;
    // The completion holds only a weak link to the twin, so the twin does not keep itself alive.
    // The keep-alive is swapped into a local, and the main request is dropped when that local
    // goes, after the twin's lock is released, so its destructor never runs under that lock.
    r->setCompletion([twin] {
        if (auto t = twin.lock()) {
            std::shared_ptr<RQHTTPRequest> main;
            {
                std::lock_guard twinLock(t->m_cancelledLock);
                main.swap(t->m_mainRequestKeepAlive);
            }
        }
    });
    r->m_requestMethod = "HEAD";
    // With no cache, a HEAD answer is never stored in the cache or served from it.
    r->m_downloadCache = nullptr;
    return r;
}

std::shared_ptr<RQHTTPRequest> RQHTTPRequest::copy() const {
    // Only copyFieldsInto is applied here; subclasses add their own fields after it.
    auto r = newRequestOfThisClass(url());
    copyFieldsInto(*r);
    return r;
}

void RQHTTPRequest::holdToOwnBounds(RQHTTPRequest& part) const {
    // Gives a part the same idle time-out, byte bound and total time-out as this request.
    // scoped_lock takes both locks without deadlock, even when two requests lock each other in
    // opposite orders.
    std::scoped_lock lock(m_cancelledLock, part.m_cancelledLock);
    part.m_timeOutSeconds = m_timeOutSeconds;
    part.m_maxResponseBytes = m_maxResponseBytes;
    part.m_totalTimeOutSeconds = m_totalTimeOutSeconds;
    // The part's own start sets no deadline of its own over this one.
    part.m_totalDeadline = m_totalDeadline;
}

// What a copy carries: the caller's setup, never what a run found (the
// answer, the queue, blocks, cache settings, the connection).
void RQHTTPRequest::copyFieldsInto(RQHTTPRequest& copy) const {
    RQHTTPRequest* r = &copy;
    std::lock_guard lock(m_cancelledLock);
    r->m_delegate = m_delegate;
    r->m_requestMethod = m_requestMethod;
    r->m_postBody = m_postBody;
    r->m_shouldStreamPostDataFromDisk = m_shouldStreamPostDataFromDisk;
    // The path is copied but the file is not. The flag marking this request as its creator is not
    // copied either, so the file stays this request's to remove.
    r->m_postBodyFilePath = m_postBodyFilePath;
    r->m_requestHeaders = m_requestHeaders;
    r->m_requestCookies = m_requestCookies;
    r->m_useCookiePersistence = m_useCookiePersistence;
    r->m_useKeychainPersistence = m_useKeychainPersistence;
    r->m_useSessionPersistence = m_useSessionPersistence;
    r->m_allowCompressedResponse = m_allowCompressedResponse;
    r->m_downloadDestinationPath = m_downloadDestinationPath;
    r->m_temporaryFileDownloadPath = m_temporaryFileDownloadPath;
    r->m_username = m_username;
    r->m_password = m_password;
    r->m_domain = m_domain;
    r->m_proxyUsername = m_proxyUsername;
    r->m_proxyPassword = m_proxyPassword;
    r->m_proxyDomain = m_proxyDomain;
    r->m_proxyHost = m_proxyHost;
    r->m_proxyPort = m_proxyPort;
    r->m_proxyType = m_proxyType;
    r->m_uploadProgressDelegate = m_uploadProgressDelegate;
    r->m_downloadProgressDelegate = m_downloadProgressDelegate;
    r->m_shouldPresentAuthenticationDialog = m_shouldPresentAuthenticationDialog;
    r->m_shouldPresentProxyAuthenticationDialog = m_shouldPresentProxyAuthenticationDialog;
    r->m_postLength = m_postLength;
    // The flag travels with the body, so a copy of a request whose body is built sends the same
    // bytes without building again.
    r->m_haveBuiltPostBody = m_haveBuiltPostBody;
    r->m_didStartSelector = m_didStartSelector;
    r->m_didFinishSelector = m_didFinishSelector;
    r->m_didFailSelector = m_didFailSelector;
    r->m_timeOutSeconds = m_timeOutSeconds;
    r->m_totalTimeOutSeconds = m_totalTimeOutSeconds;
    r->m_maxResponseBytes = m_maxResponseBytes;
    r->m_shouldResetDownloadProgress = m_shouldResetDownloadProgress;
    r->m_shouldResetUploadProgress = m_shouldResetUploadProgress;
    r->m_showAccurateProgress = m_showAccurateProgress;
    r->m_showsNetworkActivity = m_showsNetworkActivity;
    r->m_defaultResponseEncoding = m_defaultResponseEncoding;
    r->m_allowResumeForFileDownloads = m_allowResumeForFileDownloads;
    r->m_userInfo = m_userInfo;
    r->m_tag = m_tag;
    r->m_useHTTPVersionOne = m_useHTTPVersionOne;
    r->m_shouldRedirect = m_shouldRedirect;
    r->m_validatesSecureCertificate = m_validatesSecureCertificate;
    r->m_clientCertificateFile = m_clientCertificateFile;
    r->m_clientKeyFile = m_clientKeyFile;
    r->m_clientCertificates = m_clientCertificates;
    r->m_PACurl = m_PACurl;
    r->m_shouldPresentCredentialsBeforeChallenge = m_shouldPresentCredentialsBeforeChallenge;
    r->m_numberOfTimesToRetryOnTimeout = m_numberOfTimesToRetryOnTimeout;
    r->m_shouldUseRFC2616RedirectBehaviour = m_shouldUseRFC2616RedirectBehaviour;
    r->m_shouldAttemptPersistentConnection = m_shouldAttemptPersistentConnection;
    r->m_persistentConnectionTimeoutSeconds = m_persistentConnectionTimeoutSeconds;
    // Only the scheme of server authentication is copied, not the authentication a run obtained.
    r->m_serverAuth.scheme = m_serverAuth.scheme;
}

// ---- class-wide settings

namespace {

// Settings every new request starts from, and the session's cookies.
struct Settings {
    std::mutex mutex; // all but the cookies
    // The session's cookies, apart from the settings: a leaf, held only
    // while the list itself is read or changed.
    std::recursive_mutex cookieStoreLock;
    // Seconds; each new request starts from this value.
    double defaultTimeOut = 10.0;
    std::optional<std::string> defaultUserAgent;
    // Tells a user agent that is built or set, even one set to nullopt, from one not yet built.
    bool userAgentBuilt = false;
    RQApplicationInfo application{"Pagewell", "", "1.0", std::nullopt};
    RQCacheDelegate* defaultCache = nullptr;
    std::vector<net::Cookie> sessionCookies;
};

Settings& settings() {
    static Settings* s = new Settings(); // lives to the end of the process
    return *s;
}

} // namespace

double RQHTTPRequest::defaultTimeOutSeconds() {
    std::lock_guard lock(settings().mutex);
    return settings().defaultTimeOut;
}

void RQHTTPRequest::setDefaultTimeOutSeconds(double seconds) {
    std::lock_guard lock(settings().mutex);
    settings().defaultTimeOut = seconds;
}

std::optional<std::string> RQHTTPRequest::userAgentForApplication(const RQApplicationInfo& app,
                                                                   const std::string& model,
                                                                   const std::string& systemName,
                                                                   const std::string& systemVersion,
                                                                   const std::string& locale) {
    // The display name is preferred over the name. With neither, there is no user agent.
    const std::string& name = app.displayName.empty() ? app.name : app.displayName;
    if (name.empty())
        return std::nullopt;
    // The short version, with the build after " rv:" when the two differ.
    std::string version;
    if (app.shortVersion && app.version)
        version = *app.shortVersion == *app.version ? *app.shortVersion : *app.shortVersion + " rv:" + *app.version;
    else if (app.shortVersion)
        version = *app.shortVersion;
    else if (app.version)
        version = *app.version;
    else
        version = "(null)"; // how a missing value prints
    // Worked example: name Reader, short version 2.1 with build 2.1.7, model x86_64, system Linux
    // 6.1 and locale en_GB give "Reader 2.1 rv:2.1.7 (x86_64; Linux 6.1; en_GB)".
    return name + " " + version + " (" + model + "; " + systemName + " " + systemVersion + "; " + locale + ")";
}

void RQHTTPRequest::setApplicationInfo(RQApplicationInfo info) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.application = std::move(info);
}

std::optional<std::string> RQHTTPRequest::defaultUserAgentString() {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    // Built on the first successful call only, from uname's machine, system name and release and
    // from the LANG locale.
    if (!s.userAgentBuilt) {
        utsname u{};
        ::uname(&u);
        const char* lang = std::getenv("LANG");
        // An unset or empty LANG counts as en_US. Anything from the first dot on is cut, so
        // en_GB.UTF-8 gives en_GB.
        std::string locale = lang && *lang ? lang : "en_US";
        auto dot = locale.find('.');
        if (dot != std::string::npos)
            locale = locale.substr(0, dot);
        // No application name: nothing is kept, and the next call tries again.
        auto ua = userAgentForApplication(s.application, u.machine, u.sysname, u.release, locale);
        if (!ua)
            return std::nullopt;
        s.defaultUserAgent = std::move(ua);
        s.userAgentBuilt = true;
    }
    return s.defaultUserAgent;
}

void RQHTTPRequest::setDefaultUserAgentString(std::optional<std::string> ua) {
    auto& s = settings();
    std::lock_guard lock(s.mutex);
    s.defaultUserAgent = std::move(ua);
    // A value set here, even nullopt, counts as built, so defaultUserAgentString returns it rather
    // than building one.
    s.userAgentBuilt = true;
}

RQCacheDelegate* RQHTTPRequest::defaultCache() {
    std::lock_guard lock(settings().mutex);
    // A raw pointer that the settings do not own. Each request copies it at construction, so the
    // cache must outlive them.
    return settings().defaultCache;
}

void RQHTTPRequest::setDefaultCache(RQCacheDelegate* cache) {
    std::lock_guard lock(settings().mutex);
    settings().defaultCache = cache;
}

net::CookieStorage& RQHTTPRequest::cookieStorage() {
    return net::CookieStorage::shared();
}

std::vector<net::Cookie> RQHTTPRequest::sessionCookies() {
    std::lock_guard lock(settings().cookieStoreLock);
    return settings().sessionCookies;
}

void RQHTTPRequest::setSessionCookies(std::vector<net::Cookie> cookies) {
    std::vector<net::Cookie> old;
    {
        auto& s = settings();
        std::lock_guard lock(s.cookieStoreLock);
        // The list is swapped under the lock. The old cookies are deleted from the shared storage
        // only after the lock is released, so the storage is never called while the lock is held.
        old = std::exchange(s.sessionCookies, std::move(cookies));
    }
    for (const auto& c : old)
        cookieStorage().deleteCookie(c);
}

void RQHTTPRequest::addSessionCookie(const net::Cookie& cookie) {
    auto& s = settings();
    std::lock_guard lock(s.cookieStoreLock);
    // A cookie with the same identity replaces the old entry and moves to the end, so the list
    // holds one cookie per identity.
    auto it = std::find_if(s.sessionCookies.begin(), s.sessionCookies.end(),
                           [&](const auto& c) { return c.sameIdentity(cookie); });
    if (it != s.sessionCookies.end())
        s.sessionCookies.erase(it);
    s.sessionCookies.push_back(cookie);
}

void RQHTTPRequest::clearSession() {
    // Credentials go first, then the session cookies, which are also removed from the shared
    // storage. Last go the session-duration answers of the default cache, when one is set.
    clearServerSessionCredentials();
    setSessionCookies({});
    if (auto* cache = defaultCache())
        cache->clearCachedResponsesForStoragePolicy(RQCacheForSessionDurationCacheStoragePolicy);
}

// ---- the network activity indicator and the connection pool

RQConnectionPool& RQHTTPRequest::connectionPool() {
    return RQConnectionPool::shared();
}

void RQHTTPRequest::setShouldUpdateNetworkActivityIndicator(bool update) {
    connectionPool().setShouldUpdateNetworkActivityIndicator(update);
}

void RQHTTPRequest::showNetworkActivityIndicator() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(true);
}

void RQHTTPRequest::hideNetworkActivityIndicator() {
    ui::Application::shared().setNetworkActivityIndicatorVisible(false);
}

namespace {
// The waiting check of the activity indicator (main thread only).
struct IndicatorCheck {
    uint64_t asked = 0;                // closings that asked for a check so far
    std::weak_ptr<uint64_t> armed;     // alive while a check waits on its loop
    const core::Clock* clock = nullptr; // the clock its time is on
};
IndicatorCheck& indicatorCheck() {
    static IndicatorCheck check;
    return check;
}
} // namespace

void RQHTTPRequest::hideNetworkActivityIndicatorAfterDelay() {
    // A stream opened within half a second keeps the indicator from flickering.
    // Requests that follow one another close their last stream hundreds of
    // times a second: one waiting check stands for all of them, and looks
    // again half a second later when more closings asked meanwhile, so the
    // loop never holds a pile of timers.
    auto& check = indicatorCheck();
    auto& loop = core::RunLoop::current();
    ++check.asked;
    // A check already waiting on this loop's clock absorbs the call. One armed on another clock
    // does not, and the new check replaces it.
    if (!check.armed.expired() && check.clock == &loop.clock())
        return;
    // The token records how many closings had asked when it was armed. Only the posted task holds
    // it strongly; check.armed holds it weakly.
    auto token = std::make_shared<uint64_t>(check.asked);
    check.armed = token;
    check.clock = &loop.clock();
    loop.postAfter(0.5, [token] {
        // The indicator check runs on every firing, even one that a newer check has replaced.
        hideNetworkActivityIndicatorIfNeeeded();
        auto& check = indicatorCheck();
        if (check.armed.lock() != token)
            return; // a check armed on another clock took over
        check.armed.reset();
        // Worked example: a check is armed at asked 5, and three more closings bring asked to 8.
        // The task sees 8 is not 5, lowers asked to 7, and the call raises it back to 8 and arms a
        // token of 8 for another half second.
        if (check.asked != *token) {
            --check.asked; // counted again by the call below
            hideNetworkActivityIndicatorAfterDelay();
        }
    });
}

void RQHTTPRequest::hideNetworkActivityIndicatorIfNeeeded() {
    // The indicator is hidden only when the pool reports no network in use; otherwise it is left
    // as it is.
    if (!isNetworkInUse())
        hideNetworkActivityIndicator();
}

bool RQHTTPRequest::isNetworkInUse() {
    return connectionPool().isNetworkInUse();
}

int RQHTTPRequest::openConnectionCount() {
    return connectionPool().count();
}

void RQHTTPRequest::expirePersistentConnections() {
    connectionPool().expire();
}

// ---- bandwidth

bool RQHTTPRequest::isBandwidthThrottled() {
    return RQBandwidthThrottle::shared().isThrottled();
}

unsigned long RQHTTPRequest::maxBandwidthPerSecond() {
    return RQBandwidthThrottle::shared().maxBandwidthPerSecond();
}

void RQHTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) {
    RQBandwidthThrottle::shared().setMaxBandwidthPerSecond(bytes);
}

void RQHTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
    RQBandwidthThrottle::shared().addBytesUsed(bytes);
}

unsigned long RQHTTPRequest::averageBandwidthUsedPerSecond() {
    return RQBandwidthThrottle::shared().averageBandwidthUsedPerSecond();
}

void RQHTTPRequest::measureBandwidthUsage() {
    RQBandwidthThrottle::shared().measure();
}

std::optional<double> RQHTTPRequest::throttleWakeUpTime() {
    return RQBandwidthThrottle::shared().wakeUpTime();
}

void RQHTTPRequest::resetBandwidthMeasurement() {
    RQBandwidthThrottle::shared().reset();
}

unsigned long RQHTTPRequest::maxUploadReadLength() {
    return RQBandwidthThrottle::shared().maxUploadReadLength();
}

void RQHTTPRequest::setShouldThrottleBandwidthForWWAN(bool throttle) {
    // Turning throttling on uses a limit of 14800, then passes the current WWAN state to the
    // throttle.
    if (throttle)
        throttleBandwidthForWWANUsingLimit(14800);
    else
        RQBandwidthThrottle::shared().stopThrottlingForMobile();
}

void RQHTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
    RQBandwidthThrottle::shared().throttleForMobileUsingLimit(limit);
    reachabilityChanged();
}

bool RQHTTPRequest::isNetworkReachableViaWWAN() {
    auto r = Reachability::reachabilityForInternetConnection();
    // When no reachability object can be made, the device counts as not reachable over WWAN.
    return r && r->currentReachabilityStatus() == ReachableViaWWAN;
}

void RQHTTPRequest::reachabilityChanged() {
    RQBandwidthThrottle::shared().reachabilityChanged(isNetworkReachableViaWWAN());
}

void RQHTTPRequest::registerForNetworkReachabilityNotifications() {
    RQBandwidthThrottle::shared().registerForNetworkReachabilityNotifications();
}

void RQHTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
    RQBandwidthThrottle::shared().unsubscribeFromNetworkReachabilityNotifications();
}

// ---- helpers

void RQHTTPRequest::parseMimeType(std::string* mimeType, std::string* charset, const std::string& contentType) {
    RQHelpers::parseMimeType(mimeType, charset, contentType);
}

std::optional<double> RQHTTPRequest::expiryDateForRequest(RQHTTPRequest& request, double maxAge) {
    // Only the request's response headers are read; maxAge is passed on to the helper unchanged.
    return RQHelpers::expiryDate(request.responseHeaders(), maxAge);
}

std::optional<double> RQHTTPRequest::dateFromRFC1123String(const std::string& text) {
    return RQHelpers::dateFromRFC1123String(text);
}

std::optional<std::string> RQHTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
    return RQHelpers::mimeTypeForFileAtPath(path);
}

std::string RQHTTPRequest::base64forData(const std::string& data) {
    return RQHelpers::base64forData(data);
}

bool RQHTTPRequest::removeFileAtPath(const std::string& path, RQErrorPtr* err) {
    return RQHelpers::removeFileAtPath(path, err);
}

} // namespace pw
