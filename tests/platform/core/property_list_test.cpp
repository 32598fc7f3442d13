/*
 * Tests reading and writing property lists, in XML and in binary, and the two stores built on
 * them: KeyedArchive, which keeps one value in a file under a key, and UserDefaults, which writes
 * every change to a plist under the current home. sampleTree supplies a value with one of each
 * kind, round-tripped through all three. binaryPlist lays out binary lists byte by byte, so
 * malformed input can be fed to the parser and must be refused. The UserDefaults test swaps the
 * process-wide home directory and sets it back at its end.
 */
#include "support/TempDir.h"

#include "platform/core/FileManager.h"
#include "platform/core/KeyedArchive.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"

#include <gtest/gtest.h>

using namespace pw::core;
using pw::test::TempDir;

namespace {

// One of each kind: a non-ASCII string, a negative integer, an integer past 32 bits (1 << 40 =
// 1,099,511,627,776), a real, both booleans, data holding 0 and 255, an empty string, and a list
// that nests a map.
Value sampleTree() {
    Value v = Value::map();
    v.set("name", "红楼梦");
    v.set("count", 120);
    v.set("negative", -5);
    v.set("big", std::int64_t{1} << 40);
    v.set("ratio", 0.75);
    v.set("on", true);
    v.set("off", false);
    v.set("blob", Bytes{0, 1, 2, 255});
    v.set("empty", "");
    Value list;
    list.push(1);
    list.push("two");
    Value inner;
    // z is added before a, so the key comparison in the round-trip test shows that insertion order
    // is kept rather than sorted order.
    inner.set("z", 1);
    inner.set("a", 2);
    list.push(inner);
    v.set("list", list);
    return v;
}

} // namespace

TEST(PropertyList, RoundTripsInBothFormats) {
    const Value tree = sampleTree();
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        SCOPED_TRACE(format == PropertyList::Format::Xml ? "xml" : "binary");
        auto bytes = PropertyList::serialize(tree, format);
        ASSERT_TRUE(bytes.has_value());
        auto back = PropertyList::parse(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, tree);
        // Equality of the values alone might not show key order, so the key lists are compared as
        // well.
        EXPECT_EQ(back->asMap()->keys(), tree.asMap()->keys()); // order survives
        // Integer and real stay distinct kinds after the round trip, not just equal values.
        EXPECT_TRUE((*back)["count"].isInt());
        EXPECT_TRUE((*back)["ratio"].isDouble());
    }
}

// An integer node that large would read back negative: it is kept as the
// nearest real.
TEST(PropertyList, AnUnsignedValueAboveTheSignedRangeIsWrittenAsItsNearestReal) {
    Value v = Value::map();
    // This is 2^64 - 1, beyond the signed 64-bit maximum of 2^63 - 1; the nearest double is 2^64,
    // which the literal 18446744073709551615.0 also rounds to, so the equality holds exactly.
    v.set("huge", Value::unsignedInteger(18446744073709551615ull));
    auto bytes = PropertyList::serialize(v, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes.has_value());
    auto back = PropertyList::parse(*bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE((*back)["huge"].isDouble());
    EXPECT_EQ((*back)["huge"].asDouble(), 18446744073709551615.0);
}

TEST(PropertyList, ReadsDatesAsSecondsSince1970) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>when</key><date>2001-01-01T00:01:40Z</date></dict></plist>)";
    auto v = PropertyList::parse(asByteView(xml));
    ASSERT_TRUE(v.has_value());
    // A date node comes back as a real number of seconds, not as a separate kind.
    EXPECT_DOUBLE_EQ(*(*v)["when"].asDouble(), 978307200.0 + 100.0);
}

TEST(PropertyList, DamagedOrUnwritableInputIsNullopt) {
    auto good = *PropertyList::serialize(sampleTree(), PropertyList::Format::Binary);
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    Bytes scrambled = good;
    // Starting at 8 leaves the eight-byte bplist00 header whole, so the parser gets past the
    // header and meets the damage in the body.
    for (std::size_t i = 8; i < scrambled.size(); i += 3)
        scrambled[i] ^= 0x5A;
    const std::string badXml = "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1</inte";
    EXPECT_FALSE(PropertyList::parse(truncated).has_value());
    EXPECT_FALSE(PropertyList::parse(Bytes{}).has_value());
    EXPECT_FALSE(PropertyList::parse(asByteView("just some text")).has_value());
    EXPECT_FALSE(PropertyList::parse(asByteView(badXml)).has_value());
    (void)PropertyList::parse(scrambled); // must not crash, whatever it answers

    // A null root cannot be written, and neither can a null nested inside a map.
    EXPECT_FALSE(PropertyList::serialize(Value()).has_value());
    Value withNull;
    withNull.set("x", Value());
    EXPECT_FALSE(PropertyList::serialize(withNull).has_value());
}

TEST(KeyedArchive, RoundTripAndDamage) {
    TempDir dir;
    auto path = dir / "newsettings";
    const Value config = sampleTree();
    ASSERT_TRUE(KeyedArchive::archiveRootObject(config, path, "rzConfig"));
    EXPECT_EQ(KeyedArchive::unarchiveObject(path, "rzConfig"), config);
    // A wrong key and a missing file both read as nullopt rather than as an error value.
    EXPECT_FALSE(KeyedArchive::unarchiveObject(path, "otherKey").has_value());
    EXPECT_FALSE(KeyedArchive::unarchiveObject(dir / "missing", "rzConfig").has_value());

    // A damaged file: unreadable, and the next save replaces it cleanly.
    auto bytes = *FileManager::readFile(path);
    // Cut to a third, the file still exists but can no longer be read.
    bytes.resize(bytes.size() / 3);
    ASSERT_TRUE(FileManager::writeFile(path, bytes));
    EXPECT_FALSE(KeyedArchive::unarchiveObject(path, "rzConfig").has_value());
    ASSERT_TRUE(FileManager::writeFile(path, "garbage that is not an archive"));
    EXPECT_FALSE(KeyedArchive::unarchiveObject(path, "rzConfig").has_value());

    // A value that cannot be archived leaves the previous archive alone.
    ASSERT_TRUE(KeyedArchive::archiveRootObject(Value("v1"), path));
    // The failed write of a null value must leave the file holding v1, as the next line reads
    // back.
    EXPECT_FALSE(KeyedArchive::archiveRootObject(Value(), path));
    EXPECT_EQ(KeyedArchive::unarchiveObject(path), Value("v1"));

    // The in-memory form round-trips under its key without any file.
    auto data = KeyedArchive::archivedData(Value::Array{1, 2}, "list");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(KeyedArchive::unarchive(*data, "list"), Value(Value::Array{1, 2}));
}

TEST(UserDefaults, PersistsEveryChangeAndFollowsTheHome) {
    TempDir dir;
    // Home is process-wide; standard() takes its file from it, so the old home is saved and put
    // back at the end.
    auto previous = Paths::home();
    Paths::setHome(dir / "home");
    {
        UserDefaults& d = UserDefaults::standard();
        EXPECT_EQ(d.file(), dir / "home" / "Library" / "Preferences" / "pagewell.plist");
        EXPECT_FALSE(d.get("k").has_value());
        EXPECT_TRUE(d.set("k", "v"));
        EXPECT_TRUE(d.set("n", 3));
        EXPECT_TRUE(d.set("flag", true));
        EXPECT_EQ(d.getString("k"), "v");
        EXPECT_EQ(d.getInt("n"), 3);
        EXPECT_EQ(d.getBool("flag"), true);
        // A string is not converted to a boolean; reading it with the wrong type gives nullopt.
        EXPECT_FALSE(d.getBool("k").has_value());
        EXPECT_TRUE(d.remove("n"));
        // Setting null removes the key, as reread.contains shows below.
        EXPECT_TRUE(d.set("flag", Value())); // null removes
        EXPECT_TRUE(d.synchronize());
    }
    // A fresh instance reads what was written, without any explicit save.
    UserDefaults reread(dir / "home" / "Library" / "Preferences" / "pagewell.plist");
    EXPECT_EQ(reread.getString("k"), "v");
    EXPECT_FALSE(reread.contains("n"));
    EXPECT_FALSE(reread.contains("flag"));

    // A damaged file reads as empty and is not touched until a change.
    auto file = dir / "damaged.plist";
    ASSERT_TRUE(FileManager::writeFile(file, "not a plist"));
    // The unreadable file reads as empty and stays as it was until the first change rewrites it.
    UserDefaults damaged(file);
    EXPECT_FALSE(damaged.contains("k"));
    EXPECT_EQ(FileManager::readText(file), "not a plist");
    EXPECT_TRUE(damaged.set("k", 1));
    EXPECT_EQ(UserDefaults(file).getInt("k"), 1);

    Paths::setHome(previous);
}

namespace {

// Lays out a binary property list from raw object encodings (one-byte
// offsets and references), so hostile structures can be written by hand.
Bytes binaryPlist(const std::vector<Bytes>& objects, std::uint8_t top = 0) {
    Bytes out = toBytes("bplist00");
    std::vector<std::uint8_t> offsets;
    for (const auto& o : objects) {
        // Offsets are one byte each, so the whole body must stay under 256 bytes for this layout
        // to hold.
        offsets.push_back(static_cast<std::uint8_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    std::size_t table = out.size();
    out.insert(out.end(), offsets.begin(), offsets.end());
    // A 32-byte trailer in which only the last byte of each field is set, so the object count, the
    // top object and the table offset must each fit in one byte.
    Bytes trailer(32, 0);
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    trailer[23] = top;
    // The offset table starts right after the last object, and the trailer points at it.
    trailer[31] = static_cast<std::uint8_t>(table);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

} // namespace

TEST(PropertyList, HandMadeBinaryListsAreReadOrRefusedSafely) {
    // A well-formed one first: {"k": [1, "k"]}, sharing the key string.
    auto good = binaryPlist({{0xD1, 1, 2}, {0x51, 'k'}, {0xA2, 3, 1}, {0x10, 1}});
    auto v = PropertyList::parse(good);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["k"][0].asInt(), 1);
    EXPECT_EQ((*v)["k"][1].asString(), "k");

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // An array of two references to the next array, 40 levels deep: tiny on
    // disk, 2^40 values if expanded.
    std::vector<Bytes> doubling;
    // Forty arrays, each holding the next twice, plus the integer at the end: 41 objects, 40 × 3 +
    // 2 = 122 bytes after the 8-byte header, so one-byte offsets still suffice.
    for (std::uint8_t i = 0; i < 40; ++i)
        doubling.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    doubling.push_back({0x10, 7});
    const Case cases[] = {
        {"array holding itself", binaryPlist({{0xA1, 0}})},
        {"reference past the last object", binaryPlist({{0xA1, 9}})},
        {"dictionary key that is not a string", binaryPlist({{0xD1, 1, 1}, {0x10, 1}})},
        {"string longer than the file", binaryPlist({{0x5F, 0x10, 0xFF}})},
        {"array count beyond the file", binaryPlist({{0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF}})},
        {"unknown marker", binaryPlist({{0x70}})},
        {"bad UTF-16 string", binaryPlist({{0x61, 0xD8, 0x00}})},
        {"shared objects expanding without bound", binaryPlist(doubling)},
        {"top object out of range", binaryPlist({{0x10, 1}}, 5)},
        {"header only", toBytes("bplist00")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case must be refused as nullopt; SCOPED_TRACE names the case that was not.
        EXPECT_FALSE(PropertyList::parse(c.bytes).has_value());
    }
}
