#include "platform/process/watch/IdleWatch.h"

#include "platform/core/Clock.h"
#include "platform/process/Confinement.h"
#include "platform/process/ProcessBuild.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace pw::process {

namespace {

// How often the watch looks at what it watches: a spinning process is
// ended at most this long of its time past its bound, a stopped one found
// this long after it stopped. A look is two system calls a process.
constexpr auto kLookEvery = std::chrono::milliseconds(250);

// Whether a child is stopped or ended, asked of the kernel without taking
// its state (WNOWAIT: the owner still reaps it, and a stopped one is told
// so again at the next look): one system call.
IdleEnd stateOfChild(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD ? IdleEnd::Gone : IdleEnd::Alive;
    if (info.si_pid != pid)
        return IdleEnd::Alive; // nothing to report: running, or waiting for its next job
    return info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED ? IdleEnd::Stopped : IdleEnd::Gone;
}

struct Watched {
    pid_t pid = -1;
    IdleBounds bounds;
    std::function<void(IdleEnd)> ended;
    // Its CPU time at the watch's first look at it (-1 before): read there,
    // not on the caller's path, which gives a job to its process after
    // every job before it.
    double cpuAtStart = -1;
    // The quiet spell, on the clock shared when it began (a clock replaced
    // since, as tests do, starts it again on the new one).
    std::shared_ptr<core::Clock> clock;
    double idleSince = 0;
    IdleEnd end = IdleEnd::Alive;
};

class Watch {
public:
    static Watch& shared() {
        // Never destroyed: its thread may be looking while the process ends.
        static auto* watch = new Watch;
        return *watch;
    }

    Watch() {
        // The shared clock is a static the process's exit destroys; the
        // watch's thread outlives it, so it stops looking at exit, before
        // the clock goes (its exit handler set up after the clock's).
        core::Clock::sharedPtr();
        std::atexit([] { Watch::shared().stopLooking(); });
    }

    void stopLooking() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }

    void hold(bool held) {
        std::lock_guard lock(m_mutex);
        m_held = held;
        m_added.notify_one();
    }

    void lookNow() {
        std::unique_lock lock(m_mutex);
        auto none = [&] { return !m_started || m_stopped || m_held || m_watched.empty(); };
        if (none() || std::this_thread::get_id() == m_thread)
            return;
        const uint64_t asked = ++m_roundsAsked;
        m_added.notify_one();
        m_called.wait(lock, [&] { return m_roundsDone >= asked || none(); });
    }

    uint64_t add(pid_t pid, IdleBounds bounds, std::function<void(IdleEnd)> ended) {
        Watched w;
        w.pid = pid;
        w.bounds = bounds;
        w.ended = std::move(ended);
        if (bounds.quietSeconds > 0) {
            w.clock = core::Clock::sharedPtr();
            w.idleSince = w.clock->monotonic();
        }
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                return 0; // unwatched: its next job's own bounds still hold it
            }
            m_started = true;
        }
        const bool wasEmpty = m_watched.empty();
        const uint64_t ticket = ++m_lastTicket;
        m_watched.emplace(ticket, std::move(w));
        if (wasEmpty)
            m_added.notify_one();
        return ticket;
    }

    IdleEnd remove(uint64_t ticket) {
        std::unique_lock lock(m_mutex);
        if (std::this_thread::get_id() != m_thread)
            m_called.wait(lock, [&] { return m_calling != ticket; });
        const auto it = m_watched.find(ticket);
        if (ticket == 0 || it == m_watched.end())
            return IdleEnd::Gone;
        const Watched w = std::move(it->second);
        m_watched.erase(it);
        lock.unlock();
        return w.end != IdleEnd::Alive ? w.end : stateOfChild(w.pid);
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "pw-idle-watch");
        std::unique_lock lock(m_mutex);
        m_thread = std::this_thread::get_id();
        for (;;) {
            m_added.wait(lock, [&] { return !m_watched.empty() && !m_stopped && !m_held; });
            m_added.wait_for(lock, kLookEvery, [&] { return m_roundsAsked > m_roundsDone; });
            if (m_stopped || m_held)
                continue;
            const uint64_t round = m_roundsAsked;
            std::vector<std::pair<uint64_t, IdleEnd>> found;
            std::shared_ptr<core::Clock> clock;
            for (auto& [ticket, w] : m_watched) {
                if (w.end != IdleEnd::Alive)
                    continue;
                if (w.bounds.quietSeconds > 0 && !clock)
                    clock = core::Clock::sharedPtr();
                w.end = look(w, clock);
                if (w.end == IdleEnd::Alive)
                    continue;
                // Under the lock: its owner reaps it only once it has
                // unwatched it, so the pid is still this process's child.
                if (w.end != IdleEnd::Gone)
                    ::kill(w.pid, SIGKILL);
                found.emplace_back(ticket, w.end);
            }
            for (const auto& [ticket, end] : found) {
                const auto it = m_watched.find(ticket);
                if (it == m_watched.end() || !it->second.ended)
                    continue;
                const std::function<void(IdleEnd)> ended = it->second.ended;
                m_calling = ticket;
                lock.unlock();
                ended(end);
                lock.lock();
                m_calling = 0;
                m_called.notify_all();
            }
            m_roundsDone = round;
            m_called.notify_all();
        }
    }

    static IdleEnd look(Watched& w, const std::shared_ptr<core::Clock>& clock) {
        const IdleEnd state = stateOfChild(w.pid);
        if (state != IdleEnd::Alive)
            return state;
        const double cpu = cpuSecondsOf(w.pid);
        if (cpu < 0)
            return IdleEnd::Gone;
        if (w.cpuAtStart < 0)
            w.cpuAtStart = cpu;
        else if (cpu - w.cpuAtStart > w.bounds.cpuSeconds * kCpuStretch)
            return IdleEnd::Spent;
        if (w.bounds.quietSeconds > 0) {
            const double now = clock->monotonic();
            if (clock != w.clock) {
                w.clock = clock;
                w.idleSince = now;
            } else if (now - w.idleSince >= w.bounds.quietSeconds) {
                return IdleEnd::Quiet;
            }
        }
        return IdleEnd::Alive;
    }

    std::mutex m_mutex;
    std::condition_variable m_added, m_called;
    std::map<uint64_t, Watched> m_watched;
    uint64_t m_lastTicket = 0;
    uint64_t m_calling = 0; // the ticket whose `ended` runs now
    // Rounds of looks a test asked for now (lookNow), and the last done.
    uint64_t m_roundsAsked = 0, m_roundsDone = 0;
    bool m_started = false;
    bool m_stopped = false; // the process is exiting
    bool m_held = false;    // a test holds its looks
    std::thread::id m_thread;
};

} // namespace

const char* idleEndName(IdleEnd end) {
    switch (end) {
    case IdleEnd::Alive:
        return "alive";
    case IdleEnd::Spent:
        return "ended for spending CPU time with no job";
    case IdleEnd::Quiet:
        return "ended after its quiet spell";
    case IdleEnd::Stopped:
        return "found stopped";
    case IdleEnd::Gone:
        return "found gone";
    }
    return "?";
}

uint64_t watchIdle(pid_t pid, IdleBounds bounds, std::function<void(IdleEnd)> ended) {
    if (pid <= 0)
        return 0;
    return Watch::shared().add(pid, bounds, std::move(ended));
}

IdleEnd unwatchIdle(uint64_t ticket) {
    if (ticket == 0)
        return IdleEnd::Gone;
    return Watch::shared().remove(ticket);
}

void holdIdleWatchForTests(bool held) {
    Watch::shared().hold(held);
}

void lookNowForTests() {
    Watch::shared().lookNow();
}

} // namespace pw::process
