/*
 * Implements a dynamic value and the map it uses for its map kind. ValueMap keeps its entries in a
 * vector in insertion order, so iteration and keys() follow that order. Small maps are searched
 * linearly; past kLinearMaxKeys entries a hash index of entry positions is built, extended on
 * append and rebuilt whenever it grows too full or an entry is removed. Value's accessors answer
 * nullopt or nullptr for the wrong kind, and lookups that miss answer one shared null. Numbers
 * keep one integer form per value, which equality relies on.
 */
#include "platform/core/Value.h"

#include <cassert>
#include <cmath>
#include <functional>
#include <limits>

namespace pw::core {

// ---- ValueMap ----

// Open addressing with linear probing over entry positions: the keys live
// only in the entries, so the index costs one allocation and no key copies.
// Removal rebuilds it; removals from large maps are rare.
struct ValueMap::Index {
    // Entry position + 1, 0 when free; a power-of-two size, at most half used.
    std::vector<std::uint32_t> slots{};
};

namespace {

// Only the low bits of the hash pick a slot, since callers mask it with the power-of-two slot
// count.
std::size_t hashKey(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

} // namespace

ValueMap::ValueMap() = default;
ValueMap::ValueMap(ValueMap&&) noexcept = default;
ValueMap& ValueMap::operator=(ValueMap&&) noexcept = default;
ValueMap::~ValueMap() = default;

// The index holds entry positions, which stay valid because the entries are copied in the same
// order.
ValueMap::ValueMap(const ValueMap& other)
    : m_entries(other.m_entries), m_index(other.m_index ? std::make_unique<Index>(*other.m_index) : nullptr) {}

// The copy is built before anything is replaced, so a throwing copy leaves this map unchanged.
ValueMap& ValueMap::operator=(const ValueMap& other) {
    if (this != &other) {
        ValueMap copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Goes through set, so a key given twice keeps its first position and its last value.
ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    m_entries.reserve(entries.size());
    for (const auto& e : entries)
        set(e.first, e.second);
}

std::size_t ValueMap::size() const {
    return m_entries.size();
}
bool ValueMap::empty() const {
    return m_entries.empty();
}

std::size_t ValueMap::find(std::string_view key) const {
    if (!m_index) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key)
                return i;
        }
        return npos;
    }
    const std::vector<std::uint32_t>& slots = m_index->slots;
    const std::size_t mask = slots.size() - 1;
    // The loop has no bound of its own: it ends only because the index is never more than half
    // full, so a free slot always comes.
    for (std::size_t s = hashKey(key) & mask;; s = (s + 1) & mask) {
        const std::uint32_t slot = slots[s];
        if (slot == 0)
            return npos;
        if (m_entries[slot - 1].first == key)
            return slot - 1;
    }
}

bool ValueMap::contains(std::string_view key) const {
    return find(key) != npos;
}

const Value* ValueMap::get(std::string_view key) const {
    std::size_t pos = find(key);
    return pos == npos ? nullptr : &m_entries[pos].second;
}

Value* ValueMap::get(std::string_view key) {
    std::size_t pos = find(key);
    return pos == npos ? nullptr : &m_entries[pos].second;
}

// An existing key keeps its position and only its value is replaced.
void ValueMap::set(std::string key, Value value) {
    std::size_t pos = find(key);
    if (pos != npos) {
        m_entries[pos].second = std::move(value);
        return;
    }
    append(std::move(key), std::move(value));
}

// The caller must know the key is absent: the assert is the only check, and a duplicate would make
// one of the two entries unreachable.
void ValueMap::append(std::string key, Value value) {
    assert(find(key) == npos);
    m_entries.emplace_back(std::move(key), std::move(value));
    if (!m_index) {
        if (m_entries.size() > kLinearMaxKeys)
            rebuildIndex();
        return;
    }
    // Kept at most half full so probe runs stay short.
    if (m_entries.size() * 2 > m_index->slots.size()) {
        // If an index has 64 slots, the 33rd entry brings a rebuild to 256 slots (the smallest
        // power of two at least 4 × 33 = 132), so it is a quarter full again.
        rebuildIndex();
        return;
    }
    std::vector<std::uint32_t>& slots = m_index->slots;
    const std::size_t mask = slots.size() - 1;
    std::size_t s = hashKey(m_entries.back().first) & mask;
    while (slots[s] != 0)
        s = (s + 1) & mask;
    // size() is the new entry's position plus one, which is what a slot holds.
    slots[s] = static_cast<std::uint32_t>(m_entries.size());
}

void ValueMap::rebuildIndex() {
    // A map that shrank to kLinearMaxKeys or fewer entries goes back to linear search.
    if (m_entries.size() <= kLinearMaxKeys) {
        m_index.reset();
        return;
    }
    // Never fewer than 64 slots, and at least four per entry, so right after a rebuild the index
    // is at most a quarter full.
    std::size_t capacity = 64;
    while (capacity < m_entries.size() * 4)
        capacity *= 2;
    auto index = std::make_unique<Index>();
    index->slots.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        std::size_t s = hashKey(m_entries[i].first) & mask;
        while (index->slots[s] != 0)
            s = (s + 1) & mask;
        index->slots[s] = static_cast<std::uint32_t>(i + 1);
    }
    m_index = std::move(index);
}

bool ValueMap::remove(std::string_view key) {
    std::size_t pos = find(key);
    if (pos == npos)
        return false;
    // The erase shifts every later entry down by one, so the positions stored in the index are
    // stale until it is rebuilt. A removal therefore costs time in proportion to the map's size.
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(pos));
    if (m_index)
        rebuildIndex();
    return true;
}

void ValueMap::clear() {
    m_entries.clear();
    m_index.reset();
}

// Only the entry vector is reserved; the index still grows by rebuilds.
void ValueMap::reserve(std::size_t count) {
    m_entries.reserve(count);
}

std::vector<std::string> ValueMap::keys() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries)
        out.push_back(e.first);
    return out;
}

ValueMap::const_iterator ValueMap::begin() const {
    return m_entries.begin();
}
ValueMap::const_iterator ValueMap::end() const {
    return m_entries.end();
}
ValueMap::iterator ValueMap::begin() {
    return m_entries.begin();
}
ValueMap::iterator ValueMap::end() {
    return m_entries.end();
}

// Order does not matter. With equal sizes and unique keys, finding each of our keys in the other
// map with an equal value means the key sets are the same.
bool ValueMap::operator==(const ValueMap& other) const {
    if (size() != other.size())
        return false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto& [key, value] = m_entries[i];
        // Maps built the same way hold their keys in the same order: check
        // the same position before searching.
        const Value* theirs = other.m_entries[i].first == key ? &other.m_entries[i].second : other.get(key);
        if (!theirs || !(*theirs == value))
            return false;
    }
    return true;
}

// ---- Value ----

Value::Value(const Value& other) = default;
Value::Value(Value&& other) noexcept = default;
Value& Value::operator=(const Value& other) = default;
Value& Value::operator=(Value&& other) noexcept = default;
Value::~Value() = default;

// Values up to INT64_MAX are stored as Int and only larger ones as UInt: 5 becomes Int 5, and 2^63
// becomes UInt.
Value Value::unsignedInteger(std::uint64_t u) {
    Value v;
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        v.m_data = static_cast<std::int64_t>(u);
    else
        v.m_data = u;
    return v;
}

// A function-local static, so every missed lookup can hand out a reference that stays valid.
const Value& Value::null() {
    static const Value theNull;
    return theNull;
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&m_data))
        return *b;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
    if (auto* i = std::get_if<std::int64_t>(&m_data))
        return *i;
    if (auto* d = std::get_if<double>(&m_data)) {
        // Only exact integers: a fraction or an out-of-range value is not an int.
        if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9223372036854775808.0 && *d < 9223372036854775808.0)
            return static_cast<std::int64_t>(*d);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Value::asUInt() const {
    if (auto* u = std::get_if<std::uint64_t>(&m_data))
        return *u;
    // A negative Int or any double answers nullopt.
    if (auto* i = std::get_if<std::int64_t>(&m_data); i && *i >= 0)
        return static_cast<std::uint64_t>(*i);
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (auto* d = std::get_if<double>(&m_data))
        return *d;
    // Integers beyond 2^53 may be rounded when converted.
    if (auto* i = std::get_if<std::int64_t>(&m_data))
        return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&m_data))
        return static_cast<double>(*u);
    return std::nullopt;
}

std::optional<std::string> Value::asString() const {
    if (auto* s = std::get_if<std::string>(&m_data))
        return *s;
    return std::nullopt;
}

std::optional<pw::core::Bytes> Value::asBytes() const {
    if (auto* b = std::get_if<pw::core::Bytes>(&m_data))
        return *b;
    return std::nullopt;
}

const std::string* Value::stringPtr() const {
    return std::get_if<std::string>(&m_data);
}
const pw::core::Bytes* Value::bytesPtr() const {
    return std::get_if<pw::core::Bytes>(&m_data);
}
const Value::Array* Value::asArray() const {
    return std::get_if<Array>(&m_data);
}
Value::Array* Value::asArray() {
    return std::get_if<Array>(&m_data);
}
const Value::Map* Value::asMap() const {
    return std::get_if<Map>(&m_data);
}
Value::Map* Value::asMap() {
    return std::get_if<Map>(&m_data);
}

const Value* Value::get(std::string_view key) const {
    const Map* m = asMap();
    return m ? m->get(key) : nullptr;
}

Value* Value::get(std::string_view key) {
    Map* m = asMap();
    return m ? m->get(key) : nullptr;
}

// A null value becomes an empty map first; any other non-map kind is left unchanged and false is
// answered.
bool Value::set(std::string key, Value value) {
    if (isNull())
        m_data = Map{};
    Map* m = asMap();
    if (!m)
        return false;
    m->set(std::move(key), std::move(value));
    return true;
}

bool Value::remove(std::string_view key) {
    Map* m = asMap();
    return m && m->remove(key);
}

bool Value::contains(std::string_view key) const {
    return get(key) != nullptr;
}

// A missing key or a non-map answers the shared null, so chained lookups such as v["a"]["b"] need
// no checks.
const Value& Value::operator[](std::string_view key) const {
    const Value* v = get(key);
    return v ? *v : null();
}

std::size_t Value::size() const {
    if (const Array* a = asArray())
        return a->size();
    if (const Map* m = asMap())
        return m->size();
    return 0;
}

// Answers the shared null for a non-array or an index past the end.
const Value& Value::at(std::size_t index) const {
    const Array* a = asArray();
    if (!a || index >= a->size())
        return null();
    return (*a)[index];
}

// Like set, this turns a null value into an empty array first and refuses other kinds.
bool Value::push(Value value) {
    if (isNull())
        m_data = Array{};
    Array* a = asArray();
    if (!a)
        return false;
    a->push_back(std::move(value));
    return true;
}

bool Value::operator==(const Value& other) const {
    if (isNumber() && other.isNumber()) {
        if (isInt() && other.isInt())
            return *asInt() == *other.asInt();
        // A UInt is above every Int, so the two integer kinds never meet.
        if (!isDouble() && !other.isDouble())
            return isUInt() && other.isUInt() && *asUInt() == *other.asUInt();
        // A mix of an integer and a double is compared as doubles, so Int 1 equals double 1.0.
        return *asDouble() == *other.asDouble();
    }
    return m_data == other.m_data;
}

} // namespace pw::core
