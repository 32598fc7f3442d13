#include "reading/worker/BookMemory.h"

namespace pw::worker {

BookMemory::BookMemory(uint64_t bytes) : m_bytes(bytes) {}

bool BookMemory::take(uint64_t bytes, const std::function<bool()>& wanted, Clock::time_point deadline) {
    // Asked whether it is still wanted as often as a wait for an answer is.
    constexpr auto kAskEvery = std::chrono::milliseconds(20);
    std::unique_lock lock(m_mutex);
    while (m_taken + bytes > m_bytes) {
        if ((wanted && !wanted()) || Clock::now() >= deadline)
            return false;
        m_freed.wait_for(lock, kAskEvery);
    }
    m_taken += bytes;
    return true;
}

void BookMemory::charge(uint64_t bytes) {
    std::lock_guard lock(m_mutex);
    m_taken += bytes;
}

void BookMemory::give(uint64_t bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_taken -= std::min(bytes, m_taken);
    }
    m_freed.notify_all();
}

uint64_t BookMemory::taken() const {
    std::lock_guard lock(m_mutex);
    return m_taken;
}

} // namespace pw::worker
