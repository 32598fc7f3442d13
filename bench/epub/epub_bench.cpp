// EPUB costs, each against its peer measured in the same run, printed as
// ratios at the end (medians of the repetitions, `--benchmark_repetitions`):
// - opening the long web novel (3,000 chapters, some 30 MB, 20 million
//   characters): its package and its first chapter's text ready for the page
//   layout (what a tap to a page waits for), against `unzip -p` of the
//   package and that chapter alone, run as a process (target: at most 3
//   times it);
// - opening a book of 30 such chapters the same way (target: the same cost as
//   the 3,000: nothing per chapter is read at open);
// - the long book's contents, read when first asked for (the contents
//   screen);
// - reading one chapter anywhere in the book (a jump);
// - reading through 200 chapters, each dropped after: the process's memory
//   stays flat (resident size before and after, and the peak over the run);
// - each of the four as the reader reads them, by a confined worker of the
//   book's own (ByWorker), against the same read in this process (targets:
//   opening at most 1.5 times, a small book at most 5 ms more, a chapter at
//   most twice, reading through at most 1.5 times);
// - the first page of each crafted book's crafted chapter (an entity used
//   100,000 times, nested entities, an alt text a doctype gives 2,000
//   pictures, 5,000 pictures of one SVG, of an SVG and of a JPEG whose sizes
//   lie past their first 64 KB, twenty 1 x 1 pictures padded to 60 MB, one
//   drawing stating 2,000 x 2,000 named 5,000 times, a 768 x 16,000 strip,
//   pictures claiming more than they are, pictures costly to draw (runaway
//   SVG filters, 10,000 stops, a million characters, a huge PNG inside, a
//   JPEG of 4,600 scans): the book opened, the chapter read,
//   its first page laid out at the phone's size as the reader's main thread
//   lays it out, its pictures' room only), against the first page of a plain
//   book (target: within 0.2 s whatever the pictures, and the worst of them
//   within a few times the plain book's); and the same page once its
//   pictures are decoded, as the reader's worker does, and laid out again.
// - the worst zip of each class its structure can be made to lie in: 70,000
//   entries behind a comment of false end records (the first page of its
//   second chapter), 2,000 chapters on one 60 KB kernel of 60 MB, 500 pairs
//   of chapters whose bytes overlap and sizes past the file (each read
//   through, every chapter), 20,000 pictures missed among 70,000 names (the
//   first page of the chapter naming them), against the plain book read
//   through (target: each within 1 s to its first text and 10 s through,
//   printed with the directory entries examined and bytes inflated);
// - the same for the worst chapter of each class a chapter's budget and the
//   markup guard bound (a tall picture named 100,000 times, 600,000 anchors,
//   1,000,000 bold letters, 3,000,000 empty rows, 30,000 attribute defaults,
//   100,000 entity declarations, a 12 MB subset, a start tag of 300,000
//   attributes, 100,000 end tags closing nothing, a 20 MB word, a joined CJK
//   run, 3,000,000 combining marks, 1,000,000 ideographic spaces; target:
//   within 1 s each);
// - reading through a book of 40,000 tiny chapters (target: within 10 s).
// The process keeps freed memory and reads its time zone once, as the app's
// does (the zip's reader converts no dates; libzip, which read it before,
// took twice as long to open the 3,000-chapter book without it).

#include "platform/core/HeapPolicy.h"
#include "platform/core/LocalZone.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/epub/EpubBook.h"
#include "reading/page/ContentManager.h"
#include "reading/epub/EpubArchive.h"
#include "reading/page/PageMarks.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedZips.h"
#include "support/EpubBooks.h"
#include "support/SpareWorkers.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Crafted {
    const char* name;
    pw::test::CraftedEpub kind;
    std::string path;
};

struct Data {
    std::string folder;
    std::string large, small, plain;
    std::vector<Crafted> crafted = {
        {"entity", pw::test::CraftedEpub::EntityUsedManyTimes, {}},
        {"nested", pw::test::CraftedEpub::NestedEntities, {}},
        {"alt-default", pw::test::CraftedEpub::DefaultedAltText, {}},
        {"pictures", pw::test::CraftedEpub::ManyPictures, {}},
        {"svg-far", pw::test::CraftedEpub::SvgSizeFarIn, {}},
        {"jpeg-far", pw::test::CraftedEpub::JpegSizeFarIn, {}},
        {"padded", pw::test::CraftedEpub::PaddedPictures, {}},
        {"large-drawing", pw::test::CraftedEpub::LargeDrawing, {}},
        {"strip", pw::test::CraftedEpub::TallStrip, {}},
        {"claiming", pw::test::CraftedEpub::ClaimingMore, {}},
        {"costly", pw::test::CraftedEpub::CostlyPictures, {}},
    };
    struct Zip {
        const char* name;
        pw::test::ZipCraftOptions options;
        bool readThrough; // else the first page of spine item 1
        std::string path;
    };
    std::vector<Zip> zips = {
        {"zip-records", {pw::test::ZipCraft::FalseRecordsToDirectory, 70000}, false, {}},
        {"zip-kernel", {pw::test::ZipCraft::OneKernel, 2000, 60ull << 20}, true, {}},
        {"zip-overlap", {pw::test::ZipCraft::PairsOverlapInLocal, 500}, true, {}},
        {"zip-sizes", {pw::test::ZipCraft::SizesPastFile}, true, {}},
        {"zip-names", {pw::test::ZipCraft::ManyNames, 70000, 0, 20000}, false, {}},
    };
    // The worst of each class of what a chapter can become and of what
    // markup can cost the parser.
    struct Chapter {
        const char* name;
        pw::test::CraftedChapter kind;
        std::string path;
    };
    std::vector<Chapter> chapters = {
        {"tall-png", pw::test::CraftedChapter::TallPngNamedManyTimes, {}},
        {"empty-anchors", pw::test::CraftedChapter::ManyEmptyAnchors, {}},
        {"bold-letters", pw::test::CraftedChapter::ManyBoldLetters, {}},
        {"empty-rows", pw::test::CraftedChapter::ManyEmptyRows, {}},
        {"attribute-defaults", pw::test::CraftedChapter::AttributeDefaults, {}},
        {"entity-declarations", pw::test::CraftedChapter::EntityDeclarations, {}},
        {"huge-subset", pw::test::CraftedChapter::HugeSubset, {}},
        {"many-attributes", pw::test::CraftedChapter::ManyAttributes, {}},
        {"end-tags", pw::test::CraftedChapter::EndTagsClosingNothing, {}},
        {"latin-word", pw::test::CraftedChapter::HugeLatinWord, {}},
        {"cjk-run", pw::test::CraftedChapter::JoinedCjkRun, {}},
        {"combining", pw::test::CraftedChapter::CombiningMarks, {}},
        {"spaces", pw::test::CraftedChapter::IdeographicSpaces, {}},
    };
    std::string tiny;
    std::string packageEntry = "OEBPS/content.opf", firstChapter = "OEBPS/text/ch0001.xhtml";
    std::map<std::string, std::vector<double>> seconds;
    double restMB = 0, after200MB = 0, peakMB = 0;
};

Data& data() {
    static Data d;
    return d;
}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void record(benchmark::State& state, const char* name, double total) {
    data().seconds[name].push_back(total / static_cast<double>(state.iterations()));
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return -1;
}

bool prepare() {
    Data& d = data();
    char folder[] = "/tmp/pw-bench-epub-XXXXXX";
    if (!mkdtemp(folder))
        return false;
    d.folder = folder;
    d.large = d.folder + "/long.epub";
    d.small = d.folder + "/short.epub";
    std::string problem;
    if (!pw::test::makeLargeEpub(d.large, 3000, 6700, &problem) ||
        !pw::test::makeLargeEpub(d.small, 30, 6700, &problem)) {
        std::fprintf(stderr, "bench_epub: cannot make the books: %s\n", problem.c_str());
        return false;
    }
    d.plain = d.folder + "/plain.epub";
    if (!pw::test::makeEpub(d.plain, {}, &problem)) {
        std::fprintf(stderr, "bench_epub: cannot make the plain book: %s\n", problem.c_str());
        return false;
    }
    for (auto& c : d.crafted) {
        c.path = d.folder + "/" + c.name + ".epub";
        if (!pw::test::makeCraftedEpub(c.path, c.kind, &problem)) {
            std::fprintf(stderr, "bench_epub: cannot make the %s book: %s\n", c.name, problem.c_str());
            return false;
        }
    }
    for (auto& z : d.zips) {
        z.path = d.folder + "/" + z.name + ".epub";
        if (!pw::test::makeCraftedZip(z.path, z.options, &problem)) {
            std::fprintf(stderr, "bench_epub: cannot make the %s book: %s\n", z.name, problem.c_str());
            return false;
        }
    }
    for (auto& c : d.chapters) {
        c.path = d.folder + "/" + c.name + ".epub";
        if (!pw::test::makeCraftedChapterEpub(c.path, c.kind, &problem)) {
            std::fprintf(stderr, "bench_epub: cannot make the %s book: %s\n", c.name, problem.c_str());
            return false;
        }
    }
    d.tiny = d.folder + "/tiny.epub";
    if (!pw::test::makeCraftedChapterEpub(d.tiny, pw::test::CraftedChapter::ManyTinyChapters, &problem)) {
        std::fprintf(stderr, "bench_epub: cannot make the book of tiny chapters: %s\n", problem.c_str());
        return false;
    }
    std::printf("long book: %.1f MB, short book: %.2f MB\n", std::filesystem::file_size(d.large) / 1e6,
                std::filesystem::file_size(d.small) / 1e6);
    return true;
}

std::shared_ptr<pw::EpubBook> opened(const std::string& path, bool here) {
    return here ? pw::EpubBook::openHere(path) : pw::EpubBook::open(path);
}

// The page layer's start: the package and the first chapter (the contents
// are read when they are shown). Here: read in this process; else as the
// reader reads it, by a confined worker of the book's own (one of those kept
// ready, as a tap finds them: bench/reader's back-to-back opens count the
// waits for their starts), the answers checked.
void openBook(benchmark::State& state, const std::string& path, const char* name, bool here = true) {
    double total = 0;
    size_t units = 0;
    for (auto _ : state) {
        if (!here) {
            state.PauseTiming();
            if (!pw::bench::waitForSpareWorkers()) {
                state.SkipWithError("no spare reading worker was kept");
                return;
            }
            state.ResumeTiming();
        }
        const double t0 = now();
        auto book = opened(path, here);
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        auto chapter = book->chapter(0);
        total += now() - t0;
        if (!chapter) {
            state.SkipWithError("the first chapter did not read");
            return;
        }
        units = chapter->text.size();
        benchmark::DoNotOptimize(chapter);
    }
    state.counters["first_chapter_units"] = static_cast<double>(units);
    record(state, name, total);
}

// The contents screen's read of the long book, opened before.
void readContents(benchmark::State& state, bool here) {
    double total = 0;
    size_t entries = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!here)
            pw::bench::waitForSpareWorkers();
        auto book = opened(data().large, here);
        state.ResumeTiming();
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        const double t0 = now();
        entries = book->contents().size();
        total += now() - t0;
    }
    state.counters["contents"] = static_cast<double>(entries);
    record(state, here ? "contents" : "contents_worker", total);
}

void BM_EpubContents3000(benchmark::State& state) {
    readContents(state, true);
}

void BM_EpubContents3000ByWorker(benchmark::State& state) {
    readContents(state, false);
}

void BM_EpubOpen3000Chapters(benchmark::State& state) {
    openBook(state, data().large, "open3000");
}

void BM_EpubOpen3000ChaptersByWorker(benchmark::State& state) {
    openBook(state, data().large, "open3000_worker", false);
}

void BM_EpubOpen30Chapters(benchmark::State& state) {
    openBook(state, data().small, "open30");
}

void BM_EpubOpen30ChaptersByWorker(benchmark::State& state) {
    openBook(state, data().small, "open30_worker", false);
}

// The physical floor: the package and the first chapter inflated and written
// out by unzip, a process of its own.
void BM_UnzipPackageAndFirstChapter(benchmark::State& state) {
    Data& d = data();
    std::vector<std::string> args = {"unzip", "-p", d.large, d.packageEntry, d.firstChapter};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    double total = 0;
    for (auto _ : state) {
        const double t0 = now();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("unzip did not run (scripts/setup.sh installs it)");
            return;
        }
        total += now() - t0;
    }
    record(state, "unzip", total);
}

// A jump: one chapter anywhere in the open book.
void chapterAnywhere(benchmark::State& state, bool here) {
    if (!here)
        pw::bench::waitForSpareWorkers();
    auto book = opened(data().large, here);
    if (!book) {
        state.SkipWithError("the book did not open");
        return;
    }
    size_t i = 17;
    double total = 0;
    for (auto _ : state) {
        i = (i * 7919 + 13) % book->spineCount();
        const double t0 = now();
        auto chapter = book->chapter(i);
        total += now() - t0;
        if (!chapter) {
            state.SkipWithError("a chapter did not read");
            return;
        }
        benchmark::DoNotOptimize(chapter);
    }
    record(state, here ? "jump" : "jump_worker", total);
}

void BM_EpubChapterAnywhere(benchmark::State& state) {
    chapterAnywhere(state, true);
}

void BM_EpubChapterAnywhereByWorker(benchmark::State& state) {
    chapterAnywhere(state, false);
}

// Reading through 200 chapters from the book's open, each dropped after:
// memory before, after and at its peak over the run (the peak counter reset
// first; this process's, which a worker's reads leave out).
void readThrough200(benchmark::State& state, bool here) {
    Data& d = data();
    double total = 0;
    for (auto _ : state) {
        if (!here) {
            state.PauseTiming();
            pw::bench::waitForSpareWorkers();
            state.ResumeTiming();
        }
        const double t0 = now();
        auto book = opened(d.large, here);
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        const double rest = statusMB("VmRSS");
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f); // the peak starts again from now
            std::fclose(f);
        }
        size_t units = 0;
        for (size_t i = 0; i < 200 && i < book->spineCount(); ++i) {
            auto chapter = book->chapter(i);
            units += chapter ? chapter->text.size() : 0;
        }
        total += now() - t0;
        if (here) {
            d.restMB = rest;
            d.after200MB = statusMB("VmRSS");
            d.peakMB = statusMB("VmHWM");
        }
        state.counters["units"] = static_cast<double>(units);
    }
    if (here) {
        state.counters["rss_rest_MB"] = d.restMB;
        state.counters["rss_after_MB"] = d.after200MB;
        state.counters["rss_peak_MB"] = d.peakMB;
    }
    record(state, here ? "through200" : "through200_worker", total);
}

void BM_EpubReadThrough200Chapters(benchmark::State& state) {
    readThrough200(state, true);
}

void BM_EpubReadThrough200ChaptersByWorker(benchmark::State& state) {
    readThrough200(state, false);
}

// What the reader shows first of a spine item: the book opened, the item
// read and its first page laid out at the phone's size.
void firstPage(benchmark::State& state, const std::string& path, size_t item, const std::string& name,
               bool withPictures = false) {
    auto config = std::make_shared<pw::RZConfig>(pw::DeviceKind::Phone);
    config->setCanvasSize({320, 480});
    pw::ContentManager cm;
    cm.setRzConfig(config);
    cm.setupConfig();
    cm.setDecodesPictures(false);
    double total = 0;
    size_t pictures = 0;
    for (auto _ : state) {
        const double t0 = now();
        auto book = pw::EpubBook::openHere(path);
        auto chapter = book ? book->chapter(item) : nullptr;
        if (!chapter) {
            state.SkipWithError("the chapter did not read");
            return;
        }
        const pw::PageMarks marks(std::make_shared<const pw::TextMarks>(chapter->marks));
        pw::gfx::BitmapContext ctx({320, 480}, 2, true);
        auto page = cm.getBackwardPageContent(chapter->text, -1, ctx, &marks);
        if (withPictures && page && !page->picturesWanted.empty()) {
            for (const pw::PictureWant& want : page->picturesWanted)
                marks.decodeWanted(want, 1);
            page = cm.getBackwardPageContent(chapter->text, -1, ctx, &marks);
        }
        total += now() - t0;
        if (!page) {
            state.SkipWithError("no first page");
            return;
        }
        pictures = chapter->marks.pictures.size();
        benchmark::DoNotOptimize(page);
    }
    state.counters["pictures"] = static_cast<double>(pictures);
    record(state, name.c_str(), total);
}

// Every spine item of the book read, each dropped after: what reading the
// whole book through costs, as many directory entries examined and bytes
// inflated as the book takes.
void readThrough(benchmark::State& state, const std::string& path, const std::string& name) {
    double total = 0;
    size_t read = 0;
    pw::epub::ZipWork work;
    for (auto _ : state) {
        const auto start = pw::epub::ZipWork::now();
        const double t0 = now();
        auto book = pw::EpubBook::openHere(path);
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        read = 0;
        for (size_t i = 0; i < book->spineCount(); ++i)
            read += book->chapter(i) ? 1 : 0;
        total += now() - t0;
        work = pw::epub::ZipWork::now() - start;
    }
    state.counters["chapters_read"] = static_cast<double>(read);
    state.counters["entries_examined"] = static_cast<double>(work.entriesExamined);
    state.counters["MB_inflated"] = static_cast<double>(work.bytesInflated) / 1e6;
    record(state, name.c_str(), total);
}

void BM_EpubPlainReadThrough(benchmark::State& state) {
    readThrough(state, data().plain, "plain-through");
}

void BM_EpubCraftedZip(benchmark::State& state) {
    const Data::Zip& z = data().zips.at(static_cast<size_t>(state.range(0)));
    state.SetLabel(z.name);
    if (z.readThrough)
        readThrough(state, z.path, z.name);
    else
        firstPage(state, z.path, 1, z.name);
}

void BM_EpubPlainFirstPage(benchmark::State& state) {
    firstPage(state, data().plain, 0, "plain");
}

void BM_EpubCraftedFirstPage(benchmark::State& state) {
    const Crafted& c = data().crafted.at(static_cast<size_t>(state.range(0)));
    state.SetLabel(c.name);
    firstPage(state, c.path, 1, c.name);
}

void BM_EpubCraftedChapterFirstPage(benchmark::State& state) {
    const Data::Chapter& c = data().chapters.at(static_cast<size_t>(state.range(0)));
    state.SetLabel(c.name);
    firstPage(state, c.path, 1, c.name);
}

// A book of 40,000 tiny chapters (32,768 kept) opened and read through, each
// chapter dropped after.
void BM_EpubReadThroughTinyChapters(benchmark::State& state) {
    double total = 0;
    size_t units = 0;
    for (auto _ : state) {
        const double t0 = now();
        auto book = pw::EpubBook::openHere(data().tiny);
        if (!book) {
            state.SkipWithError("the book did not open");
            return;
        }
        units = 0;
        for (size_t i = 0; i < book->spineCount(); ++i) {
            auto chapter = book->chapter(i);
            units += chapter ? chapter->text.size() : 0;
        }
        total += now() - t0;
    }
    state.counters["units"] = static_cast<double>(units);
    record(state, "tiny-chapters", total);
}

void BM_EpubCraftedFirstPageWithPictures(benchmark::State& state) {
    const Crafted& c = data().crafted.at(static_cast<size_t>(state.range(0)));
    state.SetLabel(c.name);
    firstPage(state, c.path, 1, std::string(c.name) + " with pictures", true);
}

BENCHMARK(BM_EpubOpen3000Chapters)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EpubOpen3000ChaptersByWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UnzipPackageAndFirstChapter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EpubOpen30Chapters)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EpubOpen30ChaptersByWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_EpubContents3000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_EpubContents3000ByWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_EpubChapterAnywhere)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubChapterAnywhereByWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubReadThrough200Chapters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EpubReadThrough200ChaptersByWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EpubPlainFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubCraftedFirstPage)->DenseRange(0, 9)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubPlainReadThrough)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubCraftedZip)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);
BENCHMARK(BM_EpubCraftedChapterFirstPage)
    ->DenseRange(0, 12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(BM_EpubReadThroughTinyChapters)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EpubCraftedFirstPageWithPictures)
    ->DenseRange(3, 9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // As the app runs.
    pw::core::HeapPolicy::retainFreedMemory();
    pw::core::LocalZone::readOnce();
    if (!prepare())
        return 0;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::map<std::string, double> s;
    for (auto& [name, runs] : data().seconds) {
        std::sort(runs.begin(), runs.end());
        s[name] = runs[runs.size() / 2];
    }
    if (s.count("open3000") && s.count("unzip"))
        std::printf("ratio opening the 3,000-chapter book / unzip -p of its package and first chapter: %.2f "
                    "(%.2f ms / %.2f ms; target <= 3)\n",
                    s.at("open3000") / s.at("unzip"), s.at("open3000") * 1e3, s.at("unzip") * 1e3);
    if (s.count("open3000") && s.count("open30"))
        std::printf("ratio opening 3,000 chapters / 30 chapters: %.2f (target about 1)\n",
                    s.at("open3000") / s.at("open30"));
    if (s.count("jump"))
        std::printf("one chapter anywhere: %.2f ms (target <= 100 ms with its page)\n", s.at("jump") * 1e3);
    // The reader's reads, by its workers, against the same reads here.
    auto byWorker = [&s](const char* here, const char* worker, const char* what, double target) {
        if (s.count(here) && s.count(worker))
            std::printf("ratio %s by a worker / in this process: %.2f (%.2f ms / %.2f ms; target <= %.1f)\n", what,
                        s.at(worker) / s.at(here), s.at(worker) * 1e3, s.at(here) * 1e3, target);
    };
    byWorker("open3000", "open3000_worker", "opening the 3,000-chapter book", 1.5);
    if (s.count("open30") && s.count("open30_worker"))
        std::printf("opening the 30-chapter book by a worker: %.2f ms more than in this process (%.2f ms / %.2f ms; "
                    "target <= 5 ms)\n",
                    (s.at("open30_worker") - s.at("open30")) * 1e3, s.at("open30_worker") * 1e3,
                    s.at("open30") * 1e3);
    byWorker("jump", "jump_worker", "a chapter anywhere", 2);
    byWorker("through200", "through200_worker", "reading 200 chapters through", 1.5);
    if (s.count("contents") && s.count("contents_worker"))
        std::printf("the 3,000-chapter book's contents, first asked for: %.2f ms (by a worker: %.2f ms)\n",
                    s.at("contents") * 1e3, s.at("contents_worker") * 1e3);
    if (s.count("tiny-chapters"))
        std::printf("reading through 32,768 tiny chapters: %.2f s (target <= 10 s)\n", s.at("tiny-chapters"));
    if (data().peakMB > 0)
        std::printf("reading 200 chapters: resident %.1f MB at rest, %.1f MB after, peak %.1f MB "
                    "(target: within 60 MB of rest)\n",
                    data().restMB, data().after200MB, data().peakMB);
    if (s.count("plain")) {
        std::string worst;
        for (const auto& c : data().crafted)
            if (s.count(c.name) && (worst.empty() || s.at(c.name) > s.at(worst)))
                worst = c.name;
        for (const auto& c : data().crafted)
            if (s.count(c.name))
                std::printf("first page of the crafted %s chapter: %.2f ms (the plain book's: %.2f ms; target <= 200 ms)\n",
                            c.name, s.at(c.name) * 1e3, s.at("plain") * 1e3);
        if (!worst.empty())
            std::printf("ratio the worst crafted first page (%s) / the plain book's: %.2f\n", worst.c_str(),
                        s.at(worst) / s.at("plain"));
        std::string worstChapter;
        for (const auto& c : data().chapters) {
            if (!s.count(c.name))
                continue;
            std::printf("first page of the crafted %s chapter: %.2f ms (target <= 1 s)\n", c.name, s.at(c.name) * 1e3);
            if (worstChapter.empty() || s.at(c.name) > s.at(worstChapter))
                worstChapter = c.name;
        }
        if (!worstChapter.empty())
            std::printf("ratio the worst crafted chapter's first page (%s) / the plain book's: %.2f\n",
                        worstChapter.c_str(), s.at(worstChapter) / s.at("plain"));
        for (const auto& c : data().crafted)
            if (const std::string with = std::string(c.name) + " with pictures"; s.count(with))
                std::printf("the crafted %s chapter's first page with its pictures in: %.2f ms (off the main "
                            "thread)\n",
                            c.name, s.at(with) * 1e3);
    }
    for (const auto& z : data().zips)
        if (s.count(z.name))
            std::printf("crafted zip %s (%s): %.2f ms (the plain book's first page %.2f ms, read through %.2f ms; "
                        "target <= 1,000 ms to the first text, 10,000 ms through)\n",
                        z.name, z.readThrough ? "read through" : "first page", s.at(z.name) * 1e3,
                        s.count("plain") ? s.at("plain") * 1e3 : 0.0,
                        s.count("plain-through") ? s.at("plain-through") * 1e3 : 0.0);
    std::filesystem::remove_all(data().folder);
    return 0;
}
