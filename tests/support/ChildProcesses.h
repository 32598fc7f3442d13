#pragma once

// Tests that put a program of their own beside the test program (a reading
// worker that misbehaves) find it there, and find it stopped at its latch.

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pw::test {

// A program built beside the running one.
inline std::string besideMe(const std::string& name) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// A process this one started that a signal holds stopped, or 0.
inline pid_t stoppedChild() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'T')
            return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

// The processes this one started whose program is `name`.
inline std::vector<pid_t> childrenOf(const std::string& name) {
    namespace fs = std::filesystem;
    std::vector<pid_t> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])))
            continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        std::error_code linkError;
        const auto exe = fs::read_symlink(it->path() / "exe", linkError);
        if (parent == ::getpid() && state != 'Z' && !linkError && exe.filename() == name)
            out.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return out;
}

// A process's state letter as its stat gives it, or 0 when it has none to
// read (it is gone, reaped).
inline char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether a process is ended but not yet reaped.
inline bool isZombie(pid_t pid) {
    return stateOf(pid) == 'Z';
}

// Whether a child of this process has ended or stopped as far as this
// process, its parent, is told (what waitid would report), or is already
// reaped. Its stat can say 'Z' before: on a busy machine a killed worker's
// stat said so while waitid, asked as the reader asks, still reported no
// child to take.
inline bool parentToldEndedOrStopped(pid_t child) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == child;
}

// The CPU seconds a process has spent (its threads together), as the kernel
// counts them; 0 once it is gone.
inline double cpuOfProcess(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The most CPU seconds any living process this one started whose program is
// `name` has spent (its threads together), as the kernel counts them.
inline double mostCpuOfChildrenNamed(const std::string& name) {
    double most = 0;
    for (const pid_t pid : childrenOf(name))
        most = std::max(most, cpuOfProcess(pid));
    return most;
}

// Whether a process is gone, or ended and not yet reaped.
inline bool isGone(pid_t pid) {
    // One look: a zombie that its parent reaps between a signal's look and a
    // read of its stat would otherwise count as neither gone nor a zombie.
    const char state = stateOf(pid);
    return state == 0 || state == 'Z' || state == 'X';
}

// Watches the CPU seconds of the processes this one started whose program
// is `name`, against a bound, from a wait that asks every few milliseconds:
// looking through every process costs a little, so it looks at every 40th
// asking, a few times a second. What it saw stays: a process that passed
// the bound and was ended meanwhile still counts.
// Counted from each process's start, or (From::Now) only what the processes
// living when the watch began spend after it, their starts not counted: the
// work of the job they are asked next, whatever a start costs this build.
class ChildCpuWatch {
public:
    enum class From { Start, Now };
    ChildCpuWatch(std::string name, double most, From from = From::Start)
        : m_name(std::move(name)), m_most(most), m_from(from) {
        if (from == From::Now)
            for (const pid_t pid : childrenOf(m_name))
                m_before.emplace_back(pid, cpuOfProcess(pid));
    }
    // One asking of the wait: looks (every 40th time), then answers passed().
    bool look() {
        if (++m_looks % 40 == 0)
            lookNow();
        return passed();
    }
    // Looks at once.
    void lookNow() {
        for (const pid_t pid : childrenOf(m_name)) {
            double spent = cpuOfProcess(pid);
            if (m_from == From::Now) {
                const auto before =
                    std::find_if(m_before.begin(), m_before.end(), [pid](const auto& p) { return p.first == pid; });
                if (before == m_before.end())
                    continue; // started since: its start is not the work watched
                spent -= before->second;
            }
            if (spent > m_spent) {
                m_spent = spent;
                m_busiest = pid;
            }
        }
    }
    // Whether one of them was seen past the bound.
    bool passed() const { return m_spent > m_most; }
    // The most seen so far, and the process that spent it (0 before any).
    double spent() const { return m_spent; }
    pid_t busiest() const { return m_busiest; }

private:
    std::string m_name;
    double m_most;
    From m_from;
    std::vector<std::pair<pid_t, double>> m_before;
    double m_spent = 0;
    pid_t m_busiest = 0;
    int m_looks = 0;
};

// Ends (SIGKILL) every process this one started whose program is `name`:
// a test whose call did not come back within its bound frees it so.
inline int killChildrenNamed(const std::string& name) {
    int killed = 0;
    for (const pid_t pid : childrenOf(name))
        killed += ::kill(pid, SIGKILL) == 0;
    return killed;
}

} // namespace pw::test
