#pragma once

// What the reading library reads of its zips, counted in the test program:
// the archive's watcher is told of every entry opened and every name looked
// up, and the archive counts the bytes it inflates. How many times each entry
// was opened and each name looked up, and how many bytes were inflated in all.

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
