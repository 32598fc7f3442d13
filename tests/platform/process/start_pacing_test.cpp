// Starts of confined processes paced after failed ones, on the shared clock
// the test steps: three failed starts in a row are started again at once;
// from the fourth, a pause of a second, doubled for each failure after, up
// to a minute; once a pause is over and every start before is known, one
// start is made, and no other until it failed or lived; a process that lived, failures two minutes apart, or
// another program start the count again.

#include "platform/core/ManualClock.h"
#include "platform/process/watch/StartPacing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using pw::process::StartPacing;

struct PacingClockInstalled {
    std::shared_ptr<pw::core::ManualClock> clock = std::make_shared<pw::core::ManualClock>();
    PacingClockInstalled() { pw::core::Clock::setShared(clock); }
    ~PacingClockInstalled() { pw::core::Clock::setShared(nullptr); }
};

// One start made and failed at once, as a process that ends as it starts.
bool startedAndFailed(StartPacing& pacing) {
    if (!pacing.startNow())
        return false;
    pacing.failed();
    return true;
}

} // namespace

// Every process ending as it starts, the starts made as soon as they may
// be: the pauses between them, in seconds of the clock.
TEST(StartPacing, PausesDoubleFromTheFourthFailureInARowUpToAMinute) {
    PacingClockInstalled installed;
    StartPacing pacing;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(startedAndFailed(pacing)) << "free failure " << i;
    EXPECT_EQ(pacing.heldFor(), 0);
    ASSERT_TRUE(startedAndFailed(pacing));
    const double pauses[] = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (const double pause : pauses) {
        SCOPED_TRACE(pause);
        EXPECT_DOUBLE_EQ(pacing.heldFor(), pause);
        EXPECT_FALSE(pacing.startNow());
        installed.clock->advance(pause - 0.25);
        EXPECT_FALSE(pacing.startNow()) << "started before its pause was over";
        installed.clock->advance(0.25);
        EXPECT_EQ(pacing.heldFor(), 0);
        ASSERT_TRUE(startedAndFailed(pacing)) << "not started once its pause was over";
    }
    // Forty seconds of the clock from the first start: nine starts.
    PacingClockInstalled again;
    StartPacing counted;
    // Each look starts twenty at the most: unpaced, the starts would never
    // end; counted so, they fail the count at once.
    int starts = 0;
    for (double at = 0; at < 40; at += 0.25) {
        for (int look = 0; look < 20 && counted.startNow(); ++look) {
            ++starts;
            counted.failed();
        }
        again.clock->advance(0.25);
    }
    EXPECT_EQ(starts, 9);
}

// Paced, a start is made only at the end of a pause and once every one made
// before is known (three kept waiting here, as a keeper's spares are), then
// no other until it is known: failed (the next pause), or lived (starts go on
// at once, and the free failures are counted afresh).
TEST(StartPacing, OneStartAtATimeOncePacedAndALivingOneEndsThePacing) {
    PacingClockInstalled installed;
    StartPacing pacing;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pacing.startNow()) << "kept " << i;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(startedAndFailed(pacing));
    installed.clock->advance(1);
    EXPECT_FALSE(pacing.startNow()) << "started while three before it were not known";
    for (int i = 0; i < 3; ++i)
        pacing.failed(); // the kept ones, found ended one after another
    EXPECT_DOUBLE_EQ(pacing.heldFor(), 8);
    installed.clock->advance(8);
    ASSERT_TRUE(pacing.startNow());
    EXPECT_FALSE(pacing.startNow()) << "a second start while the first is not known";
    installed.clock->advance(3600);
    EXPECT_FALSE(pacing.startNow());
    pacing.lived();
    EXPECT_EQ(pacing.failuresInARow(), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(startedAndFailed(pacing)) << "free failure " << i << " after one lived";
    EXPECT_TRUE(pacing.startNow());
    EXPECT_TRUE(pacing.startNow()) << "not yet paced: any number of starts";
}

// Failures further apart than two minutes are no run of them; another
// program is a fresh one; a clock replaced serves a pause under way whole on
// the new one.
TEST(StartPacing, WhatStartsTheCountAgain) {
    struct Case {
        const char* what;
        double apart; // seconds of the clock between failures
        bool forget;  // forgotten before the fourth
        double held;  // the pause after the fourth
    };
    const Case cases[] = {
        {"a second apart", 1, false, 1},
        {"two minutes apart", 120, false, 1},
        {"more than two minutes apart", 121, false, 0},
        {"another program", 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacingClockInstalled installed;
        StartPacing pacing;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(startedAndFailed(pacing));
            installed.clock->advance(c.apart);
        }
        if (c.forget)
            pacing.forget();
        ASSERT_TRUE(startedAndFailed(pacing));
        EXPECT_DOUBLE_EQ(pacing.heldFor(), c.held);
    }
    PacingClockInstalled first;
    StartPacing pacing;
    for (int i = 0; i < 5; ++i)
        pacing.failed();
    first.clock->advance(1.5);
    ASSERT_DOUBLE_EQ(pacing.heldFor(), 0.5);
    PacingClockInstalled second;
    second.clock->advance(1000);
    EXPECT_DOUBLE_EQ(pacing.heldFor(), 2) << "a pause read on another clock";
}
