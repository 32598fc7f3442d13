/*
 * Applies the heap settings through glibc's mallopt and the huge-page advice through madvise;
 * where either is unavailable the call does nothing and answers false.
 */
#include "platform/core/HeapPolicy.h"

#include <climits>
#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>

namespace pw::core {

bool HeapPolicy::retainFreedMemory(std::size_t bytes) {
#if defined(__GLIBC__)
    // mallopt takes an int, so a larger request is capped at INT_MAX; the second setting is tried
    // only when the first succeeded.
    const int limit = bytes > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes);
    return mallopt(M_TRIM_THRESHOLD, limit) == 1 && mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes)) == 1;
#else
    (void)bytes;
    return false;
#endif
}

bool HeapPolicy::preferHugePages(void* data, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < 2 * kHugePage)
        return false;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Start rounds up and end rounds down to 2 MB: 5 MB from 0x1F0000 advises 0x200000 to
    // 0x600000, so 4 MB is advised.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
    if (end <= first)
        return false;
    return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
#else
    (void)data;
    (void)bytes;
    return false;
#endif
}

void HeapPolicy::reserveWithHugePages(std::string& text, std::size_t bytes) {
    // With room enough already, reserve would not move the buffer, so there is nothing new to
    // advise.
    if (text.capacity() >= bytes)
        return;
    text.reserve(bytes);
    // Only the room past what is written yet is untouched and worth advising.
    preferHugePages(text.data() + text.size(), text.capacity() - text.size());
}

} // namespace pw::core
