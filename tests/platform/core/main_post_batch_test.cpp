#include "platform/core/HandOffCount.h"
#include "platform/core/MainPostBatch.h"
#include "platform/core/RunLoop.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace pw::core;

namespace {

// Makes the test's thread the main thread for one test.
class MainPostBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousMain = RunLoop::mainShared();
        RunLoop::setMain(RunLoop::currentShared());
    }
    void TearDown() override {
        RunLoop::current().runPending();
        RunLoop::setMain(m_previousMain);
    }
    void record(int n) {
        std::lock_guard lock(m_mutex);
        m_order.push_back(n);
    }
    std::vector<int> order() {
        std::lock_guard lock(m_mutex);
        return m_order;
    }

    std::shared_ptr<RunLoop> m_previousMain;
    std::mutex m_mutex;
    std::vector<int> m_order;
};

} // namespace

// Calls a worker queues while its batch is open reach the main thread only
// when it flushes, all at once and in order; a call it waits for goes after
// them; and a thread without a batch is not held back by another's.
TEST_F(MainPostBatchTest, HoldsAThreadsCallsUntilFlushedAndKeepsTheirOrder) {
    std::atomic<int> step{0};
    std::atomic<bool> heldWhileOpen{false};
    std::thread worker([&] {
        MainPostBatch batch;
        RunLoop::runOnMain([&] { record(1); }, false);
        RunLoop::runOnMain([&] { record(2); }, false);
        {
            MainPostBatch inner; // only the outermost holds and flushes
            RunLoop::runOnMain([&] { record(3); }, false);
        }
        heldWhileOpen = batch.holding();
        step = 1;
        EXPECT_TRUE(pw::test::spinUntilDue([&] { return step.load() == 2; }));
        batch.flush();
        RunLoop::runOnMain([&] { record(4); }, false);
        RunLoop::runOnMain([&] { record(5); }, true); // hands on 4 first
        step = 3;
    });
    ASSERT_TRUE(RunLoop::current().runUntil([&] { return step.load() == 1; }, pw::test::kAnswerSeconds));
    RunLoop::current().runPending();
    EXPECT_TRUE(heldWhileOpen);
    EXPECT_TRUE(order().empty()); // nothing of the open batch has arrived

    // Another thread's calls go at once.
    std::thread other([&] { RunLoop::runOnMain([&] { record(10); }, false); });
    other.join();
    RunLoop::current().runPending();
    EXPECT_EQ(order(), std::vector<int>{10});

    step = 2;
    ASSERT_TRUE(RunLoop::current().runUntil([&] { return step.load() == 3; }, pw::test::kAnswerSeconds));
    worker.join();
    RunLoop::current().runPending();
    EXPECT_EQ(order(), (std::vector<int>{10, 1, 2, 3, 4, 5}));
}

TEST_F(MainPostBatchTest, ClosingTheBatchHandsOnWhatItHolds) {
    std::thread worker([&] {
        MainPostBatch batch;
        RunLoop::runOnMain([&] { record(1); }, false);
        RunLoop::runOnMain([&] { record(2); }, false);
    });
    worker.join();
    RunLoop::current().runPending();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
}

// Calls held for a loop's own mode (a synchronous request's reports for its
// waiting caller) are handed on with the others at the flush, each to its
// mode, keeping their order; without a batch open they are not taken.
TEST_F(MainPostBatchTest, HoldsCallsForALoopsModeUntilFlushed) {
    const std::string waiting = "test.waiting";
    auto loop = RunLoop::currentShared();
    std::atomic<bool> held{false};
    std::atomic<bool> flushNow{false};
    std::atomic<bool> untaken{false};
    std::thread worker([&] {
        std::function<void()> alone = [&] { record(0); };
        untaken = !MainPostBatch::hold(loop, waiting, alone) && alone;
        MainPostBatch batch;
        for (int n : {1, 2}) {
            std::function<void()> fn = [this, n] { record(n); };
            MainPostBatch::hold(loop, waiting, fn);
        }
        RunLoop::runOnMain([&] { record(10); }, false);
        std::function<void()> last = [&] { record(3); };
        MainPostBatch::hold(loop, waiting, last);
        held = true;
        EXPECT_TRUE(pw::test::spinUntilDue([&] { return flushNow.load(); }));
    });
    ASSERT_TRUE(RunLoop::current().runUntil([&] { return held.load(); }, pw::test::kAnswerSeconds));
    EXPECT_TRUE(untaken);
    EXPECT_EQ(RunLoop::current().runPending(waiting), 0);
    EXPECT_TRUE(order().empty());
    flushNow = true;
    worker.join(); // closing the batch flushes
    EXPECT_EQ(RunLoop::current().runPending(waiting), 3);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    RunLoop::current().runPending();
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3, 10}));
}

// What a worker queues without waking (a request's reports as it finishes) is
// on the main loop at once for whoever looks, and the main thread is woken
// for it only when the batch next flushes, together with what came since.
TEST_F(MainPostBatchTest, CallsQueuedWithoutWakingWaitForTheFlushToWakeTheLoop) {
    auto& loop = RunLoop::current();
    while (loop.runPending() > 0) {}
    std::atomic<int> step{0};
    HandOffCount queued, flushed;
    std::thread worker([&] {
        MainPostBatch batch;
        const auto before = HandOffCount::now();
        RunLoop::runOnMain([&] { record(1); }, false);
        MainPostBatch::queueCurrent();
        queued = HandOffCount::now() - before;
        step = 1;
        EXPECT_TRUE(pw::test::spinUntilDue([&] { return step.load() == 2; }));
        const auto beforeFlush = HandOffCount::now();
        RunLoop::runOnMain([&] { record(2); }, false);
        batch.flush();
        flushed = HandOffCount::now() - beforeFlush;
        step = 3;
    });
    EXPECT_TRUE(pw::test::spinUntilDue([&] { return step.load() == 1; }));
    EXPECT_EQ(queued.handOffs, 1u);
    EXPECT_EQ(queued.wakeUps, 0u);
    loop.runPending();
    EXPECT_EQ(order(), std::vector<int>{1}); // queued: found by a loop that looks
    step = 2;
    worker.join();
    EXPECT_EQ(flushed.handOffs, 1u);
    EXPECT_EQ(flushed.wakeUps, 1u); // one wake-up for both
    loop.runPending();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
}

// A worker that handed the main thread calls learns from their mark whether
// the main loop has got to the last of them, without a call of its own to
// say so: not while they wait, and as soon as it has run them.
TEST_F(MainPostBatchTest, TheMarkOfHandedCallsTellsWhenTheMainLoopHasRunThem) {
    auto& loop = RunLoop::current();
    while (loop.runPending() > 0) {}
    std::shared_ptr<RunLoop> handedTo;
    std::uint64_t mark = 0;
    std::thread([&] {
        MainPostBatch batch;
        EXPECT_FALSE(batch.mainLoopHandedTo());
        RunLoop::runOnMain([&] { record(1); }, false);
        RunLoop::runOnMain([&] { record(2); }, false);
        batch.flush();
        handedTo = batch.mainLoopHandedTo();
        mark = batch.mainMark();
    }).join();
    ASSERT_EQ(handedTo.get(), &loop);
    EXPECT_LT(loop.servedThrough(), mark);
    loop.runPending();
    EXPECT_EQ(order(), (std::vector<int>{1, 2}));
    EXPECT_GE(loop.servedThrough(), mark);
}
