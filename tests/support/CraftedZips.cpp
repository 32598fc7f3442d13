/*
 * Builds zip files byte by byte for tests, including entries, directories and end records that
 * state things the bytes do not hold, and wraps them as small EPUB books. RawZip appends each
 * entry's local header and bytes to a body and keeps directory records apart, so a test can change
 * a record after its bytes are written; finish then appends the directory, any ZIP64 records and
 * the end record. makeCraftedZip and makeUnreadMethodsZip fill a Making: its zip, plus the
 * CraftedZip that tells a test what each spine item should read as. They then write the file and
 * record its size and entry count.
 */
#include "support/CraftedZips.h"

#include "support/CraftedEpubs.h"
#include "support/EpubBooks.h"

#include "platform/core/Text.h"

#include <zlib.h>

#include <fstream>

namespace pw::test {

namespace {

// Little-endian, low byte first, keeping only the low `bytes` bytes of v; for example 0x04034b50
// over 4 bytes gives 50 4b 03 04.
void rawPut(std::string& s, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        s += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A null problem pointer means the caller wants no message, so the text is dropped.
void rawProblem(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

// The 30-byte fixed local header, then the name. The extra length is declared, but its bytes are
// not appended: each caller supplies whatever follows, whether real extra bytes, another header or
// the directory.
std::string rawLocalHeader(const RawZip::Record& r, uint16_t extraBytes) {
    std::string h;
    rawPut(h, 0x04034b50, 4);
    rawPut(h, 20, 2); // version needed
    rawPut(h, r.flags, 2);
    rawPut(h, r.method, 2);
    rawPut(h, 0, 4); // time and date
    rawPut(h, r.crc, 4);
    rawPut(h, r.compressedSize, 4);
    rawPut(h, r.size, 4);
    rawPut(h, r.name.size(), 2);
    rawPut(h, extraBytes, 2);
    return h + r.name;
}

// Points the book at OEBPS/content.opf, which addEpubFrame writes.
const char* const kRawContainer =
    "<?xml version=\"1.0\"?>\n<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>\n";

// Only a lowercase ".png" suffix on a name longer than the suffix counts; the result picks the
// manifest media type.
bool rawIsPicture(const std::string& entry) {
    return entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".png") == 0;
}

// An entry's name as the package under OEBPS/ gives it.
std::string rawHref(const std::string& entry) {
    // For example, "OEBPS/text/first.xhtml" gives "text/first.xhtml", while "mimetype" gives
    // "../mimetype".
    return entry.rfind("OEBPS/", 0) == 0 ? entry.substr(6) : "../" + entry;
}

// The stream's state after the write catches both a file that would not open and a short write.
bool rawWrite(const std::filesystem::path& path, const std::string& bytes, std::string* problem) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        rawProblem(problem, "cannot write " + path.string());
        return false;
    }
    return true;
}

// Six zero-padded digits keep names in a series the same length (KernelBehindHeaders relies on
// this). For example, ("OEBPS/text/k", 7, ".xhtml") gives "OEBPS/text/k000007.xhtml".
std::string numbered(const char* prefix, size_t n, const char* suffix) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06zu", n);
    return std::string(prefix) + digits + suffix;
}

const char* const kFirstWords = "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。";
const char* const kLastWords = "寒来暑往，秋收冬藏。闰余成岁，律吕调阳。";

// A book being made: its spine's entries and what each should read as.
struct Making {
    RawZip zip;
    CraftedZip made;
    std::vector<std::string> spine;

    // The zip entry, its expected text and its place in spineTexts are added together, so the
    // order of these calls must match the spine order given to addEpubFrame.
    void plainFirst() { chapter("OEBPS/text/first.xhtml", chapterXhtml("第一章", std::string("<p>") + kFirstWords + "</p>"), kCraftedPlainFirst); }
    void plainLast() { chapter("OEBPS/text/last.xhtml", chapterXhtml("第三章", std::string("<p>") + kLastWords + "</p>"), kCraftedPlainLast); }
    // A chapter the reader reads: its text (empty: the test looks itself).
    void chapter(const std::string& entry, const std::string& xhtml, const std::u16string& text) {
        zip.add(entry, xhtml);
        // readableBytes counts the XHTML's inflated size, which is what reading this chapter
        // should inflate.
        made.spineTexts.push_back(text.empty() ? u"?" : text);
        made.readableBytes += xhtml.size();
    }
    // A spine item the reader is to refuse.
    void refused() { made.spineTexts.push_back(u""); }
};

} // namespace

// The record's offset is taken before the header is appended, so it points at this entry's header.
// The CRC and size describe the uncompressed bytes. The index returned lets a test edit the record
// through record(i).
size_t RawZip::add(const std::string& name, const std::string& bytes, bool stored, const std::string& localExtra) {
    Record r;
    r.name = name;
    r.method = stored ? 0 : 8;
    r.crc = crcOf(bytes);
    r.size = bytes.size();
    // A stored entry writes its bytes as given; any other entry is raw-deflated and marked method
    // 8.
    const std::string data = stored ? bytes : rawDeflated(bytes);
    r.compressedSize = data.size();
    r.localOffset = m_body.size();
    // localExtra is declared in the header and appended right after it, so the header and its
    // extra length agree here.
    m_body += rawLocalHeader(r, static_cast<uint16_t>(localExtra.size()));
    m_body += localExtra;
    m_body += data;
    m_records.push_back(std::move(r));
    return m_records.size() - 1;
}

// The CRC is taken over the bytes as given, and `size` is written as stated, so nothing is
// inflated or checked here.
size_t RawZip::addCompressed(const std::string& name, const std::string& bytes, uint16_t method, uint64_t size) {
    Record r;
    r.name = name;
    r.method = method;
    r.crc = crcOf(bytes);
    r.size = size;
    r.compressedSize = bytes.size();
    r.localOffset = m_body.size();
    m_body += rawLocalHeader(r, 0);
    m_body += bytes;
    m_records.push_back(std::move(r));
    return m_records.size() - 1;
}

void RawZip::addRaw(const std::string& bytes) {
    m_body += bytes;
}

// No bytes are written, so the record's offset and sizes say only what the caller set; they may
// point at another entry's header or nowhere.
size_t RawZip::addRecord(Record record) {
    m_records.push_back(std::move(record));
    return m_records.size() - 1;
}

// Each record becomes a 46-byte fixed header, then its name and its central extra field.
std::string RawZip::directory() const {
    std::string d;
    for (const Record& r : m_records) {
        rawPut(d, 0x02014b50, 4);
        rawPut(d, 0x031E, 2); // made by: Unix, 3.0
        // Records that carry an extra field (SizesPastFile's ZIP64 fields) state version 45 as
        // needed; the others state 20.
        rawPut(d, r.extra.empty() ? 20 : 45, 2);
        rawPut(d, r.flags, 2);
        rawPut(d, r.method, 2);
        rawPut(d, 0, 4);
        rawPut(d, r.crc, 4);
        // Values past 32 bits are clamped to 0xFFFFFFFF, the ZIP64 marker, so a record with a
        // larger value needs its extra field to say the real one.
        rawPut(d, std::min<uint64_t>(r.compressedSize, 0xFFFFFFFF), 4);
        rawPut(d, std::min<uint64_t>(r.size, 0xFFFFFFFF), 4);
        rawPut(d, r.name.size(), 2);
        rawPut(d, r.extra.size(), 2);
        rawPut(d, 0, 2); // comment
        rawPut(d, 0, 2); // disk
        // Internal attributes, then the 4-byte external attributes, both zero.
        rawPut(d, 0, 2);
        rawPut(d, 0, 4);
        rawPut(d, std::min<uint64_t>(r.localOffset, 0xFFFFFFFF), 4);
        d += r.name;
        d += r.extra;
    }
    return d;
}

// The layout is body, then the directory at offset m_body.size(), then any ZIP64 end record and
// locator, then the end record and the comment. makeCraftedZip computes its false records' offsets
// from this same order.
std::string RawZip::finish(const std::string& comment) const {
    const std::string d = directory();
    const uint64_t count = m_records.size();
    // A count past 16 bits takes ZIP64's record and its locator.
    std::string end;
    // For example, a count of 70000 writes the ZIP64 record with 70000 and an end record saying
    // 0xFFFF.
    if (count > 0xFFFF)
        end = zip64EndRecord(count, d.size(), m_body.size()) + zip64Locator(m_body.size() + d.size());
    return m_body + d + end + zipEndRecord(count, d.size(), m_body.size(), static_cast<uint16_t>(comment.size())) +
           comment;
}

// 56 bytes in all: the version made by and version needed (both 45), disk numbers of zero, entry
// counts on this disk and in total, then the directory's size and offset.
std::string zip64EndRecord(uint64_t count, uint64_t directoryBytes, uint64_t directoryAt) {
    std::string e;
    rawPut(e, 0x06064b50, 4);
    rawPut(e, 44, 8); // the record's size after this field
    rawPut(e, 45, 2);
    rawPut(e, 45, 2);
    rawPut(e, 0, 4);
    rawPut(e, 0, 4);
    rawPut(e, count, 8);
    rawPut(e, count, 8);
    rawPut(e, directoryBytes, 8);
    rawPut(e, directoryAt, 8);
    return e;
}

// Disk of the record, the record's offset, then one disk in total.
std::string zip64Locator(uint64_t recordAt) {
    std::string l;
    rawPut(l, 0x07064b50, 4);
    rawPut(l, 0, 4);
    rawPut(l, recordAt, 8);
    rawPut(l, 1, 4);
    return l;
}

// 22 bytes in all. The count is clamped to 16 bits and the size and offset to 32, which are the
// markers that send a reader to ZIP64.
std::string zipEndRecord(uint64_t count, uint64_t directoryBytes, uint64_t directoryAt, uint16_t commentBytes) {
    std::string e;
    rawPut(e, 0x06054b50, 4);
    rawPut(e, 0, 2);
    rawPut(e, 0, 2);
    rawPut(e, std::min<uint64_t>(count, 0xFFFF), 2);
    rawPut(e, std::min<uint64_t>(count, 0xFFFF), 2);
    rawPut(e, std::min<uint64_t>(directoryBytes, 0xFFFFFFFF), 4);
    rawPut(e, std::min<uint64_t>(directoryAt, 0xFFFFFFFF), 4);
    rawPut(e, commentBytes, 2);
    return e;
}

// Negative window bits give raw deflate with no zlib header or trailer, as zip entries carry it.
std::string rawDeflated(const std::string& bytes) {
    z_stream z{};
    // A kernel of megabytes of one byte deflates as well, and far sooner, as runs.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, bytes.size() > (1u << 20) ? Z_RLE : Z_DEFAULT_STRATEGY);
    // Sizing the output by deflateBound lets a single Z_FINISH call finish the stream; total_out
    // then trims the output to what was written.
    std::string out(deflateBound(&z, bytes.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// crc32(0, nullptr, 0) yields zlib's starting value for a fresh CRC.
uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The markup ends with "\n</body></html>\n", 16 bytes. makeCraftedZip's kernel inserts its filler
// that far from the end.
std::string chapterXhtml(const std::string& heading, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>章"
           "</title></head>\n<body><h2>" +
           heading + "</h2>\n" + body + "\n</body></html>\n";
}

void addEpubFrame(RawZip& zip, const std::vector<std::string>& spine, const std::vector<std::string>& others) {
    // The mimetype entry comes first and stored, as EPUB's container format expects.
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml", kRawContainer);
    std::string manifest, refs;
    size_t n = 0;
    // Ids count up as i1, i2 and so on across spine entries, then others, so each manifest item's
    // id is unique. Only spine entries also get an itemref.
    auto item = [&](const std::string& entry) {
        const std::string id = "i" + std::to_string(++n);
        manifest += "<item id=\"" + id + "\" href=\"" + rawHref(entry) + "\" media-type=\"" +
                    (rawIsPicture(entry) ? "image/png" : "application/xhtml+xml") + "\"/>\n";
        return id;
    };
    for (const auto& entry : spine)
        refs += "<itemref idref=\"" + item(entry) + "\"/>\n";
    for (const auto& entry : others)
        item(entry);
    zip.add("OEBPS/content.opf",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
            "unique-identifier=\"id\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier "
            "id=\"id\">urn:uuid:crafted-zip</dc:identifier><dc:title>拼造</dc:title><dc:language>zh</dc:language>"
            "</metadata>\n<manifest>\n" +
                manifest + "</manifest>\n<spine>\n" + refs + "</spine>\n</package>\n");
}

std::optional<CraftedZip> makeCraftedZip(const std::filesystem::path& path, const ZipCraftOptions& o,
                                         std::string* problem) {
    // Each case below adds the frame, fills spineTexts in spine order, and may leave a comment.
    // Every case that does not return early shares the finish and write at the end.
    Making m;
    m.made.path = path.string();
    RawZip& zip = m.zip;
    std::string comment;
    // The kernel: a chapter of `inflated` bytes, most of them one character.
    auto kernel = [&o]() {
        std::string text = chapterXhtml("核", "<p>");
        // The filler goes just before the closing 16 bytes, so the chapter totals exactly
        // `inflated` bytes, or stays as it is when already longer.
        text.insert(text.size() - 16, std::string(o.inflated > text.size() ? o.inflated - text.size() : 0, 'a'));
        return text;
    };
    switch (o.craft) {
    case ZipCraft::FalseRecordsToDirectory:
    case ZipCraft::FalseRecordsNowhere:
    case ZipCraft::FalseRecordsOneTooMany:
    case ZipCraft::FalseRecordsShadows: {
        if (o.count < 7) {
            rawProblem(problem, "a book of false records holds at least 7 entries");
            return std::nullopt;
        }
        // The frame, the three chapters and any numbered fillers bring the records to exactly
        // o.count, so the directory holds o.count entries.
        addEpubFrame(zip, {"OEBPS/text/first.xhtml", "OEBPS/text/second.xhtml", "OEBPS/text/last.xhtml"});
        m.plainFirst();
        m.chapter("OEBPS/text/second.xhtml", chapterXhtml("第二章", "<p>钟鼓馔玉不足贵。</p>"),
                  u"第二章\n\n　　钟鼓馔玉不足贵。\n");
        m.plainLast();
        for (size_t i = zip.recordCount(); i < o.count; ++i)
            zip.add(numbered("OEBPS/misc/f", i, ".txt"), "。", true);
        // Copies of the directory before the real one, each ended by bytes
        // that are no entry's.
        const std::string d = zip.directory();
        std::vector<uint64_t> shadows;
        if (o.craft == ZipCraft::FalseRecordsShadows)
            for (int k = 0; k < 8; ++k) {
                shadows.push_back(zip.offset());
                // Each copy is followed by 4 zero bytes, so a walk that expects one more record
                // reads bytes that belong to no entry.
                zip.addRaw(d + std::string(4, '\0'));
            }
        // The real record's comment: false records end to end, each with
        // what it needs of ZIP64 before it when the count needs it.
        const bool zip64 = o.count > 0xFFFF;
        const uint64_t directoryAt = zip.offset();
        const uint64_t realZip64At = directoryAt + d.size();
        // Room for the real ZIP64 end record (56 bytes) and locator (20) when the count needs
        // them; the real 22-byte end record follows.
        const uint64_t realAt = realZip64At + (zip64 ? 56 + 20 : 0);
        // The real end record's comment is padded to exactly 0xFFFF bytes at the end, so every
        // false record can state a comment length that runs to this file end.
        const uint64_t fileEnd = realAt + 22 + 0xFFFF;
        // A fixed seed makes the random fields of FalseRecordsNowhere the same on every run.
        uint64_t seed = 0x9E3779B97F4A7C15ull;
        auto next = [&seed]() {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            return seed;
        };
        while (true) {
            // The offset in the file where this group would start: after the real 22-byte end
            // record and the groups already in the comment.
            const uint64_t at = realAt + 22 + comment.size();
            std::string group;
            if (o.craft == ZipCraft::FalseRecordsToDirectory) {
                if (zip64)
                    group += zip64Locator(realZip64At);
            } else if (o.craft == ZipCraft::FalseRecordsOneTooMany) {
                if (zip64)
                    group += zip64EndRecord(o.count + 1, at - directoryAt, directoryAt) + zip64Locator(at);
            }
            const uint64_t recordAt = at + group.size();
            // Stops before a group would push the comment past 0xFFFF; the resize below pads what
            // remains.
            if (comment.size() + group.size() + 22 > 0xFFFF)
                break;
            // The comment length that makes this false record end exactly at fileEnd.
            const auto rest = static_cast<uint16_t>(fileEnd - recordAt - 22);
            if (o.craft == ZipCraft::FalseRecordsShadows) {
                // Shadow groups are 22 bytes each with no ZIP64 prefix, so comment.size() / 22 is
                // the index of the copy this record names. The loop stops after the 8 copies.
                if (comment.size() / 22 >= shadows.size())
                    break;
                // Claims one more entry than the copy holds, and 46 bytes more than the copy (one
                // fixed record header).
                group += zipEndRecord(o.count + 1, d.size() + 46, shadows[comment.size() / 22], rest);
            } else if (o.craft == ZipCraft::FalseRecordsToDirectory)
                group += zipEndRecord(zip64 ? 0xFFFF : o.count, d.size(), directoryAt, rest);
            else if (o.craft == ZipCraft::FalseRecordsOneTooMany)
                group += zip64 ? zipEndRecord(0xFFFF, 0xFFFFFFFF, directoryAt, rest)
                               : zipEndRecord(o.count + 1, recordAt - directoryAt, directoryAt, rest);
            else
                group += zipEndRecord(next() & 0xFFFF, next() & 0xFFFFFFFF, next() & 0xFFFFFFFF,
                                      static_cast<uint16_t>(next()));
            comment += group;
        }
        comment.resize(0xFFFF, '\0');
        m.made.opens = o.craft != ZipCraft::FalseRecordsShadows;
        break;
    }
    case ZipCraft::OneKernel:
    case ZipCraft::KernelBehindHeaders: {
        std::vector<std::string> spine = {"OEBPS/text/first.xhtml"};
        for (size_t i = 0; i < o.count; ++i)
            spine.push_back(numbered("OEBPS/text/k", i, ".xhtml"));
        spine.push_back("OEBPS/text/last.xhtml");
        addEpubFrame(zip, spine);
        m.plainFirst();
        const std::string text = kernel();
        const std::string data = rawDeflated(text);
        // Every chapter record copies this CRC, size and compressed size, so each one states the
        // kernel's bytes truly except for its name.
        RawZip::Record shared;
        shared.crc = crcOf(text);
        shared.size = text.size();
        shared.compressedSize = data.size();
        if (o.craft == ZipCraft::OneKernel) {
            // The kernel's own entry, then records for every chapter on its header.
            shared.localOffset = zip.offset();
            zip.add("OEBPS/text/kernel.xhtml", text);
            for (size_t i = 1; i + 1 < spine.size(); ++i) {
                RawZip::Record r = shared;
                r.name = spine[i];
                zip.addRecord(r);
                m.refused();
            }
        } else {
            // Each chapter's local header, its extra field reaching over the
            // headers after it to the kernel's bytes.
            const uint64_t headerBytes = 30 + spine[1].size();
            // The first header's extra field reaches over the other count−1 headers and must fit
            // 16 bits. At 54 bytes a header, 1000 records need 53946 bytes and fit, while 20000
            // need 1079946 and are refused.
            if (headerBytes * (o.count - 1) > 0xFFFF) {
                rawProblem(problem, "too many headers for one extra field to reach over");
                return std::nullopt;
            }
            // The kernel's deflated bytes start after all count headers.
            const uint64_t first = zip.offset(), dataAt = first + headerBytes * o.count;
            for (size_t i = 1; i + 1 < spine.size(); ++i) {
                RawZip::Record r = shared;
                r.name = spine[i];
                r.localOffset = zip.offset();
                // The extra length for the header at index j is headerBytes × (count−1−j), which
                // is exactly the headers that follow it, so every header leads to dataAt.
                zip.addRaw(rawLocalHeader(r, static_cast<uint16_t>(dataAt - r.localOffset - headerBytes)));
                zip.addRecord(r);
                m.refused();
            }
            zip.addRaw(data);
        }
        m.plainLast();
        break;
    }
    case ZipCraft::PairsOverlapStated:
    case ZipCraft::PairsOverlapInLocal: {
        const bool local = o.craft == ZipCraft::PairsOverlapInLocal;
        // A long name, longer than a small chapter's deflated bytes: its
        // least room ends before the next header, so only its local header
        // tells where its bytes are.
        auto longName = [](const char* folder, const char* stem, size_t i, const char* suffix) {
            // The 240 'x' characters make the name long enough that the pair's deflated bytes must
            // be shorter than it, as checked in pair.
            std::string name = numbered(folder, i, "-");
            name += std::string(240, 'x');
            return name + stem + suffix;
        };
        const std::string firstPicture = local ? longName("OEBPS/images/a", "", 0, ".png") : "OEBPS/images/a.png";
        std::vector<std::string> spine = {"OEBPS/text/first.xhtml", "OEBPS/text/second.xhtml"}, firsts, seconds;
        for (size_t i = 0; i < o.count; ++i) {
            firsts.push_back(local ? longName("OEBPS/text/a", "", i, ".xhtml") : numbered("OEBPS/text/a", i, ".xhtml"));
            seconds.push_back(numbered("OEBPS/text/b", i, ".xhtml"));
            spine.push_back(firsts.back());
            spine.push_back(seconds.back());
        }
        spine.push_back("OEBPS/text/last.xhtml");
        addEpubFrame(zip, spine, {firstPicture, "OEBPS/images/b.png"});
        m.plainFirst();
        // Spine index 1 is the second chapter, which shows the first picture once. Its text is
        // empty, so spineTexts marks it refused.
        m.made.pictureChapter = 1;
        m.made.pictureUses = 1;
        m.made.altText = "图甲";
        m.chapter("OEBPS/text/second.xhtml",
                  chapterXhtml("第二章", "<p>图前</p><p><img src=\"../" + rawHref(firstPicture) +
                                             "\" alt=\"图甲\"/></p><p>图后</p>"),
                  u"");
        // Each pair: the first claims bytes that are the second's.
        auto pair = [&](const std::string& a, const std::string& aBytes, const std::string& b,
                        const std::string& bBytes) -> bool {
            if (!local) {
                const size_t ai = zip.add(a, aBytes);
                // The 40 extra bytes run past the first's data into the second's local header,
                // which follows directly.
                zip.record(ai).compressedSize += 40; // into the second's header
                zip.add(b, bBytes);
                return true;
            }
            // The first's local header holds the second's in its extra
            // field, so its bytes are the second's.
            RawZip::Record second;
            second.name = b;
            second.crc = crcOf(bBytes);
            second.size = bBytes.size();
            const std::string data = rawDeflated(bBytes);
            second.compressedSize = data.size();
            // Fails the pair, as the long-name comment requires, when the second's deflated bytes
            // are not shorter than the first's name.
            if (second.compressedSize >= a.size())
                return false;
            RawZip::Record first = second;
            first.name = a;
            first.localOffset = zip.offset();
            const std::string secondHeader = rawLocalHeader(second, 0);
            // The first's declared extra field is exactly the second's header, so the first's data
            // starts where the second's data starts.
            zip.addRaw(rawLocalHeader(first, static_cast<uint16_t>(secondHeader.size())));
            second.localOffset = zip.offset();
            zip.addRaw(secondHeader);
            zip.addRaw(data);
            zip.addRecord(first);
            zip.addRecord(second);
            return true;
        };
        const std::string aPicture = pngPicture(8, 6), bPicture = pngPicture(6, 8);
        if (!pair(firstPicture, aPicture, "OEBPS/images/b.png", bPicture)) {
            rawProblem(problem, "a picture deflates past the long name");
            return std::nullopt;
        }
        for (size_t i = 0; i < o.count; ++i) {
            const std::string n = std::to_string(i + 1);
            const std::string aText = chapterXhtml("甲" + n, "<p>先</p>"), bText = chapterXhtml("乙" + n, "<p>后</p>");
            if (!pair(firsts[i], aText, seconds[i], bText)) {
                rawProblem(problem, "a chapter deflates past the long name");
                return std::nullopt;
            }
            // The first of each pair is refused in both crafts. Only in the local case is the
            // second read, with the text its XHTML gives.
            m.refused();
            if (local) {
                const std::u16string heading = u"乙" + std::u16string(n.begin(), n.end());
                m.made.spineTexts.push_back(heading + u"\n\n　　后\n");
                m.made.readableBytes += bText.size();
            } else {
                m.refused();
            }
        }
        m.plainLast();
        break;
    }
    case ZipCraft::IntoDirectoryStated:
    case ZipCraft::IntoDirectoryMoved: {
        // The crafted chapter is the last entry before the directory.
        addEpubFrame(zip, {"OEBPS/text/first.xhtml", "OEBPS/text/over.xhtml", "OEBPS/text/last.xhtml"});
        m.plainFirst();
        // This entry in spineTexts stands for over.xhtml, keeping spine order even though its
        // entry is added after last.xhtml.
        m.refused();
        m.plainLast();
        const std::string over = chapterXhtml("越", "<p>越界</p>");
        if (o.craft == ZipCraft::IntoDirectoryStated) {
            // Its stated bytes run 40 bytes into the directory.
            const size_t i = zip.add("OEBPS/text/over.xhtml", over);
            zip.record(i).compressedSize += 40;
        } else {
            // Its local extra field moves its bytes past the last entry's:
            // there lies only the directory.
            RawZip::Record r;
            r.name = "OEBPS/text/over.xhtml";
            r.crc = crcOf(over);
            r.size = over.size();
            r.compressedSize = 8;
            r.localOffset = zip.offset();
            // Only 16 bytes are written after a header declaring 40 bytes of extra, so the extra
            // field, and the 8 bytes said to follow it, lie in the directory finish appends.
            zip.addRaw(rawLocalHeader(r, 40) + std::string(16, 'x')); // 24 of its 40 extra bytes are the directory's
            zip.addRecord(r);
        }
        break;
    }
    case ZipCraft::SizesPastFile: {
        const size_t lies = 7;
        std::vector<std::string> spine = {"OEBPS/text/first.xhtml"};
        for (size_t i = 0; i < lies; ++i)
            spine.push_back(numbered("OEBPS/text/s", i, ".xhtml"));
        spine.push_back("OEBPS/text/last.xhtml");
        addEpubFrame(zip, spine);
        m.plainFirst();
        std::vector<size_t> r;
        for (size_t i = 0; i < lies; ++i) {
            const std::string text = chapterXhtml("谎" + std::to_string(i), "<p>所言非实。</p>");
            // Index 3 is stored, so its record can state sizes that differ while its method says
            // no compression.
            r.push_back(zip.add(spine[i + 1], text, i == 3));
            m.refused();
        }
        // A ZIP64 extended-information field: header id 1, its data length (8 per value), then
        // each value in order. The uncompressed size comes first, then the compressed size.
        auto field64 = [](std::initializer_list<uint64_t> values) {
            std::string f;
            rawPut(f, 0x0001, 2);
            rawPut(f, values.size() * 8, 2);
            for (uint64_t v : values)
                rawPut(f, v, 8);
            return f;
        };
        zip.record(r[0]).compressedSize = 0x7FFFFFF0;                          // past the file
        zip.record(r[1]).localOffset = 0xFFFFFF00;                             // past the directory
        zip.record(r[2]).size = zip.record(r[2]).compressedSize * 2000;        // more than deflate makes
        zip.record(r[3]).size += 1;                                            // stored, its sizes differ
        zip.record(r[4]).size = 0xFFFFFFFF;                                    // ZIP64 without its field
        const uint64_t realSize = zip.record(r[5]).size;
        zip.record(r[5]).size = 0xFFFFFFFF;
        zip.record(r[5]).compressedSize = 0xFFFFFFFF;
        zip.record(r[5]).extra = field64({realSize, 1ull << 62});              // ZIP64 past any file
        zip.record(r[6]).size = 0xFFFFFFFF;
        zip.record(r[6]).compressedSize = 0xFFFFFFFF;
        zip.record(r[6]).extra = field64({1000});                              // ZIP64 field too short
        m.plainLast();
        break;
    }
    case ZipCraft::ManyNames: {
        addEpubFrame(zip, {"OEBPS/text/first.xhtml", "OEBPS/text/names.xhtml", "OEBPS/text/last.xhtml"},
                     {"OEBPS/images/real.png"});
        m.plainFirst();
        std::string body;
        // Each missing picture gets the same alt text, which altText below names.
        for (size_t i = 0; i < o.misses; ++i)
            body += "<p><img src=\"" + numbered("../images/m", i, ".png") + "\" alt=\"缺\"/></p>\n";
        // Named in another case than the zip's: found all the same.
        body += "<p><img src=\"../IMAGES/Real.PNG\" alt=\"真\"/></p>\n";
        m.made.pictureChapter = 1;
        m.made.pictureUses = 1;
        m.made.altText = "缺";
        m.chapter("OEBPS/text/names.xhtml", chapterXhtml("第二章", body), u"");
        m.plainLast();
        zip.add("OEBPS/images/real.png", pngPicture(12, 9), true);
        // Numbered stored entries bring the total to count, unless the book's own entries already
        // reach it.
        for (size_t i = zip.recordCount(); i < o.count; ++i)
            zip.add(numbered("OEBPS/images/f", i, ".png"), "。", true);
        break;
    }
    }
    // Only the FalseRecords cases leave a comment; the others finish with an empty one.
    const std::string bytes = zip.finish(comment);
    if (!rawWrite(path, bytes, problem))
        return std::nullopt;
    m.made.fileBytes = bytes.size();
    // This counts records, so records that share or lack bytes each count as an entry.
    m.made.entries = zip.recordCount();
    return std::move(m.made);
}

std::optional<CraftedZip> makeUnreadMethodsZip(const std::filesystem::path& path, const std::string& pattern,
                                               size_t paragraphs, std::string* problem) {
    // Unread chapters take these methods in turn, counting only 'U' items, so the first three get
    // 12, 14 and 93.
    static const uint16_t kMethods[] = {12, 14, 93};
    static const char* const kVerses[] = {kFirstWords, kLastWords, "云腾致雨，露结为霜。金生丽水，玉出昆冈。",
                                          "剑号巨阙，珠称夜光。果珍李柰，菜重芥姜。"};
    Making m;
    m.made.path = path.string();
    std::vector<std::string> spine;
    for (size_t i = 0; i < pattern.size(); ++i)
        spine.push_back(numbered("OEBPS/text/c", i + 1, ".xhtml"));
    addEpubFrame(m.zip, spine);
    size_t unread = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const std::string heading = "第" + std::to_string(i + 1) + "章";
        std::string body;
        std::u16string text = core::text::toUtf16Lenient(heading) + u"\n\n";
        for (size_t k = 0; k < paragraphs; ++k) {
            // Verses rotate with both the chapter and the paragraph, so neighbouring chapters read
            // differently.
            const char* verse = kVerses[(i + k) % std::size(kVerses)];
            body += std::string("<p>") + verse + "</p>";
            // The expected text gives each paragraph two ideographic spaces before it and a
            // newline after, mirroring the body's <p> elements.
            text += u"\u3000\u3000" + core::text::toUtf16Lenient(verse) + u"\n";
        }
        const std::string xhtml = chapterXhtml(heading, body);
        if (pattern[i] == 'U') {
            // Deflated bytes stand for the method's: the reader must not
            // try them whatever they are.
            m.zip.addCompressed(spine[i], rawDeflated(xhtml), kMethods[unread++ % std::size(kMethods)], xhtml.size());
            m.refused();
        } else {
            m.chapter(spine[i], xhtml, text);
        }
    }
    // No comment, so the end record closes the file.
    const std::string bytes = m.zip.finish();
    if (!rawWrite(path, bytes, problem))
        return std::nullopt;
    m.made.fileBytes = bytes.size();
    m.made.entries = m.zip.recordCount();
    return std::move(m.made);
}

} // namespace pw::test
