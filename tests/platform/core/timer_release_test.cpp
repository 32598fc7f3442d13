// A timer lets go of its callback once it can no longer be called: on
// invalidate(), after a one-shot firing, and, for a callback that invalidates
// its own timer, as soon as that call returns. So a callback may hold its
// object strongly, and the object is freed when its timer is stopped.
#include "platform/core/ManualClock.h"
#include "platform/core/RunLoop.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace pw::core;

namespace {

// Counts its own destruction: stands for whatever a callback captures.
struct ReleaseProbe {
    explicit ReleaseProbe(std::atomic<int>& freed) : freed(freed) {}
    ~ReleaseProbe() { ++freed; }
    std::atomic<int>& freed;
};

// An object that owns its timer while the timer's callback holds the object:
// the cycle a strong hold makes, broken only by invalidating.
struct TimerOwningObject {
    explicit TimerOwningObject(std::atomic<int>& freed) : freed(freed) {}
    ~TimerOwningObject() {
        // As owners do on their way out; the timer may be the one letting go.
        if (timer)
            timer->invalidate();
        ++freed;
    }
    std::shared_ptr<Timer> timer;
    int ticks = 0;
    std::atomic<int>& freed;
};

// The current loop on a manual clock for one test, set back afterwards.
struct ManualLoopClock {
    ManualLoopClock() { RunLoop::current().setClock(clock); }
    ~ManualLoopClock() { RunLoop::current().setClock(nullptr); }
    void step(double seconds) {
        clock->advance(seconds);
        RunLoop::current().runPending();
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

} // namespace

TEST(TimerRelease, WhatTheCallbackHeldIsFreedOnceItCanNoLongerBeCalled) {
    enum class Ends { InvalidatedUnfired, InvalidatedAfterTicks, OneShotFired, InvalidatedFromItsOwnCall };
    const struct {
        const char* name;
        Ends ends;
    } cases[] = {
        {"invalidated before it ever fired", Ends::InvalidatedUnfired},
        {"invalidated after two ticks", Ends::InvalidatedAfterTicks},
        {"a one-shot timer that fired", Ends::OneShotFired},
        {"invalidated from within its own call", Ends::InvalidatedFromItsOwnCall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualLoopClock loop;
        std::atomic<int> freed{0};
        int calls = 0;
        int freedWhileInCall = -1;
        auto probe = std::make_shared<ReleaseProbe>(freed);
        const bool repeats = c.ends != Ends::OneShotFired;
        auto timer = RunLoop::current().scheduleTimer(1, repeats, [probe, &calls, &freed, &freedWhileInCall,
                                                                   &c](Timer& t) {
            ++calls;
            if (c.ends == Ends::InvalidatedFromItsOwnCall) {
                t.invalidate();
                // The call is still under way: what it captured must stay.
                freedWhileInCall = freed;
                EXPECT_EQ(probe.use_count(), 1);
            }
        });
        probe.reset();
        EXPECT_EQ(freed, 0);
        switch (c.ends) {
        case Ends::InvalidatedUnfired:
            timer->invalidate();
            break;
        case Ends::InvalidatedAfterTicks:
            loop.step(1);
            loop.step(1);
            EXPECT_EQ(freed, 0);
            timer->invalidate();
            break;
        case Ends::OneShotFired:
        case Ends::InvalidatedFromItsOwnCall:
            loop.step(1);
            EXPECT_EQ(freedWhileInCall, c.ends == Ends::InvalidatedFromItsOwnCall ? 0 : -1);
            break;
        }
        EXPECT_EQ(freed, 1);
        EXPECT_FALSE(timer->isValid());
        // Nothing fires any more, and invalidating again is harmless.
        const int callsAtEnd = calls;
        loop.step(5);
        timer->invalidate();
        EXPECT_EQ(calls, callsAtEnd);
        EXPECT_EQ(freed, 1);
    }
}

TEST(TimerRelease, AnObjectHeldByItsOwnTimerIsFreedWhenTheTimerStops) {
    ManualLoopClock loop;
    std::atomic<int> freed{0};

    // Stopped by whoever still reaches it.
    std::weak_ptr<TimerOwningObject> weak;
    {
        auto object = std::make_shared<TimerOwningObject>(freed);
        TimerOwningObject* raw = object.get();
        object->timer = RunLoop::current().scheduleTimer(1, true, [object](Timer&) { ++object->ticks; });
        weak = object;
        loop.step(1);
        EXPECT_EQ(raw->ticks, 1);
    }
    loop.step(1);
    ASSERT_FALSE(weak.expired()); // the timer alone holds it, and it still steps
    EXPECT_EQ(weak.lock()->ticks, 2);
    // The last hold goes inside invalidate(): the object and with it the timer's
    // owner go while the timer is still being stopped.
    Timer* timer = weak.lock()->timer.get();
    timer->invalidate();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(freed, 1);

    // Stopped by its own callback, which holds the last reference: the object's
    // destructor invalidates the timer again from inside that call's end.
    {
        auto object = std::make_shared<TimerOwningObject>(freed);
        object->timer = RunLoop::current().scheduleTimer(1, true, [object](Timer& t) {
            if (++object->ticks == 2)
                t.invalidate();
        });
        weak = object;
    }
    loop.step(1);
    EXPECT_FALSE(weak.expired());
    loop.step(1);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(freed, 2);
}

TEST(TimerRelease, AnInvalidateFromAnotherThreadReturnsWithTheCallbackFreed) {
    // The loop's thread is inside the call when another thread invalidates:
    // the callback is let go on the loop's thread, and before invalidate()
    // returns, so the invalidating owner may count on it being gone.
    std::atomic<int> freed{0};
    std::atomic<bool> inCall{false}, invalidating{false};
    auto probe = std::make_shared<ReleaseProbe>(freed);
    auto timer = Timer::create(0.001, true, [probe, &inCall, &invalidating](Timer&) {
        inCall = true;
        EXPECT_TRUE(pw::test::spinUntilDue([&] { return invalidating.load(); }));
        for (int i = 0; i < 1000; ++i)
            std::this_thread::yield();
    });
    probe.reset();
    std::thread loopThread([&] {
        RunLoop& loop = RunLoop::current();
        loop.addTimer(timer);
        loop.runUntil([&] { return !timer->isValid(); });
    });
    EXPECT_TRUE(pw::test::spinUntilDue([&] { return inCall.load(); }));
    invalidating = true;
    timer->invalidate();
    const int freedAtReturn = freed;
    loopThread.join();
    EXPECT_EQ(freedAtReturn, 1);
}
