/*
 * Exercises the calling thread's RunLoop: queued and delayed calls, repeating and one-shot timers,
 * modes and common modes, stopping, file descriptor watches, calls handed in from other threads,
 * and the task observer. The fixture puts a ManualClock on the loop before each test, so time
 * moves only when a test calls advance() and due times can be checked exactly. Tests that need
 * real waiting or several threads set the clock back to nullptr first. All tests share
 * RunLoop::current(), so a test invalidates or resets the repeating sources it leaves, and
 * TearDown drains what is still queued.
 */
#include "platform/core/Clock.h"
#include "platform/core/ManualClock.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Thread.h"
#include "support/Patience.h"
#include "support/ThreadWaits.h"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace pw::core;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    // A fresh manual clock per test, so every test starts from the same reading instead of where
    // the previous test left time.
    void SetUp() override {
        m_clock = std::make_shared<ManualClock>();
        loop().setClock(m_clock);
    }
    // The clock goes first, then queued default-mode calls are drained, so they do not run inside
    // the next test.
    void TearDown() override {
        loop().setClock(nullptr);
        loop().runPending();
    }
    // The calling thread's loop; tests that stop or post to it from another thread take it through
    // currentShared() instead.
    static RunLoop& loop() { return RunLoop::current(); }

    std::shared_ptr<ManualClock> m_clock;
};

} // namespace

// A turn runs only the calls queued when it began: the call posted from inside call 1 is left for
// the next turn, so the first runPending counts 2 and 3 appears only after the second.
TEST_F(RunLoopTest, PostedCallsRunInOrderAndARepostWaitsForTheNextTurn) {
    std::vector<int> order;
    loop().post([&] {
        order.push_back(1);
        loop().post([&] { order.push_back(3); });
    });
    loop().post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty()); // nothing runs until the loop turns
    EXPECT_EQ(loop().runPending(), 2);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop().runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// kept is due at 2.0 and dropped at 1.0. At 0.5 neither is due; dropped is cancelled before its
// time, and at 5.5 only kept runs, once.
TEST_F(RunLoopTest, DelayedCallRunsOnlyWhenDueAndNeverAfterCancel) {
    int ran = 0, cancelledRan = 0;
    Cancelable kept = loop().postAfter(2.0, [&] { ++ran; });
    Cancelable dropped = loop().postAfter(1.0, [&] { ++cancelledRan; });

    m_clock->advance(0.5);
    loop().runPending();
    EXPECT_EQ(ran, 0);
    dropped.cancel();
    m_clock->advance(5);
    loop().runPending();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cancelledRan, 0);
    EXPECT_TRUE(kept.hasRun());
    EXPECT_TRUE(dropped.isCancelled());
    kept.cancel(); // too late: has no effect and does not crash
    EXPECT_TRUE(kept.hasRun());
}

// Due at 1.0 and 2.0, so two firings. The 3.5 step reaches 5.5, past ticks at 3, 4 and 5: it fires
// once, and the next date stays on the whole-second grid at 6.0 rather than 5.5 + 1 = 6.5.
TEST_F(RunLoopTest, RepeatingTimerOnManualClockKeepsPhaseAndSkipsMissedTicks) {
    std::vector<double> firedAt;
    double start = m_clock->monotonic();
    auto timer = loop().scheduleTimer(1.0, true, [&](Timer&) { firedAt.push_back(m_clock->monotonic() - start); });

    m_clock->advance(0.5);
    loop().runPending();
    EXPECT_TRUE(firedAt.empty());
    m_clock->advance(0.5);
    loop().runPending();
    m_clock->advance(1.0);
    loop().runPending();
    ASSERT_EQ(firedAt.size(), 2u);

    m_clock->advance(3.5); // three ticks missed: one firing, then back in phase
    loop().runPending();
    EXPECT_EQ(firedAt.size(), 3u);
    EXPECT_DOUBLE_EQ(timer->fireDate() - start, 6.0);

    timer->invalidate();
    m_clock->advance(10);
    loop().runPending();
    EXPECT_EQ(firedAt.size(), 3u);
    EXPECT_FALSE(timer->isValid());
}

// Each step adds 0.1 s: the one-shot fires on the first step only; the repeating timer fires on
// steps one and two and invalidates itself on its second call, so steps three to five add nothing.
TEST_F(RunLoopTest, OneShotTimerFiresOnceAndCanInvalidateItselfWhenRepeating) {
    int oneShot = 0, repeating = 0;
    auto once = loop().scheduleTimer(0.1, false, [&](Timer&) { ++oneShot; });
    loop().scheduleTimer(0.1, true, [&](Timer& t) {
        if (++repeating == 2)
            t.invalidate();
    });
    for (int i = 0; i < 5; ++i) {
        m_clock->advance(0.1);
        loop().runPending();
    }
    EXPECT_EQ(oneShot, 1);
    EXPECT_EQ(repeating, 2);
    EXPECT_FALSE(once->isValid());
}

// A source runs in turns of its own mode; a kCommonModes source runs in turns of the modes in the
// common set, which holds the default mode but not the private one until addCommonMode.
TEST_F(RunLoopTest, PrivateModeSourcesStayApartFromTheDefaultMode) {
    const std::string privateMode = "test.private";
    int privateFired = 0, defaultFired = 0, commonFired = 0;
    auto privateTimer = loop().scheduleTimer(
        1, true, [&](Timer&) { ++privateFired; }, privateMode);
    auto defaultTimer = loop().scheduleTimer(1, true, [&](Timer&) { ++defaultFired; });
    auto commonTimer = loop().scheduleTimer(
        1, true, [&](Timer&) { ++commonFired; }, RunLoop::kCommonModes);

    m_clock->advance(1);
    loop().runPending(RunLoop::kDefaultMode);
    EXPECT_EQ(privateFired, 0);
    EXPECT_EQ(defaultFired, 1);
    EXPECT_EQ(commonFired, 1);

    m_clock->advance(1);
    loop().runPending(privateMode);
    EXPECT_EQ(privateFired, 1);
    EXPECT_EQ(defaultFired, 1);
    EXPECT_EQ(commonFired, 1); // the private mode is not one of the common modes

    loop().addCommonMode(privateMode);
    m_clock->advance(1);
    loop().runPending(privateMode);
    EXPECT_EQ(privateFired, 2);
    EXPECT_EQ(commonFired, 2);

    // A call posted in the private mode waits for that mode.
    bool posted = false;
    // A posted call takes a mode just as a timer does, and a default turn leaves it queued.
    loop().post([&] { posted = true; }, privateMode);
    loop().runPending(RunLoop::kDefaultMode);
    EXPECT_FALSE(posted);
    loop().runPending(privateMode);
    EXPECT_TRUE(posted);

    for (auto* t : {&privateTimer, &defaultTimer, &commonTimer})
        (*t)->invalidate();
}

// Calls are kept apart by mode, yet a turn serves its own mode's calls and
// the common modes' interleaved in the order they were posted, also when a
// turn that ended early puts the rest back; another mode's calls stay queued.
TEST_F(RunLoopTest, CallsOfATurnsModeAndTheCommonModesRunInTheOrderPosted) {
    std::vector<std::string> order;
    auto record = [&](std::string name) { return [&order, name] { order.push_back(name); }; };
    const std::vector<std::pair<std::string, std::string_view>> posts = {
        {"d1", RunLoop::kDefaultMode}, {"c2", RunLoop::kCommonModes}, {"o3", "test.other"},
        {"d4", RunLoop::kDefaultMode}, {"c5", RunLoop::kCommonModes}, {"c6", RunLoop::kCommonModes},
        {"d7", RunLoop::kDefaultMode}};
    for (const auto& [name, mode] : posts)
        loop().post(record(name), mode);
    // Leaves after the third call; the others go back ahead of what comes next.
    EXPECT_TRUE(loop().runUntil([&] { return order.size() == 3; }, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"d1", "c2", "d4"}));
    loop().post(record("c8"), RunLoop::kCommonModes);
    loop().post(record("d9"), RunLoop::kDefaultMode);
    EXPECT_EQ(loop().runPending(), 5);
    EXPECT_EQ(order, (std::vector<std::string>{"d1", "c2", "d4", "c5", "c6", "d7", "c8", "d9"}));
    EXPECT_EQ(loop().runPending("test.other"), 1);
    EXPECT_EQ(order.back(), "o3");
}

TEST_F(RunLoopTest, RunModeReturnsOnStopOrWhenTimeIsUp) {
    loop().post([&] { loop().stop(); });
    // A call that stops the loop ends runMode with Stopped even though nothing else was due.
    EXPECT_EQ(loop().runMode(RunLoop::kDefaultMode), RunLoop::RunResult::Stopped);

    // With the manual clock the time limit is clock time: another thread
    // advances it while the loop waits, until the run has returned (a run
    // begun after a fixed count of steps would never time out).
    std::atomic<bool> returned{false};
    std::thread ticker([clock = m_clock, &returned] {
        while (!returned) {
            clock->advance(0.1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // At 0.1 s per millisecond of the ticker, about ten steps pass before the one-second limit
    // ends the run.
    EXPECT_EQ(loop().runMode("test.waiting", 1.0), RunLoop::RunResult::TimedOut);
    returned = true;
    ticker.join();
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
    // Real clock: run() must wait for the other thread instead of the test advancing time.
    loop().setClock(nullptr);
    std::atomic<bool> started{false};
    loop().post([&] { started = true; });
    auto target = RunLoop::currentShared();
    std::thread stopper([&] {
        // Stopped whether or not the loop ran the call, so the run ends.
        pw::test::spinUntilDue([&] { return started.load(); });
        target->stop();
    });
    // Blocks until the stopper thread's stop() ends it.
    loop().run();
    stopper.join();
    EXPECT_TRUE(started);
    EXPECT_FALSE(loop().isRunning());
}

TEST_F(RunLoopTest, FileDescriptorWatchCallsBackWhileActive) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    FdWatch watch = loop().watchFd(fds[0], FdReadable, [&](int fd, unsigned events) {
        EXPECT_TRUE(events & FdReadable);
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            received.append(buf, static_cast<std::size_t>(n));
    });
    // No data written yet, so no watch callback counts as run.
    EXPECT_EQ(loop().runPending(), 0);
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    loop().runPending();
    EXPECT_EQ(received, "abc");

    // With no events the byte stays unread in the pipe; restoring FdReadable delivers it on the
    // next turn.
    watch.setEvents(FdNone);
    ASSERT_EQ(::write(fds[1], "d", 1), 1);
    loop().runPending();
    EXPECT_EQ(received, "abc");
    watch.setEvents(FdReadable);
    loop().runPending();
    EXPECT_EQ(received, "abcd");

    // The moved-from watch is left inactive, and reset() on the moved-to one ends the watch, so
    // "e" is never read.
    FdWatch moved = std::move(watch);
    EXPECT_FALSE(watch.isActive());
    moved.reset();
    ASSERT_EQ(::write(fds[1], "e", 1), 1);
    loop().runPending();
    EXPECT_EQ(received, "abcd");
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RunLoopTest, RunOnMainWithWaitBlocksTheWorkerUntilDone) {
    loop().setClock(nullptr);
    auto previousMain = RunLoop::mainShared();
    // This thread stands in as main for runOnMain; the earlier main is put back at the end.
    RunLoop::setMain(RunLoop::currentShared());
    ASSERT_TRUE(RunLoop::isMainThread());

    bool inlineRan = false;
    RunLoop::runOnMain([&] { inlineRan = true; }, true); // already on main: inline
    EXPECT_TRUE(inlineRan);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerSawIt{false};
    std::atomic<bool> workerDone{false};
    std::atomic<pid_t> worker{0};
    const auto mainId = std::this_thread::get_id();
    Thread::detach(
        [&] {
            worker = pw::test::threadId();
            EXPECT_FALSE(RunLoop::isMainThread());
            EXPECT_NE(&RunLoop::current(), &RunLoop::main());
            // With wait true the worker blocks: the call on main spins until the worker is seen
            // waiting on a lock, showing that it really sleeps until the call ends.
            RunLoop::runOnMain(
                [&] {
                    // The call ends once the worker is seen asleep waiting
                    // for it, or has gone on without it.
                    EXPECT_TRUE(pw::test::spinUntilDue([&] { return workerDone || pw::test::waitsOnALock(worker); }));
                    ranOnMain = std::this_thread::get_id() == mainId;
                },
                true);
            workerSawIt = ranOnMain.load();
            workerDone = true;
        },
        "runOnMain test");
    // The main loop has to turn for the worker's call to run; kAnswerSeconds bounds a hang.
    EXPECT_TRUE(loop().runUntil([&] { return workerDone.load(); }, pw::test::kAnswerSeconds));
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(workerSawIt);
    RunLoop::setMain(previousMain);
}

TEST_F(RunLoopTest, LoopThreadServesCallsPostedFromElsewhere) {
    loop().setClock(nullptr);
    // A separate loop on its own thread; posts from here run there, not on this loop.
    auto worker = Thread::spawnRunLoopThread("test.loop");
    ASSERT_NE(worker.get(), &loop());
    std::atomic<int> sum{0};
    for (int i = 1; i <= 10; ++i)
        worker->post([&sum, i] { sum += i; });
    std::atomic<bool> done{false};
    // Posted last on the same loop, so it runs after the ten additions: 1 + ... + 10 = 55.
    worker->post([&] { done = true; });
    EXPECT_TRUE(loop().runUntil([&] { return done.load(); }, pw::test::kAnswerSeconds));
    EXPECT_EQ(sum, 55);
}

TEST_F(RunLoopTest, SourcesRemovedDuringATurnAreNotCalledInThatTurn) {
    int firstFired = 0, secondFired = 0;
    std::shared_ptr<Timer> second;
    // Both timers fall due in the same turn; first runs and invalidates second, which then must
    // not be called.
    auto first = loop().scheduleTimer(1, false, [&](Timer&) {
        ++firstFired;
        second->invalidate(); // due in the same turn, but gone now
    });
    second = loop().scheduleTimer(1, false, [&](Timer&) { ++secondFired; });
    m_clock->advance(1);
    loop().runPending();
    EXPECT_EQ(firstFired, 1);
    EXPECT_EQ(secondFired, 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int calls = 0;
    FdWatch watch;
    // The callback never reads the byte, so the pipe stays readable; without the reset the second
    // runPending would call it again.
    watch = loop().watchFd(fds[0], FdReadable, [&](int, unsigned) {
        ++calls;
        watch.reset(); // a watch may end itself from its own callback
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop().runPending();
    loop().runPending();
    EXPECT_EQ(calls, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(RunLoopTest, CallsPostedFromManyThreadsEachRunOnceOnTheLoopThread) {
    loop().setClock(nullptr);
    auto previousMain = RunLoop::mainShared();
    RunLoop::setMain(RunLoop::currentShared());
    const auto loopThread = std::this_thread::get_id();
    // 4 × 500 = 2000 calls, each with its own slot; even i waits, odd i is queued, so both paths
    // mix.
    constexpr int kThreads = 4, kCalls = 500;
    std::vector<int> counts(kThreads * kCalls, 0);
    std::atomic<int> wrongThread{0};
    std::atomic<int> finishedThreads{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Alternate queued and waited calls so both paths interleave.
                RunLoop::runOnMain(
                    [&, t, i] {
                        ++counts[static_cast<std::size_t>(t * kCalls + i)];
                        if (std::this_thread::get_id() != loopThread)
                            ++wrongThread;
                    },
                    i % 2 == 0);
            }
            ++finishedThreads;
        });
    }
    // Ends once every poster has returned; odd-indexed calls that were queued last may still be
    // pending.
    bool done = loop().runUntil([&] { return finishedThreads.load() == kThreads; }, pw::test::kAnswerSeconds);
    for (auto& p : posters)
        p.join();
    loop().runPending(); // the last queued calls
    // Main is put back before the ASSERT, which would otherwise return early and leave this loop
    // as main.
    RunLoop::setMain(previousMain);
    ASSERT_TRUE(done);
    EXPECT_EQ(wrongThread, 0);
    // Every slot exactly 1: no call was lost or run twice.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), kThreads * kCalls);
}

// The observer hears each task's own time on the loop's clock, whatever kind
// of task it is, and nothing once it is cleared.
TEST_F(RunLoopTest, TheTaskObserverHearsHowLongEachTaskRan) {
    // Records each duration the loop reports.
    struct Heard : RunLoop::TaskObserver {
        std::vector<double> seconds;
        void taskRan(double s) override { seconds.push_back(s); }
    } heard;
    loop().setTaskObserver(&heard);
    // Each task advances the manual clock by a power-of-two fraction, so the durations are exact
    // in floating point and EXPECT_EQ can compare them.
    loop().post([&] { m_clock->advance(0.25); });
    loop().post([&] { m_clock->advance(0.0625); });
    loop().runPending();
    auto timer = loop().scheduleTimer(1.0, false, [&](Timer&) { m_clock->advance(0.5); });
    // Advanced outside any task, so this second is not counted; only the timer's own 0.5 is.
    m_clock->advance(1.0);
    loop().runPending();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FdWatch watch = loop().watchFd(fds[0], FdReadable, [&](int fd, unsigned) {
        char byte = 0;
        EXPECT_EQ(::read(fd, &byte, 1), 1);
        m_clock->advance(0.125);
    });
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    loop().runPending();
    watch.reset();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(heard.seconds, (std::vector<double>{0.25, 0.0625, 0.5, 0.125}));

    // Once cleared, the 0.75 s task adds nothing.
    loop().setTaskObserver(nullptr);
    loop().post([&] { m_clock->advance(0.75); });
    loop().runPending();
    EXPECT_EQ(heard.seconds.size(), 4u);
}
