// NUL bytes in a TXT book are no text: a megabyte of them before the first
// title, the holes of a sparse file between chapters, a few inside a line,
// a run at the end. The reader shows the book's text alone, read forwards and
// backwards; its pages keep their own bytes of the file; the chapter index
// finds the title right after NULs; a percent weighs the text without them.
// Each book is made here, in pieces, and held to the text it was made of.

#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/local/LocalBook.h"
#include "reading/local/TxtLocalBook.h"
#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace pw {
namespace {

using Encoding = TxtFile::Encoding;

constexpr int64_t kNulMB = 1 << 20;

// One piece of a book: text, stored NUL bytes or a hole of the file.
struct BookPiece {
    enum Kind { Text, Nuls, Hole } kind;
    std::u16string text;
    int64_t bytes = 0;
};

BookPiece textPiece(std::u16string t) {
    return {BookPiece::Text, std::move(t), 0};
}
BookPiece nulPiece(int64_t n) {
    return {BookPiece::Nuls, {}, n};
}
BookPiece holePiece(int64_t n) {
    return {BookPiece::Hole, {}, n};
}

// Chapters of some 2 KB each, "第N章 标题" first, numbered from `first`.
std::u16string titledChapters(int first, int count) {
    std::u16string out;
    for (int n = first; n < first + count; ++n) {
        out += u"第" + core::text::toUtf16Lenient(std::to_string(n)) + u"章 标题\n";
        for (int line = 0; line < 24; ++line)
            out += u"  行" + std::u16string(static_cast<size_t>(line % 5), u'a') + u"满纸荒唐言，一把辛酸泪。\n";
    }
    return out;
}

struct NulBook {
    std::string path;
    std::string bytes;       // as the file holds them (holes as zeros), when small enough to keep
    int64_t total = 0;       // the file's size
    std::u16string expected; // the text it was made of, NULs left out
    std::vector<std::string> titles;
    // The file's stored bytes and holes, as pieces written.
    int64_t textStart = 0, textEnd = 0; // the first text byte, and the byte past the last
};

// Writes the pieces in the encoding (UTF-16 with its mark first).
NulBook writeBook(const std::string& path, Encoding encoding, const std::vector<BookPiece>& pieces) {
    NulBook book;
    book.path = path;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    const bool utf16 = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    auto put = [&](const std::string& bytes) {
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), book.total), static_cast<ssize_t>(bytes.size()));
        book.total += static_cast<int64_t>(bytes.size());
    };
    // A UTF-16 book's mark is its first character; before NULs it marks no
    // text and is left out with them.
    if (utf16) {
        put(test::encodeAs(u"\uFEFF", encoding));
        if (!pieces.empty() && pieces.front().kind == BookPiece::Text)
            book.expected = u"\uFEFF";
    }
    bool seenText = false;
    for (const BookPiece& p : pieces) {
        if (p.kind == BookPiece::Text) {
            if (!seenText)
                book.textStart = book.total;
            seenText = true;
            put(test::encodeAs(p.text, encoding));
            book.textEnd = book.total;
            book.expected += p.text;
        } else if (p.kind == BookPiece::Nuls) {
            put(std::string(static_cast<size_t>(p.bytes), '\0'));
        } else {
            book.total += p.bytes;
            EXPECT_EQ(::ftruncate(fd, book.total), 0);
        }
    }
    ::close(fd);
    std::u16string_view rest = book.expected;
    for (size_t at = rest.find(u"第"); at != std::u16string_view::npos; at = rest.find(u"第", at + 1)) {
        const size_t end = rest.find(u'\n', at);
        if ((at == 0 || rest[at - 1] == u'\n' || rest[at - 1] == u'\uFEFF') && end - at <= 29)
            book.titles.push_back(core::text::toUtf8Lenient(rest.substr(at, end - at)));
    }
    return book;
}

// The file's bytes from `from` to `to` (`to` excluded), holes read as zeros.
std::string fileRange(const std::string& path, int64_t from, int64_t to) {
    std::string out(static_cast<size_t>(std::max<int64_t>(0, to - from)), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, out.data(), out.size(), from);
    ::close(fd);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// The bytes of text (not NUL) the file holds from `from` up to `to`: its
// holes looked past, its data read.
int64_t textBytesIn(const std::string& path, int64_t from, int64_t to, size_t unit) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    int64_t text = 0;
    for (int64_t at = from; at < to;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 || data >= to)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const int64_t end = std::min<int64_t>(to, hole < 0 ? to : hole);
        std::string bytes(static_cast<size_t>(end - data), '\0');
        if (::pread(fd, bytes.data(), bytes.size(), data) != static_cast<ssize_t>(bytes.size()))
            return -1;
        for (size_t i = 0; i + unit <= bytes.size(); i += unit)
            text += bytes.compare(i, unit, std::string(unit, '\0')) != 0 ? static_cast<int64_t>(unit) : 0;
        at = end;
    }
    ::close(fd);
    return text;
}

size_t unitOf(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1;
}

// Bytes without their NUL characters (whole zero units in UTF-16).
std::string withoutNuls(const std::string& bytes, Encoding encoding) {
    std::string out;
    out.reserve(bytes.size());
    if (unitOf(encoding) == 1) {
        std::remove_copy(bytes.begin(), bytes.end(), std::back_inserter(out), '\0');
        return out;
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i] != 0 || bytes[i + 1] != 0)
            out.append(bytes, i, 2);
    return out;
}

struct NulCase {
    const char* what;
    Encoding encoding;
    std::vector<BookPiece> pieces;
    // Every run of NULs lies where a book's opening finds it (at its start,
    // at its end, or a hole): a percent leaves them all out.
    bool weighedWithout;
};

std::vector<NulCase> nulCases() {
    const std::u16string book = titledChapters(1, 60);
    const std::u16string first = titledChapters(1, 30), second = titledChapters(31, 30);
    std::vector<NulCase> cases;
    for (Encoding e : {Encoding::Utf8, Encoding::Gb18030, Encoding::Utf16Le, Encoding::Utf16Be}) {
        cases.push_back({"a megabyte of NULs before the first title", e, {nulPiece(kNulMB), textPiece(book)}, true});
        cases.push_back({"a hole of 64 MB before the first title", e, {holePiece(64 * kNulMB), textPiece(book)}, true});
    }
    cases.push_back({"no NUL at all", Encoding::Utf8, {textPiece(book)}, true});
    cases.push_back({"holes between chapters, and a run of NULs at the end",
                     Encoding::Gb18030,
                     {textPiece(titledChapters(1, 10)), holePiece(16 * kNulMB), textPiece(titledChapters(11, 10)),
                      holePiece(40 * kNulMB + 6), textPiece(titledChapters(21, 40)), nulPiece(2 * kNulMB)},
                     true});
    cases.push_back({"stored NULs between chapters and within lines",
                     Encoding::Utf8,
                     {nulPiece(3), textPiece(first.substr(0, 1000)), nulPiece(5), textPiece(first.substr(1000)),
                      nulPiece(300000), textPiece(second.substr(0, 7)), nulPiece(1), textPiece(second.substr(7))},
                     false});
    cases.push_back({"UTF-16 NULs within lines and a hole at the end",
                     Encoding::Utf16Le,
                     {textPiece(first.substr(0, 501)), nulPiece(6), textPiece(first.substr(501)), nulPiece(2 * kNulMB),
                      textPiece(second), holePiece(256 * kNulMB)},
                     false});
    return cases;
}

class TxtNulBytes : public ::testing::Test {
protected:
    // One book read through as the reader reads it.
    void check(const NulCase& c);

    test::TempDir m_dir{"pw-txt-nuls"};
};

TEST_F(TxtNulBytes, AreLeftOutOfPagesIndexAndPercent) {
    for (const NulCase& c : nulCases()) {
        SCOPED_TRACE(std::string(c.what) + ", " + TxtFile::charsetName(c.encoding));
        check(c);
    }
}

void TxtNulBytes::check(const NulCase& c) {
    {
        const NulBook book = writeBook((m_dir / "nuls.txt").string(), c.encoding, c.pieces);
        std::filesystem::remove(TxtFile::indexPathFor(book.path));
        TxtFile opened;
        opened.loadTxtFile(book.path);
        ASSERT_TRUE(opened.canDecode());
        ASSERT_EQ(opened.encoding(), c.encoding);
        ASSERT_EQ(opened.totalLength(), book.total);
        auto local = LocalBook::forFile(LocalBook::kTxt, book.path, book.total);
        auto& txt = static_cast<TxtLocalBook&>(*local);

        // Read through forwards: the text it was made of, each chunk's pages
        // on their own bytes of the file.
        std::u16string forward;
        LocalBookRead read = local->firstText();
        EXPECT_FALSE(read.damaged);
        std::vector<std::pair<LocalBookPlace, std::u16string>> places;
        for (int chunks = 0; read.text; ++chunks) {
            ASSERT_LE(chunks, 400);
            const std::u16string& chunk = read.text->text;
            ASSERT_EQ(chunk.find(u'\0'), std::u16string::npos);
            const int64_t start = TxtFile::getChunkStartOffset(book.path);
            const size_t n = chunk.size();
            int64_t chunkEnd = -1;
            for (auto [position, length] :
                 std::vector<std::pair<size_t, size_t>>{{0, n}, {0, 1}, {n / 3, 40}, {n - 1, 1}, {n / 2, n - n / 2}}) {
                length = std::min(length, n - position);
                const std::u16string page = chunk.substr(position, length);
                int64_t bStart = -1, bEnd = -1;
                ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(
                    book.path, chunk, page, static_cast<int64_t>(position), book.total, bStart, bEnd));
                const std::string bytes = fileRange(book.path, bStart, bEnd + 1);
                ASSERT_FALSE(bytes.empty());
                EXPECT_NE(withoutNuls(bytes.substr(0, unitOf(c.encoding)), c.encoding), "")
                    << "a page begins on its text";
                EXPECT_TRUE(core::text::decode(withoutNuls(bytes, c.encoding), TxtFile::charsetName(c.encoding)) ==
                            page)
                    << "the page at " << position << " of the chunk at " << start;
                if (position == 0 && length == n)
                    chunkEnd = bEnd;
            }
            if (chunks % 7 == 3)
                places.push_back({{start, static_cast<int64_t>(n / 2), {}}, chunk.substr(n / 2 + 1, 20)});
            forward += chunk;
            read = local->neighbour(false, 0, SeamData{0, 0, start, chunkEnd});
            EXPECT_FALSE(read.damaged);
        }
        EXPECT_TRUE(forward == book.expected) << forward.size() << " units read of " << book.expected.size();

        // And backwards from the end.
        std::u16string backward;
        read = txt.chunkEndingAt(book.total - 1, -1);
        for (int chunks = 0; read.text; ++chunks) {
            ASSERT_LE(chunks, 400);
            backward.insert(0, read.text->text);
            const int64_t start = TxtFile::getChunkStartOffset(book.path);
            read = local->neighbour(true, 0, SeamData{0, 0, start, start});
            EXPECT_FALSE(read.damaged);
        }
        EXPECT_TRUE(backward == book.expected) << backward.size() << " units read of " << book.expected.size();

        // A place kept (a bookmark, the reading place) opens on its page again.
        for (const auto& [place, page] : places) {
            const LocalBookRead again = local->textAt(place);
            ASSERT_TRUE(again.text);
            EXPECT_TRUE(again.text->text.substr(static_cast<size_t>(place.position + 1), page.size()) == page);
        }

        // The index: every title, the one right after NULs too, each where a
        // read from its chunk shows it.
        TxtFile scan;
        const auto entries = scan.parseChaptersWithTxtFilePath(book.path, book.total, {});
        std::vector<std::string> titles;
        for (const auto& e : entries) {
            titles.push_back(e.title);
            std::optional<std::u16string> chunk;
            TxtFile reader;
            reader.getNextBlockContentWithStart(e.chunkOffset, book.total, book.path, chunk);
            ASSERT_TRUE(chunk);
            EXPECT_EQ(chunk->substr(static_cast<size_t>(e.index), 1), u"第") << e.title;
        }
        EXPECT_EQ(titles, book.titles);

        // The percent weighs the text alone: its first page 0, a jump to 50%
        // into the middle of the text, its last page the end.
        if (!c.weighedWithout)
            return;
        const int64_t weighed = TxtFile::textBytesBefore(book.path, book.total);
        EXPECT_EQ(weighed, static_cast<int64_t>(test::encodeAs(book.expected, c.encoding).size()));
        const bool nulsFirst = c.pieces.front().kind != BookPiece::Text;
        EXPECT_EQ(TxtFile::textBytesBefore(book.path, book.textStart), nulsFirst ? 0 : book.textStart);
        EXPECT_EQ(TxtFile::textEnd(book.path, book.total), book.textEnd);
        const auto unit = static_cast<int64_t>(unitOf(c.encoding));
        const int64_t aim = weighed / 2 / unit * unit;
        const int64_t half = TxtFile::fileOffsetOfText(book.path, aim);
        // (A UTF-16 mark NULs follow is none of the text.)
        const int64_t mark = unit == 2 && nulsFirst ? 2 : 0;
        EXPECT_EQ(textBytesIn(book.path, mark, half, unitOf(c.encoding)), aim);
        const LocalBookRead jump = local->textAtOffset(half);
        ASSERT_TRUE(jump.text);
        const std::u16string shown = jump.text->text.substr(static_cast<size_t>(jump.text->position + 1), 16);
        const auto middle = book.expected.find(shown, book.expected.size() / 2 - 200);
        EXPECT_LE(middle, book.expected.size() / 2 + 200) << "50% shows the middle of the text";
    }
}

} // namespace
} // namespace pw

namespace pw {
namespace {

// What a tap may cost, a user's figures: the text of a page comes from a
// few hundred kilobytes of the file, and the file system is asked where a
// book's data lies a few hundred times at most.
constexpr uint64_t kTapBytes = 2 * kNulMB;
constexpr uint64_t kTapSeeks = 1000;

class TapCost {
public:
    uint64_t read() const { return localwork::bytesRead() - m_read; }
    uint64_t seeks() const { return localwork::seeks() - m_seeks; }

private:
    uint64_t m_read = localwork::bytesRead();
    uint64_t m_seeks = localwork::seeks();
};

#define EXPECT_WITHIN_A_TAP(cost, step)                                                                                \
    do {                                                                                                               \
        EXPECT_LE((cost).read(), kTapBytes) << (step) << " read " << (cost).read() << " bytes";                        \
        EXPECT_LE((cost).seeks(), kTapSeeks) << (step) << " asked " << (cost).seeks() << " times for data";            \
    } while (false)

// A page with no text stands on its chunk's own bytes, not past them: NULs
// left out where it begins are not before it. So in a chunk of NULs alone.
TEST_F(TxtNulBytes, APageWithNoTextStandsWithinItsChunk) {
    // A line and two NULs, again and again past three chunks.
    std::vector<BookPiece> pieces;
    for (int i = 0; i < 15362; ++i) {
        pieces.push_back(textPiece(u"^\n"));
        pieces.push_back(nulPiece(2));
    }
    const NulBook book = writeBook((m_dir / "empty-page.txt").string(), Encoding::Utf8, pieces);
    std::filesystem::remove(TxtFile::indexPathFor(book.path));
    TxtFile opened;
    opened.loadTxtFile(book.path);
    ASSERT_EQ(opened.totalLength(), book.total);
    // Each chunk read through, and one read from the book's last two NULs.
    std::vector<int64_t> starts;
    for (int64_t at = 0; at < book.total;) {
        ASSERT_LT(starts.size(), 100u);
        starts.push_back(at);
        std::optional<std::u16string> chunk;
        TxtFile reader;
        at = reader.getNextBlockContentWithStart(at, book.total, book.path, chunk);
        ASSERT_GT(at, starts.back());
    }
    ASSERT_GT(starts.size(), 2u);
    starts.push_back(book.total - 2);
    for (const int64_t at : starts) {
        std::optional<std::u16string> chunk;
        TxtFile reader;
        const int64_t next = reader.getNextBlockContentWithStart(at, book.total, book.path, chunk);
        ASSERT_TRUE(chunk) << "the chunk at " << at;
        if (at == book.total - 2)
            EXPECT_TRUE(chunk->empty()) << "NULs alone";
        const int64_t start = TxtFile::getChunkStartOffset(book.path);
        int64_t bStart = -1, bEnd = -1;
        ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(book.path, *chunk, std::u16string_view(), 0, book.total,
                                                              bStart, bEnd));
        EXPECT_GE(bStart, start) << "the chunk at " << at;
        EXPECT_LT(bEnd, next) << "the chunk at " << at << ", which ends at " << next;
    }
}

struct SparseCase {
    const char* what;
    Encoding encoding;
    std::vector<BookPiece> pieces;
    std::u16string opening; // the first page's text begins so
};

// Books of gigabytes of holes cost a tap what a plain book's page does:
// opening, the first text, turns forward and back, the percent and a jump to
// 50%, counted in bytes read and seeks, never timed.
TEST_F(TxtNulBytes, SparseBooksCostATapWhatTheirTextDoes) {
    constexpr int64_t kGB = 1024 * kNulMB;
    std::vector<BookPiece> manyHoles;
    for (int n = 1; n <= 2000; ++n) {
        manyHoles.push_back(textPiece(titledChapters(n, 1)));
        manyHoles.push_back(holePiece(2 * kNulMB + 7));
    }
    const std::u16string line = u"第1章 开始\n" + std::u16string(3000, u'字');
    const SparseCase cases[] = {
        {"4 GB of hole, then the book",
         Encoding::Utf8,
         {holePiece(4 * kGB), textPiece(titledChapters(1, 200))},
         u"第1章 标题\n"},
        {"a chapter, 4 GB of hole, the rest",
         Encoding::Gb18030,
         {textPiece(titledChapters(1, 1)), holePiece(4 * kGB), textPiece(titledChapters(2, 200))},
         u"第1章 标题\n"},
        {"2,000 chapters, a hole of 2 MB after each", Encoding::Utf8, manyHoles, u"第1章 标题\n"},
        {"the book, then 4 GB of hole",
         Encoding::Utf8,
         {textPiece(titledChapters(1, 200)), holePiece(4 * kGB)},
         u"第1章 标题\n"},
        {"4 GB of hole inside a line",
         Encoding::Utf8,
         {textPiece(line), holePiece(4 * kGB), textPiece(std::u16string(3000, u'字') + u"\n" + titledChapters(2, 200))},
         u"第1章 开始\n"},
        {"UTF-16, 4 GB of hole, then the book",
         Encoding::Utf16Le,
         {holePiece(4 * kGB), textPiece(titledChapters(1, 200))},
         u"第1章 标题\n"},
    };
    for (const SparseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const NulBook book = writeBook((m_dir / "sparse.txt").string(), c.encoding, c.pieces);
        std::filesystem::remove(TxtFile::indexPathFor(book.path));
        {
            TapCost cost;
            TxtFile opened;
            opened.loadTxtFile(book.path);
            EXPECT_WITHIN_A_TAP(cost, "opening");
            ASSERT_TRUE(opened.canDecode());
            ASSERT_EQ(opened.encoding(), c.encoding);
        }
        auto local = LocalBook::forFile(LocalBook::kTxt, book.path, book.total);
        TapCost firstCost;
        LocalBookRead read = local->firstText();
        EXPECT_WITHIN_A_TAP(firstCost, "the first text");
        ASSERT_TRUE(read.text);
        EXPECT_EQ(read.text->text.substr(0, c.opening.size()), c.opening);
        int64_t start = TxtFile::getChunkStartOffset(book.path);
        int64_t bStart = -1, bEnd = -1;
        ASSERT_TRUE(TxtFile::computebStartAndbEndOffsetInFile(
            book.path, read.text->text, read.text->text.substr(0, 200), 0, book.total, bStart, bEnd));
        EXPECT_EQ(TxtFile::textBytesBefore(book.path, bStart), 0) << "the first page is at 0%";
        for (int turn = 0; turn < 3; ++turn) {
            const std::u16string& chunk = read.text->text;
            ASSERT_TRUE(
                TxtFile::computebStartAndbEndOffsetInFile(book.path, chunk, chunk, 0, book.total, bStart, bEnd));
            TapCost cost;
            read = local->neighbour(false, 0, SeamData{0, 0, start, bEnd});
            EXPECT_WITHIN_A_TAP(cost, "a turn forward");
            ASSERT_TRUE(read.text) << "turn " << turn;
            EXPECT_FALSE(read.damaged);
            start = TxtFile::getChunkStartOffset(book.path);
        }
        {
            TapCost cost;
            read = local->neighbour(true, 0, SeamData{0, 0, start, start});
            EXPECT_WITHIN_A_TAP(cost, "a turn back");
            ASSERT_TRUE(read.text);
            EXPECT_FALSE(read.damaged);
        }
        {
            TapCost cost;
            const int64_t weighed = TxtFile::textBytesBefore(book.path, book.total);
            const LocalBookRead jump = local->textAtOffset(TxtFile::fileOffsetOfText(book.path, weighed / 2 & ~1));
            EXPECT_WITHIN_A_TAP(cost, "a jump to 50%");
            ASSERT_TRUE(jump.text);
            EXPECT_FALSE(jump.text->text.empty());
        }
    }
}

} // namespace
} // namespace pw
