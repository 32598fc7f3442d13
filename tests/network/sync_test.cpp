#include "NetTest.h"

#include "platform/core/HandOffCount.h"

#include <future>
#include <thread>

using namespace pw;
using namespace pw::test;
using fakesite::RawRequest;
using fakesite::RawServer;

class SyncRequestTest : public NetTest {};

// The caller's last report is given the moment the request stops working, the
// narrowest gap between the network thread's last step and the caller's
// return; whatever the order, nothing may keep the request once the caller
// lets it go.
TEST_F(SyncRequestTest, ARequestStartedOnTheMainThreadIsFreedWhenItsCallerLetsGo) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    for (int i = 0; i < 300; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/s"));
        RQHTTPRequest* raw = r.get();
        r->setCompletionBlock([raw] { EXPECT_TRUE(test::spinUntilDue([raw] { return !raw->isExecuting(); })); });
        r->startSynchronous();
        ASSERT_FALSE(r->error());
        std::weak_ptr<RQHTTPRequest> weak = r;
        r.reset();
        ASSERT_TRUE(pollFor([&] { return weak.expired(); })) << "request " << i << " was kept";
    }
}

// A synchronous request's reports reach a main-thread caller while its loop
// turns in the request's private mode, so work queued for the default mode
// (another screen's timer, an asynchronous request's report) waits its turn.
TEST_F(SyncRequestTest, ItsReportsRunInThePrivateModeAndDefaultWorkWaits) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/m"));
    EXPECT_FALSE(r->isSynchronous());
    EXPECT_EQ(r->runLoopMode(), core::RunLoop::kDefaultMode);
    bool defaultWorkRan = false;
    core::RunLoop::current().post([&] { defaultWorkRan = true; }, core::RunLoop::kDefaultMode);
    std::vector<std::string> modes;
    r->setStartedBlock([&] { modes.push_back(core::RunLoop::current().currentMode()); });
    r->setCompletionBlock([&] { modes.push_back(core::RunLoop::current().currentMode()); });
    r->startSynchronous();
    EXPECT_TRUE(r->isSynchronous());
    EXPECT_EQ(r->runLoopMode(), "RQHTTPRequestRunLoopMode");
    EXPECT_EQ(modes, (std::vector<std::string>{"RQHTTPRequestRunLoopMode", "RQHTTPRequestRunLoopMode"}));
    EXPECT_FALSE(defaultWorkRan);
    core::RunLoop::current().runPending();
    EXPECT_TRUE(defaultWorkRan);
}

// Started on another thread, the caller still waits for the end while the
// reports go to the main thread.
TEST_F(SyncRequestTest, AnotherThreadsCallerWaitsForTheEndAndReportsGoToTheMainThread) {
    RawServer server([](const RawRequest&) { return ok("body"); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/t"));
    std::atomic<bool> finishedOnMain = false;
    r->setCompletionBlock([&] { finishedOnMain = core::RunLoop::isMainThread(); });
    std::atomic<bool> returned = false;
    std::optional<std::string> body;
    std::thread caller([&] {
        r->startSynchronous();
        body = r->responseString();
        returned = true;
    });
    ASSERT_TRUE(pollFor([&] { return returned.load() && finishedOnMain.load(); }));
    caller.join();
    EXPECT_EQ(body, "body");
}

// A caller that makes synchronous requests one after another on the main
// thread, never turning its loop in the default mode meanwhile, finds nothing
// of theirs left queued there: what each request has the main thread do (the
// activity indicator, letting go of its blocks) runs while its caller waits,
// so the queue does not grow with the number of requests. That holds also
// when the network thread lets go of a request last.
TEST_F(SyncRequestTest, RequestsOneAfterAnotherLeaveNothingQueuedForTheDefaultMode) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    auto& loop = core::RunLoop::current();
    for (bool lastOnNetworkThread : {false, true}) {
        SCOPED_TRACE(lastOnNetworkThread ? "the network thread lets go last" : "the caller lets go last");
        loop.runPending();
        constexpr int kRequests = 40;
        for (int i = 0; i < kRequests; ++i) {
            auto r = RQHTTPRequest::requestWithURL(server.url("/n"));
            auto captured = std::make_shared<int>(i);
            r->setCompletionBlock([captured] {});
            r->startSynchronous();
            ASSERT_FALSE(r->error());
            if (!lastOnNetworkThread)
                continue;
            std::promise<void> callerLetGo;
            std::promise<void> released;
            RQHTTPRequest::threadForRequest().post(
                [kept = r, wait = callerLetGo.get_future().share(), &released]() mutable {
                    wait.wait();
                    kept.reset();
                    released.set_value();
                });
            r.reset();
            callerLetGo.set_value();
            released.get_future().wait();
            EXPECT_EQ(captured.use_count(), 1) << "request " << i << "'s block is still held";
        }
        // At most the one delayed look at the indicator, if it is due already.
        EXPECT_LE(loop.runPending(), 1);
    }
}

// The caller carries its synchronous request itself: the request's steps, its
// stream and its reports all run on the caller's thread while it waits, so
// the request ends while the network thread is kept busy elsewhere, and one
// request after another hands nothing to another thread and wakes none.
TEST_F(SyncRequestTest, TheCallerCarriesItsRequestWithoutHandingAnythingToAnotherThread) {
    RawServer server([](const RawRequest&) { return ok("carried"); });
    // The network thread is held until the end of the test (or a hang).
    struct Hold {
        std::promise<void> release;
        std::atomic<bool> held = false;
        ~Hold() { release.set_value(); }
    };
    auto hold = std::make_shared<Hold>();
    auto& held = hold->held;
    RQHTTPRequest::threadForRequest().post([weak = std::weak_ptr<Hold>(hold), wait = hold->release.get_future().share()] {
        if (auto h = weak.lock())
            h->held = true;
        wait.wait_for(std::chrono::duration<double>(kAnswerSeconds));
        if (auto h = weak.lock())
            h->held = false;
    });
    ASSERT_TRUE(pollFor([&] { return held.load(); }));
    const auto before = core::HandOffCount::now();
    int finished = 0;
    for (int i = 0; i < 5; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/c"));
        r->setCompletionBlock([&] { ++finished; });
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << i;
        EXPECT_EQ(r->responseString(), "carried");
        EXPECT_TRUE(held) << "request " << i << " waited for the network thread";
    }
    const auto cost = core::HandOffCount::now() - before;
    hold.reset();
    EXPECT_EQ(finished, 5);
    EXPECT_EQ(cost.handOffs, 0u);
    EXPECT_EQ(cost.wakeUps, 0u);
    EXPECT_EQ(server.connectionCount(), 1);
}

// A cancel that comes after a synchronous request has ended finds nothing to
// do, asked on the caller's thread or another: it leaves the request's
// outcome as it was, and nothing of it waits in the caller's private mode,
// holding the request until that thread's next synchronous request.
TEST_F(SyncRequestTest, ACancelAfterTheEndChangesNothingAndHoldsNothing) {
    RawServer server([](const RawRequest&) { return ok("done"); });
    for (bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "cancelled from another thread" : "cancelled by the caller");
        auto r = RQHTTPRequest::requestWithURL(server.url("/late"));
        int failures = 0;
        r->setFailedBlock([&] { ++failures; });
        r->startSynchronous();
        ASSERT_FALSE(r->error());
        if (fromAnotherThread)
            std::thread([r] { r->cancel(); }).join();
        else
            r->cancel();
        EXPECT_FALSE(r->isRequestCancelled());
        EXPECT_FALSE(r->error());
        EXPECT_EQ(r->responseString(), "done");
        std::weak_ptr<RQHTTPRequest> weak = r;
        r.reset();
        EXPECT_TRUE(pollFor([&] { return weak.expired(); })) << "the late cancel kept the request";
        EXPECT_EQ(failures, 0);
    }
}
