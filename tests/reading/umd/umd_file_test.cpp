/*
 * Tests for UmdFile and its chapter list, run against books that UmdWriter builds in memory and
 * that the fixture saves to a temporary directory. Most tests build a good book, change a few
 * bytes at positions the writer reports (offsetsPairAt, titlesPairAt, endPairAt, contentBlocksAt,
 * coverPairAt), and then check what comes back: chapter offsets, titles, chapter text, windows of
 * content and the cover. Offsets are byte offsets into UTF-16 content, so a character at unit n
 * sits at byte 2n. Judging by the boundaries the tests use, content is split into blocks of 32768
 * bytes. readEverything runs the whole read path and reduces it to a bool, so a malformed file
 * must give false or UmdException and never crash.
 */
#include "platform/core/Text.h"
#include "reading/umd/UmdException.h"
#include "reading/umd/UmdFile.h"
#include "UmdWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pw {
namespace {

using test::UmdWriter;

// Builds a chapter of exactly `units` UTF-16 code units: a heading line, then the body line
// repeated and cut to size, even mid-line. Every character here is one unit, so lines(h, 2500)
// takes 5000 bytes of content. When `units` is smaller than the heading, the heading itself is
// cut.
std::u16string lines(const std::u16string& head, size_t units) {
    std::u16string text = head + u"\n";
    const std::u16string body = u"满纸荒唐言，一把辛酸泪。都云作者痴，谁解其中味？ab\n";
    while (text.size() < units)
        text += body;
    // resize trims the last repeated body back to the exact count the caller asked for; the
    // offsets the tests expect depend on that count.
    text.resize(units);
    return text;
}

class UmdFileTest : public ::testing::Test {
protected:
    // Each test starts from three chapters of 2500, 17500 and 45000 units: offsets 0, 5000 and
    // 40000, and 130000 bytes of text in all. Tests may replace the chapters before calling
    // build().
    void SetUp() override {
        ASSERT_FALSE(m_dir.path().empty());
        m_writer.chapters = {
            {u"第一回", lines(u"第一回 甄士隐梦幻识通灵", 2500)},
            {u"第二回", lines(u"第二回 贾夫人仙逝扬州城", 17500)},
            // The last chapter is far longer than one content block.
            {u"第三回", lines(u"第三回 托内兄如海荐西宾", 45000)},
        };
        m_writer.cover = {0xFF, 0xD8, 0xFF, 0xE0, '$', '#', 1, 2, 3, 0xFF, 0xD9};
    }
    // Writes the bytes under the temporary directory and returns the path. Calling it again with
    // the same name overwrites that file, which several loops rely on.
    std::string save(const UmdWriter::Bytes& bytes, const std::string& name = "book.umd") {
        const std::string path = (m_dir / name).string();
        UmdWriter::write(path, bytes);
        return path;
    }

    test::TempDir m_dir{"pw-umd"};
    UmdWriter m_writer;
};

// isUmdFile is expected to be false, with no exception, for text that is not UMD, for a file too
// short to hold a header, and for a path that does not exist.
TEST_F(UmdFileTest, OpensTextBooksAndTellsOtherKindsApart) {
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    EXPECT_TRUE(book.isUmdFile());
    EXPECT_EQ(book.umdType(), 1);
    EXPECT_EQ(book.fileNameWithoutExtension(), "book");

    // The writer's kind is expected to come back as umdType, so a picture book is still taken for
    // a UMD file.
    m_writer.kind = 2;
    UmdFile picture;
    picture.loadUmdFile(save(m_writer.build(), "pictures.umd"));
    EXPECT_TRUE(picture.isUmdFile());
    EXPECT_EQ(picture.umdType(), 2);

    UmdFile notUmd;
    notUmd.loadUmdFile(save({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, "plain.umd"));
    EXPECT_FALSE(notUmd.isUmdFile());
    UmdFile tiny;
    tiny.loadUmdFile(save({0x89, 0x9B, 0x9A, 0xDE, '#'}, "tiny.umd"));
    EXPECT_FALSE(tiny.isUmdFile());
    UmdFile missing;
    missing.loadUmdFile((m_dir / "nothing.umd").string());
    EXPECT_FALSE(missing.isUmdFile());
}

// Metadata is read by getFileInfo. A block the book leaves out gives an empty string and leaves
// the other fields as they were.
TEST_F(UmdFileTest, ReadsMetadataWithMissingBlocks) {
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    book.getFileInfo();
    EXPECT_EQ(book.title(), "红楼梦");
    EXPECT_EQ(book.author(), "曹雪芹");
    EXPECT_EQ(book.date(), "2010-1-5");
    EXPECT_EQ(book.storyType(), "古典");
    EXPECT_EQ(book.publisher(), "出版社");
    EXPECT_EQ(book.retailer(), "书店");
    // The stated content length is in bytes, twice the number of code units in all chapters.
    EXPECT_EQ(book.contentLength(), static_cast<int64_t>(m_writer.wholeText().size() * 2));

    m_writer.withAuthor = false;
    m_writer.withStoryType = false;
    UmdFile sparse;
    sparse.loadUmdFile(save(m_writer.build(), "sparse.umd"));
    sparse.getFileInfo();
    EXPECT_EQ(sparse.author(), "");
    EXPECT_EQ(sparse.storyType(), "");
    EXPECT_EQ(sparse.title(), "红楼梦");
    EXPECT_EQ(sparse.publisher(), "出版社");
    EXPECT_EQ(sparse.contentLength(), static_cast<int64_t>(m_writer.wholeText().size() * 2));
}

// Round trip: every chapter's text, title, the whole content and the cover must match what the
// writer put in.
TEST_F(UmdFileTest, EveryChapterComesBackExactly) {
    const auto bytes = m_writer.build();
    UmdFile book;
    book.loadUmdFile(save(bytes));
    book.getFileInfo();
    // The test expects getChapters to return the file position of the first content block.
    EXPECT_EQ(book.getChapters(), static_cast<int64_t>(m_writer.contentBlocksAt.front()));
    ASSERT_NE(book.chapters(), nullptr);
    EXPECT_TRUE(book.chapters()->isValid());
    EXPECT_EQ(book.chapters()->listChapterOffset(), m_writer.chapterOffsets());
    // 130000 bytes of text over blocks of 32768 bytes fill three blocks and part of a fourth, so
    // there are 4 blocks.
    EXPECT_EQ(book.getAllContentBlockAmount(), 4);

    const auto offsets = m_writer.chapterOffsets();
    const auto titles = book.chapters()->getAllChapterTitle();
    const char* expectedTitles[] = {"第一回", "第二回", "第三回"};
    for (size_t i = 0; i < offsets.size(); ++i) {
        std::u16string text;
        ASSERT_TRUE(book.getChapterContent(offsets[i], text)) << i;
        EXPECT_EQ(text, m_writer.chapters[i].text) << "chapter " << i;
        EXPECT_EQ(book.chapters()->getChapterTitle(offsets[i]), expectedTitles[i]);
        EXPECT_EQ(titles.at(offsets[i]), expectedTitles[i]);
    }

    std::u16string all;
    // getAllContent is expected to return the position of the end pair, that is, where the content
    // stops.
    EXPECT_EQ(book.getAllContent(all), static_cast<int64_t>(m_writer.endPairAt));
    EXPECT_EQ(all, m_writer.wholeText());

    std::optional<core::Bytes> cover;
    // With a cover, getCoverImageData is expected to return the file size. Without one it is
    // expected to return the cover pair's position, and to leave the optional empty.
    EXPECT_EQ(book.getCoverImageData(cover), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(cover);
    EXPECT_EQ(*cover, m_writer.cover);

    m_writer.cover.clear();
    UmdFile bare;
    bare.loadUmdFile(save(m_writer.build(), "bare.umd"));
    EXPECT_EQ(bare.getCoverImageData(cover), static_cast<int64_t>(m_writer.coverPairAt));
    EXPECT_FALSE(cover);
}

// Only the chapter list is kept: the content is read from the file as it
// stands at each request.
TEST_F(UmdFileTest, ContentIsReadAfreshForEveryRequest) {
    const std::string path = save(m_writer.build());
    UmdFile book;
    book.loadUmdFile(path);
    ASSERT_GT(book.getChapters(), 0);
    const auto offsets = m_writer.chapterOffsets();
    std::u16string text;
    ASSERT_TRUE(book.getChapterContent(offsets[1], text));
    EXPECT_EQ(text, m_writer.chapters[1].text);

    // The same layout with other characters: same lengths, same offsets.
    for (auto& c : m_writer.chapters)
        std::replace(c.text.begin(), c.text.end(), u'泪', u'笑');
    UmdWriter::write(path, m_writer.build());
    ASSERT_TRUE(book.getChapterContent(offsets[1], text));
    EXPECT_EQ(text, m_writer.chapters[1].text);
    EXPECT_NE(text.find(u'笑'), std::u16string::npos);
    // dictChapterTitlesRange is keyed by the chapter offset written as a decimal string.
    const auto titles = book.chapters()->dictChapterTitlesRange();
    EXPECT_EQ(titles.size(), offsets.size());
    EXPECT_EQ(titles.count(std::to_string(offsets[2])), 1u);
}

TEST_F(UmdFileTest, CoverDecodesIntoAPicture) {
    // A solid 24×32 picture. JPEG is lossy, so the red channel is compared with a tolerance of 8
    // rather than exactly.
    const auto jpeg = gfx::Image::filled(24, 32, {200, 40, 40, 255}).encodeJPEG(0.9);
    ASSERT_TRUE(jpeg);
    m_writer.cover = *jpeg;
    const auto bytes = m_writer.build();
    UmdFile book;
    book.loadUmdFile(save(bytes));
    std::optional<gfx::Image> cover;
    EXPECT_EQ(book.getCoverImage(cover), static_cast<int64_t>(bytes.size()));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->pixelWidth(), 24);
    EXPECT_EQ(cover->pixelHeight(), 32);
    EXPECT_NEAR(cover->pixelAt(12, 16).r, 200, 8);

    // Bytes that are no picture, and no cover at all, give no image.
    for (const UmdWriter::Bytes& data : {UmdWriter::Bytes{'n', 'o', 't', ' ', 'j', 'p', 'g'}, UmdWriter::Bytes{}}) {
        m_writer.cover = data;
        UmdFile other;
        other.loadUmdFile(save(m_writer.build(), "other.umd"));
        // The optional is filled beforehand, so EXPECT_FALSE shows that getCoverImage clears it
        // when the bytes do not decode or no cover exists.
        cover = gfx::Image::filled(1, 1, {});
        other.getCoverImage(cover);
        EXPECT_FALSE(cover);
    }
}

// 2500, 17500 and 30000 units give byte offsets 0, 5000 and 40000 and 100000 bytes of text. These
// numbers drive every expectation below.
TEST_F(UmdFileTest, OffsetsMapToChaptersAndWindows) {
    // Chapters at byte offsets 0, 5000 and 40000, 100000 bytes of text.
    m_writer.chapters = {{u"一", lines(u"一", 2500)}, {u"二", lines(u"二", 17500)}, {u"三", lines(u"三", 30000)}};
    const std::u16string whole = m_writer.wholeText();
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    book.getChapters();
    const UmdChapterBlock& list = *book.chapters();
    ASSERT_EQ(list.listChapterOffset(), (std::vector<int64_t>{0, 5000, 40000}));

    struct Neighbours {
        int64_t chapter, length, next, prev;
    };
    // Each chapter's length runs to the next chapter's offset: 5000 - 0 = 5000 and 40000 - 5000 =
    // 35000. The last chapter has no next chapter, so its length, next and prev checks expect -1
    // where no neighbour exists.
    for (const Neighbours& n :
         {Neighbours{0, 5000, 5000, -1}, Neighbours{5000, 35000, 40000, 0}, Neighbours{40000, -1, -1, 5000}}) {
        EXPECT_EQ(list.getChapterContentLength(n.chapter), n.length) << n.chapter;
        EXPECT_EQ(list.nextChapterContentOffset(n.chapter), n.next) << n.chapter;
        EXPECT_EQ(list.prevChapterContentOffset(n.chapter), n.prev) << n.chapter;
    }
    // 123 is no chapter's start. The length and content lookups throw UmdException, while next and
    // prev only return -1.
    EXPECT_THROW(list.getChapterContentLength(123), UmdException);
    EXPECT_EQ(list.nextChapterContentOffset(123), -1);
    EXPECT_EQ(list.prevChapterContentOffset(123), -1);
    std::u16string text;
    EXPECT_THROW(book.getChapterContent(123, text), UmdException);

    struct At {
        int64_t offset, chapter;
    };
    // getContent maps any offset to the chapter holding it and returns text from that offset to
    // the chapter's end. For example, 5010 falls in the chapter at 5000, 4998 falls in the chapter
    // at 0, and 99998 gives the last unit of the book.
    for (const At& at : {At{5010, 5000}, At{5000, 5000}, At{4998, 0}, At{0, 0}, At{40000, 40000}, At{99998, 40000}}) {
        int64_t chapter = -2;
        ASSERT_TRUE(book.getContent(at.offset, text, chapter)) << at.offset;
        EXPECT_EQ(chapter, at.chapter) << at.offset;
        const int64_t end =
            chapter == 40000 ? static_cast<int64_t>(whole.size()) * 2 : list.nextChapterContentOffset(chapter);
        EXPECT_EQ(text, whole.substr(static_cast<size_t>(at.offset / 2), static_cast<size_t>((end - at.offset) / 2)))
            << at.offset;
    }

    int64_t start = 0;
    // The window starts at the block holding offset 40000, block 1 at byte 32768. start is the
    // offset's place within the returned text: 40000 - 32768 = 7232. The text runs from unit 16384
    // and covers blocks 1 and 2 whole.
    ASSERT_TRUE(book.getEnoughContent(40000, 32768, start, text));
    EXPECT_EQ(start, 7232);
    EXPECT_EQ(text, whole.substr(16384, 32768));
    // An offset at or past the end of the content yields false and start 0.
    EXPECT_FALSE(book.getEnoughContent(4 * 32768, 10, start, text));
    EXPECT_EQ(start, 0);
}

TEST_F(UmdFileTest, ExceptionReasonsNameClassAndOperation) {
    // Runs f and returns the reason of the UmdException it throws, or "no exception" if it returns
    // normally, checking the exception's name on the way.
    auto reasonOf = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const UmdException& e) {
            EXPECT_STREQ(e.name(), "umd exception");
            return e.reason();
        }
        return std::string("no exception");
    };
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    book.getChapters();
    EXPECT_EQ(reasonOf([&] { book.chapters()->getChapterContentLength(123); }),
              "UmdChapterBlock getChapterContentLength:  - error chapter offset");

    UmdWriter::Bytes bytes = m_writer.build();
    // Byte 12 is overwritten so that no block starts where getFileInfo looks for the metadata; the
    // reason string below is the one expected for that.
    bytes[12] = 'x';
    UmdFile broken;
    broken.loadUmdFile(save(bytes, "broken.umd"));
    EXPECT_EQ(reasonOf([&] { broken.getFileInfo(); }), "UMDBlock getBlock:Offset:");
}

// Opens a book the way the shelf and the reader do and reads everything.
// A malformed file must end in false or UmdException, never in a crash.
bool readEverything(const std::string& path) {
    // The calls follow the order a caller uses: load, check the type, metadata, chapter list, then
    // reads. Any UmdException thrown along the way turns into false.
    try {
        UmdFile book;
        book.loadUmdFile(path);
        if (!book.isUmdFile())
            return false;
        book.getFileInfo();
        book.getChapters();
        if (!book.chapters())
            return false;
        bool ok = true;
        for (int64_t chapter : book.chapters()->listChapterOffset()) {
            std::u16string text;
            // The read comes before `&& ok`, so every chapter is still read after one has failed;
            // written the other way round, the short-circuit would skip the remaining reads.
            ok = book.getChapterContent(chapter, text) && ok;
            book.chapters()->getChapterTitle(chapter);
        }
        book.chapters()->getAllChapterTitle();
        std::u16string text;
        int64_t chapter = 0;
        // One window is read at a fixed small offset as well, so getContent is exercised on every
        // malformed file.
        ok = book.getContent(7, text, chapter) && ok;
        std::optional<core::Bytes> cover;
        book.getCoverImageData(cover);
        std::u16string all;
        book.getAllContent(all);
        return ok;
    } catch (const UmdException& e) {
        EXPECT_STREQ(e.name(), "umd exception");
        return false;
    }
}

// Each case changes one field of a good book, and every such book must fail cleanly through
// readEverything.
TEST_F(UmdFileTest, MalformedFilesFailCleanly) {
    const UmdWriter::Bytes good = m_writer.build();
    ASSERT_TRUE(readEverything(save(good)));

    // Writes v little-endian over four bytes at `at`, on a copy of the bytes. Cases such as
    // 0xFFFFFFFF and 0x7FFFFFF0 state negative or huge lengths.
    auto patch32 = [](UmdWriter::Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        return b;
    };
    auto patch8 = [](UmdWriter::Bytes b, size_t at, uint8_t v) {
        b[at] = v;
        return b;
    };
    const size_t offsetsData = m_writer.offsetsPairAt + 18;
    const size_t firstBlock = m_writer.contentBlocksAt[0];
    const size_t secondBlock = m_writer.contentBlocksAt[1];
    struct Case {
        const char* what;
        UmdWriter::Bytes bytes;
    };
    // The positions are relative to each pair or block start: +11 the offsets check value, +14 a
    // stated length, +18 the first offset, +5 a content block's length.
    const Case cases[] = {
        {"offsets check value differs", patch8(good, m_writer.offsetsPairAt + 11, 0x77)},
        {"end block check differs and count is gone", patch8(good, m_writer.endPairAt + 1, 0x7F)},
        {"negative offsets length", patch32(good, m_writer.offsetsPairAt + 14, 0xFFFFFFFF)},
        {"huge offsets length", patch32(good, m_writer.offsetsPairAt + 14, 0x7FFFFFF0)},
        {"offsets length below its header", patch32(good, m_writer.offsetsPairAt + 14, 3)},
        {"huge titles length", patch32(good, m_writer.titlesPairAt + 14, 0x7FFFFFF0)},
        {"title longer than the titles", patch8(good, m_writer.titlesPairAt + 18, 0xFF)},
        {"negative content block length", patch32(good, firstBlock + 5, 0xFFFFFFF0)},
        {"huge content block length", patch32(good, secondBlock + 5, 0x7FFFFFFF)},
        {"content block length below its header", patch32(good, firstBlock + 5, 4)},
        {"content that does not inflate", patch8(good, firstBlock + 12, 0x00)},
        {"huge block count", patch32(good, m_writer.endPairAt + 14, 0x7FFFFFF0)},
        {"information block length below its header", patch8(good, 16, 2)},
        {"no block where the metadata should be", patch8(good, 12, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(readEverything(save(c.bytes, "bad.umd"))) << c.what;

    // A damaged cover is no cover; the text still reads.
    const std::string badCover = save(patch32(good, m_writer.coverPairAt + 15, 0x7FFFFFF0), "cover.umd");
    // A huge stated cover length must not fail the book: readEverything still returns true, and
    // only the cover is missing.
    EXPECT_TRUE(readEverything(badCover));
    UmdFile book;
    book.loadUmdFile(badCover);
    std::optional<core::Bytes> cover;
    book.getCoverImageData(cover);
    EXPECT_FALSE(cover);

    // A stray "$" between two content blocks is taken for a block and fails
    // its checks instead of being read as text.
    UmdWriter::Bytes stray(good.begin(), good.begin() + static_cast<long>(secondBlock));
    stray.insert(stray.end(), {'$', 1, 2, 3, 4, 0xFF, 0xFF, 0x00, 0x00, 0x78});
    stray.insert(stray.end(), good.begin() + static_cast<long>(secondBlock), good.end());
    EXPECT_FALSE(readEverything(save(stray, "stray.umd")));

    // More than a scan window of unknown bytes between two blocks ends the
    // content there: the end block is not found and nothing reads.
    UmdWriter::Bytes gap(good.begin(), good.begin() + static_cast<long>(secondBlock));
    // The 40 filler bytes sit between the first content block and the second. The test expects the
    // content to end there, so the end block is never reached and getAllContentBlockAmount reports
    // -1.
    gap.insert(gap.end(), 40, 0x55);
    gap.insert(gap.end(), good.begin() + static_cast<long>(secondBlock), good.end());
    {
        UmdFile book;
        book.loadUmdFile(save(gap, "gap.umd"));
        EXPECT_EQ(book.getAllContentBlockAmount(), -1);
        std::u16string text;
        EXPECT_FALSE(book.getChapterContent(0, text));
    }

    // Cut at many places: no cut may crash or loop.
    for (size_t cut = 0; cut < good.size(); cut += 1 + cut / 8)
        readEverything(save(UmdWriter::Bytes(good.begin(), good.begin() + static_cast<long>(cut)), "cut.umd"));
}

// A chapter list whose offsets go back, fall below zero or lie past the
// content reads what it can: the chapters in the order stated, each the text
// from its offset to the next offset stated (to the end of the content after
// the greatest), so every character shows once; a chapter whose offset no
// content holds is the damage note. The book is taken and opens.
TEST_F(UmdFileTest, ChapterOffsetsOutOfOrderReadWhatTheyCan) {
    // The chapters take 5000, 6000, 4000 and 3000 bytes, so the offsets the writer puts in are 0,
    // 5000, 11000 and 15000.
    m_writer.chapters = {{u"甲", lines(u"甲", 2500)}, {u"乙", lines(u"乙", 3000)}, {u"丙", lines(u"丙", 2000)},
                         {u"丁", lines(u"丁", 1500)}};
    const std::u16string a = m_writer.chapters[0].text, b = m_writer.chapters[1].text,
                         c = m_writer.chapters[2].text, d = m_writer.chapters[3].text;
    const std::u16string note = u"（此处内容已损坏，无法读取）\n";
    struct Case {
        const char* what;
        std::vector<uint32_t> stated;     // the offsets the list states
        std::vector<std::u16string> text; // each chapter's, in the order stated
    };
    // Traced for {0, 11000, 5000, past}: 0 runs to the next greater stated offset, 5000, giving a;
    // 11000 has no stated offset above it inside the content, so it runs to the end, giving c + d;
    // 5000 runs to 11000, giving b; the last offset lies past the content, giving the note.
    const Case cases[] = {
        {"a later chapter before an earlier one, the last past the content",
         {0, 11000, 5000, 0x7FFFFFF0},
         {a, c + d, b, note}},
        {"the first below zero", {0xFFFFFFFC, 0, 11000, 5000}, {note, a, c + d, b}},
        {"one past the content in the middle", {0, 0x7FFFFFF0, 5000, 11000}, {a, note, b, c + d}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        UmdWriter::Bytes bytes = m_writer.build();
        for (size_t i = 0; i < k.stated.size(); ++i)
            for (size_t j = 0; j < 4; ++j)
                bytes[m_writer.offsetsPairAt + 18 + 4 * i + j] = static_cast<uint8_t>(k.stated[i] >> (8 * j));
        const std::string path = save(bytes, "disordered.umd");
        UmdFile book;
        book.loadUmdFile(path);
        // The book must not be marked unreadable. The chapter list is expected to be present after
        // loadUmdFile alone, with no getChapters call.
        EXPECT_FALSE(book.unreadable());
        ASSERT_NE(book.chapters(), nullptr);
        ASSERT_EQ(book.chapters()->listChapterOffset().size(), k.stated.size());
        for (size_t i = 0; i < k.stated.size(); ++i) {
            std::u16string text;
            bool cut = false;
            ASSERT_TRUE(book.getChapterContentAt(static_cast<int64_t>(i), text, &cut)) << i;
            EXPECT_TRUE(text == k.text[i]) << i;
            // cut is expected only for the chapters that read as the damage note, and that note
            // has no leading newline.
            EXPECT_EQ(cut, k.text[i] == note) << i;
        }
    }
}

TEST_F(UmdFileTest, LastChapterEndsWithTheContentNotAfterOneBlock) {
    // Chapter text well past 32768 bytes beyond the last chapter's start.
    m_writer.chapters = {{u"短", lines(u"短", 10)}, {u"长", lines(u"长", 70000)}};
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    std::u16string text;
    ASSERT_TRUE(book.getChapterContent(20, text));
    EXPECT_EQ(text.size(), 70000u);
    EXPECT_EQ(text, m_writer.chapters[1].text);
}

// Empty chapters share their offset with the next chapter: each chapter
// still keeps its own title and text, and the empty ones read as empty.
TEST_F(UmdFileTest, EmptyChaptersShareAnOffsetAndKeepTheirTitles) {
    struct Case {
        const char* what;
        std::vector<size_t> lengths; // code units per chapter; 0 is an empty chapter
    };
    const Case cases[] = {
        {"empty in the middle", {2500, 0, 17500}},
        {"empty first", {0, 2500, 17500}},
        {"two empty in a row", {2500, 0, 0, 17500}},
        {"empty on a block boundary", {16384, 0, 9000}},
        {"empty last", {2500, 17500, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_writer.chapters.clear();
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            // Titles are made by adding i to one character's code point. Only their being distinct
            // matters here, not which characters they turn out to be.
            const std::u16string title = u"第" + std::u16string(1, static_cast<char16_t>(u'一' + i)) + u"回";
            // A zero length gives an empty text, so that chapter's offset equals the next
            // chapter's offset.
            m_writer.chapters.push_back(
                {title, c.lengths[i] ? lines(title + u" 正文", c.lengths[i]) : std::u16string()});
        }
        UmdFile book;
        book.loadUmdFile(save(m_writer.build()));
        ASSERT_NO_THROW(book.getChapters());
        ASSERT_NE(book.chapters(), nullptr);
        const UmdChapterBlock& list = *book.chapters();
        ASSERT_EQ(list.listChapterOffset(), m_writer.chapterOffsets());
        const auto titles = list.getAllChapterTitleInOrder();
        ASSERT_EQ(titles.size(), c.lengths.size());
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            const std::string title = core::text::toUtf8Lenient(m_writer.chapters[i].title);
            EXPECT_EQ(titles[i], title) << i;
            EXPECT_EQ(list.getChapterTitleAt(static_cast<int64_t>(i)), title) << i;
            // The text starts as "stale", so an empty chapter must clear it, not leave it
            // untouched.
            std::u16string text = u"stale";
            ASSERT_TRUE(book.getChapterContentAt(static_cast<int64_t>(i), text)) << i;
            EXPECT_EQ(text, m_writer.chapters[i].text) << i;
        }
        // An offset names the chapter that holds the text from there on.
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            if (!c.lengths[i])
                continue;
            const int64_t offset = m_writer.chapterOffsets()[i];
            std::u16string text;
            ASSERT_TRUE(book.getChapterContent(offset, text)) << i;
            EXPECT_EQ(text, m_writer.chapters[i].text) << i;
            EXPECT_EQ(list.getChapterTitle(offset), titles[i]) << i;
            int64_t chapter = -2;
            // Offset + 2 is one unit into the chapter, so the text expected is the chapter's text
            // minus its first unit.
            ASSERT_TRUE(book.getContent(offset + 2, text, chapter)) << i;
            EXPECT_EQ(chapter, offset);
            EXPECT_EQ(text, m_writer.chapters[i].text.substr(1));
        }
    }

    // Offsets 0, 5000, 5000, 40000: moving by offset passes over the empty one.
    m_writer.chapters = {
        {u"一", lines(u"一", 2500)}, {u"空", u""}, {u"二", lines(u"二", 17500)}, {u"三", lines(u"三", 500)}};
    UmdFile book;
    book.loadUmdFile(save(m_writer.build()));
    book.getChapters();
    const UmdChapterBlock& list = *book.chapters();
    // Offset 5000 is shared by the empty chapter at index 1 and the chapter at index 2. The lookup
    // is expected to give 2, the chapter that holds text.
    EXPECT_EQ(list.chapterIndexOf(5000), 2);
    EXPECT_EQ(list.chapterIndexOf(123), -1);
    EXPECT_EQ(list.nextChapterContentOffset(0), 5000);
    EXPECT_EQ(list.nextChapterContentOffset(5000), 40000);
    EXPECT_EQ(list.prevChapterContentOffset(40000), 5000);
    EXPECT_EQ(list.prevChapterContentOffset(5000), 0);
    EXPECT_EQ(list.getChapterContentLength(5000), 35000);
    // Lookups by index still reach the empty chapter, and its length is 0.
    EXPECT_EQ(list.getChapterContentLengthAt(1), 0);
    EXPECT_EQ(list.getAllChapterTitle().at(5000), "二");
    std::u16string text;
    // With four chapters the valid indexes are 0 to 3, so 4 and -1 are expected to throw.
    EXPECT_THROW(book.getChapterContentAt(4, text), UmdException);
    EXPECT_THROW(book.getChapterContentAt(-1, text), UmdException);
}

// The last chapter is empty and starts exactly where the content ends, on a
// 32 KB block boundary: it reads as empty, not as a failure.
TEST_F(UmdFileTest, EmptyLastChapterOnABlockBoundaryReadsEmpty) {
    // 16384 units fill exactly one block and 32768 units fill two, so the empty chapter's offset
    // falls right on a block boundary.
    for (size_t units : {size_t{16384}, size_t{32768}}) {
        SCOPED_TRACE(units);
        m_writer.chapters = {{u"一", lines(u"一", units)}, {u"后记", u""}};
        UmdFile book;
        book.loadUmdFile(save(m_writer.build()));
        book.getChapters();
        const int64_t end = static_cast<int64_t>(units) * 2;
        ASSERT_EQ(book.chapters()->listChapterOffset(), (std::vector<int64_t>{0, end}));
        std::u16string text = u"stale";
        EXPECT_TRUE(book.getChapterContent(end, text));
        EXPECT_TRUE(text.empty());
        EXPECT_TRUE(book.getChapterContentAt(1, text));
        int64_t chapter = -2;
        EXPECT_TRUE(book.getContent(end, text, chapter));
        EXPECT_EQ(chapter, end);
        EXPECT_TRUE(text.empty());
        ASSERT_TRUE(book.getChapterContent(0, text));
        EXPECT_EQ(text, m_writer.chapters[0].text);
    }

    // Past the end of the content, or on a boundary the content never
    // reaches, is damage: the chapter is the damage note.
    m_writer.chapters = {{u"一", lines(u"一", 16000)}, {u"后记", u""}};
    UmdWriter::Bytes bytes = m_writer.build();
    // Position of the second stated offset: four bytes after the first, in the offsets data.
    const size_t second = m_writer.offsetsPairAt + 18 + 4;
    // The content ends at byte 32000. The values 32768 and 65536 are block boundaries the content
    // never reaches, and 40000 lies past the end; each must read as the damage note.
    for (uint32_t bad : {32768u, 65536u, 40000u}) {
        for (int i = 0; i < 4; ++i)
            bytes[second + static_cast<size_t>(i)] = static_cast<uint8_t>(bad >> (8 * i));
        UmdFile book;
        book.loadUmdFile(save(bytes, "short.umd"));
        std::u16string text;
        bool cut = false;
        EXPECT_TRUE(book.getChapterContent(bad, text, cut)) << bad;
        EXPECT_TRUE(cut) << bad;
        EXPECT_EQ(text, u"（此处内容已损坏，无法读取）\n") << bad;
    }
}

// The pairs are told by their check values alone, and the titles pair needs
// none of its own once the offsets pair is sound.
TEST_F(UmdFileTest, PairsAreCheckedByTheirCheckValuesOnly) {
    // Each case damages one byte that the reader does not check, so the book must still read in
    // full.
    const UmdWriter::Bytes good = m_writer.build();
    auto patched = [&](size_t at, uint8_t v) {
        UmdWriter::Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* what;
        UmdWriter::Bytes bytes;
    };
    const Case cases[] = {
        {"offsets data block without its \"$\"", patched(m_writer.offsetsPairAt + 9, 'x')},
        {"titles check value differs", patched(m_writer.titlesPairAt + 11, 0x77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(readEverything(save(c.bytes, "checked.umd")));
        UmdFile book;
        book.loadUmdFile(save(c.bytes, "checked.umd"));
        book.getChapters();
        ASSERT_TRUE(book.chapters());
        EXPECT_TRUE(book.chapters()->isValid());
        ASSERT_EQ(book.chapters()->listChapterOffset(), m_writer.chapterOffsets());
        // The title is looked up by the second chapter's offset, 5000, to show the titles still
        // pair with their chapters.
        EXPECT_EQ(book.chapters()->getChapterTitle(5000), "第二回");
        for (size_t i = 0; i < m_writer.chapters.size(); ++i) {
            std::u16string text;
            ASSERT_TRUE(book.getChapterContentAt(static_cast<int64_t>(i), text)) << i;
            EXPECT_EQ(text, m_writer.chapters[i].text) << i;
        }
    }
}

// Windows of the content: one that ends on a block boundary reads nothing of
// the next block; one that runs past the blocks the file holds is cut where
// they end; one wholly past them has nothing to give.
TEST_F(UmdFileTest, WindowsEndWhereTheContentBlocksDo) {
    // Three full blocks of text, and an end block that counts four.
    m_writer.chapters = {{u"一", lines(u"一", 20000)}, {u"二", lines(u"二", 29152)}};
    // 20000 + 29152 = 49152 units = 98304 bytes, exactly three blocks.
    const std::u16string whole = m_writer.wholeText();
    ASSERT_EQ(whole.size() * 2, 3u * 32768);
    UmdWriter::Bytes bytes = m_writer.build();
    const size_t count = m_writer.endPairAt + 14;
    // The end block's count byte is patched so that it states one block more than the three blocks
    // of text the file holds.
    bytes[count] = 9 + 4 * 4;
    UmdFile book;
    book.loadUmdFile(save(bytes));
    book.getChapters();
    ASSERT_EQ(book.getAllContentBlockAmount(), 4);

    int64_t start = -2;
    std::u16string text = u"stale";
    // Offset 32768 starts block 1. Asking for zero bytes from there returns nothing and start 0.
    ASSERT_TRUE(book.getEnoughContent(32768, 0, start, text));
    EXPECT_EQ(start, 0);
    EXPECT_TRUE(text.empty()) << "nothing of block 1 is asked for";

    // 70000 lies in block 2, which starts at 65536, so start is 4464. The request reaches past the
    // three blocks the file holds, and the text stops at the end of block 2.
    ASSERT_TRUE(book.getEnoughContent(70000, 60000, start, text));
    EXPECT_EQ(start, 70000 - 65536);
    EXPECT_EQ(text, whole.substr(32768)) << "block 2, then the walk ends";
    EXPECT_FALSE(book.getEnoughContent(3 * 32768 + 10, 10, start, text));

    // The last chapter runs to the end of the text there is.
    ASSERT_TRUE(book.getChapterContent(40000, text));
    EXPECT_EQ(text, m_writer.chapters[1].text);
}

// A chapter whose text cannot be read still names the chapter it is in.
TEST_F(UmdFileTest, AnUnreadableWindowStillNamesItsChapter) {
    const UmdWriter::Bytes good = m_writer.build();
    UmdWriter::Bytes bytes = good;
    // Zeroing this byte of the first content block makes it fail to inflate. The test expects
    // chapter to still be set to 5000 and the stale text to be cleared.
    bytes[m_writer.contentBlocksAt[0] + 12] = 0x00;
    UmdFile book;
    book.loadUmdFile(save(bytes));
    std::u16string text = u"stale";
    int64_t chapter = -2;
    EXPECT_FALSE(book.getContent(5010, text, chapter));
    EXPECT_EQ(chapter, 5000);
    EXPECT_TRUE(text.empty());

    // A block that would inflate past one block's worth of text is damage.
    std::vector<uint8_t> plain(40000, 'a');
    // zlib compresses 40000 bytes of 'a'. They inflate to more than the 32768 bytes one block may
    // hold.
    uLongf size = compressBound(plain.size());
    UmdWriter::Bytes packed(size);
    compress(packed.data(), &size, plain.data(), plain.size());
    packed.resize(size);
    const size_t first = m_writer.contentBlocksAt[0];
    // The original first block's length is read little-endian from bytes +5 to +8, so the splice
    // below can skip past that block whole.
    const size_t oldLength = good[first + 5] | good[first + 6] << 8 | good[first + 7] << 16 | good[first + 8] << 24;
    UmdWriter::Bytes big(good.begin(), good.begin() + static_cast<long>(first));
    // A new data block holding the packed bytes takes the first block's place; the rest of the
    // file follows unchanged.
    UmdWriter::dataBlock(big, 0x0A0B0C0D, packed);
    big.insert(big.end(), good.begin() + static_cast<long>(first + oldLength), good.end());
    UmdFile bomb;
    bomb.loadUmdFile(save(big, "big.umd"));
    EXPECT_FALSE(bomb.getChapterContent(0, text));
}

} // namespace
} // namespace pw
