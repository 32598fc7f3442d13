/*
 * Exercises a dispatch layer: serial queues that run blocks one at a time and in order, with sync,
 * async, runOrAsync and after; read, write and timer sources that can be suspended, resumed and
 * cancelled; and a semaphore and a group. Timers read the clock installed through
 * DispatchSource::setClock, which FakeClock replaces for one test and moves by hand, calling
 * clockAdvanced so sources look again. Waits that must succeed poll through eventually under a
 * deadline. Short real sleeps are used only to show that something did not happen.
 */
#include "platform/core/DispatchGroup.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/DispatchSource.h"
#include "platform/core/Semaphore.h"
#include "support/Patience.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace pw::core;
using namespace std::chrono_literals;

namespace {

// Polls a condition until it holds: what a queue's thread is due to do,
// however long a loaded machine keeps it from a core.
template <class F>
bool eventually(F f, pw::test::CallSite where = pw::test::CallSite::current()) {
    // The result of f is turned to bool and passed on with the call site, so a timeout is reported
    // at the test's own line.
    return pw::test::waitUntilDue([&] { return static_cast<bool>(f()); }, pw::test::kAnswerSeconds, where);
}

// Installs its clock on construction and hands setClock a nullptr in its destructor, so it must
// live as long as the timers it drives.
struct FakeClock {
    // Starts at 1 s in nanoseconds. It is atomic so that the installed lambda can read it while
    // advance adds to it.
    std::atomic<long long> ns{1'000'000'000};
    FakeClock() {
        DispatchSource::setClock([this] { return std::chrono::nanoseconds(ns.load()); });
    }
    ~FakeClock() { DispatchSource::setClock(nullptr); }
    // The time is raised before clockAdvanced is called, so sources that look again see the new
    // value. For example, after(30s) followed by advance(29s) still leaves 1 s to go.
    void advance(std::chrono::nanoseconds d) {
        ns += d.count();
        DispatchSource::clockAdvanced();
    }
};

} // namespace

TEST(DispatchQueue, RunsBlocksInOrderOneAtATimeAndKnowsItIsCurrent) {
    auto q = DispatchQueue::create("serial");
    std::vector<int> seen;
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> currentEverywhere{true};
    for (int i = 0; i < 500; ++i) {
        q->async([&, i] {
            // fetch_add returns the previous count, so a nonzero value means another block was
            // still running.
            if (running.fetch_add(1) != 0)
                overlap = true;
            if (!q->isCurrent())
                currentEverywhere = false;
            // The vector is written without a lock, relying on the one-at-a-time rule under test.
            seen.push_back(i);
            running.fetch_sub(1);
        });
    }
    // An empty sync acts as a barrier: it returns only after all 500 earlier blocks have run.
    q->sync([] {});
    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_FALSE(overlap);
    EXPECT_TRUE(currentEverywhere);
    EXPECT_FALSE(q->isCurrent());
}

TEST(DispatchQueue, SyncOnItselfRunsInlineAndNestedSyncsDoNotStarveThePool) {
    auto a = DispatchQueue::create("a");
    bool inner = false;
    // A sync on the queue the caller is already on must run inline, or it would wait on itself
    // forever.
    a->sync([&] { a->sync([&] { inner = a->isCurrent(); }); });
    EXPECT_TRUE(inner);

    // Many queues each blocked in sync on the next: more than any fixed pool.
    constexpr int kQueues = 64;
    std::vector<std::shared_ptr<DispatchQueue>> qs;
    for (int i = 0; i < kQueues; ++i)
        qs.push_back(DispatchQueue::create());
    Semaphore gate(0);
    std::atomic<int> done{0};
    // Each of the 63 blocks holds its queue while it waits in sync on the next queue. The chain
    // only finishes if the synced work still gets a thread.
    for (int i = 0; i + 1 < kQueues; ++i) {
        qs[i]->async([&, i] {
            gate.wait();
            qs[i + 1]->sync([&] { ++done; });
        });
    }
    for (int i = 0; i + 1 < kQueues; ++i)
        gate.signal();
    EXPECT_TRUE(eventually([&] { return done == kQueues - 1; }));
}

TEST(DispatchQueue, RunOrAsyncRunsHereOnAnIdleQueueAndQueuesBehindWorkOtherwise) {
    auto q = DispatchQueue::create("inline");
    auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    bool wasCurrent = false;
    // The queue is idle, so the block runs on the calling thread before runOrAsync returns.
    q->runOrAsync([&] {
        ranOn = std::this_thread::get_id();
        wasCurrent = q->isCurrent();
    });
    EXPECT_EQ(ranOn, caller); // done before runOrAsync returned
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(q->isCurrent());

    // Busy: the block waits its turn behind what is queued.
    std::promise<void> release;
    auto gate = release.get_future().share();
    std::vector<int> order;
    std::promise<void> done;
    // This block keeps the queue busy until release is set, so the runOrAsync that follows must
    // queue behind it. That gives the order {1, 2}.
    q->async([&, gate] {
        gate.wait();
        order.push_back(1);
    });
    q->runOrAsync([&] {
        order.push_back(2);
        done.set_value();
    });
    EXPECT_TRUE(order.empty());
    release.set_value();
    done.get_future().wait();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueue, ABlockIsReleasedWhileItsQueueIsStillCurrent) {
    auto q = DispatchQueue::create();
    struct Probe {
        std::shared_ptr<DispatchQueue> queue;
        std::atomic<int>* sawCurrent;
        // Records 1 if the queue was current when the Probe died, 2 if it was not, and leaves 0 if
        // it never died.
        ~Probe() { *sawCurrent = queue->isCurrent() ? 1 : 2; }
    };
    std::atomic<int> sawCurrent{0};
    auto probe = std::make_shared<Probe>();
    probe->queue = q;
    probe->sawCurrent = &sawCurrent;
    Semaphore gate(0);
    q->async([probe, &gate] { gate.wait(); });
    // The block's captured copy is now the only owner, so the Probe dies when the queue drops the
    // block. The empty sync waits for that to happen.
    probe.reset(); // the block holds the last reference now
    gate.signal();
    q->sync([] {});
    EXPECT_EQ(sawCurrent, 1);
}

TEST(DispatchQueue, ABlockMayWaitForWorkItQueuedElsewhere) {
    auto a = DispatchQueue::create(), b = DispatchQueue::create();
    std::atomic<bool> done{false};
    a->async([&] {
        std::promise<void> p;
        auto f = p.get_future();
        b->async([&p] { p.set_value(); });
        // A plain wait, not one the pool knows of: the queued work must run anyway.
        done = f.wait_for(std::chrono::duration<double>(pw::test::kAnswerSeconds)) == std::future_status::ready;
    });
    // wait_for is bounded by kAnswerSeconds, so a starved b makes done false instead of hanging
    // the test.
    a->sync([] {});
    EXPECT_TRUE(done);
}

TEST(DispatchQueue, AfterFollowsTheInstalledClock) {
    FakeClock clock;
    auto q = DispatchQueue::create();
    std::atomic<bool> fired{false};
    // Real sleeps leave the 30 s timer unfired. Only the fake clock reaching 30 s, as 29 + 1,
    // fires it, after which its timer source is released.
    q->after(30s, [&] { fired = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fired);
    clock.advance(29s);
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fired);
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return fired.load(); }));
    EXPECT_TRUE(eventually([] { return DispatchSource::liveSourceCount() == 0; }));
}

TEST(DispatchSource, ReadSourceIsLevelTriggeredWithOneEventInFlight) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto q = DispatchQueue::create();
    // No events arrive before resume is called.
    auto src = DispatchSource::makeRead(fds[0], q);
    std::atomic<int> events{0}, inHandler{0};
    std::atomic<bool> overlap{false};
    std::atomic<unsigned long> firstData{0}, afterOneByte{0};
    src->setEventHandler([&] {
        if (inHandler.fetch_add(1) != 0)
            overlap = true;
        if (events == 0)
            firstData = src->data();
        char c;
        // Five bytes give five events, one byte per event, because readiness is rechecked while
        // data remains. The first event sees data() == 5, and after one read it sees 4.
        ASSERT_EQ(::read(fds[0], &c, 1), 1); // take one byte: the rest keeps it readable
        if (events == 0)
            afterOneByte = src->data(); // counted when asked, not when the event began
        ++events;
        inHandler.fetch_sub(1);
    });
    std::atomic<int> cancels{0};
    src->setCancelHandler([&] {
        ++cancels;
        ::close(fds[0]);
    });
    ASSERT_EQ(::write(fds[1], "hello", 5), 5);
    src->resume();
    EXPECT_TRUE(eventually([&] { return events == 5; }));
    EXPECT_EQ(firstData, 5u);
    EXPECT_EQ(afterOneByte, 4u);
    EXPECT_FALSE(overlap);

    // Suspended: data arrives but no event until resumed.
    src->suspend();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(events, 5);
    src->resume();
    EXPECT_TRUE(eventually([&] { return events == 6; }));

    // The second cancel must not run the cancel handler again; the barrier that follows lets any
    // wrongly queued run show up.
    src->cancel();
    src->cancel();
    EXPECT_TRUE(eventually([&] { return cancels == 1; }));
    q->sync([] {}); // a second cancel's handler, queued before, has run by now
    EXPECT_EQ(cancels, 1);
    ::close(fds[1]);
}

// A handler that reads everything and says so is not looked at again until
// more arrives; bytes arriving while it runs, or while the source is
// suspended, still fire it.
TEST(DispatchSource, ADrainedReadSourceFiresForEachLaterArrival) {
    int fds[2];
    // The pipe is non-blocking, so the read loop ends on EAGAIN when the pipe is empty instead of
    // blocking the queue's thread.
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    auto q = DispatchQueue::create();
    auto src = DispatchSource::makeRead(fds[0], q);
    std::mutex m;
    std::string got;
    std::atomic<int> events{0};
    src->setEventHandler([&] {
        int n = ++events;
        char buf[64];
        for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) {
            std::lock_guard lock(m);
            got.append(buf, static_cast<size_t>(r));
        }
        // After noteDrained, the "b" written during the first handler must still fire a second
        // event, which is why "ab" is expected.
        src->noteDrained();
        if (n == 1) {
            ASSERT_EQ(::write(fds[1], "b", 1), 1); // after the drain, before the handler ends
        }
    });
    std::atomic<bool> cancelled{false};
    src->setCancelHandler([&] {
        ::close(fds[0]);
        cancelled = true;
    });
    // Returns a copy under the lock, since the handler appends on the queue's thread.
    auto text = [&] {
        std::lock_guard lock(m);
        return got;
    };
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    src->resume();
    EXPECT_TRUE(eventually([&] { return text() == "ab"; }));
    ASSERT_EQ(::write(fds[1], "c", 1), 1);
    EXPECT_TRUE(eventually([&] { return text() == "abc"; }));
    // The "d" written while suspended must not appear within 20 ms, and must appear once the
    // source is resumed.
    src->suspend();
    ASSERT_EQ(::write(fds[1], "d", 1), 1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(text(), "abc");
    src->resume();
    EXPECT_TRUE(eventually([&] { return text() == "abcd"; }));
    src->cancel();
    EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
    ::close(fds[1]);
}

TEST(DispatchSource, CancelWaitsForTheEventInFlightAndWorksWhileSuspended) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto q = DispatchQueue::create();
    auto src = DispatchSource::makeRead(fds[0], q);
    // entered and release hold the handler mid-run, so cancel is issued while an event is in
    // flight. The cancel handler must then find handlerDone already true.
    Semaphore entered(0), release(0);
    std::atomic<bool> handlerDone{false}, cancelSawHandlerDone{false};
    src->setEventHandler([&] {
        entered.signal();
        release.wait();
        handlerDone = true;
    });
    std::atomic<int> cancels{0};
    src->setCancelHandler([&] {
        cancelSawHandlerDone = handlerDone.load();
        ++cancels;
    });
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    src->resume();
    entered.wait();
    src->cancel();
    release.signal();
    EXPECT_TRUE(eventually([&] { return cancels == 1; }));
    EXPECT_TRUE(cancelSawHandlerDone);

    // This write source is never resumed, yet cancelling it still runs its cancel handler once.
    auto idle = DispatchSource::makeWrite(fds[1], q);
    std::atomic<int> idleCancels{0};
    idle->setCancelHandler([&] { ++idleCancels; });
    idle->cancel(); // never resumed
    EXPECT_TRUE(eventually([&] { return idleCancels == 1; }));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(DispatchSource, TimersFireOnTheFakeClockOnceOrRepeating) {
    FakeClock clock;
    auto q = DispatchQueue::create();
    auto once = DispatchSource::makeTimer(q);
    auto every = DispatchSource::makeTimer(q);
    std::atomic<int> onceCount{0}, everyCount{0};
    once->setEventHandler([&] { ++onceCount; });
    // Adds data() rather than 1, and the later check uses >= 2, so periods passed in one clock
    // jump may arrive as a single event.
    every->setEventHandler([&] { everyCount += static_cast<int>(every->data()); });
    // A zero interval makes a one-shot timer at 5 s, while the other fires at 1 s and then every 1
    // s. The first advance reaches 1 s and the second reaches 5 s.
    once->setTimer(5s, 0s);
    every->setTimer(1s, 1s);
    once->resume();
    every->resume();
    clock.advance(1s);
    EXPECT_TRUE(eventually([&] { return everyCount == 1; }));
    EXPECT_EQ(onceCount, 0);
    clock.advance(4s);
    EXPECT_TRUE(eventually([&] { return onceCount == 1 && everyCount >= 2; }));
    clock.advance(10s);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(onceCount, 1);
    // Re-arming a one-shot timer makes it fire again.
    once->setTimer(0s, 0s);
    EXPECT_TRUE(eventually([&] { return onceCount == 2; }));
    once->cancel();
    every->cancel();
}

TEST(SemaphoreAndGroup, BoundWaitersAndNotifyWhenEmpty) {
    // Two waits take both counts, so a third waitFor times out until signal returns one.
    Semaphore s(2);
    s.wait();
    s.wait();
    EXPECT_FALSE(s.waitFor(5ms));
    s.signal();
    EXPECT_TRUE(s.waitFor(5ms));

    DispatchGroup g;
    auto q1 = DispatchQueue::create(), q2 = DispatchQueue::create();
    std::atomic<int> n{0};
    for (int i = 0; i < 20; ++i)
        g.async(i % 2 ? q1 : q2, [&] { ++n; });
    Semaphore notified(0);
    // The notify block runs on q1 once all 20 blocks are done, and wait returns after the same
    // point.
    g.notify(q1, [&] { notified.signal(); });
    g.wait();
    EXPECT_EQ(n, 20);
    EXPECT_TRUE(notified.waitFor(2s));
    g.enter();
    // An enter with no matching leave keeps the group non-empty, so waitFor fails until leave
    // balances it.
    EXPECT_FALSE(g.waitFor(5ms));
    g.leave();
    g.leave(); // unbalanced: ignored
    EXPECT_TRUE(g.waitFor(5ms));
}
