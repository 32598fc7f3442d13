// Crafted TXT and UMD books as the reader meets them: each opens to its first
// text, lists at most 20,000 chapters with a word where the book has more, and
// reads from its first byte to its last, all within a heap a phone can give.
// Counted, not timed: the heap at its peak, the rows, the bytes read through.

#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "support/CraftedLocalBooks.h"
#include "support/HeapPeak.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::CraftedTxt;
using test::CraftedUmd;
using test::HeapPeak;

constexpr int64_t kMB = 1 << 20;
// What a phone gives a reader with room to spare for the page and the screens.
constexpr int64_t kHeapForABook = 48 * kMB;
constexpr size_t kRowsAUserCanUse = 20000;
const char* const kFirstChaptersOnly = "章节过多，目录仅列出前20000章";

class CraftedLocalBooks : public ::testing::Test {
protected:
    void SetUp() override { core::RunLoop::claimMain(); }
    test::TempDir m_dir{"pw-crafted"};
};

// The scan the contents list queues, run to its end.
bool indexBook(const std::string& path, int64_t length) {
    bool done = false;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        TxtChapterParser::kDoneNotification, [&](const core::Notification&) { done = true; });
    TxtChapterParser::enqueue(path, length);
    return core::RunLoop::main().runUntil([&] { return done; }, test::kAnswerSeconds);
}

TEST_F(CraftedLocalBooks, TxtBooksListTheirFirstChaptersAndReadToTheirLastByte) {
    struct Case {
        const char* what;
        CraftedTxt kind;
        size_t count;
    };
    const Case cases[] = {
        {"a million lines, each a title", CraftedTxt::EveryLineATitle, 1'000'000},
        {"as many titles as a list holds", CraftedTxt::EveryLineATitle, 20'000},
        {"one title too many", CraftedTxt::EveryLineATitle, 20'001},
        {"25,000 chapters of a kilobyte", CraftedTxt::TitlesEveryKB, 25'000},
        {"titles of 100 KB each", CraftedTxt::LongTitleLines, 60},
        {"no titles at all", CraftedTxt::Plain, 8'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = test::makeCraftedTxt(m_dir / "book.txt", c.kind, c.count);
        ASSERT_TRUE(made);
        const auto length = static_cast<int64_t>(made->bytes);
        fs::remove(TxtFile::indexPathFor(made->path));
        HeapPeak peak;
        TxtFile opened;
        opened.loadTxtFile(made->path);
        ASSERT_TRUE(opened.canDecode());
        auto book = LocalBook::forFile(LocalBook::kTxt, made->path, length);
        ASSERT_TRUE(book);

        const LocalBookRead first = book->firstText();
        ASSERT_TRUE(first.text);
        EXPECT_FALSE(first.text->text.empty());

        ASSERT_TRUE(indexBook(made->path, length));
        const LocalContents contents = book->contents(0, 0, {});
        ASSERT_FALSE(contents.rows.empty());
        EXPECT_LE(contents.rows.size(), kRowsAUserCanUse);
        EXPECT_EQ(contents.rows.size(), std::max<size_t>(1, std::min(made->titles, kRowsAUserCanUse)));
        if (made->titles > kRowsAUserCanUse) {
            EXPECT_EQ(contents.notice, kFirstChaptersOnly);
        } else {
            EXPECT_FALSE(contents.notice);
        }
        EXPECT_LE(fs::file_size(TxtFile::indexPathFor(made->path)), static_cast<uintmax_t>(4 * kMB));

        // Chunk after chunk, each from the byte after the last one's end.
        int64_t bytesRead = 0, lastByte = -1;
        std::optional<LocalBookText> text = first.text;
        while (text) {
            const int64_t start = TxtFile::getChunkStartOffset(made->path);
            ASSERT_EQ(start, lastByte + 1);
            const auto utf8 = core::text::toUtf8(text->text);
            ASSERT_TRUE(utf8);
            bytesRead += static_cast<int64_t>(utf8->size());
            lastByte = start + static_cast<int64_t>(utf8->size()) - 1;
            text = book->neighbour(false, 0, SeamData{0, 0, start, lastByte}).text;
        }
        EXPECT_EQ(bytesRead, length);
        EXPECT_EQ(lastByte, length - 1);
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), kHeapForABook);
        }
    }
}

TEST_F(CraftedLocalBooks, UmdBooksListTheirFirstChaptersAndReadToTheEndOfTheirText) {
    struct Case {
        const char* what;
        CraftedUmd kind;
        size_t count;
        const char* secondRow; // the second row's title, where it is short
    };
    const Case cases[] = {
        {"offsets stated at 2 GB", CraftedUmd::OffsetsStated2GB, 0, "第2章"},
        {"titles stated at 2 GB", CraftedUmd::TitlesStated2GB, 300, ""},
        {"half a billion content blocks counted", CraftedUmd::EndCountStated2GB, 300, "第2章"},
        {"a cover stated at 2 GB", CraftedUmd::CoverStated2GB, 300, "第2章"},
        {"30,000 chapters", CraftedUmd::ManyChapters, 30'000, "第2章"},
        {"30,000 titles of 255 bytes", CraftedUmd::LongTitles, 30'000, nullptr},
        {"30,000 empty chapters", CraftedUmd::ManyEmptyChapters, 30'000, "第2章"},
        {"a million titles for three chapters", CraftedUmd::MoreTitlesThanChapters, 1'000'000, "第2章"},
        {"three titles for 30,000 chapters", CraftedUmd::FewerTitlesThanChapters, 30'000, "第2章"},
        {"a plain book", CraftedUmd::Plain, 300, "第2章"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = test::makeCraftedUmd(m_dir / "book.umd", c.kind, c.count);
        ASSERT_TRUE(made);
        HeapPeak peak;
        auto book = LocalBook::forFile(LocalBook::kUmd, made->path);
        ASSERT_TRUE(book);
        const LocalContents contents = book->contents(-1, 0, {});
        ASSERT_FALSE(contents.error);
        EXPECT_EQ(contents.rows.size(), std::min<uint64_t>(made->chaptersStated, kRowsAUserCanUse));
        if (made->chaptersStated > kRowsAUserCanUse) {
            EXPECT_EQ(contents.notice, kFirstChaptersOnly);
        } else {
            EXPECT_FALSE(contents.notice);
        }
        ASSERT_GE(contents.rows.size(), 2u);
        // Each row its own chapter's title, empty chapters at one offset too.
        if (c.secondRow) {
            EXPECT_EQ(contents.rows[1].title, c.secondRow);
        }

        // The chapter the first row names, then each next one to the end.
        std::u16string all;
        size_t reads = 0;
        LocalBookRead read = book->textAt(contents.rows.front().place);
        ASSERT_TRUE(read.text);
        while (read.text) {
            ASSERT_TRUE(read.text->chapterId && read.text->title);
            const std::u16string head = core::text::toUtf16Lenient(*read.text->title) + u"\n\n";
            ASSERT_EQ(read.text->text.substr(0, head.size()), head);
            all += read.text->text.substr(head.size());
            ASSERT_LE(++reads, kRowsAUserCanUse);
            read = book->neighbour(false, *read.text->chapterId, std::nullopt);
        }
        EXPECT_EQ(all.size(), made->text.size());
        EXPECT_TRUE(all == made->text);
        if (HeapPeak::available()) {
            EXPECT_LT(peak.bytes(), kHeapForABook);
        }
    }
}

} // namespace
} // namespace pw
