/*
 * Interns decoded string and number tokens in a fixed table keyed by hash, type and bytes, so
 * repeated tokens reuse one object. jc_cachedObjects probes up to four slots; a hit refreshes the
 * slot's age byte, and a miss builds the object with make and stores it in an empty or aged-out
 * slot. Each occupied, non-matching slot it passes has its age halved, along with two slots picked
 * by a shift register, so entries that are not hit drift to age 0 and become replaceable.
 */
#include "foundation/codec/JCTokenCache.h"

namespace pw {

namespace {
constexpr std::uint32_t kHashStart = 1402737925u;
} // namespace

JCTokenCache::JCTokenCache() = default;

// A multiply-by-33 hash over the bytes, from a fixed start.
std::uint32_t JCTokenCache::stringHash(std::string_view bytes) {
    std::uint32_t h = kHashStart;
    for (unsigned char c : bytes)
        h = h * 33u + c;
    return h;
}

std::uint32_t JCTokenCache::numberHash(std::uint8_t type, std::uint64_t bits) {
    std::uint32_t h = kHashStart + type;
    // Integer types add their low 32 bits first; every type then folds in all eight bytes, low
    // byte first.
    if (type == kSigned || type == kUnsigned)
        h += static_cast<std::uint32_t>(bits);
    for (int i = 0; i < 8; ++i)
        h = h * 33u + static_cast<std::uint8_t>(bits >> (8 * i));
    return h;
}

void JCTokenCache::stepLfsr() {
    const bool out = (m_lfsr & 1u) != 0;
    // Shifts right and XORs in the taps when a 1 bit drops out, which gives varying slot picks for
    // the age decay.
    m_lfsr = (m_lfsr >> 1) ^ (out ? 0x80200003u : 0u);
}

JCObject JCTokenCache::jc_cachedObjects(std::string_view bytes, std::uint8_t type, std::uint32_t hash,
                                    const std::function<JCObject()>& make, JCTokenCacheItem** itemOut) {
    if (itemOut)
        *itemOut = nullptr;
    // Empty strings return one shared object that never takes a slot, and itemOut stays null.
    if (type == kString && bytes.empty()) {
        static const JCObject empty = JCObject::string(std::make_shared<const std::string>());
        return empty;
    }
    const std::uint32_t mask = kItems - 1;
    // The probe stride depends on length and type, so tokens with one hash but different lengths
    // take different paths.
    const std::uint32_t step = static_cast<std::uint32_t>(bytes.size()) + type + 3u;
    JCTokenCacheItem* victim = nullptr;
    std::uint32_t victimIndex = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t index = (hash + step * i) & mask;
        JCTokenCacheItem& item = m_items[index];
        // An empty slot ends the probe and takes the new object.
        if (item.object.isNull()) {
            victim = &item;
            victimIndex = index;
            break;
        }
        if (item.hash == hash && item.type == type && item.bytes == bytes) {
            // A hit shifts a 1 into the age, so slots hit often keep high bits set.
            m_ages[index] = static_cast<std::uint8_t>((m_ages[index] << 1) | 1u);
            if (itemOut)
                *itemOut = &item;
            return item.object;
        }
        // The first occupied slot with age 0 becomes the victim; every other slot passed loses
        // age, along with two picked ones.
        if (!victim && m_ages[index] == 0) {
            victim = &item;
            victimIndex = index;
        } else {
            m_ages[index] >>= 1;
            stepLfsr();
            m_ages[m_lfsr & mask] >>= 1;
            stepLfsr();
            m_ages[m_lfsr & mask] >>= 1;
        }
    }
    JCObject made = make();
    // The object is returned without being stored when all four slots are occupied with nonzero
    // age or when make returns null.
    if (victim && !made.isNull()) {
        victim->object = made;
        victim->bytes.assign(bytes.data(), bytes.size());
        victim->hash = hash;
        victim->type = type;
        victim->keyHash = 0;
        m_ages[victimIndex] = 0;
        if (itemOut)
            *itemOut = victim;
    }
    return made;
}

void JCTokenCache::clear() {
    for (std::uint32_t i = 0; i < kItems; ++i) {
        m_items[i] = JCTokenCacheItem{};
        m_ages[i] = 0;
    }
}

} // namespace pw
