#include "NetTest.h"

#include "network/RQProxyResolver.h"
#include "network/Reachability.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/net/ProxyScriptProcess.h"
#include "platform/net/ProxySettings.h"

#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pw;
using namespace pw::test;
using fakesite::RawRequest;
using fakesite::RawServer;

// Time stands still unless a test moves it: a script's run, the read of a
// script file and every request here end for what happens, never for the
// machine being slow.
class ProxyTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        useManualClock();
        // A script kept by an earlier test (its server's port may come again)
        // is forgotten.
        RQProxyResolver::networkChanged();
    }
    void TearDown() override {
        net::ProxySettings::setSystemSettings(std::nullopt);
        RQProxyResolver::networkChanged(); // its watch of the network ends
        Reachability::setSnapshotProvider(nullptr);
        NetTest::TearDown();
    }

    // A request for url through the script at pac, carried to its end by
    // this thread.
    static std::shared_ptr<RQHTTPRequest> fetchThrough(const std::string& url, const std::string& pac) {
        auto r = RQHTTPRequest::requestWithURL(url);
        r->setPACurl(pac);
        r->startSynchronous();
        return r;
    }
    static std::string scriptVia(int port) {
        return "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" + std::to_string(port) + "'; }";
    }
};

TEST_F(ProxyTest, APacScriptOverHttpSendsTheRequestThroughAProxyOnLoopback) {
    RawServer proxy([](const RawRequest& req) { return ok("via proxy " + req.target); });
    RawServer pacHost([&](const RawRequest&) {
        return ok("function FindProxyForURL(url, host) {\n"
                  "  if (dnsDomainIs(host, 'books.example')) return 'PROXY 127.0.0.1:" +
                      std::to_string(proxy.port()) +
                      "';\n"
                      "  return 'DIRECT';\n}\n",
                  {{"Content-Type", "application/x-ns-proxy-autoconfig"}});
    });
    net::SystemProxySettings settings;
    settings.autoConfigurationUrl = pacHost.url("/proxy.pac");
    net::ProxySettings::setSystemSettings(settings);

    auto r = RQHTTPRequest::requestWithURL("http://www.books.example/list?page=2");
    bool done = false;
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "via proxy http://www.books.example/list?page=2");
    EXPECT_EQ(r->proxyHost(), "127.0.0.1");
    EXPECT_EQ(r->proxyPort(), proxy.port());
    EXPECT_EQ(proxy.requests().at(0).header("Host"), "www.books.example");
    EXPECT_EQ(pacHost.requestCount(), 1u);
}

TEST_F(ProxyTest, APacFileScriptIsReadFromDisk) {
    RawServer proxy([](const RawRequest& req) { return ok(req.target); });
    std::ofstream(path("proxy.pac")) << "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:" << proxy.port()
                                     << "'; }";
    auto r = RQHTTPRequest::requestWithURL("http://site.example/a");
    r->setPACurl("file://" + path("proxy.pac"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "http://site.example/a");
}

TEST_F(ProxyTest, AFailingScriptOrAnOddPacAddressMeansGoingDirect) {
    RawServer site([](const RawRequest&) { return ok("direct"); });
    std::ofstream(path("broken.pac")) << "function FindProxyForURL(u, h) { while (true) {} }";
    struct Case {
        std::string pac;
        bool loops;
    } cases[] = {
        {"file://" + path("broken.pac"), true},
        {"ftp://127.0.0.1/proxy.pac", false},
        {"file://" + path("missing.pac"), false},
    };
    for (const Case& c : cases) {
        auto r = RQHTTPRequest::requestWithURL(site.url("/"));
        // The clock moves on below until the platform has stopped the
        // looping script: no idle time-out may end the request meanwhile.
        r->setTimeOutSeconds(0);
        r->setPACurl(c.pac);
        bool done = false;
        r->setCompletionBlock([&] { done = true; });
        r->setFailedBlock([&] { done = true; });
        const size_t before = site.requestCount();
        r->startAsynchronous();
        ASSERT_TRUE(pollFor([&] {
            if (c.loops && site.requestCount() == before)
                m_clock->advance(0.5);
            return done;
        })) << c.pac;
        ASSERT_FALSE(r->error()) << c.pac;
        EXPECT_EQ(r->responseString(), "direct");
        EXPECT_TRUE(r->proxyHost().empty());
    }
}

TEST_F(ProxyTest, ACallersOwnProxyIsUsedWithoutAsking) {
    RawServer proxy([](const RawRequest& req) { return ok(req.target); });
    net::SystemProxySettings settings;
    settings.autoConfigurationUrl = "http://127.0.0.1:1/never.pac";
    net::ProxySettings::setSystemSettings(settings);
    auto r = RQHTTPRequest::requestWithURL("http://other.example/x");
    r->setProxyHost("127.0.0.1");
    r->setProxyPort(proxy.port());
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(r->responseString(), "http://other.example/x");
}

namespace {
// How many descriptors of this process stand open on the file at `path`.
int timesOpen(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        count += std::filesystem::read_symlink(entry.path(), ignored) == path;
    }
    return count;
}
} // namespace

// A local script is read without ever waiting on the file: one that never
// ends (a FIFO whose writer never writes, an endless device) is given up, after
// the request's time-out or once it is longer than any script, and the request
// goes direct; one in Latin-1 is still run.
TEST_F(ProxyTest, ALocalScriptIsReadWithinTheTimeOutAndDecodedUtf8ElseLatin1) {
    RawServer site([](const RawRequest& req) { return ok(req.target); });
    RawServer proxy([](const RawRequest& req) { return ok("via proxy " + req.target); });
    ASSERT_EQ(::mkfifo(path("silent.pac").c_str(), 0600), 0);
    std::ofstream(path("latin1.pac"), std::ios::binary)
        << "// caf\xe9\nfunction FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:" << proxy.port() << "'; }";
    struct Case {
        std::string pac;
        bool viaProxy;
        bool silent;
    } cases[] = {
        {"file://" + path("silent.pac"), false, true},
        {"file:///dev/zero", false, false},
        {"file://" + path("latin1.pac"), true, false},
    };
    for (const auto& c : cases) {
        auto r = RQHTTPRequest::requestWithURL(site.url("/page"));
        r->setTimeOutSeconds(0.5);
        r->setPACurl(c.pac);
        bool done = false;
        r->setCompletionBlock([&] { done = true; });
        r->setFailedBlock([&] { done = true; });
        // The script's writer is there from the start and never writes: the
        // read can only end by its time-out.
        const int writer = c.silent ? ::open(path("silent.pac").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(writer >= 0, c.silent);
        r->startAsynchronous();
        if (c.silent) {
            // The step that opens the script for reading also arms the
            // read's time-out: it is armed once the file is open twice and
            // the network thread has taken another turn.
            ASSERT_TRUE(pollFor([&] { return timesOpen(path("silent.pac")) == 2; }));
            RQHTTPRequest::threadForRequest().runAndWait([] {});
            ASSERT_TRUE(settleNetworkThread());
            EXPECT_FALSE(done) << "the script was given up before its time-out";
            m_clock->advance(0.6);
        }
        ASSERT_TRUE(pollFor([&] { return done; })) << c.pac;
        if (writer >= 0)
            ::close(writer);
        ASSERT_FALSE(r->error()) << c.pac << ": " << r->error()->localizedDescription;
        if (c.viaProxy)
            EXPECT_EQ(r->responseString(), "via proxy " + site.url("/page")) << c.pac;
        else
            EXPECT_EQ(r->responseString(), "/page") << c.pac;
    }
}

// The shared queue is one wider exactly while a script is being fetched. A
// request let go after its script has come in, but before the turn that
// would hand the script on to it, leaves the queue as wide as it found it.
TEST_F(ProxyTest, ARequestGoneAsItsScriptArrivesLeavesTheSharedQueueAsWide) {
    auto& queue = RQHTTPRequest::sharedQueue();
    const int width = queue.maxConcurrentOperationCount();
    std::atomic<bool> mayAnswer = false;
    RawServer pacHost([&](const RawRequest&) {
        waitUntilDue([&] { return mayAnswer.load(); });
        return ok("function FindProxyForURL(u, h) { return 'DIRECT'; }");
    });
    // Held by this test alone (started without a queue), so that letting go
    // of it here is its end.
    auto owner = std::make_shared<std::shared_ptr<RQHTTPRequest>>(RQHTTPRequest::requestWithURL("http://books.example/a"));
    (*owner)->setPACurl(pacHost.url("/proxy.pac"));
    std::weak_ptr<RQHTTPRequest> gone = *owner;
    (*owner)->start();
    ASSERT_TRUE(pollFor([&] { return pacHost.requestCount() == 1; }));
    EXPECT_EQ(queue.maxConcurrentOperationCount(), width + 1);

    // The network thread lets the script be sent and waits until it lies in
    // the socket: the turn this task starts takes it in, and the owner's
    // letting go, queued now, runs before what that turn queues for later.
    auto& loop = RQHTTPRequest::threadForRequest();
    loop.post([&, owner] {
        mayAnswer = true;
        waitUntilDue([&] { return pacHost.repliesSent() == 1; });
        RQHTTPRequest::threadForRequest().post([owner] { owner->reset(); });
    });
    owner.reset();
    ASSERT_TRUE(pollFor([&] { return gone.expired(); }));
    loop.runAndWait([] {});
    EXPECT_EQ(queue.maxConcurrentOperationCount(), width);
    queue.setMaxConcurrentOperationCount(width); // for the tests after this one
}

// A script over HTTP is fetched once for every request of the run: those
// that come while it is on its way wait for that one fetch, those after it
// run the script kept.
TEST_F(ProxyTest, AScriptOverHttpIsFetchedOnceForEveryRequest) {
    RawServer proxy([](const RawRequest& req) { return ok("via proxy " + req.target); });
    HeldAnswers held;
    RawServer pacHost([&](const RawRequest&) {
        held.wait();
        return ok(scriptVia(proxy.port()));
    });
    auto releaser = held.releaseOnLeaving();
    std::vector<std::shared_ptr<RQHTTPRequest>> requests;
    int done = 0;
    auto start = [&](size_t i) {
        auto r = RQHTTPRequest::requestWithURL("http://www.books.example/chapter/" + std::to_string(i));
        r->setPACurl(pacHost.url("/proxy.pac"));
        r->setCompletionBlock([&] { ++done; });
        r->setFailedBlock([&] { ++done; });
        r->startAsynchronous();
        requests.push_back(r);
    };
    for (size_t i = 0; i < 13; ++i)
        start(i);
    // The script is held back until the requests the shared queue runs
    // meanwhile have all asked for it.
    ASSERT_TRUE(pollFor([&] { return pacHost.requestCount() >= 1; }));
    RQHTTPRequest::threadForRequest().runAndWait([] {});
    held.release();
    ASSERT_TRUE(pollFor([&] { return done == 13; }));
    for (size_t i = 13; i < 19; ++i)
        start(i);
    ASSERT_TRUE(pollFor([&] { return done == 19; }));
    EXPECT_EQ(pacHost.requestCount(), 1u);
    for (size_t i = 0; i < requests.size(); ++i) {
        ASSERT_FALSE(requests[i]->error()) << i << ": " << requests[i]->error()->localizedDescription;
        EXPECT_EQ(requests[i]->responseString(), "via proxy http://www.books.example/chapter/" + std::to_string(i));
    }
}

// A script dripped a byte at a time holds the first request no longer than
// the fetch's total time, 10 s of the shared clock; the request then goes
// direct. Bytes keep coming, and the clock stays well inside the idle
// time-out: only the total time ends the fetch. (The engine looks at a
// request's times every quarter second of the clock, so the fetch ends
// within a quarter second past its total.)
TEST_F(ProxyTest, ADrippedScriptHoldsTheFirstRequestNoLongerThanTheFetchsTotalTime) {
    RawServer site([](const RawRequest& req) { return ok("direct " + req.target); });
    RawServer pacHost([](const RawRequest&) {
        fakesite::RawReply drip;
        drip.pieces.push_back({0.0, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n//"});
        for (int i = 0; i < 50000; ++i)
            drip.pieces.push_back({0.01, "/"});
        return drip;
    });
    auto r = RQHTTPRequest::requestWithURL(site.url("/page"));
    r->setPACurl(pacHost.url("/proxy.pac"));
    bool started = false, done = false;
    r->setStartedBlock([&] { started = true; });
    r->setCompletionBlock([&] { done = true; });
    r->setFailedBlock([&] { done = true; });
    r->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return pacHost.requestCount() == 1; }));
    m_clock->advance(9.9);
    serveDueNetworkTimers();
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_FALSE(started) << "the script was given up before its time";
    m_clock->advance(0.35);
    serveDueNetworkTimers();
    ASSERT_TRUE(settleNetworkThread());
    ASSERT_TRUE(started) << "still waiting for the script, its total time past";
    ASSERT_TRUE(pollFor([&] { return done; }));
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseString(), "direct /page");
    EXPECT_TRUE(r->proxyHost().empty());
}

// A fetch that fails keeps nothing: the request waiting goes direct, and so
// does every request for a minute after it, without fetching again; the first
// after that minute fetches again, whatever the failure. A script past 16 MB
// is one: nothing more of it is read.
TEST_F(ProxyTest, AFailedFetchGoesDirectAndTheScriptIsFetchedAgainAfterAMinute) {
    RawServer site([](const RawRequest& req) { return ok("direct " + req.target); });
    RawServer proxy([](const RawRequest& req) { return ok("via proxy " + req.target); });
    const std::string script = scriptVia(proxy.port());
    const std::string tooLong = script + "\n//" + std::string((16u << 20) - script.size(), 'x');
    struct Case {
        const char* name;
        fakesite::RawReply failure;
    } cases[] = {
        // An error page that would pass for the script.
        {"an HTTP error", fakesite::RawReply::bytes(fakesite::httpResponse(404, "Not Found", {}, script))},
        {"the connection closed", fakesite::RawReply::bytes("", true)},
        {"past 16 MB, its length said", ok(tooLong)},
        {"past 16 MB, its length unsaid",
         fakesite::RawReply::bytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + tooLong, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RQProxyResolver::networkChanged(); // nothing kept from the case before
        std::atomic<bool> mended = false;
        RawServer pacHost([&](const RawRequest&) { return mended ? ok(script) : c.failure; });
        const std::string pac = pacHost.url("/proxy.pac");
        auto first = fetchThrough(site.url("/a"), pac);
        ASSERT_FALSE(first->error()) << first->error()->localizedDescription;
        EXPECT_EQ(first->responseString(), "direct /a");
        // (A connection closed unanswered is tried once more on a fresh one.)
        const size_t failedFetches = pacHost.requestCount();
        ASSERT_GE(failedFetches, 1u);
        mended = true;
        m_clock->advance(59);
        auto withinTheMinute = fetchThrough(site.url("/b"), pac);
        EXPECT_EQ(withinTheMinute->responseString(), "direct /b");
        EXPECT_EQ(pacHost.requestCount(), failedFetches) << "fetched again within the minute";
        m_clock->advance(2);
        auto second = fetchThrough(site.url("/c"), pac);
        ASSERT_FALSE(second->error()) << second->error()->localizedDescription;
        EXPECT_EQ(second->responseString(), "via proxy " + site.url("/c"));
        auto third = fetchThrough(site.url("/d"), pac);
        EXPECT_EQ(third->responseString(), "via proxy " + site.url("/d"));
        EXPECT_EQ(pacHost.requestCount(), failedFetches + 1);
    }
}

// A server that drips its script is asked once a minute, not once a
// request: the fetch that ran to its 10 s sends the request direct, and so
// does every request for a minute after it, at once; the first after the
// minute, or after a network change, fetches again. (The clock is stepped
// only while a fetch is under way: a request that fetched when it should
// not is seen the moment the server is asked, and fails the test.)
TEST_F(ProxyTest, AServerDrippingItsScriptIsAskedOnceAMinute) {
    RawServer site([](const RawRequest& req) { return ok("direct " + req.target); });
    RawServer pacHost([](const RawRequest&) {
        fakesite::RawReply drip;
        drip.pieces.push_back({0.0, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n//"});
        for (int i = 0; i < 50000; ++i)
            drip.pieces.push_back({0.01, "/"});
        return drip;
    });
    const std::string pac = pacHost.url("/proxy.pac");
    int page = 0;
    // One request; answers whether the script's server was asked.
    auto oneRequest = [&](bool mayFetch) {
        auto r = RQHTTPRequest::requestWithURL(site.url("/" + std::to_string(++page)));
        r->setTimeOutSeconds(0); // the clock moves on: only the fetch's total time ends it
        r->setPACurl(pac);
        bool started = false, done = false;
        r->setStartedBlock([&] { started = true; });
        r->setCompletionBlock([&] { done = true; });
        r->setFailedBlock([&] { done = true; });
        const size_t asked = pacHost.requestCount();
        r->startAsynchronous();
        bool fetched = false;
        EXPECT_TRUE(pollFor([&] { return done || (fetched = pacHost.requestCount() > asked); }));
        if (fetched) {
            EXPECT_TRUE(mayFetch) << "page " << page << ": the script was asked for within the minute";
            // The fetch runs to its time, on the clock stepped until the
            // request goes on (the spell then begins where the clock stands).
            for (int step = 0; step < 100 && !started; ++step) {
                m_clock->advance(0.5);
                serveDueNetworkTimers();
                settleNetworkThread();
            }
        }
        EXPECT_TRUE(pollFor([&] { return done; }));
        EXPECT_FALSE(r->error());
        EXPECT_EQ(r->responseString(), "direct /" + std::to_string(page));
        return fetched;
    };
    ASSERT_TRUE(oneRequest(true));
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(oneRequest(false));
    m_clock->advance(59);
    ASSERT_FALSE(oneRequest(false));
    m_clock->advance(2);
    ASSERT_TRUE(oneRequest(true)) << "not asked again after the minute";
    ASSERT_FALSE(oneRequest(false));
    RQProxyResolver::networkChanged();
    ASSERT_TRUE(oneRequest(true)) << "not asked again after a network change";
    EXPECT_EQ(pacHost.requestCount(), 3u);
}

// A script that fails to run (here one that loops until its time) is run
// once for twenty requests: the first waits for its run to end, the other
// nineteen go direct at once, with no run. A minute later, or after a
// network change, it is run again. (The clock is stepped only while a run
// is under way; a run that should not be is seen as its process starts.)
TEST_F(ProxyTest, AFailingScriptIsRunOnceAMinute) {
    RawServer site([](const RawRequest& req) { return ok("direct " + req.target); });
    std::ofstream(path("looping.pac")) << "function FindProxyForURL(u, h) { while (true) {} }";
    const std::string pac = "file://" + path("looping.pac");
    auto processes = [] {
        auto list = net::detail::proxyScriptProcesses();
        return std::set<pid_t>(list.begin(), list.end());
    };
    int page = 0;
    // One request; answers whether the script was run for it.
    auto oneRequest = [&](bool mayRun) {
        auto r = RQHTTPRequest::requestWithURL(site.url("/" + std::to_string(++page)));
        r->setTimeOutSeconds(0); // the clock moves on: only the script's time ends its run
        r->setPACurl(pac);
        bool done = false;
        r->setCompletionBlock([&] { done = true; });
        r->setFailedBlock([&] { done = true; });
        const auto before = processes();
        auto aRunGoesOn = [&] {
            for (pid_t pid : processes())
                if (before.count(pid) == 0)
                    return true;
            return false;
        };
        r->startAsynchronous();
        bool ran = false;
        EXPECT_TRUE(pollFor([&] { return done || (ran = aRunGoesOn()); }));
        if (ran) {
            EXPECT_TRUE(mayRun) << "page " << page << ": the script was run within the minute";
            // The run goes on until the clock, stepped while it lasts, has
            // passed its time (the spell then begins where the clock stands).
            EXPECT_TRUE(pollFor([&] {
                if (aRunGoesOn())
                    m_clock->advance(0.25);
                return done;
            }));
        }
        EXPECT_TRUE(pollFor([&] { return done; }));
        EXPECT_FALSE(r->error());
        EXPECT_EQ(r->responseString(), "direct /" + std::to_string(page));
        return ran;
    };
    ASSERT_TRUE(oneRequest(true));
    for (int i = 1; i < 20; ++i)
        ASSERT_FALSE(oneRequest(false));
    m_clock->advance(59);
    ASSERT_FALSE(oneRequest(false));
    m_clock->advance(2);
    ASSERT_TRUE(oneRequest(true)) << "not run again after the minute";
    ASSERT_FALSE(oneRequest(false));
    RQProxyResolver::networkChanged();
    ASSERT_TRUE(oneRequest(true)) << "not run again after a network change";
}

// A network change forgets the script kept: the next request fetches it
// again. While it keeps a script the reader watches the network itself, so a
// change of the machine's interfaces is told even where nothing else watches.
TEST_F(ProxyTest, ANetworkChangeFetchesTheScriptAgain) {
    RawServer proxy([](const RawRequest& req) { return ok("via proxy " + req.target); });
    RawServer pacHost([&](const RawRequest&) { return ok(scriptVia(proxy.port())); });
    auto up = std::make_shared<std::atomic<bool>>(true);
    Reachability::setSnapshotProvider([up] {
        NetworkSnapshot s;
        s.interfaces.push_back({"wlan0", *up, *up, false, true, false, {0x0a000005}});
        s.routes.push_back({"wlan0", 0, 0, true});
        return s;
    });
    const std::string pac = pacHost.url("/proxy.pac");
    auto through = [&](const std::string& page) {
        return fetchThrough("http://www.books.example" + page, pac)->responseString().value_or("(none)");
    };
    EXPECT_EQ(through("/1"), "via proxy http://www.books.example/1");
    EXPECT_EQ(through("/2"), "via proxy http://www.books.example/2");
    EXPECT_EQ(pacHost.requestCount(), 1u);

    // The engine's reachability notification, from whatever watches.
    core::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification);
    EXPECT_EQ(through("/3"), "via proxy http://www.books.example/3");
    EXPECT_EQ(pacHost.requestCount(), 2u);

    // The watch the kept script began (on the main thread, once this test
    // serves what the network thread handed it) sees the interface go down.
    ASSERT_TRUE(settleNetworkThread());
    bool told = false;
    auto token = core::NotificationCenter::defaultCenter().addObserver(kReachabilityChangedNotification,
                                                                       [&](const core::Notification&) { told = true; });
    *up = false;
    ASSERT_TRUE(pollFor([&] { return told; }));
    EXPECT_EQ(through("/4"), "via proxy http://www.books.example/4");
    EXPECT_EQ(pacHost.requestCount(), 3u);
}
