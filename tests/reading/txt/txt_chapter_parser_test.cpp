/*
 * Tests the TXT chapter-title scan at three levels: the pattern search over one decoded chunk,
 * whole-book indexes built by TxtFile, and the queued TxtChapterParser that writes an index file
 * and posts notifications. Chunk cases give each expected title with the UTF-16 index where it
 * starts inside the chunk. expectIndexOfTitles checks each index entry by reading its chunk again
 * with a new reader and looking for the title at the entry's index. The parser fixture claims the
 * main run loop before each test, so the observers can check that notifications arrive on that
 * thread.
 */
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"
#include "TxtTestFiles.h"
#include "support/Patience.h"
#include "support/PoetryBooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pw {
namespace {

using test::TempDir;

TEST(TxtChapterScan, TitleCasesInOneChunk) {
    struct Case {
        const char* what;
        std::u16string chunk;
        // Pairs of the expected title in UTF-8 and the index of its first unit in the chunk. For
        // example, "正文\n" is three units, so the title after it starts at 3; with one "《" before
        // it, the title starts at 4 and the "《" is left out.
        std::vector<std::pair<std::string, int64_t>> found; // title, index
    };
    const Case cases[] = {
        {"title with a name", u"正文\n第十二章 风起\n内容", {{"第十二章 风起", 3}}},
        {"two full-width spaces before it", u"正文\n　　第一章 开始\n", {}},
        {"one character before it", u"正文\n《第一章 开始\n", {{"第一章 开始", 4}}},
        {"two characters before it", u"正文\n《《第一章 开始\n", {}},
        {"inside a sentence", u"此开卷第一回也。\n", {}},
        {"after a space in a sentence", u"正文 第四回中既将\n", {{"第四回中既将", 3}}},
        {"longer than 29 characters", u"\n第一章 一二三四五六七八九十一二三四五六七八九十一二三四五六\n", {}},
        {"exactly 29 characters",
         u"\n第一章 一二三四五六七八九十一二三四五六七八九十一二三四五\n",
         {{"第一章 一二三四五六七八九十一二三四五六七八九十一二三四五", 1}}},
        {"two on one line", u"\n第一章 第二章\n", {{"第一章 第二章", 1}}},
        {"carriage return ends it as a space", u"\n第三章 标题\r\n", {{"第三章 标题 ", 1}}},
        {"after a lone carriage return", u"正文\r第五章 五\n", {{"第五章 五", 3}}},
        {"carriage returns inside it", u"\n第六章\r\r六\r\n", {{"第六章  六 ", 1}}},
        {"brackets and digits", u"\n【第3回】相见\n", {{"【第3回】相见", 1}}},
        {"full-width digits and spaces", u"\n第 １２ 节\n", {{"第 １２ 节", 1}}},
        {"at the very start", u"第一卷 上\n", {{"第一卷 上", 0}}},
        {"no line end after it", u"\n第九篇 末", {}},
        {"eleven numerals", u"\n第一二三四五六七八九十一章\n", {}},
        {"ten numerals outside the basic plane", u"\n第 𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎 回\n", {{"第 𝟏𝟐𝟑𝟒𝟓𝟔𝟕𝟖𝟗𝟎 回", 1}}},
        {"right after units that share a byte with it",
         u"\n,第一章 开\n\u2C2C第二章\n",
         {{"第一章 开", 2}, {"第二章", 9}}},
        {"every kind",
         u"第1章\n第2节\n第3卷\n第4回\n第5篇\n第6集\n",
         {{"第1章", 0}, {"第2节", 4}, {"第3卷", 8}, {"第4回", 12}, {"第5篇", 16}, {"第6集", 20}}},
    };
    // Every case runs twice, once with the pattern as given and once with the same pattern
    // wrapped, and both runs must yield the same entries.
    for (const Case& c : cases) {
        std::vector<TxtChapterEntry> found;
        // Every entry found must carry back the chunk offset passed here, 777, unchanged.
        TxtFile::searchChaptersInBlock(c.chunk, 777, TxtFile::kChapterTitlePattern, found);
        std::vector<TxtChapterEntry> expected;
        // Each expected entry is built from the title, the chunk offset 777 and the in-chunk
        // index.
        for (const auto& [title, index] : c.found)
            expected.push_back({title, 777, index});
        EXPECT_EQ(found, expected) << c.what;
        // The same pattern written differently takes the plain search walk.
        std::vector<TxtChapterEntry> walked;
        // The non-capturing group matches the same text as the bare pattern, so the two result
        // lists must match.
        const std::u16string wrapped = u"(?:" + std::u16string(TxtFile::kChapterTitlePattern) + u")";
        TxtFile::searchChaptersInBlock(c.chunk, 777, wrapped, walked);
        EXPECT_EQ(walked, expected) << c.what;
    }
}

// Scans the book and checks that the index holds exactly the expected titles,
// each entry opening its chapter at the title.
void expectIndexOfTitles(const std::string& path, TxtFile::Encoding encoding,
                         const std::vector<std::string>& expected) {
    TxtFile book;
    book.loadTxtFile(path);
    ASSERT_EQ(book.encoding(), encoding);
    ASSERT_TRUE(book.canDecode());
    // The progress callback must report strictly rising fractions, starting above zero.
    float lastFraction = 0;
    const auto chapters = book.parseChaptersWithTxtFilePath(path, book.totalLength(), [&](float f) {
        EXPECT_GT(f, lastFraction);
        lastFraction = f;
    });
    ASSERT_EQ(chapters.size(), expected.size());
    for (size_t i = 0; i < chapters.size(); ++i) {
        EXPECT_EQ(chapters[i].title, expected[i]) << i;
        // The entry opens the chapter at its title.
        TxtFile reader;
        std::optional<std::u16string> chunk;
        reader.getNextBlockContentWithStart(chapters[i].chunkOffset, book.totalLength(), path, chunk);
        ASSERT_TRUE(chunk);
        const std::string at =
            core::text::toUtf8Lenient(std::u16string_view(*chunk).substr(static_cast<size_t>(chapters[i].index)));
        EXPECT_EQ(at.rfind(expected[i], 0), 0u) << i;
    }
}

// A book the size of a long novel, in GB18030: many chunks, chapters across their seams.
TEST(TxtChapterScan, LongBookIndexHoldsEveryChapterAtItsTitle) {
    std::string problem;
    // On failure the helper returns an empty optional and explains why in `problem`, which the
    // assertion prints.
    const auto chapters = test::longPoetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    std::vector<std::string> expected;
    for (const auto& c : *chapters)
        expected.push_back(c.title);
    TempDir folder;
    const auto path = folder.path() / "long-gb18030.txt";
    ASSERT_TRUE(test::writeLongPoetryBook(path, "GB18030", &problem)) << problem;
    // The book must be over a million bytes, so the scan covers many chunks and some titles fall
    // near the seams between them.
    ASSERT_GT(std::filesystem::file_size(path), 1000000u);
    expectIndexOfTitles(path.string(), TxtFile::Encoding::Gb18030, expected);
}

// The classics of the poetry package, written as GB18030 and as UTF-16 books.
TEST(TxtChapterScan, ClassicsIndexHoldsEveryChapterAtItsTitle) {
    std::string problem;
    const auto chapters = test::poetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    std::vector<std::string> expected;
    for (const auto& c : *chapters)
        expected.push_back(c.title);
    // The same chapters are written in one multi-byte encoding and in both UTF-16 byte orders;
    // each one must be detected as the listed encoding.
    const std::pair<const char*, TxtFile::Encoding> books[] = {{"GB18030", TxtFile::Encoding::Gb18030},
                                                               {"UTF-16LE", TxtFile::Encoding::Utf16Le},
                                                               {"UTF-16BE", TxtFile::Encoding::Utf16Be}};
    TempDir folder;
    for (const auto& [charset, encoding] : books) {
        SCOPED_TRACE(charset);
        const auto path = folder.path() / (std::string("classics-") + charset + ".txt");
        ASSERT_TRUE(test::writePoetryBook(path, charset, &problem)) << problem;
        expectIndexOfTitles(path.string(), encoding, expected);
    }
}

class TxtChapterParserTest : public ::testing::Test {
protected:
    // Makes the test thread the main run loop's thread, so isMainThread() in the observers is
    // judged against it.
    void SetUp() override { core::RunLoop::claimMain(); }
};

TEST_F(TxtChapterParserTest, QueuedScanWritesTheIndexAndPostsOnTheMainThread) {
    TempDir folder;
    std::string bytes;
    // This makes 300 chapters, each a title line followed by 400 'x' bytes and a line end, about
    // 125 KB of UTF-8 in all.
    for (int i = 1; i <= 300; ++i)
        bytes += "第" + std::to_string(i) + "章 标题\n" + std::string(400, 'x') + "\n";
    const std::string path = folder.write("book.txt", bytes);
    TxtFile book;
    book.loadTxtFile(path);

    std::vector<double> progress;
    std::optional<core::Value> done;
    bool offMain = false;
    auto onProgress = core::NotificationCenter::defaultCenter().addObserver(
        TxtChapterParser::kParsingNotification, [&](const core::Notification& n) {
            // This flag is OR-ed across every callback, so a single delivery off the main thread
            // fails the test.
            offMain |= !core::RunLoop::isMainThread();
            // A missing or non-numeric progress value becomes -1, which the later check p > 0 then
            // rejects.
            progress.push_back(n.payload[TxtChapterParser::kProcessKey].asDouble().value_or(-1));
        });
    auto onDone = core::NotificationCenter::defaultCenter().addObserver(
        TxtChapterParser::kDoneNotification, [&](const core::Notification& n) {
            offMain |= !core::RunLoop::isMainThread();
            done = n.payload[TxtChapterParser::kChaptersKey];
        });

    // The scan tells its end on the main loop and waits for it to be told
    // before it finishes.
    auto scan = TxtChapterParser::enqueue(path, book.totalLength());
    // The loop is pumped until either the done notification is delivered or the scan finishes.
    // Stopping on isFinished() avoids waiting out the whole timeout when the scan ends silently;
    // the next assertion reports that case.
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return done.has_value() || scan->isFinished(); },
                                               test::kAnswerSeconds));
    ASSERT_TRUE(done.has_value()) << "the scan ended without telling its chapters";
    EXPECT_FALSE(offMain);
    for (double p : progress) {
        // Each progress value must be a whole multiple of 5 in (0, 100].
        EXPECT_EQ(static_cast<int>(p) % 5, 0) << p;
        EXPECT_GT(p, 0);
        EXPECT_LE(p, 100);
    }
    const auto* list = done->asArray();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 300u);
    // Each chapter in the payload is an array whose first element is its title string.
    EXPECT_EQ((*list)[0][0].asString(), "第1章 标题");
    EXPECT_EQ((*list)[299][0].asString(), "第300章 标题");

    // The index file written by the scan is read back from the path that TxtFile derives for this
    // book.
    const auto index = TxtChapterParser::readIndex(TxtFile::indexPathFor(path));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 300u);
    EXPECT_EQ((*index)[299].title, "第300章 标题");

    // With the index in place a second scan returns at once and says nothing.
    done.reset();
    progress.clear();
    auto again = TxtChapterParser::enqueue(path, book.totalLength());
    // Waiting for the operation and then running the pending main-loop work means that any
    // notification it posted has already been delivered before the checks.
    again->waitUntilFinished();
    core::RunLoop::main().runPending();
    EXPECT_FALSE(done);
    EXPECT_TRUE(progress.empty());
}

TEST_F(TxtChapterParserTest, BookWithoutTitlesGetsOneEntry) {
    TempDir folder;
    const std::string path = folder.write("plain.txt", "no titles here\njust lines\n");
    std::optional<core::Value> done;
    auto onDone = core::NotificationCenter::defaultCenter().addObserver(
        TxtChapterParser::kDoneNotification,
        [&](const core::Notification& n) { done = n.payload[TxtChapterParser::kChaptersKey]; });
    // The total length passed is the raw file size, since no TxtFile was loaded for this book.
    auto scan = TxtChapterParser::enqueue(path, static_cast<int64_t>(std::filesystem::file_size(path)));
    ASSERT_TRUE(core::RunLoop::main().runUntil([&] { return done.has_value() || scan->isFinished(); },
                                               test::kAnswerSeconds));
    ASSERT_TRUE(done.has_value()) << "the scan ended without telling its chapters";
    // The index path is spelled out as the book path plus ".index".
    const auto index = TxtChapterParser::readIndex(path + ".index");
    ASSERT_TRUE(index);
    // With no title found, the index holds one entry, "正文首页", at chunk offset 0 and index 0.
    EXPECT_EQ(*index, (std::vector<TxtChapterEntry>{{"正文首页", 0, 0}}));
}

} // namespace
} // namespace pw
