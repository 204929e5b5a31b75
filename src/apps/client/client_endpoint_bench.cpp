// "cmd:echo_json:" round trips on the running client's single-instance
// endpoint, one connection per request as orvo-cli makes them, beside the
// same exchange with a socat echo on a Unix socket.
//
//   orvo_client_endpoint_bench [--orvo PATH] [benchmark options]
//
// Starts orvo on Qt's offscreen platform with a runtime folder of its own
// (no service is needed for the endpoint) and socat "UNIX-LISTEN:...,fork
// PIPE"; prints the pair's ratio last.

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "shared/protocols/ipc/local_endpoint_path.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace {

using namespace std::chrono_literals;
const std::string kRequest = "cmd:echo_json:{\"message\":\"benchmark round trip\"}\n";
const std::string kAnswer = "resp:benchmark round trip";

struct Setup {
    orvo_test::TempDir dir;
    std::unique_ptr<orvo_test::BackgroundProcess> orvo;
    std::unique_ptr<orvo_test::BackgroundProcess> socat;
    std::string endpoint;
    std::string peer;
};

std::string orvoPath = "bin/orvo";

int connectTo(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request on a new connection; the answer read whole (`expected`
// bytes; less when the peer closes or stays silent for 5 s).
std::string roundTrip(const std::string& path, size_t expected) {
    const int fd = connectTo(path);
    if (fd < 0) return {};
    if (write(fd, kRequest.data(), kRequest.size()) != static_cast<ssize_t>(kRequest.size())) std::abort();
    std::string answer;
    char buffer[512];
    while (answer.size() < expected) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

// Made by the first benchmark that runs, ended by main before it returns:
// the TempDir goes with it, and orvo and socat are stopped, not left to
// outlive the benchmark.
std::unique_ptr<Setup> made;

Setup& setup() {
    if (!made) {
        made = std::make_unique<Setup>();
        Setup& s = *made;
        const std::string runtime = (s.dir / "run").string();
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        orvo_test::ProcessOptions options;
        options.environment["XDG_RUNTIME_DIR"] = runtime;
        options.environment["QT_QPA_PLATFORM"] = "offscreen";
        options.environment["DISPLAY"] = std::nullopt;
        options.environment["ZRB_LOG_ROOT"] = (s.dir / "log").string();
        options.environment["HOME"] = s.dir.path().string();
        s.orvo = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{orvoPath}, options);
        if (!utils::resolveLocalEndpointPath("pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A", s.endpoint).ok()) {
            std::abort();
        }
        // The endpoint answers once the client core exists.
        if (!orvo_test::waitFor(
                [&] { return std::filesystem::exists(s.endpoint) && roundTrip(s.endpoint, kAnswer.size()) == kAnswer; },
                30s, 100ms)) {
            std::fprintf(stderr, "orvo did not answer on %s\n", s.endpoint.c_str());
            std::abort();
        }
        s.peer = (s.dir / "echo.sock").string();
        s.socat = std::make_unique<orvo_test::BackgroundProcess>(
            std::vector<std::string>{"socat", "UNIX-LISTEN:" + s.peer + ",fork", "PIPE"});
        if (!orvo_test::waitFor([&] { return std::filesystem::exists(s.peer); }, 10s)) std::abort();
    }
    return *made;
}

void BM_OrvoEchoRoundTrip(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(s.endpoint, kAnswer.size()));
}

void BM_SocatEchoRoundTrip(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) benchmark::DoNotOptimize(roundTrip(s.peer, kRequest.size()));
}

BENCHMARK(BM_OrvoEchoRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_SocatEchoRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--orvo") {
            orvoPath = argv[i + 1];
            for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    }
    const int status = orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_OrvoEchoRoundTrip", "BM_SocatEchoRoundTrip", "socat UNIX-LISTEN:...,fork PIPE"}});
    made.reset();
    return status;
}
