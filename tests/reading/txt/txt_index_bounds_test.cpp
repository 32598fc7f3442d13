// What a TXT book's chapter index may cost, whatever the book or whoever laid
// an index beside it: the scan of a book of titles indexes its first 20,000
// chapters in a file of a few megabytes, an index reads back in a few tens of
// megabytes at most, and an index the scan could not have written is no index.

#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "reading/txt/TxtIndexFile.h"
#include "support/CraftedLocalBooks.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::CraftedIndex;
using test::CraftedTxt;
using test::HeapPeak;

// Rows a contents list is of use with, a user's figure rather than the code's.
constexpr size_t kRowsAUserCanUse = 20000;
constexpr int64_t kMB = 1 << 20;

std::vector<TxtChapterEntry> scanAndIndex(const std::string& path) {
    TxtFile book;
    book.loadTxtFile(path);
    auto chapters = book.parseChaptersWithTxtFilePath(path, book.totalLength(), {});
    if (chapters.empty())
        chapters.push_back({TxtChapterParser::kWholeBookTitle, 0, 0});
    EXPECT_TRUE(TxtChapterParser::writeIndex(TxtFile::indexPathFor(path), chapters));
    return chapters;
}

// The word a contents list of a book with more chapters than it lists says.
const char* const kMoreThanListed = "章节过多，目录仅列出前20000章";

TEST(TxtIndexBounds, BooksOfTitlesIndexTheirFirstChaptersInAFewMegabytes) {
    struct Case {
        const char* what;
        CraftedTxt kind;
        size_t count;
        size_t rows;       // the rows a list shows
        const char* last;  // the last row's title
        const char* after; // the book's chapter after them, which the index keeps, or none
    };
    const Case cases[] = {
        {"a million lines, each a title", CraftedTxt::EveryLineATitle, 1'000'000, 20000, "第20000章", "第20001章"},
        {"one title too many", CraftedTxt::EveryLineATitle, 20'001, 20000, "第20000章", "第20001章"},
        {"as many titles as a list holds", CraftedTxt::EveryLineATitle, 20'000, 20000, "第20000章", nullptr},
        {"one title fewer", CraftedTxt::EveryLineATitle, 19'999, 19999, "第19999章", nullptr},
        {"25,000 chapters of a kilobyte", CraftedTxt::TitlesEveryKB, 25'000, 20000, "第20000章 标题",
         "第20001章 标题"},
        {"titles of 100 KB each", CraftedTxt::LongTitleLines, 60, 1, "正文首页", nullptr},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = test::makeCraftedTxt(dir / "book.txt", c.kind, c.count);
        ASSERT_TRUE(book);
        const std::string index = TxtFile::indexPathFor(book->path);
        fs::remove(index);
        HeapPeak peak;
        // The scan keeps no more chapters than the list shows, and one past
        // them that says there are more (counted in every build, where the
        // heap is not).
        EXPECT_LE(scanAndIndex(book->path).size(), kRowsAUserCanUse + 1);
        const auto rows = TxtChapterParser::readIndex(index, static_cast<int64_t>(book->bytes));
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), 32 * kMB);
        }
        ASSERT_TRUE(rows);
        EXPECT_LE(fs::file_size(index), static_cast<uintmax_t>(4 * kMB));
        // The index holds the listed chapters and, of a book with more, the
        // book's chapter after them, where a read from its place shows it.
        ASSERT_EQ(rows->size(), c.rows + (c.after ? 1 : 0));
        EXPECT_EQ((*rows)[c.rows - 1].title, c.last);
        if (c.after) {
            const TxtChapterEntry& next = rows->back();
            EXPECT_EQ(next.title, c.after);
            std::optional<std::u16string> chunk;
            TxtFile reader;
            reader.getNextBlockContentWithStart(next.chunkOffset, static_cast<int64_t>(book->bytes), book->path,
                                                chunk);
            ASSERT_TRUE(chunk);
            const std::u16string title = core::text::toUtf16Lenient(c.after);
            EXPECT_EQ(chunk->substr(static_cast<size_t>(next.index), title.size()), title);
        }
        // The contents list: the listed rows, the last of them the last
        // listed chapter, and the word that there are more only where the
        // book has more.
        auto local = LocalBook::forFile(LocalBook::kTxt, book->path, static_cast<int64_t>(book->bytes));
        const LocalContents contents = local->contents(0, 0, {});
        ASSERT_EQ(contents.rows.size(), c.rows);
        EXPECT_EQ(contents.rows.back().title, c.last);
        if (c.after) {
            EXPECT_EQ(contents.notice, std::optional<std::string>(kMoreThanListed));
        } else {
            EXPECT_EQ(contents.notice, std::nullopt);
        }
    }
}

TEST(TxtIndexBounds, IndexesTheScanCouldNotHaveWrittenAreRefusedCheaply) {
    struct Case {
        const char* what;
        CraftedIndex kind;
    };
    const Case cases[] = {
        {"200,000 entries", CraftedIndex::Oversized},
        {"one entry more than a list holds", CraftedIndex::OneEntryTooMany},
        {"titles of 100 KB", CraftedIndex::LongTitles},
        {"arrays nested half a million deep", CraftedIndex::DeepNesting},
        {"a binary list naming one string a million times", CraftedIndex::BinaryRepeats},
        {"chunks past the book's end", CraftedIndex::PlacesPastTheBook},
    };
    test::TempDir dir;
    constexpr int64_t kBookLength = 500'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path index = dir / "book.txt.index";
        ASSERT_TRUE(test::writeCraftedIndex(index, c.kind, kBookLength));
        HeapPeak peak;
        const uint64_t read = localwork::bytesRead();
        EXPECT_FALSE(TxtChapterParser::readIndex(index.string(), kBookLength));
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), 16 * kMB);
        }
        // Counted in every build: an index larger than a full list's is
        // refused unread.
        EXPECT_LE(localwork::bytesRead() - read, static_cast<uint64_t>(8 * kMB));
    }
}

TEST(TxtIndexBounds, AFullIndexReadsBackWhole) {
    test::TempDir dir;
    const fs::path index = dir / "book.txt.index";
    constexpr int64_t kBookLength = 50'000'000;
    ASSERT_TRUE(test::writeCraftedIndex(index, CraftedIndex::FullList, kBookLength));
    HeapPeak peak;
    const auto rows = TxtChapterParser::readIndex(index.string(), kBookLength);
    if (HeapPeak::available()) {
        EXPECT_LT(peak.bytes(), 24 * kMB);
    }
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 20001u);
    EXPECT_EQ(core::text::toUtf16Lenient(rows->back().title).size(), 29u);
    EXPECT_EQ((*rows)[12345].chunkOffset, 12345);
    EXPECT_EQ((*rows)[12345].index, 45);
    EXPECT_TRUE(TxtChapterParser::listsFirstChaptersOnly(rows->size()));
}

TEST(TxtIndexFile, WhatIsWrittenReadsBackAsDoesAnIndexOfTheOldForm) {
    test::TempDir dir;
    const std::string path = (dir / "book.txt.index").string();
    const std::vector<TxtChapterEntry> written = {
        {"第一章 <甲> & \"乙\" '丙'", 0, 0},
        {"第二章\t制表\x01", 20480, 17},
        {"第三章 𠀀𠀁", 40960, 3},
        {"", 61440, 0},
        {"正文首页", 0, 0},
    };
    ASSERT_TRUE(TxtChapterParser::writeIndex(path, written));
    EXPECT_EQ(TxtChapterParser::readIndex(path), written);

    // As the platform wrote it: tabs, a doctype, an empty string in short form,
    // character references, a comment.
    const std::string old = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                            "<plist version=\"1.0\">\r\n<array>\r\n"
                            "\t<array>\r\n\t\t<string>&#31532;&#x4E00;章</string>\r\n"
                            "\t\t<integer>0</integer>\r\n\t\t<integer>12</integer>\r\n\t</array>\r\n"
                            "<!-- a note -->\t<array>\r\n\t\t<string/>\r\n"
                            "\t\t<integer>20480</integer>\r\n\t\t<integer>0</integer>\r\n\t</array>\r\n"
                            "</array>\r\n</plist>\r\n";
    EXPECT_EQ(TxtIndexFile::parse(old),
              (std::vector<TxtChapterEntry>{{"第一章", 0, 12}, {"", 20480, 0}}));

    // Damage of every kind is no index.
    const char* const damaged[] = {
        "",
        "<plist><array></array>",                                                    // not closed
        "<plist><array><array><string>a</string><integer>1</integer></array></array></plist>", // two fields
        "<plist><array><array><string>a</string><integer>x</integer><integer>0</integer></array></array></plist>",
        "<plist><array><array><string>a&bogus;</string><integer>0</integer><integer>0</integer></array></array></plist>",
        "<plist><array><array><string>a</string><integer>-1</integer><integer>0</integer></array></array></plist>",
        "<plist><array><array><string>a</string><integer>0</integer><integer>0</integer></array></array></plist>x",
        "<!DOCTYPE plist [<!ENTITY e \"e\">]><plist><array/></plist>",              // declares entities
        "<plist><dict/></plist>",
    };
    for (const char* bytes : damaged)
        EXPECT_FALSE(TxtIndexFile::parse(bytes)) << bytes;
    EXPECT_EQ(TxtIndexFile::parse("<plist version=\"1.0\"><array/></plist>"), std::vector<TxtChapterEntry>{});
}

} // namespace
} // namespace pw
