#include "network/RQProxyResolver.h"

#include "network/RQDataDecompressor.h"
#include "network/RQHTTPRequest.h"
#include "network/RQHelpers.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Text.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/StreamLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

namespace pw {
namespace {

const char* typeName(net::ProxyEntry::Type type) {
    switch (type) {
    case net::ProxyEntry::Type::Socks:
        return "SOCKS";
    case net::ProxyEntry::Type::Https:
        return "HTTPS";
    default:
        return "HTTP";
    }
}

// A script file holds text in UTF-8 or, failing that, ISO Latin-1.
std::optional<std::string> decodeScript(const std::string& bytes) {
    if (core::text::isValidUtf8(bytes))
        return bytes;
    return core::text::decodeToUtf8(bytes, "ISO-8859-1");
}

constexpr size_t kScriptReadLength = 16384;
constexpr size_t kLongestScript = 16u << 20;

} // namespace

std::optional<RQProxyResolver::Choice> RQProxyResolver::fromSettings(const net::Url& url, std::string& pacUrl) {
    auto list = net::ProxySettings::proxiesForURL(url, net::ProxySettings::systemSettings());
    if (list.empty())
        return std::nullopt;
    const auto& first = list.front();
    if (first.type == net::ProxyEntry::Type::AutoConfigurationUrl) {
        pacUrl = first.autoConfigurationUrl;
        return std::nullopt;
    }
    return Choice{first.host, first.port, typeName(first.type)};
}

std::optional<RQProxyResolver::Choice> RQProxyResolver::fromScript(const std::string& script, const net::Url& url) {
    if (script.empty())
        return std::nullopt;
    // The platform is asked once with no settings first, its answer unused.
    (void)net::ProxySettings::proxiesForURL(url, net::SystemProxySettings{});
    // The platform stops a script that runs too long: it then names no proxy.
    auto list = net::ProxySettings::proxiesForURLFromScript(script, url);
    if (!list || list->empty() || list->front().type == net::ProxyEntry::Type::None)
        return std::nullopt;
    const auto& first = list->front();
    // A script names HTTP or SOCKS proxies only.
    return Choice{first.host, first.port, first.type == net::ProxyEntry::Type::Socks ? "SOCKS" : "HTTP"};
}

void RQProxyResolver::widenSharedQueue(int by) {
    // The script's fetch runs on the shared queue beside the request waiting
    // for it: the queue is one wider meanwhile, so the two cannot block it.
    static std::mutex widthMutex;
    std::lock_guard lock(widthMutex);
    auto& queue = RQHTTPRequest::sharedQueue();
    queue.setMaxConcurrentOperationCount(queue.maxConcurrentOperationCount() + by);
}

void RQProxyResolver::resolve(std::shared_ptr<net::StreamLoop> loop, const std::string& pacUrl, double timeOutSeconds,
                              Done done, FetchDone fetched) {
    auto pac = net::Url::parse(pacUrl);
    if (pac && pac->isFileUrl()) {
        fetchPACFile(std::move(loop), net::Url::percentUnescape(pac->path()), timeOutSeconds, std::move(done));
        return;
    }
    if (!pac || (pac->scheme() != "http" && pac->scheme() != "https")) {
        done(std::nullopt);
        return;
    }
    auto request = RQHTTPRequest::requestWithURL(pacUrl);
    request->m_isPACFileRequest = true;
    request->m_timeOutSeconds = timeOutSeconds;
    request->setQueuePriority(core::Operation::Priority::High);
    m_PACFileRequest = request;
    std::weak_ptr<RQHTTPRequest> weakFetch = request;
    // Runs on the network thread: a script request reports directly.
    auto answered = [weakFetch, fetched, loop] {
        // The script request reports with its own lock held, and the request
        // waiting for the answer takes its lock to go on: hand the answer on
        // in a turn of its own, on the thread that carries the request
        // waiting, so no thread holds one lock while taking the other in this
        // order when another takes them the other way round.
        if (auto fetch = weakFetch.lock())
            loop->post([fetch, fetched] { fetched(*fetch); });
    };
    request->setCompletionBlock(answered);
    request->setFailedBlock(answered);
    widenSharedQueue(1);
    request->startAsynchronous();
}

bool RQProxyResolver::fetchAnswered() {
    bool held = m_PACFileRequest != nullptr;
    m_PACFileRequest.reset();
    m_fileRead.reset();
    if (held)
        widenSharedQueue(-1);
    return held;
}

// The file is read in pieces on the thread that carries the request, never
// waiting on it:
// a FIFO nobody writes to, or a file that never ends, is given up after the
// request's time-out and the request goes direct.
void RQProxyResolver::fetchPACFile(std::shared_ptr<net::StreamLoop> loop, const std::string& path,
                                   double timeOutSeconds, Done done) {
    auto read = std::make_shared<FileRead>();
    read->PACFileReadStream = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (read->PACFileReadStream < 0) {
        done(std::nullopt);
        return;
    }
    read->loop = std::move(loop);
    read->done = std::move(done);
    m_fileRead = read;
    std::weak_ptr<FileRead> weak = read;
    read->timer = read->loop->postAfter(timeOutSeconds > 0 ? timeOutSeconds : 10, [weak] {
        if (auto r = weak.lock())
            timeOutPACRead(r);
    });
    read->loop->post([weak] {
        if (auto r = weak.lock())
            handleEvent(r);
    });
}

void RQProxyResolver::handleEvent(const std::shared_ptr<FileRead>& read) {
    if (read->PACFileReadStream < 0)
        return;
    char buf[kScriptReadLength];
    ssize_t n = ::read(read->PACFileReadStream, buf, sizeof buf);
    std::weak_ptr<FileRead> weak = read;
    auto again = [weak] {
        if (auto r = weak.lock())
            handleEvent(r);
    };
    auto& loop = *read->loop;
    if (n > 0) {
        read->PACFileData.append(buf, static_cast<size_t>(n));
        if (read->PACFileData.size() > kLongestScript) {
            finishPACRead(read, false);
            return;
        }
        loop.post(again); // other streams and timers run between pieces
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        loop.postAfter(0.02, again); // nothing yet: look again shortly
        return;
    }
    finishPACRead(read, n == 0);
}

void RQProxyResolver::timeOutPACRead(const std::shared_ptr<FileRead>& read) {
    read->timer = 0;
    finishPACRead(read, false);
}

void RQProxyResolver::finishPACRead(const std::shared_ptr<FileRead>& read, bool ended) {
    if (read->PACFileReadStream < 0)
        return;
    ::close(read->PACFileReadStream);
    read->PACFileReadStream = -1;
    if (read->timer)
        read->loop->cancelTimer(read->timer);
    read->timer = 0;
    std::optional<std::string> script;
    if (ended)
        script = decodeScript(read->PACFileData);
    read->PACFileData.clear();
    auto done = std::move(read->done);
    read->done = nullptr;
    if (done)
        done(std::move(script));
}

void RQProxyResolver::cancel() {
    if (auto read = std::move(m_fileRead)) {
        read->done = nullptr; // its answer never comes
        finishPACRead(read, false);
    }
    if (!m_PACFileRequest)
        return;
    auto request = std::move(m_PACFileRequest);
    request->clearDelegatesAndCancel();
    widenSharedQueue(-1);
}

} // namespace pw
