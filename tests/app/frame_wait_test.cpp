// The window loop's sleep between frames: how long it may be, that a still
// loop draws no frames while clock time passes, and that each kind of work
// still ends the sleep (a timer, a call from another thread, input, a signal).
#include "app/FrameWait.h"

#include "platform/core/ManualClock.h"
#include "platform/core/RunLoop.h"
#include "support/Patience.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <unistd.h>

namespace pw::app {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

TEST(FrameWaitTest, SleepsAsLongAsNothingPendingIsDue) {
    struct Case {
        const char* what;
        FramePending pending;
        double seconds;
    };
    const double displayPace = 1.0 / 60;
    auto at = [](double dueAt) {
        FramePending p;
        p.now = 100;
        p.dueAt = dueAt;
        return p;
    };
    auto with = [](std::function<void(FramePending&)> set) {
        FramePending p;
        p.now = 100;
        set(p);
        return p;
    };
    const Case cases[] = {
        {"a still screen", at(kNever), kNever},
        {"the status bar's minute in 42 s", at(142), 42},
        {"a date already past", at(99), 0},
        {"a picture waiting to settle", with([](auto& p) { p.request = true; }), displayPace},
        {"a picture waiting, a minute due later", with([](auto& p) { p.request = true, p.dueAt = 130; }), displayPace},
        {"an input method in use", with([](auto& p) { p.textInput = true; }), displayPace},
        {"input on no watched descriptor", with([](auto& p) { p.unwatchedInput = true; }), displayPace},
        {"areas marked during the frame", with([](auto& p) { p.redraw = true, p.request = true; }), 0},
        {"the start-up picture in half a second", at(100.5), 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double got = sleepAfterFrame(c.pending);
        if (std::isinf(c.seconds))
            EXPECT_TRUE(std::isinf(got)) << got;
        else
            EXPECT_NEAR(got, c.seconds, 1e-9);
    }
}

class FrameWaitLoopTest : public ::testing::Test {
protected:
    void TearDown() override {
        loop().setClock(nullptr);
        loop().runPending();
    }
    static core::RunLoop& loop() { return core::RunLoop::current(); }
};

TEST_F(FrameWaitLoopTest, AStillLoopDrawsNoFramesUntilItsTimerIsDue) {
    auto clock = std::make_shared<core::ManualClock>();
    loop().setClock(clock);
    FrameWait wait(loop());
    std::atomic<bool> fired{false};
    auto timer = loop().scheduleTimer(30, false, [&](core::Timer&) { fired = true; });
    // Half a minute of clock time passes in steps while the loop is still:
    // each step once the loop is seen asleep in its wait, however long a
    // loaded machine keeps it from going to sleep.
    const pid_t loopThread = test::threadId();
    std::atomic<bool> drawing{true};
    std::thread mover([&] {
        for (int step = 0; step < 100000 && !fired && drawing; ++step) {
            test::waitUntilDue([&] {
                const std::string asleep = test::kernelWaitOf(loopThread);
                return fired || !drawing || (!asleep.empty() && !asleep.starts_with("futex"));
            });
            clock->advance(0.01);
        }
    });
    int frames = 0;
    while (!fired && frames < 1000) {
        ++frames; // a frame is drawn, then the loop sleeps
        FramePending still;
        still.now = clock->monotonic();
        wait.sleep(sleepAfterFrame(still));
    }
    drawing = false;
    mover.join();
    EXPECT_TRUE(fired);
    // One sleep, ended by the timer: not one frame per display refresh.
    EXPECT_EQ(frames, 1);
    EXPECT_GE(clock->monotonic(), 1030);
}

TEST_F(FrameWaitLoopTest, WorkComingOftenIsServedWithinOneFrameAtTheDisplaysPace) {
    auto clock = std::make_shared<core::ManualClock>();
    loop().setClock(clock);
    FrameWait wait(loop());
    core::RunLoop& own = loop();
    std::atomic<int> served{0};
    std::atomic<bool> sent{false};
    // Ten answers within a sixtieth of a second, one after the other is
    // served, then the clock moves on; an answer not served when a turn of
    // the loop is overdue, however loaded the machine, ends the sending.
    std::thread sender([&] {
        for (int i = 0; i < 10; ++i) {
            own.post([&] { ++served; });
            if (!test::waitUntilDue([&] { return served > i; }))
                break;
        }
        clock->advance(1.0 / 60);
        sent = true;
    });
    const bool early = wait.sleep(kNever, 1.0 / 60);
    const int servedInTheSleep = served;
    while (!sent)
        own.runOnce(0.01); // serves what a sleep that ended early left
    sender.join();
    EXPECT_TRUE(early);
    // All ten served in one sleep: one frame for them, not one each.
    EXPECT_EQ(servedInTheSleep, 10);
}

// Each kind of work ends a sleep that would otherwise last far longer.
TEST_F(FrameWaitLoopTest, EachKindOfWorkEndsTheSleep) {
    FrameWait::prepareSignalWake();
    auto previous = std::signal(SIGUSR2, [](int) { FrameWait::wakeFromSignal(); });
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    struct Case {
        const char* what;
        // Started on another thread once the sleep is set to begin.
        std::function<void()> send;
        // What the loop holds once the sleep ended (true when nothing is asked).
        std::function<bool()> arrived;
    };
    std::atomic<bool> posted{false};
    core::RunLoop& own = loop();
    const Case cases[] = {
        {"a call posted from another thread", [&] { own.post([&] { posted = true; }); }, [&] { return posted.load(); }},
        {"a signal", [] { ::kill(::getpid(), SIGUSR2); }, [] { return true; }},
        {"input on the watched descriptor", [&] { [[maybe_unused]] auto n = ::write(input[1], "x", 1); },
         [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameWait wait(own);
        wait.watchInput(input[0]);
        std::thread sender(c.send);
        const bool early = wait.sleep(test::kProcessSeconds);
        sender.join();
        EXPECT_TRUE(early) << "slept its whole time";
        EXPECT_TRUE(c.arrived());
        // Input stays for its reader and wakes no other turn of the loop: the
        // watch is paused outside a sleep.
        EXPECT_EQ(loop().runPending(), 0);
    }
    // With nothing sent, a sleep lasts its time.
    char byte;
    ASSERT_EQ(::read(input[0], &byte, 1), 1);
    {
        FrameWait wait(own);
        wait.watchInput(input[0]);
        EXPECT_FALSE(wait.sleep(0.2));
    }
    std::signal(SIGUSR2, previous);
    ::close(input[0]);
    ::close(input[1]);
}

} // namespace
} // namespace pw::app
