/*
 * Replaces malloc and its kin with wrappers that hand each request to glibc's __libc_ entry points
 * and keep two process-wide counters: the usable bytes of all live blocks and the highest value
 * that total has reached. A HeapPeak takes the current total as its start and pulls the peak down
 * to it, and bytes() reports the peak minus that start. Under AddressSanitizer, ThreadSanitizer or
 * MemorySanitizer the replacements are left out, so the counters stay 0 and bytes() gives 0.
 */
#include "support/HeapPeak.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <malloc.h>

#include "platform/core/Sanitizers.h"

#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
#define PW_HEAP_PEAK_COUNTS 0
#elif defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define PW_HEAP_PEAK_COUNTS 0
#endif
#endif
#ifndef PW_HEAP_PEAK_COUNTS
#define PW_HEAP_PEAK_COUNTS 1
#endif

namespace {

// The counters hold usable sizes, which can exceed the sizes asked for.
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

} // namespace

#if PW_HEAP_PEAK_COUNTS

// glibc's own allocator, under the names it keeps for those who stand in for
// it. (The stand-ins are noexcept, as glibc declares its own.)
extern "C" {
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void* __libc_valloc(size_t);
void* __libc_pvalloc(size_t);
}

namespace {

void* counted(void* p) {
    if (p) {
        // fetch_add returns the old total, so adding the size again gives the total after this
        // block.
        const auto now = g_inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed) +
                         static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        // The peak rises only while it is below now; a failed exchange reloads the peak and tries
        // again.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

// The size must be read while the block is still live, which is why free() calls this before
// __libc_free.
void uncounted(void* p) {
    if (p)
        g_inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

bool isPowerOfTwo(size_t n) {
    return n && !(n & (n - 1));
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    return counted(__libc_malloc(size));
}

void free(void* p) noexcept {
    uncounted(p);
    __libc_free(p);
}

void* calloc(size_t n, size_t size) noexcept {
    return counted(__libc_calloc(n, size));
}

void* realloc(void* p, size_t size) noexcept {
    // The old block is gone once the new one is had (or with size 0).
    const auto old = p ? static_cast<int64_t>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, size);
    if (q || size == 0)
        g_inUse.fetch_sub(old, std::memory_order_relaxed);
    return counted(q);
}

void* reallocarray(void* p, size_t n, size_t size) noexcept {
    size_t total = 0;
    // Overflow of n * size fails with ENOMEM before anything is allocated.
    if (__builtin_mul_overflow(n, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(p, total);
}

void* memalign(size_t alignment, size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    // The alignment must be a power of two and a multiple of the pointer size: with 8-byte
    // pointers, 16 passes and 12 fails. Errors are returned rather than set in errno, and *out is
    // left untouched.
    if (!isPowerOfTwo(alignment) || alignment % sizeof(void*) != 0)
        return EINVAL;
    void* p = counted(__libc_memalign(alignment, size));
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) noexcept {
    return counted(__libc_valloc(size));
}

void* pvalloc(size_t size) noexcept {
    return counted(__libc_pvalloc(size));
}

} // extern "C"

#endif

namespace pw::test {

bool HeapPeak::available() {
    return PW_HEAP_PEAK_COUNTS;
}

HeapPeak::HeapPeak() : m_start(g_inUse.load()) {
    // Resetting the peak drops what earlier work reached. It also affects any HeapPeak made before
    // this one, because the counters are shared.
    g_peak.store(m_start);
}

int64_t HeapPeak::bytes() const {
    return g_peak.load() - m_start;
}

} // namespace pw::test
