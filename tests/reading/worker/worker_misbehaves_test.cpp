// A worker that misbehaves (ends in the middle of a read, waits for ever,
// works for ever, takes memory past its limit, or answers what it was not
// asked) costs the reader the one answer: the reader ends it, says what did
// not come (the chapter's word, the picture's alt text, no cover), and the
// next request is read by a new worker.

#include "reading/epub/EpubBook.h"
#include "reading/local/LocalCovers.h"
#include "reading/worker/BookWorker.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <unistd.h>

namespace pw::test {
namespace {

using namespace worker;

class WorkerMisbehavesTest : public ::testing::Test {
protected:
    void SetUp() override {
        EpubOptions options;
        options.chapters = 4;
        options.pictures = true;
        options.cover = EpubCoverKind::Declared;
        std::string problem;
        auto made = makeEpub(m_dir / "book.epub", options, &problem);
        ASSERT_TRUE(made) << problem;
        m_made = *made;
    }
    void TearDown() override {
        setWorkerProgramForTests("");
        setAnswerWaitForTests(0);
    }

    // The fake worker, misbehaving as `how` at requests of `kind`.
    static void misbehave(const char* how, const char* kind) {
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {how, kind});
        // Only one that waits without working meets this; any other ends sooner.
        if (std::string(how) == "hold")
            setAnswerWaitForTests(0.5);
    }
    static void behave() {
        setWorkerProgramForTests("");
        setAnswerWaitForTests(0);
    }

    TempDir m_dir{"pw-worker-misbehaves"};
    MadeEpub m_made;
};

struct Case {
    const char* how;
    const char* kind;
};

std::string named(const Case& c) {
    return std::string(c.how) + " at " + c.kind;
}

// A worker lost at every open (here the fake one, each time) says the book
// could not be read: nothing says the file is not an EPUB book.
TEST_F(WorkerMisbehavesTest, AWorkerLostWhileABookOpensSaysTheBookCouldNotBeRead) {
    for (const Case& c : {Case{"hold", "open"}, Case{"die", "open"}}) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const uint64_t ended = workerCounts().ended;
        std::string word;
        EXPECT_FALSE(EpubBook::open(m_made.path, &word));
        EXPECT_EQ(word, "书籍打开失败");
        EXPECT_GT(workerCounts().ended, ended);
        behave();
        EXPECT_TRUE(EpubBook::open(m_made.path));
    }
}

TEST_F(WorkerMisbehavesTest, AChapterItsWorkerDidNotAnswerSaysSoAndTheNextReads) {
    std::vector<Case> cases = {{"hold", "chapter"}, {"die", "chapter"}, {"lies", "chapter"}};
#ifndef PW_PROCESS_SANITIZED
    // The sanitizers' builds hold no worker to a memory limit (their shadow
    // memory is terabytes of address space).
    cases.push_back({"hog", "chapter"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const uint64_t ended = workerCounts().ended;
        std::string word;
        EXPECT_FALSE(book->chapter(1, &word));
        EXPECT_EQ(word, "读取章节失败");
        EXPECT_GT(workerCounts().ended, ended);
        // The same book, its next read by a worker that behaves.
        behave();
        const auto chapter = book->chapter(1, &word);
        ASSERT_TRUE(chapter) << word;
        EXPECT_FALSE(chapter->text.empty());
    }
}

TEST_F(WorkerMisbehavesTest, APictureItsWorkerDidNotAnswerShowsItsAltTextAndTheNextDecodes) {
    for (const Case& c : {Case{"hold", "picture"}, Case{"spin", "picture"}, Case{"die", "picture"},
                          Case{"oversize", "picture"}, Case{"notmemfd", "picture"}, Case{"unsealed", "picture"},
                          Case{"short", "picture"}}) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(1);
        ASSERT_TRUE(chapter);
        ASSERT_FALSE(chapter->marks.pictures.empty());
        const TextPicture& picture = chapter->marks.pictures.front();
        const int w = static_cast<int>(picture.pixelSize.width), h = static_cast<int>(picture.pixelSize.height);
        const uint64_t ended = workerCounts().ended;
        PictureCost cost;
        cost.cpuSeconds = 0.3;
        EXPECT_FALSE(picture.load({w, h, 0, h}, cost));
        EXPECT_GT(workerCounts().ended, ended);
        // A worker lost in a decode took all the decode was allowed.
        if (std::string(c.how) == "spin" || std::string(c.how) == "hold")
            EXPECT_GE(cost.spent, 0.3);
        behave();
        PictureCost again;
        const auto pixels = picture.load({w, h, 0, h}, again);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->pixelWidth(), w);
        EXPECT_EQ(pixels->pixelHeight(), h);
    }
}

TEST_F(WorkerMisbehavesTest, ACoverItsWorkerDidNotAnswerIsNotKept) {
    const auto png = m_made.coverBytes;
    for (const Case& c : {Case{"hold", "cover"}, Case{"die", "cover"}, Case{"oversize", "cover"},
                          Case{"notmemfd", "cover"}, Case{"short", "cover"}, Case{"die", "file"},
                          Case{"short", "file"}, Case{"notmemfd", "file"}}) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const auto path = m_dir / "cover.jpg";
        const uint64_t ended = workerCounts().ended;
        if (std::string(c.kind) == "cover") {
            const auto book = EpubBook::open(m_made.path);
            ASSERT_TRUE(book);
            EXPECT_FALSE(LocalCovers::makeFromBook(*book, path));
        } else {
            EXPECT_FALSE(LocalCovers::makeFromBytes(png, path));
        }
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_GT(workerCounts().ended, ended);
        behave();
        if (std::string(c.kind) == "cover") {
            const auto book = EpubBook::open(m_made.path);
            ASSERT_TRUE(book);
            EXPECT_TRUE(LocalCovers::makeFromBook(*book, path));
        } else {
            EXPECT_TRUE(LocalCovers::makeFromBytes(png, path));
        }
        EXPECT_TRUE(LocalCovers::isOurs(path));
        std::filesystem::remove(path);
    }
}

// What each read may spend before its worker is ended, as the worker is
// told it: a reader holds every read of a book to a few seconds of CPU, and
// a page's picture to what is left of the page's few seconds.
TEST_F(WorkerMisbehavesTest, EveryReadIsAllowedAFewCpuSecondsAtMost) {
    auto said = [](const std::string& text) { return text.empty() ? -1.0 : std::stod(text); };
    misbehave("tell", "open");
    {
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        EXPECT_GT(said(book->title()), 0);
        EXPECT_LE(said(book->title()), 10) << "opening a book";
    }
    misbehave("tell", "chapter");
    {
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(0);
        ASSERT_TRUE(chapter);
        const double allowed = said(std::string(chapter->text.begin(), chapter->text.end()));
        EXPECT_GT(allowed, 0);
        EXPECT_LE(allowed, 10) << "a chapter";
    }
    // A book without contents of its own names its items from their headings.
    std::string problem;
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "plain.epub", {"<html><body><h1>一</h1></body></html>"}, {}, &problem))
        << problem;
    misbehave("tell", "names");
    {
        const auto book = EpubBook::open((m_dir / "plain.epub").string());
        ASSERT_TRUE(book);
        const auto rows = book->contents();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_GT(said(rows[0].title), 0);
        EXPECT_LE(said(rows[0].title), 10) << "naming the items";
    }
    misbehave("tell", "cover");
    {
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const auto size = book->coverSize();
        ASSERT_TRUE(size);
        EXPECT_GT(size->width, 0);
        EXPECT_LE(size->width, 3000) << "a cover: three seconds at most";
    }
    misbehave("tell", "picture");
    {
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(1);
        ASSERT_TRUE(chapter);
        ASSERT_FALSE(chapter->marks.pictures.empty());
        const TextPicture& picture = chapter->marks.pictures.front();
        for (const double pageLeft : {100.0, 0.5}) {
            SCOPED_TRACE(pageLeft);
            PictureCost cost;
            cost.cpuSeconds = pageLeft;
            const auto pixels = picture.load({20, 10, 0, 10}, cost);
            ASSERT_TRUE(pixels);
            const double allowed = pixels->pixelAt(0, 0).r / 10.0;
            EXPECT_GT(allowed, 0);
            EXPECT_LE(allowed, std::min(pageLeft, 3.0)) << "a picture: what the page has left, three seconds at most";
        }
    }
}

} // namespace
} // namespace pw::test
