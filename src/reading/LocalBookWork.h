#pragma once

// What reading TXT and UMD books has cost this process so far: the bytes read
// from their files, the seeks that asked the file system where a TXT book's
// data lies (past the holes of a sparse file), and the bytes a UMD book's
// content blocks inflated to.
// Counted always, one relaxed atomic add a read, so a test bounds what a read
// costs by counting, whatever the machine's speed.

#include <atomic>
#include <cstdint>

namespace pw::localwork {

struct Counters {
    std::atomic<uint64_t> bytesRead{0};
    std::atomic<uint64_t> bytesInflated{0};
    std::atomic<uint64_t> seeks{0};
};

inline Counters& counters() {
    static Counters shared;
    return shared;
}

inline void countRead(uint64_t n) {
    counters().bytesRead.fetch_add(n, std::memory_order_relaxed);
}

inline void countInflated(uint64_t n) {
    counters().bytesInflated.fetch_add(n, std::memory_order_relaxed);
}

inline void countSeek() {
    counters().seeks.fetch_add(1, std::memory_order_relaxed);
}

inline uint64_t seeks() {
    return counters().seeks.load(std::memory_order_relaxed);
}

inline uint64_t bytesRead() {
    return counters().bytesRead.load(std::memory_order_relaxed);
}

inline uint64_t bytesInflated() {
    return counters().bytesInflated.load(std::memory_order_relaxed);
}

} // namespace pw::localwork
