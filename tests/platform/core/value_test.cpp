/*
 * Tests for pw::core::Value, a tagged value that holds null, bool, signed and unsigned integers,
 * doubles, strings, bytes, arrays and maps, and for ValueMap, its insertion-ordered map. The
 * getters answer only when the stored value converts exactly. Null values turn into maps or arrays
 * on their first set or push. operator[] chains give null values for missing keys, bad indexes and
 * non-containers. Equality compares numbers by value and maps without regard to order. The
 * ValueMap tests repeat one set of checks at sizes on both sides of kLinearMaxKeys, so the linear
 * search and the indexed lookup are held to the same results.
 */
#include "platform/core/Value.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using pw::core::Value;
using pw::core::ValueMap;

TEST(Value, ScalarsAnswerOnlyTheirOwnGetters) {
    // Each row gives the expected type and which of the four optional getters returns a value.
    struct Case {
        Value value;
        Value::Type type;
        bool hasBool, hasInt, hasDouble, hasString;
    };
    // Value(42) also answers asDouble because an Int widens to double, Value(3.0) answers asInt
    // because 3.0 is whole, and Bytes answers none of the four getters.
    const Case cases[] = {
        {Value(), Value::Type::Null, false, false, false, false},
        {Value(true), Value::Type::Bool, true, false, false, false},
        {Value(42), Value::Type::Int, false, true, true, false},
        {Value(2.5), Value::Type::Double, false, false, true, false},
        {Value(3.0), Value::Type::Double, false, true, true, false},
        {Value("text"), Value::Type::String, false, false, false, true},
        {Value(pw::core::Bytes{1, 2}), Value::Type::Bytes, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The trace shows the type's enumerator number, so a failure points back to its row.
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(c.value.type(), c.type);
        EXPECT_EQ(c.value.asBool().has_value(), c.hasBool);
        EXPECT_EQ(c.value.asInt().has_value(), c.hasInt);
        EXPECT_EQ(c.value.asDouble().has_value(), c.hasDouble);
        EXPECT_EQ(c.value.asString().has_value(), c.hasString);
    }
    // -9'000'000'000'000 lies outside the 32-bit range, so this checks that the int64 constructor
    // keeps the full value.
    EXPECT_EQ(Value(std::int64_t{-9'000'000'000'000}).asInt(), -9'000'000'000'000);
    EXPECT_EQ(Value(3.0).asInt(), 3);
    // 1e300 is whole but far beyond the int64 range, and 0.5 has a fraction, so neither gives an
    // Int.
    EXPECT_FALSE(Value(1e300).asInt().has_value());
    EXPECT_FALSE(Value(0.5).asInt().has_value());
}

TEST(Value, MapKeepsInsertionOrderAcrossReplaceAndRemove) {
    // A default Value is null; the first set turns it into a map, which the isMap check below
    // confirms.
    Value m;
    ASSERT_TRUE(m.set("b", 1));
    m.set("a", 2);
    m.set("c", 3);
    m.set("a", 20); // replacing keeps the position
    ASSERT_TRUE(m.isMap());
    EXPECT_EQ(m.asMap()->keys(), (std::vector<std::string>{"b", "a", "c"}));
    // remove reports whether the key was there, so the second removal of "b" returns false.
    EXPECT_TRUE(m.remove("b"));
    EXPECT_FALSE(m.remove("b"));
    // A key set again after removal goes to the end, so the order becomes a, c, b.
    m.set("b", 4);
    EXPECT_EQ(m.asMap()->keys(), (std::vector<std::string>{"a", "c", "b"}));
    // Lookups after a removal still find every key (the index is rebuilt).
    EXPECT_EQ(m["a"].asInt(), 20);
    EXPECT_EQ(m["c"].asInt(), 3);
    EXPECT_EQ(m["b"].asInt(), 4);
    // get returns a pointer and nullptr when the key is absent, while operator[] returns a null
    // Value instead.
    EXPECT_EQ(m.get("zzz"), nullptr);
    EXPECT_TRUE(m["zzz"].isNull());

    std::vector<std::string> seen;
    // Iteration yields structured key/value pairs in insertion order.
    for (const auto& [k, v] : *m.asMap())
        seen.push_back(k + "=" + std::to_string(*v.asInt()));
    EXPECT_EQ(seen, (std::vector<std::string>{"a=20", "c=3", "b=4"}));
}

TEST(Value, ChainedLookupsAndArrays) {
    Value root = Value::map();
    // list starts null and becomes an array on its first push.
    Value list;
    list.push("x");
    list.push(Value::map());
    root.set("list", list);
    root.set("n", 7);

    EXPECT_EQ(root["list"][0].asString(), "x");
    EXPECT_TRUE(root["list"][1].isMap());
    // Index 9 is past the end and gives null, and so does indexing the Int at "n" by key.
    EXPECT_TRUE(root["list"][9].isNull());
    EXPECT_TRUE(root["n"]["deeper"]["still"].isNull());
    EXPECT_EQ(root["list"].size(), 2u);

    // Mutators refuse the wrong type instead of clobbering data.
    Value s("keep");
    // set and push on a String return false and leave the string as it was.
    EXPECT_FALSE(s.set("k", 1));
    EXPECT_FALSE(s.push(1));
    EXPECT_EQ(s.asString(), "keep");

    // get points into root's own storage, so the push_back through asArray grows root's list from
    // 2 to 3.
    Value* inner = root.get("list");
    ASSERT_NE(inner, nullptr);
    inner->asArray()->push_back(Value(false));
    EXPECT_EQ(root["list"].size(), 3u);
}

// An integer above the signed range is kept whole as an unsigned integer;
// everything that fits stays an ordinary Int.
TEST(Value, UnsignedIntegersAboveTheSignedRangeKeepTheirValue) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // edge is one more than the int64 maximum, the smallest value that has to stay unsigned.
    const std::uint64_t edge = 9223372036854775808ull; // 2^63
    struct Row {
        std::uint64_t u;
        Value::Type type;
        // An empty asInt marks the rows whose values cannot fit an int64.
        std::optional<std::int64_t> asInt;
    } rows[] = {
        {0, Value::Type::Int, 0},
        {9223372036854775807ull, Value::Type::Int, std::numeric_limits<std::int64_t>::max()},
        {edge, Value::Type::UInt, std::nullopt},
        {top, Value::Type::UInt, std::nullopt},
    };
    for (const Row& r : rows) {
        // unsignedInteger stores an Int when the value fits in int64 and a UInt otherwise.
        Value v = Value::unsignedInteger(r.u);
        EXPECT_EQ(v.type(), r.type) << r.u;
        EXPECT_TRUE(v.isNumber()) << r.u;
        EXPECT_EQ(v.asUInt(), r.u) << r.u;
        EXPECT_EQ(v.asInt(), r.asInt) << r.u;
        // Both sides use the same conversion, so top, which rounds to 2^64 as a double, still
        // compares equal.
        EXPECT_EQ(v.asDouble(), static_cast<double>(r.u)) << r.u;
    }
    // A negative Int has no unsigned reading.
    EXPECT_EQ(Value(-1).asUInt(), std::nullopt);
    EXPECT_EQ(Value::unsignedInteger(top), Value::unsignedInteger(top));
    EXPECT_NE(Value::unsignedInteger(top), Value::unsignedInteger(top - 1));
    // 2^63 and the int64 minimum share a bit pattern in two's complement but must still compare
    // unequal.
    EXPECT_NE(Value::unsignedInteger(edge), Value(std::numeric_limits<std::int64_t>::min()));
    // 5 fits in int64, so unsignedInteger gives an Int equal to Value(5).
    EXPECT_EQ(Value::unsignedInteger(5), Value(5));
}

TEST(Value, EqualityComparesNumbersByValueAndMapsWithoutOrder) {
    // 1 equals 1.0, but the bool true and the string "1" are not the number 1, and null equals a
    // nullptr Value.
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value(1), Value(true));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_EQ(Value(), Value(nullptr));

    // a and b hold the same pairs in opposite order and still compare equal.
    ValueMap a{{"x", 1}, {"y", "two"}};
    ValueMap b{{"y", "two"}, {"x", 1}};
    EXPECT_EQ(Value(a), Value(b));
    b.set("x", 2);
    EXPECT_NE(Value(a), Value(b));
    // Arrays compare element by element in order.
    EXPECT_NE(Value(Value::Array{1, 2}), Value(Value::Array{2, 1}));
}

TEST(Value, CopiesAreDeepAndMovesLeaveTheSourceReusable) {
    Value original = Value::map();
    original.set("list", Value::Array{1, 2, 3});
    // The copy is deep: pushing 4 through the copy leaves the original's list at 3.
    Value copy = original;
    copy.get("list")->asArray()->push_back(4);
    EXPECT_EQ(original["list"].size(), 3u);
    EXPECT_EQ(copy["list"].size(), 4u);

    Value moved = std::move(copy);
    EXPECT_EQ(moved["list"].size(), 4u);
    // The moved-from copy accepts a new value and reads it back.
    copy = Value("reused");
    EXPECT_EQ(copy.asString(), "reused");
}

namespace {

// Builds keys such as keyFor(12) = "key12".
std::string keyFor(std::size_t i) {
    return "key" + std::to_string(i);
}

// Checks every entry against the expected order and finds each by lookup.
void expectEntries(const ValueMap& map, const std::vector<std::pair<std::string, int>>& expected) {
    // ASSERT stops here on a size mismatch, so the loop never indexes expected out of range.
    ASSERT_EQ(map.size(), expected.size());
    std::size_t i = 0;
    for (const auto& [key, value] : map) {
        EXPECT_EQ(key, expected[i].first) << "position " << i;
        EXPECT_EQ(value.asInt(), expected[i].second) << key;
        ++i;
    }
    // This second pass checks the lookup path apart from iteration.
    for (const auto& [key, value] : expected) {
        const Value* found = map.get(key);
        ASSERT_NE(found, nullptr) << key;
        EXPECT_EQ(found->asInt(), value) << key;
    }
}

} // namespace

// Small maps search their entries; large ones go through an index built as
// they grow. Both must behave alike, including right at the switch and after
// the index has been resized several times.
TEST(ValueMap, LookupReplaceAndRemoveBehaveAlikeAtEverySize) {
    // Sizes 0 and 1 are the edge cases, kLinearMaxKeys and one more straddle the switch, and 40
    // and 1000 grow the index repeatedly.
    const std::size_t sizes[] = {0, 1, ValueMap::kLinearMaxKeys, ValueMap::kLinearMaxKeys + 1, 40, 1000};
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        ValueMap map;
        std::vector<std::pair<std::string, int>> expected;
        for (std::size_t i = 0; i < n; ++i) {
            map.set(keyFor(i), static_cast<int>(i));
            expected.emplace_back(keyFor(i), static_cast<int>(i));
        }
        expectEntries(map, expected);
        // Near misses: empty, a prefix, a negative number, a trailing space and a case change.
        for (std::string_view absent : {"", "key", "key-1", "ke", "key0 ", "KEY0"})
            EXPECT_FALSE(map.contains(absent)) << absent;
        // keyFor(n) is one past the last key inserted.
        EXPECT_FALSE(map.contains(keyFor(n)));
        // The string_view of length 5 carries a trailing NUL, so lookups must compare the full
        // length and not stop at "key0".
        EXPECT_FALSE(map.contains(std::string_view("key0\0", 5)));

        // Replacing keeps the key where it was and does not grow the map.
        for (std::size_t i = 0; i < n; i += 3) {
            // Every third key is negated; with n = 10 those are keys 0, 3, 6 and 9.
            map.set(keyFor(i), -static_cast<int>(i));
            expected[i].second = -static_cast<int>(i);
        }
        expectEntries(map, expected);

        // Removing every other key keeps the rest in order and findable;
        // keys set again go to the end.
        std::vector<std::pair<std::string, int>> kept;
        for (std::size_t i = 0; i < n; ++i) {
            // Even indexes are removed, and kept collects the odd entries in their order.
            if (i % 2 == 0)
                EXPECT_TRUE(map.remove(keyFor(i)));
            else
                kept.push_back(expected[i]);
        }
        // The n > 0 guard short-circuits for the empty map, where key0 never existed.
        EXPECT_FALSE(n > 0 && map.remove(keyFor(0)));
        expectEntries(map, kept);
        // Re-added even keys go to the end with value 7; with n = 4 the order becomes key1, key3,
        // key0, key2.
        for (std::size_t i = 0; i < n; i += 2) {
            EXPECT_FALSE(map.contains(keyFor(i)));
            map.set(keyFor(i), 7);
            kept.emplace_back(keyFor(i), 7);
        }
        expectEntries(map, kept);

        // After clear, a set must work again from an empty state.
        map.clear();
        EXPECT_TRUE(map.empty());
        EXPECT_FALSE(n > 0 && map.contains(keyFor(0)));
        map.set("again", 1);
        expectEntries(map, {{"again", 1}});
    }
}

TEST(ValueMap, CopiesAndEqualityAtEverySize) {
    // The sizes are 3, just past the linear limit, and 300.
    for (std::size_t n : {std::size_t{3}, ValueMap::kLinearMaxKeys + 1, std::size_t{300}}) {
        SCOPED_TRACE(n);
        ValueMap forward, backward;
        for (std::size_t i = 0; i < n; ++i) {
            forward.set(keyFor(i), static_cast<int>(i));
            // backward inserts the same pairs in reverse, so equality must ignore order.
            backward.set(keyFor(n - 1 - i), static_cast<int>(n - 1 - i));
        }
        EXPECT_EQ(forward, backward);

        // A copy has its own entries and its own index.
        ValueMap copy = forward;
        copy.set("extra", 1);
        copy.remove(keyFor(0));
        copy.set(keyFor(1), 100);
        EXPECT_TRUE(forward.contains(keyFor(0)));
        EXPECT_FALSE(forward.contains("extra"));
        EXPECT_EQ(forward.get(keyFor(1))->asInt(), 1);
        EXPECT_EQ(copy.get(keyFor(1))->asInt(), 100);
        EXPECT_NE(copy, forward);

        copy = backward; // assigning over a map with an index
        EXPECT_EQ(copy, forward);
        EXPECT_EQ(copy.get(keyFor(n - 1))->asInt(), static_cast<int>(n - 1));

        // Same size and keys but one value differs; same size, one key differs.
        backward.set(keyFor(n / 2), -1);
        EXPECT_NE(forward, backward);
        backward.set(keyFor(n / 2), static_cast<int>(n / 2));
        // Removing key0 and adding "other" keeps the size the same but changes the key set.
        backward.remove(keyFor(0));
        backward.set("other", 0);
        EXPECT_NE(forward, backward);
    }
}

TEST(ValueMap, BuildersAppendAndFillValuesInPlace) {
    for (std::size_t n : {std::size_t{5}, std::size_t{500}}) {
        SCOPED_TRACE(n);
        ValueMap map;
        // reserve prepares for n entries, then append adds each key at the end; the keys here are
        // distinct.
        map.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            map.append(keyFor(i), Value());
        // Values written through iteration are what lookups find.
        int next = 0;
        // Values are assigned through iteration references, so lookups must reach the same
        // storage.
        for (auto& [key, value] : map)
            value = next++;
        std::vector<std::pair<std::string, int>> expected;
        for (std::size_t i = 0; i < n; ++i)
            expected.emplace_back(keyFor(i), static_cast<int>(i));
        expectEntries(map, expected);
        // An appended map goes on working with set.
        map.set(keyFor(0), 42);
        map.set("last", 1);
        EXPECT_EQ(map.size(), n + 1);
        EXPECT_EQ(map.get(keyFor(0))->asInt(), 42);
        EXPECT_EQ(map.keys().back(), "last");
    }
}
