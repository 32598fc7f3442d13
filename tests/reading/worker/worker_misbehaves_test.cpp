// A worker that misbehaves (ends in the middle of a read, waits for ever,
// works for ever, takes memory past its limit, or answers what it was not
// asked) costs the reader the one answer: the reader ends it, says what did
// not come (the chapter's word, the picture's alt text, no cover), and the
// next request is read by a new worker.

#include "reading/epub/EpubBook.h"
#include "reading/local/LocalCovers.h"
#include "reading/page/PageMarks.h"
#include "reading/worker/BookWorker.h"
#include "support/ChildProcesses.h"
#include "reading/worker/WorkerPictures.h"
#include "support/EpubBooks.h"
#include "platform/process/ProcessBuild.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace pw::test {
namespace {

using namespace worker;

// The fake workers' bounds (a wait of half a second, a fraction of a CPU
// second, a memory limit, the reader's measure of a chapter's 8 CPU seconds
// for one that cancels its own timer) end each in seconds on an idle machine;
// a loaded one stretches CPU seconds' wall time manyfold. So a fake worker is
// held to CPU seconds, not the wall clock: one that spends two seconds past a
// chapter's 8 (its start and the book's open in them; both stretched as in
// the sanitizers' builds, 32 and 40) was not ended by the reader's measure.
// The wall clock bounds only a spell in which no fake worker worked: a
// loaded machine gives a spinning one a sliver of a core, and its read ends
// only once it has spent its CPU seconds (at four busy processes a core,
// minutes of the wall clock under the sanitizers, where a fixed 120 s fell
// short), so it is waited for as long as it works. One that waits without
// working is given half a second of its own time, and ten times that on the
// wall clock in any case: its read ends within that and two workers' starts
// (the book's, its picture's), whatever the machine's load.
constexpr double kMostCpuSeconds = (8 + 2) * process::kCpuStretch;
constexpr double kBoundSeconds = 120;
constexpr double kHeldWaitSeconds = 0.5;
constexpr double kHeldBoundSeconds = 10 * kHeldWaitSeconds + 2 * kProcessSeconds;
// The wall clock's bound for the fake worker set now.
double g_misbehavingWallBound = kBoundSeconds;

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
    void TearDown() override { behave(); }

    // The fake worker, misbehaving as `how` at requests of `kind`.
    static void misbehave(const char* how, const char* kind) {
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {how, kind});
        // Only one that waits without working meets this; any other ends sooner.
        const bool held = std::string(how) == "hold";
        setAnswerWaitForTests(held ? kHeldWaitSeconds : 0);
        g_misbehavingWallBound = held ? kHeldBoundSeconds : kBoundSeconds;
    }
    static void behave() {
        setWorkerProgramForTests("");
        setAnswerWaitForTests(0);
        g_misbehavingWallBound = kBoundSeconds;
    }

    TempDir m_dir{"pw-worker-misbehaves"};
    MadeEpub m_made;
};

struct Case {
    const char* how;
    const char* kind;
};

// Runs `call` and fails when it has not come back within the bounds (a fake
// worker's CPU seconds, the wall clock's: by default the one for the fake
// worker set): the fake workers are then ended from outside, so the call
// returns. False when a bound did not hold: the case stops there (each of
// its reads after would meet the same).
[[nodiscard]] bool withinBound(const std::function<void()>& call, double mostCpu = kMostCpuSeconds,
                               double seconds = 0) {
    if (seconds <= 0)
        seconds = g_misbehavingWallBound;
    std::atomic<bool> done{false};
    std::thread asking([&] {
        call();
        done.store(true);
    });
    ChildCpuWatch cpu("pw_test_misbehaving_worker", mostCpu);
    double spentBefore = 0;
    auto workedLast = std::chrono::steady_clock::now();
    bool still = false;
    waitUntilDue([&] {
        if (done.load() || cpu.look())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (cpu.spent() > spentBefore) {
            spentBefore = cpu.spent();
            workedLast = now;
        }
        still = std::chrono::duration<double>(now - workedLast).count() > seconds;
        return still;
    }, kCaseSeconds * 6);
    const bool held = done.load();
    if (!held) {
        if (cpu.passed())
            ADD_FAILURE() << "a fake worker spent " << cpu.spent() << " CPU s and was not ended: a bound did not hold";
        else if (still)
            ADD_FAILURE() << "the read did not end, no fake worker working, within " << seconds
                          << " s: a bound did not hold";
        else
            ADD_FAILURE() << "the read did not end: a bound did not hold";
        waitUntilDue([&] {
            killChildrenNamed("pw_test_misbehaving_worker");
            return done.load();
        });
    }
    asking.join();
    return held;
}

std::string named(const Case& c) {
    return std::string(c.how) + " at " + c.kind;
}

// A worker lost at every open (here the fake one, each time), or one whose
// opened book holds more than one may, says the book could not be read:
// nothing says the file is not an EPUB book.
TEST_F(WorkerMisbehavesTest, AWorkerLostWhileABookOpensSaysTheBookCouldNotBeRead) {
    for (const Case& c : {Case{"hold", "open"}, Case{"die", "open"}, Case{"oversize", "open"}}) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const uint64_t ended = workerCounts().ended;
        std::string word;
        if (!withinBound([&] { EXPECT_FALSE(EpubBook::open(m_made.path, &word)); }))
            return;
        EXPECT_EQ(word, "书籍打开失败");
        EXPECT_GT(workerCounts().ended, ended);
        behave();
        EXPECT_TRUE(EpubBook::open(m_made.path));
    }
}

// A book's contents are asked for apart from its open: an answer of them
// past what the reader takes (36 MB of rows, each within its bounds) is
// refused with its worker, and the next asking reads them.
TEST_F(WorkerMisbehavesTest, ContentsPastTheirBoundAreRefusedAndTheNextAskingReadsThem) {
    misbehave("oversize", "names");
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    const uint64_t ended = workerCounts().ended, refused = workerCounts().refused;
    if (!withinBound([&] { EXPECT_TRUE(book->contents().empty()); }))
        return;
    EXPECT_GT(workerCounts().refused, refused);
    EXPECT_GT(workerCounts().ended, ended);
    behave();
    const auto rows = book->contents();
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), 60000u);
}

// A worker started again for a book opens it again, its answer read and
// let go: one past an opened book's bound (36 MB) is refused at its head,
// not read, and no read of the book goes on in that worker.
TEST_F(WorkerMisbehavesTest, AnOpenAgainPastItsBoundIsRefused) {
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->chapter(0));
    misbehave("oversize", "open");
    ASSERT_GT(killChildrenNamed("pagewell-reading"), 0) << "the book's worker, to be started again";
    const uint64_t refused = workerCounts().refused;
    // The first read may meet its worker gone; the next ones start it again.
    if (!withinBound([&] {
            for (int i = 0; i < 3; ++i)
                EXPECT_FALSE(book->chapter(1)) << "read by a worker whose open was past its bound";
        }))
        return;
    EXPECT_GT(workerCounts().refused, refused);
    behave();
    EXPECT_TRUE(book->chapter(1));
}

TEST_F(WorkerMisbehavesTest, AChapterItsWorkerDidNotAnswerSaysSoAndTheNextReads) {
    std::vector<Case> cases = {{"hold", "chapter"}, {"die", "chapter"}, {"lies", "chapter"}, {"styles", "chapter"},
                               {"cancel", "chapter"}};
#ifndef PW_PROCESS_SANITIZED
    // The sanitizers' builds hold no worker to a memory limit (their shadow
    // memory is terabytes of address space). Its reservations cost no CPU
    // time: only the memory limit stops them.
    for (const char* how : {"hog", "hog-shared", "hog-memfd"})
        cases.push_back({how, "chapter"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const uint64_t ended = workerCounts().ended;
        std::string word;
        if (!withinBound([&] { EXPECT_FALSE(book->chapter(1, &word)); }))
            return;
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
                          Case{"oversize", "picture"}, Case{"descriptor", "picture"}, Case{"short", "picture"}}) {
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
        if (!withinBound([&] { EXPECT_FALSE(picture.load({w, h, 0, h}, cost)); }))
            return;
        EXPECT_GT(workerCounts().ended, ended);
        // A worker lost in a decode is charged all the decode was allowed.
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
                          Case{"descriptor", "cover"}, Case{"short", "cover"}, Case{"die", "file"},
                          Case{"short", "file"}, Case{"descriptor", "file"}}) {
        SCOPED_TRACE(named(c));
        misbehave(c.how, c.kind);
        const auto path = m_dir / "cover.jpg";
        const uint64_t ended = workerCounts().ended;
        if (!withinBound([&] {
                if (std::string(c.kind) == "cover") {
                    const auto book = EpubBook::open(m_made.path);
                    ASSERT_TRUE(book);
                    EXPECT_FALSE(LocalCovers::makeFromBook(*book, path));
                } else {
                    EXPECT_FALSE(LocalCovers::makeFromBytes(png, path));
                }
            }))
            return;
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
        EXPECT_LE(size->width, 5000) << "a cover: five seconds at most";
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
            EXPECT_LE(allowed, std::min(pageLeft, 5.0)) << "a picture: what the page has left, five seconds at most";
        }
    }
}

// Why each answer that does not hold is refused, as the reader says it: the
// worker that gave it is ended with it.
TEST_F(WorkerMisbehavesTest, APictureAnswerThatDoesNotHoldIsRefusedForWhatItIs) {
    struct Refused {
        const char* how;
        std::string why;
    };
    for (const Refused& c : {Refused{"oversize", "an answer past its bound"},
                             Refused{"descriptor", "a descriptor with an answer"},
                             Refused{"short", "pixels of another size than they say"}}) {
        SCOPED_TRACE(c.how);
        misbehave(c.how, "file");
        const uint64_t ended = workerCounts().ended;
        PictureAnswer answer;
        if (!withinBound([&] { answer = readPictureFile(WorkerFile::open(m_made.path), {20, 10}); }))
            return;
        EXPECT_FALSE(answer.image);
        EXPECT_EQ(answer.why, c.why);
        EXPECT_TRUE(answer.workerLost);
        EXPECT_GT(workerCounts().ended, ended);
    }
}

// A picture file's size asked of a worker, with `cpuSeconds` for it.
Job pictureFileJob(double cpuSeconds) {
    PayloadWriter payload;
    payload.put(SizeJob{20, 10});
    Job job;
    job.kind = Kind::PictureFile;
    job.payload = std::move(payload.bytes());
    job.cpuSeconds = cpuSeconds;
    return job;
}

// A worker that ended by itself says how with the loss: its CPU timer, or an
// exit of its own (asked once more of a fresh worker, which ends alike).
TEST_F(WorkerMisbehavesTest, AWorkerThatEndsByItselfSaysHowItEnded) {
    struct Ended {
        const char* how;
        const char* said;
    };
    for (const Ended& c : {Ended{"spin", "the worker ended (stopped at its CPU time for the job)"},
                           Ended{"exit", "the worker ended (exited with status 7)"}}) {
        SCOPED_TRACE(c.how);
        misbehave(c.how, "file");
        BookWorker worker(WorkerFile::open(m_made.path), false);
        Reply reply;
        if (!withinBound([&] { reply = worker.ask(pictureFileJob(0.3)); }))
            return;
        EXPECT_FALSE(reply.answered());
        EXPECT_EQ(reply.why, c.said);
    }
}

// A worker that cancels its own CPU timer and works on is ended by the
// reader's own measure of its CPU time, whatever the wait still allows.
TEST_F(WorkerMisbehavesTest, AWorkerThatCancelsItsTimerIsEndedByTheReadersMeasure) {
    misbehave("cancel", "file");
    // The wait alone would give it a minute.
    setAnswerWaitForTests(60);
    BookWorker worker(WorkerFile::open(m_made.path), false);
    Reply reply;
    // Its 0.3 CPU seconds, the reader's half second of grace, and a second
    // for its start (stretched as in the sanitizers' builds).
    if (!withinBound([&] { reply = worker.ask(pictureFileJob(0.3)); }, (0.3 + 1) * process::kCpuStretch + 0.5))
        return;
    EXPECT_FALSE(reply.answered());
    EXPECT_EQ(reply.why, "past its CPU seconds");
    EXPECT_GE(reply.cpuSpent, 0.3) << "as the reader measured it";
}

// A worker whose read left its heap larger keeps that memory charged to
// the book, and its next read uses it: 64 MB kept, with a chapter's share of
// 128 MB asked again on top, past the book's 176, the read had waited out
// its time for memory it held itself, and failed. (Its wait is set short:
// a read that waits so fails within half a minute.) Chapters far apart,
// so that no read ahead holds a share between them.
TEST_F(WorkerMisbehavesTest, AWorkerKeepingMemoryFromItsLastReadReadsOnWithIt) {
    if constexpr (process::kShadowMemoryBuild)
        GTEST_SKIP() << "no memory is held or charged where the sanitizers map their shadow";
    misbehave("keep", "chapter");
    setAnswerWaitForTests(2 * process::kCpuStretch);
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    for (const int64_t index : {1, 3, 1}) {
        SCOPED_TRACE(index);
        std::string word;
        if (!withinBound([&] { EXPECT_TRUE(book->chapter(index, &word)) << word; }))
            return;
    }
}

// A page waits for its pictures no longer than its wait, whether they stall
// or work on: each decode is given what is left of it, not its own half
// minute. One that works is what only the page's wait ends: a decode that
// spins is stopped at its CPU seconds otherwise (four, a page's picture),
// and one that stalls by the stuck check (four seconds without working).
TEST_F(WorkerMisbehavesTest, APageWhosePicturesStallWaitsNoLongerThanItsWait) {
    struct Stall {
        const char* how;
        const char* what;
    };
    for (const Stall& c : {Stall{"spin", "works for ever"}, Stall{"hold", "waits without working"}}) {
        SCOPED_TRACE(c.what);
        misbehave(c.how, "picture");
        setAnswerWaitForTests(600); // a decode's own wait, were the page's not applied
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(1);
        ASSERT_TRUE(chapter);
        ASSERT_FALSE(chapter->marks.pictures.empty());
        const PageMarks marks(std::make_shared<const TextMarks>(chapter->marks));
        const TextPicture& picture = chapter->marks.pictures.front();
        const int w = static_cast<int>(picture.pixelSize.width), h = static_cast<int>(picture.pixelSize.height);
        // The picture's worker is one of the spares, all started by now: what
        // it spends from here on is the decode's alone.
        ASSERT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
        ChildCpuWatch decoding("pw_test_misbehaving_worker", 2.5, ChildCpuWatch::From::Now);
        PictureSpend spend(0.5); // a page that waits half a second for its pictures
        std::atomic<bool> done{false};
        bool decoded = true;
        std::thread page([&] {
            decoded = marks.decodeWanted(PictureWant{0, {w, h, 0, h}, 1}, 1, &spend);
            done = true;
        });
        // Half a second of the worker's own time, and the reader's look at it
        // (twice a second past the wait): about a CPU second at most for the
        // one that works, none for the one that stalls. Its own bounds would
        // have it spend four (sixteen under the sanitizers).
        const bool ended = waitUntilDue([&] { return done.load() || decoding.look(); }, kCaseSeconds) && done.load();
        EXPECT_TRUE(ended) << "the page's wait did not end its picture's worker (" << decoding.spent()
                           << " CPU s spent on it)";
        if (!ended)
            waitUntilDue([&] {
                killChildrenNamed("pw_test_misbehaving_worker");
                return done.load();
            });
        page.join();
        decoding.lookNow();
        std::printf("[ %s: the page's picture ended after %.2f CPU s of its worker ]\n", c.how, decoding.spent());
        EXPECT_FALSE(decoded);
        EXPECT_EQ(spend.secondsLeft(), 0);
    }
}

// A read nobody wants any more ends its worker at once, however it works:
// it spends nothing more of the machine's. (A worker that stood still would
// be ended by the stuck check in seconds; one that works spends its whole
// chapter's CPU seconds, eight, unless the reader ends it.)
TEST_F(WorkerMisbehavesTest, AReadNoLongerWantedEndsItsWorker) {
    misbehave("spin", "chapter");
    setAnswerWaitForTests(600); // its own wait would hold it for ten minutes
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    ChildCpuWatch reading("pw_test_misbehaving_worker", 0.2, ChildCpuWatch::From::Now);
    std::atomic<bool> stop{false};
    std::thread asking([&] { book->chapter(1, nullptr, [&] { return stop.load(); }); });
    // The book's worker has the request, and works on it.
    const bool asked = waitUntilDue([&] { return reading.look(); }, kCaseSeconds);
    const pid_t worker = reading.busiest();
    ChildCpuWatch after("pw_test_misbehaving_worker", 1.0, ChildCpuWatch::From::Now);
    stop = true;
    const bool ended =
        asked && waitUntilDue([&] { return isGone(worker) || after.look(); }, kCaseSeconds) && isGone(worker);
    EXPECT_TRUE(asked) << "no worker was asked";
    EXPECT_TRUE(ended) << "its worker was left running (" << after.spent() << " CPU s spent since)";
    if (!ended)
        killChildrenNamed("pw_test_misbehaving_worker");
    asking.join();
}

// Leaving a book ends its worker at once, even while it works on (a read
// ahead deep in a parse that does not look at its socket): closing its
// socket alone ends only an idle one.
TEST_F(WorkerMisbehavesTest, LeavingABookWhileItsWorkerWorksEndsIt) {
    misbehave("spin-ahead", "chapter");
    auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->chapter(0));
    ASSERT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    ChildCpuWatch reading("pw_test_misbehaving_worker", 0.2, ChildCpuWatch::From::Now);
    // Read through: answered, its worker reads the next chapter ahead.
    ASSERT_TRUE(book->chapter(1));
    ASSERT_TRUE(waitUntilDue([&] { return reading.look(); }, kCaseSeconds)) << "its worker did not read on";
    const pid_t worker = reading.busiest();
    ChildCpuWatch after("pw_test_misbehaving_worker", 1.0, ChildCpuWatch::From::Now);
    book.reset();
    const bool ended = waitUntilDue([&] { return isGone(worker) || after.look(); }, kCaseSeconds) && isGone(worker);
    EXPECT_TRUE(ended) << "the book's worker worked on after it was left (" << after.spent() << " CPU s since)";
    if (!ended)
        killChildrenNamed("pw_test_misbehaving_worker");
}

// The spares come back as processes started one after another, and the
// book's worker ends as a process does, which a loaded machine under the
// sanitizers takes long to do: the waits end on what they wait for,
// bounded only by the case's own limit.
TEST_F(WorkerMisbehavesTest, LeavingABookEndsItsWorker) {
    auto workers = [] { return childrenOf("pagewell-reading").size(); };
    auto sparesKept = [] { return sparesReady() == 3; };
    prepareWorker();
    ASSERT_TRUE(waitUntilDue(sparesKept, kCaseSeconds));
    const size_t before = workers();
    auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->chapter(0));
    ASSERT_TRUE(waitUntilDue(sparesKept, kCaseSeconds));
    ASSERT_EQ(workers(), before + 1) << "the book's reads and the spares";
    book.reset();
    EXPECT_TRUE(waitUntilDue([&] { return workers() == before; }, kCaseSeconds)) << "the book's worker outlived it";
}

// A worker that answers one request twice: the second answer is not taken
// as the next request's.
TEST_F(WorkerMisbehavesTest, AnAnswerGivenTwiceIsNotTakenForTheNextRequests) {
    misbehave("twice", "chapter");
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    const auto first = book->chapter(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->text == u"第一次的回答");
    const uint64_t ended = workerCounts().ended;
    behave();
    std::shared_ptr<const EpubChapter> second;
    if (!withinBound([&] { second = book->chapter(1); }))
        return;
    EXPECT_TRUE(!second || second->text != u"第一次的回答") << "the first answer taken for the second";
    EXPECT_GT(workerCounts().ended, ended);
}

} // namespace
} // namespace pw::test
