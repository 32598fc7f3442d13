// An EPUB book in the reader, side by side with a TXT book of the same size,
// on the reader's own path (the shelf's opening, the page manager, the chapter
// loading behind its seams and jumps, the reading place written to the book
// table), at the tablet window's size with the real line breaker.
//
// The book: the 3,000-chapter EPUB of some 30 MB (about 20 million
// characters of Tang poems) that the tests' EPUB maker writes; the TXT peer:
// the shared novel repeated to 30 MB.
//
// BM_OpenToFirstPage/<epub|txt>/<new|kept>: a tap's work from a cold start of
//   the book (nothing of it open in the process): the book opened (EPUB: the
//   zip's directory, the package, the contents), the chapter or chunk of its
//   stored place read, and the first page laid out, drawn and its place saved.
//   Target: within 0.2 s.
//   (The opening's text alone against unzip's floor is bench/epub's.)
// BM_OpenBackToBack: three EPUB books tapped one right after another (the
//   first at its start, the second kept mid-book, the third at its start
//   again), each to its first page and left for the next: every wait is in
//   the time, a wait for a reading worker's start too (none paused; each
//   round starts with the workers a tap finds ready, as set up before it).
//   `third_ms` the third's tap, `waits` the taps that waited for a start.
//   Target: the third within the first's time and a fifth.
// BM_JumpToPercent/<epub|txt>: the percent slider let go at a percent far
//   from the last (a chapter not read before), to the page drawn and its place
//   saved (an EPUB chapter read on the queue of reads and handed back to the
//   main loop, which the benchmark runs as the app does). BM_JumpToContentsEntry: a contents entry picked likewise. Target:
//   within 0.1 s.
// BM_ReadThrough/<epub|txt>: reading through 200 chapters (TXT: as many
//   chunks), each entered at its seam, its first pages turned, its last page
//   shown and the turn on into the next, every page's neighbours laid out:
//   `rest_MB` the process's memory with the book open at its first page,
//   `peak_MB` the most while reading, `growth_MB` the difference. Target:
//   growth within 60 MB.

#include "foundation/config/RZConfig.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/MainDB.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/LocalZone.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "reader/PageManagerEngine.h"
#include "reader/ReaderChapters.h"
#include "reader/ReaderHost.h"
#include "reading/local/EpubLocalBook.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManager.h"
#include "reading/txt/TxtFile.h"
#include "reading/worker/BookWorker.h"
#include "support/EpubBooks.h"
#include "support/SharedFixture.h"
#include "support/SpareWorkers.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr pw::gfx::Size kCanvas{768, 1024};
constexpr size_t kChapters = 3000;
constexpr size_t kCharactersPerChapter = 6700;
constexpr int kEpubFormat = pw::LocalBook::kEpub;
constexpr int kTxtFormat = pw::LocalBook::kTxt;

std::filesystem::path benchFolder() {
    return std::filesystem::temp_directory_path() / "pw-epub-reader-bench";
}

// The app's heap, a home with the main database and the two books on the shelf.
struct Stage {
    std::filesystem::path home = benchFolder() / "home";
    int64_t epubId = 0, txtId = 0;
    Stage() {
        // The heap and the time zone as the app's main sets them up.
        pw::core::HeapPolicy::retainFreedMemory();
        pw::core::LocalZone::readOnce();
        pw::worker::prepareWorker(); // as the app's main does
        pw::core::Log::setLevel(pw::core::LogLevel::Silent);
        // The benchmark's thread is the app's main thread: an EPUB book's
        // reads run on the queue of reads and hand their text back here.
        pw::core::RunLoop::claimMain();
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "Documents" / "torvane" / "main");
        pw::core::Paths::setHome(home);
        pw::device::Device::current().setScreen({kCanvas.width, kCanvas.height, 1});
        pw::MainDB::createMainDBIfNotExists();
        pw::BookTB::addLocalBookWithBookName("唐诗长卷", "", "tang.epub", "EPUB", "", &epubId);
        pw::BookTB::addLocalBookWithBookName("红楼梦", "", "novel.txt", "TXT", "", &txtId);
    }
    static Stage& shared() {
        static Stage stage;
        return stage;
    }
};

const std::string& epubPath() {
    static const std::string path = [] {
        const auto file = benchFolder() / "tang-3000.epub";
        if (!std::filesystem::exists(file)) {
            std::string problem;
            if (!pw::test::makeLargeEpub(file, kChapters, kCharactersPerChapter, &problem)) {
                std::fprintf(stderr, "cannot make the book: %s\n", problem.c_str());
                std::exit(1);
            }
        }
        return file.string();
    }();
    return path;
}

// The shared novel repeated to the EPUB book's size; empty when it is absent.
const std::string& txtPath() {
    static const std::string path = []() -> std::string {
        const auto novel = pw::bench::sharedFixture("BM_*/txt", PW_FIXTURES_DIR, "hongloumeng-gb18030.txt");
        if (!novel)
            return {};
        const auto file = benchFolder() / "novel-30mb.txt";
        if (!std::filesystem::exists(file)) {
            std::ifstream in(*novel, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            const std::string bytes = all.str();
            std::ofstream out(file, std::ios::binary);
            for (uintmax_t size = std::filesystem::file_size(epubPath()), written = 0; written < size;
                 written += bytes.size())
                out << bytes;
        }
        return file.string();
    }();
    return path;
}

std::shared_ptr<pw::RZConfig> tabletConfig() {
    auto cfg = std::make_shared<pw::RZConfig>(pw::DeviceKind::Tablet);
    cfg->setCanvasSize(kCanvas);
    cfg->setPageTurningType(pw::kTurnNone);
    return cfg;
}

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct NullHost : pw::ReaderHost {
    void showTip(const std::string&, double) override {}
    void showSpinnerTip(const std::string&, double, const std::string&) override {}
    void setStatusName(const std::string&) override {}
    void showDownloadPrompt(const std::string&, bool, int64_t) override {}
    void checkIsLoginWithInfo(const pw::ReaderAction&) override {}
};

// The reader as its screen wires it: a page manager answered at seams and
// jumps by the chapter loading, which reads the book through LocalBook.
struct Reader : pw::PageManagerDelegate {
    NullHost host;
    pw::PageManagerEngine engine;
    pw::ReaderChapters chapters{engine, host};
    std::unique_ptr<pw::PageManager> mgr = std::make_unique<pw::PageManager>();

    void atLastPage() override {}
    void atFirstPage() override {}
    void autoScrollScreenEnd() override {}
    void changePageTurningType(int) override {}
    bool canLoadAnotherChapter(bool previous, const std::optional<pw::SeamData>& data) override {
        return chapters.canLoadAnotherChapter(previous, data);
    }
    void loadContentWithOffset(int64_t offset) override { chapters.loadContentWithOffset(offset); }

    // What the shelf and the screen do on a tap: the stored place's text, the
    // manager set up, the page shown. The page's neighbours are laid out on
    // preload threads in the app: here `preload` says whether they are at all.
    static std::shared_ptr<Reader> open(int format, int64_t storedChapter, int64_t storedStart, bool preload) {
        auto r = std::make_shared<Reader>();
        Stage& stage = Stage::shared();
        const int64_t bookId = format == kEpubFormat ? stage.epubId : stage.txtId;
        benchmark::DoNotOptimize(pw::BookTB::getBookReadingInfoByBookId(bookId));
        auto& mgr = *r->mgr;
        mgr.setPreloadLauncher([preload](std::function<void()> job) {
            if (preload)
                job();
        });
        r->chapters.bookFormat = format;
        if (format == kEpubFormat) {
            auto book = pw::LocalBook::forFile(kEpubFormat, epubPath());
            if (!book)
                return nullptr;
            auto read = storedChapter >= 0 ? book->textAt({storedChapter, -1, {}}) : book->firstText();
            if (!read.text)
                return nullptr;
            mgr.setChapterId(*read.text->chapterId);
            mgr.setData(std::move(read.text->text));
            mgr.setTitle(read.text->title.value_or(""));
            mgr.setChapterWeights(book->chapterWeights());
            r->chapters.chapterId = *read.text->chapterId;
            r->chapters.setLocalBook(book);
        } else {
            pw::TxtFile txt;
            txt.loadTxtFile(txtPath());
            std::optional<std::u16string> text;
            txt.getContent(std::max<int64_t>(0, storedChapter), text);
            if (!text)
                return nullptr;
            mgr.setData(std::move(*text));
            mgr.setTitle("红楼梦");
            mgr.setTxtContentTotalLength(txt.totalLength());
            r->chapters.txtContentTotalLength = txt.totalLength();
            r->chapters.filePath = txtPath();
        }
        mgr.setFilePath(format == kEpubFormat ? epubPath() : txtPath());
        r->engine.setManager(r->mgr.get());
        mgr.setDelegate(std::static_pointer_cast<pw::PageManagerDelegate>(r));
        mgr.setBookFormat(static_cast<pw::BookFormat>(format));
        mgr.setBookId(bookId);
        mgr.setRzConfig(tabletConfig());
        mgr.setupPageConfig();
        mgr.getPageFromPosition(storedStart - 1);
        return mgr.currPage() ? r : nullptr;
    }
};

// The main loop run until the read the user waits for (a jump, a turn
// waiting for its neighbour) has been shown, as the app's loop runs it.
void settle(Reader& reader) {
    pw::core::RunLoop::main().runUntil([&reader] { return !reader.chapters.reading(); }, 30.0);
}

bool skipWithoutTxt(benchmark::State& state, int format) {
    if (format == kTxtFormat && txtPath().empty()) {
        state.SkipWithError("the shared novel is absent");
        return true;
    }
    return false;
}

// Arg 0: EPUB or TXT; arg 1: 0 a new book (its first page), 1 a book kept in
// the middle (chapter 1,500 / the middle chunk, 300 characters in).
void BM_OpenToFirstPage(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    if (skipWithoutTxt(state, format))
        return;
    const bool kept = state.range(1) != 0;
    int64_t chapter = -1, start = 0;
    if (kept) {
        chapter = format == kEpubFormat ? static_cast<int64_t>(kChapters / 2)
                                        : static_cast<int64_t>(std::filesystem::file_size(txtPath()) / 2);
        start = 300;
    }
    if (format == kTxtFormat && kept) {
        // The chunk that holds the middle byte, as the book table keeps it.
        pw::TxtFile txt;
        txt.loadTxtFile(txtPath());
        std::optional<std::u16string> text;
        int64_t pos = 0;
        txt.goToContent(chapter, txtPath(), txt.totalLength(), text, pos);
        chapter = pw::TxtFile::getChunkStartOffset(txtPath());
    }
    benchmark::DoNotOptimize(Reader::open(format, chapter, start, false)); // fonts, the disk's cache
    for (auto _ : state) {
        auto reader = Reader::open(format, chapter, start, false);
        if (!reader) {
            state.SkipWithError("no page");
            return;
        }
        state.PauseTiming();
        reader.reset();
        if (!pw::bench::waitForSpareWorkers()) {
            state.SkipWithError("no spare reading worker was kept");
            return;
        }
        state.ResumeTiming();
    }
    state.SetLabel(std::string(format == kEpubFormat ? "epub" : "txt") + (kept ? " kept" : " new"));
}

void BM_OpenBackToBack(benchmark::State& state) {
    constexpr int64_t kMiddle = static_cast<int64_t>(kChapters / 2);
    benchmark::DoNotOptimize(Reader::open(kEpubFormat, -1, 0, false)); // fonts, the disk's cache
    // What a user's first tap finds, set up before the round (not a pause
    // inside it).
    pw::bench::waitForSpareWorkers();
    const uint64_t waitedBefore = pw::worker::workerCounts().waited;
    std::vector<double> third;
    for (auto _ : state) {
        const struct {
            int64_t chapter, start;
        } taps[] = {{-1, 0}, {kMiddle, 300}, {-1, 0}};
        for (size_t i = 0; i < std::size(taps); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            auto reader = Reader::open(kEpubFormat, taps[i].chapter, taps[i].start, false);
            if (!reader) {
                state.SkipWithError("no page");
                return;
            }
            reader.reset(); // left for the next book
            if (i + 1 == std::size(taps))
                third.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(third.begin(), third.end());
    state.counters["third_ms"] = third.empty() ? 0 : third[third.size() / 2];
    state.counters["waits"] = static_cast<double>(pw::worker::workerCounts().waited - waitedBefore);
}

// Percents in an order that leaves the last jump's chapter far behind.
int percentAt(int64_t step) {
    return static_cast<int>((step * 37) % 101);
}

void BM_JumpToPercent(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    if (skipWithoutTxt(state, format))
        return;
    auto reader = Reader::open(format, -1, 0, false);
    if (!reader) {
        state.SkipWithError("no page");
        return;
    }
    int64_t step = 0;
    for (auto _ : state) {
        reader->mgr->goToPercent(percentAt(++step));
        settle(*reader);
    }
    state.SetLabel(format == kEpubFormat ? "epub" : "txt");
}

void BM_JumpToContentsEntry(benchmark::State& state) {
    auto reader = Reader::open(kEpubFormat, -1, 0, false);
    if (!reader) {
        state.SkipWithError("no page");
        return;
    }
    auto book = reader->chapters.localBook();
    const auto contents = book->contents(0, 0, {});
    if (contents.rows.empty()) {
        state.SkipWithError("no contents");
        return;
    }
    size_t row = 0;
    for (auto _ : state) {
        row = (row + 977) % contents.rows.size();
        reader->chapters.openLocalPlace(contents.rows[row].place);
        settle(*reader);
    }
    state.counters["entries"] = static_cast<double>(contents.rows.size());
}

// 200 chapters (EPUB) or as many chunks (TXT, whose chunks are about an
// EPUB chapter's size) read through their seams: each entered from the one
// before, its first pages turned, then its last page shown and the turn on
// into the next. Every page found as the reader finds it, its neighbours
// laid out as the preloads lay them out.
void BM_ReadThrough(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    if (skipWithoutTxt(state, format))
        return;
    constexpr int kTexts = 200, kPagesEach = 3;
    for (auto _ : state) {
        auto reader = Reader::open(format, -1, 0, true);
        if (!reader) {
            state.SkipWithError("no page");
            return;
        }
        auto& mgr = *reader->mgr;
        const long rest = residentKb();
        long peak = rest;
        const pw::gfx::Point forward{kCanvas.width - 40, kCanvas.height / 2};
        auto turn = [&] {
            mgr.tapTurning(forward);
            settle(*reader);
            peak = std::max(peak, residentKb());
        };
        int texts = 0;
        size_t characters = 0;
        for (; texts < kTexts; ++texts) {
            for (int k = 0; k < kPagesEach; ++k)
                turn();
            characters += mgr.data().size();
            mgr.getPageToPosition(static_cast<int64_t>(mgr.data().size()));
            const std::u16string* before = &mgr.data();
            const int64_t chapter = mgr.chapterId();
            turn();
            if (&mgr.data() == before && mgr.chapterId() == chapter)
                break; // the book's end
        }
        state.counters["rest_MB"] = static_cast<double>(rest) / 1024;
        state.counters["peak_MB"] = static_cast<double>(peak) / 1024;
        state.counters["growth_MB"] = static_cast<double>(peak - rest) / 1024;
        state.counters["texts"] = texts;
        state.counters["chars"] = static_cast<double>(characters);
    }
    state.SetLabel(format == kEpubFormat ? "epub" : "txt");
}

} // namespace

BENCHMARK(BM_OpenToFirstPage)
    ->Args({kEpubFormat, 0})
    ->Args({kTxtFormat, 0})
    ->Args({kEpubFormat, 1})
    ->Args({kTxtFormat, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_OpenBackToBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_JumpToPercent)->Arg(kEpubFormat)->Arg(kTxtFormat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_JumpToContentsEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadThrough)->Arg(kEpubFormat)->Arg(kTxtFormat)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    Stage::shared(); // before any thread runs
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
