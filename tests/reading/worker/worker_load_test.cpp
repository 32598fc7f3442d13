// On a machine at a load of three times its cores, a genuine page is still
// drawn and a genuine large chapter still read through a worker: the CPU
// seconds the kernel counts for the same work grow many times with load
// (10 to 20 times were measured), and the allowances leave room for it.

#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "support/EnglishText.h"
#include "platform/process/ProcessBuild.h"
#include "support/ChildProcesses.h"
#include "support/Patience.h"
#include "platform/process/Confinement.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <csignal>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pw::test {
namespace {

// The cores this test may run on: a run held to two of a machine's cores
// (taskset) loads those two, not as many as the machine has.
long coresOfThisRun() {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    if (sched_getaffinity(0, sizeof mine, &mine) == 0)
        return std::max(1, CPU_COUNT(&mine));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
}

// Busy processes, three for each core this run may use (or `count` on the
// one core `cpu`), spinning until this ends them, or this process ends.
// Started by posix_spawn: a fork of this process, as large as a test
// program grows, took tens of milliseconds each on a busy machine.
class MachineLoad {
public:
    MachineLoad(long count = 3 * coresOfThisRun(), int cpu = -1) {
        const std::string spin = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do :; done";
        char* const arguments[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(spin.c_str()),
                                   nullptr};
        char* const none[] = {nullptr};
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        for (long i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, arguments, none) != 0)
                continue;
            m_busy.push_back(pid);
            if (cpu >= 0)
                sched_setaffinity(pid, sizeof one, &one);
        }
    }
    ~MachineLoad() {
        for (const pid_t pid : m_busy)
            kill(pid, SIGKILL);
        for (const pid_t pid : m_busy)
            waitpid(pid, nullptr, 0);
    }
    size_t processes() const { return m_busy.size(); }

private:
    std::vector<pid_t> m_busy;
};

// A page-sized drawing of ten shapes, each with a blurred shadow: about
// 0.3 CPU seconds to draw on an idle machine.
std::string pageDrawing() {
    std::string shapes;
    for (int i = 0; i < 10; ++i)
        shapes += "<circle cx='" + std::to_string(i * 37 % 768) + "' cy='" + std::to_string(i * 53 % 1024) +
                  "' r='20' fill='#" + (i % 2 ? "36c" : "c63") + "' filter='url(#s)'/>";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='768' height='1024'>"
           "<filter id='s'><feGaussianBlur in='SourceAlpha' stdDeviation='3'/><feOffset dx='2' dy='2'/>"
           "<feMerge><feMergeNode/><feMergeNode in='SourceGraphic'/></feMerge></filter>" +
           shapes + "</svg>";
}

// A novel's worth of paragraphs in one document: some six million characters
// (or `size` bytes).
std::string largeChapter(size_t size = 6u << 20) {
    const std::string story = englishStory();
    std::string doc = "<html><body>";
    std::string paragraph;
    for (const char c : story) {
        paragraph += c == '<' || c == '>' || c == '&' ? ' ' : c;
        if (c == '\n' || paragraph.size() > 600) {
            doc += "<p>" + paragraph + "</p>\n";
            paragraph.clear();
        }
    }
    const std::string once = doc.substr(12);
    while (doc.size() < size)
        doc += once;
    return doc + "</body></html>";
}

TEST(WorkerUnderLoad, AGenuinePageIsDrawnAndALargeChapterReadAtThreeTimesTheCoresLoad) {
    TempDir dir("pw-worker-load");
    std::string problem;
    const auto path = dir / "book.epub";
    ASSERT_TRUE(writeEpubOfDocuments(path, {"<html><body><p>前</p><img src='d.svg' alt='画'/></body></html>", largeChapter()},
                                     {{"OEBPS/text/d.svg", pageDrawing()}}, &problem))
        << problem;
    const auto here = EpubBook::openHere(path.string());
    ASSERT_TRUE(here);
    const auto whole = here->chapter(1);
    ASSERT_TRUE(whole);
    ASSERT_GT(whole->text.size(), 5'000'000u);

    MachineLoad load;
    ASSERT_GT(load.processes(), 0u);
    const auto book = EpubBook::open(path.string());
    ASSERT_TRUE(book);
    const auto first = book->chapter(0);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->marks.pictures.size(), 1u);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PictureCost cost; // a page's whole allowance for one picture
        // A size of its own each round: drawn anew, never kept from before.
        const int width = 768 - round;
        const auto pixels = first->marks.pictures[0].load({width, 1024, 0, 1024}, cost);
        ASSERT_TRUE(pixels) << "the page's drawing was not drawn (" << cost.spent << " CPU s)";
        EXPECT_EQ(pixels->pixelWidth(), width);
        std::printf("[ the page drawn in %.2f CPU s at a load of %zu ]\n", cost.spent, load.processes());
        std::string word;
        const auto chapter = book->chapter(1, &word);
        ASSERT_TRUE(chapter) << word;
        EXPECT_FALSE(chapter->damaged) << "the chapter was cut short";
        EXPECT_EQ(chapter->text.size(), whole->text.size());
    }
}

// A worker that stands ready for a core of a loaded machine is waiting for
// the machine, not blocked: the wait past its CPU seconds counts the
// worker's own time, not the time it stood in the queue for a core. Here the
// book's worker shares one core with two hundred busy processes until it has
// stood in the queue half as long again as its wait, or answered: a
// two-hundredth of the core, so its chapter (about a tenth of a CPU second
// here) is read far past its wait on the wall clock; it is read whole. The
// wait, four seconds of its own time (stretched under the sanitizers), is a
// figure of the test's, not this machine's: a chapter the queue held is
// refused at it only when the queue is counted.
TEST(WorkerUnderLoad, AChapterWaitingForACoreIsReadPastItsWaitOnTheWallClock) {
    TempDir dir("pw-worker-queued");
    std::string problem;
    const auto path = dir / "book.epub";
    ASSERT_TRUE(
        writeEpubOfDocuments(path, {"<html><body><p>前</p></body></html>", largeChapter(3u << 20)}, {}, &problem))
        << problem;
    const auto whole = EpubBook::openHere(path.string())->chapter(1);
    ASSERT_TRUE(whole);
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mine))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    // This test's own threads (the one that reads the answer, the one that
    // watches the queue) stay off that core: woken there, each would wait
    // its turn behind the busy ones.
    cpu_set_t rest = mine;
    CPU_CLR(cpu, &rest);
    if (CPU_COUNT(&rest) == 0)
        GTEST_SKIP() << "a core for the worker and another for the reader";
    const auto book = EpubBook::open(path.string());
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->chapter(0)); // its worker started, the book open in it
    // The spares started again after the book took one: idle from here on.
    ASSERT_TRUE(waitUntilDue([] { return worker::sparesReady() == worker::kSpareWorkers; }, kCaseSeconds));
    const auto workers = childrenOf("pagewell-reading");
    ASSERT_FALSE(workers.empty());
    // The spares, held alike (which one is the book's is not known here),
    // are let go after: others are started in their place.
    struct Restore {
        cpu_set_t mask;
        ~Restore() {
            sched_setaffinity(0, sizeof mask, &mask);
            worker::setAnswerWaitForTests(0);
            worker::setWorkerProgramForTests("");
        }
    } restore{mine};
    ASSERT_EQ(sched_setaffinity(0, sizeof rest, &rest), 0);
    for (const pid_t worker : workers)
        ASSERT_EQ(sched_setaffinity(worker, sizeof one, &one), 0);
    const double wait = 4 * process::kCpuStretch;
    worker::setAnswerWaitForTests(wait);
    // How long the book's worker (the one that works: the spares wait idle)
    // has stood in the queue for a core since `from`.
    auto queuedSince = [&](const std::vector<double>& from) {
        double most = 0;
        for (size_t i = 0; i < workers.size(); ++i)
            most = std::max(most, process::queuedSecondsOf(workers[i]) - from[i]);
        return most;
    };
    std::string word;
    std::shared_ptr<const EpubChapter> chapter;
    std::atomic<bool> done{false};
    const auto started = std::chrono::steady_clock::now();
    double stood = 0;
    std::thread reading;
    {
        MachineLoad load(200, cpu);
        std::vector<double> before;
        for (const pid_t worker : workers)
            before.push_back(process::queuedSecondsOf(worker));
        reading = std::thread([&] {
            sched_setaffinity(0, sizeof rest, &rest);
            chapter = book->chapter(1, &word);
            done = true;
        });
        // Held in the queue until it stood there half as long again as its
        // wait, or its answer came (refused, were the queue counted).
        waitUntilDue([&] { return done.load() || (stood = queuedSince(before)) > 1.5 * wait; });
        // Then free to run on any core of this run's.
        for (const pid_t worker : workers)
            sched_setaffinity(worker, sizeof mine, &mine);
    }
    // The read ends within its own bounds (ten times its wait at the most).
    reading.join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ the chapter read in %.1f s, %.1f s of them in the queue beside 200 busy processes; its wait %.1f s ]\n",
                took, stood, wait);
    ASSERT_TRUE(chapter) << word << " after " << took << " s";
    EXPECT_FALSE(chapter->damaged);
    EXPECT_EQ(chapter->text.size(), whole->text.size());
}

} // namespace
} // namespace pw::test
