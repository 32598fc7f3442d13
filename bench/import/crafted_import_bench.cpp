// Every crafted book of this round's classes taken onto the local shelf as the
// import screen takes it, beside a plain book of each format, on the app's own
// threads: how long the main thread is kept from its run loop's wait, how much
// memory the process takes, and how soon the shelf shows the book's cover.
//
// Each book runs in a process of its own (this program started again with
// --one), so that its peak memory is its own. There, on a headless tablet
// window with the real clock: the local shelf's grid stands under the import
// screen (pushed as the main screen pushes it), which scans Documents; a tap
// on the book's row puts it on the shelf (an EPUB book's package and the cover
// read by reading workers off the main thread, a TXT or UMD book's text
// checked on it); the shelf reloads its books on the reload the screen posts,
// as the main screen does, and shows the cover kept for the book; then the
// back button's pop brings the shelf up. The window is drawn every frame by a
// timer of the run loop, as the app draws it after every turn of its loop.
//
// BM_CraftedImport/<class>:
//   main_wait_max_ms  the longest single task the main run loop ran from the
//                     screen's push to the shelf shown at rest.
//                     Target: 100 ms (a tap answered within 0.1 s).
//   after_tap_max_ms  the same from the tap on: the book's own share (the
//                     screen's push, its first frames included, is the same
//                     for every book).
//   peak_MB           the process's peak resident memory (VmHWM). Target: 200 MB.
//   checked_ms        from the tap to the row's check mark (or its refusal's tip).
//   cover_ms          from the tap to the shelf's tile for the book showing its
//                     cover (the default cover where none could be kept).
//   kept              1 when a cover was kept for the book.
// The plain books (plain-epub, plain-txt, plain-umd) run first; after the
// benchmarks a table sets every class beside the plain book of its format,
// with the targets.

#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/LocalZone.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "reading/local/LocalCovers.h"
#include "reading/umd/UmdWriter.h"
#include "reading/worker/BookWorker.h"
#include "shelf/BookcaseBookUnit.h"
#include "shelf/BookcaseController.h"
#include "shelf/BookcaseTable.h"
#include "shelf/RZPageControl.h"
#include "shelf/ShelfCoverCache.h"
#include "shelf/ShelfHost.h"
#include "support/CraftedEpubs.h"
#include "support/CraftedLocalBooks.h"
#include "support/EpubBooks.h"
#include "support/SelfChild.h"
#include "transfer/import/ImportBookViewController.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace pw;
namespace fs = std::filesystem;

constexpr double kScreenWidth = 768, kScreenHeight = 1024;
constexpr double kTargetWaitMs = 100;
constexpr double kTargetPeakMb = 200;
// How long the program waits before it calls a step failed: far past any
// target, so that a slow book is measured, not cut short.
constexpr double kStepSeconds = 120;

fs::path craftedFolder() {
    return fs::temp_directory_path() / "pw-crafted-import-bench";
}

// ---------------------------------------------------------------------------
// The books.

using Maker = std::function<bool(const fs::path&, std::string*)>;

struct BookClass {
    const char* name;
    const char* extension;
    const char* plain; // the peer's name
    Maker make;
};

Maker coverEpub(test::CraftedCover kind) {
    return [kind](const fs::path& p, std::string* why) { return test::makeCraftedCoverEpub(p, kind, why).has_value(); };
}
Maker coverUmd(test::CraftedUmdCover kind) {
    return [kind](const fs::path& p, std::string* why) { return test::makeCraftedUmdCover(p, kind, why).has_value(); };
}
Maker chapterEpub(test::CraftedChapter kind) {
    return [kind](const fs::path& p, std::string* why) { return test::makeCraftedChapterEpub(p, kind, why).has_value(); };
}
Maker craftedEpub(test::CraftedEpub kind) {
    return [kind](const fs::path& p, std::string* why) { return test::makeCraftedEpub(p, kind, why).has_value(); };
}

const std::vector<BookClass>& classes() {
    using test::CraftedChapter;
    using test::CraftedCover;
    using test::CraftedUmdCover;
    static const std::vector<BookClass> all = {
        {"plain-epub", "epub", "plain-epub",
         [](const fs::path& p, std::string* why) {
             test::EpubOptions options;
             options.cover = test::EpubCoverKind::Declared;
             options.pictures = true;
             return test::makeEpub(p, options, why).has_value();
         }},
        {"plain-txt", "txt", "plain-txt",
         [](const fs::path& p, std::string* why) {
             return test::makeCraftedTxt(p, test::CraftedTxt::Plain, 8 * 1024, why).has_value();
         }},
        {"plain-umd", "umd", "plain-umd",
         [](const fs::path& p, std::string*) {
             test::UmdWriter w;
             w.chapters = {{u"第一回", u"甄士隐梦幻识通灵，贾雨村风尘怀闺秀。"}};
             w.cover = *gfx::Image::filled(600, 800, {200, 30, 30, 255}).encodeJPEG(0.9);
             const auto bytes = w.build();
             std::ofstream out(p, std::ios::binary);
             out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
             return static_cast<bool>(out);
         }},
        // Covers.
        {"cover-8000-declared", "epub", "plain-epub", coverEpub(CraftedCover::Png8000Declared)},
        {"cover-8000-page", "epub", "plain-epub", coverEpub(CraftedCover::Png8000MetaAndPage)},
        {"cover-8000-interlaced", "epub", "plain-epub", coverEpub(CraftedCover::Png8000InterlacedByName)},
        {"cover-16000x4000", "epub", "plain-epub", coverEpub(CraftedCover::Png16000x4000Palette)},
        {"cover-4000-declared", "epub", "plain-epub", coverEpub(CraftedCover::Png4000Declared)},
        {"cover-4000-interlaced", "epub", "plain-epub", coverEpub(CraftedCover::Png4000InterlacedMeta)},
        {"cover-svg-a4", "epub", "plain-epub", coverEpub(CraftedCover::SvgExportA4)},
        {"cover-svg-viewbox", "epub", "plain-epub", coverEpub(CraftedCover::SvgExportViewBoxOnly)},
        {"cover-svg-turbulence", "epub", "plain-epub", coverEpub(CraftedCover::SvgCostlyTurbulence)},
        {"cover-svg-uses", "epub", "plain-epub", coverEpub(CraftedCover::SvgCostlyNestedUses)},
        {"cover-svg-huge-png", "epub", "plain-epub", coverEpub(CraftedCover::SvgCostlyEmbeddedHugePng)},
        {"umd-cover-8000-stripes", "umd", "plain-umd", coverUmd(CraftedUmdCover::Png8000Stripes)},
        {"umd-cover-8000-gradient", "umd", "plain-umd", coverUmd(CraftedUmdCover::Png8000Gradient)},
        {"umd-cover-8000-interlaced", "umd", "plain-umd", coverUmd(CraftedUmdCover::Png8000Interlaced)},
        {"umd-cover-4000", "umd", "plain-umd", coverUmd(CraftedUmdCover::Png4000)},
        // Markup in <style> and <script>, other encodings, entities.
        {"style-300k-attributes", "epub", "plain-epub", chapterEpub(CraftedChapter::StyleTagOf300kAttributes)},
        {"style-80k-attributes", "epub", "plain-epub", chapterEpub(CraftedChapter::StyleTagOf80kAttributes)},
        {"script-nested-tag", "epub", "plain-epub", chapterEpub(CraftedChapter::ScriptNestedTagOfManyAttributes)},
        {"style-comment-tag", "epub", "plain-epub", chapterEpub(CraftedChapter::StyleCommentOfATag)},
        {"script-cdata-tag", "epub", "plain-epub", chapterEpub(CraftedChapter::ScriptCdataOfATag)},
        {"script-cdata-control", "epub", "plain-epub", chapterEpub(CraftedChapter::ScriptCdataLeftAtAControl)},
        {"utf16le-crafted", "epub", "plain-epub", chapterEpub(CraftedChapter::Utf16LeCrafted)},
        {"utf16be-unmarked-crafted", "epub", "plain-epub", chapterEpub(CraftedChapter::Utf16BeUnmarkedCrafted)},
        {"utf7-crafted", "epub", "plain-epub", chapterEpub(CraftedChapter::Utf7Crafted)},
        {"ebcdic-crafted", "epub", "plain-epub", chapterEpub(CraftedChapter::Ebcdic037Crafted)},
        {"unknown-encoding", "epub", "plain-epub", chapterEpub(CraftedChapter::UnknownEncoding)},
        {"entity-ten-deep", "epub", "plain-epub", chapterEpub(CraftedChapter::EntityNestedTenDeep)},
        {"entity-100kb-often", "epub", "plain-epub", chapterEpub(CraftedChapter::EntityOf100KbUsedOften)},
        // Drawings.
        {"gradient-sheets", "epub", "plain-epub", craftedEpub(test::CraftedEpub::GradientNamedManyTimes)},
        {"sixty-drawings", "epub", "plain-epub", craftedEpub(test::CraftedEpub::SixtyCostlyDrawings)},
    };
    return all;
}

// ---------------------------------------------------------------------------
// One book in this process.

struct Measure {
    double waitMaxMs = 0;
    double afterTapMaxMs = 0;
    std::string waitPhase = "none";
    double checkedMs = -1, coverMs = -1;
    bool kept = false;
    std::string failed;
};

struct LongestTask : core::RunLoop::TaskObserver {
    Measure* measure = nullptr;
    const char* phase = "push";
    bool drawing = false;
    void taskRan(double seconds) override {
        const double ms = seconds * 1000;
        if (std::string(phase) != "push")
            measure->afterTapMaxMs = std::max(measure->afterTapMaxMs, ms);
        if (ms > measure->waitMaxMs) {
            measure->waitMaxMs = ms;
            measure->waitPhase = std::string(phase) + (drawing ? "-frame" : "");
        }
        drawing = false;
    }
};

using bench::peakResidentMb;

using bench::wallSeconds;

bool atRest() {
    const auto& animator = ui::Animator::shared();
    return !animator.isSettling() && !animator.blocksInteraction() &&
           !ui::Application::shared().isIgnoringInteractionEvents();
}

// The local shelf as the main screen shows it: its grid over a scroll view,
// page control and title, its books read again on the shelf's reload.
class ShelfScreen : public ui::ViewController {
public:
    void viewDidLoad() override {
        auto v = view();
        v->setBackgroundColor(gfx::Color::fromRGB255(60, 72, 90));
        m_scroll = ui::View::create<ui::ScrollView>(gfx::Rect(0, 64, kScreenWidth, kScreenHeight - 64 - 49));
        v->addSubview(m_scroll);
        m_pageControl = RZPageControl::create({0, kScreenHeight - 49 - 20, 16, 16});
        v->addSubview(m_pageControl);
        m_title = ui::Button::create();
        m_title->setFrame({284, 10, 200, 44});
        v->addSubview(m_title);
        m_reload = core::NotificationCenter::defaultCenter().addObserver(
            "NSNotificationCenter_CategoryAndBookReload", [this](const core::Notification&) { reload(); });
        reload();
    }
    void reload() {
        auto categories = std::make_shared<std::vector<CategoryRecord>>();
        categories->push_back({-1, "导入电子书", 0, 0});
        for (const auto& r : CategoryTB::getAllLocalCategory().value_or(core::Value::Array{}))
            categories->push_back(CategoryRecord::fromValue(r));
        auto books = std::make_shared<std::vector<BookRecord>>();
        for (const auto& r : BookTB::getAllLocalBooks().value_or(core::Value::Array{}))
            books->push_back(BookRecord::fromValue(r));
        if (!m_grid)
            m_grid = BookcaseController::create();
        m_grid->clearScroll();
        m_grid->setRzPageControl(m_pageControl);
        m_grid->setScrollView(m_scroll);
        m_grid->setAllCategories(categories);
        m_grid->setBtnTitle(m_title);
        m_grid->setAllBooks(books);
        m_grid->loadBookcase();
    }
    // The tile of the book whose cover is kept at `cover`, on any page made.
    BookcaseBookUnit* tileOf(const std::string& cover) const {
        if (!m_grid)
            return nullptr;
        for (int p = 0; p < m_grid->numOfPages(); ++p)
            if (auto* page = m_grid->page(p))
                for (auto* tile : page->visibleTiles())
                    if (tile->coverImagePath() == cover)
                        return tile;
        return nullptr;
    }

private:
    std::shared_ptr<ui::ScrollView> m_scroll;
    std::shared_ptr<RZPageControl> m_pageControl;
    std::shared_ptr<ui::Button> m_title;
    std::shared_ptr<BookcaseController> m_grid;
    core::ObserverToken m_reload;
};

class OneBook {
public:
    explicit OneBook(const std::string& source) {
        core::HeapPolicy::retainFreedMemory();
        core::LocalZone::readOnce();
        worker::prepareWorker(); // as the app's main does
        core::Log::setLevel(core::LogLevel::Silent);
        m_home = craftedFolder() / ("home-" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        core::Paths::setHome(m_home);
        for (const auto& f : AppPaths::startupFolders())
            fs::create_directories(m_home / f);
        m_file = fs::path(source).filename().string();
        fs::copy_file(source, AppPaths::importFolder() / m_file);
        core::RunLoop::claimMain();
        device::Device::current().setScreen({kScreenWidth, kScreenHeight, 1});
        ui::Application::shared().reset();
        MainDB::createMainDBIfNotExists();
        CategoryTB::syncBookCases();
        bookcaseType = 2;
        m_window = ui::View::create<ui::Window>(gfx::Rect(0, 0, kScreenWidth, kScreenHeight));
        m_window->setBackgroundColor(gfx::Color::white());
        m_window->makeKeyAndVisible();
        m_shelf = ui::ViewController::create<ShelfScreen>();
        m_nav = ui::ViewController::create<ui::NavigationController>(m_shelf);
        m_window->setRootViewController(m_nav);
        ui::Application::shared().runAnimations(1);
        // The shelf has been drawn before the user opens the import screen.
        m_compositor.renderFrame();
    }
    ~OneBook() { fs::remove_all(m_home); }

    Measure run() {
        auto& loop = core::RunLoop::main();
        m_observer.measure = &m_measure;
        auto frames = loop.scheduleTimer(ui::Application::kFrameInterval, true, [this](core::Timer&) {
            m_observer.drawing = true;
            m_compositor.renderFrame();
        });
        loop.setTaskObserver(&m_observer);
        importBook();
        if (m_measure.failed.empty())
            backToShelf();
        loop.setTaskObserver(nullptr);
        frames->invalidate();
        return m_measure;
    }

private:
    bool runUntil(const std::function<bool()>& pred, double seconds) {
        return core::RunLoop::main().runUntil(pred, seconds);
    }
    int64_t rowIndex() const {
        const auto& data = m_import->data();
        if (!data)
            return -1;
        for (size_t i = 0; i < data->size(); ++i)
            if ((*data)[i]->fileName == m_file)
                return static_cast<int64_t>(i);
        return -1;
    }
    void tap(gfx::Point p) {
        auto& loop = core::RunLoop::main();
        loop.post([p] {
            ui::Application::shared().sendTouch(1, ui::TouchPhase::Began, p, core::Clock::shared().monotonic());
        });
        loop.runPending();
        loop.post([p] {
            ui::Application::shared().sendTouch(1, ui::TouchPhase::Ended, p, core::Clock::shared().monotonic());
        });
        loop.runPending();
    }
    void tapView(ui::View& v) {
        m_window->layoutIfNeeded();
        const gfx::Point at = v.convertPointToView(v.bounds().center(), nullptr);
        tap(v.window() ? v.window()->layer()->model().toSuperlayer().apply(at) : at);
    }

    void importBook() {
        m_observer.phase = "push";
        core::RunLoop::main().post([this] {
            m_import = ImportBookViewController::create();
            m_nav->pushViewController(m_import, true);
        });
        if (!runUntil([this] { return m_import && rowIndex() >= 0; }, kStepSeconds)) {
            m_measure.failed = "not listed";
            return;
        }
        runUntil(atRest, kStepSeconds);
        m_observer.phase = "import";
        auto& table = *m_import->table();
        table.layoutIfNeeded();
        auto* cell = table.cellForRow({0, rowIndex()});
        if (!cell) {
            m_measure.failed = "no row";
            return;
        }
        const double tapped = wallSeconds();
        tapView(*cell);
        const auto info = (*m_import->data())[static_cast<size_t>(rowIndex())];
        if (!runUntil([&] { return info->isAdd || !m_import->lastTip().empty(); }, kStepSeconds)) {
            m_measure.failed = "never checked";
            return;
        }
        m_measure.checkedMs = (wallSeconds() - tapped) * 1000;
        if (!info->isAdd) {
            m_measure.failed = "refused: " + m_import->lastTip();
            return;
        }
        m_observer.phase = "shelf";
        const auto books = BookTB::getAllLocalBooks().value_or(core::Value::Array{});
        m_cover = books.empty() ? "" : books.front()["cover"].asString().value_or("");
        m_measure.kept = !m_cover.empty() && fs::exists(m_cover);
        auto* shelf = static_cast<ShelfScreen*>(m_shelf.get());
        if (!runUntil(
                [&] {
                    auto* tile = shelf->tileOf(m_cover);
                    return tile && (!m_measure.kept || !ShelfCoverCache::coverAt(m_cover).isNull());
                },
                kStepSeconds)) {
            m_measure.failed = "no tile on the shelf";
            return;
        }
        m_measure.coverMs = (wallSeconds() - tapped) * 1000;
    }

    void backToShelf() {
        m_observer.phase = "back";
        runUntil(atRest, kStepSeconds);
        core::RunLoop::main().post([this] { m_nav->popViewControllerAnimated(true); });
        if (!runUntil([this] { return m_nav->topViewController() == m_shelf.get() && atRest(); }, kStepSeconds))
            m_measure.failed = "the shelf never came back";
    }

    fs::path m_home;
    std::string m_file, m_cover;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::ViewController> m_shelf;
    std::shared_ptr<ui::NavigationController> m_nav;
    std::shared_ptr<ImportBookViewController> m_import;
    ui::Compositor m_compositor;
    Measure m_measure;
    LongestTask m_observer;
};

int runOne(const std::string& path) {
    Measure m;
    {
        OneBook book(path);
        m = book.run();
    }
    std::string failed = m.failed.empty() ? "-" : m.failed;
    std::replace(failed.begin(), failed.end(), ' ', '_');
    std::printf("measured wait_ms=%.3f after_tap_ms=%.3f peak_MB=%.1f checked_ms=%.3f cover_ms=%.3f kept=%d phase=%s "
                "failed=%s\n",
                m.waitMaxMs, m.afterTapMaxMs, peakResidentMb(), m.checkedMs, m.coverMs, m.kept ? 1 : 0,
                m.waitPhase.c_str(), failed.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// ---------------------------------------------------------------------------
// The benchmarks: each book in a child process.

struct Result {
    double waitMs = 0, afterTapMs = 0, peakMb = 0, checkedMs = 0, coverMs = 0;
    int kept = 0;
    std::string phase, failed;
};

std::map<std::string, Result>& results() {
    static std::map<std::string, Result> all;
    return all;
}


std::optional<Result> runChild(const std::string& path, std::string* why) {
    const std::vector<std::string> arguments = {"--one", path};
    const auto measured = bench::measuredByChild(arguments, "the app", why);
    if (!measured)
        return std::nullopt;
    const std::string& m = *measured;
    Result r;
    r.waitMs = std::stod(bench::valueOf(m, "wait_ms"));
    r.afterTapMs = std::stod(bench::valueOf(m, "after_tap_ms"));
    r.peakMb = std::stod(bench::valueOf(m, "peak_MB"));
    r.checkedMs = std::stod(bench::valueOf(m, "checked_ms"));
    r.coverMs = std::stod(bench::valueOf(m, "cover_ms"));
    r.kept = std::stoi(bench::valueOf(m, "kept"));
    r.phase = bench::valueOf(m, "phase");
    r.failed = bench::valueOf(m, "failed");
    return r;
}

void BM_CraftedImport(benchmark::State& state) {
    const BookClass& c = classes().at(static_cast<size_t>(state.range(0)));
    fs::create_directories(craftedFolder());
    const auto path = craftedFolder() / (std::string(c.name) + "." + c.extension);
    if (!fs::exists(path)) {
        std::string why;
        if (!c.make(path, &why)) {
            fs::remove(path);
            state.SkipWithError(("cannot make the book: " + why).c_str());
            return;
        }
    }
    for (auto _ : state) {
        std::string why;
        const double started = wallSeconds();
        auto r = runChild(path.string(), &why);
        state.SetIterationTime(wallSeconds() - started);
        if (!r) {
            state.SkipWithError(why.c_str());
            return;
        }
        results()[c.name] = *r;
        state.counters["main_wait_max_ms"] = r->waitMs;
        state.counters["after_tap_max_ms"] = r->afterTapMs;
        state.counters["peak_MB"] = r->peakMb;
        state.counters["checked_ms"] = r->checkedMs;
        state.counters["cover_ms"] = r->coverMs;
        state.counters["kept"] = r->kept;
        if (!r->failed.empty() && r->failed != "-")
            state.SkipWithError(("the import: " + r->failed).c_str());
    }
    state.SetLabel(c.name);
}

void printTable() {
    std::printf("\n%-26s %11s %9s %8s %10s %9s %5s   %-10s %11s %9s %8s %9s   %s\n", "class", "wait_max_ms",
                "after_tap", "peak_MB", "checked_ms", "cover_ms", "kept", "peer", "wait_max_ms", "after_tap",
                "peak_MB", "cover_ms", "targets (100 ms, 200 MB)");
    for (const auto& c : classes()) {
        const auto it = results().find(c.name);
        if (it == results().end())
            continue;
        const Result& r = it->second;
        const auto peer = results().find(c.plain);
        const bool within = r.waitMs <= kTargetWaitMs && r.peakMb <= kTargetPeakMb && r.failed == "-";
        std::printf("%-26s %11.1f %9.1f %8.1f %10.1f %9.1f %5s   ", c.name, r.waitMs, r.afterTapMs, r.peakMb,
                    r.checkedMs, r.coverMs, r.kept ? "yes" : "no");
        if (peer != results().end())
            std::printf("%-10s %11.1f %9.1f %8.1f %9.1f   ", c.plain, peer->second.waitMs, peer->second.afterTapMs,
                        peer->second.peakMb, peer->second.coverMs);
        else
            std::printf("%-10s %11s %9s %8s %9s   ", c.plain, "-", "-", "-", "-");
        std::printf("%s (longest in %s%s%s)\n", within ? "within" : "PAST", r.phase.c_str(),
                    r.failed == "-" ? "" : ", ", r.failed == "-" ? "" : r.failed.c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--one")
        return runOne(argv[2]);
    for (size_t i = 0; i < classes().size(); ++i)
        benchmark::RegisterBenchmark(("BM_CraftedImport/" + std::string(classes()[i].name)).c_str(), BM_CraftedImport)
            ->Arg(static_cast<int64_t>(i))
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    return 0;
}
