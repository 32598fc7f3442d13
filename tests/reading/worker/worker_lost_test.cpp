// A worker lost to something not the book's doing (killed from outside, as a
// user's kill -9 or the kernel's out-of-memory killer does, another's signal,
// a stop) costs the reader nothing: the read is asked once more of a fresh
// worker and answers. A stopped worker is found stuck within seconds, not
// waited out. What the book itself does to its worker (its CPU seconds, its
// memory, an answer that does not hold) is not asked again.

#include "platform/core/Clock.h"
#include "platform/process/watch/IdleWatch.h"
#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/Patience.h"
#include "support/SteppedClock.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <sys/types.h>

namespace pw::test {
namespace {

using namespace worker;

// The stopped child, waited for; 0 when none came.
pid_t awaitStopped(pid_t other = 0) {
    pid_t found = 0;
    waitUntilDue([&] {
        found = stoppedChild();
        return found != 0 && found != other;
    }, kCaseSeconds);
    return found != other ? found : 0;
}

// Lets every stopped worker go on until `done` holds.
bool letStoppedGoUntil(const std::function<bool()>& done) {
    return waitUntilDue([&] {
        if (const pid_t w = stoppedChild())
            ::kill(w, SIGCONT);
        return done();
    }, kCaseSeconds);
}

class WorkerLostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reader's clock stands unless a test steps it: no worker is
        // found stuck while a test holds it stopped for as long as it likes.
        core::Clock::setShared(m_clock);
        EpubOptions options;
        options.chapters = 4;
        options.pictures = true;
        std::string problem;
        auto made = makeEpub(m_dir / "book.epub", options, &problem);
        ASSERT_TRUE(made) << problem;
        m_made = *made;
    }
    void TearDown() override {
        letStoppedGoUntil([] { return stoppedChild() == 0; });
        setWorkerProgramForTests("");
        setAnswerWaitForTests(0);
        core::Clock::setShared(nullptr);
    }
    // The fake worker, stopping itself at every request of `kind` until let go.
    static void stopAt(const char* kind) {
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"stop", kind});
    }
    static void misbehaveAt(const char* how, const char* kind) {
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {how, kind});
    }

    TempDir m_dir{"pw-worker-lost"};
    MadeEpub m_made;
    std::shared_ptr<SteppedClock> m_clock = std::make_shared<SteppedClock>();
};

// What a test asks, and whether what came back is its answer.
struct LostAsk {
    const char* kind;
    std::function<bool(const std::string& path)> asked;
};

std::vector<LostAsk> lostAsks() {
    return {
        {"open", [](const std::string& path) { return EpubBook::open(path) != nullptr; }},
        {"chapter",
         [](const std::string& path) {
             const auto book = EpubBook::open(path);
             std::string word;
             const auto chapter = book ? book->chapter(1, &word) : nullptr;
             return chapter && !chapter->text.empty();
         }},
        {"picture",
         [](const std::string& path) {
             const auto book = EpubBook::open(path);
             const auto chapter = book ? book->chapter(1) : nullptr;
             if (!chapter || chapter->marks.pictures.empty())
                 return false;
             const TextPicture& p = chapter->marks.pictures.front();
             const int w = static_cast<int>(p.pixelSize.width), h = static_cast<int>(p.pixelSize.height);
             PictureCost cost;
             const auto pixels = p.load({w, h, 0, h}, cost);
             return pixels && pixels->pixelWidth() == w;
         }},
    };
}

TEST_F(WorkerLostTest, AWorkerKilledFromOutsideIsReplacedAndTheReadAnswers) {
    for (const LostAsk& ask : lostAsks()) {
        for (const int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(ask.kind) + " signal " + std::to_string(signal));
            stopAt(ask.kind);
            const uint64_t retried = workerCounts().retried;
            auto answered = std::async(std::launch::async, ask.asked, m_made.path);
            // The worker asked, stopped at the request; killed there.
            const pid_t first = awaitStopped();
            ASSERT_NE(first, 0) << "no worker was asked";
            ::kill(first, signal);
            if (signal != SIGKILL)
                ::kill(first, SIGCONT); // a stopped process takes its signal once it goes on
            // The fresh one stops at the same request; let go, it answers.
            ASSERT_TRUE(letStoppedGoUntil([&] {
                return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            }));
            EXPECT_TRUE(answered.get()) << "the read was lost with its worker";
            EXPECT_EQ(workerCounts().retried, retried + 1);
        }
    }
}

// Killed between two reads (a kill -9 while the user reads a page): the next
// read finds it gone, before it is asked, and asks a fresh one; killed or
// stopped while idle alike, and the read is asked once, with no wait for a
// stopped one to be found stuck. The watch over idle workers holds its looks
// meanwhile: it would have found the lost one first, and replaced it before
// the read looked.
TEST_F(WorkerLostTest, AWorkerKilledBetweenReadsCostsTheNextReadNothing) {
    struct WatchHeldForLost {
        WatchHeldForLost() { process::holdIdleWatchForTests(true); }
        ~WatchHeldForLost() { process::holdIdleWatchForTests(false); }
    };
    for (const int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal);
        BookWorker reads(WorkerFile::open(m_made.path), true);
        Job open;
        open.kind = Kind::Open;
        open.cpuSeconds = 8;
        open.maxPayload = 1 << 20;
        ASSERT_TRUE(reads.ask(open).answered());
        const pid_t idle = reads.pid();
        ASSERT_GT(idle, 0);
        WatchHeldForLost held;
        const uint64_t replaced = workerCounts().replaced;
        ::kill(idle, signal);
        // The signal taken, as the reader, its parent, is told of it.
        ASSERT_TRUE(waitUntilDue([&] { return parentToldEndedOrStopped(idle); }, kCaseSeconds));
        const WorkerCounts before = workerCounts();
        Job chapter;
        chapter.kind = Kind::Chapter;
        chapter.payload = std::string("\x01\0\0\0\0\0\0\0", 8);
        chapter.cpuSeconds = 8;
        // The clock stands but while the one lost before it is still there
        // stopped (not yet ended and reaped for the read): it then moves on
        // half a second a step, each seen by the reader, so a read given that
        // one is found stuck within seconds (which the counts below tell),
        // and a read given a fresh one is waited for as long as it takes.
        SteppedClock* clock = m_clock.get();
        auto answered = std::async(std::launch::async, [&] { return reads.ask(chapter).answered(); });
        auto done = [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        const bool ended = waitUntilDue([&] {
            if (done())
                return true;
            if (stateOf(idle) == 'T') {
                const uint64_t looks = clock->looks();
                clock->advance(0.5);
                waitUntilDue([&] { return clock->looks() >= looks + 2 || done() || stateOf(idle) != 'T'; },
                             kCaseSeconds);
            }
            return false;
        }, kCaseSeconds);
        if (!ended) {
            ADD_FAILURE() << "the read did not end";
            ::kill(idle, SIGKILL); // not reaped yet: still this test's child
        }
        EXPECT_TRUE(answered.get()) << "the read was lost with the worker killed before it";
        EXPECT_EQ(workerCounts().retried, before.retried);
        EXPECT_EQ(workerCounts().stuck, before.stuck);
        EXPECT_EQ(workerCounts().replaced, replaced + 1);
        EXPECT_NE(reads.pid(), idle);
    }
}

// A worker stopped in a read (kill -STOP) spends no CPU time: the reader
// ends it within seconds of its clock and a fresh one answers, the whole read
// well within ten seconds where the deadline's 38 s were waited out. Counted
// on a clock the test steps, each step seen by the reader.
TEST_F(WorkerLostTest, AStoppedWorkerIsEndedAndTheReadAnsweredWithinTenSeconds) {
    SteppedClock* clock = m_clock.get();
    stopAt("chapter");
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    const WorkerCounts before = workerCounts();
    std::string word;
    auto chapter = std::async(std::launch::async, [&] { return book->chapter(1, &word); });
    const pid_t first = awaitStopped();
    ASSERT_NE(first, 0) << "no worker was asked";
    double endedAt = -1;
    while (clock->at() < 10) {
        const uint64_t looks = clock->looks();
        clock->advance(0.5);
        ASSERT_TRUE(waitUntilDue([&] { return clock->looks() >= looks + 2 || workerCounts().stuck > before.stuck; },
                                 kCaseSeconds))
            << "the reader stopped looking";
        if (workerCounts().stuck > before.stuck) {
            endedAt = clock->at();
            break;
        }
    }
    if (endedAt < 0) {
        ADD_FAILURE() << "a worker stopped in a read was still awaited after 10 s";
        ::kill(first, SIGKILL);
    } else {
        EXPECT_GE(endedAt, 2) << "a worker that stops working for a moment is no stuck one";
    }
    // The fresh worker stops at the same read; let go, it answers, the clock
    // standing where the first was ended.
    const double endedClock = clock->at();
    ASSERT_TRUE(letStoppedGoUntil(
        [&] { return chapter.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const auto read = chapter.get();
    ASSERT_TRUE(read) << word;
    EXPECT_FALSE(read->text.empty());
    EXPECT_LE(endedClock, 10);
    EXPECT_EQ(workerCounts().retried, before.retried + 1);
}

// What the book does to its worker is not asked again: its CPU seconds, its
// memory, an answer that does not hold. Nor is a read no longer wanted.
TEST_F(WorkerLostTest, AWorkerEndedAtTheBooksOwnBoundsIsNotAskedAgain) {
    struct BoundCase {
        const char* how;
        const char* kind;
    };
    std::vector<BoundCase> cases = {{"spin", "picture"}, {"oversize", "picture"}, {"lies", "chapter"}};
#ifndef PW_PROCESS_SANITIZED
    cases.push_back({"hog", "picture"});
#endif
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " at " + c.kind);
        misbehaveAt(c.how, c.kind);
        const auto book = EpubBook::open(m_made.path);
        ASSERT_TRUE(book);
        const uint64_t retried = workerCounts().retried;
        if (std::string(c.kind) == "chapter") {
            EXPECT_FALSE(book->chapter(1));
        } else {
            const auto chapter = book->chapter(1);
            ASSERT_TRUE(chapter);
            ASSERT_FALSE(chapter->marks.pictures.empty());
            const TextPicture& p = chapter->marks.pictures.front();
            const int w = static_cast<int>(p.pixelSize.width), h = static_cast<int>(p.pixelSize.height);
            PictureCost cost;
            cost.cpuSeconds = 0.3;
            EXPECT_FALSE(p.load({w, h, 0, h}, cost));
        }
        EXPECT_EQ(workerCounts().retried, retried);
    }
}

// A worker that reads the next chapter ahead goes on working once it has
// answered: whatever ends it then (a crash, as here, or its CPU seconds or
// memory in a chapter no one asked for yet) is no doing of the chapter asked
// next, which is asked again of a fresh worker and answers.
TEST_F(WorkerLostTest, AWorkerLostWhileReadingAheadCostsTheNextChapterNothing) {
    misbehaveAt("crash-ahead", "chapter");
    const auto book = EpubBook::open(m_made.path);
    ASSERT_TRUE(book);
    ASSERT_GE(book->spineCount(), 4u);
    const WorkerCounts before = workerCounts();
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::string word;
        const auto chapter = book->chapter(i, &word);
        ASSERT_TRUE(chapter) << word;
        EXPECT_FALSE(chapter->text.empty());
    }
    // Chapters 1 and 2 were asked with the next one ahead, and their workers
    // crashed after answering: each crash found once, by chapters 2 and 3
    // asked again of a fresh worker, or, where the test was slow to ask, by
    // the watch over the idle worker, which replaced it first.
    const WorkerCounts after = workerCounts();
    EXPECT_EQ((after.retried - before.retried) + (after.replaced - before.replaced), 2u);
}

} // namespace
} // namespace pw::test
