#pragma once

#include "platform/core/Assert.h"
#include "platform/core/Cancelable.h"
#include "platform/core/FdWatch.h"
#include "platform/core/Timer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pw::core {

class Clock;

// One event loop per thread: posted calls, timers and file-descriptor
// watches, each added in a mode. A turn of the loop in mode M only serves
// sources added in M (or in the common modes when M is one of them), so a
// private mode keeps a nested wait from running the default mode's work and
// the other way round.
//
// post(), postAfter(), stop(), wakeUp(), addTimer() are safe from any thread;
// everything else belongs to the loop's own thread.
class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
    static constexpr std::string_view kDefaultMode = "default";
    // Pseudo-mode: a source added here is served by every common mode
    // (the default mode plus those named with addCommonMode).
    static constexpr std::string_view kCommonModes = "common";
    static constexpr double kForever = std::numeric_limits<double>::infinity();

    enum class RunResult { Stopped, TimedOut, Finished };

    // Told how long each task the loop runs took, on the loop's clock: a
    // posted call, a timer's call, a descriptor's callback. A benchmark finds
    // in it the longest stretch a thread spends away from its loop's wait. A
    // task that turns the loop inside itself is told after those it ran.
    class TaskObserver {
    public:
        virtual ~TaskObserver() = default;
        virtual void taskRan(double seconds) = 0;
    };

    // The calling thread's loop, made on first use.
    static RunLoop& current();
    static std::shared_ptr<RunLoop> currentShared();
    // The main thread's loop: the loop of the first thread that claims it
    // (claimMain, or the first call of main()).
    static RunLoop& main();
    static std::shared_ptr<RunLoop> mainShared();
    static void claimMain();                            // the calling thread becomes the main thread if none is
    static void setMain(std::shared_ptr<RunLoop> loop); // tests; nullptr forgets
    static bool isMainThread();
    // True on the main thread, and on any thread while none has claimed the
    // main loop (a headless tool or a test that never runs it): what the
    // main-thread checks accept. Lock-free, for entry points called often.
    static bool mayActAsMainThread();
    // Runs fn on the main thread. When already there, inline. With wait, the
    // caller blocks until fn has run on the main loop (any mode in the common
    // set); without, it is queued.
    static void runOnMain(std::function<void()> fn, bool wait);
    // Wakes every loop (a manual clock moved).
    static void wakeAll();
    // The shared clock was replaced: the timers of every loop on it keep the
    // time they had left, read on the new one. Called by Clock::setShared.
    static void sharedClockReplaced();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // Queues fn to run at a later turn of this loop in mode.
    void post(std::function<void()> fn, std::string_view mode = kCommonModes);
    // Runs fn after delay seconds on this loop's clock unless cancelled first.
    Cancelable postAfter(double delaySeconds, std::function<void()> fn, std::string_view mode = kDefaultMode);

    // Schedules the timer to fire after its interval (from now) in mode; a
    // timer may be added to several modes of one loop.
    void addTimer(const std::shared_ptr<Timer>& timer, std::string_view mode = kDefaultMode);
    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats, Timer::Callback callback,
                                         std::string_view mode = kDefaultMode);

    // Calls callback(fd, events) on this loop whenever fd is ready for one
    // of the asked events (FdReadable | FdWritable); level-triggered.
    FdWatch watchFd(int fd, unsigned events, std::function<void(int fd, unsigned events)> callback,
                    std::string_view mode = kCommonModes);

    void addCommonMode(std::string_view mode);

    // Runs the default mode until stop().
    void run();
    // Runs mode until stop() or the given number of seconds has passed on
    // the loop's clock.
    RunResult runMode(std::string_view mode, double seconds = kForever);
    // Runs the default mode until pred() holds (checked before waiting and
    // after every served source) or the time is up; answers pred().
    bool runUntil(const std::function<bool()>& pred, double seconds = kForever);
    // Serves everything ready now in mode without waiting; answers the
    // number of sources served.
    int runPending(std::string_view mode = kDefaultMode);
    // One turn in mode: serves what is ready; when nothing was, waits up to
    // maxWaitSeconds (less when a timer comes due first) for a timer, a
    // posted call, a watched descriptor or wakeUp(). Answers the number of
    // sources served: a wait ended by a wake-up or a timer's date serves
    // nothing, the next turn serves what ended it.
    int runOnce(double maxWaitSeconds, std::string_view mode = kDefaultMode);

    // Makes the innermost running run()/runMode() return. A stop while the
    // loop is not running makes the next run return at once.
    void stop();
    void wakeUp();
    bool isRunning() const;
    std::string currentMode() const; // empty when not running

    void setClock(std::shared_ptr<Clock> clock); // nullptr: the shared clock

    // One observer at most (nullptr: none); set and cleared on the loop's own
    // thread, the observer living until cleared. Unset, a task costs one
    // relaxed load more.
    void setTaskObserver(TaskObserver* observer);
    Clock& clock() const;

    // The mark of the latest posted call the loop has run, as postAll
    // answers marks: a thread that handed calls on can tell whether the loop
    // has got to the last of them without a call of its own to say so.
    std::uint64_t servedThrough() const { return m_servedThrough.load(std::memory_order_acquire); }

private:
    friend class Timer;
    friend class FdWatch;
    friend class MainPostBatch;
    struct Posted {
        std::function<void()> fn;
        const std::string* mode{nullptr}; // the key of its queue in m_posted (never removed)
        std::uint64_t number{0};          // the order calls of every mode were posted in
    };
    struct Watch;

    RunLoop();
    // Queues the calls on the main loop in order, with one wake-up unless
    // told not to (inline where there is no main loop or on the main thread);
    // answers the loop they were queued on, if any, and the last one's mark.
    static std::shared_ptr<RunLoop> postOnMain(std::vector<std::function<void()>> calls, bool wake = true,
                                               std::uint64_t* mark = nullptr);
    // Queues the calls in mode in order, with one wake-up unless told not to:
    // the caller then wakes the loop itself later. Answers the last call's
    // mark (see servedThrough).
    std::uint64_t postAll(std::vector<std::function<void()>> calls, std::string_view mode, bool wake = true);
    bool inMode(const std::string& sourceMode, std::string_view mode) const;
    // Under m_mutex: queues a call in mode.
    void enqueueLocked(std::function<void()> fn, std::string_view mode);
    // Under m_mutex: a turn in mode also serves what was added in kCommonModes.
    bool servesCommonLocked(std::string_view mode) const;
    std::shared_ptr<Clock> clockPtr() const;
    int turn(std::string_view mode, double waitSeconds, const std::function<bool()>* pred);
    // Runs one task, timed for the observer when there is one.
    template <typename Task>
    void runTask(Task&& task);
    // The steps of a turn; each answers true when the turn must end early.
    bool shouldLeave(const std::function<bool()>* pred) const;
    bool servePosted(std::string_view mode, const std::function<bool()>* pred, int& served);
    bool serveTimers(std::string_view mode, const std::shared_ptr<Clock>& clockHold, const std::function<bool()>* pred,
                     int& served);
    double collectWait(std::string_view mode, double waitSeconds, Clock& clk, int served,
                       std::vector<std::shared_ptr<Watch>>& watches) const;
    void serveDescriptors(std::string_view mode, double waitSeconds, Clock& clk, const std::function<bool()>* pred,
                          int& served);
    // Stops the process (checked builds) when called off the loop's own thread.
    void assertOwner(const char* what) const;
    void removeTimer(Timer* timer);
    void removeWatch(std::uint64_t id);
    void setWatchEvents(std::uint64_t id, unsigned events);

    mutable std::mutex m_mutex{};
    int m_wakeFd{-1};
    // A wake-up is written and not yet read: the loop is woken already.
    std::atomic<bool> m_wakePending{false};
    // Posted calls and timers are kept per mode they were added in, so a
    // turn looks only at its own mode's and the common modes' sources: calls
    // queued for other modes (the default mode's while a synchronous request
    // waits in its own) cost it nothing however many there are.
    std::map<std::string, std::deque<Posted>, std::less<>> m_posted{};
    std::uint64_t m_nextPostedNumber{0};
    std::atomic<std::uint64_t> m_servedThrough{0};
    std::atomic<TaskObserver*> m_taskObserver{nullptr};
    std::map<std::string, std::vector<std::shared_ptr<Timer>>, std::less<>> m_timers{};
    std::map<std::uint64_t, std::shared_ptr<Watch>> m_watches{};
    std::uint64_t m_nextWatchId{1};
    std::set<std::string, std::less<>> m_commonModes{std::string(kDefaultMode)};
    std::vector<std::string> m_modeStack{};
    bool m_stopRequested{false};
    std::shared_ptr<Clock> m_clock{};
    std::thread::id m_owner{};
};

} // namespace pw::core

// Stops the process (checked builds) when a main-thread-only entry point is
// called from another thread.
#define PW_ASSERT_MAIN_THREAD() PW_ASSERT_MSG(::pw::core::RunLoop::mayActAsMainThread(), "main thread only")
