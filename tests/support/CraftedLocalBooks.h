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

enum class CraftedIndex {
    Oversized,        // 200,000 entries of a book's titles: some 24 MB
    OneEntryTooMany,  // 20,001 short entries, well under the size an index may have
    FullList,         // 20,000 entries each with a 29-unit title: what a full index is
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
};

struct CraftedUmdBook {
    std::string path;
    // The file's size (holes included) and the bytes it really holds.
    uint64_t bytes = 0;
    uint64_t written = 0;
    // The whole text, chapter after chapter, as the book reads.
    std::u16string text;
    // The chapters the offsets block states.
    uint64_t chaptersStated = 0;
};

std::optional<CraftedUmdBook> makeCraftedUmd(const std::filesystem::path& path, CraftedUmd kind, size_t count,
                                             std::string* problem = nullptr);

} // namespace pw::test
