// The store's home screen drawn in full for the first time, 20 carousel
// covers and the group icons fetched from the stand-in site, with an empty
// picture cache (cold) and with the pictures cached (warm), against curl
// fetching the same 20 covers (curl --parallel --parallel-max 5: with more at
// once the stand-in answers in seconds) and decoding them; and a book's
// details page drawn in full, its details and its related books with the
// covers of the rows shown, with an empty picture cache.
// Compare cold with curl (the ratio counter of BM_CoversWithCurlParallel).
// A draw ends when every picture shows (the pictures are read off the main
// thread after their downloads end). A book's details page with its cover
// kept, to the first draw that shows the cover.
#include "Catalogue.h"
#include "StandinSite.h"
#include "foundation/db/MainDB.h"
#include "foundation/frame/StoreNavigationController.h"
#include "foundation/paths/AppPaths.h"
#include "network/RQHTTPRequest.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/Image.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Window.h"
#include "store/AutoHorizontalScroll.h"
#include "store/BookChannelInfoCell.h"
#include "platform/gfx/OutsidePictures.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreBookDetailsController.h"
#include "store/StoreHomeViewController.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace pw;
using standin::Catalogue;
using standin::Host;
using standin::StandinSite;

namespace {

// As the app's start: pictures from outside decoded by confined workers,
// made ready as the window comes up.
const bool kWorkersAsTheApp = [] {
    worker::decodeOutsidePicturesInWorkers();
    worker::prepareWorker();
    return true;
}();

constexpr int kCovers = 20;
constexpr int64_t kFirstId = 5001;
// Scripted answers are kept one per use: enough for every run of the
// benchmarks (each draw takes one list, each cold draw or curl run the covers).
constexpr int kScriptedLists = 5000;
constexpr int kScriptedCovers = 600;

struct Env {
    std::filesystem::path home;
    std::unique_ptr<StandinSite> site;
    std::shared_ptr<ui::Window> window;
    ui::Compositor compositor;
    std::vector<std::string> coverUrls;
    double lastColdSeconds = 0;
    bool ok = false;

    Env() {
        home = std::filesystem::temp_directory_path() / ("pw-bench-store-" + std::to_string(::getpid()));
        std::filesystem::remove_all(home);
        core::Paths::setHome(home);
        for (const auto& folder : AppPaths::startupFolders())
            std::filesystem::create_directories(home / folder);
        core::RunLoop::claimMain();
        MainDB::createMainDBIfNotExists();
        site = std::make_unique<StandinSite>();
        std::ifstream in(site->coversFolder() / (std::to_string(Catalogue::kShijing) + ".jpg"), std::ios::binary);
        const std::string cover((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cover.empty())
            return;
        site->pointApp();
        std::string list = R"({"Data":[)";
        for (int i = 0; i < kCovers; ++i) {
            const int64_t id = kFirstId + i;
            list += (i ? "," : "") + std::string(R"({"BookId":)") + std::to_string(id) + R"(,"BookName":"书)" +
                    std::to_string(i) + R"(","ImageStatus":1})";
            const std::string path = "/books/" + std::to_string(id) + "/" + std::to_string(id) + ".jpg";
            site->script(Host::Image, path, standin::Reply::text(200, cover, "image/jpeg"), kScriptedCovers);
            coverUrls.push_back(site->baseUrl(Host::Image) + path);
        }
        list += "]}";
        site->script(Host::Store, "/BookStoreAPI/CoverRecommend.ashx", standin::Reply::json(list), kScriptedLists);
        ui::Application::shared().reset();
        window = ui::View::create<ui::Window>(gfx::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        ok = true;
    }
    ~Env() {
        auto& queue = core::OperationQueue::shared();
        queue.cancelAllOperations();
        core::RunLoop::current().runUntil([&] { return queue.operationCount() == 0; }, 30);
        window.reset();
        ui::Application::shared().reset();
        RQHTTPRequest::expirePersistentConnections();
        site.reset();
        std::filesystem::remove_all(home);
    }

    // Every carousel cover and every icon of the rows on screen shows its
    // picture, not its placeholder.
    static bool picturesShown(StoreHomeViewController& home) {
        static const gfx::Image cover = ui::BundleImage::named("nopicsite_v2.png");
        static const gfx::Image icon = ui::BundleImage::named("placeholder_empty.png");
        if (!home.topScroll() || home.topScroll()->arrButtons().size() != static_cast<size_t>(kCovers))
            return false;
        for (const auto& button : home.topScroll()->arrButtons())
            if (button->currentBackgroundImage().surface() == cover.surface())
                return false;
        if (!home.recTable())
            return false;
        for (ui::TableViewCell* c : home.recTable()->visibleCells())
            if (auto* cell = dynamic_cast<BookChannelInfoCell*>(c);
                cell && !cell->imgIcon().isHidden() && cell->imgIcon().image().surface() == icon.surface())
                return false;
        return true;
    }

    // Opens the home screen and serves the loop until every cover and icon
    // has come in and shows, then draws the screen.
    bool drawHome() {
        int covers = 0, icons = 0;
        auto& nc = core::NotificationCenter::defaultCenter();
        auto a = nc.addObserver(StoreBookCoverDownloader::kNotification, [&](const core::Notification& n) {
            if (n.payload["tag2"].asInt() == 200 && n.payload["success"].asBool().value_or(false))
                ++covers;
        });
        auto b = nc.addObserver("NSNotificationCenter_StoreImageDown", [&](const core::Notification& n) {
            if (n.payload["success"].asBool().value_or(false))
                ++icons;
        });
        auto home = StoreHomeViewController::create();
        window->setRootViewController(StoreNavigationController::create(home));
        const bool done = core::RunLoop::current().runUntil(
            [&] { return covers >= kCovers && icons >= 3 && picturesShown(*home); }, 60);
        window->layoutIfNeeded();
        compositor.renderAll();
        benchmark::DoNotOptimize(compositor.snapshot());
        home->stopTopAutoScroll();
        window->setRootViewController(nullptr);
        return done;
    }
};

Env& env() {
    static Env e;
    return e;
}

// Opens a book's details page and serves the loop until its details show and
// the rows of its related books that the screen shows have their covers,
// then draws it. False when they did not all come.
bool drawDetails(Env& e, int64_t bookId) {
    int covers = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        StoreBookCoverDownloader::kNotification, [&](const core::Notification& n) {
            if (n.payload["tag2"].asInt() == -1 && n.payload["success"].asBool().value_or(false))
                ++covers;
        });
    auto details = StoreBookDetailsController::create();
    details->rzBookId = bookId;
    e.window->setRootViewController(StoreNavigationController::create(details));
    auto& loop = core::RunLoop::current();
    bool done =
        loop.runUntil([&] { return !details->lblName().text().empty() && !details->arrRelative().empty(); }, 60);
    size_t shown = 0;
    if (done) {
        e.window->layoutIfNeeded();
        e.compositor.renderAll();
        shown = details->table()->visibleCells().size();
        done = loop.runUntil([&] { return static_cast<size_t>(covers) >= shown; }, 60);
    }
    e.window->layoutIfNeeded();
    e.compositor.renderAll();
    benchmark::DoNotOptimize(e.compositor.snapshot());
    e.window->setRootViewController(nullptr);
    return done && shown > 0;
}

void BM_DetailsFirstDrawColdCache(benchmark::State& state) {
    Env& e = env();
    if (!e.ok) {
        state.SkipWithError("the stand-in's covers are not built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(AppPaths::storeCache());
        std::filesystem::create_directories(AppPaths::storeCache());
        state.ResumeTiming();
        if (!drawDetails(e, Catalogue::kLunyu)) {
            state.SkipWithError("the details or the related covers did not all come");
            return;
        }
    }
}
BENCHMARK(BM_DetailsFirstDrawColdCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_HomeFirstDrawColdCache(benchmark::State& state) {
    Env& e = env();
    if (!e.ok) {
        state.SkipWithError("the stand-in's covers are not built");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(AppPaths::storeCache());
        std::filesystem::create_directories(AppPaths::storeCache());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        if (!e.drawHome()) {
            state.SkipWithError("the covers did not all come");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    e.lastColdSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HomeFirstDrawColdCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_HomeFirstDrawWarmCache(benchmark::State& state) {
    Env& e = env();
    if (!e.ok) {
        state.SkipWithError("the stand-in's covers are not built");
        return;
    }
    e.drawHome(); // fills the cache
    for (auto _ : state)
        if (!e.drawHome()) {
            state.SkipWithError("the covers did not all come");
            return;
        }
}
BENCHMARK(BM_HomeFirstDrawWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A book's details opened with its cover kept, to the first draw with the
// cover showing. The kept file is written anew before each run, so each run
// reads and decodes it (where the page reads it: as it is built, or off the
// main thread while the loop is served).
void BM_DetailsFirstDrawKeptCover(benchmark::State& state) {
    Env& e = env();
    if (!e.ok) {
        state.SkipWithError("the stand-in's covers are not built");
        return;
    }
    const int64_t id = Catalogue::kLunyu;
    const gfx::Image cover = gfx::Image::filled(192, 238, {40, 120, 60, 255});
    const gfx::Image placeholder = ui::BundleImage::named("nopicsite_topscroll.png");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(StoreBookCoverDownloader::cachePath(id));
        gfx::writeOwnPicture(cover, StoreBookCoverDownloader::cachePath(id), gfx::OwnFormat::Jpeg);
        state.ResumeTiming();
        auto details = StoreBookDetailsController::create();
        details->rzBookId = id;
        e.window->setRootViewController(StoreNavigationController::create(details));
        const bool shown = core::RunLoop::current().runUntil(
            [&] {
                const gfx::Image& now = details->imgBookCover().image();
                return !now.isNull() && now.surface() != placeholder.surface();
            },
            60);
        e.window->layoutIfNeeded();
        e.compositor.renderAll();
        benchmark::DoNotOptimize(e.compositor.snapshot());
        e.window->setRootViewController(nullptr);
        if (!shown) {
            state.SkipWithError("the cover did not show");
            return;
        }
    }
}
BENCHMARK(BM_DetailsFirstDrawKeptCover)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

void BM_CoversWithCurlParallel(benchmark::State& state) {
    Env& e = env();
    if (!e.ok) {
        state.SkipWithError("the stand-in's covers are not built");
        return;
    }
    const auto dir = e.home / "curl";
    std::filesystem::create_directories(dir);
    const auto config = e.home / "curl.cfg";
    {
        std::ofstream out(config);
        for (size_t i = 0; i < e.coverUrls.size(); ++i)
            out << "url = \"" << e.coverUrls[i] << "\"\noutput = \"" << (dir / (std::to_string(i) + ".jpg")).string()
                << "\"\n";
    }
    const std::string command = "curl -s --no-progress-meter --parallel --parallel-max 5 -K " + config.string();
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        for (size_t i = 0; i < e.coverUrls.size(); ++i)
            benchmark::DoNotOptimize(gfx::Image::fromFile((dir / (std::to_string(i) + ".jpg")).string()));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double curl = total / static_cast<double>(state.iterations());
    if (e.lastColdSeconds > 0 && curl > 0)
        state.counters["cold_over_curl"] = e.lastColdSeconds / curl;
}
BENCHMARK(BM_CoversWithCurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

BENCHMARK_MAIN();
