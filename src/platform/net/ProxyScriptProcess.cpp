#include "platform/net/ProxyScriptProcess.h"

#include "platform/core/Clock.h"
#include "platform/net/ProxyScriptProtocol.h"
#include "platform/process/ConfinedProcess.h"
#include "platform/process/Confinement.h"
#include "platform/process/watch/IdleWatch.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string_view>

namespace pw::net::detail {

namespace {

using namespace scriptprocess;

// The CPU time one run of a script may spend: as many seconds as the
// caller waits for it, at least one and at most a minute. The script runs
// on one thread, so it spends no more CPU time than the time that passes:
// where the caller's wait ends it, this allowance never does, however
// loaded the machine (the kernel counts 10 to 20 times as much for the
// same work at three times as many runnable threads as cores). It ends a
// script that spins while the caller's clock stands still, and one whose
// caller no longer watches it. A genuine script, even one with a rule for
// each of thousands of hosts, spends well under a second.
constexpr double kLeastScriptCpuSeconds = 1.0;
constexpr double kMostScriptCpuSeconds = 60.0;

double cpuAllowanceFor(double timeLimitSeconds) {
    if (!(timeLimitSeconds > kLeastScriptCpuSeconds))
        return kLeastScriptCpuSeconds;
    return std::min(timeLimitSeconds, kMostScriptCpuSeconds);
}
// Processes kept for the next run of the script they hold: the reader's
// own proxy script, and one more while another is being run.
constexpr size_t kKeptScriptProcesses = 2;
// A kept process is watched while it waits (process::watchIdle): one that
// spends CPU time with no run (a script's engine taken over, spinning after
// it answered) is ended, as is one found stopped; and one kept a minute with
// no run is ended too. The requests of a session come seconds apart, so a
// minute with none is a reader reading; the next run then pays a start
// (tens of milliseconds), and a process a script took over waits
// for its next run no longer than this.
constexpr double kKeptScriptQuietSeconds = 60;

using ScriptDigest = std::array<unsigned char, 32>;

ScriptDigest digestOfScript(const std::string& script) {
    ScriptDigest d{};
    unsigned int n = 0;
    EVP_Digest(script.data(), script.size(), d.data(), &n, EVP_sha256(), nullptr);
    return d;
}

struct ScriptProcess {
    process::Child child;
    ScriptDigest digest{};
    bool holdsScript = false; // it was given its script, which every later run uses
    uint64_t watch = 0;       // its ticket with the idle watch while kept
};

std::string scriptProgram();

std::mutex g_programMutex;
std::string g_testProgram;
std::vector<std::string> g_testArguments;

process::Launch scriptLaunch() {
    {
        std::lock_guard lock(g_programMutex);
        if (!g_testProgram.empty())
            return {g_testProgram, g_testArguments, {}, {}};
    }
    return {scriptProgram(), {}, {}, {}};
}

std::string scriptProgram() {
    if (const char* given = std::getenv("PAGEWELL_PROXY_SCRIPT"); given && *given)
        return given;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "/usr/local/bin/pagewell-proxy-script";
    self[n] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + "pagewell-proxy-script";
}

// The CPU seconds a process has spent, as the kernel counts them; a large
// figure when it cannot be read (the process is then not used again).
double cpuSecondsSpentBy(pid_t pid) {
    const double spent = process::cpuSecondsOf(pid);
    return spent < 0 ? 1e9 : spent;
}

int32_t zoneOffsetNow() {
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local))
        return 0;
    return static_cast<int32_t>(local.tm_gmtoff);
}

class KeptScriptProcesses {
public:
    static KeptScriptProcesses& shared() {
        // Never destroyed: a run may still be under way on another thread
        // while the reader ends (its processes end with it).
        static auto* kept = new KeptScriptProcesses;
        return *kept;
    }

    // A process holding this script that may run it once more, taken out
    // of the kept ones; nullopt when there is none.
    std::optional<ScriptProcess> take(const ScriptDigest& digest, double cpuSeconds) {
        std::optional<ScriptProcess> found;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const ScriptProcess& p) { return p.digest == digest; });
            if (it == m_kept.end())
                return std::nullopt;
            found = std::move(*it);
            m_kept.erase(it);
            m_running.push_back(found->child.pid);
        }
        // Ended or found lost while kept (spending CPU time, stopped, gone,
        // its quiet spell passed), or near its life's CPU limit, where it
        // would be stopped in the middle of a run: another is started instead.
        const bool alive = process::unwatchIdle(found->watch) == process::IdleEnd::Alive;
        if (!alive || cpuSecondsSpentBy(found->child.pid) + cpuSeconds + 1 > kProcessLifeCpuSeconds) {
            ended(found->child.pid);
            process::endChild(found->child, true);
            return std::nullopt;
        }
        return found;
    }

    void running(pid_t pid) {
        std::lock_guard lock(m_mutex);
        m_running.push_back(pid);
    }

    void ended(pid_t pid) {
        std::lock_guard lock(m_mutex);
        m_running.erase(std::remove(m_running.begin(), m_running.end(), pid), m_running.end());
    }

    // Kept for the next run of its script; the oldest kept is ended when
    // there are enough.
    void keep(ScriptProcess p) {
        const pid_t pid = p.child.pid;
        process::IdleBounds bounds; // a run's end (its script heap let go) costs milliseconds
        bounds.quietSeconds = kKeptScriptQuietSeconds;
        p.watch = process::watchIdle(pid, bounds, [this, pid](process::IdleEnd) { drop(pid); });
        std::optional<ScriptProcess> oldest;
        {
            std::lock_guard lock(m_mutex);
            m_running.erase(std::remove(m_running.begin(), m_running.end(), p.child.pid), m_running.end());
            if (m_kept.size() >= kKeptScriptProcesses) {
                oldest = std::move(m_kept.front());
                m_kept.erase(m_kept.begin());
            }
            m_kept.push_back(std::move(p));
        }
        if (oldest) {
            process::unwatchIdle(oldest->watch);
            process::endChild(oldest->child, true);
        }
    }

    // Every kept process ended (those running end when their run does).
    void flush() {
        std::vector<ScriptProcess> all;
        {
            std::lock_guard lock(m_mutex);
            all.swap(m_kept);
        }
        for (ScriptProcess& p : all) {
            process::unwatchIdle(p.watch);
            process::endChild(p.child, true);
        }
    }

    std::vector<pid_t> pids() {
        std::lock_guard lock(m_mutex);
        std::vector<pid_t> all = m_running;
        for (const ScriptProcess& p : m_kept)
            all.push_back(p.child.pid);
        return all;
    }

private:
    // The watch ended a kept process (or found it gone): no longer kept,
    // and reaped. On the watch's thread; never under m_mutex elsewhere.
    void drop(pid_t pid) {
        std::optional<ScriptProcess> dropped;
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_kept.begin(), m_kept.end(),
                                         [&](const ScriptProcess& p) { return p.child.pid == pid; });
            if (it == m_kept.end())
                return; // taken meanwhile: the take finds it so
            dropped = std::move(*it);
            m_kept.erase(it);
        }
        process::unwatchIdle(dropped->watch);
        process::endChild(dropped->child, true);
    }

    std::mutex m_mutex;
    std::vector<ScriptProcess> m_kept;
    std::vector<pid_t> m_running;
};

std::optional<ScriptProcess> startScriptProcess(const ScriptDigest& digest, std::string& why) {
    auto child = process::launchConfined(scriptLaunch(), &why);
    if (!child)
        return std::nullopt;
    // Its socket is written and read as the deadline allows, never blocking.
    const int flags = fcntl(child->socket, F_GETFL);
    if (flags < 0 || fcntl(child->socket, F_SETFL, flags | O_NONBLOCK) < 0) {
        why = std::string("its socket: ") + std::strerror(errno);
        process::endChild(*child, true);
        return std::nullopt;
    }
    ScriptProcess p;
    p.child = *child;
    p.digest = digest;
    KeptScriptProcesses::shared().running(p.child.pid);
    return p;
}

enum class Exchange { Answered, TimedOut, Broken };

// Sends the request's pieces and reads the answer, within the deadline.
Exchange exchange(int socket, std::vector<std::string_view> pieces, double timeLimitSeconds, AnswerHead& head,
                  std::string& text) {
    // The bound is a time-out like any other and follows the shared clock:
    // on a clock that moves only when told, the script runs until the clock
    // has passed the bound, however long that takes, and the wait looks at
    // the clock again every few milliseconds. The system clock is read
    // unpinned, so a clock held still cannot keep a runaway script alive.
    const auto clock = core::Clock::sharedPtr();
    const bool manual = clock->isManual();
    auto reading = [&] { return manual ? clock->monotonic() : core::SystemClock::steadyMonotonic(); };
    const double deadline = reading() + timeLimitSeconds;
    size_t piece = 0, sent = 0;
    std::string in;
    for (;;) {
        while (piece < pieces.size() && sent == pieces[piece].size()) {
            ++piece;
            sent = 0;
        }
        const double left = deadline - reading();
        if (!(left > 0))
            return Exchange::TimedOut;
        const int waitMs = manual ? 5 : static_cast<int>(std::min(1000.0, std::ceil(left * 1000)));
        pollfd p{socket, static_cast<short>(POLLIN | (piece < pieces.size() ? POLLOUT : 0)), 0};
        const int r = poll(&p, 1, waitMs);
        if (r < 0 && errno != EINTR)
            return Exchange::Broken;
        if (r <= 0)
            continue;
        if ((p.revents & POLLOUT) && piece < pieces.size()) {
            const std::string_view rest = pieces[piece].substr(sent);
            const ssize_t n = send(socket, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return Exchange::Broken;
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            const ssize_t n = recv(socket, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return Exchange::Broken;
            in.append(buf, static_cast<size_t>(n));
            if (in.size() < sizeof head)
                continue;
            std::memcpy(&head, in.data(), sizeof head);
            // An answer is a few proxies' names: a process that says more, or
            // something else, is ended.
            if (head.magic != kAnswerMagic || head.bytes > kLongestTextBytes ||
                in.size() > sizeof head + head.bytes)
                return Exchange::Broken;
            if (in.size() == sizeof head + head.bytes) {
                text = in.substr(sizeof head);
                return Exchange::Answered;
            }
        }
    }
}

} // namespace

ScriptRun runProxyScript(const std::string& script, const std::string& url, const std::string& host,
                         double timeLimitSeconds) {
    ScriptRun run;
    if (script.size() > kLongestScriptBytes || url.size() > kLongestTextBytes || host.size() > kLongestTextBytes) {
        run.words = "too long to run";
        return run;
    }
    const ScriptDigest digest = digestOfScript(script);
    auto& kept = KeptScriptProcesses::shared();
    const double cpuSeconds = cpuAllowanceFor(timeLimitSeconds);
    std::optional<ScriptProcess> proc = kept.take(digest, cpuSeconds);
    if (!proc) {
        std::string why;
        proc = startScriptProcess(digest, why);
        if (!proc) {
            run.words = "not started: " + why;
            return run;
        }
    }
    run.pid = proc->child.pid;

    RequestHead head;
    head.flags = proc->holdsScript ? 0 : kCarriesScript;
    head.scriptBytes = proc->holdsScript ? 0 : static_cast<uint32_t>(script.size());
    head.urlBytes = static_cast<uint32_t>(url.size());
    head.hostBytes = static_cast<uint32_t>(host.size());
    head.zoneOffsetSeconds = zoneOffsetNow();
    head.cpuMilliseconds = static_cast<uint32_t>(cpuSeconds * 1000);
    std::vector<std::string_view> pieces{std::string_view(reinterpret_cast<const char*>(&head), sizeof head)};
    if (!proc->holdsScript)
        pieces.push_back(script);
    pieces.push_back(url);
    pieces.push_back(host);

    AnswerHead answer;
    std::string text;
    const Exchange how = exchange(proc->child.socket, std::move(pieces), timeLimitSeconds, answer, text);
    bool keepIt = false;
    if (how == Exchange::TimedOut) {
        run.words = "timed out";
    } else if (how == Exchange::Broken) {
        // It ended (its CPU time, a crash) or said what it should not: how
        // it ended says which.
        kept.ended(proc->child.pid);
        run.words = process::endChild(proc->child, true).words;
        return run;
    } else if (answer.outcome == Outcome::Answered) {
        run.answer = std::move(text);
        run.words = "answered";
        keepIt = true;
    } else if (answer.outcome == Outcome::ScriptFailed) {
        run.words = "the script failed";
        keepIt = true;
    } else if (answer.outcome == Outcome::OutOfMemory) {
        run.words = "out of memory";
    } else {
        run.words = "its process held no script";
    }
    if (keepIt) {
        proc->holdsScript = true;
        kept.keep(std::move(*proc));
    } else {
        kept.ended(proc->child.pid);
        process::endChild(proc->child, true);
    }
    return run;
}

std::vector<pid_t> proxyScriptProcesses() {
    return KeptScriptProcesses::shared().pids();
}

void setProxyScriptProgramForTests(const std::string& path, std::vector<std::string> arguments) {
    {
        std::lock_guard lock(g_programMutex);
        g_testProgram = path;
        g_testArguments = std::move(arguments);
    }
    KeptScriptProcesses::shared().flush();
}

} // namespace pw::net::detail
