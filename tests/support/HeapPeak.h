#pragma once

// How much heap a piece of work takes at its peak, whatever library asks for
// it (libxml2, libzip and zlib allocate with malloc, C++ through it too): the
// program's malloc and its kin count the bytes of every block they hand out.
// A test program that wants it lists HeapPeak.cpp among its own sources.
//
// Not under AddressSanitizer or ThreadSanitizer, whose allocators must see
// every block: there available() is false and nothing is counted.

#include <cstdint>

namespace pw::test {

class HeapPeak {
public:
    static bool available();
    // Counts from the heap in use now.
    HeapPeak();
    // The most the heap held above its start, in bytes.
    int64_t bytes() const;

private:
    int64_t m_start;
};

} // namespace pw::test
