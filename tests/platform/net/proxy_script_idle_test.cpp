// A proxy script's process kept for the next run of its script, between
// runs: one that spends CPU time with no run (an engine a crafted script
// took over, spinning once it answered) is ended within seconds of its own
// CPU time, the reader's clock standing still; one stopped while kept is
// not given the next run; and a kept one ends after a quiet spell, the next
// run starting another. What is due comes after the process's own CPU time
// or the watch's turn, which a loaded machine stretches: each wait ends on
// what it waits for, bounded only by the case's own limit.

#include "platform/net/ProxyScriptProcess.h"

#include "platform/core/ManualClock.h"
#include "platform/process/Confinement.h"
#include "platform/process/ProcessBuild.h"
#include "support/ChildProcesses.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>
#include <memory>

using namespace pw::net;

namespace {

const char* const kIdleTestScript = "function FindProxyForURL(u, h) { return 'DIRECT'; }";

struct IdleScriptClock {
    std::shared_ptr<pw::core::ManualClock> clock = std::make_shared<pw::core::ManualClock>();
    IdleScriptClock() { pw::core::Clock::setShared(clock); }
    ~IdleScriptClock() { pw::core::Clock::setShared(nullptr); }
};

struct IdleStandInProgram {
    explicit IdleStandInProgram(const char* how) {
        detail::setProxyScriptProgramForTests(pw::test::besideMe("pw_test_misbehaving_proxy_script"), {how});
    }
    ~IdleStandInProgram() { detail::setProxyScriptProgramForTests(""); }
};

bool keptNow(pid_t pid) {
    const auto kept = detail::proxyScriptProcesses();
    return std::find(kept.begin(), kept.end(), pid) != kept.end();
}

// Ended and reaped: no longer a process at all.
bool processGone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

} // namespace

TEST(ProxyScriptIdle, AKeptProcessSpendingCpuWithNoRunIsEndedWithinSecondsOfItsCpuTime) {
    IdleScriptClock standing;
    IdleStandInProgram spinsOnceItAnswered("idle-spin");
    const auto run = detail::runProxyScript(kIdleTestScript, "http://a.example/", "a.example", 5);
    ASSERT_EQ(run.answer.value_or("(none)"), "DIRECT") << run.words;
    ASSERT_TRUE(keptNow(run.pid)) << "not kept for the next run";
    // Past these CPU seconds it would have spun on for as long as it was
    // let (its life's limit is ten minutes of them).
    const double most = 4 * pw::process::kCpuStretch;
    double spent = 0;
    pw::test::waitUntilDue([&] {
        spent = std::max(spent, pw::process::cpuSecondsOf(run.pid));
        return processGone(run.pid) || spent > most;
    }, pw::test::kCaseSeconds);
    EXPECT_TRUE(processGone(run.pid)) << "still spinning, " << spent << " CPU s spent with no run";
    EXPECT_LE(spent, most);
    EXPECT_FALSE(keptNow(run.pid));
    if (!processGone(run.pid))
        detail::setProxyScriptProgramForTests(""); // ends it
}

// Stopped while kept (it would answer no run): the next run of its script
// goes to a fresh process and answers; given the stopped one, it would have
// waited out its whole time and gone direct.
TEST(ProxyScriptIdle, AKeptProcessStoppedWhileKeptIsNotGivenTheNextRun) {
    IdleScriptClock time;
    const auto first = detail::runProxyScript(kIdleTestScript, "http://a.example/", "a.example", 5);
    ASSERT_EQ(first.words, "answered");
    ASSERT_TRUE(keptNow(first.pid));
    ::kill(first.pid, SIGSTOP);
    ASSERT_TRUE(pw::test::waitUntilDue([&] { return pw::test::stoppedChild() == first.pid || processGone(first.pid); },
                                       pw::test::kCaseSeconds));
    auto next = std::async(std::launch::async, [] {
        return detail::runProxyScript(kIdleTestScript, "http://b.example/", "b.example", 5);
    });
    // The clock moves on only while the stopped process lives: a run given
    // it would wait on it until its time is out, within a few seconds here.
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        if (!processGone(first.pid))
            time.clock->advance(0.05);
        return next.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }, pw::test::kCaseSeconds));
    const auto answered = next.get();
    EXPECT_EQ(answered.words, "answered");
    EXPECT_NE(answered.pid, first.pid);
    EXPECT_TRUE(processGone(first.pid)) << "the stopped process was kept";
}

// Kept a minute with no run, on the reader's clock: ended; the next run
// starts another, which answers.
TEST(ProxyScriptIdle, AKeptProcessEndsAfterAQuietSpell) {
    IdleScriptClock time;
    const auto first = detail::runProxyScript(kIdleTestScript, "http://a.example/", "a.example", 5);
    ASSERT_EQ(first.words, "answered");
    ASSERT_TRUE(keptNow(first.pid));
    time.clock->advance(50);
    // What must not happen yet: a short wait is several looks of the watch.
    EXPECT_FALSE(pw::test::waitUntilDue([&] { return processGone(first.pid); }, 0.9));
    EXPECT_TRUE(keptNow(first.pid));
    time.clock->advance(11);
    ASSERT_TRUE(pw::test::waitUntilDue([&] { return processGone(first.pid); }, pw::test::kCaseSeconds))
        << "kept past a quiet minute";
    EXPECT_FALSE(keptNow(first.pid));
    const auto next = detail::runProxyScript(kIdleTestScript, "http://b.example/", "b.example", 5);
    EXPECT_EQ(next.words, "answered");
    EXPECT_NE(next.pid, first.pid);
}
