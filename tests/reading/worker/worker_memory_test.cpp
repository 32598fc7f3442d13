// A book's whole reading, the reader and all its workers together (spares
// included), stays within 300 MB whatever the book holds, measured as a
// user's tools measure it: each process's proportional share of what it
// has in memory (Pss, /proc/<pid>/smaps_rollup), memfds held unmapped added,
// summed. And a worker taken over cannot hold more by shared maps or
// memfds: its answers still come.

#include "platform/gfx/PictureMaking.h"
#include "reading/epub/EpubBook.h"
#include "reading/worker/BookWorker.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace pw::test {
namespace {

using namespace worker;

constexpr uint64_t kMB = 1ull << 20;
// What a user holds a book's reading to.
constexpr uint64_t kBookReadingBytes = 300 * kMB;

uint64_t pssOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Pss:", 0) == 0)
            return std::stoull(line.substr(4)) * 1024;
    return 0;
}

// What memfds a process holds take in memory, mapped or not (a mapped one
// is in its Pss too: counted twice, never missed).
uint64_t memfdsOf(pid_t pid) {
    uint64_t bytes = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(folder.c_str());
    if (!fds)
        return 0;
    while (dirent* e = readdir(fds)) {
        const std::string fd = folder + "/" + e->d_name;
        char target[256] = {};
        if (readlink(fd.c_str(), target, sizeof target - 1) <= 0 || std::string(target).rfind("/memfd:", 0) != 0)
            continue;
        struct stat st {};
        if (stat(fd.c_str(), &st) == 0)
            bytes += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    closedir(fds);
    return bytes;
}

// This process's children, by the name of their program.
std::vector<pid_t> childrenNamed(const std::string& name) {
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* e = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
        if (pid <= 0)
            continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        char exe[512] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        if (parent == getpid() && readlink(link.c_str(), exe, sizeof exe - 1) > 0 &&
            std::string(exe).substr(std::string(exe).rfind('/') + 1) == name)
            out.push_back(pid);
    }
    closedir(proc);
    return out;
}

// The reader (this process) and every worker it started, summed.
uint64_t readingBytes(const std::string& worker = "pagewell-reading") {
    uint64_t sum = pssOf(getpid()) + memfdsOf(getpid());
    for (const pid_t pid : childrenNamed(worker))
        sum += pssOf(pid) + memfdsOf(pid);
    return sum;
}

// The most the sum reached while `work` ran, looked at every few ms.
uint64_t peakWhile(const std::function<void()>& work, const std::string& worker = "pagewell-reading") {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> peak{readingBytes(worker)};
    std::thread looking([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), readingBytes(worker)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    work();
    done.store(true);
    looking.join();
    return std::max(peak.load(), readingBytes(worker));
}

std::optional<gfx::Image> drawShown(const TextPicture& p, int width) {
    PictureCost cost;
    const int w = width, h = std::max(1, static_cast<int>(width * p.pixelSize.height / p.pixelSize.width));
    return p.load ? p.load({w, h, 0, h}, cost) : std::nullopt;
}

class WorkerMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { setWorkerProgramForTests(""); }
    TempDir m_dir{"pw-worker-memory"};
};

// A drawing whose filter keeps `kept` surfaces of its whole size at once,
// each a named result, and merges them `times` over: shown at a page's width
// of 1,536 pixels, 9 MB each, all held while the merge works.
std::string drawingKeeping(int kept, int times) {
    std::string filter = "<filter id='f' x='0' y='0' width='1' height='1' color-interpolation-filters='sRGB'>";
    for (int i = 0; i < kept; ++i)
        filter += "<feFlood flood-color='#" + std::string(i % 2 ? "c00" : "0c0") + "' flood-opacity='0.1' result='r" +
                  std::to_string(i) + "'/>";
    filter += "<feMerge>";
    for (int t = 0; t < times; ++t)
        for (int i = 0; i < kept; ++i)
            filter += "<feMergeNode in='r" + std::to_string(i) + "'/>";
    filter += "</feMerge></filter>";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='300' height='300'>" + filter +
           "<rect width='300' height='300' filter='url(#f)'/></svg>";
}

// Drawings that take memory (two that would keep some 220 MB each while
// they work, two that keep some 60 MB), and a chapter of many large
// photographs, decoded a page at a time by both of the book's picture
// workers at once. The lighter drawings and the photographs are drawn; the
// heavier drawings are refused at what a drawing may take: the two of them
// drawn together would take the reading to some 600 MB.
TEST_F(WorkerMemoryTest, ABooksReadingStaysWithin300MBWhateverItsPicturesHold) {
#if defined(PW_PROCESS_SANITIZED)
    GTEST_SKIP() << "no memory limit applies under the sanitizers' shadow memory";
#endif
    std::string problem;
    std::map<std::string, std::string> drawings;
    std::string drawingsPage = "<html><body>";
    struct Drawing {
        const char* name;
        int kept, times;
    };
    for (const Drawing& d :
         {Drawing{"heavy1", 24, 6}, Drawing{"heavy2", 24, 6}, Drawing{"light1", 6, 1}, Drawing{"light2", 6, 1}}) {
        const std::string name = d.name;
        drawings["OEBPS/text/" + name + ".svg"] = drawingKeeping(d.kept, d.times);
        drawingsPage += "<p><img src='" + name + ".svg' alt='" + name + "'/></p>";
    }
    drawingsPage += "</body></html>";
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "drawings.epub", {drawingsPage}, drawings, &problem)) << problem;
    // Twelve distinct photographs of 4,000 x 3,000, each shown a page's width.
    std::map<std::string, std::string> photos;
    std::string page = "<html><body>";
    for (int i = 0; i < 12; ++i) {
        const auto jpeg = gfxtest::jpegOf(4000, 3000, [i](int x, int y) {
            return gfx::Pixel{uint8_t(x + i), uint8_t(y * i), uint8_t(x ^ y), 255};
        });
        const std::string name = "p" + std::to_string(i) + ".jpg";
        photos["OEBPS/text/" + name] = std::string(jpeg.begin(), jpeg.end());
        page += "<p><img src='" + name + "' alt='" + name + "'/></p>";
    }
    page += "</body></html>";
    ASSERT_TRUE(writeEpubOfDocuments(m_dir / "photos.epub", {page}, photos, &problem)) << problem;

    struct Case {
        const char* what;
        std::string path;
        int leastDrawn; // at least these are drawn
    } cases[] = {{"drawings that take memory", (m_dir / "drawings.epub").string(), 2},
                 {"large photographs", (m_dir / "photos.epub").string(), 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto book = EpubBook::open(c.path);
        ASSERT_TRUE(book);
        const auto chapter = book->chapter(0);
        ASSERT_TRUE(chapter);
        // In the book's order: the two heavy drawings together first.
        std::vector<const TextPicture*> pictures;
        for (const TextPicture& p : chapter->marks.pictures)
            pictures.push_back(&p);
        ASSERT_GE(pictures.size(), 4u);
        std::atomic<int> drawn{0};
        const uint64_t peak = peakWhile([&] {
            // Two at a time, as a page and its neighbour are.
            std::atomic<size_t> next{0};
            auto drawSome = [&] {
                for (size_t i; (i = next.fetch_add(1)) < pictures.size();)
                    drawn += drawShown(*pictures[i], i % 2 ? 1536 : 1535).has_value();
            };
            std::thread other(drawSome);
            drawSome();
            other.join();
        });
        EXPECT_LE(peak, kBookReadingBytes) << peak / kMB << " MB";
        EXPECT_GE(drawn.load(), c.leastDrawn) << "pictures a page may show were not drawn";
        std::printf("[ %s: %d drawn, at most %llu MB ]\n", c.what, drawn.load(),
                    static_cast<unsigned long long>(peak / kMB));
    }
}

// A worker taken over by a book takes all the memory it can by shared maps
// and memfds before it reads the chapter: it is held to its share, and the
// chapter, read within the same share, still comes.
TEST_F(WorkerMemoryTest, AWorkerCannotHoldMoreBySharedMapsOrMemfds) {
#if defined(PW_PROCESS_SANITIZED)
    GTEST_SKIP() << "no memory limit applies under the sanitizers' shadow memory";
#endif
    EpubOptions options;
    options.chapters = 3;
    std::string problem;
    const auto made = makeEpub(m_dir / "book.epub", options, &problem);
    ASSERT_TRUE(made) << problem;
    const auto here = EpubBook::openHere(made->path);
    ASSERT_TRUE(here);
    setWorkerProgramForTests(besideMe("pw_test_misbehaving_worker"), {"grab", "chapter"});
    const auto book = EpubBook::open(made->path);
    ASSERT_TRUE(book);
    std::shared_ptr<const EpubChapter> chapter;
    const uint64_t peak = peakWhile([&] { chapter = book->chapter(1); }, "pw_test_misbehaving_worker");
    ASSERT_TRUE(chapter) << "the chapter did not come";
    EXPECT_TRUE(chapter->text == here->chapter(1)->text);
    EXPECT_LE(peak, kBookReadingBytes) << peak / kMB << " MB";
}

} // namespace
} // namespace pw::test
