#pragma once
// What the process's threads hand each other, counted for the whole process:
// every call or block one thread gives another thread to run (a call posted
// on another thread's run loop or network loop, a block given to a pool
// thread, a queue handed to a thread waiting for it), and every wake-up that
// tells a waiting thread to look (a write to its wake-up descriptor, a
// notification of a sleeping pool thread, a thread started for the work).
//
// Always compiled in: each count is one relaxed atomic add, so tests and
// benchmarks can read what one request or one answer costs in hand-offs
// and wake-ups by taking the difference of two readings. Work a thread
// queues for itself, or runs at once on an idle queue, is no hand-off.
#include <cstdint>

namespace pw::core {

struct HandOffCount {
    uint64_t handOffs = 0;
    uint64_t wakeUps = 0;

    // The counts so far.
    static HandOffCount now();
    static void countHandOff();
    static void countWakeUp();

    HandOffCount operator-(const HandOffCount& earlier) const {
        return {handOffs - earlier.handOffs, wakeUps - earlier.wakeUps};
    }
};

} // namespace pw::core
