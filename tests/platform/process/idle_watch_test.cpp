// The watch over confined processes idle between their jobs, on children
// of the test's own: a shell spinning with no job is ended within a CPU
// second or two of its own time, whatever the clock says; an idle one is
// left alone until its quiet spell has passed on the shared clock, which the
// test steps; a stopped one is ended and one killed from outside is told.
// What is due comes after the processes' own CPU time or the watch's turn,
// which a loaded machine stretches: each wait ends on what it waits for,
// bounded only by the case's own limit.

#include "platform/core/ManualClock.h"
#include "platform/process/ConfinedProcess.h"
#include "platform/process/Confinement.h"
#include "platform/process/watch/IdleWatch.h"
#include "platform/process/ProcessBuild.h"
#include "support/ChildProcesses.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using pw::process::IdleBounds;
using pw::process::IdleEnd;
using pw::test::kCaseSeconds;
using pw::test::waitUntilDue;

// A shell, started as a confined helper is: one that waits for a line on its
// socket (as a helper waits for its next job), or one that spins.
pw::process::Child shellDoing(const char* script) {
    std::string why;
    auto child = pw::process::launchConfined({"/bin/sh", {"-c", script}, {}, {}}, &why);
    EXPECT_TRUE(child) << why;
    return child.value_or(pw::process::Child{});
}

// What the watch told of one process, from its own thread.
struct Told {
    std::mutex mutex;
    std::vector<IdleEnd> ends;
    void add(IdleEnd end) {
        std::lock_guard lock(mutex);
        ends.push_back(end);
    }
    std::vector<IdleEnd> seen() {
        std::lock_guard lock(mutex);
        return ends;
    }
};

struct WatchClockInstalled {
    std::shared_ptr<pw::core::ManualClock> clock = std::make_shared<pw::core::ManualClock>();
    WatchClockInstalled() { pw::core::Clock::setShared(clock); }
    ~WatchClockInstalled() { pw::core::Clock::setShared(nullptr); }
};

// Whether a child has ended or stopped (its state left for its reaping).
bool endedOrStopped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

// Whether the watch has told of it yet.
bool toldOf(Told& told) {
    return !told.seen().empty();
}

} // namespace

// Spinning with no job, on a clock that stands still: ended for what it
// spent of its own CPU time, within a few seconds of it, never by a time.
TEST(IdleWatch, AProcessSpendingCpuWithNoJobIsEndedWithinSecondsOfItsCpuTime) {
    WatchClockInstalled standing;
    auto spinner = shellDoing("while :; do :; done");
    ASSERT_GT(spinner.pid, 0);
    Told told;
    const uint64_t ticket = pw::process::watchIdle(spinner.pid, IdleBounds{1, 3600}, [&](IdleEnd e) { told.add(e); });
    ASSERT_NE(ticket, 0u);
    // Its CPU time, watched from here too: past these seconds it would have
    // spun on however long it was let.
    const double most = 4 * pw::process::kCpuStretch;
    double spent = 0;
    waitUntilDue([&] {
        spent = std::max(spent, pw::process::cpuSecondsOf(spinner.pid));
        return toldOf(told) || spent > most;
    }, kCaseSeconds);
    EXPECT_EQ(told.seen(), std::vector<IdleEnd>{IdleEnd::Spent}) << "spent " << spent << " CPU s with no job";
    EXPECT_LE(spent, most);
    EXPECT_EQ(pw::process::unwatchIdle(ticket), IdleEnd::Spent);
    pw::process::endChild(spinner, true);
}

// Idle as a kept helper is, waiting for its next job: left alone however
// long it waits, until its quiet spell passes on the shared clock.
TEST(IdleWatch, AnIdleProcessIsKeptUntilItsQuietSpellHasPassed) {
    WatchClockInstalled installed;
    auto idle = shellDoing("read line");
    ASSERT_GT(idle.pid, 0);
    Told told;
    const uint64_t ticket = pw::process::watchIdle(idle.pid, IdleBounds{1, 60}, [&](IdleEnd e) { told.add(e); });
    installed.clock->advance(59);
    // What must not happen: a second's wait is several looks of the watch.
    EXPECT_FALSE(waitUntilDue([&] { return toldOf(told); }, 0.9));
    installed.clock->advance(2);
    ASSERT_TRUE(waitUntilDue([&] { return toldOf(told); }, kCaseSeconds));
    EXPECT_EQ(told.seen(), std::vector<IdleEnd>{IdleEnd::Quiet});
    EXPECT_EQ(pw::process::unwatchIdle(ticket), IdleEnd::Quiet);
    EXPECT_TRUE(pw::process::endChild(idle, false).signalled); // killed by the watch

    // One kept however long it is idle (no quiet spell), unwatched before
    // its next job: said alive, and left alive.
    auto kept = shellDoing("read line");
    const uint64_t keptTicket = pw::process::watchIdle(kept.pid, IdleBounds{}, {});
    installed.clock->advance(100000);
    EXPECT_FALSE(waitUntilDue([&] { return endedOrStopped(kept.pid); }, 0.9));
    EXPECT_EQ(pw::process::unwatchIdle(keptTicket), IdleEnd::Alive);
    const auto ending = pw::process::endChild(kept, false); // its socket closed: it ends by itself
    EXPECT_FALSE(ending.signalled) << ending.words;
}

// Stopped (it would answer no job) or killed from outside while idle: the
// watch ends the stopped one itself and tells of both. The watch's kill goes
// before its word: a stopped process stays stopped until a kill comes, and
// no other has been sent when the word comes (the keeper's reaping, which
// kills too, is after it).
TEST(IdleWatch, AStoppedOrKilledProcessIsToldOf) {
    WatchClockInstalled standing;
    for (const int signal : {SIGSTOP, SIGKILL}) {
        SCOPED_TRACE(signal);
        const IdleEnd expected = signal == SIGSTOP ? IdleEnd::Stopped : IdleEnd::Gone;
        auto idle = shellDoing("read line");
        Told told;
        const uint64_t ticket = pw::process::watchIdle(idle.pid, IdleBounds{}, [&](IdleEnd e) { told.add(e); });
        ::kill(idle.pid, signal);
        ASSERT_TRUE(waitUntilDue([&] { return toldOf(told); }, kCaseSeconds));
        const bool leftStopped = pw::test::stateOf(idle.pid) == 'T';
        EXPECT_FALSE(leftStopped) << "found stopped, told of, and left stopped";
        EXPECT_EQ(told.seen(), std::vector<IdleEnd>{expected});
        EXPECT_EQ(pw::process::unwatchIdle(ticket), expected);
        // Reaped as its keeper reaps it, with no kill of this test's own
        // unless the watch sent none.
        const auto ending = pw::process::endChild(idle, leftStopped);
        EXPECT_TRUE(ending.signalled && ending.signal == SIGKILL) << ending.words;
    }
}
