#include "NetTest.h"

#include "fakesite/TlsServer.h"
#include "platform/ui/Application.h"

#include <future>

using namespace pw;
using namespace pw::test;
using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;

class ConnectionTest : public NetTest {};

TEST_F(ConnectionTest, RequestsOneAfterAnotherShareOneConnection) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    int firstId = 0;
    for (int i = 0; i < 3; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/n" + std::to_string(i)));
        r->startSynchronous();
        ASSERT_FALSE(r->error());
        if (i == 0)
            firstId = r->connectionID();
        EXPECT_EQ(r->connectionID(), firstId);
    }
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].connection, reqs[2].connection);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(ConnectionTest, AnIdleConnectionIsReusedUntilItsKeepAliveTimeRunsOut) {
    auto clock = useManualClock();
    RawServer server([](const RawRequest&) { return ok("x", {{"Keep-Alive", "timeout=15, max=6"}}); });
    auto get = [&] {
        auto r = RQHTTPRequest::requestWithURL(server.url("/k"));
        r->startSynchronous();
        EXPECT_FALSE(r->error());
        return r->connectionID();
    };
    int first = get();
    clock->advance(14);
    EXPECT_EQ(get(), first);
    EXPECT_EQ(server.connectionCount(), 1);
    clock->advance(15.5); // idle since the second answer for longer than it may be
    EXPECT_NE(get(), first);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ConnectionTest, AServerThatDropsIdleConnectionsCostsOneSilentRetry) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    server.setCloseAfterEachReply(true); // closes without saying so
    auto delegate = std::make_shared<RecordingDelegate>();
    for (int i = 0; i < 3; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/k"));
        r->setDelegate(delegate);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
        EXPECT_EQ(r->responseString(), "x");
    }
    EXPECT_EQ(delegate->finished, 3);
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST_F(ConnectionTest, KeepAliveLimitsAndCloseDecideReuse) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        bool http10;
        bool reused;
    };
    const Case cases[] = {
        {{}, false, true},
        {{{"Keep-Alive", "timeout=15, max=6"}}, false, true},
        {{{"Keep-Alive", "timeout=15, max=5"}}, false, false},
        {{{"Keep-Alive", "max=100, timeout=15"}}, false, false}, // read in order: no "max=" after the time-out
        {{{"Connection", "close"}}, false, false},
        {{}, true, false},
        {{{"Connection", "keep-alive"}}, true, true},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) {
            std::string r = fakesite::httpResponse(200, "OK", c.headers, "x");
            if (c.http10)
                r.replace(0, 8, "HTTP/1.0");
            return RawReply::bytes(r, false);
        });
        auto a = RQHTTPRequest::requestWithURL(server.url("/1"));
        a->startSynchronous();
        EXPECT_EQ(a->connectionCanBeReused(), c.reused);
        auto b = RQHTTPRequest::requestWithURL(server.url("/2"));
        b->startSynchronous();
        ASSERT_FALSE(b->error());
        EXPECT_EQ(server.connectionCount(), c.reused ? 1 : 2);
        // A connection that may not be kept keeps its entry: the next request
        // opens a new connection under the same number.
        EXPECT_EQ(b->connectionID(), a->connectionID());
    }
}

TEST_F(ConnectionTest, RequestsAtTheSameTimeUseTwoConnections) {
    // Neither is answered before both have arrived: the first cannot end and
    // free its connection for the second, however slow the machine.
    HeldAnswers held;
    std::atomic<int> arrived = 0;
    RawServer server([&](const RawRequest&) {
        if (++arrived == 2)
            held.release();
        held.wait();
        return ok("x");
    });
    auto letGo = held.releaseOnLeaving();
    auto a = RQHTTPRequest::requestWithURL(server.url("/a"));
    auto b = RQHTTPRequest::requestWithURL(server.url("/b"));
    int done = 0;
    a->setCompletionBlock([&] { ++done; });
    b->setCompletionBlock([&] { ++done; });
    a->startAsynchronous();
    b->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
    EXPECT_NE(a->connectionID(), b->connectionID());
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST_F(ConnectionTest, MalformedAndTruncatedAnswersFailAsConnectionFailures) {
    const char* replies[] = {
        "this is not http\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort",
    };
    for (const char* reply : replies) {
        RawServer server([&](const RawRequest&) { return RawReply::bytes(reply, true); });
        auto r = RQHTTPRequest::requestWithURL(server.url("/"));
        r->startSynchronous();
        ASSERT_TRUE(r->error()) << reply;
        EXPECT_EQ(r->error()->code, RQConnectionFailureErrorType);
    }
}

TEST_F(ConnectionTest, ASelfSignedCertificateIsRefusedUnlessValidationIsOff) {
    fakesite::TlsServer server;
    auto strict = RQHTTPRequest::requestWithURL(server.url("/"));
    strict->startSynchronous();
    ASSERT_TRUE(strict->error());
    EXPECT_EQ(strict->error()->code, RQConnectionFailureErrorType);
    EXPECT_NE(strict->error()->localizedDescription.find("SSL problem"), std::string::npos);

    auto lax = RQHTTPRequest::requestWithURL(server.url("/"));
    lax->setValidatesSecureCertificate(false);
    lax->startSynchronous();
    ASSERT_FALSE(lax->error()) << lax->error()->localizedDescription;
    EXPECT_EQ(lax->responseString(), "secure");
}

TEST_F(ConnectionTest, TheActivityIndicatorOutlivesTheLastStreamByHalfASecond) {
    auto clock = useManualClock();
    // A check an earlier test's closing armed (now on the manual clock, with
    // what it had left) runs out first, and one it arms again after it.
    ASSERT_TRUE(settleNetworkThread());
    for (int i = 0; i < 2; ++i) {
        clock->advance(1);
        core::RunLoop::current().runPending();
    }
    RawServer server([](const RawRequest&) { return ok("x"); });
    auto& app = ui::Application::shared();
    app.setNetworkActivityIndicatorVisible(false);
    auto visible = [&] { return app.isNetworkActivityIndicatorVisible(); };
    // Each step waits until the network thread's word of the stream's opening
    // and closing has reached the main thread, however busy the machine is,
    // so the half second is counted from a known point of the manual clock.
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    r->startSynchronous();
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_TRUE(visible());
    EXPECT_FALSE(RQHTTPRequest::isNetworkInUse());
    clock->advance(0.3);
    auto again = RQHTTPRequest::requestWithURL(server.url("/"));
    again->startSynchronous(); // within the half second: it stays on
    ASSERT_TRUE(settleNetworkThread());
    core::RunLoop::current().runPending();
    EXPECT_TRUE(visible());
    clock->advance(0.3);
    core::RunLoop::current().runPending();
    EXPECT_FALSE(visible());
}

// A request that keeps its activity to itself lights no spinner while it
// waits for an answer, and does not hold the spinner of another request up
// after that one has ended; it still gets its answer.
TEST_F(ConnectionTest, ARequestThatShowsNoActivityLeavesTheIndicatorToTheOthers) {
    auto clock = useManualClock();
    ASSERT_TRUE(settleNetworkThread());
    for (int i = 0; i < 2; ++i) {
        clock->advance(1);
        core::RunLoop::current().runPending();
    }
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RawServer server([released](const RawRequest& r) {
        if (r.target == "/held")
            released.wait();
        return ok("x");
    });
    // Let go before the server goes, whatever the test found.
    bool letGo = false;
    auto letGoOnce = [&] {
        if (!std::exchange(letGo, true))
            release.set_value();
    };
    struct AtEnd {
        std::function<void()> fn;
        ~AtEnd() { fn(); }
    } atEnd{letGoOnce};
    auto& app = ui::Application::shared();
    app.setNetworkActivityIndicatorVisible(false);
    auto visible = [&] { return app.isNetworkActivityIndicatorVisible(); };

    auto quiet = RQHTTPRequest::requestWithURL(server.url("/held"));
    quiet->setShowsNetworkActivity(false);
    quiet->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_FALSE(visible());

    // Another request's spinner goes half a second after it ends, the quiet
    // one still waiting.
    auto loud = RQHTTPRequest::requestWithURL(server.url("/now"));
    loud->startSynchronous();
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_TRUE(visible());
    clock->advance(0.6);
    core::RunLoop::current().runPending();
    EXPECT_FALSE(visible());
    EXPECT_FALSE(quiet->isFinished());

    letGoOnce();
    ASSERT_TRUE(pollFor([&] { return quiet->isFinished(); }));
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_FALSE(visible());
    EXPECT_EQ(quiet->responseString(), "x");
    // A copy keeps it to itself too.
    EXPECT_FALSE(quiet->copy()->showsNetworkActivity());
}
