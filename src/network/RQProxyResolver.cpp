#include "network/RQProxyResolver.h"

#include "network/RQHTTPRequest.h"
#include "network/Reachability.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/net/NetworkLoop.h"
#include "platform/net/ProxySettings.h"
#include "platform/net/StreamLoop.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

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

} // namespace

struct RQProxyResolver::PACFileFetch {
    struct Waiter {
        uint64_t id = 0;
        std::shared_ptr<net::StreamLoop> loop; // carries the request waiting
        Done done;
    };
    std::string url;
    uint64_t network = 0; // the network changes seen when it began
    // Under the shared scripts' lock:
    std::vector<Waiter> waiters;
    // Touched on the network thread only, which carries the fetch (set
    // before it starts):
    std::shared_ptr<RQHTTPRequest> request;
    std::string PACFileData; // what has come of the script
};

namespace {

using ScriptDigest = std::array<unsigned char, 32>;

ScriptDigest digestOfScript(const std::string& script) {
    ScriptDigest d{};
    unsigned int n = 0;
    EVP_Digest(script.data(), script.size(), d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

double spellClock() {
    return core::Clock::shared().monotonic();
}

// What the requests of the run share of the scripts fetched over HTTP.
struct SharedPACScripts {
    std::mutex mutex; // a leaf: nothing of the engine is called while held
    std::string keptUrl;
    RQProxyResolver::Script kept; // the script fetched from keptUrl
    // The fetches on their way, by address.
    std::map<std::string, std::shared_ptr<RQProxyResolver::PACFileFetch>> fetching;
    uint64_t network = 0; // network changes seen
    uint64_t nextWaiter = 1;
    // Failures, each kept for its spell (until the time on the shared clock,
    // or a network change): the script addresses whose fetch failed, and
    // the scripts (by digest) whose run failed.
    std::map<std::string, double> failedFetches;
    std::vector<std::pair<ScriptDigest, double>> failedRuns;
    // Watches the network while a script is kept, so that its change is
    // told (the reachability notification) even where nothing else watches.
    std::unique_ptr<Reachability> watch;
    core::ObserverToken changes;
};

SharedPACScripts& sharedPACScripts() {
    // Never destroyed: a fetch may still end on the network thread while the
    // reader ends.
    static SharedPACScripts* shared = [] {
        auto* s = new SharedPACScripts;
        s->changes = core::NotificationCenter::defaultCenter().addObserver(
            kReachabilityChangedNotification, [](const core::Notification&) { RQProxyResolver::networkChanged(); });
        return s;
    }();
    return *shared;
}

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
    // A script whose run failed (it erred, looped to its time, spent its
    // memory) is not run again for its spell: each request would pay its
    // whole bound for the same failure. Meanwhile requests go direct.
    const ScriptDigest digest = digestOfScript(script);
    auto& shared = sharedPACScripts();
    {
        std::lock_guard lock(shared.mutex);
        const double now = spellClock();
        auto& runs = shared.failedRuns;
        runs.erase(std::remove_if(runs.begin(), runs.end(), [&](const auto& f) { return f.second <= now; }),
                   runs.end());
        if (std::any_of(runs.begin(), runs.end(), [&](const auto& f) { return f.first == digest; }))
            return std::nullopt;
    }
    // The platform is asked once with no settings first, its answer unused.
    (void)net::ProxySettings::proxiesForURL(url, net::SystemProxySettings{});
    // The platform stops a script that runs too long: it then names no proxy.
    auto list = net::ProxySettings::proxiesForURLFromScript(script, url);
    if (!list) {
        std::lock_guard lock(shared.mutex);
        auto& runs = shared.failedRuns;
        if (runs.size() >= kMostFailuresKept)
            runs.erase(runs.begin());
        runs.emplace_back(digest, spellClock() + kFailureSpellSeconds);
        return std::nullopt;
    }
    if (list->empty() || list->front().type == net::ProxyEntry::Type::None)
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
                              Done done) {
    auto pac = net::Url::parse(pacUrl);
    if (pac && pac->isFileUrl()) {
        fetchPACFile(std::move(loop), net::Url::percentUnescape(pac->path()), timeOutSeconds, std::move(done));
        return;
    }
    if (!pac || (pac->scheme() != "http" && pac->scheme() != "https")) {
        done(nullptr);
        return;
    }
    fetchPACFileOverHttp(std::move(loop), pacUrl, timeOutSeconds, std::move(done));
}

void RQProxyResolver::fetchAnswered() {
    m_PACFileRequest.reset();
    m_fileRead.reset();
}

// A script over HTTP is fetched once for all the requests that need it: a
// server that is slow, or hostile, holds one fetch, never each request in
// turn.
void RQProxyResolver::fetchPACFileOverHttp(std::shared_ptr<net::StreamLoop> loop, const std::string& pacUrl,
                                           double timeOutSeconds, Done done) {
    auto& shared = sharedPACScripts();
    Script kept;
    std::shared_ptr<PACFileFetch> fetch;
    bool start = false;
    bool inSpell = false;
    {
        std::lock_guard lock(shared.mutex);
        auto failed = shared.failedFetches.find(pacUrl);
        if (failed != shared.failedFetches.end() && failed->second <= spellClock()) {
            shared.failedFetches.erase(failed);
            failed = shared.failedFetches.end();
        }
        if (failed != shared.failedFetches.end()) {
            // Its fetch failed a moment ago: direct, without asking again.
            inSpell = true;
        } else if (shared.kept && shared.keptUrl == pacUrl) {
            kept = shared.kept;
        } else {
            auto& slot = shared.fetching[pacUrl];
            if (!slot) {
                slot = std::make_shared<PACFileFetch>();
                slot->url = pacUrl;
                slot->network = shared.network;
                start = true;
            }
            fetch = slot;
            m_waiter = shared.nextWaiter++;
            fetch->waiters.push_back({m_waiter, std::move(loop), std::move(done)});
        }
    }
    if (inSpell || kept) {
        done(std::move(kept));
        return;
    }
    m_PACFileRequest = fetch;
    if (start)
        startPACFileRequest(fetch, timeOutSeconds);
}

void RQProxyResolver::startPACFileRequest(const std::shared_ptr<PACFileFetch>& fetch, double timeOutSeconds) {
    auto request = RQHTTPRequest::requestWithURL(fetch->url);
    request->m_isPACFileRequest = true;
    request->m_timeOutSeconds = timeOutSeconds;
    request->setQueuePriority(core::Operation::Priority::High);
    // Inflated as it comes, so that the script itself is what its bound
    // counts. The engine holds the whole fetch to its time, however its bytes
    // come (its idle time-out alone lets a server drip it for ever), and
    // stops reading the moment the script passes its bound: either is a
    // failure, and the requests waiting go direct.
    request->setShouldWaitToInflateCompressedResponses(false);
    request->setMaxResponseBytes(kLongestScript);
    request->setTotalTimeOutSeconds(kScriptFetchSeconds);
    std::weak_ptr<PACFileFetch> weakFetch = fetch;
    std::weak_ptr<RQHTTPRequest> weakRequest = request;
    // These run on the network thread: a script request reports directly.
    request->setDataReceivedBlock([weakFetch](const std::string& bytes) {
        if (auto f = weakFetch.lock())
            f->PACFileData += bytes;
    });
    auto answered = [weakFetch, weakRequest] {
        auto f = weakFetch.lock();
        auto r = weakRequest.lock();
        if (f && r)
            finishedDownloadingPACFile(f, *r);
    };
    request->setCompletionBlock(answered);
    request->setFailedBlock(answered);
    fetch->request = request;
    // Queued first, then given a place of its own: the queue, one wider,
    // starts what it holds of the highest priority, the script request,
    // rather than another request that would only wait for it too.
    request->startAsynchronous();
    widenSharedQueue(1);
}

void RQProxyResolver::finishedDownloadingPACFile(const std::shared_ptr<PACFileFetch>& fetch,
                                                 RQHTTPRequest& pacRequest) {
    // An HTTP error's page is no script: like a failure, it sends the
    // requests direct and is not kept.
    Script script;
    const int status = pacRequest.responseStatusCode();
    if (!pacRequest.error() && status >= 200 && status <= 299) {
        const std::string& charset = pacRequest.responseEncoding().empty() ? pacRequest.defaultResponseEncoding()
                                                                           : pacRequest.responseEncoding();
        if (auto text = core::text::decodeToUtf8(fetch->PACFileData, charset); text && !text->empty())
            script = std::make_shared<const std::string>(std::move(*text));
    }
    fetch->PACFileData = std::string();
    endPACFileFetch(fetch, std::move(script));
}

void RQProxyResolver::endPACFileFetch(const std::shared_ptr<PACFileFetch>& fetch, Script script) {
    auto& shared = sharedPACScripts();
    std::vector<PACFileFetch::Waiter> waiters;
    bool watch = false;
    {
        std::lock_guard lock(shared.mutex);
        auto it = shared.fetching.find(fetch->url);
        if (it == shared.fetching.end() || it->second != fetch)
            return; // ended already
        shared.fetching.erase(it);
        waiters.swap(fetch->waiters);
        // A script fetched over a network that has changed since is handed
        // to those who waited for it, but not kept.
        if (script && fetch->network == shared.network) {
            shared.keptUrl = fetch->url;
            shared.kept = script;
            watch = !shared.watch;
        } else if (!script && fetch->network == shared.network) {
            // The requests after it go direct for a spell rather than each
            // waiting for a fetch that fails again (a server that drips its
            // script holds each for the fetch's whole time).
            if (shared.failedFetches.size() >= kMostFailuresKept)
                shared.failedFetches.erase(shared.failedFetches.begin());
            shared.failedFetches[fetch->url] = spellClock() + kFailureSpellSeconds;
        }
    }
    fetch->request.reset();
    // The script request may report with its own lock held: the queue is
    // narrowed, and each request waiting goes on, in a turn of its own (the
    // latter on the thread that carries it), since the queue starts what it
    // holds under the width's lock and a request waiting takes its own lock
    // to go on.
    RQHTTPRequest::threadForRequest().post([] { widenSharedQueue(-1); });
    for (auto& waiter : waiters)
        waiter.loop->post([done = std::move(waiter.done), script] { done(script); });
    if (watch)
        core::RunLoop::runOnMain([] { watchTheNetwork(); }, false);
}

void RQProxyResolver::watchTheNetwork() {
    auto& shared = sharedPACScripts();
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.kept || shared.watch)
            return;
    }
    // Told on this thread, the main one, whose loop runs for the whole run.
    auto watch = Reachability::reachabilityForInternetConnection();
    if (!watch || !watch->startNotifier())
        return;
    std::lock_guard lock(shared.mutex);
    if (shared.kept && !shared.watch)
        shared.watch = std::move(watch);
    // else let go at the end, once nothing is kept or another watches
}

void RQProxyResolver::networkChanged() {
    auto& shared = sharedPACScripts();
    std::unique_ptr<Reachability> watch;
    {
        std::lock_guard lock(shared.mutex);
        ++shared.network;
        shared.kept.reset();
        shared.keptUrl.clear();
        // On another network the script's host may answer, and the script
        // may run as it should.
        shared.failedFetches.clear();
        shared.failedRuns.clear();
        watch = std::move(shared.watch);
    }
    // Let go outside the lock: it may be telling this very change.
    watch.reset();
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
        done(nullptr);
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
    Script script;
    if (ended)
        if (auto text = decodeScript(read->PACFileData))
            script = std::make_shared<const std::string>(std::move(*text));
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
    auto fetch = std::move(m_PACFileRequest);
    if (!fetch)
        return;
    std::optional<PACFileFetch::Waiter> gone; // let go outside the lock
    auto& shared = sharedPACScripts();
    std::lock_guard lock(shared.mutex);
    auto& waiters = fetch->waiters;
    auto it =
        std::find_if(waiters.begin(), waiters.end(), [&](const PACFileFetch::Waiter& w) { return w.id == m_waiter; });
    if (it != waiters.end()) {
        gone = std::move(*it);
        waiters.erase(it);
    }
}

} // namespace pw
