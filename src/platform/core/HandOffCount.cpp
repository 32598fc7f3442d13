#include "platform/core/HandOffCount.h"

#include <atomic>

namespace pw::core {

namespace {
// Apart, so threads counting one do not fight over the other's line.
alignas(64) std::atomic<uint64_t> g_handOffs{0};
alignas(64) std::atomic<uint64_t> g_wakeUps{0};
} // namespace

HandOffCount HandOffCount::now() {
    return {g_handOffs.load(std::memory_order_relaxed), g_wakeUps.load(std::memory_order_relaxed)};
}

void HandOffCount::countHandOff() {
    g_handOffs.fetch_add(1, std::memory_order_relaxed);
}

void HandOffCount::countWakeUp() {
    g_wakeUps.fetch_add(1, std::memory_order_relaxed);
}

} // namespace pw::core
