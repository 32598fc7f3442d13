#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pw::core {

class Clock;
class RunLoop;

// A one-shot or repeating timer. It does nothing until added to a run loop
// (RunLoop::addTimer or RunLoop::scheduleTimer); the loop keeps it until it
// is invalidated or, for a one-shot timer, has fired. Times are on the run
// loop's clock (monotonic seconds): when the loop's clock is replaced (a
// test's manual clock, or the system clock again) the timer keeps the time
// it had left, read on the new clock. A repeating timer that fell behind
// fires once and then keeps its phase, skipping the missed ticks.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> create(double interval, bool repeats, Callback callback);
    Timer(double interval, bool repeats, Callback callback);

    // Safe from any thread; the callback is never called afterwards and is
    // let go, so whatever it captured is freed (a callback that invalidates
    // its own timer is let go once it returns). Called from another thread
    // while the callback runs, it waits for that call to end, so the owner of
    // what the callback uses may go right after it. A one-shot timer lets go
    // of its callback once it has fired.
    void invalidate();
    bool isValid() const;
    bool repeats() const { return m_repeats; }
    double interval() const { return m_interval; }
    // Monotonic time of the next firing; set by the loop when added. It is
    // read on the clock the timer's loop runs on (the shared clock when the
    // timer is on no loop).
    double fireDate() const;
    void setFireDate(double monotonicTime);
    // Runs the callback now, like a firing; a one-shot timer is then done.
    void fire();

private:
    friend class RunLoop;

    // Re-reads the fire date on clock when it was set on another one, keeping
    // the time left. Takes the timer's lock (never hold it when calling).
    void followClock(const std::shared_ptr<Clock>& clock);

    const double m_interval{0};
    const bool m_repeats{false};
    Callback m_callback{};
    mutable std::mutex m_mutex{};
    bool m_valid{true};
    bool m_scheduled{false};
    double m_fireDate{0};
    // The clock m_fireDate was read on.
    std::shared_ptr<Clock> m_fireClock{};
    std::weak_ptr<RunLoop> m_loop{};
    // The thread running the callback now (none: not firing), and how an
    // invalidate() from another thread hears that the call ended.
    std::thread::id m_firingThread{};
    std::condition_variable m_firingEnded{};
};

} // namespace pw::core
