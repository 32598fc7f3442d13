// Paginating the whole novel at the default phone configuration, against one
// layout of the same text in one piece, measured in the same run.
//
// Reported: pages per second, and `ratio` = time to paginate (lay out and draw
// every page) / time of the one-piece layout. Target: ratio at most 3.
//
// The same novel with the marks a book's chapter carries (BM_PaginateMarkedNovel:
// every chapter title bold and a phrase in italic every few hundred characters;
// BM_PaginateNovelWithPictures: those and a picture every few pages, a PNG
// decoded from its bytes as a book's is), against the plain novel paginated in
// the same run. Reported: `page_ratio` = time per marked page / time per plain
// page. Target: about 1 for the runs; pictures cost their decoding on top.
//
// Turning back through the novel (BM_PaginateNovelBackward), against paging it
// forward in the same run. Reported: `back_ratio`, target about 1.

#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/TextLayout.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"

#include "support/Novel.h"
#include "support/SharedFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr pw::gfx::Size kCanvas{320, 480};
constexpr double kScreenScale = 2;

const std::u16string& novel() {
    static const std::u16string text = pw::bench::loadNovel();
    return text;
}

std::shared_ptr<pw::RZConfig> phoneConfig() {
    auto cfg = std::make_shared<pw::RZConfig>(pw::DeviceKind::Phone);
    cfg->setCanvasSize(kCanvas);
    return cfg;
}

double secondsOf(auto&& fn) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The reference: the whole text laid out once, in one piece, at the text width.
size_t layoutInOnePiece() {
    auto cfg = phoneConfig();
    pw::gfx::TextLayout layout(novel(), cfg->getReadingFont(), cfg->getPageBounds().width());
    return layout.lineCount();
}

// Every page from the first to the last, each drawn into a fresh page context as
// the page manager does.
size_t paginate(const std::u16string& text = novel(), const pw::PageMarks* marks = nullptr) {
    pw::ContentManager cm;
    cm.setRzConfig(phoneConfig());
    cm.setupConfig();
    size_t pages = 0;
    int64_t position = -1;
    for (;;) {
        pw::gfx::BitmapContext ctx(kCanvas, kScreenScale, true);
        auto page = cm.getBackwardPageContent(text, position, ctx, marks);
        if (!page)
            break;
        position = page->end;
        ++pages;
    }
    return pages;
}

// Every page from the last to the first, as a reader turning back lays each
// one out: the page ending right before the one shown.
size_t paginateBackward(const std::u16string& text = novel()) {
    pw::ContentManager cm;
    cm.setRzConfig(phoneConfig());
    cm.setupConfig();
    size_t pages = 0;
    int64_t position = static_cast<int64_t>(text.size());
    for (;;) {
        pw::gfx::BitmapContext ctx(kCanvas, kScreenScale, true);
        auto page = cm.getForwardPageContent(text, position, ctx);
        if (!page)
            break;
        ++pages;
        if (page->start <= 0)
            break;
        position = page->start;
    }
    return pages;
}

// The novel as a book's chapter marks it: each chapter title ("第…回" at a
// line's start) bold to its line's end, eight characters in italic every 400,
// and with `pictureEvery`, a picture paragraph after the first line end past
// every that many characters.
struct MarkedNovel {
    std::u16string text;
    std::shared_ptr<pw::TextMarks> marks = std::make_shared<pw::TextMarks>();
};

MarkedNovel markedNovel(size_t pictureEvery) {
    MarkedNovel out;
    const std::u16string& src = novel();
    auto png = std::make_shared<std::vector<uint8_t>>();
    if (pictureEvery) {
        pw::gfx::BitmapContext pic({480, 320}, 1, true);
        pic.drawLinearGradient({{0, pw::gfx::Color::fromRGB255(90, 140, 200)}, {1, pw::gfx::Color::white()}}, {0, 0},
                               {0, 320});
        *png = *pic.snapshot().encodePNG();
    }
    out.text.reserve(src.size() + src.size() / 1000);
    size_t sincePicture = 0, sinceItalic = 0;
    bool lineStart = true;
    for (size_t i = 0; i < src.size(); ++i) {
        const char16_t c = src[i];
        if (lineStart && c == u'第' && i + 1 < src.size()) {
            const size_t end = src.find(u'\n', i);
            const size_t length = (end == std::u16string::npos ? src.size() : end) - i;
            if (length < 60 && src.substr(i, length).find(u'回') != std::u16string::npos) {
                const auto at = static_cast<int64_t>(out.text.size());
                // Runs never overlap: an italic run still going ends here.
                if (!out.marks->styles.empty() && out.marks->styles.back().start + out.marks->styles.back().length > at)
                    out.marks->styles.back().length = at - out.marks->styles.back().start;
                out.marks->styles.push_back({at, static_cast<int64_t>(length), pw::kTextStyleBold});
            }
        } else if (++sinceItalic >= 400 && c != u'\n') {
            sinceItalic = 0;
            const auto at = static_cast<int64_t>(out.text.size());
            if (out.marks->styles.empty() ||
                out.marks->styles.back().start + out.marks->styles.back().length <= at)
                out.marks->styles.push_back({at, 8, pw::kTextStyleItalic});
        }
        out.text += c;
        lineStart = c == u'\n';
        if (pictureEvery && ++sincePicture >= pictureEvery && c == u'\n') {
            sincePicture = 0;
            pw::TextPicture p;
            p.index = static_cast<int64_t>(out.text.size());
            p.pixelSize = {480, 320};
            p.load = [png](const pw::PictureRequest&, pw::PictureCost&) { return pw::gfx::Image::fromBytes(*png); };
            out.marks->pictures.push_back(std::move(p));
            out.text += u"\uFFFC\n";
        }
    }
    // Runs end inside the text.
    for (auto& r : out.marks->styles)
        r.length = std::min<int64_t>(r.length, static_cast<int64_t>(out.text.size()) - r.start);
    return out;
}

void paginateMarked(benchmark::State& state, size_t pictureEvery, const char* name) {
    const MarkedNovel marked = markedNovel(pictureEvery);
    size_t plainPages = 0, pages = 0;
    const double plain = secondsOf([&] { plainPages = paginate(); });
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        // A new text's marks: its pictures are read afresh, as for a chapter opened.
        const pw::PageMarks marks(marked.marks);
        total += secondsOf([&] { pages = paginate(marked.text, &marks); });
        ++runs;
    }
    const double perRun = total / runs;
    const double ratio = (perRun / pages) / (plain / plainPages);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages_per_s"] = pages / perRun;
    state.counters["runs"] = static_cast<double>(marked.marks->styles.size());
    state.counters["pictures"] = static_cast<double>(marked.marks->pictures.size());
    state.counters["page_ratio"] = ratio;
    std::printf("%s: %zu pages in %.3f s (%.0f pages/s), %zu runs, %zu pictures; plain %zu pages in %.3f s; "
                "time per page marked / plain %.2f\n",
                name, pages, perRun, pages / perRun, marked.marks->styles.size(), marked.marks->pictures.size(),
                plainPages, plain, ratio);
}

void BM_PaginateMarkedNovel(benchmark::State& state) {
    paginateMarked(state, 0, "marked");
}

void BM_PaginateNovelWithPictures(benchmark::State& state) {
    paginateMarked(state, 3000, "marked, with pictures");
}

void BM_LayoutInOnePiece(benchmark::State& state) {
    size_t lines = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(lines = layoutInOnePiece());
    state.counters["chars"] = static_cast<double>(novel().size());
    state.counters["lines"] = static_cast<double>(lines);
}

void BM_PaginateNovel(benchmark::State& state) {
    size_t lines = 0;
    const double reference = secondsOf([&] { lines = layoutInOnePiece(); });
    size_t pages = 0;
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        total += secondsOf([&] { pages = paginate(); });
        ++runs;
    }
    const double perRun = total / runs;
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages_per_s"] = pages / perRun;
    state.counters["reference_s"] = reference;
    state.counters["ratio"] = perRun / reference;
    std::printf("pagination: %zu pages in %.3f s (%.0f pages/s); one-piece layout %.3f s; ratio %.2f (target <= 3)\n",
                pages, perRun, pages / perRun, reference, perRun / reference);
}

// Turning back through the whole novel, against paging it forward in the same
// run. Reported: `back_ratio` = time per page turned back / time per page
// forward. Target: about 1 (each page is one window's layout either way).
void BM_PaginateNovelBackward(benchmark::State& state) {
    size_t forwardPages = 0, pages = 0;
    const double forward = secondsOf([&] { forwardPages = paginate(); });
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        total += secondsOf([&] { pages = paginateBackward(); });
        ++runs;
    }
    const double perRun = total / runs;
    const double ratio = (perRun / pages) / (forward / forwardPages);
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["pages_per_s"] = pages / perRun;
    state.counters["back_ratio"] = ratio;
    std::printf("turning back: %zu pages in %.3f s (%.0f pages/s); forward %zu pages in %.3f s; "
                "time per page back / forward %.2f\n",
                pages, perRun, pages / perRun, forwardPages, forward, ratio);
}

} // namespace

BENCHMARK(BM_LayoutInOnePiece)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginateNovel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginateNovelBackward)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginateMarkedNovel)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginateNovelWithPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (!pw::bench::sharedFixture("pw_bench_pagination", PW_FIXTURES_DIR, "hongloumeng-gb18030.txt"))
        return 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
