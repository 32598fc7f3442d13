// When a picture asked for from outside may be taken: the request file read,
// and the screen's settling followed over turns of the loop at given times.
#include "app/ShotRequest.h"

#include <gtest/gtest.h>

namespace pw::app {
namespace {

TEST(ShotRequestTest, ReadsThePathAndHowToWait) {
    struct Case {
        const char* text;
        const char* path;
        bool now;
        double quiet, limit;
    };
    const ShotRequest plain;
    const Case cases[] = {
        {"/tmp/a.png\n", "/tmp/a.png", false, plain.quiet, plain.limit},
        {"/tmp/a.png", "/tmp/a.png", false, plain.quiet, plain.limit},
        {"/tmp/a.png\nnow\n", "/tmp/a.png", true, plain.quiet, plain.limit},
        {"/tmp/a.png\nsettled 1.5\n", "/tmp/a.png", false, 1.5, plain.limit},
        {"/tmp/a.png\nsettled 0.3 20\n", "/tmp/a.png", false, 0.3, 20},
        {"-\nsettled\n", "", false, plain.quiet, plain.limit},
        {"\n", "", false, plain.quiet, plain.limit},
        // Nonsense waits keep the defaults rather than never settling.
        {"/tmp/a.png\nsettled -1 x\n", "/tmp/a.png", false, plain.quiet, plain.limit},
        {"  /tmp/b c.png \r\nsoon\n", "/tmp/b c.png", false, plain.quiet, plain.limit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ShotRequest r = ShotRequest::parse(c.text);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.now, c.now);
        EXPECT_DOUBLE_EQ(r.quiet, c.quiet);
        EXPECT_DOUBLE_EQ(r.limit, c.limit);
    }
}

class SettleWatchTest : public ::testing::Test {
protected:
    SettleWatch watch;
    using Turn = SettleWatch::Turn;
    static constexpr Turn kQuiet{};
};

TEST_F(SettleWatchTest, WaitsTheQuietStretchFromTheRequestEvenWhenAlreadyStill) {
    watch.start(10.0, 0.8);
    watch.note(10.02, kQuiet);
    watch.note(10.04, kQuiet);
    EXPECT_FALSE(watch.settled(10.04));
    watch.note(10.79, kQuiet);
    EXPECT_FALSE(watch.settled(10.79));
    watch.note(10.80, kQuiet);
    EXPECT_TRUE(watch.settled(10.80));
}

TEST_F(SettleWatchTest, EachKindOfActivityStartsTheStretchAgain) {
    const Turn busy[] = {{.animating = true}, {.drew = true}, {.input = true}, {.network = true}};
    const char* names[] = {"animating", "drawing", "input", "network"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        watch.start(0, 0.5);
        watch.note(0.4, busy[i]);
        watch.note(0.6, kQuiet);
        watch.note(0.8, kQuiet);
        EXPECT_FALSE(watch.settled(0.8)) << "quiet only since 0.4";
        EXPECT_EQ(watch.lastActivity(), names[i]);
        watch.note(0.9, kQuiet);
        EXPECT_TRUE(watch.settled(0.9));
    }
}

// A machine that holds the app back may let the whole stretch pass in one
// turn: the driver's input, sent before its request, is read in the turn
// after the request arrived, so one quiet turn is not enough.
TEST_F(SettleWatchTest, NeedsTwoQuietTurnsHoweverLongTheFirstTook) {
    watch.start(0, 0.8);
    watch.note(5.0, kQuiet);
    EXPECT_FALSE(watch.settled(5.0));
    watch.note(5.1, kQuiet);
    EXPECT_TRUE(watch.settled(5.1));
}

// Once its two quiet turns are counted, the watch names the date it settles
// at if nothing moves: the loop sleeps until then, and a turn that moved
// (what woke it) puts the date a stretch past that turn.
TEST_F(SettleWatchTest, NamesWhenItSettlesOnceItsTurnsAreCounted) {
    watch.start(10.0, 0.8);
    EXPECT_TRUE(watch.countsTurns());
    watch.note(10.02, kQuiet);
    EXPECT_TRUE(watch.countsTurns());
    watch.note(10.04, kQuiet);
    EXPECT_FALSE(watch.countsTurns());
    EXPECT_DOUBLE_EQ(watch.settlesAt(), 10.8);
    EXPECT_FALSE(watch.settled(10.79));
    EXPECT_TRUE(watch.settled(10.8));
    // Woken at 10.5 by a post that drew: counted afresh from there.
    watch.note(10.5, {.drew = true});
    EXPECT_TRUE(watch.countsTurns());
    EXPECT_DOUBLE_EQ(watch.settlesAt(), 11.3);
    watch.note(10.52, kQuiet);
    watch.note(10.54, kQuiet);
    EXPECT_FALSE(watch.countsTurns());
    EXPECT_FALSE(watch.settled(11.29));
    watch.note(11.3, kQuiet);
    EXPECT_TRUE(watch.settled(11.3));
}

TEST_F(SettleWatchTest, NamesEverythingThatMovedInTheLastBusyTurn) {
    watch.start(0, 0.8);
    watch.note(0.1, {.animating = true, .network = true});
    EXPECT_EQ(watch.lastActivity(), "animating,network");
    watch.note(0.2, kQuiet);
    EXPECT_EQ(watch.lastActivity(), "animating,network");
    // A new request forgets what moved before it.
    watch.start(1, 0.8);
    EXPECT_EQ(watch.lastActivity(), "");
}

} // namespace
} // namespace pw::app
