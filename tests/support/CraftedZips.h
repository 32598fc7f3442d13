#pragma once

// Zip files laid out byte by byte, for the shapes no honest writer makes: a
// comment full of false end-of-directory records, directory entries that
// share one deflated kernel or overlap, counts and sizes past the file, tens
// of thousands of names. ZipWriter (libzip) cannot lie this way.
//
// The books are EPUB books whose spine starts and ends with a plain chapter
// (kCraftedPlainFirst, kCraftedPlainLast), so a test can say what the book
// around the crafted entries reads as.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pw::test {

// A zip written as it is laid out: each entry's local header and bytes where
// it is added, then a directory of records a test may make lie, then the end
// record and its comment.
class RawZip {
public:
    struct Record {
        std::string name;
        uint16_t method = 8; // 0 stored, 8 deflated
        uint16_t flags = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0, size = 0, localOffset = 0;
        std::string extra; // the record's extra field
    };

    // An entry: its local header (with localExtra as its extra field), then
    // its bytes, deflated unless stored; its record states them truly.
    size_t add(const std::string& name, const std::string& bytes, bool stored = false,
               const std::string& localExtra = {});
    // An entry whose bytes, as given, are said to be compressed by that
    // method (12 bzip2, 14 LZMA, 93 zstd...), in its local header and its
    // record alike; `size` the size it states inflated.
    size_t addCompressed(const std::string& name, const std::string& bytes, uint16_t method, uint64_t size);
    // Bytes of no entry.
    void addRaw(const std::string& bytes);
    // A record alone, its local header and bytes another's or none.
    size_t addRecord(Record record);
    Record& record(size_t i) { return m_records.at(i); }
    size_t recordCount() const { return m_records.size(); }
    // Where the next bytes go.
    uint64_t offset() const { return m_body.size(); }
    const std::string& body() const { return m_body; }
    // The records as a central directory.
    std::string directory() const;
    // The whole file: body, directory, end record, comment.
    std::string finish(const std::string& comment = {}) const;

private:
    std::string m_body;
    std::vector<Record> m_records;
};

// An end-of-central-directory record.
std::string zipEndRecord(uint64_t count, uint64_t directoryBytes, uint64_t directoryAt, uint16_t commentBytes);
// ZIP64's end record and the locator that says where it is.
std::string zip64EndRecord(uint64_t count, uint64_t directoryBytes, uint64_t directoryAt);
std::string zip64Locator(uint64_t recordAt);
// Raw deflate (no zlib header), at the best compression.
std::string rawDeflated(const std::string& bytes);
uint32_t crcOf(const std::string& bytes);

// The frame of a book: mimetype, the container and a package whose spine
// lists the given entries in order (pictures among them by their extension),
// with other entries in its manifest too.
void addEpubFrame(RawZip& zip, const std::vector<std::string>& spine, const std::vector<std::string>& others = {});
// A chapter's XHTML: a heading, then the body's markup.
std::string chapterXhtml(const std::string& heading, const std::string& body);

enum class ZipCraft {
    // The comment (64 KB) is false end records, each ...
    FalseRecordsToDirectory, // ... naming the real directory, its comment ending the file
    FalseRecordsNowhere,     // ... of fields that fit no file
    FalseRecordsOneTooMany,  // ... naming the directory with one entry more, ending where the record stands
    FalseRecordsShadows,     // ... naming one of 8 copies of the directory left before it, with one entry
                             // more than each holds: every copy a walk of its own (the real record last)
    // Directory records on one deflated kernel of `inflated` bytes: ...
    OneKernel,           // ... `count` records on its one local header
    KernelBehindHeaders, // ... `count` local headers whose extra fields reach over the rest to it
    // Chapters in `count` pairs (and a picture pair): ...
    PairsOverlapStated,  // ... the first's stated bytes run into the second's local header
    PairsOverlapInLocal, // ... the first's local extra field moves its bytes onto the second's
    // The last entry before the directory runs into it: ...
    IntoDirectoryStated, // ... by its stated bytes
    IntoDirectoryMoved,  // ... by its local extra field
    // Entries whose directory records state what the file cannot hold.
    SizesPastFile,
    // `count` entries, and a chapter naming `misses` pictures the book lacks.
    ManyNames,
};

struct CraftedZip {
    std::string path;
    uint64_t fileBytes = 0;
    // Every entry the zip lists.
    uint64_t entries = 0;
    // The spine as written: a chapter's text; empty where the reader is to
    // say "读取章节失败"; "?" for the chapter the test looks at itself.
    std::vector<std::u16string> spineTexts;
    // Whether the book is a zip at all: false when its directory cannot hold.
    bool opens = true;
    // What reading every chapter should inflate at most: the plain ones.
    uint64_t readableBytes = 0;
    // The chapter that names pictures (ManyNames, the pairs), its picture
    // uses, and the alt text a picture it cannot show leaves.
    size_t pictureChapter = 0;
    size_t pictureUses = 0;
    std::string altText;
};

struct ZipCraftOptions {
    ZipCraft craft = ZipCraft::FalseRecordsToDirectory;
    // Entries (FalseRecords*, ManyNames), records on the kernel, pairs.
    size_t count = 20000;
    uint64_t inflated = 60ull << 20;
    size_t misses = 20000;
};

std::optional<CraftedZip> makeCraftedZip(const std::filesystem::path& path, const ZipCraftOptions& options,
                                         std::string* problem = nullptr);

// A book whose spine follows `pattern`: 'R' a chapter the reader reads
// ("第N章", N counting every item, over `paragraphs` paragraphs of its own
// verse), 'U' one whose entry says it is compressed by a method the reader
// does not read: bzip2, LZMA and zstd (12, 14, 93) in turn. Its spineTexts
// are the R chapters' texts, empty for the U ones.
std::optional<CraftedZip> makeUnreadMethodsZip(const std::filesystem::path& path, const std::string& pattern,
                                               size_t paragraphs = 1, std::string* problem = nullptr);

} // namespace pw::test
