// A 1 GiB download in the file-transfer window (the device's file checked in
// its pane, the send button clicked, until the transfer row is done) from
// the controlled side's real file-transfer module behind the engine
// stand-in's relay (a peer program that runs the module as orvo_server
// wires it), beside scp fetching the same file from sshd on loopback, in the
// same run. Needs root (sshd and the test peer). The ratio is printed last.

#include "client_ui/shell/features/file_transfer/tests/window_download_road.h"

#include "peer_process.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

namespace fs = std::filesystem;
using namespace window_download;

// The road: backend stand-in, relay, the controlled module and the window
// opened at the two folders.
struct Road {
    orvo_test::TempDir dir{"orvo-ft-download-bench-"};
    orvo_test::BusinessBackend backend;
    zodizazuvov::testing::RelayChild relay;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer;
    WindowRoad window;
    std::string error;

    fs::path remote() const { return dir.path() / "remote"; }

    bool start() {
        if (!backend.ok()) return fail(backend.error());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir.path() / "user-data").string()));
        fs::create_directory(dir.path() / "ftp_metadata");
        shared::business_state::setMachineDataDirectoryOverride(dir.path());
        fs::create_directories(remote());
        fs::create_directories(dir.path() / "local");
        const std::string room = "{\"token\":\"ft-room\",\"signaling_list\":[\"" + relay.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend.setRoutes(
            "{\"/api/v1/room/join/by_device/ft-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\","
            "\"data\":" +
            room + "}}");
        writeRandomFile(remote() / kName);
        // The controlled side serves a desktop user's files, as the window test's does.
        const auto user = orvo_test::ensureTestUser();
        if (!user) return fail("no test user");
        for (const auto& entry : fs::recursive_directory_iterator(remote()))
            (void)lchown(entry.path().c_str(), *user, *user);
        (void)lchown(remote().c_str(), *user, *user);
        chmod(dir.path().c_str(), 0755);
        peer = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{(std::filesystem::path(ORVO_BINARY_DIR) / ORVO_FT_TEST_PEER_IN_BUILD).string(), "ft-room", relay.address(), std::to_string(*user),
                                     dir.path().native(), (remote() / "inbox").native()});
        if (!peer->expect("room ", 10s).has_value()) return fail("the controlled module did not start");
        window.deviceId = "ft-dev";
        window.local = dir.path() / "local";
        window.remote = remote();
        return window.open(backend, dir.path()) || fail(window.error);
    }
    bool fail(const std::string& why) {
        error = why;
        return false;
    }
};

Road* gRoad = nullptr;
Scp* gScp = nullptr;

void BM_WindowDownload1GiB(benchmark::State& state) { measureWindowDownload(state, gRoad ? &gRoad->window : nullptr); }
BENCHMARK(BM_WindowDownload1GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

void BM_Scp1GiB(benchmark::State& state) {
    if (!gRoad) return state.SkipWithError("the road did not start");
    measureScp(state, gScp, gRoad->remote() / kName, gRoad->dir.path() / "scp.bin");
}
BENCHMARK(BM_Scp1GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    ft::refreshIconCache(1.0);
    auto road = std::make_unique<Road>();
    if (road->start()) {
        gRoad = road.get();
    } else {
        std::fprintf(stderr, "download_bench road=failed reason=%s\n", road->error.c_str());
    }
    Scp scp;
    gScp = &scp;
    const int result =
        orvo_bench::runBenchmarksWithPairs(argc, argv, {{"BM_WindowDownload1GiB", "BM_Scp1GiB", kScpPeer}});
    gRoad = nullptr;
    road.reset();
    return result;
}
