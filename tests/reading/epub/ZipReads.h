#pragma once

// What the reading library asks of libzip, counted in the test program: the
// program's zip_fopen_index, zip_fread and zip_name_locate stand in for
// libzip's, count, and hand on to them. How many times each entry was opened
// and each name looked up, and how many bytes were inflated in all.

#include <cstdint>
#include <map>
#include <string>

namespace pw::test {

struct ZipReads {
    // Counting starts afresh.
    static void reset();
    static std::map<std::string, int> opensByEntry();
    static int opens(const std::string& entry);
    static int lookups(const std::string& name);
    static uint64_t bytesInflated();
};

} // namespace pw::test
