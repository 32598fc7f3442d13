/*
 * Orders, boxes and intersects byte ranges. Boxing stores the two 64-bit fields one after the
 * other in host byte order, 16 bytes in all, and unboxing accepts only a box of exactly that size.
 */
#include "transfer/http/WSRange.h"

#include <algorithm>
#include <cstring>

namespace pw {

int WSRange::wsrangeCompare(const WSRange& other) const {
    if (location != other.location)
        return location < other.location ? -1 : 1;
    if (length != other.length)
        return length < other.length ? -1 : 1;
    return 0;
}

core::Value WSRange::valueWithWSRange(const WSRange& range) {
    core::Bytes box(2 * sizeof(uint64_t));
    std::memcpy(box.data(), &range.location, sizeof(uint64_t));
    std::memcpy(box.data() + sizeof(uint64_t), &range.length, sizeof(uint64_t));
    return core::Value(std::move(box));
}

WSRange WSRange::wsrangeValue(const core::Value& value) {
    WSRange range;
    auto box = value.asBytes();
    if (!box || box->size() != 2 * sizeof(uint64_t))
        return range;
    std::memcpy(&range.location, box->data(), sizeof(uint64_t));
    std::memcpy(&range.length, box->data() + sizeof(uint64_t), sizeof(uint64_t));
    return range;
}

WSRange WSIntersectionRange(const WSRange& a, const WSRange& b) {
    // Ends are exclusive, and ranges that touch pass this test. Example: (0, 10) and (10, 5) give
    // loc 10 and end 10, so the result is (10, 0).
    if (a.end() < b.location || b.end() < a.location)
        return {0, 0};
    uint64_t loc = std::max(a.location, b.location);
    uint64_t end = std::min(a.end(), b.end());
    return {loc, end - loc};
}

} // namespace pw
