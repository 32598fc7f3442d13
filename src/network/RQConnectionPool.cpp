/*
 * Keeps a shared list of connection entries, each tied to a host, scheme and port, and books them
 * out to one request at a time. An entry's request field holds the booked request's number, or 0
 * while the entry is idle. book hands out a held, idle or new entry; release and setIdleFor set
 * when an idle entry expires; drop and expire take entries out of the list. A separate count of
 * open streams tells callers when to update the network activity indicator. One mutex guards all
 * of it.
 */
#include "network/RQConnectionPool.h"

#include "platform/core/Clock.h"

#include <algorithm>

namespace pw {

RQConnectionPool& RQConnectionPool::shared() {
    static RQConnectionPool* pool = new RQConnectionPool(); // lives to the end of the process
    return *pool;
}

double RQConnectionPool::now() {
    return core::Clock::shared().monotonic();
}

RQConnectionPool::Booking RQConnectionPool::book(const Origin& origin, std::shared_ptr<RQConnectionEntry> held,
                                                 uint64_t& requestID) {
    std::lock_guard lock(m_connectionPoolLock);
    auto matches = [&](const RQConnectionEntry& e) {
        return e.host == origin.host && e.scheme == origin.scheme && e.port == origin.port;
    };
    // The held entry is kept only if it matches the origin and is either idle and not expired or
    // already booked to this same request; an expiry of 0 is never treated as past.
    if (held) {
        if (!matches(*held)) {
            held.reset();
        } else if (held->request == 0 && held->expires != 0 && held->expires <= now()) {
            removeLocked(held);
            held.reset();
        } else if (held->request != 0 && held->request != requestID) {
            held.reset(); // busy with another request; it stays in the pool
        }
    }
    Booking booking{std::move(held), false};
    if (!booking.entry) {
        // There is no break, so when several free entries match, the last one in the list is
        // taken.
        for (auto& e : m_connectionPool)
            if (e->request == 0 && matches(*e))
                booking.entry = e;
    }
    if (booking.entry) {
        // An entry whose last stream may not be kept opens a new connection under its number.
        booking.fresh = !booking.entry->reusable;
        booking.entry->reusable = true;
    }
    if (!booking.entry) {
        auto e = std::make_shared<RQConnectionEntry>();
        e->id = ++m_nextConnectionNumber;
        e->host = origin.host;
        e->port = origin.port;
        e->scheme = origin.scheme;
        m_connectionPool.push_back(e);
        booking.entry = e;
        booking.fresh = true;
    }
    // A requestID of 0 gets the next number and is written back, so a later call passing that
    // number keeps an entry already booked to it.
    if (requestID == 0)
        requestID = ++m_nextRequestNumber;
    booking.entry->request = requestID;
    return booking;
}

void RQConnectionPool::release(const std::shared_ptr<RQConnectionEntry>& entry, double idleSeconds, bool reusable) {
    if (!entry)
        return;
    std::lock_guard lock(m_connectionPoolLock);
    entry->request = 0;
    entry->expires = now() + idleSeconds;
    entry->reusable = reusable;
}

void RQConnectionPool::drop(const std::shared_ptr<RQConnectionEntry>& entry) {
    if (!entry)
        return;
    std::lock_guard lock(m_connectionPoolLock);
    entry->request = 0;
    removeLocked(entry);
}

void RQConnectionPool::setIdleFor(const std::shared_ptr<RQConnectionEntry>& entry, double idleSeconds) {
    if (!entry)
        return;
    std::lock_guard lock(m_connectionPoolLock);
    entry->expires = now() + idleSeconds;
}

// The caller holds the lock; the entry is found by pointer, not by origin.
void RQConnectionPool::removeLocked(const std::shared_ptr<RQConnectionEntry>& entry) {
    m_connectionPool.erase(std::remove(m_connectionPool.begin(), m_connectionPool.end(), entry),
                           m_connectionPool.end());
}

void RQConnectionPool::expire() {
    std::lock_guard lock(m_connectionPoolLock);
    double t = now();
    m_connectionPool.erase(
        std::remove_if(m_connectionPool.begin(), m_connectionPool.end(),
                       [&](const auto& e) { return e->request == 0 && e->expires != 0 && e->expires <= t; }),
        m_connectionPool.end());
}

int RQConnectionPool::count() const {
    std::lock_guard lock(m_connectionPoolLock);
    return static_cast<int>(m_connectionPool.size());
}

int RQConnectionPool::connectionID(const std::shared_ptr<RQConnectionEntry>& entry) const {
    return entry ? entry->id : 0; // an entry's number never changes
}

bool RQConnectionPool::streamOpened() {
    std::lock_guard lock(m_connectionPoolLock);
    ++m_activeStreamCount;
    return m_shouldUpdateNetworkActivityIndicator;
}

bool RQConnectionPool::streamClosed() {
    std::lock_guard lock(m_connectionPoolLock);
    // Returns true only when the count reaches zero and the indicator is to be updated; a close
    // with no open streams leaves the count at 0.
    if (m_activeStreamCount > 0 && --m_activeStreamCount == 0)
        return m_shouldUpdateNetworkActivityIndicator;
    return false;
}

bool RQConnectionPool::isNetworkInUse() const {
    std::lock_guard lock(m_connectionPoolLock);
    return m_activeStreamCount != 0;
}

void RQConnectionPool::setShouldUpdateNetworkActivityIndicator(bool update) {
    std::lock_guard lock(m_connectionPoolLock);
    m_shouldUpdateNetworkActivityIndicator = update;
}

} // namespace pw
