#include "platform/process/watch/StartPacing.h"

#include "platform/core/Clock.h"

#include <algorithm>
#include <cmath>

namespace pw::process {

StartPacing::StartPacing(PacingRule rule) : m_rule(rule) {}

double StartPacing::nowOnClock() const {
    std::shared_ptr<core::Clock> clock = core::Clock::sharedPtr();
    const double now = clock->monotonic();
    if (clock != m_clock) {
        // Readings of another clock say nothing on this one: a pause under
        // way is served again whole, from now.
        if (m_heldUntil > 0)
            m_heldUntil = now + m_pause;
        m_lastFailure = now;
        m_clock = std::move(clock);
    }
    return now;
}

double StartPacing::heldFor() const {
    std::lock_guard lock(m_mutex);
    // No pause: no clock read, the common case of every take.
    if (m_heldUntil <= 0)
        return 0;
    const double now = nowOnClock(); // first: it may move the pause to another clock
    const double left = m_heldUntil - now;
    if (left > 0)
        return left;
    m_heldUntil = 0;
    return 0;
}

bool StartPacing::startNow() {
    std::lock_guard lock(m_mutex);
    if (m_inARow > m_rule.freeFailures) {
        // Paced: none while one started is not yet known to have failed or
        // lived, nor while a pause holds.
        if (m_outstanding > 0)
            return false;
        if (m_heldUntil > 0) {
            const double now = nowOnClock(); // first: it may move the pause to another clock
            if (now < m_heldUntil)
                return false;
            m_heldUntil = 0;
        }
    }
    ++m_outstanding;
    return true;
}

void StartPacing::failed() {
    std::lock_guard lock(m_mutex);
    const double now = nowOnClock();
    if (m_inARow > 0 && now - m_lastFailure > 2 * m_rule.longestPauseSeconds)
        m_inARow = 0;
    ++m_inARow;
    m_lastFailure = now;
    if (m_outstanding > 0)
        --m_outstanding;
    if (m_inARow <= m_rule.freeFailures)
        return;
    const int doublings = std::min(m_inARow - m_rule.freeFailures - 1, 62);
    m_pause = std::min(std::ldexp(m_rule.firstPauseSeconds, doublings), m_rule.longestPauseSeconds);
    m_heldUntil = std::max(m_heldUntil, now + m_pause);
}

void StartPacing::lived() {
    std::lock_guard lock(m_mutex);
    m_inARow = 0;
    m_heldUntil = 0;
    m_pause = 0;
    m_outstanding = 0;
}

void StartPacing::forget() {
    lived();
}

int StartPacing::failuresInARow() const {
    std::lock_guard lock(m_mutex);
    return m_inARow;
}

} // namespace pw::process
