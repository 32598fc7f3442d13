/*
 * Builds local test books: plain-text books from UTF-16 text cycled from a fixed phrase list, line
 * books whose gaps are left as file holes, chapter indexes as XML or binary property lists, and
 * UMD files. A UMD book is first described as a UmdPlan, which craftedUmdPieces lays out as a list
 * of pieces, each some bytes followed by a hole. writeUmdPieces then writes the pieces with pwrite
 * at running offsets and sets the final length with ftruncate, so a stated gigabyte costs no
 * written data. Both UMD and line books report the file's logical size beside the bytes really
 * written.
 */
#include "support/CraftedLocalBooks.h"

#include "platform/core/Text.h"
#include "reading/umd/UmdWriter.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

namespace pw::test {

namespace {

using Bytes = UmdWriter::Bytes;

// Each phrase is ten UTF-16 units: four ideographs, a full-width comma, four more and a full stop.
// craftedParagraph and craftedLineText cycle through them from a seed, so neighbouring seeds give
// text that differs but is built the same way.
const char16_t* const kPhrases[] = {
    u"天地玄黄，宇宙洪荒。", u"日月盈昃，辰宿列张。", u"寒来暑往，秋收冬藏。", u"闰余成岁，律吕调阳。",
    u"云腾致雨，露结为霜。", u"金生丽水，玉出昆冈。", u"剑号巨阙，珠称夜光。", u"果珍李柰，菜重芥姜。",
};

// Widens the decimal digits one by one, which works because ASCII digits keep their value as
// char16_t; 42 gives u"42".
std::u16string number16(size_t n) {
    std::u16string out;
    for (char c : std::to_string(n))
        out += static_cast<char16_t>(c);
    return out;
}

// A paragraph of some `units` UTF-16 units, varied by `seed`, ending its line.
std::u16string craftedParagraph(size_t seed, size_t units) {
    // Two ideographic spaces indent the paragraph. Phrases are added while ten more units still
    // stay under `units`: for 170 the length goes 2, 12, … 152, then 162 and stops, so the result
    // is 162 units plus the line end.
    std::u16string out = u"　　";
    for (size_t k = seed; out.size() + 10 < units; ++k)
        out += kPhrases[k % std::size(kPhrases)];
    return out + u"\n";
}

// Converts one UTF-16 unit at a time into one, two or three bytes; 天 (U+5929) becomes three bytes.
// Callers pass only text from the Basic Multilingual Plane, and reserving three bytes a unit
// covers the longest case.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Truncates any earlier file; the stream's state after the write covers both a failed open and a
// short write.
bool writeWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Returns false so callers can write `return fail(...)` or `ok || fail(...)`; a null `problem`
// just drops the reason.
bool fail(std::string* problem, const std::string& why) {
    if (problem)
        *problem = why;
    return false;
}

// ----- UMD -----

// A piece of a UMD file: bytes, or a hole of zeros the file system keeps no
// blocks for.
struct UmdPiece {
    Bytes bytes;
    // Zeros that follow the bytes; writeUmdPieces advances its offset by bytes.size() + hole and
    // writes nothing for them. A piece with no bytes is a pure gap.
    uint64_t hole = 0;
};

// 0x7FFFFFFF is the largest signed 32-bit value, just under 2 GiB; kStated1GB is 2^30.
constexpr uint32_t kStated2GB = 0x7FFFFFFF;
constexpr uint32_t kStated1GB = 1u << 30;

// The 18 bytes that open a pair whose data block is `length` bytes long,
// its 9-byte header included.
Bytes craftedPairHead(uint8_t type, uint32_t check, uint32_t length) {
    // Five opening bytes, the check, '$', the check again and the length make 18 bytes. The last
    // nine ('$', check, length) are the data block's own header, so `length` counts them: three
    // 4-byte offsets give 9 + 12 = 21.
    Bytes b{'#', type, 0x00, 0x01, 9};
    UmdWriter::put32(b, check);
    b.push_back('$');
    UmdWriter::put32(b, check);
    UmdWriter::put32(b, length);
    return b;
}

// The pair with its data, or (with `stated`) a head that states 2 GB of data
// followed by a hole that long.
void craftedPair(std::vector<UmdPiece>& pieces, uint8_t type, uint32_t check, const Bytes& data, bool stated) {
    // The head claims 2^31 − 1 bytes. Nine of those are the header already written, so the hole is
    // nine shorter and the file really is as long as it states, with all of its data zeros.
    if (stated) {
        pieces.push_back({craftedPairHead(type, check, kStated2GB), 0});
        pieces.push_back({{}, kStated2GB - 9});
        return;
    }
    Bytes b = craftedPairHead(type, check, static_cast<uint32_t>(9 + data.size()));
    b.insert(b.end(), data.begin(), data.end());
    pieces.push_back({std::move(b), 0});
}

struct UmdPlan {
    // Byte offsets into the UTF-16 content, two bytes a unit, one per chapter.
    std::vector<int64_t> offsets;
    std::vector<std::u16string> titles;
    std::u16string text;
    // Instead of the text: one block a run of one character.
    std::vector<std::pair<char16_t, uint32_t>> blockRuns;
    uint32_t statedLength = 0; // the content length stated, when not the text's
    size_t fillerBlocks = 0;   // function blocks after the first content block
    bool secondBlockStated = false; // the second content block's data stated 1 GB
    bool offsetsStated = false, titlesStated = false, endStated = false, coverStated = false;
};

// Sizes the buffer with zlib's compressBound and then shrinks it to the length compress2 reports,
// at zlib's best level.
Bytes craftedDeflated(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes packed(size);
    compress2(packed.data(), &size, raw.data(), raw.size(), Z_BEST_COMPRESSION);
    packed.resize(size);
    return packed;
}

// Content blocks each of one character: each kind of block deflated once.
size_t craftedRunBlocks(Bytes& content, const std::vector<std::pair<char16_t, uint32_t>>& runs) {
    std::map<std::pair<char16_t, uint32_t>, Bytes> packed;
    for (size_t k = 0; k < runs.size(); ++k) {
        auto it = packed.find(runs[k]);
        if (it == packed.end())
            it = packed.emplace(runs[k], craftedDeflated(UmdWriter::utf16(std::u16string(runs[k].second, runs[k].first))))
                     .first;
        UmdWriter::dataBlock(content, 0x0A0B0C0D + static_cast<uint32_t>(k), it->second);
    }
    return runs.size();
}

std::vector<UmdPiece> craftedUmdPieces(const UmdPlan& plan) {
    std::vector<UmdPiece> pieces;
    // Two info blocks of fixed text follow the opening bytes. Block 11 states the content length:
    // statedLength when set, otherwise two bytes for each unit of text and of the runs together.
    Bytes head{0x89, 0x9B, 0x9A, 0xDE, '#', 0x01, 0x00, 0x00, 0x08, 0x01, 0x11, 0x22};
    UmdWriter::infoBlock(head, 2, UmdWriter::utf16(u"造书"));
    UmdWriter::infoBlock(head, 3, UmdWriter::utf16(u"无名"));
    Bytes length;
    uint64_t units = plan.text.size();
    for (const auto& run : plan.blockRuns)
        units += run.second;
    UmdWriter::put32(length, plan.statedLength ? plan.statedLength : static_cast<uint32_t>(units * 2));
    UmdWriter::infoBlock(head, 11, length);
    pieces.push_back({std::move(head), 0});

    Bytes offsets;
    for (int64_t o : plan.offsets)
        UmdWriter::put32(offsets, static_cast<uint32_t>(o));
    // Each chapter offset is cut to 32 bits and written in a 0x83 pair.
    craftedPair(pieces, 0x83, 0x01020304, offsets, plan.offsetsStated);
    Bytes titles;
    for (const auto& t : plan.titles) {
        // Each title is preceded by a byte giving its length in bytes. A 127-unit title of
        // LongTitles gives 254, which still fits in that byte.
        titles.push_back(static_cast<uint8_t>(t.size() * 2));
        UmdWriter::putText(titles, t);
    }
    craftedPair(pieces, 0x84, 0x05060708, titles, plan.titlesStated);

    const Bytes raw = UmdWriter::utf16(plan.text);
    Bytes content;
    size_t blocks = craftedRunBlocks(content, plan.blockRuns);
    // The text is cut into slices of 32,768 bytes (16,384 units), each deflated at zlib's default
    // level. `blocks` counts text blocks on from the run blocks so the end list covers both.
    for (size_t at = 0; at < raw.size(); at += 32768, ++blocks) {
        const size_t n = std::min<size_t>(32768, raw.size() - at);
        uLongf size = compressBound(n);
        Bytes packed(size);
        compress(packed.data(), &size, raw.data() + at, n);
        packed.resize(size);
        // Only a text longer than 32,768 bytes has a second slice; three chapters of 20,000 units
        // give about 120,000 bytes. That slice's data is never written. Its head claims 1 GB + 9,
        // the content so far becomes a piece followed by a 1 GB hole, and content starts again
        // empty, though the block is still counted.
        if (at == 32768 && plan.secondBlockStated) {
            // Its head states 1 GB of data, a hole in the file.
            Bytes head{'$'};
            UmdWriter::put32(head, 0x0A0B0C0D);
            UmdWriter::put32(head, kStated1GB + 9);
            content.insert(content.end(), head.begin(), head.end());
            pieces.push_back({std::move(content), kStated1GB});
            content.clear();
            continue;
        }
        // Uses the slice's byte offset as the check increment, so each text block's check differs.
        // The five-byte filler blocks follow the first block only.
        UmdWriter::dataBlock(content, 0x0A0B0C0D + static_cast<uint32_t>(at), packed);
        for (size_t f = 0; at == 0 && f < plan.fillerBlocks; ++f)
            content.insert(content.end(), {'#', 0xF1, 0x00, 0x00, 5});
    }
    pieces.push_back({std::move(content), 0});
    Bytes ends;
    // One 32-bit entry per block counted, 0 to blocks − 1, in a 0x81 pair.
    for (size_t i = 0; i < blocks; ++i)
        UmdWriter::put32(ends, static_cast<uint32_t>(i));
    craftedPair(pieces, 0x81, 0x11111111, ends, plan.endStated);
    if (plan.coverStated) {
        // The cover head is one byte longer than craftedPairHead's and ends in an extra 0x01.
        // After it come the '$' header stating 2 GB and four data bytes. Those 9 + 4 = 13 bytes
        // count toward the stated length, so the hole supplies the remaining 2^31 − 14 bytes.
        Bytes cover{'#', 0x82, 0x00, 0x01, 10, 0x01};
        UmdWriter::put32(cover, 0x22222222);
        cover.push_back('$');
        UmdWriter::put32(cover, 0x22222222);
        UmdWriter::put32(cover, kStated2GB);
        cover.insert(cover.end(), {0xFF, 0xD8, 0xFF, 0xE0});
        pieces.push_back({std::move(cover), 0});
        pieces.push_back({{}, kStated2GB - 13});
    }
    return pieces;
}

// Each piece with bytes is written at the running offset and holes are only skipped. The closing
// ftruncate sets the final length, so a trailing hole still lengthens the file. Once a write
// fails, `ok &&` skips the later writes while offsets keep advancing. book.written counts real
// bytes and book.bytes the final length.
bool writeUmdPieces(const std::filesystem::path& path, const std::vector<UmdPiece>& pieces, CraftedUmdBook& book,
                    std::string* problem) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return fail(problem, "cannot create " + path.string());
    uint64_t at = 0;
    bool ok = true;
    for (const UmdPiece& p : pieces) {
        if (!p.bytes.empty())
            ok = ok && ::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(at)) ==
                           static_cast<ssize_t>(p.bytes.size());
        at += p.bytes.size() + p.hole;
        book.written += p.bytes.size();
    }
    ok = ok && ::ftruncate(fd, static_cast<off_t>(at)) == 0;
    ::close(fd);
    book.bytes = at;
    return ok || fail(problem, "cannot write " + path.string());
}

// Chapter i is titled 第i章 and starts at the byte offset of its title (two bytes a unit): chapter 1
// at 0, the next after its three-unit title, newline and paragraph.
UmdPlan chaptersPlan(size_t count, size_t unitsEach) {
    UmdPlan plan;
    for (size_t i = 1; i <= count; ++i) {
        plan.offsets.push_back(static_cast<int64_t>(plan.text.size() * 2));
        const std::u16string title = u"第" + number16(i) + u"章";
        plan.titles.push_back(title);
        plan.text += title + u"\n" + craftedParagraph(i, unitsEach);
    }
    return plan;
}

// ----- TXT indexes -----

std::string indexOf(const std::vector<std::string>& entries) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<array>\n";
    for (const auto& e : entries)
        out += e;
    return out + "</array>\n</plist>\n";
}

// One inner array per entry: the title as a string, then the offset and the index as integers. The
// title goes in unescaped; every title built here is plain text.
std::string indexEntry(const std::string& title, int64_t offset, int64_t index) {
    return "\t<array>\n\t\t<string>" + title + "</string>\n\t\t<integer>" + std::to_string(offset) +
           "</integer>\n\t\t<integer>" + std::to_string(index) + "</integer>\n\t</array>\n";
}

// Most significant byte first: 0x2800 over two bytes gives 0x28, 0x00.
void putBigEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A binary property list: an array of a million references to one string.
std::string binaryRepeats() {
    // Object 0 is an array starting at offset 8, after the magic, whose 4-byte count is 1,000,000.
    // Each of its one-byte references is 1, naming object 1: a string of 10,240 's' at offset
    // 1,000,014. The offset table lists both objects, and a 32-byte trailer gives offset size 4,
    // reference size 1, two objects, top object 0 and the table's offset. Expanding every
    // reference would come to 10.24 GB.
    constexpr uint32_t kRefs = 1'000'000;
    constexpr uint16_t kString = 10240;
    std::string out = "bplist00";
    const uint64_t arrayAt = out.size();
    out += static_cast<char>(0xAF);
    out += static_cast<char>(0x12);
    putBigEndian(out, kRefs, 4);
    out.append(kRefs, '\x01');
    const uint64_t stringAt = out.size();
    out += static_cast<char>(0x5F);
    out += static_cast<char>(0x11);
    putBigEndian(out, kString, 2);
    out.append(kString, 's');
    const uint64_t tableAt = out.size();
    putBigEndian(out, arrayAt, 4);
    putBigEndian(out, stringAt, 4);
    out.append(6, '\0');
    out += static_cast<char>(4); // offset size
    out += static_cast<char>(1); // reference size
    putBigEndian(out, 2, 8);     // objects
    putBigEndian(out, 0, 8);     // top object
    putBigEndian(out, tableAt, 8);
    return out;
}

} // namespace

// Builds the whole text in UTF-16, encodes it as UTF-8 and writes it in one piece. Only the kinds
// whose lines are all titles or lead titles set book.titles.
std::optional<CraftedTxtBook> makeCraftedTxt(const std::filesystem::path& path, CraftedTxt kind, size_t count,
                                             std::string* problem) {
    std::u16string text;
    CraftedTxtBook book;
    book.path = path.string();
    switch (kind) {
    case CraftedTxt::EveryLineATitle:
        for (size_t i = 1; i <= count; ++i)
            text += u"第" + number16(i) + u"章\n";
        book.titles = count;
        break;
    case CraftedTxt::LongTitleLines: {
        // 34,133 copies of 天 at three bytes each: 102,399 bytes after each title.
        const std::u16string rest(100 * 1024 / 3, u'天'); // 100 KB in UTF-8
        for (size_t i = 1; i <= count; ++i)
            text += u"第" + number16(i) + u"章" + rest + u"\n";
        break;
    }
    // One title line, then two paragraphs of 162 units and a line end. Every paragraph character
    // takes three bytes in UTF-8, so each paragraph is 487 bytes and a title falls about every
    // kilobyte.
    case CraftedTxt::TitlesEveryKB:
        for (size_t i = 1; i <= count; ++i) {
            text += u"第" + number16(i) + u"章 标题\n";
            for (int p = 0; p < 2; ++p)
                text += craftedParagraph(i + static_cast<size_t>(p), 170);
        }
        book.titles = count;
        break;
    case CraftedTxt::Plain:
        for (size_t i = 1; i <= count; ++i)
            for (int p = 0; p < 2; ++p)
                text += craftedParagraph(i + static_cast<size_t>(p), 170);
        break;
    }
    const std::string bytes = utf8Of(text);
    if (!writeWhole(path, bytes)) {
        fail(problem, "cannot write " + path.string());
        return std::nullopt;
    }
    book.bytes = bytes.size();
    return book;
}

namespace {

// These names go to core::text::encode; the return after the switch covers values outside the
// enum.
const char* craftedCharset(CraftedEncoding encoding) {
    switch (encoding) {
    case CraftedEncoding::Utf8:
        return "UTF-8";
    case CraftedEncoding::Gb18030:
        return "GB18030";
    case CraftedEncoding::Utf16Le:
        return "UTF-16LE";
    }
    return "UTF-8";
}

// Writes pieces of a book one after another: bytes, or holes.
class CraftedLineWriter {
public:
    // A failed open leaves m_fd at −1, and ok() then reports false for the whole book.
    explicit CraftedLineWriter(const std::filesystem::path& path)
        : m_fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)) {}
    ~CraftedLineWriter() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && m_ok; }
    // The logical length, holes included; written() counts only the bytes passed to pwrite.
    uint64_t size() const { return m_at; }
    uint64_t written() const { return m_written; }

    void bytes(const std::string& b) {
        if (m_fd < 0 || b.empty())
            return;
        m_ok = m_ok && ::pwrite(m_fd, b.data(), b.size(), static_cast<off_t>(m_at)) == static_cast<ssize_t>(b.size());
        m_at += b.size();
        m_written += b.size();
    }
    // `pattern` over and over, `total` bytes in whole patterns at most.
    void repeat(const std::string& pattern, uint64_t total) {
        std::string piece;
        // The pattern is doubled up to just under 1 MiB, and `total` is rounded down to whole
        // patterns: a 3-byte pattern and 10 bytes give 9. Both sizes are multiples of the pattern,
        // so every chunk ends on a pattern boundary.
        while (piece.size() + pattern.size() <= (1u << 20))
            piece += pattern;
        const uint64_t whole = total / pattern.size() * pattern.size();
        for (uint64_t done = 0; done < whole;) {
            const uint64_t n = std::min<uint64_t>(piece.size(), whole - done);
            bytes(piece.substr(0, static_cast<size_t>(n)));
            done += n;
        }
    }
    // ftruncate extends the file at once, so a hole at the end still counts toward its length and
    // reads back as zeros.
    void hole(uint64_t n) {
        m_at += n;
        m_ok = m_ok && ::ftruncate(m_fd, static_cast<off_t>(m_at)) == 0;
    }

private:
    int m_fd = -1;
    bool m_ok = true;
    uint64_t m_at = 0, m_written = 0;
};

// A line of about `units` characters of varied text, without its line end.
std::u16string craftedLineText(size_t seed, size_t units) {
    // Adds whole phrases until the length reaches `units`, so it can overshoot by up to nine: 40
    // gives 40, 16 gives 20.
    std::u16string out;
    out.reserve(units + 10);
    for (size_t k = seed; out.size() < units; ++k)
        out += kPhrases[k % std::size(kPhrases)];
    return out;
}

} // namespace

std::optional<CraftedLineBook> makeCraftedLine(const std::filesystem::path& path, CraftedLine kind,
                                               CraftedEncoding encoding, uint64_t bytes, std::string* problem) {
    CraftedLineBook book;
    book.path = path.string();
    book.charset = craftedCharset(encoding);
    // An encoding failure yields an empty string, which writes nothing.
    auto encoded = [&](const std::u16string& text) {
        return core::text::encode(text, book.charset).value_or(std::string());
    };
    const bool utf16 = encoding == CraftedEncoding::Utf16Le;
    CraftedLineWriter out(path);
    if (utf16) {
        // A UTF-16 book starts with the little-endian byte order mark, and its expected head
        // starts with U+FEFF to match.
        out.bytes("\xFF\xFE");
        book.head = u"\uFEFF";
    }
    // Holes and runs of whole UTF-16 units.
    const uint64_t even = bytes & ~uint64_t{1};
    switch (kind) {
    case CraftedLine::SparseLine: {
        // More than the 64 KB the encoding is guessed from, in any encoding.
        const std::u16string first = craftedLineText(1, 40 * 1024);
        const std::u16string last = craftedLineText(5, 20 * 1024);
        out.bytes(encoded(first));
        out.hole(even);
        out.bytes(encoded(last));
        book.head += first.substr(0, 16);
        book.tail = last.substr(last.size() - 16);
        break;
    }
    case CraftedLine::AsciiThenHole: {
        if (encoding != CraftedEncoding::Utf8) {
            fail(problem, "an ASCII start is a UTF-8 book's");
            return std::nullopt;
        }
        std::string ascii;
        while (ascii.size() < 128 * 1024)
            ascii += "Permission is granted to read this text, in whole or in part, anywhere.\n";
        out.bytes(ascii);
        // This kind is UTF-8 only, so the hole takes `bytes` unrounded.
        out.hole(bytes);
        const std::u16string last = u"\n第一章 " + craftedLineText(3, 20000) + u"\n";
        out.bytes(encoded(last));
        book.head = u"Permission is gr";
        book.tail = last.substr(last.size() - 16);
        break;
    }
    case CraftedLine::FewLineBreaks: {
        const std::u16string title = u"第1章 开端\n";
        const size_t unitWidth = encoding == CraftedEncoding::Utf8 ? 3 : 2;
        out.bytes(encoded(title));
        const std::u16string phrases = craftedLineText(0, 80);
        // Line-free runs fill a third and then two thirds of `bytes`, around three short lines.
        // The last line is 600 bytes in each encoding: 200 units × 3 in UTF-8, and 300 × 2 in
        // UTF-16 or GB18030.
        out.repeat(encoded(phrases), bytes / 3);
        out.bytes(encoded(u"\n短行一\n短行二\n短行三\n"));
        out.repeat(encoded(phrases), 2 * bytes / 3);
        const std::u16string last = u"\n" + craftedLineText(7, 600 / unitWidth) + u"完\n";
        out.bytes(encoded(last));
        book.head += title.substr(0, title.size() - 1);
        book.tail = last.substr(last.size() - 16);
        break;
    }
    case CraftedLine::CombiningMarks: {
        out.bytes(encoded(u"a"));
        // The base letter is followed by a stream of grave and acute marks with no line end.
        out.repeat(encoded(u"\u0300\u0301"), even);
        book.head += u"a\u0300\u0301";
        book.tail = u"\u0300\u0301";
        break;
    }
    case CraftedLine::FourByteGb: {
        if (encoding != CraftedEncoding::Gb18030) {
            fail(problem, "four-byte characters are GB18030's");
            return std::nullopt;
        }
        // U+20000 takes four bytes in GB18030, so the repeat writes bytes / 4 whole characters.
        out.repeat(encoded(u"\U00020000"), bytes);
        book.head = u"\U00020000";
        book.tail = u"\U00020000";
        break;
    }
    case CraftedLine::TitlesOneLine: {
        std::u16string titles;
        // At least 4,096 units of titles with no line end, repeated into one long line; tail stays
        // empty.
        for (size_t i = 1; titles.size() < 4096; ++i)
            titles += u"第" + number16(i) + u"章 ";
        out.repeat(encoded(titles), bytes);
        book.head += titles.substr(0, 16);
        break;
    }
    case CraftedLine::HoleThenBook:
    case CraftedLine::HolesBetween: {
        const bool between = kind == CraftedLine::HolesBetween;
        // HoleThenBook puts one even hole before 200 chapters. HolesBetween puts a hole after each
        // of 2,000 chapters, (even / 2000) rounded to even: 10^9 bytes give 500,000 apiece. Each
        // chapter is a title line and eight indented lines of 40 units.
        const size_t chapters = between ? 2000 : 200;
        if (!between)
            out.hole(even);
        for (size_t n = 1; n <= chapters; ++n) {
            std::u16string chapter = u"第" + number16(n) + u"章 开始\n";
            for (size_t line = 0; line < 8; ++line)
                chapter += u"　　" + craftedLineText(n + line, 40) + u"\n";
            out.bytes(encoded(chapter));
            if (between)
                out.hole((even / chapters) & ~uint64_t{1});
            if (n == 1)
                book.head += chapter.substr(0, 16);
            book.tail = chapter.substr(chapter.size() - 16);
        }
        break;
    }
    case CraftedLine::PlainLines: {
        // An indent, 160 units and a line end make 163 units, repeated in whole lines up to
        // `bytes`.
        const std::u16string line = u"　　" + craftedLineText(2, 160) + u"\n";
        out.repeat(encoded(line), bytes);
        book.head += line.substr(0, 16);
        book.tail = line.substr(line.size() - 16);
        break;
    }
    }
    // The writer remembers the first failure, so one check after all writes is enough.
    if (!out.ok()) {
        fail(problem, "cannot write " + path.string());
        return std::nullopt;
    }
    book.bytes = out.size();
    book.written = out.written();
    return book;
}

bool writeCraftedIndex(const std::filesystem::path& path, CraftedIndex kind, int64_t bookLength) {
    // At least 1, so the offsets taken modulo span never divide by zero, even for an empty book.
    const int64_t span = std::max<int64_t>(bookLength, 1);
    std::vector<std::string> entries;
    std::string bytes;
    switch (kind) {
    case CraftedIndex::Oversized:
    case CraftedIndex::OneEntryTooMany: {
        // Offsets step by seven bytes and wrap around the book's length.
        const size_t n = kind == CraftedIndex::Oversized ? 200'000 : 20'002;
        for (size_t i = 0; i < n; ++i)
            entries.push_back(indexEntry("第" + std::to_string(i + 1) + "章", static_cast<int64_t>(i * 7) % span, 0));
        bytes = indexOf(entries);
        break;
    }
    case CraftedIndex::FullList: {
        std::string title;
        // 26 copies of 章 (78 bytes), then a three-digit number from i % 1000. Titles therefore
        // repeat every thousand entries, and the indexes cycle through 0 to 49.
        while (title.size() < 26 * 3)
            title += "章";
        for (size_t i = 0; i < 20'001; ++i) {
            const std::string n = std::to_string(i % 1000);
            entries.push_back(indexEntry(title + std::string(3 - n.size(), '0') + n, static_cast<int64_t>(i) % span,
                                         static_cast<int64_t>(i % 50)));
        }
        bytes = indexOf(entries);
        break;
    }
    case CraftedIndex::LongTitles: {
        std::string title = "第1章";
        // 第1章 is 7 bytes in UTF-8, and three-byte characters are added until the title reaches
        // 102,400 bytes or more.
        while (title.size() < 100 * 1024)
            title += "天";
        for (int i = 0; i < 10; ++i)
            entries.push_back(indexEntry(title, 0, 0));
        bytes = indexOf(entries);
        break;
    }
    case CraftedIndex::DeepNesting: {
        constexpr size_t kDepth = 500'000;
        // 500,000 nested empty arrays with no DOCTYPE line.
        bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
        for (size_t i = 0; i < kDepth; ++i)
            bytes += "<array>";
        for (size_t i = 0; i < kDepth; ++i)
            bytes += "</array>";
        bytes += "\n</plist>\n";
        break;
    }
    case CraftedIndex::BinaryRepeats:
        bytes = binaryRepeats();
        break;
    case CraftedIndex::PlacesPastTheBook:
        for (int i = 0; i < 3; ++i)
            entries.push_back(indexEntry("第" + std::to_string(i + 1) + "章", span + 1000 * i, 0));
        bytes = indexOf(entries);
        break;
    }
    return writeWhole(path, bytes);
}

std::optional<CraftedUmdBook> makeCraftedUmd(const std::filesystem::path& path, CraftedUmd kind, size_t count,
                                             std::string* problem) {
    UmdPlan plan;
    switch (kind) {
    case CraftedUmd::OffsetsStated2GB:
        plan = chaptersPlan(3, 20000);
        plan.offsetsStated = true;
        break;
    case CraftedUmd::TitlesStated2GB:
        plan = chaptersPlan(count, 40);
        plan.titlesStated = true;
        break;
    case CraftedUmd::EndCountStated2GB:
        plan = chaptersPlan(count, 40);
        plan.endStated = true;
        break;
    case CraftedUmd::ManyChapters:
        plan = chaptersPlan(count, 20);
        break;
    case CraftedUmd::LongTitles:
        plan = chaptersPlan(count, 20);
        for (size_t i = 0; i < plan.titles.size(); ++i) {
            std::u16string title = plan.titles[i];
            // 127 units keep the one-byte length prefix at 254.
            while (title.size() < 127)
                title += u'章';
            plan.titles[i] = title;
        }
        break;
    case CraftedUmd::ManyEmptyChapters:
        plan = chaptersPlan(count, 20);
        plan.offsets.assign(count, 0);
        break;
    case CraftedUmd::MoreTitlesThanChapters:
        plan = chaptersPlan(3, 400);
        for (size_t i = 4; i <= count; ++i)
            plan.titles.push_back(u"章");
        break;
    case CraftedUmd::FewerTitlesThanChapters:
        plan = chaptersPlan(count, 40);
        plan.titles.resize(std::min<size_t>(3, plan.titles.size()));
        break;
    case CraftedUmd::CoverStated2GB:
        plan = chaptersPlan(count, 40);
        plan.coverStated = true;
        break;
    case CraftedUmd::Plain:
        plan = chaptersPlan(count, 2000);
        break;
    case CraftedUmd::TinyBlocksOneChapter:
        plan.offsets = {0};
        plan.titles = {u"第1章"};
        // A single chapter whose content is `count` blocks of 16,384 天, deflated once through the
        // map in craftedRunBlocks.
        plan.blockRuns.assign(count, {u'天', 16384});
        break;
    case CraftedUmd::ChapterSpansAllContent:
        // The second chapter starts just under 2 GB into content of `count` blocks, each a
        // different character from U+4E00 on.
        plan.offsets = {0, 0x7FFFFFFE};
        plan.titles = {u"第1章", u"第2章"};
        for (size_t k = 0; k < count; ++k)
            plan.blockRuns.push_back({static_cast<char16_t>(0x4E00 + k), 16384});
        break;
    case CraftedUmd::ChaptersEachLongerThanRead:
        for (size_t c = 0; c < count; ++c) {
            // Each chapter spans 256 blocks of 32,768 bytes, 8 MiB. Block characters cycle through
            // 2,048 code points, so at most 2,048 distinct blocks are deflated.
            plan.offsets.push_back(static_cast<int64_t>(c) * 256 * 32768);
            plan.titles.push_back(u"第" + number16(c + 1) + u"章");
        }
        for (size_t k = 0; k < count * 256; ++k)
            plan.blockRuns.push_back({static_cast<char16_t>(0x4E00 + k % 2048), 16384});
        break;
    case CraftedUmd::ContentLengthStated2GB:
        plan = chaptersPlan(count, 40);
        plan.statedLength = kStated2GB;
        break;
    case CraftedUmd::BlockStated1GB:
        plan = chaptersPlan(3, 20000);
        plan.secondBlockStated = true;
        break;
    case CraftedUmd::FunctionBlocksBetween:
        plan = chaptersPlan(3, 20000);
        plan.fillerBlocks = count;
        break;
    case CraftedUmd::UnreadableSpans:
        plan.offsets.push_back(0);
        plan.titles.push_back(u"序章");
        plan.blockRuns.push_back({u'序', 16384});
        for (size_t c = 0; c < count; ++c) {
            // Offsets count every block as 32,768 bytes. Block 62 of each chapter holds only 8,192
            // units (16,384 bytes), so every later offset points 16,384 bytes further past that
            // chapter's real text.
            plan.offsets.push_back(static_cast<int64_t>(plan.blockRuns.size()) * 32768);
            plan.titles.push_back(u"第" + number16(c + 1) + u"章");
            for (int k = 0; k < 64; ++k)
                plan.blockRuns.push_back({u'坏', k == 62 ? 8192u : 16384u});
        }
        plan.offsets.push_back(static_cast<int64_t>(plan.blockRuns.size()) * 32768);
        plan.titles.push_back(u"终章");
        plan.blockRuns.push_back({u'终', 16384});
        break;
    }
    CraftedUmdBook book;
    book.path = path.string();
    book.text = plan.text;
    book.runs = plan.blockRuns;
    // With stated offsets the chapter count follows from the stated length: (2^31 − 1 − 9) / 4 =
    // 536,870,909.
    book.chaptersStated = plan.offsetsStated ? (kStated2GB - 9) / 4 : plan.offsets.size();
    if (!writeUmdPieces(path, craftedUmdPieces(plan), book, problem))
        return std::nullopt;
    return book;
}

} // namespace pw::test
