// A 1 GiB download in the file-transfer window from the controlled machine
// as it runs for real: orvo_service, socket-activated in a private mount
// namespace, starts orvo_server for the desktop session of a test user; the
// server makes its room on the engine stand-in's relay, and the window of
// a client core in this program joins it through the business backend
// stand-in. Beside it, scp fetching the same file from sshd on loopback, in
// the same run. Needs root. The ratio is printed last.
//
// The controlled machine is the server's end-to-end test fixture, so this
// program runs its benchmarks inside one test of that fixture.

#include <gtest/gtest.h>

#include "apps/server/testing/controlled_machine_test.h"
#include "client_ui/shell/features/file_transfer/tests/window_download_road.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

namespace fs = std::filesystem;
using namespace window_download;

window_download::WindowRoad* gWindow = nullptr;
const Scp* gScp = nullptr;
fs::path gSource;
fs::path gScpTarget;

void BM_ServerWindowDownload1GiB(benchmark::State& state) { measureWindowDownload(state, gWindow); }
BENCHMARK(BM_ServerWindowDownload1GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

void BM_Scp1GiB(benchmark::State& state) { measureScp(state, gScp, gSource, gScpTarget); }
BENCHMARK(BM_Scp1GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

int gArgc = 0;
char** gArgv = nullptr;
int gResult = 1;

class WindowDownloadThroughServer : public server_app::testing::ControlledMachineTest {
protected:
    // The room the server makes is the one the backend names to the client
    // for the device.
    void routeDeviceRoom() {
        const std::string room = R"({"token":"tok-e2e","ws_connect_timeout_ms":3000,"streamer_retry_delta_ms":100,)"
                                 R"("signaling_list":[")" +
                                 relay_.address() + R"("]})";
        backend_.setRoutes(orvo_test::routesJson({
            {"/api/v1/device/linux/init", 200, 0, "ok", R"({"device_id":"dev-e2e","alias":"desk"})"},
            {"/api/v1/guest/create", 200, 0, "ok", R"({"token":"gt","guest_id":"g-e2e"})"},
            {"/api/v1/guest/room/create", 200, 0, "ok", room},
            {"/api/v1/room/join/by_device/dev-e2e", 200, 0, "ok", room},
        }));
    }

    // The desktop user's file and the client's folders.
    void makeFiles() {
        ASSERT_EQ(chmod(files_.path().c_str(), 0755), 0);
        fs::create_directories(remote());
        fs::create_directories(files_.path() / "local");
        writeRandomFile(remote() / kName);
        ASSERT_EQ(lchown(remote().c_str(), uid_, gid_), 0);
        ASSERT_EQ(lchown((remote() / kName).c_str(), uid_, gid_), 0);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((files_.path() / "user-data").string()));
        fs::create_directory(files_.path() / "ftp_metadata");
        shared::business_state::setMachineDataDirectoryOverride(files_.path());
    }
    fs::path remote() const { return files_.path() / "remote"; }

    orvo_test::TempDir files_{"orvo-ft-server-bench-"};
};

TEST_F(WindowDownloadThroughServer, Measure) {
    routeDeviceRoom();
    ASSERT_NO_FATAL_FAILURE(makeFiles());
    // The service starts the server for the session once its GUI client
    // wants it, and the server makes its room.
    const std::unique_ptr<orvo_test::BackgroundProcess> service = startService();
    ASSERT_TRUE(service);
    const pid_t ns = service->pid();
    ASSERT_EQ(orvo_test::runProcess(inService(ns, {(bin() / "orvo").string(), "--control", "133\n"})).out, "OK\n");
    const fs::path gui = out_.path() / "gui.lines";
    orvo_test::BackgroundProcess client(inService(ns, {(bin() / "orvo").string(), gui.string(), R"({"cmd":5})"}));
    ASSERT_TRUE(waitNotification(
        gui, 6, [](const nlohmann::json& n) { return n.value("state", false); }, 60s))
        << orvo_test::readFile(gui);

    WindowRoad window;
    window.deviceId = "dev-e2e";
    window.local = files_.path() / "local";
    window.remote = remote();
    ASSERT_TRUE(window.open(backend_, files_.path())) << window.error;
    Scp scp;
    gWindow = &window;
    gScp = &scp;
    gSource = remote() / kName;
    gScpTarget = files_.path() / "scp.bin";
    gResult = orvo_bench::runBenchmarksWithPairs(
        gArgc, gArgv,
        {{"BM_ServerWindowDownload1GiB", "BM_Scp1GiB", std::string(kScpPeer) + "; ours through orvo_server"}});
    gWindow = nullptr;
    gScp = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    orvo_test::XvfbDisplay display;
    if (!orvo_test::useForQtXcb(display)) return 1;
    QApplication application(argc, argv);
    ft::refreshIconCache(1.0);
    ::testing::InitGoogleTest(&argc, argv);
    gArgc = argc;
    gArgv = argv;
    if (RUN_ALL_TESTS() != 0) return 1;
    return gResult;
}
