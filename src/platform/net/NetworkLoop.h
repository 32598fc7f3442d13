#pragma once
#include "platform/net/StreamLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef void CURLM;

namespace pw::core {
class Clock;
class RunLoop;
} // namespace pw::core

namespace pw::net {

// libcurl's global set-up, once for the process, before any handle is made.
void initialiseCurlOnce();

// The thread that carries HTTP streams: one libcurl multi handle, posted calls
// and timers, all served by one thread. Every stream of a loop, every stream
// event and every timer callback runs on that thread. Connections stay open in
// the multi handle's cache between streams, so streams to one origin reuse them.
class NetworkLoop final : public StreamLoop {
public:
    NetworkLoop();
    ~NetworkLoop() override;
    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    // The process's network thread, started on first use.
    static NetworkLoop& shared();
    // The same, for a stream to hold (it lives to the end of the process).
    static std::shared_ptr<NetworkLoop> sharedPtr();

    bool isCurrent() const override;
    // Safe from any thread; runs on the loop's thread, in order.
    void post(Task task) override;
    // Runs task after `seconds` of core::Clock's monotonic time unless
    // cancelled; safe from any thread. Under a manual clock it runs once the
    // clock has been advanced past it.
    TimerId postAfter(double seconds, Task task) override;
    void cancelTimer(TimerId id) override;
    // Runs the task on the loop and waits for it (inline when already on the loop).
    void runAndWait(Task task);

    // Loop thread only (checked in Debug builds).
    void addStream(HttpStream* stream) override;
    void removeStream(HttpStream* stream) override;
    CURLM* multi() const { return m_multi.get(); }
    // Number of idle connections the multi handle may keep per origin and in total.
    void setMaxConnects(long total);
    // How many times another thread has had to wake the loop from its wait.
    uint64_t wakeUps() const { return m_wakeUps.load(std::memory_order_relaxed); }

private:
    void run();
    // After the loop handed the main thread its reports with nothing left in
    // flight: the main loop, the mark of the last report, and how many calls
    // had been posted to this loop by then.
    struct HandOn {
        std::shared_ptr<core::RunLoop> mainLoop;
        uint64_t mark = 0;
        uint64_t posts = 0;
    };
    // Spins for a call posted after the hand-on while the main thread works
    // through it (at most kAnswerSpin); true when one came.
    bool waitForAnswer(const HandOn& handOn);
    void serveTimers();
    void serveCompletions();
    long millisecondsToWait();
    void wakeUp();

    struct MultiCleanup {
        void operator()(CURLM* multi) const;
    };
    std::unique_ptr<CURLM, MultiCleanup> m_multi;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_wakeUps{0};
    // Calls posted so far, and whether the loop is spinning for one (a post
    // then needs no wake-up: the spin sees it).
    std::atomic<uint64_t> m_posts{0};
    std::atomic<bool> m_spinning{false};
    const bool m_mayspin;
    std::mutex m_mutex;
    std::vector<Task> m_tasks;
    struct TimerEntry {
        double due = 0;                     // monotonic seconds on `clock`
        std::shared_ptr<core::Clock> clock; // the shared clock when it was set
        Task task;
    };
    // Under m_mutex: re-reads every timer set on another clock on this one.
    void followClockLocked(const std::shared_ptr<core::Clock>& clock);
    std::map<TimerId, TimerEntry> m_timers;
    TimerId m_nextTimer = 1;
    std::map<void*, HttpStream*> m_streams; // easy handle -> stream
};

} // namespace pw::net
