/*
 * Counts bytes in one-second windows of the monotonic clock, averages recent windows and, while
 * throttled, sets a time before which readers wait. measure and shouldHoldBack close a window that
 * has passed; if the open window has already used more than the limit, they move the resume time
 * past the window's end in proportion to the overrun. maxUploadReadLength and throttledReadSize
 * size each transfer from what is left of the window. Throttling is either on for any nonzero
 * limit or, in mobile-only mode, follows a reachability watch whose notifications set a flag. All
 * state sits behind one non-recursive mutex, and the Locked helpers expect it to be held.
 */
#include "network/RQBandwidthThrottle.h"

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

namespace pw {

RQBandwidthThrottle& RQBandwidthThrottle::shared() {
    // Made on first use and never destroyed: requests may measure until the process ends.
    static auto* throttle = new RQBandwidthThrottle();
    return *throttle;
}

double RQBandwidthThrottle::now() {
    return core::Clock::shared().monotonic();
}

// In mobile-only mode the limit counts only while reachabilityChanged last reported a mobile link;
// otherwise any nonzero limit throttles.
bool RQBandwidthThrottle::throttledLocked() const {
    return m_mobileThrottleActive || (!m_throttleOnlyOnMobile && m_maxBandwidth > 0);
}

bool RQBandwidthThrottle::isThrottled() const {
    std::lock_guard lock(m_throttleLock);
    return throttledLocked();
}

unsigned long RQBandwidthThrottle::maxBandwidthPerSecond() const {
    std::lock_guard lock(m_throttleLock);
    return m_maxBandwidth;
}

void RQBandwidthThrottle::setMaxBandwidthPerSecond(unsigned long bytes) {
    std::lock_guard lock(m_throttleLock);
    m_maxBandwidth = bytes;
}

void RQBandwidthThrottle::addBytesUsed(unsigned long bytes) {
    std::lock_guard lock(m_throttleLock);
    m_bytesUsedThisSecond += bytes;
}

unsigned long RQBandwidthThrottle::averageBandwidthUsedPerSecond() const {
    std::lock_guard lock(m_throttleLock);
    return m_averageUsage;
}

// A window with zero bytes wipes the history, so after the push it holds a single 0 and the
// average drops to 0 at once.
void RQBandwidthThrottle::recordBandwidthUsage() {
    double t0 = now();
    if (m_bytesUsedThisSecond == 0) {
        m_usageHistory.clear();
    } else {
        // Seconds that passed without a measurement drop out of the history.
        double t = m_measurementWindowEnd ? *m_measurementWindowEnd - t0 : 0;
        while (!m_usageHistory.empty() && (t < 0 || m_usageHistory.size() > 5)) {
            m_usageHistory.erase(m_usageHistory.begin());
            t += 1;
        }
    }
    m_usageHistory.push_back(m_bytesUsedThisSecond);
    m_measurementWindowEnd = t0 + 1;
    m_bytesUsedThisSecond = 0;
    unsigned long sum = 0;
    for (auto v : m_usageHistory)
        sum += v;
    // Integer division: a history of 1000 and 1501 averages 1250.
    m_averageUsage = m_usageHistory.empty() ? 0 : sum / m_usageHistory.size();
}

void RQBandwidthThrottle::measureLocked() {
    if (!m_measurementWindowEnd || *m_measurementWindowEnd < now())
        recordBandwidthUsage();
    // Only the open window's bytes count here, because a window closed just above has been reset
    // to 0. Example: limit 1000 and 1500 used give an excess of 0.5, so readers wait until half a
    // second past the window's end.
    if (throttledLocked() && m_maxBandwidth > 0 && m_bytesUsedThisSecond > m_maxBandwidth) {
        double excess =
            static_cast<double>(m_bytesUsedThisSecond - m_maxBandwidth) / static_cast<double>(m_maxBandwidth);
        m_resumeReadingAt = *m_measurementWindowEnd + excess;
    }
}

void RQBandwidthThrottle::measure() {
    std::lock_guard lock(m_throttleLock);
    measureLocked();
}

bool RQBandwidthThrottle::shouldHoldBack() {
    std::lock_guard lock(m_throttleLock);
    measureLocked();
    return throttledLocked() && m_resumeReadingAt && *m_resumeReadingAt > now();
}

bool RQBandwidthThrottle::holdsBackNow() const {
    std::lock_guard lock(m_throttleLock);
    return throttledLocked() && m_resumeReadingAt && *m_resumeReadingAt > now();
}

std::optional<double> RQBandwidthThrottle::wakeUpTime() const {
    std::lock_guard lock(m_throttleLock);
    return m_resumeReadingAt;
}

void RQBandwidthThrottle::reset() {
    std::lock_guard lock(m_throttleLock);
    m_bytesUsedThisSecond = 0;
    m_measurementWindowEnd.reset();
    m_usageHistory.clear();
    m_averageUsage = 0;
    m_resumeReadingAt.reset();
}

unsigned long RQBandwidthThrottle::maxUploadReadLength() {
    std::lock_guard lock(m_throttleLock);
    // A quarter of the limit per read, cut to what is left of the window: limit 1000 with 900 used
    // gives 250, which is cut to 100; with 1000 used it gives 0.
    unsigned long n = m_maxBandwidth / 4;
    if (m_maxBandwidth > 0 && m_bytesUsedThisSecond + n > m_maxBandwidth)
        n = m_bytesUsedThisSecond >= m_maxBandwidth ? 0 : m_maxBandwidth - m_bytesUsedThisSecond;
    // When nothing may be read, or the window is missing or over, the resume time becomes the
    // window's end, or is cleared if there is none.
    if (n == 0 || !m_measurementWindowEnd || *m_measurementWindowEnd < now())
        m_resumeReadingAt = m_measurementWindowEnd;
    return n;
}

size_t RQBandwidthThrottle::throttledReadSize(size_t readSize) const {
    std::lock_guard lock(m_throttleLock);
    if (throttledLocked() && m_maxBandwidth > 0) {
        // Signed, so an overspent window gives a negative rest instead of wrapping. Example: limit
        // 1000 with 600 used shrinks a 4096-byte read to 100; a rest of 0 to 3 gives 0, which the
        // last line raises to 1.
        int64_t remaining = static_cast<int64_t>(m_maxBandwidth) - static_cast<int64_t>(m_bytesUsedThisSecond);
        if (remaining < 0)
            readSize = 1;
        else if (static_cast<uint64_t>(remaining / 4) < readSize)
            readSize = static_cast<size_t>(remaining / 4);
    }
    return readSize > 0 ? readSize : 1;
}

void RQBandwidthThrottle::throttleForMobileUsingLimit(unsigned long limit) {
    bool watch = false;
    {
        std::lock_guard lock(m_throttleLock);
        m_throttleOnlyOnMobile = true;
        m_maxBandwidth = limit;
        // Only the first call starts a watch; later calls only change the limit.
        watch = !m_watching;
        m_watching = true;
    }
    // Registered outside the lock: a change may be told at once.
    if (watch)
        registerForNetworkReachabilityNotifications();
}

void RQBandwidthThrottle::registerForNetworkReachabilityNotifications() {
    auto reachability = Reachability::reachabilityForInternetConnection();
    if (reachability)
        reachability->startNotifier();
    auto observer = core::NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, [](const core::Notification&) {
            auto r = Reachability::reachabilityForInternetConnection();
            shared().reachabilityChanged(r && r->currentReachabilityStatus() == ReachableViaWWAN);
        });
    // Declared before the lock guard, so the replaced watch and observer are destroyed after the
    // lock is released; the observer's callback takes the same lock through reachabilityChanged.
    std::unique_ptr<Reachability> old;
    core::ObserverToken oldObserver;
    std::lock_guard lock(m_throttleLock);
    old = std::move(m_reachability);
    oldObserver = std::move(m_reachabilityObserver);
    m_reachability = std::move(reachability);
    m_reachabilityObserver = std::move(observer);
}

void RQBandwidthThrottle::unsubscribeFromNetworkReachabilityNotifications() {
    // Let go outside the lock: the watch may be telling a change that takes it.
    std::unique_ptr<Reachability> old;
    core::ObserverToken observer;
    {
        std::lock_guard lock(m_throttleLock);
        observer = std::move(m_reachabilityObserver);
        old = std::move(m_reachability);
        m_watching = false;
    }
    observer.reset();
    old.reset();
}

void RQBandwidthThrottle::stopThrottlingForMobile() {
    // Called before taking the lock, because unsubscribing takes it itself.
    unsubscribeFromNetworkReachabilityNotifications();
    std::lock_guard lock(m_throttleLock);
    m_maxBandwidth = 0;
    m_mobileThrottleActive = false;
    m_throttleOnlyOnMobile = false;
}

void RQBandwidthThrottle::reachabilityChanged(bool viaMobile) {
    std::lock_guard lock(m_throttleLock);
    m_mobileThrottleActive = viaMobile;
}

} // namespace pw
