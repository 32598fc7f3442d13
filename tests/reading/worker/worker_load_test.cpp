// On a machine at a load of three times its cores, a genuine page is still
// drawn and a genuine large chapter still read through a worker: the CPU
// seconds the kernel counts for the same work grow many times with load
// (10 to 20 times were measured), and the allowances leave room for it.

#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "support/EnglishText.h"
#include "platform/process/ProcessBuild.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <sched.h>
#include <sys/prctl.h>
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
// one core `cpu`), spinning until this ends them.
class MachineLoad {
public:
    MachineLoad(long count = 3 * coresOfThisRun(), int cpu = -1) {
        for (long i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Only what is safe after a fork: it spins, and ends with this process.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (cpu >= 0) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    sched_setaffinity(0, sizeof one, &one);
                }
                for (volatile uint64_t n = 0;; n += 1) {
                }
            }
            if (pid > 0)
                m_busy.push_back(pid);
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
// book's workers share one core with 24 busy processes, so a chapter takes
// some 25 times as long on the wall clock as read here, past its wait; it is
// read whole. The wait is ten times the read here (three seconds at least,
// stretched under the sanitizers), so the wall clock's ceiling of an answer,
// ten times the wait, stays some four times above what the queue costs
// whatever this build's speed (a build that read the chapter in five CPU
// seconds met a fixed ceiling of 120 s on a loaded machine).
TEST(WorkerUnderLoad, AChapterWaitingForACoreIsReadPastItsWaitOnTheWallClock) {
    TempDir dir("pw-worker-queued");
    std::string problem;
    const auto path = dir / "book.epub";
    ASSERT_TRUE(writeEpubOfDocuments(path, {"<html><body><p>前</p></body></html>", largeChapter()}, {},
                                     &problem))
        << problem;
    const auto readHere = std::chrono::steady_clock::now();
    const auto whole = EpubBook::openHere(path.string())->chapter(1);
    const double alone = std::chrono::duration<double>(std::chrono::steady_clock::now() - readHere).count();
    ASSERT_TRUE(whole);
    const auto book = EpubBook::open(path.string());
    ASSERT_TRUE(book);
    ASSERT_TRUE(book->chapter(0)); // its worker started, the book open in it
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &mine))
        ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    const auto workers = childrenOf("pagewell-reading");
    ASSERT_FALSE(workers.empty());
    for (const pid_t worker : workers)
        ASSERT_EQ(sched_setaffinity(worker, sizeof one, &one), 0);
    const double wait = std::max(3 * process::kCpuStretch, 10 * alone);
    worker::setAnswerWaitForTests(wait);
    std::string word;
    std::shared_ptr<const EpubChapter> chapter;
    const auto started = std::chrono::steady_clock::now();
    {
        MachineLoad load(24, cpu);
        chapter = book->chapter(1, &word);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    worker::setAnswerWaitForTests(0);
    std::printf("[ the chapter read in %.1f s beside 24 busy processes on its core, %.1f s here; its wait %.1f s ]\n",
                took, alone, wait);
    ASSERT_TRUE(chapter) << word << " after " << took << " s";
    EXPECT_FALSE(chapter->damaged);
    EXPECT_EQ(chapter->text.size(), whole->text.size());
}

} // namespace
} // namespace pw::test
