#pragma once

#include <memory>
#include <optional>

namespace pw::core {

// Source of time for everything that waits or stamps: run loops, timers,
// time-outs, animations. Tests install a ManualClock and advance it instead
// of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time, seconds since 1970.
    virtual double now() const = 0;
    // Monotonic seconds from an arbitrary origin; what timers run on.
    virtual double monotonic() const = 0;
    // A manual clock never moves by itself, so waiting on it in real time
    // would be wrong: loops wait for a wake-up instead.
    virtual bool isManual() const { return false; }

    // The process-wide clock (the system clock unless replaced).
    static Clock& shared();
    static std::shared_ptr<Clock> sharedPtr();
    // Replaces the shared clock; nullptr restores the system clock.
    static void setShared(std::shared_ptr<Clock> clock);
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;

    // Tests: holds the monotonic reading of every system clock at `seconds`
    // (a machine up for that long, standing still); nullopt lets it run again.
    // What is on a run loop must not care where the real reading stands.
    static void pinMonotonic(std::optional<double> seconds);
    // The machine's own monotonic reading, never pinned: for waits that sleep
    // in the kernel on it (the dispatch reactor).
    static double steadyMonotonic();
};

} // namespace pw::core
