// Timers against a change of clock and against invalidation from elsewhere:
// a timer set on the machine's clock keeps the time it had left when a manual
// clock comes in (and back), wherever the machine's monotonic reading stands;
// once invalidate() has returned, its callback never runs again.
#include "platform/core/Clock.h"
#include "platform/core/ManualClock.h"
#include "platform/core/RunLoop.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pw::core;

namespace {

// The machine's reading pinned for the test, released afterwards.
struct PinnedUptime {
    explicit PinnedUptime(double seconds) { SystemClock::pinMonotonic(seconds); }
    ~PinnedUptime() { SystemClock::pinMonotonic(std::nullopt); }
};

enum class Installed { OnTheLoop, Shared };

void install(Installed how, std::shared_ptr<Clock> clock) {
    if (how == Installed::OnTheLoop)
        RunLoop::current().setClock(std::move(clock));
    else
        Clock::setShared(std::move(clock));
}

} // namespace

TEST(TimerClockChange, ATimerKeepsTheTimeItHadLeftWhicheverClockComesIn) {
    // Below and above where a manual clock starts (1,000 s), and far above.
    for (double uptime : {12.0, 999.5, 1'000.5, 250'000.0}) {
        for (Installed how : {Installed::OnTheLoop, Installed::Shared}) {
            SCOPED_TRACE(::testing::Message() << "uptime " << uptime << (how == Installed::Shared ? " shared" : " loop"));
            PinnedUptime pinned(uptime);
            RunLoop& loop = RunLoop::current();
            int ticks = 0, once = 0;
            auto repeating = loop.scheduleTimer(2, true, [&](Timer&) { ++ticks; });
            auto oneShot = loop.scheduleTimer(5, false, [&](Timer&) { ++once; });
            SystemClock::pinMonotonic(uptime + 0.5); // half a second on the machine's clock

            auto manual = std::make_shared<ManualClock>();
            install(how, manual);
            loop.runPending();
            EXPECT_EQ(ticks, 0);
            manual->advance(1.4);
            loop.runPending();
            EXPECT_EQ(ticks, 0); // 1.9 s since it was set
            manual->advance(0.1);
            loop.runPending();
            EXPECT_EQ(ticks, 1);
            manual->advance(2.4); // 4.4 s
            loop.runPending();
            EXPECT_EQ(ticks, 2);
            EXPECT_EQ(once, 0);

            // Back on the machine's clock: the 0.6 s left goes with it, and the
            // manual clock moving on no longer counts.
            install(how, nullptr);
            manual->advance(100);
            loop.runPending();
            EXPECT_EQ(once, 0);
            SystemClock::pinMonotonic(uptime + 0.5 + 0.7);
            loop.runPending();
            EXPECT_EQ(once, 1);
            EXPECT_EQ(ticks, 2); // its next tick is 1.6 s after the change
            repeating->invalidate();
            oneShot->invalidate();
        }
    }
}

TEST(TimerClockChange, ATickDueInTheSameTurnDoesNotRunOnceItsTimerIsInvalidated) {
    auto manual = std::make_shared<ManualClock>();
    RunLoop& loop = RunLoop::current();
    loop.setClock(manual);
    int second = 0;
    std::shared_ptr<Timer> later;
    auto first = loop.scheduleTimer(1, false, [&](Timer&) { later->invalidate(); });
    later = loop.scheduleTimer(1.5, true, [&](Timer&) { ++second; });
    manual->advance(2); // both due in one turn, the first one first
    loop.runPending();
    manual->advance(5);
    loop.runPending();
    EXPECT_EQ(second, 0);
    loop.setClock(nullptr);
}

TEST(TimerClockChange, InvalidatingFromAnotherThreadWaitsForTheCallUnderWay) {
    // The loop's thread fires; another thread invalidates while the call is
    // under way. The call must have ended before invalidate() returns, so the
    // owner of what the callback touches may be destroyed right after.
    std::atomic<bool> inCall{false}, invalidating{false}, invalidateReturned{false}, sawReturnInCall{false};
    std::atomic<int> calls{0};
    auto timer = Timer::create(0.001, true, [&](Timer&) {
        ++calls;
        inCall = true;
        EXPECT_TRUE(pw::test::spinUntilDue([&] { return invalidating.load(); }));
        // A little longer for a wrong invalidate() to come back meanwhile.
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
        sawReturnInCall = invalidateReturned.load();
        inCall = false;
    });
    std::thread loopThread([&] {
        RunLoop& loop = RunLoop::current();
        loop.addTimer(timer);
        loop.runUntil([&] { return !timer->isValid() && !inCall; });
    });
    EXPECT_TRUE(pw::test::spinUntilDue([&] { return inCall.load(); }));
    invalidating = true;
    timer->invalidate();
    invalidateReturned = true;
    const int callsAtReturn = calls;
    loopThread.join();
    EXPECT_FALSE(sawReturnInCall);
    EXPECT_EQ(calls, callsAtReturn);
}
