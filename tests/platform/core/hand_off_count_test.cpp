#include "platform/core/DispatchQueue.h"
#include "platform/core/HandOffCount.h"
#include "platform/core/RunLoop.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace pw::core;

namespace {

// Serves what the calling thread's loop has now, its wake-up included, so a
// reading starts from a loop that has nothing pending.
void settle(RunLoop& loop) {
    while (loop.runPending() > 0) {}
}

} // namespace

TEST(HandOffCountTest, ACallPostedOnTheCallersOwnLoopIsNoHandOff) {
    auto& loop = RunLoop::current();
    settle(loop);
    const auto before = HandOffCount::now();
    bool ran = false;
    loop.post([&] { ran = true; }, RunLoop::kDefaultMode);
    settle(loop);
    const auto cost = HandOffCount::now() - before;
    EXPECT_TRUE(ran);
    EXPECT_EQ(cost.handOffs, 0u);
    EXPECT_EQ(cost.wakeUps, 0u);
}

TEST(HandOffCountTest, ACallPostedFromAnotherThreadIsOneHandOffAndOneWakeUp) {
    auto& loop = RunLoop::current();
    settle(loop);
    const auto before = HandOffCount::now();
    bool ran = false;
    std::thread([&] {
        loop.post([&] { ran = true; }, RunLoop::kDefaultMode);
        // Behind the first before the loop has looked: the same wake-up.
        loop.post([] {}, RunLoop::kDefaultMode);
    }).join();
    const auto cost = HandOffCount::now() - before;
    settle(loop);
    EXPECT_TRUE(ran);
    EXPECT_EQ(cost.handOffs, 2u);
    EXPECT_EQ(cost.wakeUps, 1u);
}

TEST(HandOffCountTest, ABlockForAnIdleQueueIsAHandOffUnlessItRunsOnTheCallersThread) {
    auto queue = DispatchQueue::create("hand-off count");
    std::atomic<bool> ran{false};
    auto before = HandOffCount::now();
    queue->async([&] { ran = true; });
    ASSERT_TRUE(pw::test::spinUntilDue([&] { return ran.load(); }));
    EXPECT_EQ((HandOffCount::now() - before).handOffs, 1u);

    // The pool thread lets go of the queue before this runs.
    queue->sync([] {});
    before = HandOffCount::now();
    bool here = false;
    queue->runOrAsync([&] { here = true; });
    EXPECT_TRUE(here);
    EXPECT_EQ((HandOffCount::now() - before).handOffs, 0u);
}
