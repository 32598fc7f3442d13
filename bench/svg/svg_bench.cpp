// What an SVG page's first drawing costs, side by side with how it was done
// before, in one run:
//
//  first/process-*   a small page's drawing in a reader that has just opened
//                    its book: "old" starts the drawing process at the
//                    drawing and lets it set its libraries up during it;
//                    "at-need" starts it there too, set up before it takes
//                    the job; "prestarted-20ms" and "-300ms" started it when
//                    the book opened, that much of the reader's own work
//                    (opening the book, laying out the page) before the
//                    page asks; "steady" is a kept process's next drawing.
//  first/here-*      the first drawing in a process that draws in its own
//                    (a book's worker), without ("cold") and after ("warm")
//                    warmSvgDrawing; "warming" is what warmSvgDrawing itself
//                    took, "steady" the next drawing.
//  stream/*          1,024 small drawings one after another: "old" starts a
//                    process afresh every 256 (and unset up), "kept" keeps
//                    it while it holds little.
//
// Each first/* iteration is a fresh process of this program (the cost is a
// process's first), which prints the milliseconds measured inside it.

#include "platform/gfx/Picture.h"
#include "platform/gfx/PictureProcesses.h"
#include "platform/gfx/svg/SvgDrawing.h"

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
    limits.svgMemoryBytes = 128ull << 20;
    const auto start = Clock::now();
    const Decoded d = decodePicture(source, {600, 400}, limits);
    const double ms = msSince(start);
    if (!d.image) {
        std::fprintf(stderr, "not drawn: %s\n", d.why.c_str());
        return -1;
    }
    return ms;
}

// In a fresh process of this program: one first drawing, its milliseconds
// printed.
int firstDrawing(const std::string& how) {
    double ms = -1;
    if (how == "process-old") {
        detail::setDrawingPolicy({256, false});
        ms = drawOnce(1);
    } else if (how == "process-at-need") {
        ms = drawOnce(1);
    } else if (how == "process-prestarted-20ms" || how == "process-prestarted-300ms") {
        prestartDrawing();
        // The reader's own work between opening the book and its first page.
        std::this_thread::sleep_for(std::chrono::milliseconds(how == "process-prestarted-20ms" ? 20 : 300));
        ms = drawOnce(1);
    } else if (how == "process-steady") {
        if (drawOnce(1) >= 0)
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

void benchStream(benchmark::State& state, bool old) {
    detail::setDrawingPolicy(old ? detail::DrawingPolicy{256, false} : detail::DrawingPolicy{});
    const auto before = drawingProcessCounts();
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            if (drawOnce(n++) < 0) {
                state.SkipWithError("a drawing failed");
                return;
            }
    }
    const auto after = drawingProcessCounts();
    state.counters["started"] = benchmark::Counter(static_cast<double>(after.started - before.started),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["perDrawing"] = benchmark::Counter(1024, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--first") == 0)
        return firstDrawing(argv[2]);
    g_self = argv[0];
    for (const char* how : {"process-old", "process-at-need", "process-prestarted-20ms", "process-prestarted-300ms",
                            "process-steady", "here-cold", "here-warm", "here-warming", "here-steady"})
        benchmark::RegisterBenchmark((std::string("first/") + how).c_str(), benchFirst, std::string(how))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(15);
    benchmark::RegisterBenchmark("stream/old", benchStream, true)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::RegisterBenchmark("stream/kept", benchStream, false)->Unit(benchmark::kMillisecond)->Iterations(2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
