// Lines longer than a chunk. A line a reader meets in a real book, up to a few
// megabytes, still comes whole in one chunk, read forwards or backwards, as a
// line of some tens of kilobytes always has; a longer one comes a piece at a
// time, no piece more than a few megabytes, each ending on a character and the
// next beginning there, so the pieces join into the line and no character is
// split or repaired. A page's place in such a piece reads back the same, and a
// jump into the line shows the line there.

#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace pw {
namespace {

using Encoding = TxtFile::Encoding;

constexpr int64_t kLineMB = 1 << 20;
// A line a reader may meet, and one no reader does.
constexpr int64_t kLineAReaderUses = 7 * kLineMB / 2;
constexpr int64_t kLineNoReaderUses = 9 * kLineMB;
// The most one chunk may hold: a few megabytes, what a page's chunk needs at
// most, far less than the nine of the long line.
constexpr int64_t kMostChunkBytes = 9 * kLineMB / 2;

const char16_t* const kLinePhrases[] = {u"白日依山尽，", u"黄河入海流。", u"欲穷千里目，", u"更上一层楼。"};

// Short lines, one line of `lineBytes` bytes in the encoding, short lines; a
// UTF-16 book with its mark, which is its first character.
struct LongLineBook {
    std::u16string text;
    std::u16string line;
    std::string bytes;
};

LongLineBook longLineBook(Encoding encoding, int64_t lineBytes) {
    LongLineBook book;
    const int64_t unitBytes = encoding == Encoding::Utf8 ? 3 : 2;
    // The phrases in turn until the line is `lineBytes` long: the first
    // round of them doubled over and over (a phrase at a time took most of
    // the tests' time unoptimised), then cut after the last phrase needed.
    constexpr size_t kPhraseUnits = 6;
    const auto phrases = static_cast<size_t>((lineBytes + unitBytes * kPhraseUnits - 1) / (unitBytes * kPhraseUnits));
    for (const char16_t* phrase : kLinePhrases)
        book.line += phrase;
    while (book.line.size() < phrases * kPhraseUnits)
        book.line += book.line;
    book.line.resize(phrases * kPhraseUnits);
    std::u16string shortLines;
    for (int i = 0; i < 300; ++i)
        shortLines += u"短行，好\n";
    const bool utf16 = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    book.text = (utf16 ? u"\uFEFF" : u"") + shortLines + book.line + u"\n" + shortLines;
    book.bytes = test::encodeAs(book.text, encoding);
    return book;
}

struct Piece {
    int64_t start;
    int64_t bytes;
    std::u16string text;
};

// Whether `got` is `want`, and if not, where they first differ with a few
// units of each around it: a message of a few lines, however long the texts
// (the framework's own message for two strings of megabytes compares them
// line by line, in memory that grows with the square of their lines).
template <typename Text>
::testing::AssertionResult sameLongText(const Text& got, const Text& want) {
    const size_t n = std::min(got.size(), want.size());
    size_t at = 0;
    while (at < n && got[at] == want[at])
        ++at;
    if (at == n && got.size() == want.size())
        return ::testing::AssertionSuccess();
    auto around = [at](const Text& t) {
        std::ostringstream out;
        for (size_t i = at >= 4 ? at - 4 : 0; i < std::min(t.size(), at + 8); ++i)
            out << std::hex << static_cast<uint32_t>(static_cast<std::make_unsigned_t<typename Text::value_type>>(t[i]))
                << (i + 1 == at ? " | " : " ");
        return out.str();
    };
    return ::testing::AssertionFailure() << "differ at " << at << " of " << got.size() << " and " << want.size()
                                         << ": read [" << around(got) << "] where the book holds [" << around(want)
                                         << "]";
}

TEST(TxtLongLine, LinesOfAFewMegabytesComeWholeLongerOnesInPiecesBothWays) {
    struct Case {
        Encoding encoding;
        int64_t lineBytes;
    };
    std::vector<Case> cases;
    for (Encoding e : {Encoding::Utf8, Encoding::Gb18030, Encoding::Utf16Le, Encoding::Utf16Be})
        for (int64_t bytes : {kLineAReaderUses, kLineNoReaderUses})
            cases.push_back({e, bytes});
    test::TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(TxtFile::charsetName(c.encoding)) + ", a line of " + std::to_string(c.lineBytes));
        const LongLineBook book = longLineBook(c.encoding, c.lineBytes);
        const std::string path = folder.write("line.txt", book.bytes);
        const auto total = static_cast<int64_t>(book.bytes.size());
        TxtFile opened;
        opened.loadTxtFile(path);
        ASSERT_EQ(opened.encoding(), c.encoding);
        const bool whole = c.lineBytes < kMostChunkBytes;

        auto check = [&](const std::vector<Piece>& pieces) {
            std::u16string joined;
            size_t holdingLine = 0;
            for (const Piece& p : pieces) {
                EXPECT_LE(p.bytes, kMostChunkBytes);
                // Bytes that stand for the piece's text, none split.
                EXPECT_TRUE(sameLongText(test::encodeAs(p.text, c.encoding),
                                         book.bytes.substr(static_cast<size_t>(p.start), static_cast<size_t>(p.bytes))));
                joined += p.text;
                if (p.text.find(book.line.substr(book.line.size() / 2, 12)) != std::u16string::npos ||
                    p.text.find(book.line.substr(0, 12)) != std::u16string::npos)
                    ++holdingLine;
            }
            EXPECT_TRUE(joined == book.text);
            if (whole) {
                const bool inOne = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
                    return p.text.find(book.line) != std::u16string::npos;
                });
                EXPECT_TRUE(inOne) << "a line a reader uses comes in one chunk";
            } else {
                EXPECT_GE(holdingLine, 2u) << "the line comes in pieces";
            }
        };

        // Each read is held as it comes: to what it may cost, and to the text
        // the book holds where it reads, so a read that goes wrong fails at
        // once, whatever it decodes.
        std::vector<Piece> forward;
        size_t readSoFar = 0;
        for (int64_t start = 0; start < total;) {
            std::optional<std::u16string> text;
            TxtFile reader;
            const uint64_t before = localwork::bytesRead();
            const int64_t next = reader.getNextBlockContentWithStart(start, total, path, text);
            ASSERT_LE(localwork::bytesRead() - before, static_cast<uint64_t>(3 * kMostChunkBytes));
            ASSERT_TRUE(text);
            ASSERT_GT(next, start);
            ASSERT_LE(forward.size(), 100u);
            ASSERT_LE(static_cast<int64_t>(text->size()), kMostChunkBytes);
            ASSERT_TRUE(sameLongText(*text, book.text.substr(readSoFar, text->size()))) << "the chunk at " << start;
            readSoFar += text->size();
            EXPECT_TRUE(TxtFile::getChunkRepairs(path).empty()) << "no character split at " << next;
            forward.push_back({start, next - start, std::move(*text)});
            start = next;
        }
        check(forward);

        std::vector<Piece> backward;
        size_t readBack = 0;
        for (int64_t end = total - 1; end > 0;) {
            std::optional<std::u16string> text;
            TxtFile reader;
            const uint64_t before = localwork::bytesRead();
            const int64_t next = reader.getPrevBlockContentWithStart(end, total, path, text);
            ASSERT_LE(localwork::bytesRead() - before, static_cast<uint64_t>(3 * kMostChunkBytes));
            ASSERT_TRUE(text);
            ASSERT_LT(next, end);
            ASSERT_LE(backward.size(), 100u);
            ASSERT_LE(static_cast<int64_t>(text->size()), kMostChunkBytes);
            readBack += text->size();
            ASSERT_LE(readBack, book.text.size());
            ASSERT_TRUE(sameLongText(*text, book.text.substr(book.text.size() - readBack, text->size())))
                << "the chunk ending at " << end;
            EXPECT_TRUE(TxtFile::getChunkRepairs(path).empty()) << "no character split before " << end;
            const int64_t start = TxtFile::getChunkStartOffset(path);
            backward.insert(backward.begin(), {start, end - start + 1, std::move(*text)});
            end = next;
        }
        check(backward);

        // A page stored in a piece read backwards opens on the same text: the
        // chunk read from the piece's start begins with the piece.
        for (const Piece& p : backward) {
            std::optional<std::u16string> text;
            TxtFile reader;
            reader.getNextBlockContentWithStart(p.start, total, path, text);
            ASSERT_TRUE(text);
            EXPECT_TRUE(sameLongText(text->substr(0, p.text.size()), p.text)) << p.start;
        }
    }
}

// A jump into the middle of a line longer than a chunk shows that line there,
// from its first page, rather than the line after it megabytes on; reading on
// from the jump's chunk joins the line up to its end.
TEST(TxtLongLine, AJumpIntoALineLongerThanAChunkShowsTheLineThere) {
    test::TempDir folder;
    for (Encoding e : {Encoding::Utf8, Encoding::Utf16Le, Encoding::Utf16Be, Encoding::Gb18030}) {
        SCOPED_TRACE(TxtFile::charsetName(e));
        LongLineBook book = longLineBook(e, kLineNoReaderUses);
        // A space now and then, as a line of prose has, tells a GB18030
        // character's start: one after a full stop every 20 KB or so.
        if (e == Encoding::Gb18030) {
            const std::string stop = test::encodeAs(u"。", e);
            for (size_t at = book.bytes.find(stop, 5000); at != std::string::npos;
                 at = book.bytes.find(stop, at + 20000))
                book.bytes.insert(at + stop.size(), " ");
        }
        const auto whole = core::text::decode(book.bytes, TxtFile::charsetName(e));
        ASSERT_TRUE(whole);
        const std::string path = folder.write("jump.txt", book.bytes);
        const auto total = static_cast<int64_t>(book.bytes.size());
        TxtFile opened;
        opened.loadTxtFile(path);
        for (int64_t aim : {total / 3, total / 2 + 1, total / 2 + 3}) {
            SCOPED_TRACE(aim);
            std::optional<std::u16string> chunk;
            int64_t pos = 0;
            TxtFile reader;
            const uint64_t before = localwork::bytesRead();
            reader.goToContent(aim, path, total, chunk, pos);
            EXPECT_LE(localwork::bytesRead() - before, static_cast<uint64_t>(6 * kMostChunkBytes));
            ASSERT_TRUE(chunk);
            EXPECT_LE(static_cast<int64_t>(chunk->size()), kMostChunkBytes);
            EXPECT_EQ(pos, -1) << "the chunk's first page";
            const int64_t start = TxtFile::getChunkStartOffset(path);
            EXPECT_GE(start, aim);
            EXPECT_LT(start, aim + 64 * 1024);
            EXPECT_TRUE(TxtFile::getChunkRepairs(path).empty());
            const std::string encoded = test::encodeAs(*chunk, e);
            EXPECT_TRUE(sameLongText(encoded, book.bytes.substr(static_cast<size_t>(start), encoded.size())));
            // In step with the line's characters: the text is the book's own.
            EXPECT_NE(whole->find(chunk->substr(0, 64)), std::u16string::npos);
        }
    }
}

} // namespace
} // namespace pw
