// On a machine at a load of three times its cores, a genuine page is still
// drawn and a genuine large chapter still read through a worker: the CPU
// seconds the kernel counts for the same work grow many times with load
// (10 to 20 times were measured), and the allowances leave room for it.

#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "support/EnglishText.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pw::test {
namespace {

// Busy processes, three for each core, spinning until this ends them.
class MachineLoad {
public:
    MachineLoad() {
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < 3 * cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // Only what is safe after a fork: it spins, and ends with this process.
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (volatile uint64_t n = 0;; n = n + 1) {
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

// A novel's worth of paragraphs in one document: some six million characters.
std::string largeChapter() {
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
    while (doc.size() < (6u << 20))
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

} // namespace
} // namespace pw::test
