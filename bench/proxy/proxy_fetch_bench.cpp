// What a request pays when a proxy script over HTTP chooses its proxy, as a
// reader whose system settings name one does on every request: requests one
// after another, each through the script (served, like the pages, by a
// loopback server) to the page it answers DIRECT for. Counts the script's
// fetches per request beside the time.

#include "fakesite/RawServer.h"
#include "network/RQHTTPRequest.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

namespace {

const char* const kScript = R"(
function FindProxyForURL(url, host) {
    if (shExpMatch(url, "http://*.books.example/*")) return "PROXY 127.0.0.1:3128";
    return "DIRECT";
})";

void BM_RequestsThroughAScriptOverHttp(benchmark::State& state) {
    std::atomic<int> fetches = 0;
    pw::fakesite::RawServer server([&](const pw::fakesite::RawRequest& req) {
        if (req.target == "/proxy.pac")
            ++fetches;
        const std::string body = req.target == "/proxy.pac" ? kScript : "a page";
        return pw::fakesite::RawReply::bytes(pw::fakesite::httpResponse(200, "OK", {}, body));
    });
    const std::string pac = server.url("/proxy.pac");
    const int perRun = static_cast<int>(state.range(0));
    int64_t requests = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perRun; ++i) {
            auto r = pw::RQHTTPRequest::requestWithURL(server.url("/page"));
            r->setPACurl(pac);
            r->startSynchronous();
            if (r->error() || r->responseString() != "a page") {
                state.SkipWithError("a request failed");
                return;
            }
        }
        requests += perRun;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_request"] = seconds * 1000 / static_cast<double>(requests);
    state.counters["fetches_per_request"] = static_cast<double>(fetches.load()) / static_cast<double>(requests);
}
BENCHMARK(BM_RequestsThroughAScriptOverHttp)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
