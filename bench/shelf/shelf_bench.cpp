// The bookshelf with 2,000 site books on a 768x1024 tablet screen, grid and list:
//  - start-up to the first drawn shelf: the books and categories read from the
//    main database, the layout built and the screen drawn once;
//  - start-up to the first shelf drawn with every cover on screen showing;
//  - frames per second while the shelf scrolls (target 60), each frame drawn by
//    the view tree against drawing the same tiles or rows with Cairo directly
//    (the ratio of the two frame times), at 768x1024 pixels (scale 1) and
//    1536x2048 (scale 2).
#include "foundation/config/DeviceKind.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Clock.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/ManualClock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "shelf/BookcaseBookUnit.h"
#include "shelf/BookcaseController.h"
#include "shelf/BookcaseTable.h"
#include "shelf/BooklistCell.h"
#include "shelf/BooklistController.h"
#include "shelf/BooklistTable.h"
#include "shelf/RZPageControl.h"
#include "shelf/ShelfCoverCache.h"
#include "shelf/ShelfHost.h"

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace pw;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 768, kHeight = 1024;
constexpr int kBooks = 2000;
// The shelf area runs from the 64-point top bar down to the 49-point bottom bar, so kShelfHeight =
// 1024 - 64 - 49 = 911 points. The direct drawers clip to this area and the scroll frames count
// steps over it.
constexpr double kShelfTop = 64, kShelfHeight = kHeight - 64 - 49;
// 720 points a second at 60 frames a second.
constexpr double kStep = 12;

// Wall-clock seconds since t0 on the steady clock, as a double.
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A 120x150 cover whose hue steps by 37 degrees per book, so neighbouring books differ. For
// example, i = 10 gives 370 % 360 = 10, a hue of 10/360. A translucent white band is laid across
// the top.
gfx::Image coverPicture(int i) {
    gfx::BitmapContext ctx({120, 150}, 1, true);
    ctx.setFillColor(gfx::Color::fromHSB({(i * 37 % 360) / 360.0, 0.55, 0.8}));
    ctx.fillRect({0, 0, 120, 150});
    ctx.setFillColor(gfx::Color::fromWhite(1, 0.85));
    ctx.fillRect({10, 20, 100, 36});
    return ctx.snapshot();
}

// The shelf's data made once: a main database with 2,000 read site books in
// the four site shelves, and a cover for each.
struct ShelfData {
    // The whole data set lives under this temporary folder. It is wiped before building and again
    // when the process ends.
    std::filesystem::path home = std::filesystem::temp_directory_path() / "pw-shelf-bench";

    // Order matters here. Any earlier run's folder is removed first, and home is pointed here
    // before AppPaths and MainDB resolve their files. The folders exist before the database is
    // created, and the book cases are synced before books are added to the named shelves.
    ShelfData() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        core::Paths::setHome(home);
        for (const auto& f : AppPaths::startupFolders())
            std::filesystem::create_directories(home / f);
        MainDB::createMainDBIfNotExists();
        CategoryTB::syncBookCases();
        const char* shelves[] = {"VIP书架", "书架1", "书架2", "书架3"};
        // The books are split into consecutive quarters by integer bounds s*kBooks/4. With 2,000
        // books that gives 0..499, 500..999, 1000..1499 and 1500..1999, with no gap or overlap.
        for (int s = 0; s < 4; ++s) {
            core::Value::Array books;
            for (int i = s * kBooks / 4; i < (s + 1) * kBooks / 4; ++i) {
                core::Value b = core::Value::map();
                // These ids, 100000 + i, are the same ids the covers are written under below and
                // that coverOf later reads back.
                b.set("BookId", 100000 + i);
                b.set("BookName", "第" + std::to_string(i + 1) + "部 风雪夜归人传奇");
                b.set("AuthorName", "作者" + std::to_string(i % 97));
                b.set("LastChapterId", 10 + i % 5);
                b.set("LastChapterName", "第十章");
                b.set("LastChapterTime", 1700000000000LL);
                books.push_back(std::move(b));
            }
            BookTB::addBookCaseBooksWith(books, core::Value(int64_t{42}), shelves[s]);
        }
        // The read time is set straight in the table so each book gets a different LastReadTime,
        // smaller for larger RZBookId. Every book gets 37.5 percent, the figure the direct list
        // drawing prints. If the open fails, the update is skipped silently.
        SQLDatabase db(MainDB::mainDBPath().string());
        if (db.open())
            db.executeUpdate("update book set LastReadTime = 1700000000 - RZBookId, ReadPercent = 37.5");
        // Covers as the app keeps them: JPEGs of its own making (a file of
        // another making is never decoded by the shelf but made again).
        for (int i = 0; i < kBooks; ++i)
            gfx::writeOwnPicture(coverPicture(i), AppPaths::coverFile(100000 + i), gfx::OwnFormat::Jpeg, 0.8);
        // Home is cleared once the data is written; each Screen points it back at data().home.
        core::Paths::setHome({});
    }
    ~ShelfData() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

// This is built once per process, on first call. Every benchmark calls it before its timed loop,
// so building the data is never timed.
ShelfData& data() {
    static ShelfData d;
    return d;
}

// One headless tablet screen with the shelf's scroll view, page control and title.
struct Screen {
    // This clock is made the shared clock. Time only moves when the scroll benchmark advances it
    // one frame interval per frame.
    std::shared_ptr<core::ManualClock> clock = std::make_shared<core::ManualClock>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ScrollView> scroll;
    std::shared_ptr<RZPageControl> pageControl;
    std::shared_ptr<ui::Button> title;
    ui::Compositor compositor;

    // Home, clock, main run loop, device kind and screen size (with its scale) are all set before
    // the window is created. The application object is reset, so each Screen starts from the same
    // state.
    explicit Screen(double scale = 1) {
        // The heap as the application's main sets it up.
        core::HeapPolicy::retainFreedMemory();
        core::Paths::setHome(data().home);
        core::Clock::setShared(clock);
        core::RunLoop::claimMain();
        setDeviceKindProvider([] { return DeviceKind::Tablet; });
        device::Device::current().setScreen({kWidth, kHeight, scale});
        ui::Application::shared().reset();
        ui::Application::shared().setStatusBarHidden(true);
        window = ui::View::create<ui::Window>(gfx::Rect(0, 0, kWidth, kHeight));
        window->setBackgroundColor(gfx::Color::fromRGB255(60, 72, 90));
        window->makeKeyAndVisible();
        scroll = ui::View::create<ui::ScrollView>(gfx::Rect(0, kShelfTop, kWidth, kShelfHeight));
        scroll->bounces = false;
        window->addSubview(scroll);
        pageControl = RZPageControl::create({0, kHeight - 49 - 20, 16, 16});
        window->addSubview(pageControl);
        title = ui::Button::create();
        // The 200-point title is centred: (768 - 200) / 2 = 284.
        title->setFrame({284, 10, 200, 44});
        window->addSubview(title);
    }
    // The window is released before the application is reset and the device-kind provider, shared
    // clock and home are cleared.
    ~Screen() {
        window.reset();
        ui::Application::shared().reset();
        setDeviceKindProvider(nullptr);
        core::Clock::setShared(nullptr);
        core::Paths::setHome({});
    }
};

// Reads every book row afresh on each call. A missing result becomes an empty list rather than an
// error.
ShelfBooks readBooks() {
    auto books = std::make_shared<std::vector<BookRecord>>();
    for (const core::Value& v : BookTB::getAllRZBooks().value_or(core::Value::Array{}))
        books->push_back(BookRecord::fromValue(v));
    return books;
}

// A first category with id -1, stamped with the shared clock's now, is put ahead of the categories
// read from the database.
ShelfCategories readCategories() {
    auto categories = std::make_shared<std::vector<CategoryRecord>>();
    categories->push_back({-1, "最近阅读", 0, core::Clock::shared().now()});
    for (const core::Value& v : CategoryTB::getAllRZCategory().value_or(core::Value::Array{}))
        categories->push_back(CategoryRecord::fromValue(v));
    return categories;
}

// All inputs (page control, scroll view, categories, title, books) are handed over before
// loadBookcase builds the layout. Both the database reads and the build fall inside the start-up
// timing.
std::shared_ptr<BookcaseController> showGrid(Screen& s) {
    auto grid = BookcaseController::create();
    grid->clearScroll();
    grid->setRzPageControl(s.pageControl);
    grid->setScrollView(s.scroll);
    grid->setAllCategories(readCategories());
    grid->setBtnTitle(s.title);
    grid->setAllBooks(readBooks());
    grid->loadBookcase();
    return grid;
}

// The same sequence as showGrid, for the list layout.
std::shared_ptr<BooklistController> showList(Screen& s) {
    auto list = BooklistController::create();
    list->clearScroll();
    list->setRzPageControl(s.pageControl);
    list->setScrollView(s.scroll);
    list->setAllCategories(readCategories());
    list->setBtnTitle(s.title);
    list->setAllBooks(readBooks());
    list->loadBooklist(false);
    return list;
}

// The first drawn shelf, kept beside the build for a look.
void keepPicture(const ui::Compositor& compositor, const std::string& name) {
    // The pictures go to artifacts/shelf one folder above the working directory. A failure to
    // create it is caught in ec and not raised.
    const auto dir = std::filesystem::current_path().parent_path() / "artifacts" / "shelf";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    compositor.snapshot().writePNG((dir / name).string());
}

template <typename Show>
void startup(benchmark::State& state, Show show, const char* what) {
    // Builds the data before timing starts.
    data();
    double seconds = 0;
    for (auto _ : state) {
        // Each iteration makes a fresh Screen. Only show() and the first full render are timed,
        // not the screen's set-up.
        Screen s;
        auto t0 = Clock::now();
        auto layout = show(s);
        s.compositor.renderAll();
        seconds += since(t0);
        // iterations() is 0 while the first iteration is still running, so only the first run's
        // picture is saved.
        if (state.iterations() == 0)
            keepPicture(s.compositor, std::string("bench_") + what + ".png");
        // The layout's scroll content is cleared while the Screen is still alive, before its
        // destructor tears the window down.
        layout->clearScroll();
    }
    // The mean per iteration in milliseconds. For example, 1.0 s over 5 iterations gives 200 ms.
    const double ms = seconds / static_cast<double>(state.iterations()) * 1000;
    state.counters["first_frame_ms"] = ms;
    std::printf("%s of %d books at 768x1024: start-up to the first drawn shelf %.1f ms\n", what, kBooks, ms);
}

void BM_GridStartupToFirstFrame(benchmark::State& state) {
    startup(state, showGrid, "grid");
}
BENCHMARK(BM_GridStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListStartupToFirstFrame(benchmark::State& state) {
    startup(state, showList, "list");
}
BENCHMARK(BM_ListStartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every tile or row the shelf shows holds its cover, not the default one.
template <typename Views>
bool coversShown(const Views& views, const gfx::Image& placeholder) {
    // An empty set counts as not shown, so a shelf with nothing laid out yet never ends the wait.
    if (views.empty())
        return false;
    // Each view's cover is compared with the placeholder by surface identity, not by pixels. A
    // null image also counts as not shown.
    for (const auto* v : views)
        if (v->imgCover()->image().isNull() || v->imgCover()->image().surface() == placeholder.surface())
            return false;
    return true;
}

// Start-up to the first drawn shelf whose covers all show: the covers read
// where the shelf reads them (before, on the main thread as it laid the
// tiles out; now, off it, shown as they come), the loop served meanwhile.
template <typename Show, typename Shown>
void startupToCovers(benchmark::State& state, Show show, Shown shown, const char* what) {
    data();
    double seconds = 0;
    for (auto _ : state) {
        Screen s;
        // No cover kept decoded from the run before: each run reads them.
        ShelfCoverCache::clear();
        auto t0 = Clock::now();
        auto layout = show(s);
        s.compositor.renderAll();
        // The placeholder is looked up inside the timed span, so its cost counts toward the
        // result.
        const gfx::Image placeholder = ui::BundleImage::named("defaultcover-hd.png");
        auto& loop = core::RunLoop::current();
        // The wait is bounded by 60 real seconds. Each pass serves the run loop for at most a
        // millisecond so the covers that come in get delivered.
        const auto giveUp = Clock::now() + std::chrono::seconds(60);
        while (!shown(*layout, placeholder) && Clock::now() < giveUp)
            loop.runOnce(0.001);
        // A second full render puts the delivered covers into the final picture that is timed.
        s.compositor.renderAll();
        seconds += since(t0);
        // On a timeout the benchmark is skipped and returns early, so no counter is set for it.
        if (!shown(*layout, placeholder)) {
            state.SkipWithError("the covers did not show");
            return;
        }
        if (state.iterations() == 0)
            keepPicture(s.compositor, std::string("bench_") + what + "_covers.png");
        layout->clearScroll();
    }
    const double ms = seconds / static_cast<double>(state.iterations()) * 1000;
    state.counters["covers_shown_ms"] = ms;
    std::printf("%s of %d books at 768x1024: start-up to the first shelf drawn with its covers %.1f ms\n", what, kBooks,
                ms);
}

void BM_GridStartupToCoversShown(benchmark::State& state) {
    startupToCovers(
        state, showGrid,
        [](BookcaseController& g, const gfx::Image& placeholder) {
            // The current page may not exist yet, so it is checked before its visible tiles are
            // read.
            return g.page(g.currentPage()) && coversShown(g.page(g.currentPage())->visibleTiles(), placeholder);
        },
        "grid");
}
BENCHMARK(BM_GridStartupToCoversShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListStartupToCoversShown(benchmark::State& state) {
    startupToCovers(
        state, showList,
        [](BooklistController& l, const gfx::Image& placeholder) {
            // The table may not exist yet, so it is checked before its visible rows are read.
            return l.booklistTable() && coversShown(l.booklistTable()->visibleRows(), placeholder);
        },
        "list");
}
BENCHMARK(BM_ListStartupToCoversShown)->Unit(benchmark::kMillisecond)->Iterations(5);

// The covers the direct drawing shows, decoded once as a drawing program would keep them.
std::map<int64_t, gfx::Image>& decodedCovers() {
    // Decoded covers stay here for the rest of the process. Only the first frame that shows a book
    // pays for decoding it. A cover that fails to load is stored as an empty image and never read
    // again.
    static std::map<int64_t, gfx::Image> covers;
    return covers;
}

const gfx::Image& coverOf(int64_t rzId) {
    auto& covers = decodedCovers();
    auto it = covers.find(rzId);
    if (it == covers.end())
        it =
            covers.emplace(rzId, gfx::Image::fromFile(AppPaths::coverFile(rzId).string()).value_or(gfx::Image())).first;
    return it->second;
}

// The grid's visible tiles drawn straight: cover, name band and type text per tile.
void drawGridDirect(gfx::Context& ctx, const std::vector<BookRecord>& books, double offset) {
    // The fonts are made on each call, so once per directly drawn frame.
    const gfx::Font name = gfx::Font::systemFont(12);
    const gfx::Font type = gfx::Font::systemFont(10);
    ctx.setFillColor(gfx::Color::fromRGB255(60, 72, 90));
    ctx.fillRect({0, 0, kWidth, kHeight});
    ctx.save();
    ctx.clipToRect({0, kShelfTop, kWidth, kShelfHeight});
    // Content starts 44 points below the shelf top, minus the scroll offset. At the start offset
    // of 44, top equals kShelfTop.
    const double rowHeight = 188, top = kShelfTop + 44 - offset;
    const int perRow = 4;
    // Rows wholly above the shelf top are skipped. For example, offset 420 gives top = 64 + 44 -
    // 420 = -312, and 376 / 188 = 2, so drawing starts at row 2, whose y = -312 + 376 = 64.
    const int first = std::max(0, static_cast<int>(-(top - kShelfTop) / rowHeight));
    // Rows are drawn until one starts below the shelf bottom, 64 + 911 = 975. Once the books run
    // out, each further row breaks at once.
    for (int r = first; top + r * rowHeight < kShelfTop + kShelfHeight; ++r) {
        for (int i = 0; i < perRow; ++i) {
            const size_t k = static_cast<size_t>(r * perRow + i);
            if (k >= books.size())
                break;
            // The four columns sit at x = 57, 227, 397 and 567, and each cover is inset 11 points
            // within its tile.
            const double x = 57 + 170 * i, y = top + r * rowHeight + 5;
            ctx.drawImage(coverOf(books[k].rzId), gfx::Rect(x + 11, y + 2, 120, 150));
            ctx.setFillColor(gfx::Color::fromWhite(0, 0.45));
            ctx.fillRect({x + 16, y + 58, 110, 38});
            ctx.setFillColor(gfx::Color::white());
            ctx.drawText(books[k].bname, gfx::Rect(x + 16, y + 58, 110, 38), name, gfx::LineBreakMode::WordWrap,
                         gfx::TextAlignment::Center);
            ctx.drawText(books[k].type, gfx::Rect(x + 56, y + 135, 30, 18), type, gfx::LineBreakMode::WordWrap,
                         gfx::TextAlignment::Center);
        }
    }
    ctx.restore();
}

// The list's visible rows drawn straight: cover, three lines of text, type badge.
void drawListDirect(gfx::Context& ctx, const std::vector<BookRecord>& books, double offset) {
    const gfx::Font font = gfx::Font::systemFont(14);
    ctx.setFillColor(gfx::Color::fromRGB255(60, 72, 90));
    ctx.fillRect({0, 0, kWidth, kHeight});
    ctx.save();
    ctx.clipToRect({0, kShelfTop, kWidth, kShelfHeight});
    // List content starts 44 + 36 points below the shelf top, minus the offset. The first visible
    // row is found as in the grid, with 110-point rows.
    const double rowHeight = 110, top = kShelfTop + 44 + 36 - offset;
    const int first = std::max(0, static_cast<int>(-(top - kShelfTop) / rowHeight));
    // Drawing stops at the shelf bottom or after the last book, whichever comes first.
    for (int r = first; top + r * rowHeight < kShelfTop + kShelfHeight && r < static_cast<int>(books.size()); ++r) {
        const BookRecord& b = books[static_cast<size_t>(r)];
        const double y = top + r * rowHeight;
        // Odd and even rows alternate between two greys.
        ctx.setFillColor(r % 2 ? gfx::Color::fromRGB255(243, 243, 245) : gfx::Color::fromRGB255(233, 234, 235));
        ctx.fillRect({0, y, kWidth, rowHeight});
        ctx.drawImage(coverOf(b.rzId), gfx::Rect(11, y + 10, 74, 92));
        ctx.setFillColor(gfx::Color::black());
        ctx.drawText(b.bname, {98, y + 10}, font);
        // The fixed 37.5% matches the ReadPercent given to every book in ShelfData.
        ctx.drawText(b.author + " ［ 37.5% ］", {98, y + 38}, font);
        ctx.drawText("上次阅读：2023-11-14 22:13", {98, y + 66}, font);
    }
    ctx.restore();
}

template <typename Show, typename Table, typename Direct>
void scrolling(benchmark::State& state, Show show, Table tableOf, Direct direct, const char* what) {
    data();
    // The benchmark argument, 1 or 2, is the screen scale.
    const double scale = static_cast<double>(state.range(0));
    Screen s(scale);
    auto layout = show(s);
    // This is the scroll view whose offset each frame sets.
    ui::ScrollView& table = tableOf(*layout);
    const ShelfBooks books = readBooks();
    s.compositor.renderAll();
    // The Cairo surface is sized in pixels: 768x1024 at scale 1 and 1536x2048 at scale 2.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kWidth * scale),
                                                          static_cast<int>(kHeight * scale));
    auto& loop = core::RunLoop::current();
    double viewSeconds = 0, directSeconds = 0, frames = 0;
    for (auto _ : state) {
        // Down two screens and back, frame by frame.
        table.setContentOffset({0, 44});
        // steps = int(2 * 911 / 12) = 151, so each iteration draws 302 frames.
        const int steps = static_cast<int>(2 * kShelfHeight / kStep);
        for (int i = 0; i < 2 * steps; ++i) {
            // Going down, i = 0..150 gives y = 56..1856 in 12-point steps. Coming back, i = 151
            // gives 1844 and i = 301 gives 44, the start again.
            const double y = 44 + kStep * (i < steps ? i + 1 : 2 * steps - i - 1);
            auto t0 = Clock::now();
            table.setContentOffset({0, y});
            // The view frame time covers the offset change, one frame of manual clock time, the
            // run loop's pending work and the compositor's frame.
            s.clock->advance(ui::Application::kFrameInterval);
            loop.runPending();
            s.compositor.renderFrame();
            viewSeconds += since(t0);
            auto t1 = Clock::now();
            {
                // The context is scoped so it is gone before the flush, and both fall inside the
                // direct timing.
                gfx::Context ctx(surface, scale);
                direct(ctx, *books, y);
            }
            cairo_surface_flush(surface);
            directSeconds += since(t1);
            frames += 1;
        }
    }
    cairo_surface_destroy(surface);
    layout->clearScroll();
    // Frames per second come from the view time alone. The direct Cairo time only feeds its own
    // counter and the ratio.
    const double fps = frames / viewSeconds;
    state.counters["fps"] = fps;
    state.counters["ratio_to_60fps"] = fps / 60;
    state.counters["view_frame_ms"] = viewSeconds / frames * 1000;
    state.counters["cairo_frame_ms"] = directSeconds / frames * 1000;
    // Above 1 means the view tree takes longer per frame than drawing the same content straight
    // with Cairo.
    state.counters["ratio_views_to_cairo"] = viewSeconds / directSeconds;
    std::printf("%s scrolling at %.0fx%.0f: %.0f frames per second (%.2f x 60); view frame %.2f ms, direct Cairo "
                "%.2f ms, ratio %.2f\n",
                what, kWidth * scale, kHeight * scale, fps, fps / 60, viewSeconds / frames * 1000, directSeconds / frames * 1000,
                viewSeconds / directSeconds);
}

void BM_GridScrollFramesPerSecond(benchmark::State& state) {
    scrolling(
        state, showGrid, [](BookcaseController& g) -> ui::ScrollView& { return *g.page(1)->tableView(); },
        drawGridDirect, "grid");
}
// Runs once at scale 1 and once at scale 2, with three iterations each.
BENCHMARK(BM_GridScrollFramesPerSecond)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListScrollFramesPerSecond(benchmark::State& state) {
    scrolling(
        state, showList, [](BooklistController& l) -> ui::ScrollView& { return *l.booklistTable()->tableView(); },
        drawListDirect, "list");
}
BENCHMARK(BM_ListScrollFramesPerSecond)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
