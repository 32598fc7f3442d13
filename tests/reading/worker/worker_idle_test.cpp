// Reading workers between their jobs. One that spends CPU time with no job
// (a kept outside-picture worker, or a book's between two chapters, taken
// over and spinning once it answered) is ended within seconds of its own
// CPU time; kept workers end after a quiet spell on the reader's clock, a
// book's do not; a spare killed or stopped while it waits is replaced. And
// when every worker is lost at once (the book's and every spare: the
// kernel's out-of-memory killer, a session's end, kill -STOP on them all),
// the read asked again goes to one that answers: a book opens, a chapter
// jumped to is read whole within ten seconds of the reader's clock.
// What is due comes after the workers' own CPU time, their starts or the
// watch's turn, which a loaded machine stretches: each wait ends on what it
// waits for, bounded only by the case's own limit.

#include "platform/core/Clock.h"
#include "platform/core/ManualClock.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/process/Confinement.h"
#include "platform/process/ProcessBuild.h"
#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/Patience.h"
#include "support/SteppedClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace pw::test {
namespace {

using namespace worker;

// Ended and reaped: no process at all any more.
bool workerGone(pid_t pid) {
    return ::kill(pid, 0) != 0;
}

// Held stopped by a signal (and not yet ended).
bool workerStopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
}

const std::string kTinyDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                                 R"(<rect width="4" height="4" fill="#ff0000"/></svg>)";

// A picture from outside the reader, decoded by the kept workers.
bool decodedOutside() {
    gfx::ConfinedDecode ask;
    ask.limits = gfx::outsidePictureLimits();
    const auto decoded =
        decodeOutside({reinterpret_cast<const uint8_t*>(kTinyDrawing.data()), kTinyDrawing.size()}, ask);
    return decoded.image && decoded.image->pixelWidth() == 4;
}

// The process of the kept outside worker a picture is decoded by next.
pid_t keptOutsidePid() {
    pid_t pid = -1;
    withOutsideWorkerForTests([&](BookWorker& w) { pid = w.pid(); });
    return pid;
}

// Both kept outside workers' processes ended: the next picture's worker is
// started from the program the test set.
void endKeptOutsideWorkers() {
    withOutsideWorkerForTests([](BookWorker& one) {
        withOutsideWorkerForTests([](BookWorker& other) { other.end(); });
        one.end();
    });
}

Job openJob() {
    Job open;
    open.kind = Kind::Open;
    open.cpuSeconds = 8;
    open.maxPayload = 1 << 20;
    return open;
}

Job chapterJob(uint8_t index) {
    Job chapter;
    chapter.kind = Kind::Chapter;
    chapter.payload = std::string(8, '\0');
    chapter.payload[0] = static_cast<char>(index);
    chapter.cpuSeconds = 8;
    chapter.maxPayload = 16 << 20;
    return chapter;
}

// The spares started now, as the app's start has them, their processes
// told apart from what ran before.
std::vector<pid_t> freshSpares() {
    setWorkerProgramForTests(""); // the spares there were ended
    const std::vector<pid_t> before = childrenOf("pagewell-reading");
    prepareWorker();
    EXPECT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    std::vector<pid_t> spares;
    for (const pid_t pid : childrenOf("pagewell-reading"))
        if (std::find(before.begin(), before.end(), pid) == before.end())
            spares.push_back(pid);
    return spares;
}

class WorkerIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        EpubOptions options;
        options.chapters = 4;
        std::string problem;
        auto made = makeEpub(m_dir / "book.epub", options, &problem);
        ASSERT_TRUE(made) << problem;
        m_made = *made;
    }
    void TearDown() override {
        for (pid_t w; (w = stoppedChild()) != 0;)
            ::kill(w, SIGKILL);
        setWorkerProgramForTests("");
        endKeptOutsideWorkers();
        core::Clock::setShared(nullptr);
    }

    TempDir m_dir{"pw-worker-idle"};
    MadeEpub m_made;
};

// Code that took a worker over, spinning two threads once it answered, with
// no job whose CPU seconds the reader measures: ended for what it spends,
// within a few of its own CPU seconds, the reader's clock standing still;
// it would have spun until its next job or its hour of CPU time. The next
// job goes to another and answers.
TEST_F(WorkerIdleTest, AWorkerSpendingCpuWithNoJobIsEndedWithinSecondsOfItsCpuTime) {
    core::Clock::setShared(std::make_shared<core::ManualClock>());
    struct SpinCase {
        const char* kind;
        // Asks a job of that kind and says the process it went to, or -1.
        std::function<pid_t()> answeredBy;
        std::function<bool()> nextAnswers;
    };
    BookWorker reads(WorkerFile::open(m_made.path), true);
    const std::vector<SpinCase> cases = {
        {"decode", [] { return decodedOutside() ? keptOutsidePid() : -1; }, [] { return decodedOutside(); }},
        {"chapter",
         [&] { return reads.ask(openJob()).answered() && reads.ask(chapterJob(1)).answered() ? reads.pid() : -1; },
         [&] { return reads.ask(chapterJob(2)).answered(); }},
    };
    // Past these CPU seconds, it would have spun on.
    const double most = 4 * process::kCpuStretch;
    for (const SpinCase& c : cases) {
        SCOPED_TRACE(c.kind);
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"idle-spin", c.kind});
        endKeptOutsideWorkers();
        const uint64_t replaced = workerCounts().replaced;
        const pid_t spinning = c.answeredBy();
        ASSERT_GT(spinning, 0) << "not answered";
        double spent = 0;
        waitUntilDue([&] {
            spent = std::max(spent, process::cpuSecondsOf(spinning));
            return workerGone(spinning) || spent > most;
        }, kCaseSeconds);
        EXPECT_TRUE(workerGone(spinning)) << "still spinning, " << spent << " CPU s spent with no job";
        EXPECT_LE(spent, most);
        EXPECT_EQ(workerCounts().replaced, replaced + 1);
        if (!workerGone(spinning))
            ::kill(spinning, SIGKILL);
        EXPECT_TRUE(c.nextAnswers());
    }
}

// The workers kept for the app's life (those that decode pictures from
// outside) end after a minute with no picture on the reader's clock; the
// next picture takes another. A book's worker is kept between its jobs
// however long the reader reads a page.
TEST_F(WorkerIdleTest, KeptWorkersEndAfterAQuietSpellABooksDoNot) {
    auto clock = std::make_shared<core::ManualClock>();
    core::Clock::setShared(clock);
    ASSERT_TRUE(decodedOutside());
    const pid_t kept = keptOutsidePid();
    ASSERT_GT(kept, 0);
    BookWorker reads(WorkerFile::open(m_made.path), true);
    ASSERT_TRUE(reads.ask(openJob()).answered());
    const pid_t book = reads.pid();
    clock->advance(50);
    // What must not happen yet: a short wait is several looks of the watch.
    EXPECT_FALSE(waitUntilDue([&] { return workerGone(kept); }, 0.9));
    clock->advance(11);
    ASSERT_TRUE(waitUntilDue([&] { return workerGone(kept); }, kCaseSeconds)) << "kept past a quiet minute";
    EXPECT_FALSE(workerGone(book));
    EXPECT_EQ(reads.pid(), book);
    EXPECT_TRUE(decodedOutside());
    EXPECT_NE(keptOutsidePid(), kept);
    clock->advance(3600);
    EXPECT_FALSE(waitUntilDue([&] { return workerGone(book); }, 0.9));
    EXPECT_TRUE(reads.ask(chapterJob(1)).answered());
    EXPECT_EQ(reads.pid(), book);
}

// A spare killed (the out-of-memory killer) or stopped while it waits is
// replaced at once: dropped, reaped, and another started in its place.
TEST_F(WorkerIdleTest, ASpareKilledOrStoppedWhileItWaitsIsReplaced) {
    const std::vector<pid_t> spares = freshSpares();
    ASSERT_EQ(spares.size(), kSpareWorkers);
    const uint64_t replaced = workerCounts().replaced;
    ::kill(spares[0], SIGKILL);
    ::kill(spares[1], SIGSTOP);
    EXPECT_TRUE(waitUntilDue([&] { return workerGone(spares[0]) && workerGone(spares[1]); }, kCaseSeconds))
        << "a lost spare was kept";
    EXPECT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    EXPECT_EQ(workerCounts().replaced, replaced + 2);
    EXPECT_FALSE(workerGone(spares[2]));
}

// Every reading worker killed at once while a book opens: the book's (held
// at its open by a latch) and every spare. The open is asked again of a
// worker that answers, never of a spare lost with the first, and the book
// opens, where it had failed with "书籍打开失败".
TEST_F(WorkerIdleTest, EveryWorkerKilledWhileABookOpensTheBookOpens) {
    // The reader's clock stands: the worker held at its open is never found
    // stuck, however long the spares take to start.
    core::Clock::setShared(std::make_shared<core::ManualClock>());
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", "open"});
    auto opened = std::async(std::launch::async, [&] { return EpubBook::open(m_made.path); });
    pid_t first = 0;
    ASSERT_TRUE(waitUntilDue([&] { return (first = stoppedChild()) != 0; }, kCaseSeconds)) << "no worker was asked";
    // The spares now are the real worker's, ready; then all are killed.
    const std::vector<pid_t> spares = freshSpares();
    ASSERT_EQ(spares.size(), kSpareWorkers);
    for (const pid_t spare : spares)
        ::kill(spare, SIGKILL);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitUntilDue([&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            kCaseSeconds));
    const auto book = opened.get();
    ASSERT_TRUE(book) << "the open was lost with every worker";
    std::string word;
    const auto chapter = book->chapter(1, &word);
    ASSERT_TRUE(chapter) << word;
    EXPECT_FALSE(chapter->text.empty());
}

// A spare lost at its attach (killed as it was handed the file) during the
// read asked again: it read nothing of the book, and another is taken; the
// book opens. Held by latches: the first worker at its open, the spare at
// its attach, each killed there.
TEST_F(WorkerIdleTest, ASpareLostAtItsAttachInARetryIsReplaced) {
    core::Clock::setShared(std::make_shared<core::ManualClock>());
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", "open"});
    auto opened = std::async(std::launch::async, [&] { return EpubBook::open(m_made.path); });
    pid_t first = 0;
    ASSERT_TRUE(waitUntilDue([&] { return (first = stoppedChild()) != 0; }, kCaseSeconds)) << "no worker was asked";
    // Spares that stop at their attach; the first killed, the open is asked
    // again of one of them.
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", "attach"});
    prepareWorker();
    ASSERT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    ::kill(first, SIGKILL);
    pid_t spare = 0;
    ASSERT_TRUE(waitUntilDue([&] { return (spare = stoppedChild()) != 0 && spare != first; }, kCaseSeconds));
    // The spares left are the real worker's; the one at its attach killed.
    freshSpares();
    ::kill(spare, SIGKILL);
    ASSERT_TRUE(waitUntilDue([&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                            kCaseSeconds));
    const auto book = opened.get();
    ASSERT_TRUE(book) << "the open was lost with a spare killed at its attach";
    std::string word;
    EXPECT_TRUE(book->chapter(1, &word)) << word;
}

// Every reading worker stopped (kill -STOP): the book's, held at a chapter
// jumped to, and every spare. The stopped one is found stuck within seconds
// of the reader's clock and the chapter asked again of a worker that
// answers: read whole, the same as read before, with the clock within ten
// seconds of the jump. Given a stopped spare, the second read would have
// been found stuck too, and the chapter shown damaged.
TEST_F(WorkerIdleTest, EveryWorkerStoppedAChapterJumpedToIsReadWholeWithinTenSeconds) {
    std::u16string whole;
    {
        const auto reference = EpubBook::open(m_made.path);
        ASSERT_TRUE(reference);
        const auto read = reference->chapter(1);
        ASSERT_TRUE(read);
        whole = read->text;
    }
    auto clock = std::make_shared<SteppedClock>();
    core::Clock::setShared(clock);
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", "chapter"});
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    std::vector<pid_t> stopped = freshSpares();
    ASSERT_EQ(stopped.size(), kSpareWorkers);
    const WorkerCounts before = workerCounts();
    std::string word;
    auto chapter = std::async(std::launch::async, [&] { return book->chapter(1, &word); });
    pid_t first = 0;
    ASSERT_TRUE(waitUntilDue([&] { return (first = stoppedChild()) != 0; }, kCaseSeconds)) << "no worker was asked";
    for (const pid_t spare : stopped)
        ::kill(spare, SIGSTOP);
    stopped.push_back(first);
    ASSERT_TRUE(waitUntilDue([&] {
        return std::all_of(stopped.begin(), stopped.end(), [](pid_t p) { return workerStopped(p) || workerGone(p); });
    }, kCaseSeconds));
    auto anyStopped = [&] { return std::any_of(stopped.begin(), stopped.end(), workerStopped); };
    auto done = [&] { return chapter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // The clock moves on, half a second a step, each step seen by the
    // reader, only while a stopped worker may be what the reader waits on;
    // a worker that answers is waited for as long as it takes.
    ASSERT_TRUE(waitUntilDue([&] {
        if (done())
            return true;
        if (anyStopped() && clock->at() < 40) {
            const uint64_t looks = clock->looks();
            clock->advance(0.5);
            waitUntilDue([&] { return clock->looks() >= looks + 2 || done() || !anyStopped(); }, kCaseSeconds);
        }
        return false;
    }, kCaseSeconds));
    const auto read = chapter.get();
    ASSERT_TRUE(read) << word;
    EXPECT_EQ(read->text, whole);
    EXPECT_LE(clock->at(), 10) << "read " << clock->at() << " s after the jump";
    EXPECT_GT(workerCounts().stuck, before.stuck) << "the stopped worker was not found stuck";
    EXPECT_EQ(workerCounts().retried, before.retried + 1);
}

} // namespace
} // namespace pw::test
