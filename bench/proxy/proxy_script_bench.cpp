// What a request pays to have a proxy script choose its proxy: a small
// script's FindProxyForURL evaluated through ProxySettings, as the network
// layer asks for it. The same script again and again (a reader behind one
// proxy script, every request asking it), and a script new to the reader
// each time. Each in a process as small as the benchmark's own and in one
// holding as much memory as a reader with a book open (a process of that
// size costs more to copy, should the evaluation copy it).

#include "platform/net/ProxySettings.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <sys/mman.h>

namespace {

const char* const kSmallScript = R"(
function FindProxyForURL(url, host) {
    if (isPlainHostName(host) || dnsDomainIs(host, ".local")) return "DIRECT";
    if (shExpMatch(url, "http://*.books.example/*")) return "PROXY 127.0.0.1:3128; DIRECT";
    if (isInNet(host, "10.0.0.0", "255.0.0.0")) return "SOCKS 127.0.0.1:1080";
    return "DIRECT";
})";

// Memory the process holds and has touched, as a reader does: MB.
struct HeldMemory {
    void* bytes = nullptr;
    size_t size = 0;
    explicit HeldMemory(size_t megabytes) : size(megabytes << 20) {
        if (size == 0)
            return;
        bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            bytes = nullptr;
        else
            std::memset(bytes, 1, size);
    }
    ~HeldMemory() {
        if (bytes)
            munmap(bytes, size);
    }
};

void BM_SameScriptEachRequest(benchmark::State& state) {
    HeldMemory held(static_cast<size_t>(state.range(0)));
    const auto url = *pw::net::Url::parse("http://www.books.example/a");
    for (auto _ : state) {
        auto answer = pw::net::ProxySettings::evaluatePacScript(kSmallScript, url);
        if (!answer) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_SameScriptEachRequest)->Arg(0)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewScriptEachRequest(benchmark::State& state) {
    HeldMemory held(static_cast<size_t>(state.range(0)));
    const auto url = *pw::net::Url::parse("http://www.books.example/a");
    int64_t n = 0;
    for (auto _ : state) {
        const std::string script = std::string(kSmallScript) + "\n// " + std::to_string(++n) + "\n";
        auto answer = pw::net::ProxySettings::evaluatePacScript(script, url);
        if (!answer) {
            state.SkipWithError("no answer");
            break;
        }
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_NewScriptEachRequest)->Arg(0)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
