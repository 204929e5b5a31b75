/*
 * Times a large download through the real window and the same copy through scp, and hands the
 * seconds to Google Benchmark. WindowRoad::open has to succeed before download, because the pane
 * and row lookups go straight through the window it stores. Scp starts its server while it is
 * constructed and records in ok whether a probe copy came through. Each wait on the window or on
 * sshd goes through spinUntil, which keeps Qt's event loop turning, so a QApplication must exist
 * first.
 */
#pragma once

// For the download benchmarks: the file-transfer window of a client core in
// this process, opened onto a device whose room the business backend
// stand-in names; one download of a large file as a user starts it (the
// device's file checked in its pane, the send button clicked, until its
// transfer row is done and the copy has the source's sha256); and scp of
// the same file from sshd on loopback as the peer. GUI thread; needs root
// (sshd and the controlled sides).

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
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
#include "tests/support/qt_ui_delegate.h"
#include "client_ui/shell/features/file_transfer/transfer_list_widget/transfer_list_main_window.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "tests/support/business_backend.h"
#include "tests/support/child_process.h"
#include "tests/support/mount_namespace.h"
#include "tests/support/temp_dir.h"

namespace window_download {

namespace fs = std::filesystem;
namespace ft = client_ui::file_transfer;
using namespace std::chrono_literals;

// 1,073,741,824 bytes. It sets both the size written and the bytes reported per iteration, so the
// throughput is right only while the file comes from writeRandomFile.
inline constexpr std::uint64_t kBytes = 1ull << 30;
inline constexpr const char* kName = "big.bin";

// Runs the event loop (sleeping between events, as the client does) until
// `condition` holds or `ms` passed.
template <typename Condition>
bool spinUntil(Condition condition, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // A condition that holds already returns here without waiting for a tick.
    if (condition()) return true;
    QEventLoop loop;
    QTimer tick;
    // The condition runs on this thread inside the timer's slot, so a slow one holds up the
    // window's events, and the deadline is looked at only between two calls.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition() || std::chrono::steady_clock::now() > deadline) loop.quit();
    });
    // A wait ends on a tick, so a time measured through it can read about 5 ms long.
    tick.start(5);
    loop.exec();
    // The condition is evaluated once more after the loop and this last answer counts: a timeout
    // gives false unless it holds just now. A condition with side effects therefore runs again
    // after it first succeeded.
    return condition();
}

// Lowercase hex of the digest, 64 characters, or an empty array when the file cannot be opened.
inline QByteArray sha256(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// kBytes of random bytes from a fixed seed.
inline void writeRandomFile(const fs::path& path) {
    // The fixed seed gives the same bytes in each run, so runs stay comparable.
    std::mt19937_64 random(7);
    // 131,072 words of 8 bytes are 1,048,576 bytes, so the loop below writes 1024 blocks and lands
    // exactly on kBytes. A kBytes that is no multiple of the block would be overshot.
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t written = 0; written < kBytes; written += block.size() * 8) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
}

// The client's side: a client core and the window onto `deviceId`, opened
// at `local` here and `remote` on the device.
struct WindowRoad {
    std::string deviceId;
    fs::path local;
    fs::path remote;
    // The core is given a pointer to this, so it is declared before the core and destroyed after
    // it.
    orvo_test::QtUiDelegate delegate;
    std::unique_ptr<client_core::ClientCore> core;
    std::unique_ptr<ft::HomeFileTransferWindowManager> manager;
    // Looked up from the manager, which is reset first in the destructor; null until open has got
    // that far.
    ft::FileTransferMainWindow* window = nullptr;
    std::string error;

    // Takes things down in the reverse of open: the manager with its window, then the core, then
    // the business API. A core exists only once the API's init was called, so an open that failed
    // on the settings skips the stop.
    ~WindowRoad() {
        manager.reset();
        if (core) {
            core.reset();
            shared::business_api::stop();
        }
    }

    // `backend` already routes the device's room; `clientDir` holds the
    // client's settings and cache.
    bool open(const orvo_test::BusinessBackend& backend, const fs::path& clientDir) {
        if (!backend.writeClientSettings(clientDir / "backend.ini") ||
            !shared::business_api::applyBackendSettingsFile(clientDir / "backend.ini")) {
            return fail("backend settings");
        }
        shared::business_api::init(false, "system-id", 0, "4.50.0.0", "", clientDir / "cache");
        core = std::make_unique<client_core::ClientCore>(&delegate);
        if (core->streamerController()->init(L"", L"bench") != 0) return fail("the engine did not start");
        manager = std::make_unique<ft::HomeFileTransferWindowManager>();
        client_core::homeframe::HomeFrameFileTransferOpenRequest request;
        request.deviceId = deviceId;
        request.source = "device_page";
        manager->openWindow(request, 60);
        window = manager->window(deviceId);
        // The content window appears some time after openWindow returns, and pane, doneCount and
        // download all dereference it, so nothing else may run before this wait.
        if (!window || !spinUntil([&] { return window->contentWindow() != nullptr; }, 60000)) {
            return fail("the window did not connect");
        }
        // Both panes need a model before a path is typed into them or their rows are read.
        if (!spinUntil([&] { return pane(false)->model() && pane(true)->model(); }, 60000)) return fail("no listing");
        // The device's pane reports its path with backslashes: a typed /tmp/x/remote is awaited as
        // \tmp\x\remote. This machine's pane reports the path as typed.
        QString wire = QString::fromStdString(remote.string());
        wire.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QString localDir = QString::fromStdString(local.string());
        if (!goTo(false, localDir, localDir) || !goTo(true, QString::fromStdString(remote.string()), wire)) {
            return fail("the folders did not list");
        }
        return true;
    }
    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const std::string& why) {
        error = why;
        return false;
    }

    ft::FileListContentWidget* pane(bool remoteSide) const {
        auto* content = window->contentWindow();
        return remoteSide ? content->remotePane()->contentWidget() : content->localPane()->contentWidget();
    }

    // Types a path over the selected old one and presses Return, then waits until the pane reports
    // exactly `listed`. The two strings are separate because a pane may report a path in another
    // form than it was typed.
    bool goTo(bool remoteSide, const QString& typed, const QString& listed) {
        ft::FileListContentWidget* p = pane(remoteSide);
        QLineEdit* edit = p->toolBar()->pathBox()->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        return spinUntil([&] { return p->currentPath() == listed; }, 60000);
    }

    // Rows of the transfer list with that name that are done.
    int doneCount(const QString& name) const {
        const auto* model = window->contentWindow()->transferList()->model();
        int done = 0;
        // The product is 1 for a finished row of that name, else 0. Finished rows of earlier
        // downloads count too, so download compares with the number it took beforehand: with two
        // there already, it waits for a third.
        for (const ft::TransferItem& item : model->items()) done += item.displayName == name && item.status == 4;
        return done;
    }

    // One download as a user starts it; its seconds, or a negative number.
    double download() {
        fs::remove(local / kName);
        const QString name = QString::fromLatin1(kName);
        const int doneBefore = doneCount(name);
        // This machine's pane lists the folder again, without the old copy
        // (else the window would ask about the name).
        ft::FileListContentWidget* here = pane(false);
        QTest::mouseClick(here->toolBar()->refreshButton(), Qt::LeftButton);
        if (!spinUntil([&] { return here->model()->itemNames().indexOf(name) < 0; }, 15000)) return -1;
        ft::FileListContentWidget* device = pane(true);
        // The position in the name list is used as the model's row below, so both must be in the
        // same order.
        const int row = device->model()->itemNames().indexOf(QString::fromLatin1(kName));
        if (row < 0) return -1;
        // visualRect is in viewport coordinates, hence the click on the viewport. It lands 17
        // pixels in from the first column's left edge, at half the row's height, to check the
        // file.
        const QRect cell = device->tableView()->visualRect(device->model()->index(row, 0));
        QTest::mouseClick(device->tableView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(cell.left() + 17, cell.top() + cell.height() / 2));
        // Started after the refresh and the checking, so only the send click and the transfer are
        // timed.
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(window->contentWindow()->remotePane()->titleWidget()->sendButton(), Qt::LeftButton);
        if (!spinUntil([&] { return doneCount(name) > doneBefore; }, 600000)) return -1;
        // Read before the hashing, which goes through both whole files and must not count as
        // transfer time.
        const double seconds = clock.nsecsElapsed() / 1e9;
        return sha256(local / kName) == sha256(remote / kName) ? seconds : -1;
    }
};

// scp of the same file from sshd on a private loopback port (sshd in a mount
// namespace of its own for its privilege-separation folder).
struct Scp {
    orvo_test::TempDir keys{"orvo-ft-bench-ssh-"};
    std::unique_ptr<orvo_test::BackgroundProcess> sshd;
    std::uint16_t port = 0;
    bool ok = false;

    // Each early return leaves ok false, which measureScp turns into a skipped benchmark.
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
        // Between 20000 and 39999, taken from the process id so that concurrent runs seldom meet:
        // id 45678 gives 25678.
        port = static_cast<std::uint16_t>(20000 + (::getpid() % 20000));
        orvo_test::MountNamespaceOptions options;
        options.tmpfsFolders = {"/run"};
        options.setup = "mkdir -p /run/sshd";
        // With /dev/null as its configuration, sshd takes its settings from these options alone.
        // -D keeps it in the foreground, so the background process is the server itself. The sftp
        // subsystem has to be named because newer scp clients transfer over it.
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
        // sshd needs a moment before it listens, so a small copy is retried until one succeeds.
        ok = spinUntil([&] { return copy(keys.path() / "client.pub", keys.path() / "probe") == 0; }, 15000);
    }
    // Returns scp's exit code, 0 on success. The host key is made anew for each Scp, so it is
    // neither checked against nor stored in the user's known hosts.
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

// The window's download and scp's, one iteration each per repetition.
inline void measureWindowDownload(benchmark::State& state, WindowRoad* road) {
    if (!road) return state.SkipWithError("the road did not start");
    for (auto _ : state) {
        const double seconds = road->download();
        if (seconds < 0) return state.SkipWithError("the download did not finish whole");
        // The benchmark is registered with manual time, so this value alone is its result, and the
        // refresh and hashing inside download stay out of it.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
inline void measureScp(benchmark::State& state, const Scp* scp, const fs::path& from, const fs::path& target) {
    if (!scp || !scp->ok) return state.SkipWithError("sshd did not start (needs root and openssh-server)");
    for (auto _ : state) {
        // Done before the clock starts, so scp creates a new file each time.
        fs::remove(target);
        QElapsedTimer clock;
        clock.start();
        // The time includes starting scp, connecting and logging in, whereas the window's
        // connection was already open before its clock started.
        if (scp->copy(from, target) != 0) return state.SkipWithError("scp failed");
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // Over the manual time this gives the throughput: one iteration of 4 seconds reads as 256
    // MiB/s.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

inline constexpr const char* kScpPeer = "scp from sshd on loopback (ed25519, default cipher)";

}  // namespace window_download
