/*
 * Implements the parser's open-addressed dictionary. Tables take their size from a fixed capacity
 * list and probe linearly from hash mod capacity. Removal re-inserts the run of entries that
 * follows, so a lookup that stops at the first empty slot still finds every key. make fills a
 * table sized for its entry count, and setObjectForKey regrows by re-adding live entries before
 * inserting. Every change steps a mutation counter that marks mutability (zero means immutable)
 * and lets fast enumeration notice changes; copy and mutableCopy duplicate the table with that
 * counter set to 0 or 1.
 */
#include "foundation/codec/JCDictionary.h"

#include "foundation/codec/JCArray.h"
#include "foundation/codec/JCDictionaryEnumerator.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

namespace pw {

namespace {
// Ascending table sizes. _JCDictionaryCapacityForCount picks the first one large enough, so the
// last entry bounds how many entries any table can be sized for.
constexpr std::uint32_t jc_dictionaryCapacities[] = {
    0,        3,        7,         13,        23,        41,        71,        127,       191,      251,
    383,      631,      1087,      1723,      2803,      4523,      7351,      11959,     19447,    31231,
    50683,    81919,    132607,    214519,    346607,    561109,    907759,    1468927,   2376191,  3845119,
    6221311,  10066421, 16287743,  26354171,  42641881,  68996069,  111638519, 180634607, 292272623, 472907251,
};
} // namespace

std::uint32_t JCDictionary::_JCDictionaryCapacityForCount(std::uint64_t count) {
    // Leaves roughly a quarter of the slots free. For example, 10 entries give floor(13.3) = 13
    // and lower_bound lands on 13, while 11 entries give 14, which lands on 23. Zero entries give
    // 0, the empty table.
    auto target = static_cast<std::uint64_t>(std::lround(std::floor(static_cast<double>(count) * 1.33)));
    auto it = std::lower_bound(std::begin(jc_dictionaryCapacities), std::end(jc_dictionaryCapacities), target,
                               [](std::uint32_t c, std::uint64_t t) { return c < t; });
    // A target beyond the last capacity cannot be sized at all.
    if (it == std::end(jc_dictionaryCapacities))
        throw std::length_error("Unable to allocate memory for hash table.");
    return *it;
}

std::uint32_t JCDictionary::hashForKey(std::string_view key) {
    // Truncates the standard hash to 32 bits. Equal texts still get equal hashes, which lookups
    // rely on before they compare text.
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
}

std::shared_ptr<JCDictionary> JCDictionary::make(std::vector<JCHashTableEntry> entries, bool mutableContainers) {
    auto d = std::make_shared<JCDictionary>();
    // The table is sized for the whole list before adding, so a list with repeated keys gets a
    // table sized for more entries than it ends with, never fewer.
    d->m_entries.resize(_JCDictionaryCapacityForCount(entries.size()));
    for (auto& e : entries)
        d->_JCDictionaryAddObject(e.keyHash, std::move(e.key), std::move(e.object));
    // Parsed dictionaries start at 0 (immutable) or 1 (mutable).
    d->m_mutations = mutableContainers ? 1 : 0;
    return d;
}

std::int64_t JCDictionary::_JCDictionaryHashTableEntryForKey(std::string_view key, std::uint32_t hash) const {
    const std::uint32_t capacity = this->capacity();
    if (capacity == 0)
        return -1;
    // Visits at most capacity slots, so a full table without the key still ends the loop.
    for (std::uint32_t i = 0, slot = hash % capacity; i < capacity; ++i, slot = (slot + 1) % capacity) {
        const JCHashTableEntry& e = m_entries[slot];
        // An empty slot ends the probe run. Removal keeps runs unbroken, so no key lies beyond
        // one.
        if (e.key.isNull())
            return -1;
        // The stored hash is compared first, so the text comparison runs only on likely matches.
        if (e.keyHash == hash && *e.key.stringObject() == key)
            return slot;
    }
    return -1;
}

const JCObject* JCDictionary::objectForKey(std::string_view key) const {
    std::int64_t slot = _JCDictionaryHashTableEntryForKey(key, hashForKey(key));
    // The pointer refers into m_entries; a later set or remove can move or free the entry it
    // points at.
    return slot < 0 ? nullptr : &m_entries[static_cast<std::size_t>(slot)].object;
}

void JCDictionary::_JCDictionaryAddObject(std::uint32_t hash, JCObject key, JCObject object) {
    const std::uint32_t capacity = this->capacity();
    // A zero-capacity table skips the loop and stores nothing.
    for (std::uint32_t i = 0, slot = capacity ? hash % capacity : 0; i < capacity; ++i, slot = (slot + 1) % capacity) {
        JCHashTableEntry& e = m_entries[slot];
        // A duplicate key is removed before inserting, so the new object replaces the old one
        // instead of shadowing it further along the run.
        if (!e.key.isNull() && e.keyHash == hash && e.key == key) {
            _JCDictionaryRemoveObjectWithEntry(slot);
            // The slot is empty now or holds a moved entry: walk on from here.
        }
        if (m_entries[slot].key.isNull()) {
            m_entries[slot] = JCHashTableEntry{hash, std::move(key), std::move(object)};
            ++m_count;
            return;
        }
    }
    // A full table: nothing is stored.
}

void JCDictionary::_JCDictionaryRemoveObjectWithEntry(std::uint32_t slot) {
    const std::uint32_t capacity = this->capacity();
    // Clearing leaves a hole that would cut off the probe run of any later key placed past it.
    m_entries[slot] = JCHashTableEntry{};
    --m_count;
    // Entries after it that may have walked past it go back in from their start.
    for (std::uint32_t i = 1, s = (slot + 1) % capacity; i < capacity; ++i, s = (s + 1) % capacity) {
        if (m_entries[s].key.isNull())
            break;
        // Each following entry up to the next empty slot is lifted out and re-added from its own
        // home slot; the count drops here because the add raises it again. Example: keys homed at
        // slot 2 sit in slots 2, 3 and 4. Removing slot 2 re-adds the slot-3 key into 2 and the
        // slot-4 key into 3.
        JCHashTableEntry moved = std::move(m_entries[s]);
        m_entries[s] = JCHashTableEntry{};
        --m_count;
        _JCDictionaryAddObject(moved.keyHash, std::move(moved.key), std::move(moved.object));
    }
}

void JCDictionary::getObjectsAndKeys(std::vector<JCObject>* objects, std::vector<JCObject>* keys) const {
    // Walks slots in order, so output follows slot order rather than insertion order; keys and
    // objects line up by index.
    for (const JCHashTableEntry& e : m_entries) {
        if (e.key.isNull())
            continue;
        if (objects)
            objects->push_back(e.object);
        if (keys)
            keys->push_back(e.key);
    }
}

std::uint32_t JCDictionary::nextKeySlot(std::uint32_t slot) const {
    while (slot < capacity() && m_entries[slot].key.isNull())
        ++slot;
    return slot;
}

std::size_t JCDictionary::countByEnumeratingWithState(JCFastEnumerationState& state, JCObject* objects,
                                                      std::size_t count) const {
    // The first call records which counter to watch and its current value in extra[0]; every later
    // call compares against that value.
    if (state.mutationsPtr == nullptr) {
        state.mutationsPtr = &m_mutations;
        state.extra[0] = m_mutations;
    } else {
        jcCheckEnumerationMutation(state, "JCDictionary");
    }
    std::size_t n = 0;
    while (n < count) {
        // state.state holds the slot after the last key handed out, so each batch resumes there.
        const std::uint32_t slot = nextKeySlot(static_cast<std::uint32_t>(state.state));
        if (slot >= capacity()) {
            // Pinning state at capacity makes every later call return 0.
            state.state = capacity();
            break;
        }
        objects[n++] = m_entries[slot].key;
        state.state = slot + 1;
    }
    state.itemsPtr = objects;
    return n;
}

void JCDictionary::allocWithZone() {
    throw std::invalid_argument("*** - [JCDictionary allocWithZone:]: The JCDictionary class is private to JSONCodec "
                                "and should not be used in this fashion.");
}

std::shared_ptr<JCDictionaryEnumerator> JCDictionary::keyEnumerator() {
    return std::make_shared<JCDictionaryEnumerator>(shared_from_this());
}

void JCDictionary::checkMutable(const char* operation) const {
    if (m_mutations == 0)
        throw std::logic_error(
            jcCollectionMessage("JCDictionary", operation, "mutating method sent to immutable object"));
}

void JCDictionary::stepMutations() {
    // Wraps past the top to 1, not 0, so a mutable dictionary never reads as immutable.
    m_mutations = m_mutations == UINT32_MAX ? 1 : m_mutations + 1;
}

void JCDictionary::setObjectForKey(JCObject object, std::string_view key) {
    checkMutable("setObject:forKey:");
    // Grows before adding, sized for one more entry even when the key already exists. For example,
    // count 9 needs 13 slots, but count 10 needs floor(14.63) = 14, which regrows the table to 23.
    const std::uint32_t needed = _JCDictionaryCapacityForCount(static_cast<std::uint64_t>(m_count) + 1);
    if (capacity() < needed) {
        // Each entry's slot depends on capacity, so every live entry is re-added into the new
        // table; m_count restarts at 0 and is rebuilt by those adds.
        std::vector<JCHashTableEntry> old = std::move(m_entries);
        m_entries.assign(needed, JCHashTableEntry{});
        m_count = 0;
        for (JCHashTableEntry& e : old)
            if (!e.key.isNull())
                _JCDictionaryAddObject(e.keyHash, std::move(e.key), std::move(e.object));
    }
    // The key text is copied into a new shared string held by the dictionary.
    _JCDictionaryAddObject(hashForKey(key), JCObject::string(std::make_shared<const std::string>(key)), std::move(object));
    stepMutations();
}

void JCDictionary::removeObjectForKey(std::string_view key) {
    checkMutable("removeObjectForKey:");
    std::int64_t slot = _JCDictionaryHashTableEntryForKey(key, hashForKey(key));
    if (slot < 0)
        return;
    _JCDictionaryRemoveObjectWithEntry(static_cast<std::uint32_t>(slot));
    stepMutations();
}

std::shared_ptr<JCDictionary> JCDictionary::copy() {
    // An immutable dictionary cannot change, so copy shares it rather than duplicating it.
    if (!isMutable())
        return shared_from_this();
    // Copies the table entry by entry; strings and nested collections are held by shared pointers,
    // so the copy shares them with the original.
    auto d = std::make_shared<JCDictionary>(*this);
    d->m_mutations = 0;
    return d;
}

std::shared_ptr<JCDictionary> JCDictionary::mutableCopy() const {
    auto d = std::make_shared<JCDictionary>(*this);
    d->m_mutations = 1;
    return d;
}

} // namespace pw
