#pragma once

#include "reading/ReadingLimits.h"
#include "reading/txt/TxtChapterEntry.h"
#include "reading/txt/TxtNulRuns.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::core {
class FileHandle;
}

namespace pw {

// A plain-text book of any size, read in chunks of about 20 KB that end at a
// line end, so a chunk never splits a line or a character. A line longer than
// a chunk is read with it, up to limits::kTxtChunkBytes: a longer line is read
// in pieces of at most that many bytes, each ending on a character and the
// next beginning there, so no read of a book reads or decodes more than that,
// however its lines run.
//
// A book's encoding, load-all mode and the start of the chunk shown last
// belong to that book (by path): a TxtFile object is a short-lived reader,
// made anew for every chunk, that picks them up from the book it reads; a
// chapter scan of one book is never confused by another book opened
// meanwhile. Chunk texts are UTF-16; byte offsets are 64-bit.
class TxtFile {
public:
    enum class Encoding { Utf8, Gb18030, Utf16Le, Utf16Be };

    static constexpr int kPhoneBlockLength = 20480;
    static constexpr int kTabletBlockLength = 30720;
    // The chapter-title pattern of the scan.
    static const std::u16string_view kChapterTitlePattern;
    static constexpr const char* kIndexExtension = ".index";

    // A spot of a chunk's text that stands for bytes the encoding does not
    // read (a damaged sequence, or a character cut short at the end of the
    // file): one U+FFFD at UTF-16 index `index` in place of `bytes` bytes.
    // Or, `leftOut`, a run of NUL bytes, which are no text: nothing stands
    // for its `bytes` bytes, and the text after them is at `index` (listed
    // before a U+FFFD at the same index, which follows them in the file).
    // Kept with the chunk shown, so a page's byte range stays true to the file.
    struct Repair {
        int64_t index = 0;
        int64_t bytes = 0;
        bool leftOut = false;
        friend bool operator==(const Repair&, const Repair&) = default;
    };

    // The text of `bytes`: what does not decode becomes U+FFFD, one for each
    // damaged sequence, and NULs (U+0000) are left out, each listed in
    // `repairs` (emptied first). A book with a few bad bytes thus reads whole
    // and keeps its byte positions.
    static std::u16string decodeRepairing(std::string_view bytes, Encoding encoding, std::vector<Repair>& repairs);
    // The repairs of the chunk most recently read for display.
    static std::vector<Repair> getChunkRepairs(const std::string& path);

    TxtFile() = default;

    // Finds the encoding from a sample of the file and whether it fits one
    // chunk, and the runs of NUL bytes it is known to hold (txtnul::NulMap);
    // the bookshelf refuses a book that is empty or cannot decode.
    void loadTxtFile(const std::string& path);
    static bool isLoadAllContent(const std::string& path);
    static int64_t getChunkStartOffset(const std::string& path);

    // A book's text without its NUL bytes, for a percent and a jump by
    // percent (the runs found when it was opened; a book not opened, or
    // without any, is its bytes): the text bytes before file offset
    // `offset`, the file offset of text byte `text`, and the file offset
    // just past its last byte of text.
    static int64_t textBytesBefore(const std::string& path, int64_t offset);
    static int64_t fileOffsetOfText(const std::string& path, int64_t text);
    static int64_t textEnd(const std::string& path, int64_t totalLength);
    // The chunk size: the tablet size when the device's interface idiom is
    // the tablet's.
    int getBlockLength() const;

    // Each answers the start of the next chunk (or -1 on failure, 0 past the
    // end); `content` is nullopt when nothing could be read, and bytes that do
    // not decode are repaired (see decodeRepairing). The chunk start and its
    // repairs are recorded only for a chunk that was read.
    //
    // NUL bytes are no text: a chunk begins past a run of them at its start
    // (the hole of a sparse file passed over unread) and ends where a hole
    // begins; a chunk that holds nothing but NULs (to the end of the file,
    // or past the stored NULs one read reads) is an empty text, and answers
    // where the NULs end or the read stopped.
    int64_t getContent(int64_t startOffset, std::optional<std::u16string>& content);
    int64_t getContent(int64_t startOffset, bool computeStartOffset, std::optional<std::u16string>& content);
    int64_t getNextBlockContentWithStart(int64_t startOffset, int64_t totalLength, const std::string& path,
                                         std::optional<std::u16string>& content);
    // The chunk that ends at byte `endOffset`; answers the end offset for the
    // next backward read (0 at the start of the file).
    int64_t getPrevBlockContentWithStart(int64_t endOffset, int64_t totalLength, const std::string& path,
                                         std::optional<std::u16string>& content);
    // The chunk for a jump to byte `offset` and the position to show in it
    // (-1 for its first page, where the offset lies in a line longer than a
    // chunk and the chunk begins inside that line).
    int64_t goToContent(int64_t offset, const std::string& path, int64_t totalLength,
                        std::optional<std::u16string>& content, int64_t& pos);

    // The file bytes of a page: `chunk` is the text of the chunk last read for
    // display, `page` the page's text starting at UTF-16 index `position`.
    static bool computebStartAndbEndOffsetInFile(const std::string& path, std::u16string_view chunk,
                                                 std::u16string_view page, int64_t position, int64_t totalLen,
                                                 int64_t& bStart, int64_t& bEnd);

    // The chapter scan over the whole file, chunk by chunk; `report` hears the
    // fraction done after each chunk. The scan ends once it holds
    // `maxChapters` titles, the book's first ones: those a list shows and
    // one past them, which tells a book with more from one with exactly as
    // many.
    std::vector<TxtChapterEntry> parseChaptersWithTxtFilePath(const std::string& path, int64_t totalLength,
                                                              const std::function<void(float)>& report,
                                                              size_t maxChapters = limits::kTxtIndexEntries);
    static void searchChaptersInBlock(std::u16string_view block, int64_t offset, std::u16string_view regex,
                                      std::vector<TxtChapterEntry>& chaptersInfo);

    // Line ends. `begin` is the last byte of the first line end at or after
    // `offset` (0 for offset 0), `end` the last byte of the line end after it.
    // Each is looked for as far as a chunk may reach: no line end within that
    // reach of `offset` answers false, and for a next line longer than that,
    // `end` is where a chunk of it would end.
    bool getBackwardNextLineWithOffset(int64_t offset, core::FileHandle& file, int64_t& beginOffset,
                                       int64_t& endOffset);
    int64_t computeSafeOffsetFrom(int64_t start, int64_t chunkSize, core::FileHandle& file);
    int64_t computeSafeOffsetTo(int64_t end, int64_t chunkSize, core::FileHandle& file);

    const std::string& filePath() const { return m_filePath; }
    const std::string& fileNameWithoutExtension() const { return m_fileNameWithoutExtension; }
    Encoding encoding() const { return m_encoding; }
    bool canDecode() const { return m_canDecode; }
    int64_t totalLength() const { return m_totalLength; }

    static const char* charsetName(Encoding encoding);
    static std::string indexPathFor(const std::string& path) { return path + kIndexExtension; }

private:
    // Takes over the book's state for a fresh reader.
    void adoptBook(const std::string& path, int64_t totalLength);
    void recordChunkStart(int64_t offset, std::vector<Repair> repairs = {}) const;
    bool loadAll() const;
    // Bytes of one line end in this encoding (2 for UTF-16).
    int64_t lineEndWidth() const;
    // First byte of the first line end at or after `from` that starts before
    // `before` and before the first hole after `from`, or -1 when none does.
    int64_t findLineEnd(core::FileHandle& file, int64_t from, int64_t before = INT64_MAX) const;
    // First byte of the last line end that starts before `before` and at or
    // after `floor`, or -1.
    int64_t findLineEndBefore(core::FileHandle& file, int64_t before, int64_t floor) const;
    // The length of a piece of a line longer than a chunk, from `start`: the
    // most a chunk holds, to the end of its last whole character; -1 when the
    // bytes cannot be read.
    int64_t longLineCut(core::FileHandle& file, int64_t start) const;
    // The first character that begins in bytes `from` to `end` of a line
    // longer than a chunk, `end` the last byte of a character (see
    // txtbytes::firstCharacterStart).
    int64_t longLineStart(core::FileHandle& file, int64_t from, int64_t end) const;
    // The first character at or after a jump's offset inside such a line.
    int64_t jumpStart(core::FileHandle& file, int64_t offset) const;
    // Back past the NUL bytes that end at `end`: where the text ends, or
    // that nothing but NULs does, or where the stored NULs a read may read
    // end (txtnul::backward).
    txtnul::Skip skipNulsBack(core::FileHandle& file, int64_t end) const;
    // Where the first hole at or after `from` begins (the file's length for
    // none), asked of the file system once for a run of data: a reader reads
    // one book, and a scan hundreds of chunks of it.
    int64_t nextHole(core::FileHandle& file, int64_t from) const;
    // Nullopt only when the bytes cannot be read; damage is repaired.
    std::optional<std::u16string> readDecoded(core::FileHandle& file, int64_t offset, int64_t length,
                                              std::vector<Repair>& repairs) const;
    // getContent through a handle already open on the book: the chapter scan
    // reads hundreds of chunks through one.
    // `chunkStart`, when given, is where the chunk read begins.
    int64_t getContentThrough(core::FileHandle* file, int64_t startOffset, bool computeStartOffset,
                              std::optional<std::u16string>& content, int64_t* chunkStart = nullptr);
    std::optional<std::u16string> readWhole(std::vector<Repair>& repairs) const;

    std::string m_filePath;
    std::string m_fileNameWithoutExtension;
    Encoding m_encoding = Encoding::Utf8;
    bool m_canDecode = false;
    int64_t m_totalLength = 0;
    bool m_loadAll = false;
    // The run of data last asked about: no hole from m_dataFrom up to m_holeAt.
    mutable int64_t m_dataFrom = -1;
    mutable int64_t m_holeAt = -1;
};

} // namespace pw
