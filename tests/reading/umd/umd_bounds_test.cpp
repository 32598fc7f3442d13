// What a UMD book's chapter list may cost, whatever its blocks state: a list
// stated at 2 GB, titles stated at 2 GB, titles of the most a title holds,
// counts that disagree with each other. The list holds a contents list's
// worth of chapters at most and is read in a few megabytes; a cover stated at
// 2 GB is no cover.

#include "platform/core/Text.h"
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
        UmdFile file;
        file.loadUmdFile(book->path);
        file.getChapters();
        const UmdChapterBlock* list = file.chapters();
        ASSERT_NE(list, nullptr);
        const std::vector<std::string> titles = list->getAllChapterTitleInOrder();
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), 24 * kMB);
        }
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
    UmdFile file;
    file.loadUmdFile(book->path);
    std::optional<core::Bytes> cover;
    file.getCoverImageData(cover);
    if (HeapPeak::available()) {
        EXPECT_LT(peak.bytes(), 8 * kMB);
    }
    EXPECT_FALSE(cover);
    file.getChapters();
    ASSERT_NE(file.chapters(), nullptr);
    std::u16string text;
    ASSERT_TRUE(file.getChapterContent(file.chapters()->listChapterOffset().back(), text));
    EXPECT_EQ(text, book->text.substr(book->text.size() - text.size()));
    EXPECT_FALSE(text.empty());
}

} // namespace
} // namespace pw
