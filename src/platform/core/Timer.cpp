#include "platform/core/Timer.h"

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"

#include <algorithm>
#include <vector>

namespace pw::core {

namespace {
// Timers invalidated from inside their own call on this thread: their
// callbacks are let go on this thread once the call returns. A timer
// invalidated from another thread meanwhile is let go by that thread instead,
// so no destructor of what the callback held runs here while it waits.
thread_local std::vector<const Timer*> t_releaseAfterCall;
} // namespace

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Callback callback) {
    return std::make_shared<Timer>(interval, repeats, std::move(callback));
}

Timer::Timer(double interval, bool repeats, Callback callback)
    // A repeating timer with no interval would spin the loop; hold it to a
    // tenth of a millisecond like any sane scheduler.
    : m_interval(repeats && interval < 1e-4 ? 1e-4 : (interval < 0 ? 0 : interval)), m_repeats(repeats),
      m_callback(std::move(callback)) {}

void Timer::invalidate() {
    // Letting go of the callback may free the timer's last owner (an object
    // the callback held, which held the timer): stay alive until done here.
    const auto keepAlive = weak_from_this().lock();
    std::shared_ptr<RunLoop> loop;
    Callback released;
    {
        std::unique_lock lock(m_mutex);
        const bool wasValid = m_valid;
        m_valid = false;
        // A call under way on the loop's thread ends before this returns: the
        // callback's owner is usually the one invalidating, on its way out.
        // From within the callback itself there is nothing to wait for.
        const auto self = std::this_thread::get_id();
        m_firingEnded.wait(lock, [&] { return m_firingThread == std::thread::id() || m_firingThread == self; });
        // The callback is never called again, so whatever it holds is let go
        // now; a callback still running (this is its own thread) is let go by
        // fire() once it has returned.
        if (m_firingThread == std::thread::id())
            released = std::move(m_callback);
        else if (wasValid)
            t_releaseAfterCall.push_back(this);
        if (wasValid)
            loop = m_loop.lock();
    }
    if (loop)
        loop->removeTimer(this);
    // Outside the lock: what the callback held may invalidate this timer again
    // as it goes.
    released = nullptr;
}

bool Timer::isValid() const {
    std::lock_guard lock(m_mutex);
    return m_valid;
}

double Timer::fireDate() const {
    std::lock_guard lock(m_mutex);
    return m_fireDate;
}

void Timer::setFireDate(double monotonicTime) {
    std::shared_ptr<RunLoop> loop;
    {
        std::lock_guard lock(m_mutex);
        loop = m_loop.lock();
    }
    // The loop's lock goes before a timer's: read the clock first.
    auto clock = loop ? loop->clockPtr() : Clock::sharedPtr();
    {
        std::lock_guard lock(m_mutex);
        m_fireDate = monotonicTime;
        m_fireClock = std::move(clock);
    }
    if (loop)
        loop->wakeUp();
}

void Timer::followClock(const std::shared_ptr<Clock>& clock) {
    std::lock_guard lock(m_mutex);
    if (!clock || m_fireClock == clock)
        return;
    if (m_fireClock)
        m_fireDate = clock->monotonic() + (m_fireDate - m_fireClock->monotonic());
    m_fireClock = clock;
}

void Timer::fire() {
    auto keepAlive = shared_from_this();
    {
        std::lock_guard lock(m_mutex);
        // Checked under the lock invalidate() takes: once it has returned on
        // another thread, no call starts.
        if (!m_valid || m_firingThread != std::thread::id())
            return;
        m_firingThread = std::this_thread::get_id();
    }
    struct EndFiring {
        Timer& timer;
        ~EndFiring() {
            // Invalidated from within the call: the callback is let go now
            // that it has returned, outside the lock.
            auto& mine = t_releaseAfterCall;
            if (const auto it = std::find(mine.begin(), mine.end(), &timer); it != mine.end()) {
                mine.erase(it);
                Callback released;
                {
                    std::lock_guard lock(timer.m_mutex);
                    released = std::move(timer.m_callback);
                }
            }
            {
                std::lock_guard lock(timer.m_mutex);
                timer.m_firingThread = std::thread::id();
            }
            timer.m_firingEnded.notify_all();
        }
    } endFiring{*this};
    if (m_callback)
        m_callback(*this);
    if (!m_repeats)
        invalidate();
}

} // namespace pw::core
