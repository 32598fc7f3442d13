#pragma once
// A decoder's cache of string and number values: a value read again (a key
// repeated in every record above all) comes back as the one object made the
// first time. 1024 items, at most four probed per look-up; items age, so
// often-used values stay and one-off values are displaced.
#include "foundation/codec/JCObject.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pw {

// One item of the value cache: the object (null while empty), the token hash,
// the key hash once the object served as a key (0 while not computed), the
// value bytes and the value type code.
struct JCTokenCacheItem {
    JCObject object;
    std::uint32_t hash = 0;
    std::uint32_t keyHash = 0;
    std::string bytes;
    std::uint8_t type = 0;
};

class JCTokenCache {
public:
    static constexpr std::uint32_t kItems = 1024;
    // Value type codes: they take part in the hash and the probe step.
    static constexpr std::uint8_t kString = 5, kSigned = 7, kUnsigned = 11, kDouble = 13;


    JCTokenCache();

    // The object for a value (its bytes, type code and token hash); `make`
    // builds it when the cache has none. `item` (when given) is set to the
    // item that supplied or received the object, or nullptr.
    JCObject jc_cachedObjects(std::string_view bytes, std::uint8_t type, std::uint32_t hash,
                          const std::function<JCObject()>& make, JCTokenCacheItem** item = nullptr);
    void clear();

    // The hash of a string token: 1402737925, then h * 33 + byte.
    static std::uint32_t stringHash(std::string_view bytes);
    // The hash of a number token from its type and the 8 bytes of its value.
    static std::uint32_t numberHash(std::uint8_t type, std::uint64_t bits);

    const JCTokenCacheItem& itemAt(std::uint32_t index) const { return m_items[index]; }
    std::uint8_t ageAt(std::uint32_t index) const { return m_ages[index]; }

private:
    void stepLfsr();

    std::array<JCTokenCacheItem, kItems> m_items{};
    std::array<std::uint8_t, kItems> m_ages{};
    std::uint32_t m_lfsr = 1;
};

} // namespace pw
