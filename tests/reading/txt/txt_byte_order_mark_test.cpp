// A byte-order mark decides a book's encoding, however its damage is spread:
// UTF-16 books with their mark and lone surrogates at 0.1%, 1% and 5% of
// their units, spread evenly or in bursts, read as UTF-16 whole, each bad
// unit as U+FFFD, and their chapters are indexed. A mark followed by text
// that plainly is something else is set aside, the book read or refused as
// one without it.

#include "platform/core/Text.h"
#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using Encoding = TxtFile::Encoding;

constexpr char16_t kLoneLow = 0xDC00;
constexpr char16_t kLoneHigh = 0xD800;

struct MarkedBook {
    std::string bytes;
    std::u16string expected; // what a reader shows: each bad unit a U+FFFD
    size_t bad = 0;
    size_t titles = 0;
};

// As new users' damaged files are made: 200 times "第一章 开始", a line of
// 500 CJK characters and one character past the basic plane; then bad units
// (lone surrogates, low and high by turns) put in every `every` units
// (evenly), or in bursts of 50 every 50 * `every` units, never where they
// would pair with a neighbour.
MarkedBook markedBook(Encoding encoding, size_t every, bool bursts) {
    std::u16string units;
    for (int i = 0; i < 200; ++i) {
        units += u"第一章 开始\n";
        for (int k = 0; k < 500; ++k)
            units += u"春眠不觉晓"[k % 5];
        units += u"𠀀\n";
    }
    MarkedBook book;
    std::u16string damaged = u"\uFEFF", expected = u"\uFEFF";
    const size_t burst = bursts ? 50 : 1;
    const size_t period = every * burst;
    auto isSurrogate = [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; };
    size_t due = period / 2;
    for (size_t i = 0; i < units.size(); ++i) {
        // Between two characters of the basic plane only: a lone unit there
        // pairs with nothing. Lows, then highs, so none pairs with another.
        if (i >= due && !isSurrogate(units[i]) && (i == 0 || !isSurrogate(units[i - 1]))) {
            for (size_t k = 0; k < burst; ++k) {
                damaged += k < burst / 2 || (burst == 1 && book.bad % 2 == 0) ? kLoneLow : kLoneHigh;
                expected += u'\uFFFD';
                ++book.bad;
            }
            due = i + period;
        }
        damaged += units[i];
        expected += units[i];
    }
    for (char16_t u : damaged) {
        const auto hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        book.bytes += encoding == Encoding::Utf16Be ? std::string{hi, lo} : std::string{lo, hi};
    }
    book.expected = std::move(expected);
    // A title stands at a line's start, one character at most before it: a
    // burst of bad units right before one makes it a line of text.
    book.titles = 0;
    const std::u16string title = u"第一章 开始";
    for (size_t m = book.expected.find(title); m != std::u16string::npos; m = book.expected.find(title, m + 1)) {
        auto lineStart = [&](size_t at) { return book.expected[at] == u'\n'; };
        book.titles += m <= 1 || lineStart(m - 1) || lineStart(m - 2);
    }
    return book;
}

struct MarkCase {
    Encoding encoding;
    size_t every; // one bad unit in so many
    bool bursts;
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << TxtFile::charsetName(c.encoding) << ", one bad unit in " << c.every << (c.bursts ? " in bursts" : " evenly");
}

class TxtMarkedDamage : public ::testing::TestWithParam<MarkCase> {};

TEST_P(TxtMarkedDamage, ReadsAsUtf16WholeWithEachBadUnitReplaced) {
    const MarkCase c = GetParam();
    const MarkedBook book = markedBook(c.encoding, c.every, c.bursts);
    // The share of bad units is the one asked for, within a burst.
    const size_t units = book.bytes.size() / 2;
    EXPECT_NEAR(static_cast<double>(book.bad) / static_cast<double>(units), 1.0 / static_cast<double>(c.every),
                0.3 / static_cast<double>(c.every));
    test::TempDir folder;
    const std::string path = folder.write("marked.txt", book.bytes);
    const auto total = static_cast<int64_t>(book.bytes.size());
    TxtFile opened;
    opened.loadTxtFile(path);
    ASSERT_TRUE(opened.canDecode()) << "refused as an unsupported encoding";
    ASSERT_EQ(opened.encoding(), c.encoding);

    std::u16string read;
    for (int64_t start = 0; start < total;) {
        std::optional<std::u16string> chunk;
        TxtFile reader;
        const int64_t next = reader.getNextBlockContentWithStart(start, total, path, chunk);
        ASSERT_TRUE(chunk) << start;
        ASSERT_GT(next, start);
        read += *chunk;
        start = next;
    }
    EXPECT_EQ(read.size(), book.expected.size());
    EXPECT_TRUE(read == book.expected) << "the text whole, each bad unit a U+FFFD";

    TxtFile scanner;
    const auto chapters = scanner.parseChaptersWithTxtFilePath(path, total, {});
    ASSERT_EQ(chapters.size(), book.titles);
    for (const auto& entry : chapters) {
        EXPECT_EQ(entry.title, "第一章 开始");
        std::optional<std::u16string> chunk;
        TxtFile reader;
        reader.getNextBlockContentWithStart(entry.chunkOffset, total, path, chunk);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->substr(static_cast<size_t>(entry.index), 6), u"第一章 开始");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, TxtMarkedDamage,
    ::testing::Values(MarkCase{Encoding::Utf16Le, 1000, false}, MarkCase{Encoding::Utf16Le, 100, false},
                      MarkCase{Encoding::Utf16Le, 20, false}, MarkCase{Encoding::Utf16Le, 1000, true},
                      MarkCase{Encoding::Utf16Le, 100, true}, MarkCase{Encoding::Utf16Le, 20, true},
                      MarkCase{Encoding::Utf16Be, 1000, false}, MarkCase{Encoding::Utf16Be, 100, false},
                      MarkCase{Encoding::Utf16Be, 20, false}, MarkCase{Encoding::Utf16Be, 1000, true},
                      MarkCase{Encoding::Utf16Be, 100, true}, MarkCase{Encoding::Utf16Be, 20, true}),
    [](const auto& info) {
        const MarkCase& c = info.param;
        return std::string(c.encoding == Encoding::Utf16Le ? "Le" : "Be") + "OneIn" + std::to_string(c.every) +
               (c.bursts ? "InBursts" : "Evenly");
    });

// The issue's own book: 200 times "第一章 开始", 500 CJK characters, a pair
// past the basic plane, a lone low and a lone high surrogate: 2 bad units in
// every 510, with both marks.
TEST(TxtMarkedDamageAsMade, TwoBadUnitsInEveryFiveHundredAndTenReadWhole) {
    for (Encoding e : {Encoding::Utf16Le, Encoding::Utf16Be}) {
        SCOPED_TRACE(TxtFile::charsetName(e));
        std::u16string units = u"\uFEFF", expected = u"\uFEFF";
        for (int i = 0; i < 200; ++i) {
            const std::u16string line = u"第一章 开始\n" + std::u16string(500, u'字') + u"𠀀";
            units += line + kLoneLow + kLoneHigh + u"\n";
            expected += line + u"\uFFFD\uFFFD\n";
        }
        std::string bytes;
        for (char16_t u : units) {
            const auto hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += e == Encoding::Utf16Be ? std::string{hi, lo} : std::string{lo, hi};
        }
        test::TempDir folder;
        const std::string path = folder.write("issue.txt", bytes);
        TxtFile opened;
        opened.loadTxtFile(path);
        ASSERT_TRUE(opened.canDecode());
        ASSERT_EQ(opened.encoding(), e);
        std::u16string read;
        const auto total = static_cast<int64_t>(bytes.size());
        for (int64_t start = 0; start < total;) {
            std::optional<std::u16string> chunk;
            TxtFile reader;
            const int64_t next = reader.getNextBlockContentWithStart(start, total, path, chunk);
            ASSERT_TRUE(chunk);
            ASSERT_GT(next, start);
            read += *chunk;
            start = next;
        }
        EXPECT_TRUE(read == expected);
        TxtFile scanner;
        EXPECT_EQ(scanner.parseChaptersWithTxtFilePath(path, total, {}).size(), 200u);
    }
}

// A mark followed by what plainly is not in its encoding is set aside: the
// book is read, or refused, as one without it.
TEST(TxtPlainlyNotMarked, AMarkBeforeOtherTextIsSetAside) {
    std::u16string novel;
    for (int i = 0; i < 300; ++i)
        novel += u"第" + core::text::toUtf16Lenient(std::to_string(i + 1)) +
                 u"章 风雨\n满纸荒唐言，一把辛酸泪。都云作者痴，谁解其中味？\n";
    std::string lowSurrogates;
    for (int i = 0; i < 8000; ++i)
        lowSurrogates += i % 3 ? std::string("\x00\xDC", 2) : std::string("\x41\x00", 2);
    std::string utf8Marked = "\xEF\xBB\xBF" + test::encodeAs(novel, Encoding::Utf8);
    // A damaged UTF-8 book with its mark: bad bytes in bursts, 5% of them.
    std::string utf8Damaged = utf8Marked;
    for (size_t at = 1000; at + 40 < utf8Damaged.size(); at += 800)
        for (size_t k = 0; k < 40; ++k)
            utf8Damaged[at + k] = '\xFF';
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;
        Encoding encoding;
    };
    const Case cases[] = {
        {"UTF-16LE's mark, then units that are mostly lone surrogates", "\xFF\xFE" + lowSurrogates, false,
         Encoding::Gb18030},
        {"UTF-16BE's mark, then GB18030", "\xFE\xFF" + test::encodeAs(novel, Encoding::Gb18030), true,
         Encoding::Gb18030},
        {"UTF-16LE's mark, then UTF-8", "\xFF\xFE" + test::encodeAs(novel, Encoding::Utf8), true, Encoding::Utf8},
        {"UTF-8's mark, then GB18030", "\xEF\xBB\xBF" + test::encodeAs(novel, Encoding::Gb18030), true,
         Encoding::Gb18030},
        {"UTF-8's mark, then UTF-8", utf8Marked, true, Encoding::Utf8},
        {"UTF-8's mark, then UTF-8 with bad bytes in bursts", utf8Damaged, true, Encoding::Utf8},
    };
    test::TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("other.txt", c.bytes);
        TxtFile opened;
        opened.loadTxtFile(path);
        EXPECT_EQ(opened.canDecode(), c.opens);
        if (c.opens)
            EXPECT_EQ(opened.encoding(), c.encoding);
    }
}

} // namespace
} // namespace pw
