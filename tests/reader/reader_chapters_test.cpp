#include "reader/ReaderChapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/core/Operation.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "reader/ReaderEngine.h"
#include "reader/ReaderHost.h"
#include "reader/ReaderListAnswers.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/FakeEpubBook.h"
#include "reading/txt/TxtTestFiles.h"
#include "reading/umd/UmdWriter.h"
#include "support/TempDir.h"

namespace pw {
namespace {

// Records every engine call as one line, so a case can assert the exact calls.
struct RecordingEngine : ReaderEngine {
    std::vector<std::string> calls;
    std::u16string data;
    void setChapterId(int64_t id) override { calls.push_back("chapter " + std::to_string(id)); }
    void setData(std::u16string text) override {
        data = std::move(text);
        calls.push_back("data " + std::to_string(data.size()));
    }
    void setTitle(std::string title) override { calls.push_back("title " + title); }
    void getPageFromPosition(int64_t p) override { calls.push_back("from " + std::to_string(p)); }
    void getPageToPosition(int64_t p) override { calls.push_back("to " + std::to_string(p)); }
};

struct RecordingHost : ReaderHost {
    std::vector<std::string> tips;
    std::string statusName;
    std::vector<std::pair<std::string, int64_t>> prompts;
    std::vector<ReaderAction> checks;
    // Everything the overlay showed, in order: "tip" or "spinner" and the text.
    std::vector<std::string> overlay;
    // What the overlay shows now: the last text put up, none once put away.
    std::optional<std::string> showing;
    void showTip(const std::string& text, double) override {
        tips.push_back(text);
        overlay.push_back("tip " + text);
        showing = text;
    }
    void showSpinnerTip(const std::string& text, double, const std::string&) override {
        overlay.push_back("spinner " + text);
        showing = text;
    }
    void hideProgress(bool) override { showing.reset(); }
    void setStatusName(const std::string& name) override { statusName = name; }
    void showDownloadPrompt(const std::string& title, bool, int64_t id) override { prompts.emplace_back(title, id); }
    void checkIsLoginWithInfo(const ReaderAction& action) override { checks.push_back(action); }
};

// Chapters 10, 20, 30, 40 of book 7; 30 is not downloaded, 40 is paid.
struct FakeStore : SiteChapterStore {
    std::vector<ChapterNavInfo> chapters{
        {10, "一", false, true}, {20, "二", false, true}, {30, "三", false, false}, {40, "四", true, true}};
    std::optional<ChapterNavInfo> at(int64_t id, int step) {
        for (size_t i = 0; i < chapters.size(); ++i)
            if (chapters[i].chapterId == id) {
                const auto j = static_cast<int64_t>(i) + step;
                if (j < 0 || j >= static_cast<int64_t>(chapters.size()))
                    return std::nullopt;
                return chapters[static_cast<size_t>(j)];
            }
        return std::nullopt;
    }
    std::optional<ChapterNavInfo> nextChapter(int64_t, int64_t id) override { return at(id, 1); }
    std::optional<ChapterNavInfo> prevChapter(int64_t, int64_t id) override { return at(id, -1); }
    std::optional<ChapterNavInfo> chapterInfo(int64_t, int64_t id) override { return at(id, 0); }
    // The paid flag as the book's database answers it, and who asked.
    std::map<int64_t, int> vipAnswers;
    std::vector<int64_t> vipAsked;
    int isVipChapterByRZBookId(int64_t, int64_t id) override {
        vipAsked.push_back(id);
        const auto it = vipAnswers.find(id);
        return it == vipAnswers.end() ? -2 : it->second;
    }
    std::vector<bool> loadedAsVip;
    // Stored chapters whose text cannot be read.
    std::vector<int64_t> unreadable;
    int loadChapter(int64_t, int64_t id, bool vip, const std::string&, std::string& title, std::string& text) override {
        loadedAsVip.push_back(vip);
        if (std::find(unreadable.begin(), unreadable.end(), id) != unreadable.end())
            return -2;
        for (const auto& c : chapters)
            if (c.chapterId == id && c.downloaded) {
                title = c.title;
                text = "正文" + std::to_string(id);
                return 1;
            }
        return -2;
    }
};

struct Reader {
    RecordingEngine engine;
    RecordingHost host;
    FakeStore store;
    ReaderChapters chapters{engine, host, &store};
    // Reads handed off the main thread are held here and never run: a book
    // whose every read is made where it is asked for hands none.
    int handedOff = 0;
    Reader() {
        chapters.reads().setLauncher([this](std::shared_ptr<core::Operation>) { ++handedOff; });
    }
};

TEST(ReaderSiteSeams, StoredChaptersContinueAndMissingOnesStop) {
    struct Case {
        int64_t at;
        bool previous;
        bool answer;
        std::vector<std::string> calls;
    };
    // "正文20" is 4 units, title one: "二\n\n正文20" is 7 long.
    const Case cases[] = {
        {10, false, true, {"chapter 20", "data 7", "title 二"}},
        {20, true, true, {"chapter 10", "data 7", "title 一"}},
        {20, false, false, {}}, // 30 is not downloaded: the turn stops
        {40, false, false, {}}, // no next chapter
        {10, true, false, {}},  // no previous chapter
    };
    for (const auto& c : cases) {
        Reader r;
        r.chapters.bookFormat = 1;
        r.chapters.rzBookId = 7;
        r.chapters.chapterId = c.at;
        EXPECT_EQ(r.chapters.canLoadAnotherChapter(c.previous, std::nullopt), c.answer) << c.at;
        EXPECT_EQ(r.engine.calls, c.calls) << c.at << " previous " << c.previous;
    }
}

TEST(ReaderSiteSeams, EndsOfTheBookAndMissingChapters) {
    Reader r;
    r.chapters.bookFormat = 1;
    r.chapters.rzBookId = 7;
    r.chapters.chapterId = 20;
    r.chapters.atLastPage(); // next is 30, not stored: prompt, no tip
    ASSERT_EQ(r.host.prompts.size(), 1u);
    EXPECT_EQ(r.host.prompts[0], (std::pair<std::string, int64_t>{"三", 30}));
    EXPECT_TRUE(r.host.tips.empty());
    EXPECT_TRUE(r.engine.calls.empty());

    r.chapters.chapterId = 40;
    r.chapters.atLastPage();
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"已到达末尾"});

    r.chapters.chapterId = 20;
    r.chapters.atFirstPage(); // previous stored chapter opens at its last page
    EXPECT_EQ(r.engine.calls, (std::vector<std::string>{"chapter 10", "data 7", "title 一", "to 7"}));
    EXPECT_EQ(r.host.statusName, "一");
    EXPECT_EQ(r.chapters.chapterId, 10);
}

TEST(ReaderSiteSeams, PromptConfirmationCarriesItsOwnChapter) {
    Reader r;
    r.chapters.bookFormat = 1;
    r.chapters.rzBookId = 7;
    r.chapters.chapterId = 20;
    r.chapters.atLastPage();
    r.chapters.downloadPromptConfirmed(true, 30);
    ASSERT_EQ(r.host.checks.size(), 1u);
    EXPECT_EQ(r.host.checks[0], (ReaderAction{ReaderActionDownloadChapter, true, 30}));
}

TEST(ReaderSiteSeams, UnreadableChapterKeepsThePage) {
    Reader r;
    r.chapters.bookFormat = 1;
    r.chapters.rzBookId = 7;
    EXPECT_FALSE(r.chapters.openChapterWithRZBookId(7, 30, false, -1));
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"读取章节失败"});
    EXPECT_TRUE(r.engine.calls.empty());
}

// A stored chapter that cannot be read stops the turn where it is: the seam
// answers NO and hands the engine nothing, and the engine's call at the
// edge, which tries the chapter once more, says so once.
TEST(ReaderSiteSeams, UnreadableStoredChapterStopsTheTurnWithOneTip) {
    for (bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "backward" : "forward");
        Reader r;
        r.store.unreadable = {20};
        r.chapters.bookFormat = 1;
        r.chapters.rzBookId = 7;
        r.chapters.chapterId = previous ? 30 : 10;
        EXPECT_FALSE(r.chapters.canLoadAnotherChapter(previous, std::nullopt));
        if (previous)
            r.chapters.atFirstPage();
        else
            r.chapters.atLastPage();
        EXPECT_EQ(r.host.tips, std::vector<std::string>{"读取章节失败"});
        EXPECT_TRUE(r.engine.calls.empty());
        EXPECT_EQ(r.chapters.chapterId, previous ? 30 : 10);
    }
}

// A chapter picked in the list: the spinner comes first; a stored one opens
// at its first page after "正在读取章节", a missing one goes straight to the
// login check, and no record at all says so.
TEST(ReaderSiteSeams, ChapterListPicksOpenOrFetch) {
    struct Case {
        const char* name;
        std::optional<ChapterListEntry> record;
        std::vector<std::string> overlay;
        std::vector<ReaderAction> checks;
        std::string lastEngineCall;
    };
    const Case cases[] = {
        {"stored", ChapterListEntry{20, "二", 1, false, true}, {"spinner ", "tip 正在读取章节"}, {}, "from -1"},
        {"stored, paid", ChapterListEntry{40, "四", 1, true, true}, {"spinner ", "tip 正在读取章节"}, {}, "from -1"},
        {"not stored",
         ChapterListEntry{30, "三", 1, true, false},
         {"spinner "},
         {{ReaderActionDownloadChapter, true, 30}},
         ""},
        {"no record", std::nullopt, {"spinner ", "tip 打开章节失败"}, {}, ""},
    };
    for (const auto& c : cases) {
        Reader r;
        r.chapters.bookFormat = 1;
        r.chapters.rzBookId = 7;
        r.chapters.chapterId = 10;
        bool hidBar = false;
        ReaderListAnswers answers(r.chapters);
        answers.willOpenPick = [&] { hidBar = true; };
        if (c.record)
            answers.rzChapterDidSelected(*c.record, 7);
        else
            r.chapters.openChapterWithChapterInfo(std::nullopt, 7);
        EXPECT_EQ(hidBar, c.record.has_value()) << c.name;
        EXPECT_EQ(r.host.overlay, c.overlay) << c.name;
        EXPECT_EQ(r.host.checks, c.checks) << c.name;
        EXPECT_EQ(r.engine.calls.empty() ? "" : r.engine.calls.back(), c.lastEngineCall) << c.name;
        if (!c.checks.empty()) {
            EXPECT_EQ(r.chapters.downType(), c.checks.back()) << c.name;
        }
    }
}

// A site book's bookmark opens its chapter with the paid flag the book's
// database gives; a book or chapter it cannot read ends in "未能打开章节".
TEST(ReaderSiteSeams, SiteBookmarkAsksThePaidFlag) {
    struct Case {
        int64_t rzBookId;
        int answer;
        bool asked;
        std::string tip;
        int64_t openedId;
    };
    const Case cases[] = {
        {7, 0, true, "", 20},
        {7, 1, true, "", 20},
        {7, -1, true, "未能打开章节", 0},
        {7, -2, true, "未能打开章节", 0},
        {-999, 1, false, "未能打开章节", 0},
    };
    for (const auto& c : cases) {
        Reader r;
        r.chapters.bookFormat = 1;
        r.chapters.rzBookId = c.rzBookId;
        r.store.vipAnswers[20] = c.answer;
        // The store's own record says free; only the asked flag may decide.
        r.chapters.bookmarkDidSelected(20, 5);
        EXPECT_EQ(r.store.vipAsked.size(), c.asked ? 1u : 0u) << c.answer;
        EXPECT_EQ(r.host.tips.empty() ? "" : r.host.tips.back(), c.tip) << c.answer;
        EXPECT_EQ(r.chapters.chapterId, c.openedId) << c.answer;
        if (c.openedId) {
            EXPECT_EQ(r.engine.calls.back(), "from 4") << c.answer;
            EXPECT_EQ(r.store.loadedAsVip, std::vector<bool>{c.answer == 1}) << c.answer;
        }
    }
}

class ReaderUmd : public ::testing::Test {
protected:
    void SetUp() override {
        writer.chapters = {{u"第一章", u"甲乙丙丁"}, {u"第二章", u"戊己"}, {u"第三章", u"庚辛壬"}};
        path = (dir.path() / "book.umd").string();
        test::UmdWriter::write(path, writer.build());
        offsets = writer.chapterOffsets();
        r.chapters.bookFormat = 2;
        r.chapters.filePath = path;
    }
    // UMD chapters are read where they are asked for, as their Part says.
    void TearDown() override { EXPECT_EQ(r.handedOff, 0); }
    test::TempDir dir;
    test::UmdWriter writer;
    std::string path;
    std::vector<int64_t> offsets;
    Reader r;
};

TEST_F(ReaderUmd, SeamsMoveBetweenChaptersWithoutPositioning) {
    r.chapters.chapterId = offsets[1];
    EXPECT_TRUE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    // "第三章\n\n庚辛壬" is 8 units.
    EXPECT_EQ(r.engine.calls,
              (std::vector<std::string>{"chapter " + std::to_string(offsets[2]), "data 8", "title 第三章"}));
    EXPECT_EQ(r.engine.data, u"第三章\n\n庚辛壬");
    r.engine.calls.clear();
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt)); // past the last chapter
    EXPECT_TRUE(r.engine.calls.empty());
    EXPECT_TRUE(r.chapters.canLoadAnotherChapter(true, std::nullopt));
    EXPECT_EQ(r.chapters.chapterId, offsets[1]);
    r.chapters.chapterId = offsets[0];
    r.engine.calls.clear();
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(true, std::nullopt));
    EXPECT_TRUE(r.engine.calls.empty());
    r.chapters.atFirstPage();
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"已到达第一页"});
}

TEST_F(ReaderUmd, MenuAndContentsOpenAtTheFirstPage) {
    r.chapters.chapterId = offsets[0];
    EXPECT_TRUE(r.chapters.goToNextChapter());
    EXPECT_EQ(r.engine.calls.back(), "from -1");
    ReaderListAnswers(r.chapters).chapterDidSelected(offsets[2]);
    EXPECT_EQ(r.chapters.chapterId, offsets[2]);
    EXPECT_EQ(r.engine.calls.back(), "from -1");
    r.chapters.bookmarkDidSelected(offsets[0], 3);
    EXPECT_EQ(r.engine.calls.back(), "from 2");
}

// A chapter whose text is damaged is passed over at a seam, both ways, with
// one word of it; a book whose remaining chapters all fail says so once and
// never that it ended.
TEST_F(ReaderUmd, DamagedChapterIsPassedOverAtASeamWithOneTip) {
    // One chapter to a content block, so damage to a block is damage to one chapter.
    writer.chapters = {{u"第一章", std::u16string(16384, u'甲')},
                       {u"第二章", std::u16string(16384, u'乙')},
                       {u"第三章", std::u16string(16384, u'丙')}};
    test::UmdWriter::Bytes bytes = writer.build();
    offsets = writer.chapterOffsets();
    ASSERT_EQ(writer.contentBlocksAt.size(), 3u);
    bytes[writer.contentBlocksAt[1] + 12] = 0x00;
    test::UmdWriter::write(path, bytes);
    struct Case {
        int64_t at;
        bool previous;
        int64_t opened; // -1: none
    };
    const Case cases[] = {{offsets[0], false, offsets[2]}, {offsets[2], true, offsets[0]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.previous ? "backward" : "forward");
        Reader fresh;
        fresh.chapters.bookFormat = 2;
        fresh.chapters.filePath = path;
        fresh.chapters.chapterId = c.at;
        EXPECT_TRUE(fresh.chapters.canLoadAnotherChapter(c.previous, std::nullopt));
        EXPECT_EQ(fresh.chapters.chapterId, c.opened);
        EXPECT_EQ(fresh.engine.data.substr(0, 3), c.previous ? u"第一章" : u"第三章");
        EXPECT_EQ(fresh.host.tips, std::vector<std::string>{"读取章节失败"});
    }
    // The damaged chapter is the last one left: nothing opens, the tip is
    // the only word, and the engine's call at the edge adds none.
    bytes[writer.contentBlocksAt[2] + 12] = 0x00;
    test::UmdWriter::write(path, bytes);
    r.chapters.chapterId = offsets[0];
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    r.chapters.atLastPage();
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"读取章节失败"});
    EXPECT_TRUE(r.engine.calls.empty());
    // The real end still says so.
    r.chapters.chapterId = offsets[2];
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    r.chapters.atLastPage();
    EXPECT_EQ(r.host.tips, (std::vector<std::string>{"读取章节失败", "已到达末尾"}));
}

TEST_F(ReaderUmd, PercentJumpLandsInsideItsChapter) {
    // Byte offset 2 of chapter one ("甲乙丙丁") is "乙": whole 4, rest 3.
    r.chapters.loadContentWithOffset(offsets[0] + 2);
    EXPECT_EQ(r.chapters.chapterId, offsets[0]);
    EXPECT_EQ(r.engine.calls.back(), "from 0");
}

TEST_F(ReaderUmd, DamagedFileReportsInsteadOfLoading) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a book at all";
    r.chapters.chapterId = offsets[0];
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
    ReaderListAnswers(r.chapters).chapterDidSelected(offsets[1]);
    r.chapters.loadContentWithOffset(4);
    EXPECT_EQ(r.host.tips, (std::vector<std::string>(3, "读取章节失败")));
    EXPECT_TRUE(r.engine.calls.empty());
}

class ReaderTxt : public ::testing::Test {
protected:
    void SetUp() override {
        // Chunks are as long as the device's idiom makes them: these cases
        // read the book in phone chunks, whatever size an earlier test left.
        m_screen = device::Device::current().screen();
        device::Device::current().setScreen({320, 480, 1});
        path = (dir.path() / "book.txt").string();
        std::ofstream(path, std::ios::binary)
            << test::bookOfSize(TxtFile::Encoding::Utf8, 3 * TxtFile::kPhoneBlockLength, false, true);
        TxtFile file;
        file.loadTxtFile(path);
        total = file.totalLength();
        r.chapters.bookFormat = 3;
        r.chapters.filePath = path;
        r.chapters.txtContentTotalLength = total;
    }
    void TearDown() override {
        device::Device::current().setScreen(m_screen);
        // TXT chunks are read where they are asked for, as their Part says.
        EXPECT_EQ(r.handedOff, 0);
    }
    device::ScreenMetrics m_screen;
    test::TempDir dir;
    std::string path;
    int64_t total = 0;
    Reader r;
};

TEST_F(ReaderTxt, ChunkEdgesDecideTheSeams) {
    struct Case {
        bool previous;
        int64_t bStart, bEnd;
        bool answer;
    };
    // Seams fall at chunk ends, which are line ends.
    TxtFile file;
    std::optional<std::u16string> first;
    const int64_t second = file.getNextBlockContentWithStart(0, total, path, first);
    ASSERT_GT(second, 0);
    const Case cases[] = {
        {false, 0, second - 1, true},    {false, 0, total - 2, true},
        {false, 0, total - 1, false}, // the page ends at the file's last byte
        {true, 0, 100, false},        // a chunk starting at byte 0 has no previous one
        {true, second, total - 1, true}, {true, total - 500, total - 1, true},
    };
    for (const auto& c : cases) {
        Reader fresh;
        fresh.chapters.bookFormat = 3;
        fresh.chapters.filePath = path;
        fresh.chapters.txtContentTotalLength = total;
        EXPECT_EQ(fresh.chapters.canLoadAnotherChapter(c.previous, SeamData{0, 0, c.bStart, c.bEnd}), c.answer)
            << c.previous << " " << c.bStart << " " << c.bEnd;
        // A seam hands over the chunk and leaves the positioning to the engine.
        if (c.answer)
            ASSERT_EQ(fresh.engine.calls.size(), 1u);
        else
            EXPECT_TRUE(fresh.engine.calls.empty());
        EXPECT_TRUE(fresh.host.tips.empty());
    }
    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
}

TEST_F(ReaderTxt, ContentsAndBookmarksPositionInTheChunk) {
    ReaderListAnswers(r.chapters).chapterDidSelected(TxtChapterEntry{"第一章", 0, 10});
    ASSERT_EQ(r.engine.calls.size(), 2u);
    EXPECT_EQ(r.engine.calls[1], "from 9");
    r.chapters.bookmarkDidSelected(0, 0);
    EXPECT_EQ(r.engine.calls.back(), "from -1");
    r.chapters.atLastPage();
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"已到达末尾"});
}

// A jump to 0 % opens the book at its very first character; a jump further
// in starts at a line end, which the page leaves out.
TEST_F(ReaderTxt, PercentJumpToTheStartKeepsTheFirstCharacter) {
    r.chapters.loadContentWithOffset(0);
    ASSERT_FALSE(r.engine.calls.empty());
    EXPECT_EQ(r.engine.calls.back(), "from -1");
    r.chapters.loadContentWithOffset(total / 2);
    EXPECT_EQ(r.engine.calls.back(), "from 0");
}

// A book that shrank while open: the chunks past its new end cannot be read.
// Forward, the seam says so once and the engine's end call adds no "已到达末尾";
// backward, the reader passes over what cannot be read to the text before it.
TEST_F(ReaderTxt, UnreadableChunkAtASeamIsSaidOnceAndPassedOver) {
    TxtFile file;
    std::optional<std::u16string> first;
    const int64_t second = file.getNextBlockContentWithStart(0, total, path, first);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(second + 100));

    EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, SeamData{0, 0, 0, second - 1}));
    r.chapters.atLastPage();
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"读取章节失败"});
    EXPECT_TRUE(r.engine.calls.empty());

    Reader back;
    back.chapters.bookFormat = 3;
    back.chapters.filePath = path;
    back.chapters.txtContentTotalLength = total;
    EXPECT_TRUE(back.chapters.canLoadAnotherChapter(true, SeamData{0, 0, total - 10, total - 1}));
    EXPECT_EQ(back.host.tips, std::vector<std::string>{"读取章节失败"});
    ASSERT_EQ(back.engine.calls.size(), 1u);
    ASSERT_FALSE(back.engine.data.empty());
    // Text from the part of the book still there.
    std::ifstream in(path, std::ios::binary);
    const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<TxtFile::Repair> repairs;
    EXPECT_NE(TxtFile::decodeRepairing(left, TxtFile::Encoding::Utf8, repairs).find(back.engine.data),
              std::u16string::npos);
    EXPECT_LT(TxtFile::getChunkStartOffset(path), second);
}

TEST_F(ReaderTxt, UnreadableChunkIsReported) {
    std::filesystem::remove(path);
    EXPECT_FALSE(r.chapters.openTxtFile(2, 0, -1));
    r.chapters.loadContentWithOffset(100);
    EXPECT_EQ(r.host.tips, (std::vector<std::string>(2, "读取章节失败")));
    EXPECT_TRUE(r.engine.calls.empty());
}

// An EPUB book whose second and fifth items cannot be read. Every way of
// reading on to an item that cannot be read (a seam either way, the menu's
// next chapter, a contents row or bookmark naming it, a percent jump into
// it) opens that item in its own place and leaves the word on the overlay,
// where taking the new text put it away before; the next turn goes on past
// it; an item that reads says nothing. Nothing is passed over unseen.
TEST(ReaderEpub, EveryWayOntoAnUnreadableItemLandsOnItAndLeavesItsWordOnScreen) {
    auto fake = std::make_shared<test::FakeEpubBook>();
    const char16_t* const texts[] = {u"　　甲\n", nullptr, u"　　乙\n", u"　　丙\n", nullptr, u"　　丁\n"};
    for (const char16_t* text : texts) {
        test::FakeEpubBook::Item item;
        item.weight = 10;
        if (text) {
            item.chapter.emplace();
            item.chapter->text = text;
            item.chapter->anchors["a"] = 2;
        }
        fake->items.push_back(item);
    }
    struct Case {
        const char* name;
        int64_t at;
        std::function<void(ReaderChapters&)> act;
        int64_t opened;
        bool said;
    };
    const Case cases[] = {
        {"a seam forward", 0, [](ReaderChapters& c) { c.canLoadAnotherChapter(false, std::nullopt); }, 1, true},
        {"a seam backward", 5, [](ReaderChapters& c) { c.canLoadAnotherChapter(true, std::nullopt); }, 4, true},
        {"the next chapter", 3, [](ReaderChapters& c) { c.goToNextChapter(); }, 4, true},
        {"a contents row", 0, [](ReaderChapters& c) { c.openLocalPlace({1, -1, "a"}); }, 1, true},
        {"a bookmark", 0, [](ReaderChapters& c) { c.bookmarkDidSelected(4, 1); }, 4, true},
        {"a percent jump", 0, [](ReaderChapters& c) { c.loadContentWithOffset(45); }, 4, true},
        {"a seam on past it", 1, [](ReaderChapters& c) { c.canLoadAnotherChapter(false, std::nullopt); }, 2, false},
        {"a seam back onto it", 2, [](ReaderChapters& c) { c.canLoadAnotherChapter(true, std::nullopt); }, 1, true},
        {"a row that reads", 0, [](ReaderChapters& c) { c.openLocalPlace({3, -1, "a"}); }, 3, false},
        {"a seam that reads", 2, [](ReaderChapters& c) { c.canLoadAnotherChapter(false, std::nullopt); }, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        r.chapters.bookFormat = LocalBook::kEpub;
        r.chapters.setLocalBook(std::make_shared<EpubLocalBook>("/books/passed.epub", fake));
        r.chapters.chapterId = c.at;
        // Each read runs and answers as it is asked for.
        r.chapters.reads().setLauncher([](std::shared_ptr<core::Operation> op) { op->start(); });
        r.chapters.reads().setDelivery([](std::function<void()> answer) { answer(); });
        r.chapters.started();
        r.host.showing = "正在读取章节";
        c.act(r.chapters);
        EXPECT_EQ(r.chapters.chapterId, c.opened);
        EXPECT_EQ(r.host.tips, c.said ? std::vector<std::string>{"读取章节失败"} : std::vector<std::string>{});
        EXPECT_EQ(r.host.showing, c.said ? std::optional<std::string>("读取章节失败") : std::nullopt);
    }
}

// A book past whose chapter nothing can be read (a UMD book's last chapters
// damaged, say): the turn there says so once, however often the user turns
// there again, and the page stays.
TEST(ReaderLocalSeams, ADeadEndIsSaidOnceHoweverOftenItIsMet) {
    class DeadEndBook final : public LocalBook {
    public:
        DeadEndBook() : LocalBook("/books/dead.epub") {}
        int format() const override { return kEpub; }
        LocalBookRead neighbour(bool, int64_t, const std::optional<SeamData>&, const Stop&) override {
            LocalBookRead read;
            read.damaged = true;
            return read;
        }
        LocalBookRead textAt(const LocalBookPlace&, const Stop&) override { return {}; }
        LocalBookRead textAtOffset(int64_t, const Stop&) override { return {}; }
        LocalContents contents(int64_t, int64_t, const std::function<bool()>&) override { return {}; }
    };
    Reader r;
    r.chapters.bookFormat = LocalBook::kEpub;
    r.chapters.setLocalBook(std::make_shared<DeadEndBook>());
    r.chapters.chapterId = 0;
    r.chapters.reads().setLauncher([](std::shared_ptr<core::Operation> op) { op->start(); });
    r.chapters.reads().setDelivery([](std::function<void()> answer) { answer(); });
    r.chapters.started();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(r.chapters.canLoadAnotherChapter(false, std::nullopt));
        r.chapters.atLastPage();
        EXPECT_EQ(r.chapters.chapterId, 0);
    }
    EXPECT_EQ(r.host.tips, std::vector<std::string>{"读取章节失败"});
}

} // namespace
} // namespace pw
