// A proxy script's process, seen from outside: what the kernel says of it
// (its privileges, filters, environment, descriptors and limits), that a
// kept process answers as a fresh one would, and what ends a script that
// runs away, on the clock it is measured by or on the process's own limits.

#include "platform/net/ProxyScriptProcess.h"
#include "platform/net/ProxySettings.h"

#include "platform/core/ManualClock.h"
#include "support/ChildProcesses.h"
#include "support/Patience.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <set>
#include <sstream>

using namespace pw::net;

namespace {

// A clock the test steps, which counts the reads of one thread: the one
// that runs the script and waits for its answer, which reads it once for
// its deadline and again each time it looks (every few milliseconds). So a
// test knows the wait has seen a step, and what it made of it, without a
// time of its own.
class RunnerClock final : public pw::core::Clock {
public:
    double now() const override { return 1'700'000'000.0 + m_at.load(); }
    double monotonic() const override {
        if (::gettid() == m_runner.load())
            m_reads.fetch_add(1);
        return 1000.0 + m_at.load();
    }
    bool isManual() const override { return true; }
    void advance(double seconds) { m_at.store(m_at.load() + seconds); }
    // Counts the calling thread's reads from now on.
    void countReadsHere() { m_runner.store(::gettid()); }
    uint64_t reads() const { return m_reads.load(); }

private:
    std::atomic<double> m_at{0};
    std::atomic<pid_t> m_runner{0};
    mutable std::atomic<uint64_t> m_reads{0};
};

struct RunnerClockInstalled {
    std::shared_ptr<RunnerClock> clock = std::make_shared<RunnerClock>();
    RunnerClockInstalled() { pw::core::Clock::setShared(clock); }
    ~RunnerClockInstalled() { pw::core::Clock::setShared(nullptr); }
};

struct ScriptClockInstalled {
    std::shared_ptr<pw::core::ManualClock> clock = std::make_shared<pw::core::ManualClock>();
    ScriptClockInstalled() { pw::core::Clock::setShared(clock); }
    ~ScriptClockInstalled() { pw::core::Clock::setShared(nullptr); }
};

// Empty once the process is gone: a read of its files then fails (ESRCH),
// which a stream's iterator would throw out of the test.
std::string procText(pid_t pid, const std::string& what) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + what;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

std::string procStatusField(pid_t pid, const std::string& field) {
    std::istringstream in(procText(pid, "status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) {
            const size_t at = line.find_first_not_of(" \t", field.size() + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "(none)";
}

// The soft limit /proc/<pid>/limits shows for a row ("Max cpu time"...).
std::string procLimit(pid_t pid, const std::string& row) {
    std::istringstream in(procText(pid, "limits"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(row, 0) == 0) {
            std::istringstream rest(line.substr(row.size()));
            std::string soft;
            rest >> soft;
            return soft;
        }
    return "(none)";
}

std::string procLink(pid_t pid, const std::string& what) {
    char target[4096];
    const std::string path = "/proc/" + std::to_string(pid) + "/" + what;
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? "(unreadable)" : std::string(target, static_cast<size_t>(n));
}

std::set<int> openDescriptorsOf(pid_t pid) {
    std::set<int> fds;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                fds.insert(std::atoi(e->d_name));
        closedir(d);
    }
    return fds;
}

// CPU seconds and resident bytes of a process, from outside.
double cpuSecondsOfProcess(pid_t pid) {
    const std::string stat = procText(pid, "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

uint64_t residentBytesOfProcess(pid_t pid) {
    std::istringstream in(procStatusField(pid, "VmRSS"));
    uint64_t kb = 0;
    in >> kb;
    return kb * 1024;
}

const char* const kSpinningScript = "function FindProxyForURL(u, h) { while (true) {} }";

} // namespace

TEST(ProxyScriptProcess, IsConfinedAndKeptForTheNextRunOfItsScript) {
    ScriptClockInstalled time;
    const std::string script = "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3128'; }";
    const auto first = detail::runProxyScript(script, "http://a.example/", "a.example", 5);
    ASSERT_EQ(first.words, "answered");
    EXPECT_EQ(first.answer, "PROXY 127.0.0.1:3128");
    const pid_t pid = first.pid;
    ASSERT_GT(pid, 0);
    const auto kept = detail::proxyScriptProcesses();
    ASSERT_NE(std::find(kept.begin(), kept.end(), pid), kept.end()) << "not kept for the next run";

    // What the kernel holds it to, read from outside (a test run as root
    // would not notice what root's capabilities stand in for).
    struct Case {
        const char* field;
        const char* expected;
    };
    for (const Case& c : {Case{"NoNewPrivs", "1"}, Case{"Seccomp", "2"}, Case{"Seccomp_filters", "2"},
                          Case{"CapEff", "0000000000000000"}, Case{"CapPrm", "0000000000000000"},
                          Case{"CapInh", "0000000000000000"}, Case{"CapAmb", "0000000000000000"}})
        EXPECT_EQ(procStatusField(pid, c.field), c.expected) << c.field;
    if (procStatusField(getpid(), "CapEff") != "0000000000000000") {
        EXPECT_EQ(procStatusField(pid, "CapBnd"), "0000000000000000") << "started by a privileged reader";
    }
    // Nothing of the reader's: no variable, its folder /, its socket and
    // standard output and error on /dev/null only.
    setenv("PW_PROXY_TEST_SEEN", "1", 1);
#ifdef PW_PROCESS_SANITIZED
    // The sanitizers' builds hand on their own options, and nothing else.
    {
        const std::string environment = procText(pid, "environ");
        size_t at = 0;
        while (at < environment.size()) {
            const size_t end = environment.find('\0', at);
            const std::string entry = environment.substr(at, end == std::string::npos ? std::string::npos : end - at);
            EXPECT_TRUE(entry.rfind("ASAN_OPTIONS=", 0) == 0 || entry.rfind("UBSAN_OPTIONS=", 0) == 0) << entry;
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
    }
#else
    EXPECT_EQ(procText(pid, "environ"), "");
#endif
    EXPECT_EQ(procLink(pid, "cwd"), "/");
    EXPECT_EQ(openDescriptorsOf(pid), (std::set<int>{0, 1, 2}));
    EXPECT_EQ(procLink(pid, "fd/0").rfind("socket:", 0), 0u) << procLink(pid, "fd/0");
    EXPECT_EQ(procLink(pid, "fd/1"), "/dev/null");
#ifndef PW_PROCESS_SANITIZED
    EXPECT_EQ(procLink(pid, "fd/2"), "/dev/null");
    // Limits the kernel holds it to, whatever the script does.
    const std::string memory = procLimit(pid, "Max address space");
    ASSERT_NE(memory, "unlimited");
    EXPECT_LE(std::stoull(memory), 512ull << 20) << "address space";
    EXPECT_EQ(procLimit(pid, "Max file size"), "0");
#endif
    const std::string cpu = procLimit(pid, "Max cpu time");
    ASSERT_NE(cpu, "unlimited");
    EXPECT_LE(std::stoull(cpu), 3600u) << "CPU seconds for its life";
    EXPECT_LE(std::stoull(procLimit(pid, "Max open files")), 64u);
    unsetenv("PW_PROXY_TEST_SEEN");

    // The same script runs there again; another gets a process of its own.
    const auto again = detail::runProxyScript(script, "http://b.example/", "b.example", 5);
    EXPECT_EQ(again.words, "answered");
    EXPECT_EQ(again.pid, pid);
    const auto other = detail::runProxyScript("function FindProxyForURL(u, h) { return 'DIRECT'; }",
                                              "http://b.example/", "b.example", 5);
    EXPECT_EQ(other.answer, "DIRECT");
    EXPECT_NE(other.pid, pid);
}

// Each run starts from the script as written: a kept process answers as a
// fresh one would, in the reader's local time.
TEST(ProxyScriptProcess, AnswersAsAFreshRunWouldInTheReadersZone) {
    ScriptClockInstalled time;
    const std::string counting = "var runs = 0; function FindProxyForURL(u, h) { runs++; return 'PROXY c:' + runs; }";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ProxySettings::evaluatePacScript(counting, *Url::parse("http://a.example/")).value_or("(none)"),
                  "PROXY c:1")
            << i;

    const char* before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    setenv("TZ", "<IST>-05:30", 1);
    tzset();
    const auto zone = ProxySettings::evaluatePacScript(
        "function FindProxyForURL(u, h) { return '' + new Date().getTimezoneOffset(); }",
        *Url::parse("http://a.example/"));
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(zone.value_or("(none)"), "-330") << "minutes from local time to UTC at 5:30 east";
}

// A script that never ends is ended by what comes first: the clock passing
// its bound, its CPU seconds, or its memory; never by the reader running
// out of patience. A test that sees it pass 5 CPU seconds or 512 MB ends
// it and fails.
TEST(ProxyScriptProcess, ARunawayScriptIsEndedByItsBounds) {
    struct Case {
        const char* name;
        std::string script;
        bool manualClock;
        double advanceBy; // each look, on the manual clock
        double timeLimit;
        const char* words;
    } cases[] = {
        {"spins, the system clock", kSpinningScript, false, 0, 0.3, "timed out"},
        {"spins, the clock moved on", kSpinningScript, true, 0.1, 0.3, "timed out"},
        {"spins, the clock held", kSpinningScript, true, 0, 0.3, "stopped at its CPU time for the job"},
        {"answers with megabytes, the clock held",
         "function FindProxyForURL(u, h) { var s = 'PROXY a.example:1; '; while (s.length < (2 << 20)) s += s; return s; }",
         true, 0, 10, "the script failed"},
        {"takes memory, the clock held",
         "function FindProxyForURL(u, h) { var all = []; while (true) all.push(new Uint8Array(1 << 20)); }", true, 0,
         10, "out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#ifdef PW_PROCESS_SANITIZED
        if (std::string(c.words) == "out of memory")
            continue; // no memory limit under the sanitizers' shadow memory
#endif
        std::optional<ScriptClockInstalled> time;
        if (c.manualClock)
            time.emplace();
        const auto before = detail::proxyScriptProcesses();
        const double start = time ? time->clock->monotonic() : 0;
        auto run = std::async(std::launch::async,
                              [&] { return detail::runProxyScript(c.script, "http://a.example/", "a.example", c.timeLimit); });
        std::string overran;
        const bool ended = pw::test::waitUntilDue(
            [&] {
                if (run.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                    return true;
                if (time && c.advanceBy > 0) {
                    time->clock->advance(c.advanceBy);
                    // Thirty times its bound is past all waiting.
                    if (time->clock->monotonic() - start > 30 * c.timeLimit) {
                        overran = "the clock passed its bound thirty times over";
                        for (pid_t pid : detail::proxyScriptProcesses())
                            if (std::find(before.begin(), before.end(), pid) == before.end())
                                kill(pid, SIGKILL);
                    }
                }
                for (pid_t pid : detail::proxyScriptProcesses()) {
                    if (std::find(before.begin(), before.end(), pid) != before.end())
                        continue;
                    const double cpu = cpuSecondsOfProcess(pid);
                    const uint64_t resident = residentBytesOfProcess(pid);
                    if (cpu > 5 || resident > (512ull << 20)) {
                        overran = "ran on past " + std::to_string(cpu) + " CPU s, " +
                                  std::to_string(resident >> 20) + " MB";
                        kill(pid, SIGKILL);
                    }
                }
                return false;
            },
            pw::test::kAnswerSeconds);
        ASSERT_TRUE(ended);
        const auto result = run.get();
        EXPECT_EQ(overran, "");
        EXPECT_FALSE(result.answer);
        EXPECT_EQ(result.words, c.words);
    }
}

// A large script as sites write them (a rule for each of thousands of
// hosts) answers as a small one does.
TEST(ProxyScriptProcess, ALargeGenuineScriptAnswers) {
    ScriptClockInstalled time;
    std::string script = "function FindProxyForURL(url, host) {\n";
    for (int i = 0; i < 20000; ++i)
        script += "  if (shExpMatch(host, '*.site" + std::to_string(i) + ".example')) return 'PROXY 127.0.0.1:" +
                  std::to_string(1000 + i % 5000) + "';\n";
    script += "  return 'DIRECT';\n}\n";
    ASSERT_GT(script.size(), 1u << 20);
    const auto run = detail::runProxyScript(script, "http://www.site19999.example/", "www.site19999.example", 60);
    EXPECT_EQ(run.words, "answered");
    EXPECT_EQ(run.answer.value_or("(none)"), "PROXY 127.0.0.1:5999");
}

namespace {

// The stand-in program in place of the proxy script program while a test
// runs.
struct StandInScriptProgram {
    explicit StandInScriptProgram(const char* how) {
        detail::setProxyScriptProgramForTests(pw::test::besideMe("pw_test_misbehaving_proxy_script"), {how});
    }
    ~StandInScriptProgram() { detail::setProxyScriptProgramForTests(""); }
};

} // namespace

// A process taken over by a crafted script may say anything or nothing, or
// die: the reader gets no answer (and goes direct), and the process is ended.
TEST(ProxyScriptProcess, AProcessThatMisbehavesGivesNoAnswer) {
    struct Case {
        const char* how;
        double advanceBy; // each look, on the manual clock
        const char* words;
    } cases[] = {
        {"garbage", 0, "killed"},
        {"overlong", 0, "killed"},
        {"crash", 0, "aborted"},
        {"silent", 0.1, "timed out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ScriptClockInstalled time;
        StandInScriptProgram standIn(c.how);
        const auto before = detail::proxyScriptProcesses();
        const double start = time.clock->monotonic();
        auto run = std::async(std::launch::async, [&] {
            return detail::runProxyScript("function FindProxyForURL(u, h) { return 'DIRECT'; }", "http://a.example/",
                                          "a.example", 1);
        });
        // The clock moved on thirty times the bound is past all waiting: the
        // test then ends the process itself, and fails.
        bool waitedInVain = false;
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            time.clock->advance(c.advanceBy);
            if (!waitedInVain && time.clock->monotonic() - start > 30) {
                waitedInVain = true;
                for (pid_t pid : detail::proxyScriptProcesses())
                    if (std::find(before.begin(), before.end(), pid) == before.end())
                        kill(pid, SIGKILL);
            }
            return run.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        }));
        EXPECT_FALSE(waitedInVain) << "the wait had no end";
        const auto result = run.get();
        EXPECT_FALSE(result.answer) << result.answer->size() << " bytes";
        EXPECT_EQ(result.words, c.words);
        const auto left = detail::proxyScriptProcesses();
        EXPECT_EQ(std::find(left.begin(), left.end(), result.pid), left.end()) << "kept after misbehaving";
        EXPECT_EQ(kill(result.pid, 0), -1) << "still running";
    }
}

// A script that never answers, and spends no CPU time doing so, holds the
// request waiting for it no longer than the bound a caller that names none
// gets: 5 s of the shared clock. Nothing else would end it: its CPU seconds
// are not spent and its socket stays open. Each step is seen by the wait,
// however late a loaded machine starts the stand-in or runs the wait.
TEST(ProxyScriptProcess, AScriptThatNeverAnswersIsGivenUpAtTheDefaultFiveSeconds) {
    const std::string script = "function FindProxyForURL(u, h) { return 'DIRECT'; }";
    const Url url = *Url::parse("http://a.example/");
    struct Case {
        const char* name;
        std::function<bool()> answered; // asks without naming a bound
    } cases[] = {
        {"evaluatePacScript", [&] { return ProxySettings::evaluatePacScript(script, url).has_value(); }},
        {"proxiesForURLFromScript", [&] { return ProxySettings::proxiesForURLFromScript(script, url).has_value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerClockInstalled time;
        StandInScriptProgram standIn("silent");
        const auto before = detail::proxyScriptProcesses();
        auto run = std::async(std::launch::async, [&] {
            time.clock->countReadsHere();
            return c.answered();
        });
        auto ended = [&] { return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        pid_t pid = -1;
        auto listed = [&] {
            const auto now = detail::proxyScriptProcesses();
            return std::find(now.begin(), now.end(), pid) != now.end();
        };
        // The stand-in started (or the run ended without one).
        ASSERT_TRUE(pw::test::waitUntilDue(
            [&] {
                for (pid_t p : detail::proxyScriptProcesses())
                    if (std::find(before.begin(), before.end(), p) == before.end())
                        pid = p;
                return pid > 0 || ended();
            },
            pw::test::kCaseSeconds));
        ASSERT_GT(pid, 0) << "no process was started for the script";
        // The clock moves only once the wait has read its deadline: the
        // first read after the process was started.
        const uint64_t started = time.clock->reads();
        ASSERT_TRUE(
            pw::test::waitUntilDue([&] { return time.clock->reads() > started || ended(); }, pw::test::kCaseSeconds));
        time.clock->advance(4.9);
        // Read twice since: the wait saw 4.9 s and looked again.
        uint64_t stepped = time.clock->reads();
        ASSERT_TRUE(pw::test::waitUntilDue([&] { return time.clock->reads() >= stepped + 2 || ended() || !listed(); },
                                           pw::test::kCaseSeconds));
        EXPECT_FALSE(ended() || !listed()) << "given up early";
        time.clock->advance(0.2);
        // The first read after this step sees the bound passed, and the
        // process is let go of at once; a wait that reads the clock again
        // with it still held did not give up.
        stepped = time.clock->reads();
        bool stillWaiting = false;
        const bool gaveUp = pw::test::waitUntilDue(
            [&] {
                if (!listed())
                    return true;
                stillWaiting = time.clock->reads() >= stepped + 2 && listed();
                return stillWaiting;
            },
            pw::test::kCaseSeconds) &&
                            !stillWaiting;
        if (!gaveUp)
            kill(pid, SIGKILL); // the test ends the wait itself, and fails
        ASSERT_TRUE(gaveUp) << "still waiting with the clock past 5 s";
        ASSERT_TRUE(pw::test::waitUntilDue(ended, pw::test::kCaseSeconds));
        EXPECT_FALSE(run.get());
        const auto left = detail::proxyScriptProcesses();
        EXPECT_EQ(std::find(left.begin(), left.end(), pid), left.end()) << "kept after its time ran out";
    }
}

// What the process is confined to, tried from inside by a stand-in that
// confines itself as the program does: no file opened, to read or to write;
// no socket made; no program started, no process forked.
TEST(ProxyScriptProcess, ItsConfinementRefusesFilesSocketsAndPrograms) {
    ScriptClockInstalled time;
    StandInScriptProgram standIn("probe");
    const auto run = detail::runProxyScript("", "http://a.example/", "a.example", 60);
    ASSERT_EQ(run.words, "answered");
    const std::string refused = std::to_string(EPERM);
    EXPECT_EQ(run.answer.value_or("(none)"), "open=" + refused + " create=" + refused + " tcp=" + refused +
                                                 " local=" + refused + " exec=" + refused + " fork=" + refused);
}
