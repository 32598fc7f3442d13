// The tests' looks at the processes they start: a process that has ended
// counts as gone from the moment it ends, whether its parent has reaped it
// yet or reaps it while the test looks.
#include "support/ChildProcesses.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace pw::test {
namespace {

TEST(ChildProcesses, ALivingProcessIsNotGoneAndAnEndedOneIs) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1); // until the test lets it end
        ::_exit(0);
    }
    ::close(gate[0]);
    EXPECT_FALSE(isGone(child));
    ::close(gate[1]);
    // Ended, not reaped yet: gone.
    ASSERT_TRUE(waitUntilDue([&] { return isZombie(child); }));
    EXPECT_TRUE(isGone(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(isGone(child));
}

// A process reaped between two looks at it (the signal's, then its state's)
// once counted as neither gone nor ended, at random, and more often the
// busier the machine. Every child here is reaped while the test looks at it
// as fast as it can; none may count as living once it has ended.
TEST(ChildProcesses, AProcessReapedWhileItIsLookedAtStaysGone) {
    for (int i = 0; i < 300; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            ::_exit(0);
        ASSERT_TRUE(waitUntilDue([&] { return isGone(child); }));
        std::atomic<bool> reaped{false};
        std::thread reaper([&] {
            int status = 0;
            ::waitpid(child, &status, 0);
            reaped = true;
        });
        int living = 0;
        while (!reaped.load())
            living += !isGone(child);
        reaper.join();
        ASSERT_EQ(living, 0) << "child " << i << " of 300 counted living " << living << " times as it was reaped";
    }
}

} // namespace
} // namespace pw::test
