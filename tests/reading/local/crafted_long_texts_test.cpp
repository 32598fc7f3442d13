// TXT books whose lines run far past any chunk and UMD books whose chapters
// span far more text than a chapter holds, read as the shelf and the reader
// read them: opened (the shelf's import), the first text, every text after it
// to the end, texts read backwards, jumps, a stored place, the chapter scan.
// Each read is counted, not timed: the bytes it read from the file, the bytes
// it inflated, the characters it made, the heap at its peak; and where a
// chapter could not be read whole, the word the reader gets and the note.

#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/local/LocalBook.h"
#include "reading/local/TxtLocalBook.h"
#include "reading/txt/TxtFile.h"
#include "reading/umd/UmdFile.h"
#include "support/CraftedLocalBooks.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pw {
namespace {

using test::CraftedEncoding;
using test::CraftedLine;
using test::CraftedUmd;
using test::HeapPeak;

constexpr int64_t kTextsMB = 1 << 20;
// What one read may cost, a user's figures: the text of a page comes from a
// few megabytes at most, far below the hundreds the books hold.
constexpr uint64_t kBytesARead = 24 * kTextsMB;
constexpr size_t kUnitsARead = 5 * kTextsMB;
// A turn that passes over chapters it cannot read: a few chapters' worth.
constexpr uint64_t kInflatedARead = 24 * kTextsMB;
// What a phone gives a reader with room to spare for the page and the screens.
constexpr int64_t kHeapForALongText = 48 * kTextsMB;
const std::u16string kNote = u"（此处内容已损坏，无法读取）";

// What one read cost.
class ReadCost {
public:
    ReadCost() : m_read(localwork::bytesRead()), m_inflated(localwork::bytesInflated()) {}
    uint64_t read() const { return localwork::bytesRead() - m_read; }
    uint64_t inflated() const { return localwork::bytesInflated() - m_inflated; }

private:
    uint64_t m_read, m_inflated;
};

// The file's bytes at an offset, read apart from the reader.
std::string fileBytes(const std::string& path, int64_t offset, size_t n) {
    std::string out(n, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return {};
    const ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
    ::close(fd);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// Whether the file holds nothing but NUL bytes from `from` up to `to`: its
// holes are looked past, its data read (a few blocks around a hole).
bool onlyNulsBetween(const std::string& path, int64_t from, int64_t to) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool only = true;
    for (int64_t at = from; only && at < to;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 || data >= to)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const int64_t end = std::min<int64_t>(to, hole < 0 ? to : hole);
        if (end - data > 16 * kTextsMB)
            return false; // no crafted book stores that many
        std::string bytes(static_cast<size_t>(end - data), '\1');
        only = ::pread(fd, bytes.data(), bytes.size(), data) == static_cast<ssize_t>(bytes.size()) &&
               bytes.find_first_not_of('\0') == std::string::npos;
        at = end;
    }
    ::close(fd);
    return only;
}

struct LineCase {
    const char* what;
    CraftedLine kind;
    CraftedEncoding encoding;
    uint64_t bytes;
    // NUL bytes are no text: a book whose hole holds them reads as its text
    // alone, in a few chunks.
    bool nuls = false;
};

class CraftedLongTexts : public ::testing::Test {
protected:
    test::TempDir m_dir{"pw-long-texts"};
};

// Each chunk is the file's bytes from where it starts, in whole characters,
// but for NUL bytes, which are no text: `bytes` is how far in the file its
// text reaches. (Whatever the reader left out inside it lies in the few
// bytes read past the text; a chunk never runs across a hole.)
void expectChunkIsTheFiles(const test::CraftedLineBook& book, const std::u16string& text, int64_t start,
                           int64_t& bytes) {
    const auto encoded = core::text::encode(text, book.charset);
    ASSERT_TRUE(encoded);
    const std::string file = fileBytes(book.path, start, encoded->size() + 64 * 1024);
    const size_t unit = book.charset.rfind("UTF-16", 0) == 0 ? 2 : 1;
    // The file's units walked beside the text's, a unit of NULs passed
    // over: each run of other units compared whole, as megabytes of them
    // unit by unit took most of the test's time unoptimised.
    const char* const f = file.data();
    const char* const e = encoded->data();
    const size_t fileSize = file.size(), textSize = encoded->size();
    auto nulUnit = [&](size_t at) { return f[at] == '\0' && (unit == 1 || f[at + 1] == '\0'); };
    size_t i = 0, j = 0;
    while (j < textSize && i + unit <= fileSize) {
        if (nulUnit(i)) {
            i += unit;
            continue;
        }
        // The units up to the next NUL one, as far as both hold whole units.
        const size_t most = std::min((fileSize - i) / unit, (textSize - j) / unit) * unit;
        size_t run = 0;
        if (unit == 1) {
            const void* nul = std::memchr(f + i, '\0', most);
            run = nul ? static_cast<size_t>(static_cast<const char*>(nul) - (f + i)) : most;
        } else {
            while (run < most && !nulUnit(i + run))
                run += unit;
        }
        if (run == 0)
            break; // less than a unit of the text left, which no unit matches
        size_t same = run;
        if (std::memcmp(f + i, e + j, run) != 0) {
            same = 0;
            while (std::memcmp(f + i + same, e + j + same, unit) == 0)
                same += unit;
        }
        i += same;
        j += same;
        if (same < run)
            break;
    }
    EXPECT_EQ(j, encoded->size()) << "the chunk at " << start << " is not the file's text from there";
    bytes = static_cast<int64_t>(i);
}

TEST_F(CraftedLongTexts, TxtLinesOfHundredsOfMegabytesReadAPieceAtATime) {
    const LineCase cases[] = {
        {"a line of 300 MB of NULs, UTF-8", CraftedLine::SparseLine, CraftedEncoding::Utf8, 300 * kTextsMB, true},
        {"a line of 300 MB of NULs, GB18030", CraftedLine::SparseLine, CraftedEncoding::Gb18030, 300 * kTextsMB,
         true},
        {"a line of 300 MB of NULs, UTF-16LE", CraftedLine::SparseLine, CraftedEncoding::Utf16Le, 300 * kTextsMB,
         true},
        {"ASCII, then 300 MB of NULs", CraftedLine::AsciiThenHole, CraftedEncoding::Utf8, 300 * kTextsMB, true},
        {"lines of 8 and 16 MB, GB18030", CraftedLine::FewLineBreaks, CraftedEncoding::Gb18030, 24 * kTextsMB},
        {"lines of 8 and 16 MB, UTF-8", CraftedLine::FewLineBreaks, CraftedEncoding::Utf8, 24 * kTextsMB},
        {"24 MB of combining marks, UTF-8", CraftedLine::CombiningMarks, CraftedEncoding::Utf8, 24 * kTextsMB},
        {"24 MB of combining marks, UTF-16LE", CraftedLine::CombiningMarks, CraftedEncoding::Utf16Le, 24 * kTextsMB},
        {"24 MB of one four-byte character", CraftedLine::FourByteGb, CraftedEncoding::Gb18030, 24 * kTextsMB},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = test::makeCraftedLine(m_dir / "line.txt", c.kind, c.encoding, c.bytes);
        ASSERT_TRUE(book);
        const auto length = static_cast<int64_t>(book->bytes);
        std::filesystem::remove(TxtFile::indexPathFor(book->path));
        HeapPeak peak;

        // Opened as the shelf's import and opening do.
        {
            ReadCost cost;
            TxtFile opened;
            opened.loadTxtFile(book->path);
            EXPECT_LE(cost.read(), kBytesARead);
            ASSERT_TRUE(opened.canDecode());
            EXPECT_STREQ(TxtFile::charsetName(opened.encoding()), book->charset.c_str());
        }
        auto local = LocalBook::forFile(LocalBook::kTxt, book->path, length);
        ASSERT_TRUE(local);

        // The first text, then each after it to the end.
        ReadCost firstCost;
        LocalBookRead read = local->firstText();
        EXPECT_LE(firstCost.read(), kBytesARead);
        ASSERT_TRUE(read.text);
        EXPECT_FALSE(read.damaged);
        EXPECT_EQ(read.text->text.substr(0, book->head.size()), book->head);
        int64_t lastByte = -1, reads = 0;
        std::u16string ending; // the book's last characters read so far
        std::vector<std::pair<int64_t, std::u16string>> starts; // a few chunks, for the places below
        std::optional<LocalBookText> text = std::move(read.text);
        while (text) {
            ASSERT_LE(text->text.size(), kUnitsARead);
            const int64_t start = TxtFile::getChunkStartOffset(book->path);
            // The next chunk begins where the last ended, or past NULs only.
            if (start != lastByte + 1) {
                ASSERT_TRUE(c.nuls) << start << " after " << lastByte;
                ASSERT_GT(start, lastByte + 1);
                ASSERT_TRUE(onlyNulsBetween(book->path, lastByte + 1, start)) << start << " after " << lastByte;
            }
            int64_t bytes = 0;
            expectChunkIsTheFiles(*book, text->text, start, bytes);
            ASSERT_GT(bytes, 0);
            lastByte = start + bytes - 1;
            if (reads == 2 || reads == 5)
                starts.emplace_back(start, text->text.substr(0, 4096));
            ending += text->text.substr(text->text.size() - std::min<size_t>(text->text.size(), 64));
            ending.erase(0, ending.size() - std::min<size_t>(ending.size(), 64));
            ASSERT_LE(++reads, 500);
            ReadCost cost;
            LocalBookRead next = local->neighbour(false, 0, SeamData{0, 0, start, lastByte});
            EXPECT_LE(cost.read(), kBytesARead);
            EXPECT_FALSE(next.damaged);
            text = std::move(next.text);
        }
        EXPECT_TRUE(lastByte == length - 1 || onlyNulsBetween(book->path, lastByte + 1, length));
        EXPECT_GE(reads, c.nuls ? 2 : 5) << "the book comes in pieces";
        ASSERT_GE(ending.size(), book->tail.size());
        EXPECT_EQ(ending.substr(ending.size() - book->tail.size()), book->tail);

        // Backwards from the end, piece by piece, each ending where the one
        // after it begins.
        int64_t end = length - 1;
        read = static_cast<TxtLocalBook&>(*local).chunkEndingAt(end, -1);
        for (int step = 0; step < 4 && read.text; ++step) {
            ASSERT_LE(read.text->text.size(), kUnitsARead);
            const int64_t start = TxtFile::getChunkStartOffset(book->path);
            int64_t bytes = 0;
            expectChunkIsTheFiles(*book, read.text->text, start, bytes);
            EXPECT_TRUE(start + bytes - 1 == end || onlyNulsBetween(book->path, start + bytes, end + 1))
                << start + bytes - 1 << " for " << end;
            end = start - 1;
            if (start == 0)
                break;
            ReadCost cost;
            read = local->neighbour(true, 0, SeamData{0, 0, start, start});
            EXPECT_LE(cost.read(), kBytesARead);
        }

        // A place stored in a piece inside the line opens on the same text.
        for (const auto& [start, head] : starts) {
            ReadCost cost;
            const LocalBookRead again = local->textAt({start, 99, {}});
            EXPECT_LE(cost.read(), kBytesARead);
            ASSERT_TRUE(again.text);
            EXPECT_EQ(again.text->position, 99);
            EXPECT_EQ(again.text->text.substr(0, head.size()), head);
        }

        // Jumps into the line show it there, in whole characters.
        for (int64_t aim : {length / 3, length / 2 + 1, length - 4096}) {
            ReadCost cost;
            const LocalBookRead jump = local->textAtOffset(aim);
            EXPECT_LE(cost.read(), kBytesARead) << aim;
            ASSERT_TRUE(jump.text) << aim;
            EXPECT_LE(jump.text->text.size(), kUnitsARead);
            int64_t bytes = 0;
            expectChunkIsTheFiles(*book, jump.text->text, TxtFile::getChunkStartOffset(book->path), bytes);
        }

        // The chapter scan over the whole file, chunk by chunk.
        {
            ReadCost cost;
            TxtFile scan;
            int reports = 0;
            const auto chapters =
                scan.parseChaptersWithTxtFilePath(book->path, length, [&](float) { ++reports; });
            EXPECT_LE(cost.read(), 4 * book->bytes) << "a few times the book, chunk after chunk";
            EXPECT_GE(reports, reads - 1);
            EXPECT_LE(chapters.size(), 1u);
        }
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), kHeapForALongText);
        }
    }
}

struct UmdCase {
    const char* what;
    CraftedUmd kind;
    size_t count;
    // The titles of the texts a reading through shows, and which of them the
    // reader says it could not read whole (cut, or reached past chapters it
    // could not read).
    std::vector<std::u16string> titles;
    std::vector<bool> said;
    std::vector<bool> cut;
};

TEST_F(CraftedLongTexts, UmdChaptersOfMoreTextThanAChapterHoldsReadCutAndTheBookGoesOn) {
    const UmdCase cases[] = {
        {"one chapter over 100,000 blocks of 32 KB", CraftedUmd::TinyBlocksOneChapter, 100'000,
         {u"第1章"}, {true}, {true}},
        {"a chapter stated to span 2 GB, then one past the content", CraftedUmd::ChapterSpansAllContent, 200,
         {u"第1章", u"第2章"}, {true, true}, {true, true}},
        {"twelve chapters of 8 MB", CraftedUmd::ChaptersEachLongerThanRead, 12,
         std::vector<std::u16string>{u"第1章", u"第2章", u"第3章", u"第4章", u"第5章", u"第6章", u"第7章", u"第8章",
                                     u"第9章", u"第10章", u"第11章", u"第12章"},
         std::vector<bool>(12, true), std::vector<bool>(12, true)},
        {"a content length stated at 2 GB", CraftedUmd::ContentLengthStated2GB, 3, {u"第1章", u"第2章", u"第3章"},
         {false, false, false}, {false, false, false}},
        {"forty chapters that fail after 2 MB each", CraftedUmd::UnreadableSpans, 40,
         {u"序章", u"第9章", u"第18章", u"第27章", u"第36章", u"终章"}, {false, true, true, true, true, true},
         {false, true, true, true, true, false}},
    };
    for (const UmdCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = test::makeCraftedUmd(m_dir / "book.umd", c.kind, c.count);
        ASSERT_TRUE(made);
        HeapPeak peak;
        // The shelf's import: the details and the cover.
        {
            ReadCost cost;
            UmdFile file;
            file.loadUmdFile(made->path);
            file.getFileInfo();
            std::optional<core::Bytes> cover;
            file.getCoverImageData(cover);
            EXPECT_LE(cost.read(), kBytesARead);
            EXPECT_EQ(cost.inflated(), 0u);
        }
        auto book = LocalBook::forFile(LocalBook::kUmd, made->path);
        ASSERT_TRUE(book);
        const LocalContents contents = book->contents(-1, 0, {});
        ASSERT_FALSE(contents.rows.empty());

        std::vector<std::u16string> titles;
        std::vector<bool> said, cut;
        ReadCost firstCost;
        LocalBookRead read = book->textAt(contents.rows.front().place);
        uint64_t inflated = firstCost.inflated();
        uint64_t fileRead = firstCost.read();
        while (read.text) {
            EXPECT_LE(inflated, kInflatedARead);
            EXPECT_LE(fileRead, kBytesARead);
            ASSERT_TRUE(read.text->chapterId && read.text->title);
            const std::u16string& text = read.text->text;
            ASSERT_LE(text.size(), kUnitsARead);
            titles.push_back(core::text::toUtf16Lenient(*read.text->title));
            said.push_back(read.damaged);
            const bool isCut = text.size() >= kNote.size() + 1 &&
                               text.substr(text.size() - kNote.size() - 1) == kNote + u"\n";
            cut.push_back(isCut);
            ASSERT_LE(titles.size(), 100u);
            ReadCost cost;
            read = book->neighbour(false, *read.text->chapterId, std::nullopt);
            inflated = cost.inflated();
            fileRead = cost.read();
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(cut, c.cut);
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), kHeapForALongText);
        }
    }
}

// A jump to a place past where a cut chapter stops shows the note, and says
// so; a jump into the part it shows lands there.
TEST_F(CraftedLongTexts, AJumpIntoTheCutPartOfAChapterShowsTheNote) {
    const auto made = test::makeCraftedUmd(m_dir / "jump.umd", CraftedUmd::ChapterSpansAllContent, 200);
    ASSERT_TRUE(made);
    auto book = LocalBook::forFile(LocalBook::kUmd, made->path);
    ASSERT_TRUE(book);
    struct Case {
        int64_t offset;
        int64_t position; // of the page shown, in the chapter's text after its title
        bool said;
    };
    constexpr int64_t kShown = 2'097'152;
    const Case cases[] = {{1000, 499, true}, {2 * kShown - 2, kShown - 2, true}, {5'000'000, kShown - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        ReadCost cost;
        const LocalBookRead read = book->textAtOffset(c.offset);
        EXPECT_LE(cost.inflated(), kInflatedARead);
        ASSERT_TRUE(read.text);
        EXPECT_EQ(read.damaged, c.said);
        EXPECT_EQ(read.text->chapterId, 0);
        EXPECT_EQ(read.text->position, c.position);
        const std::u16string body = read.text->text.substr(std::u16string(u"第1章\n\n").size());
        ASSERT_EQ(body.size(), static_cast<size_t>(kShown) + kNote.size() + 2);
        if (c.position + 1 >= kShown) {
            EXPECT_EQ(body.substr(static_cast<size_t>(c.position + 1)), u"\n" + kNote + u"\n");
        }
    }
}

} // namespace
} // namespace pw
