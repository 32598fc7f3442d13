#pragma once

// TXT and UMD books made by a hostile hand, and chapter indexes laid beside a
// TXT book by one: each small to make (a UMD block stated at 2 GB is a hole in
// a sparse file), each of a shape that would cost a reader that trusts it
// seconds, gigabytes or its life. A plain book of each format, of the same
// size, stands beside them for the benchmarks.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pw::test {

enum class CraftedTxt {
    EveryLineATitle, // `count` lines "第N章" and nothing else
    LongTitleLines,  // `count` lines "第N章" followed by 100 KB of text on the same line
    TitlesEveryKB,   // `count` chapters "第N章 标题" of some 1 KB of text each
    Plain,           // lines of text and no title, of about `count` KB
};

struct CraftedTxtBook {
    std::string path;
    uint64_t bytes = 0;
    // Title lines written (each one a chapter the scan would index).
    size_t titles = 0;
};

// UTF-8 books.
std::optional<CraftedTxtBook> makeCraftedTxt(const std::filesystem::path& path, CraftedTxt kind, size_t count,
                                             std::string* problem = nullptr);

// Books whose lines are longer than a chunk, in the encodings the reader knows.
enum class CraftedEncoding { Utf8, Gb18030, Utf16Le };

enum class CraftedLine {
    SparseLine,     // one line: 128 KB of text, a hole of `bytes` (zeros, NUL characters), 64 KB of text
    AsciiThenHole,  // 128 KB of ASCII, a hole of `bytes`, then a line of Chinese (UTF-8 only): no byte
                    // outside ASCII for all of the hole
    FewLineBreaks,  // a title, a line of `bytes`/3 of text, three short lines, a line of 2*`bytes`/3, a short line
    CombiningMarks, // one line: a letter, then `bytes` of combining marks (U+0300 and U+0301 by turns)
    FourByteGb,     // one line of `bytes` of one four-byte GB18030 character, U+20000 (GB18030 only)
    PlainLines,     // lines of some 500 bytes of text, `bytes` in all: a plain book of that size
    TitlesOneLine,  // one line of `bytes` of titles "第N章 ", a title every few bytes and no line end
    HoleThenBook,   // a hole of `bytes` (NULs), then 200 chapters "第N章 开始" of some 1 KB of lines each
    HolesBetween,   // 2,000 such chapters, each followed by a hole of `bytes` / 2,000
};

struct CraftedLineBook {
    std::string path;
    std::string charset; // as ICU names it
    // The file's size (holes included) and the bytes it really holds.
    uint64_t bytes = 0;
    uint64_t written = 0;
    // The text it begins and ends with.
    std::u16string head, tail;
};

std::optional<CraftedLineBook> makeCraftedLine(const std::filesystem::path& path, CraftedLine kind,
                                               CraftedEncoding encoding, uint64_t bytes,
                                               std::string* problem = nullptr);

enum class CraftedIndex {
    Oversized,        // 200,000 entries of a book's titles: some 24 MB
    OneEntryTooMany,  // 20,002 short entries (an index holds a list's 20,000 and one past them), well
                      // under the size an index may have
    FullList,         // 20,001 entries each with a 29-unit title: what a full index is
    LongTitles,       // ten entries whose titles are 100 KB each
    DeepNesting,      // arrays nested half a million deep, in some 7.5 MB
    BinaryRepeats,    // a binary property list naming one 10 KB string a million times
    PlacesPastTheBook // entries whose chunks start past the book's end
};

// Writes the index at `path` for a book of `bookLength` bytes; false when it
// cannot be written.
bool writeCraftedIndex(const std::filesystem::path& path, CraftedIndex kind, int64_t bookLength);

enum class CraftedUmd {
    OffsetsStated2GB,  // the chapter offsets' data block states 2 GB (zeros: every chapter at 0)
    TitlesStated2GB,   // `count` chapters whose titles' data block states 2 GB (zeros: empty titles)
    EndCountStated2GB, // `count` chapters whose content-end block counts half a billion blocks
    ManyChapters,      // `count` chapters of one short line each, each with its title
    LongTitles,        // `count` chapters, every title 255 bytes (the most a title holds)
    ManyEmptyChapters, // `count` chapters all at offset 0, the last one holding the text
    MoreTitlesThanChapters, // three chapters and `count` titles
    FewerTitlesThanChapters, // `count` chapters and three titles
    CoverStated2GB,    // `count` chapters and a cover whose data block states 2 GB
    Plain,             // `count` chapters of about 4 KB of text each
    // The text's own size, not the list's: content blocks of one character
    // each (32 KB deflate to some 60 bytes, more than 500:1).
    TinyBlocksOneChapter,   // one chapter over `count` content blocks of 32 KB, all '天'
    ChapterSpansAllContent, // two chapters, at 0 and at the last even offset a chapter can state, over
                            // `count` blocks, block k all of U+4E00 + k
    ChaptersEachLongerThanRead, // `count` chapters of 8 MB each (256 blocks), block k all of U+4E00 + k % 2048
    ContentLengthStated2GB, // `count` short chapters; the content's length is stated 2 GB
    UnreadableSpans,        // a chapter of one block, `count` chapters of 64 blocks whose 63rd is half a
                            // block (which no window may hold but last), a last chapter of one block
    FunctionBlocksBetween,  // three chapters, `count` function blocks of 5 bytes after the first content block
    BlockStated1GB,         // three chapters of 40 KB; the second content block's data stated 1 GB (a hole)
};

struct CraftedUmdBook {
    std::string path;
    // The file's size (holes included) and the bytes it really holds.
    uint64_t bytes = 0;
    uint64_t written = 0;
    // The whole text, chapter after chapter, as the book reads; empty for
    // books of blocks of one character, whose text is `runs`.
    std::u16string text;
    // The content as runs of one character (character, units), for books too
    // large to hold as text.
    std::vector<std::pair<char16_t, uint32_t>> runs;
    // The chapters the offsets block states.
    uint64_t chaptersStated = 0;
};

std::optional<CraftedUmdBook> makeCraftedUmd(const std::filesystem::path& path, CraftedUmd kind, size_t count,
                                             std::string* problem = nullptr);

// UMD books whose cover is a PNG (CraftedCovers.cpp, which makes the
// pictures for the EPUB books' covers too): of 8,000 x 8,000, past what a
// book's picture may state, as stripes in RGBA, a gradient in RGB and
// interlaced gray; and one of 4,000 x 4,000 within the limits. Each of a
// few hundred kilobytes, under the bytes a UMD cover may have.
enum class CraftedUmdCover {
    Png8000Stripes,
    Png8000Gradient,
    Png8000Interlaced,
    Png4000,
};

struct CraftedUmdCoverBook {
    std::string path;
    std::string title, author;
    std::string coverBytes;
    bool withinLimits = false;
};

std::optional<CraftedUmdCoverBook> makeCraftedUmdCover(const std::filesystem::path& path, CraftedUmdCover kind,
                                                       std::string* problem = nullptr);

} // namespace pw::test
