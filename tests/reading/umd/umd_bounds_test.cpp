// What a UMD book's chapter list may cost, whatever its blocks state: a list
// stated at 2 GB, titles stated at 2 GB, titles of the most a title holds,
// counts that disagree with each other. The list holds a contents list's
// worth of chapters at most and is read in a few megabytes; a cover stated at
// 2 GB is no cover. And what a chapter's text may cost, however many blocks
// it spans and however far they inflate: a chapter is read to two million
// characters at most, cut there on a whole character with the damage note.

#include "platform/core/Text.h"
#include "reading/LocalBookWork.h"
#include "reading/umd/UmdChapterBlock.h"
#include "reading/umd/UmdFile.h"
#include "support/CraftedLocalBooks.h"
#include "support/HeapPeak.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

using test::CraftedUmd;
using test::HeapPeak;

constexpr int64_t kMB = 1 << 20;
// Rows a contents list is of use with, a user's figure rather than the code's.
constexpr int kRowsAUserCanUse = 20000;

TEST(UmdBounds, ChapterListsHoldWhatAListCanShowAndCostAFewMegabytes) {
    struct Case {
        const char* what;
        CraftedUmd kind;
        size_t count;
        int chapters;          // the chapters read
        int64_t stated;        // the chapters the offsets block states
        const char* lastTitle; // of the last chapter read
    };
    const Case cases[] = {
        {"offsets stated at 2 GB", CraftedUmd::OffsetsStated2GB, 0, 20000, 536870909, ""},
        {"titles stated at 2 GB", CraftedUmd::TitlesStated2GB, 300, 300, 300, ""},
        {"30,000 chapters", CraftedUmd::ManyChapters, 30000, 20000, 30000, "第20000章"},
        {"as many chapters as a list holds", CraftedUmd::ManyChapters, 20000, 20000, 20000, "第20000章"},
        {"30,000 titles of 255 bytes", CraftedUmd::LongTitles, 30000, 20000, 30000, nullptr},
        {"30,000 empty chapters", CraftedUmd::ManyEmptyChapters, 30000, 20000, 30000, "第20000章"},
        {"a million titles for three chapters", CraftedUmd::MoreTitlesThanChapters, 1'000'000, 3, 3, "第3章"},
        {"three titles for 30,000 chapters", CraftedUmd::FewerTitlesThanChapters, 30000, 20000, 30000, ""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = test::makeCraftedUmd(dir / "book.umd", c.kind, c.count);
        ASSERT_TRUE(book);
        HeapPeak peak;
        const uint64_t read = localwork::bytesRead();
        UmdFile file;
        file.loadUmdFile(book->path);
        file.getChapters();
        const UmdChapterBlock* list = file.chapters();
        ASSERT_NE(list, nullptr);
        const std::vector<std::string> titles = list->getAllChapterTitleInOrder();
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), 24 * kMB);
        }
        // Counted in every build, the sanitizers' too: what the list costs
        // to read, never what its blocks state.
        EXPECT_LE(localwork::bytesRead() - read, static_cast<uint64_t>(16 * kMB));
        EXPECT_LE(list->chapterAmount(), kRowsAUserCanUse);
        EXPECT_EQ(list->chapterAmount(), c.chapters);
        EXPECT_EQ(static_cast<int64_t>(list->listChapterOffset().size()), c.chapters);
        EXPECT_EQ(list->chaptersStated(), c.stated);
        EXPECT_EQ(list->listsFirstChaptersOnly(), c.stated > c.chapters);
        ASSERT_EQ(titles.size(), static_cast<size_t>(c.chapters));
        if (c.lastTitle) {
            EXPECT_EQ(titles.back(), c.lastTitle);
        } else {
            EXPECT_EQ(core::text::toUtf16Lenient(titles.back()).size(), 127u); // the most a title holds
        }
    }
}

TEST(UmdBounds, ACoverStatedAt2GBIsNoCoverAndTheTextStillReads) {
    test::TempDir dir;
    const auto book = test::makeCraftedUmd(dir / "cover.umd", CraftedUmd::CoverStated2GB, 5);
    ASSERT_TRUE(book);
    ASSERT_GT(book->bytes, static_cast<uint64_t>(2000 * kMB));
    HeapPeak peak;
    const uint64_t read = localwork::bytesRead();
    UmdFile file;
    file.loadUmdFile(book->path);
    std::optional<core::Bytes> cover;
    file.getCoverImageData(cover);
    if (HeapPeak::available()) {
        EXPECT_LT(peak.bytes(), 8 * kMB);
    }
    EXPECT_LE(localwork::bytesRead() - read, static_cast<uint64_t>(kMB));
    EXPECT_FALSE(cover);
    file.getChapters();
    ASSERT_NE(file.chapters(), nullptr);
    std::u16string text;
    ASSERT_TRUE(file.getChapterContent(file.chapters()->listChapterOffset().back(), text));
    EXPECT_EQ(text, book->text.substr(book->text.size() - text.size()));
    EXPECT_FALSE(text.empty());
}

// What a reader may show of one chapter, a user's figure: two million
// characters are a whole novel, and the note that says the rest is cut.
constexpr size_t kChapterUnitsShown = 2'097'152;
const std::u16string kCutNote = u"\n（此处内容已损坏，无法读取）\n";
// What reading one chapter may inflate: a few megabytes, the text it shows.
constexpr uint64_t kInflatedForAChapter = 6 * kMB;

// The character the crafted runs hold at a unit of the content.
char16_t unitOfRuns(const test::CraftedUmdBook& book, uint64_t unit) {
    for (const auto& [c, n] : book.runs) {
        if (unit < n)
            return c;
        unit -= n;
    }
    return 0;
}

TEST(UmdBounds, AChapterOfMoreTextThanAChapterHoldsShowsItsStartAndTheNote) {
    struct Case {
        const char* what;
        CraftedUmd kind;
        size_t count;
        int chapter;   // the chapter read
        bool readable; // the chapter after it
    };
    const Case cases[] = {
        {"one chapter over 100,000 blocks of 32 KB", CraftedUmd::TinyBlocksOneChapter, 100'000, 0, false},
        {"a chapter stated to span 2 GB", CraftedUmd::ChapterSpansAllContent, 200, 0, false},
        {"chapters of 8 MB each, the first", CraftedUmd::ChaptersEachLongerThanRead, 40, 0, true},
        {"chapters of 8 MB each, the thirtieth", CraftedUmd::ChaptersEachLongerThanRead, 40, 29, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = test::makeCraftedUmd(dir / "long.umd", c.kind, c.count);
        ASSERT_TRUE(book);
        HeapPeak peak;
        const uint64_t inflated = localwork::bytesInflated();
        UmdFile file;
        file.loadUmdFile(book->path);
        file.getChapters();
        ASSERT_NE(file.chapters(), nullptr);
        const auto& offsets = file.chapters()->listChapterOffset();
        ASSERT_GT(offsets.size(), static_cast<size_t>(c.chapter));
        const int64_t at = offsets[static_cast<size_t>(c.chapter)];
        std::u16string text;
        bool cut = false;
        ASSERT_TRUE(file.getChapterContent(at, text, cut));
        EXPECT_LE(localwork::bytesInflated() - inflated, kInflatedForAChapter);
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), 24 * kMB);
        }
        EXPECT_TRUE(cut);
        ASSERT_EQ(text.size(), kChapterUnitsShown + kCutNote.size());
        EXPECT_EQ(text.substr(kChapterUnitsShown), kCutNote);
        // The chapter's own text up to the cut, block after block.
        for (uint64_t unit = 0; unit < kChapterUnitsShown; unit += 4099)
            ASSERT_EQ(text[unit], unitOfRuns(*book, static_cast<uint64_t>(at) / 2 + unit)) << unit;
        EXPECT_EQ(text[kChapterUnitsShown - 1], unitOfRuns(*book, static_cast<uint64_t>(at) / 2 + kChapterUnitsShown - 1));

        // The chapter after it reads as it is: cut too, or past the content,
        // the damage note alone.
        if (static_cast<size_t>(c.chapter) + 1 < offsets.size()) {
            std::u16string next;
            bool nextCut = false;
            EXPECT_TRUE(file.getChapterContent(offsets[static_cast<size_t>(c.chapter) + 1], next, nextCut));
            EXPECT_TRUE(nextCut);
            if (!c.readable) {
                EXPECT_EQ(next, kCutNote.substr(1));
            }
        }
        // A window asked of all the content, and the whole content joined,
        // as far as a chapter may be read.
        int64_t start = 0;
        std::u16string window;
        const uint64_t before = localwork::bytesInflated();
        ASSERT_TRUE(file.getEnoughContent(at, int64_t{3} << 30, start, window));
        EXPECT_LE(localwork::bytesInflated() - before, kInflatedForAChapter);
        EXPECT_GE(window.size(), kChapterUnitsShown);
        std::u16string all;
        file.getAllContent(all);
        EXPECT_LE(all.size(), kChapterUnitsShown + 16384);
        EXPECT_GE(all.size(), kChapterUnitsShown);
    }
}

TEST(UmdBounds, ContentBlocksPastWhatAChapterOffsetReachesAreNotListed) {
    test::TempDir dir;
    // 70,000 blocks of 32 KB: a chapter offset, a 32-bit number, reaches the
    // first 65,536 (2 GB of content).
    const auto book = test::makeCraftedUmd(dir / "blocks.umd", CraftedUmd::TinyBlocksOneChapter, 70'000);
    ASSERT_TRUE(book);
    const uint64_t read = localwork::bytesRead();
    UmdFile file;
    file.loadUmdFile(book->path);
    file.getChapters();
    EXPECT_EQ(file.getAllContentBlockAmount(), 65536);
    EXPECT_LE(localwork::bytesRead() - read, book->bytes);
    std::optional<core::Bytes> cover;
    file.getCoverImageData(cover);
    EXPECT_FALSE(cover);
}

TEST(UmdBounds, ARunOfFunctionBlocksBetweenContentBlocksEndsTheContentAsAGapDoes) {
    test::TempDir dir;
    const auto book = test::makeCraftedUmd(dir / "run.umd", CraftedUmd::FunctionBlocksBetween, 2'000'000);
    ASSERT_TRUE(book);
    ASSERT_GT(book->bytes, static_cast<uint64_t>(10'000'000));
    const uint64_t read = localwork::bytesRead();
    UmdFile file;
    file.loadUmdFile(book->path);
    file.getChapters();
    EXPECT_EQ(file.getAllContentBlockAmount(), -1);
    EXPECT_LE(localwork::bytesRead() - read, static_cast<uint64_t>(kMB));
    std::u16string text;
    EXPECT_FALSE(file.getChapterContent(file.chapters()->listChapterOffset().front(), text));
}

// A content block whose data is stated at 1 GB (a hole in a sparse file) is
// damaged: it is not read, and the chapters it holds fail as any damaged
// block's do, while the chapter after it reads.
TEST(UmdBounds, AContentBlockStatedAt1GBIsNotRead) {
    test::TempDir dir;
    const auto book = test::makeCraftedUmd(dir / "big.umd", CraftedUmd::BlockStated1GB, 0);
    ASSERT_TRUE(book);
    ASSERT_GT(book->bytes, static_cast<uint64_t>(1000 * kMB));
    HeapPeak peak;
    const uint64_t read = localwork::bytesRead();
    UmdFile file;
    file.loadUmdFile(book->path);
    file.getChapters();
    ASSERT_NE(file.chapters(), nullptr);
    const auto& offsets = file.chapters()->listChapterOffset();
    ASSERT_EQ(offsets.size(), 3u);
    std::u16string text;
    EXPECT_FALSE(file.getChapterContent(offsets[0], text));
    EXPECT_TRUE(file.getChapterContent(offsets[2], text));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, book->text.substr(static_cast<size_t>(offsets[2] / 2)));
    EXPECT_LE(localwork::bytesRead() - read, static_cast<uint64_t>(kMB));
    if (HeapPeak::available()) {
        EXPECT_LT(peak.bytes(), 8 * kMB);
    }
}

TEST(UmdBounds, AContentLengthStatedAt2GBChangesNoChapter) {
    test::TempDir dir;
    const auto book = test::makeCraftedUmd(dir / "stated.umd", CraftedUmd::ContentLengthStated2GB, 300);
    ASSERT_TRUE(book);
    UmdFile file;
    file.loadUmdFile(book->path);
    file.getFileInfo();
    EXPECT_EQ(file.contentLength(), 0x7FFFFFFF);
    file.getChapters();
    ASSERT_NE(file.chapters(), nullptr);
    std::u16string all;
    for (int64_t offset : file.chapters()->listChapterOffset()) {
        std::u16string text;
        bool cut = true;
        ASSERT_TRUE(file.getChapterContent(offset, text, cut));
        EXPECT_FALSE(cut);
        all += text;
    }
    EXPECT_TRUE(all == book->text);
}

} // namespace
} // namespace pw
