// Books with bytes their encoding does not read: a run of bad bytes in the
// middle and a last character cut short. Every chunk reads, each bad byte
// shows as U+FFFD, and byte positions stay those of the file.

#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"
#include "support/PoetryBooks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pw {
namespace {

using Encoding = TxtFile::Encoding;
using test::TempDir;

// Text much like a novel's: titles now and then, lines of mixed width.
std::u16string novelText(size_t lines) {
    std::u16string text;
    for (size_t line = 0; line < lines; ++line) {
        if (line % 50 == 0)
            text += u"第" + core::text::toUtf16Lenient(std::to_string(line / 50 + 1)) + u"章 风雨\n";
        else
            text += u"  行" + std::u16string(line % 5, u'a') + u"满纸荒唐言，一把辛酸泪。都云作者痴，谁解其中味？\n";
    }
    return text;
}

struct DamageCase {
    Encoding encoding;
    double fraction;
};

class TxtDamagedBook : public ::testing::TestWithParam<DamageCase> {
protected:
    void SetUp() override {
        const Encoding e = GetParam().encoding;
        book = e == Encoding::Utf16Le || e == Encoding::Utf16Be
                   ? test::damagedUtf16Book(novelText(3000), e == Encoding::Utf16Be, GetParam().fraction)
                   : test::damagedBook(novelText(3000), e, GetParam().fraction);
        path = folder.write("damaged.txt", book.bytes);
        total = static_cast<int64_t>(book.bytes.size());
        TxtFile opened;
        opened.loadTxtFile(path);
        ASSERT_TRUE(opened.canDecode());
        ASSERT_EQ(opened.encoding(), GetParam().encoding);
        ASSERT_FALSE(TxtFile::isLoadAllContent(path));
    }

    // The page's bytes in the file read back as the page.
    void expectPageBytes(const std::u16string& chunk, size_t position, size_t length) {
        const std::u16string page = chunk.substr(position, length);
        int64_t bStart = -1, bEnd = -1;
        ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(path, chunk, page, static_cast<int64_t>(position), total,
                                                              bStart, bEnd));
        ASSERT_GE(bStart, 0);
        ASSERT_LT(bEnd, total);
        std::vector<TxtFile::Repair> repairs;
        const std::string bytes = book.bytes.substr(static_cast<size_t>(bStart), static_cast<size_t>(bEnd - bStart + 1));
        EXPECT_EQ(TxtFile::decodeRepairing(bytes, GetParam().encoding, repairs), page) << position << "+" << length;
    }

    TempDir folder;
    test::DamagedBook book;
    std::string path;
    int64_t total = 0;
};

TEST_P(TxtDamagedBook, ReadsWholeForwardAndBackwardWithTrueByteRanges) {
    std::u16string forward;
    int64_t chunks = 0;
    for (int64_t start = 0; start < total; ++chunks) {
        std::optional<std::u16string> chunk;
        TxtFile reader;
        const int64_t next = reader.getNextBlockContentWithStart(start, total, path, chunk);
        ASSERT_GT(next, start);
        ASSERT_TRUE(chunk) << "chunk at " << start;
        EXPECT_EQ(TxtFile::getChunkStartOffset(path), start);
        // Pages at the chunk's ends, around every repaired spot and across it.
        const size_t n = chunk->size();
        std::vector<std::pair<size_t, size_t>> pages{{0, n}, {0, 1}, {n - 1, 1}, {n / 2, n - n / 2}};
        for (const auto& r : TxtFile::getChunkRepairs(path)) {
            const auto i = static_cast<size_t>(r.index);
            pages.insert(pages.end(), {{i, 1}, {i > 3 ? i - 3 : 0, 7}, {i + 1 < n ? i + 1 : i, 1}, {0, i + 1}});
        }
        for (auto [position, length] : pages)
            expectPageBytes(*chunk, position, std::min(length, n - position));
        forward += *chunk;
        start = next;
    }
    EXPECT_GT(chunks, 3);
    EXPECT_EQ(forward, book.expected);

    std::u16string backward;
    for (int64_t end = total - 1; end > 0;) {
        std::optional<std::u16string> chunk;
        TxtFile reader;
        const int64_t next = reader.getPrevBlockContentWithStart(end, total, path, chunk);
        ASSERT_TRUE(chunk) << "chunk ending at " << end;
        backward.insert(0, *chunk);
        ASSERT_LT(next, end);
        end = next;
    }
    EXPECT_EQ(backward, book.expected);
}

// A jump shows the first line at or after its byte, the ones into the
// damage, the last chunk and the cut end included.
TEST_P(TxtDamagedBook, PercentJumpsLandWhereTheyAim) {
    std::vector<int64_t> offsets{book.damageAt - 30, book.damageAt, book.damageAt + 68, total - 2};
    for (int percent : {1, 49, 50, 51, 96, 97, 98, 99, 100})
        offsets.push_back((percent * total + 99) / 100);
    for (int64_t offset : offsets) {
        SCOPED_TRACE(offset);
        std::optional<std::u16string> chunk;
        int64_t pos = -1;
        TxtFile reader;
        reader.goToContent(offset, path, total, chunk, pos);
        ASSERT_TRUE(chunk);
        ASSERT_GE(pos, 0);
        const auto length = static_cast<int64_t>(chunk->size());
        ASSERT_LT(pos, length);
        int64_t bStart = -1, bEnd = -1;
        const std::u16string page = chunk->substr(static_cast<size_t>(pos + 1), 40);
        ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(path, *chunk, page, pos + 1, total, bStart, bEnd));
        const int64_t lineStart = test::firstLineStartFrom(book.bytes, offset, GetParam().encoding);
        // Past the last line start, or so near the end that no page would
        // be left: a page of the last characters.
        if (lineStart < 0 || lineStart > total - 60)
            EXPECT_EQ(pos, length - 15);
        else
            EXPECT_EQ(bStart, lineStart);
        expectPageBytes(*chunk, static_cast<size_t>(pos + 1), page.size());
    }
}

// The chapter after the damage is indexed where the reader shows it.
TEST_P(TxtDamagedBook, ChaptersAfterTheDamageAreIndexed) {
    TxtFile scanner;
    const auto chapters = scanner.parseChaptersWithTxtFilePath(path, total, {});
    ASSERT_EQ(chapters.size(), 60u);
    for (const auto& entry : chapters) {
        std::optional<std::u16string> chunk;
        TxtFile reader;
        reader.getNextBlockContentWithStart(entry.chunkOffset, total, path, chunk);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->substr(static_cast<size_t>(entry.index), 1), u"第") << entry.title;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, TxtDamagedBook,
                         ::testing::Values(DamageCase{Encoding::Gb18030, 0.498}, DamageCase{Encoding::Utf8, 0.498},
                                           DamageCase{Encoding::Gb18030, 0.02}, DamageCase{Encoding::Utf16Le, 0.498},
                                           DamageCase{Encoding::Utf16Le, 0.005}, DamageCase{Encoding::Utf16Be, 0.498},
                                           DamageCase{Encoding::Utf16Be, 0.005}),
                         [](const auto& info) {
                             const Encoding e = info.param.encoding;
                             return std::string(e == Encoding::Utf8      ? "Utf8"
                                                : e == Encoding::Gb18030 ? "Gb18030"
                                                : e == Encoding::Utf16Le ? "Utf16Le"
                                                                         : "Utf16Be") +
                                    (info.param.fraction < 0.1 ? "NearTheStart" : "InTheMiddle");
                         });

// A short book read whole, its last character cut short: it opens in its
// own encoding, not refused, and reads with the cut character as U+FFFD;
// a page of it maps to its own bytes.
TEST(TxtDamagedShortBook, CutLastCharacterOpensAndReads) {
    TempDir folder;
    for (Encoding encoding : {Encoding::Gb18030, Encoding::Utf8}) {
        for (size_t lines : {size_t{3}, size_t{60}}) {
            SCOPED_TRACE(std::string(TxtFile::charsetName(encoding)) + " " + std::to_string(lines) + " lines");
            const auto book = test::damagedBook(novelText(lines), encoding, 0.5, 0);
            const std::string path = folder.write("short.txt", book.bytes);
            const auto total = static_cast<int64_t>(book.bytes.size());
            TxtFile opened;
            opened.loadTxtFile(path);
            EXPECT_TRUE(opened.canDecode());
            EXPECT_EQ(opened.encoding(), encoding);
            ASSERT_TRUE(TxtFile::isLoadAllContent(path));
            std::optional<std::u16string> text;
            TxtFile reader;
            reader.getNextBlockContentWithStart(0, total, path, text);
            ASSERT_TRUE(text);
            EXPECT_EQ(*text, book.expected);
            int64_t bStart = -1, bEnd = -1;
            const std::u16string page = text->substr(text->size() - 5);
            ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(path, *text, page,
                                                                  static_cast<int64_t>(text->size() - 5), total,
                                                                  bStart, bEnd));
            EXPECT_EQ(bEnd, total - 1);
            std::vector<TxtFile::Repair> repairs;
            EXPECT_EQ(TxtFile::decodeRepairing(std::string_view(book.bytes).substr(static_cast<size_t>(bStart)),
                                               encoding, repairs),
                      page);
        }
    }
}

// A novel with a few bad bytes early on, inside the sample its encoding is
// told from, opens in its own encoding and reads, the bad bytes as U+FFFD.
// Bytes that are not text, or a sample more damage than text, stay refused.
TEST(TxtDamagedSample, AFewBadBytesEarlyOnStillOpenTheBook) {
    std::string problem;
    const auto classics = test::poetryChapters(&problem);
    ASSERT_TRUE(classics) << problem;
    const std::u16string novel = core::text::toUtf16Lenient(test::poetryBookText(*classics));
    // `count` bytes 0xFF written over the book from `at` on.
    auto spoilt = [](std::string bytes, size_t at, size_t count) {
        for (size_t i = at; i < at + count && i < bytes.size(); ++i)
            bytes[i] = '\xFF';
        return bytes;
    };
    std::string noise;
    for (uint32_t x = 12345; noise.size() < 40000;) {
        x = x * 1103515245u + 12345u;
        noise += static_cast<char>(x >> 24);
    }
    struct Case {
        const char* what;
        std::string bytes;
        Encoding encoding;
        bool opens;
    };
    const std::string gb = test::encodeAs(novel, Encoding::Gb18030);
    const std::string utf8 = test::encodeAs(novel, Encoding::Utf8);
    std::string every8th = gb;
    for (size_t i = 0; i < 2600; i += 8)
        every8th[i] = '\xFF';
    const Case cases[] = {
        {"GB18030, 20 bad bytes at 500", spoilt(gb, 500, 20), Encoding::Gb18030, true},
        {"GB18030, 20 bad bytes at 1", spoilt(gb, 1, 20), Encoding::Gb18030, true},
        {"UTF-8, 20 bad bytes at 500", spoilt(utf8, 500, 20), Encoding::Utf8, true},
        {"GB18030, every eighth byte bad", every8th, Encoding::Gb18030, false},
        {"0x81 bytes", std::string(3000, '\x81') + "\xFF\n", Encoding::Gb18030, false},
        {"noise", noise, Encoding::Gb18030, false},
    };
    TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("sample.txt", c.bytes);
        TxtFile book;
        book.loadTxtFile(path);
        EXPECT_EQ(book.encoding(), c.encoding);
        EXPECT_EQ(book.canDecode(), c.opens);
        if (!c.opens)
            continue;
        std::optional<std::u16string> chunk;
        TxtFile reader;
        reader.getNextBlockContentWithStart(0, static_cast<int64_t>(c.bytes.size()), path, chunk);
        ASSERT_TRUE(chunk);
        const auto bad = std::count(chunk->begin(), chunk->end(), u'\uFFFD');
        EXPECT_GE(bad, 1);
        EXPECT_LE(bad, 21);
        EXPECT_NE(chunk->find(u"学而"), std::u16string::npos);
    }
}

// The repairing decode: one U+FFFD for each sequence that does not read,
// listed with its index and width; text that reads is left alone.
TEST(TxtRepairingDecode, MarksEachDamagedSequence) {
    struct Case {
        const char* what;
        Encoding encoding;
        std::string bytes;
        std::u16string text;
        std::vector<TxtFile::Repair> repairs;
    };
    const std::string gbFirst = test::encodeAs(u"第", Encoding::Gb18030);
    const std::string utfFirst = test::encodeAs(u"第", Encoding::Utf8);
    const Case cases[] = {
        {"sound GB18030", Encoding::Gb18030, gbFirst + "a", u"第a", {}},
        {"stray bytes", Encoding::Gb18030, "a\x80" + gbFirst + "\xFF", u"a\uFFFD第\uFFFD", {{1, 1}, {3, 1}}},
        {"lead byte before a line end", Encoding::Gb18030, "\xB5\n", u"\uFFFD\n", {{0, 1}}},
        {"cut at the end", Encoding::Gb18030, gbFirst + gbFirst.substr(0, 1), u"第\uFFFD", {{1, 1}}},
        {"a text's own U+FFFD", Encoding::Gb18030, test::encodeAs(u"\uFFFD", Encoding::Gb18030), u"\uFFFD", {}},
        {"UTF-8 cut at the end", Encoding::Utf8, "a" + utfFirst.substr(0, 2), u"a\uFFFD", {{1, 2}}},
        {"UTF-8 stray byte", Encoding::Utf8, "\x80" + utfFirst, u"\uFFFD第", {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TxtFile::Repair> repairs{{9, 9}};
        EXPECT_EQ(TxtFile::decodeRepairing(c.bytes, c.encoding, repairs), c.text);
        EXPECT_EQ(repairs, c.repairs);
    }
}

} // namespace
} // namespace pw
