// 1,000 small HTTPS requests against one local server: through the
// asynchronous client and through `curl --parallel`, both with the same
// number of simultaneous connections (the argument; curl allows at most
// 300), both reusing connections. The pairs' ratios print last.

#include "utils/http/http_async_client.h"

#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/https_server.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>

namespace {

constexpr int kRequests = 1000;

orvo_test::HttpsServer& server() {
    static orvo_test::HttpsServer instance;
    return instance;
}

void AsyncClientThousandRequests(benchmark::State& state) {
    if (!server().ok()) {
        state.SkipWithError("local HTTPS server unavailable");
        return;
    }
    utils::HttpRequest request;
    request.url = server().url("/bytes/64");
    request.verifyTls = false;
    for (auto _ : state) {
        const long connections = static_cast<long>(state.range(0));
        utils::HttpAsyncClient client(
            utils::HttpAsyncClientOptions{.maxConnectionsPerHost = connections, .maxConnections = connections});
        client.start();
        std::atomic<int> ok{0};
        for (int i = 0; i < kRequests; ++i) {
            client.submit(request, [&](const utils::HttpResponse& response) { ok += response.statusCode == 200; });
        }
        client.waitUntilIdle();
        if (ok != kRequests) {
            state.SkipWithError("not every request succeeded");
        }
        client.stop();
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(AsyncClientThousandRequests)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void CurlParallelThousandRequests(benchmark::State& state) {
    if (!server().ok()) {
        state.SkipWithError("local HTTPS server unavailable");
        return;
    }
    orvo_test::TempDir dir("orvo-bench-");
    const auto config = dir / "urls.conf";
    {
        std::ofstream out(config);
        for (int i = 0; i < kRequests; ++i) {
            out << "url = \"" << server().url("/bytes/64") << "\"\noutput = \"/dev/null\"\n";
        }
    }
    for (auto _ : state) {
        const auto result = orvo_test::runProcess(
            {"curl", "--parallel", "--parallel-max", std::to_string(state.range(0)), "--insecure", "--silent",
             "--config", config.native()});
        if (result.exitCode != 0) {
            state.SkipWithError("curl failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(CurlParallelThousandRequests)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return orvo_bench::runBenchmarksWithPairs(
        argc, argv,
        {{"AsyncClientThousandRequests", "CurlParallelThousandRequests",
          "curl --parallel --parallel-max <arg> --insecure, 1,000 URLs of 64 bytes in one config"}});
}
