/*
 * Tests the inflate helpers against streams made by zlib itself. deflateWith builds zlib or gzip
 * streams, text builds repeatable compressible input, and noise builds repeatable incompressible
 * input. zlibInflate must take only zlib streams, while gzipInflate takes both kinds. Empty input
 * comes back empty, and truncated, damaged or foreign input gives an empty result. An output limit
 * stops streams that come out longer, and inflateGrownLength sets how far the output buffer grows.
 */
#include "foundation/codec/ZlibInflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Compresses with zlib itself; windowBits 15 makes a zlib stream, 31 a gzip one.
Bytes deflateWith(const Bytes& input, int windowBits, int level = Z_DEFAULT_COMPRESSION) {
    // Zero-filling leaves zalloc, zfree and opaque null, which zlib takes as its default
    // allocator. memLevel is 8.
    z_stream s{};
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the largest compressed size for this input, and with 32 bytes added a
    // single Z_FINISH call fits and must return Z_STREAM_END.
    Bytes out(deflateBound(&s, input.size()) + 32);
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    // The buffer is trimmed to what deflate actually wrote.
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The line repeats until at least n bytes exist, and resize then cuts to exactly n, possibly
// inside a multi-byte character, which does not matter for bytes.
Bytes text(std::size_t n) {
    Bytes b;
    const std::string line = "第一回 甄士隐梦幻识通灵 贾雨村风尘怀闺秀\n";
    while (b.size() < n)
        b.insert(b.end(), line.begin(), line.end());
    b.resize(n);
    return b;
}

// A xorshift generator with a fixed seed and shifts 13, 17 and 5 keeps the low byte of each state,
// so the bytes repeat from run to run but barely compress.
Bytes noise(std::size_t n) {
    Bytes b(n);
    std::uint32_t x = 2463534242u;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<std::uint8_t>(x);
    }
    return b;
}

TEST(ZlibInflate, InflatesWhatZlibAndGzipMake) {
    struct Row {
        const char* name;
        Bytes plain;
    };
    // 200000 zero bytes shrink to a small fraction of their size, so inflating them needs many
    // rounds of buffer growth. The noise row checks input that deflate cannot shrink.
    const Row rows[] = {
        {"one byte", Bytes{'x'}},
        {"umd block size of repetitive text", text(32768)},
        {"far more than 1.5 times its input", Bytes(200000, 0)},
        {"incompressible", noise(5000)},
    };
    for (const Row& r : rows) {
        Bytes z = deflateWith(r.plain, 15);
        Bytes gz = deflateWith(r.plain, 31);
        EXPECT_EQ(pw::zlibInflate(z), r.plain) << r.name;
        EXPECT_EQ(pw::gzipInflate(z), r.plain) << r.name;
        EXPECT_EQ(pw::gzipInflate(gz), r.plain) << r.name;
        // A gzip header is refused by the zlib-only reader.
        EXPECT_FALSE(pw::zlibInflate(gz)) << r.name;
    }
}

TEST(ZlibInflate, EmptyInputComesBackEmpty) {
    auto z = pw::zlibInflate({});
    ASSERT_TRUE(z);
    EXPECT_TRUE(z->empty());
    auto g = pw::gzipInflate({});
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->empty());
}

TEST(ZlibInflate, TruncatedOrDamagedStreamsFail) {
    const Bytes plain = text(40000);
    const Bytes z = deflateWith(plain, 15);
    const Bytes gz = deflateWith(plain, 31);
    // Cuts of 1 and 2 bytes stop inside the header. z.size() - 4 keeps all the compressed data but
    // drops the 4-byte Adler-32 trailer, and z.size() - 1 drops a single trailer byte.
    for (std::size_t cut : {std::size_t{1}, std::size_t{2}, z.size() / 2, z.size() - 4, z.size() - 1}) {
        EXPECT_FALSE(pw::zlibInflate(std::span(z.data(), cut))) << cut;
        EXPECT_FALSE(pw::gzipInflate(std::span(z.data(), cut))) << cut;
    }
    EXPECT_FALSE(pw::gzipInflate(std::span(gz.data(), gz.size() - 1)));

    Bytes damaged = z;
    damaged[damaged.size() - 2] ^= 0xFF; // the Adler-32 trailer
    EXPECT_FALSE(pw::zlibInflate(damaged));
    EXPECT_FALSE(pw::zlibInflate(Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'}));
    // The gzip magic, method and flags alone are too short to be a header.
    EXPECT_FALSE(pw::gzipInflate(Bytes{0x1f, 0x8b, 0x08, 0x00}));
}

TEST(ZlibInflate, ALimitStopsAStreamThatComesOutLonger) {
    const Bytes block = text(32768);
    const Bytes z = deflateWith(block, 15);
    // The limit is inclusive: output of exactly 32768 bytes passes, output of 32767 does not.
    EXPECT_EQ(pw::zlibInflate(z, 32768), block);
    EXPECT_EQ(pw::zlibInflate(deflateWith(text(100), 15), 32768), text(100));
    EXPECT_FALSE(pw::zlibInflate(z, 32767));
    // A few kilobytes that would come out as a megabyte stop at the limit.
    EXPECT_FALSE(pw::zlibInflate(deflateWith(Bytes(1 << 20, 'a'), 15, 9), 32768));
}

} // namespace

// The cases fit length + input / 2 in integer division: 150 + 50 = 200, 1 + 0 = 1, 3 + 1 = 4.
TEST(ZlibInflate, OutputGrowsByHalfTheInputEveryTime) {
    struct Case {
        std::size_t length, input, grown;
    } cases[] = {{150, 100, 200}, {200, 100, 250}, {5000, 100, 5050}, {1, 1, 1}, {3, 3, 4}};
    for (auto& c : cases)
        EXPECT_EQ(pw::inflateGrownLength(c.length, c.input), c.grown) << c.length << "/" << c.input;
    // A small block that inflates to many times its size still comes back whole.
    Bytes big(1 << 20, 'a');
    auto packed = deflateWith(big, 15, 9);
    // Under 4096 bytes for 1 MiB means a ratio above 256, so the output must grow many times
    // before it holds everything.
    ASSERT_LT(packed.size(), 4096u);
    EXPECT_EQ(pw::zlibInflate(packed), big);
}
