/*
 * Keeps a shared count of bytes taken against one total. take waits until the requested bytes fit.
 * While waiting, it calls the letGo of every registered holder except the asker's, and it wakes on
 * give or every 20 ms. charge adds bytes without waiting, so the count can pass the total. give
 * takes bytes back, never below zero. Holders are registered with holds and removed with forget.
 */
#include "reading/worker/BookMemory.h"

#include <algorithm>

namespace pw::worker {

BookMemory::BookMemory(uint64_t bytes) : m_bytes(bytes) {}

bool BookMemory::take(uint64_t bytes, const std::function<bool()>& wanted, Clock::time_point deadline,
                      uint64_t asking) {
    // Asked whether it is still wanted as often as a wait for an answer is.
    constexpr auto kAskEvery = std::chrono::milliseconds(20);
    std::unique_lock lock(m_mutex);
    while (m_taken + bytes > m_bytes) {
        if ((wanted && !wanted()) || Clock::now() >= deadline)
            return false;
        // What idle workers keep goes first (they start again when next
        // asked); then the others' jobs, as they end.
        lock.unlock();
        // m_mutex is released while holders are called, because a letGo that gives bytes back
        // takes it too. Holders are copied under m_mutex and called under m_asking only, so one
        // asker runs a round at a time.
        bool freed = false;
        {
            std::lock_guard asked(m_asking);
            std::vector<std::pair<uint64_t, std::function<bool()>>> holders;
            {
                std::lock_guard held(m_mutex);
                holders = m_holders;
            }
            // freed is or-ed after the call, so every holder is asked, not only those before the
            // first one that frees.
            for (const auto& [id, letGo] : holders)
                if (id != asking)
                    freed = letGo() || freed;
        }
        lock.lock();
        // Waits only when nothing was freed, and for at most 20 ms, so wanted and the deadline are
        // checked again even when no give arrives.
        if (!freed && m_taken + bytes > m_bytes)
            m_freed.wait_for(lock, kAskEvery);
    }
    m_taken += bytes;
    return true;
}

uint64_t BookMemory::holds(std::function<bool()> letGo) {
    std::lock_guard lock(m_mutex);
    // Ids start at 1, because the counter is incremented before it is stored.
    m_holders.emplace_back(++m_nextHolder, std::move(letGo));
    return m_nextHolder;
}

// Takes m_asking before m_mutex, the same order as take. It waits for any round of asking in
// progress, and once it returns, this holder's letGo is not called again.
void BookMemory::forget(uint64_t holder) {
    std::lock_guard asked(m_asking);
    std::lock_guard lock(m_mutex);
    std::erase_if(m_holders, [&](const auto& h) { return h.first == holder; });
}

void BookMemory::charge(uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_taken += bytes;
}

void BookMemory::give(uint64_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Clamped, so giving back more than was taken leaves zero instead of wrapping around.
        m_taken -= std::min(bytes, m_taken);
    }
    m_freed.notify_all();
}

uint64_t BookMemory::taken() const {
    std::lock_guard lock(m_mutex);
    return m_taken;
}

} // namespace pw::worker
