#include "platform/core/Clock.h"

#include "platform/core/RunLoop.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

namespace pw::core {

namespace {

std::mutex g_clockMutex;

// NaN: not pinned.
std::atomic<double> g_pinnedMonotonic{std::nan("")};

std::shared_ptr<Clock>& sharedSlot() {
    static std::shared_ptr<Clock> slot = std::make_shared<SystemClock>();
    return slot;
}

} // namespace

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
    const double pinned = g_pinnedMonotonic.load(std::memory_order_relaxed);
    return std::isnan(pinned) ? steadyMonotonic() : pinned;
}

double SystemClock::steadyMonotonic() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::pinMonotonic(std::optional<double> seconds) {
    g_pinnedMonotonic.store(seconds ? *seconds : std::nan(""), std::memory_order_relaxed);
}

Clock& Clock::system() {
    // Never destroyed: threads that outlive main (the dispatch reactor) still
    // read it while the process exits.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

std::shared_ptr<Clock> Clock::sharedPtr() {
    std::lock_guard lock(g_clockMutex);
    return sharedSlot();
}

Clock& Clock::shared() {
    std::lock_guard lock(g_clockMutex);
    return *sharedSlot();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard lock(g_clockMutex);
        // A caller may still be reading the old clock through the reference
        // shared() gave out; keep every replaced clock alive.
        static std::vector<std::shared_ptr<Clock>> retired;
        retired.push_back(sharedSlot());
        sharedSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    }
    // Outside the clock's lock: the loops' locks are never taken inside it.
    RunLoop::sharedClockReplaced();
}

} // namespace pw::core
