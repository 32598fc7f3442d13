// How reading workers are taken and started again when they end before
// they work. A spare found ended at its take is never handed a book; a
// worker lost at every attach costs a job a few starts, then the job fails
// in its own words; and workers that end as they start are started again
// only after pauses that grow, on the reader's clock, while what is asked of
// them meanwhile fails at once and is read once workers start again. What is
// due comes after the workers' starts and the watch's turn, which a loaded
// machine stretches: each wait ends on what it waits for, bounded only by
// the case's own limit, and each bound a fault would pass is watched as the
// wait goes, so the fault fails the case at once.

#include "platform/core/Clock.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/process/ProcessBuild.h"
#include "platform/process/watch/IdleWatch.h"
#include "reading/epub/EpubBook.h"
#include "reading/local/LocalCovers.h"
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
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pw::test {
namespace {

using namespace worker;

const std::string kStartsTestDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                                       R"(<rect width="4" height="4" fill="#00ff00"/></svg>)";

// A picture from outside the reader, as the store's come: decoded by the
// kept workers.
gfx::Decoded pictureFromOutside() {
    gfx::ConfinedDecode ask;
    ask.limits = gfx::outsidePictureLimits();
    return decodeOutside({reinterpret_cast<const uint8_t*>(kStartsTestDrawing.data()), kStartsTestDrawing.size()},
                         ask);
}

// The kept outside workers' processes ended: the next picture takes a spare.
void endOutsideWorkersForStarts() {
    withOutsideWorkerForTests([](BookWorker& one) {
        withOutsideWorkerForTests([](BookWorker& other) { other.end(); });
        one.end();
    });
}

// The spares of the real worker, started now and told apart from what ran
// before.
std::vector<pid_t> sparesStartedFresh() {
    setWorkerProgramForTests("");
    const std::vector<pid_t> before = childrenOf("pagewell-reading");
    prepareWorker();
    EXPECT_TRUE(waitUntilDue([] { return sparesReady() == kSpareWorkers; }, kCaseSeconds));
    std::vector<pid_t> spares;
    for (const pid_t pid : childrenOf("pagewell-reading"))
        if (std::find(before.begin(), before.end(), pid) == before.end())
            spares.push_back(pid);
    return spares;
}

// The watch over idle processes looks at nothing while this lives.
struct IdleWatchHeld {
    IdleWatchHeld() { process::holdIdleWatchForTests(true); }
    ~IdleWatchHeld() { process::holdIdleWatchForTests(false); }
};

class WorkerStartsTest : public ::testing::Test {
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
        holdSparesUnkeptForTests(false);
        process::holdIdleWatchForTests(false);
        for (pid_t w; (w = stoppedChild()) != 0;)
            ::kill(w, SIGKILL);
        setWorkerProgramForTests("");
        endOutsideWorkersForStarts();
        core::Clock::setShared(nullptr);
    }

    TempDir m_dir{"pw-worker-starts"};
    MadeEpub m_made;
};

// Every spare killed while it waits, and found so first by the take: the
// watch over them holds its looks, so the book's open comes to them before
// it would. The take looks at each once more and hands none of them the
// book, which opens on a worker started for it. A dead one handed the file
// takes none and another is taken in its place, so the open opens either
// way: what tells is the count of attaches sent to a process already ended.
TEST_F(WorkerStartsTest, ASpareEndedBeforeItIsTakenIsNeverHandedTheBook) {
    const std::vector<pid_t> spares = sparesStartedFresh();
    ASSERT_EQ(spares.size(), kSpareWorkers);
    const WorkerCounts before = workerCounts();
    std::shared_ptr<EpubBook> book;
    {
        IdleWatchHeld held;
        for (const pid_t spare : spares)
            ::kill(spare, SIGKILL);
        ASSERT_TRUE(waitUntilDue(
            [&] { return std::all_of(spares.begin(), spares.end(), parentToldEndedOrStopped); }, kCaseSeconds));
        book = EpubBook::open(m_made.path);
    }
    ASSERT_TRUE(book) << "the open was lost with the spares";
    EXPECT_EQ(workerCounts().attachesToGone, before.attachesToGone) << "a spare already ended was handed the book";
    EXPECT_EQ(workerCounts().replaced, before.replaced + 3);
}

// A spare that ends after its start, before it is kept as ready and watched
// while it waits: the watch, looking then, would find it gone before the
// keeper knows it, and a spare told of before it was kept was kept as ready,
// dead, for good. Held before its keeping, killed, and looked at by the
// watch there, it is watched once kept: the watch's next look finds it gone,
// and it is dropped, reaped and replaced.
TEST_F(WorkerStartsTest, ASpareEndedBeforeItIsKeptIsDroppedOnceKept) {
    setWorkerProgramForTests("");
    holdSparesUnkeptForTests(true);
    prepareWorker();
    pid_t spare = 0;
    ASSERT_TRUE(waitUntilDue([&] { return (spare = spareHeldUnkeptForTests()) != 0; }, kCaseSeconds))
        << "no spare was started";
    ::kill(spare, SIGKILL);
    ASSERT_TRUE(waitUntilDue([&] { return parentToldEndedOrStopped(spare); }, kCaseSeconds));
    process::lookNowForTests();
    const WorkerCounts before = workerCounts();
    holdSparesUnkeptForTests(false);
    // Kept: the keeper goes on to start the next one.
    ASSERT_TRUE(waitUntilDue([&] { return workerCounts().started > before.started; }, kCaseSeconds))
        << "the keeper started no other spare";
    process::lookNowForTests();
    EXPECT_EQ(workerCounts().replaced, before.replaced + 1) << "the dead spare was not dropped";
    EXPECT_EQ(stateOf(spare), 0) << "the dead spare was kept as ready, unreaped";
}

// Every worker dies at its attach (handed its file, before it reads any of
// it): the open ends, failed with its word, after eleven starts at the most:
// two asks of the open, each taking four workers, and the three kept ready
// after. Taking another for each one lost without end, it had started some
// fourteen a second and never ended.
TEST_F(WorkerStartsTest, EveryWorkerDyingAtItsAttachTheOpenFailsAfterAFewStarts) {
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"die", "attach"});
    const WorkerCounts before = workerCounts();
    auto startedSince = [&] { return workerCounts().started - before.started; };
    std::string word = "(none)";
    std::shared_ptr<EpubBook> book;
    std::atomic<bool> done{false};
    std::thread opening([&] {
        book = EpubBook::open(m_made.path, &word);
        done = true;
    });
    const bool ended = waitUntilDue([&] { return done.load() || startedSince() > 11; }, kCaseSeconds) && done.load();
    EXPECT_TRUE(ended) << startedSince() << " workers started, and the open goes on";
    if (!ended) {
        // Workers that attach: the next one taken ends the open.
        setWorkerProgramForTests("");
        waitUntilDue([&] { return done.load(); }, kCaseSeconds);
    }
    opening.join();
    if (ended) {
        EXPECT_FALSE(book);
        EXPECT_EQ(word, "书籍打开失败");
        EXPECT_LE(startedSince(), 11u);
    }
}

// Every worker started ends as it starts, with no job yet: it stops itself,
// kills itself, or spins. Forty seconds of the reader's clock start nine of
// them at the most (three, their three replacements, then one at the end of
// each pause, a second and doubling), where they had been started again
// without pause, 189 in 40 s. Meanwhile a book's open and a picture from
// outside fail at once, in their own words, as when a worker is lost
// ("书籍打开失败"; no pixels, so the picture's alt text or placeholder shows),
// and nothing of them is lost (a shelf cover to be made again is kept): with
// workers that start, all are read.
TEST_F(WorkerStartsTest, WorkersEndingAsTheyStartAreStartedAgainOnlyAfterPauses) {
    struct EndingCase {
        const char* how;
        const char* what;
    };
    std::vector<EndingCase> cases = {{"stop", "stops itself once ready"}, {"die", "kills itself once ready"}};
#ifndef PW_PROCESS_SANITIZED
    // Each spends its second of CPU time (four under the sanitizers, where
    // nine take minutes of a loaded machine) before the watch ends it.
    cases.push_back({"idle-spin", "spins once ready"});
#endif
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The keeper idle first, its spares of the real program all ready:
        // a start of the program before still under way as the program
        // changes (the case before took spares, a loaded machine starts
        // their replacements slowly) is counted among this case's starts,
        // never as failed, one start too many for the pauses to explain.
        sparesStartedFresh();
        auto clock = std::make_shared<SteppedClock>();
        core::Clock::setShared(clock);
        setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {c.how, "ready"});
        endOutsideWorkersForStarts();
        const WorkerCounts before = workerCounts();
        auto startedSince = [&] { return workerCounts().started - before.started; };
        prepareWorker();
        // A second a step, each seen: the spares' keeper looks at the clock
        // at each start that failed, and a few times a second while a pause
        // holds it back.
        while (clock->at() < 40 && startedSince() <= 9) {
            const uint64_t looks = clock->looks();
            clock->advance(1);
            waitUntilDue([&] { return clock->looks() > looks || startedSince() > 9; }, kCaseSeconds);
        }
        std::printf("[ every worker %s: %llu started in %g s of the clock ]\n", c.what,
                    static_cast<unsigned long long>(startedSince()), clock->at());
        ASSERT_LE(startedSince(), 9u) << "started again without pause";
        EXPECT_GE(startedSince(), 7u) << "not started again once a pause was over";
        // The last one started ended too: a pause holds the starts back.
        double heldFor = 0;
        ASSERT_TRUE(waitUntilDue([&] { return (heldFor = startsHeldFor()) > 0 || startedSince() > 9; }, kCaseSeconds));
        ASSERT_GT(heldFor, 0) << "started again without pause: " << startedSince() << " started, "
                              << workerCounts().failedStarts - before.failedStarts << " failed, at "
                              << clock->at() << " s of the clock";
        const WorkerCounts held = workerCounts();
        std::string word;
        EXPECT_FALSE(EpubBook::open(m_made.path, &word));
        EXPECT_EQ(word, "书籍打开失败");
        const gfx::Decoded picture = pictureFromOutside();
        EXPECT_FALSE(picture.image);
        EXPECT_EQ(picture.refusal, gfx::Refusal::DrawingFailed) << picture.why;
        // A shelf cover of another making, to be made again by a worker: kept
        // for a later try, where one that is no picture is removed.
        const std::filesystem::path cover = m_dir / "cover.png";
        std::ofstream(cover, std::ios::binary) << pngPicture(8, 8);
        EXPECT_FALSE(LocalCovers::remake(cover));
        EXPECT_TRUE(std::filesystem::exists(cover)) << "a cover no worker read was removed";
        EXPECT_EQ(workerCounts().started, held.started) << "a worker was started in a pause";
        EXPECT_EQ(workerCounts().heldBack, held.heldBack + 3);
        // Workers that start: all three read.
        setWorkerProgramForTests("");
        endOutsideWorkersForStarts();
        const auto book = EpubBook::open(m_made.path, &word);
        EXPECT_TRUE(book && book->chapter(1)) << word;
        EXPECT_TRUE(pictureFromOutside().image);
        EXPECT_TRUE(LocalCovers::remake(cover));
        core::Clock::setShared(nullptr);
    }
}

} // namespace
} // namespace pw::test
