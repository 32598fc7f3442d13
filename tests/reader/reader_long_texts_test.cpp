// The reader's chapter loading over local books whose texts are longer than a
// reader holds. A UMD chapter cut short shows its start and the damage note,
// with the word "读取章节失败" once for each such chapter, and the chapters
// after it open at the seam; a TXT line longer than a chunk comes a piece
// at a time, each seam the next piece, and nothing is said, as nothing is
// lost.

#include "reader/ReaderChapters.h"

#include "platform/core/Text.h"
#include "reader/ReaderEngine.h"
#include "reader/ReaderHost.h"
#include "reading/txt/TxtFile.h"
#include "support/CraftedLocalBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace pw {
namespace {

constexpr size_t kLongTextMB = 1 << 20;

struct LongTextEngine : ReaderEngine {
    std::u16string data;
    std::vector<std::string> positions;
    int64_t chapter = -1;
    void setChapterId(int64_t id) override { chapter = id; }
    void setData(std::u16string text) override { data = std::move(text); }
    void setTitle(std::string) override {}
    void getPageFromPosition(int64_t p) override { positions.push_back("from " + std::to_string(p)); }
    void getPageToPosition(int64_t p) override { positions.push_back("to " + std::to_string(p)); }
};

struct LongTextHost : ReaderHost {
    std::vector<std::string> tips;
    void showTip(const std::string& text, double) override { tips.push_back(text); }
    void showSpinnerTip(const std::string&, double, const std::string&) override {}
    void setStatusName(const std::string&) override {}
    void showDownloadPrompt(const std::string&, bool, int64_t) override {}
    void checkIsLoginWithInfo(const ReaderAction&) override {}
};

const std::u16string kLongTextNote = u"\n（此处内容已损坏，无法读取）\n";

bool endsWithNote(const std::u16string& text) {
    return text.size() >= kLongTextNote.size() && text.substr(text.size() - kLongTextNote.size()) == kLongTextNote;
}

TEST(ReaderLongTexts, CutUmdChaptersShowTheNoteAndTheWordAndTheChaptersAfterOpen) {
    test::TempDir dir;
    const auto book = test::makeCraftedUmd(dir / "long.umd", test::CraftedUmd::ChaptersEachLongerThanRead, 3);
    ASSERT_TRUE(book);
    LongTextEngine engine;
    LongTextHost host;
    ReaderChapters chapters(engine, host);
    chapters.bookFormat = 2;
    chapters.filePath = book->path;

    // From the contents, a bookmark or the stored place: the chapter, cut.
    chapters.chapterId = 0;
    chapters.openUmdFileWithChapterOffset(0, -1);
    EXPECT_EQ(engine.chapter, 0);
    EXPECT_TRUE(endsWithNote(engine.data));
    EXPECT_LE(engine.data.size(), 3 * kLongTextMB);
    EXPECT_EQ(host.tips, std::vector<std::string>{"读取章节失败"});

    // A seam: the next chapter opens, cut as well, and says so.
    EXPECT_TRUE(chapters.canLoadAnotherChapter(false, std::nullopt));
    EXPECT_EQ(engine.chapter, 8 * static_cast<int64_t>(kLongTextMB));
    EXPECT_TRUE(endsWithNote(engine.data));
    EXPECT_EQ(host.tips, std::vector<std::string>(2, "读取章节失败"));

    // A percent jump past where the chapter is cut opens on the note.
    chapters.loadContentWithOffset(8 * static_cast<int64_t>(kLongTextMB) + 6 * static_cast<int64_t>(kLongTextMB));
    EXPECT_EQ(engine.chapter, 8 * static_cast<int64_t>(kLongTextMB));
    ASSERT_FALSE(engine.positions.empty());
    const auto title = std::u16string(u"第2章\n\n").size();
    EXPECT_EQ(engine.positions.back(), "from " + std::to_string(engine.data.size() - title - kLongTextNote.size() - 1));
    EXPECT_EQ(host.tips, std::vector<std::string>(3, "读取章节失败"));
}

// Where the text resumes at or after `from`: past the file's holes and the
// NUL bytes stored around them.
int64_t textResumes(const std::string& path, int64_t from) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return -1;
    int64_t at = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    for (char byte = 0; at >= 0 && ::pread(fd, &byte, 1, static_cast<off_t>(at)) == 1 && byte == 0;)
        ++at;
    ::close(fd);
    return at;
}

// A line longer than a chunk comes a piece at each seam; a line of 300 MB
// of NUL bytes between its text (a sparse file's hole) is no text, and the
// seam after the text before it opens the text after it.
TEST(ReaderLongTexts, ATxtLineOfHundredsOfMegabytesComesAPieceAtEachSeam) {
    struct Case {
        const char* what;
        test::CraftedLine kind;
        uint64_t bytes;
        bool pastNuls; // a seam passes over NULs
        int seams;     // the seams read on
    };
    const Case cases[] = {
        {"lines of 8 and 16 MB", test::CraftedLine::FewLineBreaks, 24 * kLongTextMB, false, 4},
        {"a line of 300 MB of NULs", test::CraftedLine::SparseLine, 300 * kLongTextMB, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto book = test::makeCraftedLine(dir / "line.txt", c.kind, test::CraftedEncoding::Gb18030, c.bytes);
        ASSERT_TRUE(book);
        TxtFile opened;
        opened.loadTxtFile(book->path);
        LongTextEngine engine;
        LongTextHost host;
        ReaderChapters chapters(engine, host);
        chapters.bookFormat = 3;
        chapters.filePath = book->path;
        chapters.txtContentTotalLength = opened.totalLength();

        ASSERT_TRUE(chapters.openTxtFile(2, 0, -1));
        int seams = 0;
        int64_t start = TxtFile::getChunkStartOffset(book->path);
        while (true) {
            ASSERT_LE(engine.data.size(), 5 * kLongTextMB);
            ASSERT_FALSE(engine.data.empty());
            const auto bytes = core::text::encode(engine.data, "GB18030");
            ASSERT_TRUE(bytes);
            const int64_t bEnd = start + static_cast<int64_t>(bytes->size()) - 1;
            if (seams >= c.seams || bEnd >= opened.totalLength() - 1)
                break;
            ASSERT_TRUE(chapters.canLoadAnotherChapter(false, SeamData{0, 0, start, bEnd}));
            ++seams;
            const int64_t next = TxtFile::getChunkStartOffset(book->path);
            EXPECT_EQ(next, c.pastNuls ? textResumes(book->path, bEnd + 1) : bEnd + 1);
            if (c.pastNuls)
                EXPECT_GT(next, bEnd + static_cast<int64_t>(c.bytes) / 2) << "past the NULs";
            start = next;
        }
        EXPECT_EQ(seams, c.seams);
        EXPECT_EQ(engine.data.substr(engine.data.size() - book->tail.size()) == book->tail, c.pastNuls);
        EXPECT_TRUE(host.tips.empty());
    }
}

} // namespace
} // namespace pw
