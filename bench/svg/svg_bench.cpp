// What a picture from outside the reader costs the reader (an SVG drawing
// handed to its own process, a downloaded cover), now that a confined
// reading worker decodes it, side by side with decoding it in its own
// process, in one run:
//
//  first/worker-*    a small page's drawing in a reader whose workers were
//                    made ready as it started ("ready": the first drawing
//                    once they are; "prepared-20ms" and "-300ms": asked for
//                    that long after they were asked to start, as a store
//                    page's first picture a moment after the window came
//                    up); "steady" is a kept worker's next drawing.
//  first/here-*      the first drawing in a process that draws in its own
//                    (a book's worker), without ("cold") and after ("warm")
//                    warmSvgDrawing; "warming" is what warmSvgDrawing itself
//                    took, "steady" the next drawing.
//  stream/worker     1,024 small drawings one after another by the workers.
//  cover/here, cover/worker
//                    a downloaded cover (a 300 x 400 JPEG) decoded at its
//                    own size in this process, as it was before, and by a
//                    worker, as it is now.
//
// Each first/* iteration is a fresh process of this program (the cost is a
// process's first), which prints the milliseconds measured inside it.

#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/svg/SvgDrawing.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/OutsidePictureWorkers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace pw::gfx;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A small page of an illustrated book: shapes, a gradient and a caption.
std::string smallPage(int n) {
    return R"~(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400" viewBox="0 0 600 400">)~"
           R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="#369"/><stop offset="1" stop-color="#9cf"/>)~"
           R"~(</linearGradient></defs><rect width="600" height="400" fill="url(#g)"/>)~"
           "<circle cx=\"" + std::to_string(100 + n % 400) + R"~(" cy="200" r="80" fill="#c42"/>)~"
           R"~(<text x="20" y="380" font-size="24" font-family="sans-serif">第)~" + std::to_string(n) +
           R"~( 幅 A picture</text></svg>)~";
}

double drawOnce(int n) {
    const std::string svg = smallPage(n);
    SpanSource source({reinterpret_cast<const uint8_t*>(svg.data()), svg.size()});
    DecodeLimits limits;
    limits.svgCpuSeconds = 2;
    const auto start = Clock::now();
    const Decoded d = decodePicture(source, {600, 400}, limits);
    const double ms = msSince(start);
    if (!d.image) {
        std::fprintf(stderr, "not drawn: %s\n", d.why.c_str());
        return -1;
    }
    return ms;
}

// Workers started as the app starts them, and waited for.
bool workersReady() {
    pw::worker::decodeOutsidePicturesInWorkers();
    pw::worker::prepareWorker();
    for (int i = 0; i < 3000 && pw::worker::sparesReady() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pw::worker::sparesReady() >= 3;
}

// In a fresh process of this program: one first drawing, its milliseconds
// printed.
int firstDrawing(const std::string& how) {
    double ms = -1;
    if (how == "worker-ready") {
        if (workersReady())
            ms = drawOnce(1);
    } else if (how == "worker-prepared-20ms" || how == "worker-prepared-300ms") {
        pw::worker::decodeOutsidePicturesInWorkers();
        pw::worker::prepareWorker();
        std::this_thread::sleep_for(std::chrono::milliseconds(how == "worker-prepared-20ms" ? 20 : 300));
        ms = drawOnce(1);
    } else if (how == "worker-steady") {
        if (workersReady() && drawOnce(1) >= 0)
            ms = drawOnce(2);
    } else if (how == "here-cold" || how == "here-warm" || how == "here-warming" || how == "here-steady") {
        drawSvgInThisProcess();
        const auto start = Clock::now();
        if (how != "here-cold")
            warmSvgDrawing();
        const double warming = msSince(start);
        ms = how == "here-warming" ? warming : drawOnce(1);
        if (how == "here-steady" && ms >= 0)
            ms = drawOnce(2);
    }
    std::printf("%.3f\n", ms);
    return ms < 0 ? 1 : 0;
}

std::string g_self;

void benchFirst(benchmark::State& state, const std::string& how) {
    for (auto _ : state) {
        const std::string command = g_self + " --first " + how;
        FILE* p = popen(command.c_str(), "r");
        double ms = -1;
        if (!p || std::fscanf(p, "%lf", &ms) != 1 || ms < 0) {
            state.SkipWithError("the first drawing failed");
            if (p)
                pclose(p);
            return;
        }
        pclose(p);
        state.SetIterationTime(ms / 1000);
    }
}

void benchStream(benchmark::State& state) {
    if (!workersReady()) {
        state.SkipWithError("no workers");
        return;
    }
    const auto before = pw::worker::workerCounts();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            if (drawOnce(n++) < 0) {
                state.SkipWithError("a drawing failed");
                return;
            }
    }
    const auto after = pw::worker::workerCounts();
    state.counters["started"] = benchmark::Counter(static_cast<double>(after.started - before.started),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["perDrawing"] = benchmark::Counter(1024, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

// A downloaded cover's bytes: a photograph-like JPEG of 300 x 400.
const std::vector<uint8_t>& coverBytes() {
    static const std::vector<uint8_t> bytes = [] {
        Image picture = Image::filled(300, 400, {120, 60, 30, 255});
        return picture.encodeJPEG(0.8).value_or(std::vector<uint8_t>{});
    }();
    return bytes;
}

void benchCover(benchmark::State& state, bool worker) {
    if (worker && !workersReady()) {
        state.SkipWithError("no workers");
        return;
    }
    for (auto _ : state) {
        const auto picture = worker ? outsidePicture(coverBytes()) : Image::fromBytes(coverBytes());
        if (!picture || picture->pixelWidth() != 300) {
            state.SkipWithError("the cover was not decoded");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--first") == 0)
        return firstDrawing(argv[2]);
    g_self = argv[0];
    for (const char* how : {"worker-ready", "worker-prepared-20ms", "worker-prepared-300ms", "worker-steady", "here-cold",
                            "here-warm", "here-warming", "here-steady"})
        benchmark::RegisterBenchmark((std::string("first/") + how).c_str(), benchFirst, std::string(how))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(15);
    benchmark::RegisterBenchmark("stream/worker", benchStream)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("cover/here", benchCover, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("cover/worker", benchCover, true)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
