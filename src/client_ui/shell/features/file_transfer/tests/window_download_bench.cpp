// A 1 GiB download in the file-transfer window (the device's file checked in
// its pane, the send button clicked, until the transfer row is done) from
// the controlled side's real file-transfer module behind the engine
// stand-in's relay, beside scp fetching the same file from sshd on loopback,
// in the same run. Needs root (sshd and the test peer). The ratio is
// printed last.

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "client_ui/shell/features/file_transfer/element/check_box_header_view.h"
#include "client_ui/shell/features/file_transfer/element/file_combo_box.h"
#include "client_ui/shell/features/file_transfer/element/file_list_content_widget.h"
#include "client_ui/shell/features/file_transfer/element/file_tool_bar_widget.h"
#include "client_ui/shell/features/file_transfer/element/side_main_windows.h"
#include "client_ui/shell/features/file_transfer/file_transfer_content_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_main_window.h"
#include "client_ui/shell/features/file_transfer/file_transfer_utils.h"
#include "client_ui/shell/features/file_transfer/home_file_transfer_window_manager.h"
#include "client_ui/shell/features/file_transfer/model/file_list_model.h"
#include "client_ui/shell/features/file_transfer/model/transfer_list_model.h"
#include "client_ui/shell/features/file_transfer/tests/qt_ui_delegate.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "peer_process.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/benchmark_pairs.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xvfb_qt_display.h"

namespace {

namespace fs = std::filesystem;
namespace ft = client_ui::file_transfer;
using namespace std::chrono_literals;

constexpr std::uint64_t kBytes = 1ull << 30;
constexpr const char* kName = "big.bin";

template <typename Condition>
bool spinUntil(Condition condition, int ms) {
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QByteArray sha256(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The road: backend stand-in, relay, the controlled module, a client core and
// the window opened at the two folders.
struct Road {
    orvo_test::TempDir dir{"orvo-ft-download-bench-"};
    orvo_test::BusinessBackend backend;
    zodizazuvov::testing::RelayChild relay;
    std::unique_ptr<zodizazuvov::testing::ChildLines> peer;
    ft::testing::QtUiDelegate delegate;
    std::unique_ptr<client_core::ClientCore> core;
    std::unique_ptr<ft::HomeFileTransferWindowManager> manager;
    ft::FileTransferMainWindow* window = nullptr;
    std::string error;

    fs::path remote() const { return dir.path() / "remote"; }
    fs::path local() const { return dir.path() / "local"; }

    ft::FileListContentWidget* pane(bool remoteSide) const {
        auto* content = window->contentWindow();
        return remoteSide ? content->remotePane()->contentWidget() : content->localPane()->contentWidget();
    }

    bool goTo(bool remoteSide, const QString& typed, const QString& listed) {
        ft::FileListContentWidget* p = pane(remoteSide);
        QLineEdit* edit = p->toolBar()->pathBox()->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return spinUntil([&] { return p->currentPath() == listed; }, 60000);
    }

    bool start() {
        if (!backend.ok()) return fail(backend.error());
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir.path() / "user-data").string()));
        fs::create_directory(dir.path() / "ftp_metadata");
        shared::business_state::setMachineDataDirectoryOverride(dir.path());
        fs::create_directories(remote());
        fs::create_directories(local());
        if (!backend.writeClientSettings(dir / "backend.ini")) return fail("backend settings");
        const std::string room = "{\"token\":\"ft-room\",\"signaling_list\":[\"" + relay.address() +
                                 "\"],\"ws_connect_timeout_ms\":3000,\"streamer_retry_delta_ms\":100}";
        backend.setRoutes(
            "{\"/api/v1/room/join/by_device/ft-dev\":{\"status\":200,\"code\":0,\"msg\":\"m\","
            "\"data\":" +
            room + "}}");
        std::mt19937_64 random(7);
        std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
        std::ofstream out(remote() / kName, std::ios::binary);
        for (std::uint64_t written = 0; written < kBytes; written += block.size() * 8) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        out.close();
        // The controlled side serves a desktop user's files, as the window test's does.
        const auto user = orvo_test::ensureTestUser();
        if (!user) return fail("no test user");
        for (const auto& entry : fs::recursive_directory_iterator(remote()))
            (void)lchown(entry.path().c_str(), *user, *user);
        (void)lchown(remote().c_str(), *user, *user);
        chmod(dir.path().c_str(), 0755);
        peer = std::make_unique<zodizazuvov::testing::ChildLines>(
            std::vector<std::string>{ORVO_FT_TEST_PEER, "ft-room", relay.address(), std::to_string(*user),
                                     dir.path().native(), (remote() / "inbox").native()});
        if (!peer->expect("room ", 10s).has_value()) return fail("the controlled module did not start");
        if (!shared::business_api::applyBackendSettingsFile(dir / "backend.ini")) return fail("backend settings");
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", dir / "cache");
        core = std::make_unique<client_core::ClientCore>(&delegate);
        if (core->streamerController()->init(L"", L"bench") != 0) return fail("the engine did not start");
        manager = std::make_unique<ft::HomeFileTransferWindowManager>();
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.deviceId = "ft-dev";
        request.source = "device_page";
        manager->openWindow(request, 60);
        window = manager->window("ft-dev");
        if (!window || !spinUntil([&] { return window->contentWindow() != nullptr; }, 30000)) {
            return fail("the window did not connect");
        }
        if (!spinUntil([&] { return pane(false)->model() && pane(true)->model(); }, 60000)) return fail("no listing");
        QString wire = QString::fromStdString(remote().string());
        wire.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString localDir = QString::fromStdString(local().string());
        if (!goTo(false, localDir, localDir) || !goTo(true, QString::fromStdString(remote().string()), wire)) {
            return fail("the folders did not list");
        }
        return true;
    }
    bool fail(const std::string& why) {
        error = why;
        return false;
    }

    // Rows of the transfer list with that name that are done.
    int doneCount(const QString& name) const {
        const auto* model = window->contentWindow()->transferList()->model();
        int done = 0;
        for (const ft::TransferItem& item : model->items()) done += item.displayName == name && item.status == 4;
        return done;
    }

    // One download as a user starts it; its seconds, or a negative number.
    double download() {
        fs::remove(local() / kName);
        const QString name = QString::fromLatin1(kName);
        const int doneBefore = doneCount(name);
        // This machine's pane lists the folder again, without the old copy
        // (else the window would ask about the name).
        ft::FileListContentWidget* here = pane(false);
        QTest::mouseClick(here->toolBar()->refreshButton(), Qt::LeftButton);
        if (!spinUntil([&] { return here->model()->itemNames().indexOf(name) < 0; }, 15000)) return -1;
        ft::FileListContentWidget* device = pane(true);
        const int row = device->model()->itemNames().indexOf(QString::fromLatin1(kName));
        if (row < 0) return -1;
        const QRect cell = device->tableView()->visualRect(device->model()->index(row, 0));
        QTest::mouseClick(device->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(cell.left() + 17, cell.top() + cell.height() / 2));
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window->contentWindow()->remotePane()->titleWidget()->sendButton(), Qt::LeftButton);
        if (!spinUntil([&] { return doneCount(name) > doneBefore; }, 600000)) return -1;
        const double seconds = clock.nsecsElapsed() / 1e9;
        return sha256(local() / kName) == sha256(remote() / kName) ? seconds : -1;
    }
};

Road* gRoad = nullptr;

// scp of the same file from sshd on a private loopback port (sshd in a mount
// namespace of its own for its privilege-separation folder).
struct Scp {
    orvo_test::TempDir keys{"orvo-ft-bench-ssh-"};
    std::unique_ptr<orvo_test::BackgroundProcess> sshd;
    std::uint16_t port = 0;
    bool ok = false;

    Scp() {
        if (::geteuid() != 0) return;
        const std::string dir = keys.path().string();
        for (const char* key : {"host", "client"}) {
            if (orvo_test::runProcess({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", dir + "/" + key})
                    .exitCode != 0) {
                return;
            }
        }
        keys.writeFile("authorized_keys", orvo_test::readFile(keys.path() / "client.pub"));
        port = static_cast<std::uint16_t>(20000 + (::getpid() % 20000));
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/run"};
        options.setup = "mkdir -p /run/sshd";
        sshd = std::make_unique<orvo_test::BackgroundProcess>(
            orvo_test::inMountNamespace(options, {"/usr/sbin/sshd",
                                                  "-D",
                                                  "-e",
                                                  "-f",
                                                  "/dev/null",
                                                  "-h",
                                                  dir + "/host",
                                                  "-p",
                                                  std::to_string(port),
                                                  "-o",
                                                  "ListenAddress=127.0.0.1",
                                                  "-o",
                                                  "PidFile=none",
                                                  "-o",
                                                  "AuthorizedKeysFile=" + dir + "/authorized_keys",
                                                  "-o",
                                                  "StrictModes=no",
                                                  "-o",
                                                  "PermitRootLogin=yes",
                                                  "-o",
                                                  "UsePAM=no",
                                                  "-o",
                                                  "Subsystem=sftp internal-sftp"}));
        ok = spinUntil([&] { return copy(keys.path() / "client.pub", keys.path() / "probe") == 0; }, 15000);
    }
    int copy(const fs::path& from, const fs::path& to) const {
        orvo_test::ProcessOptions options;
        options.timeout = 600s;
        return orvo_test::runProcess({"scp", "-q", "-P", std::to_string(port), "-i", (keys.path() / "client").string(),
                                      "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                                      "root@127.0.0.1:" + from.string(), to.string()},
                                     options)
            .exitCode;
    }
};

Scp* gScp = nullptr;

void BM_WindowDownload1GiB(benchmark::State& state) {
    if (!gRoad) return state.SkipWithError("the road did not start");
    for (auto _ : state) {
        const double seconds = gRoad->download();
        if (seconds < 0) return state.SkipWithError("the download did not finish whole");
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_WindowDownload1GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

void BM_Scp1GiB(benchmark::State& state) {
    if (!gRoad || !gScp || !gScp->ok) return state.SkipWithError("sshd did not start (needs root and openssh-server)");
    const fs::path target = gRoad->dir.path() / "scp.bin";
    for (auto _ : state) {
        fs::remove(target);
        QElapsedTimer clock;
        clock.start();
        if (gScp->copy(gRoad->remote() / kName, target) != 0) return state.SkipWithError("scp failed");
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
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
    const int result = orvo_bench::runBenchmarksWithPairs(
        argc, argv, {{"BM_WindowDownload1GiB", "BM_Scp1GiB", "scp from sshd on loopback (ed25519, default cipher)"}});
    gRoad = nullptr;
    road->manager.reset();
    if (road->core) {
        road->core.reset();
        shared::business_api::stop();
    }
    road.reset();
    return result;
}
