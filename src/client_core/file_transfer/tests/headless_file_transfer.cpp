// orvo_headless_file_transfer: one upload or download of the controller's
// file transfer without a window, for tests and for trying a backend and
// relay by hand.
//
//   orvo_headless_file_transfer --backend-settings FILE --device-id ID
//       [--cache-dir DIR] [--machine-data DIR]
//       upload|download SOURCE_DIR NAME TARGET_DIR [--action 0|1|2] [--resume KEY]
//
// Connects to the device, creates the transfer (SOURCE_DIR/NAME into
// TARGET_DIR; action 0 keeps both, 1 overwrites, 2 skips), prints
// "task_key K" and one "task_state OLD NEW CODE" line per state change, and
// exits 0 when the transfer succeeded, 1 when it ended otherwise or the
// connection failed, 2 on bad arguments. --resume continues the stopped
// transfer of that key from its partial files.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "client_core/file_transfer/model/client_task_base.h"
#include "client_core/file_transfer/presenter/file_transfer_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/connection/controller_wrapper.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_state/business_data_paths.h"

namespace {

// Settles the exit code at the transfer's final state.
class ExitView : public file_transfer::IFileTransferView {
public:
    void onReportErrorInfo(const ReportErrorInfo&) override {}
    void onPbConnected() override { connected_.set_value(true); }
    void onNotifyConnectedError(const NotifyConnectedError&) override { failConnection(); }
    void onConnectErrorMessage(const ConnectErrorMessage&) override { failConnection(); }
    void onDeviceDisconnected() override {}
    void onControlledUpgradeStarted() override {}
    void onControlledUpgradeDownloaded() override {}
    void onSystemMetrics(const SystemMetricsData&) override {}
    void onControlledUpgradeResult(std::int32_t) override {}
    // Prints each change, then settles the exit code at the first final state: Succeeded gives 0,
    // another final state gives 1. The event's task is not compared with a key, since a run
    // creates just one transfer.
    void onTaskStateChanged(const file_transfer::TaskStateChange& event) override {
        std::printf("task_state %d %d %d\n", event.oldState, event.newState, event.errorCode);
        // Flushed per line, because stdout into a pipe is block buffered and a waiting reader
        // would otherwise see nothing until the exit.
        std::fflush(stdout);
        // A second set_value on a promise throws, so finished_ lets only the first final state
        // through.
        if (file_transfer::isFinalState(event.newState) && !finished_) {
            finished_ = true;
            result_.set_value(event.newState == file_transfer::Succeeded ? 0 : 1);
        }
    }
    void onTaskProgressChanged(const file_transfer::TaskProgressChange&) override {}
    void showFileAccessNotice(bool) override {}
    void onSpeedStateChanged(std::uint32_t) override {}

    // Each of these two can be called once per view: get_future throws when its future was already
    // taken.
    std::future<bool> connected() { return connected_.get_future(); }
    std::future<int> result() { return result_.get_future(); }

private:
    void failConnection() {
        if (connectionSettled_) return;
        connectionSettled_ = true;
        connected_.set_value(false);
    }
    std::promise<bool> connected_;
    std::promise<int> result_;
    bool finished_ = false;
    bool connectionSettled_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile;
    std::string deviceId;
    std::string cacheDir = std::filesystem::temp_directory_path() / "orvo-headless-file-transfer";
    std::vector<std::string> positional;
    int action = 0;
    std::uint64_t resumeKey = 0;
    // An unknown option, or an option standing last without its value, falls through to the
    // positionals. "upload /a x /b --action" therefore yields five of them and ends in the usage
    // message.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--backend-settings" && hasValue) {
            settingsFile = argv[++i];
        } else if (arg == "--device-id" && hasValue) {
            deviceId = argv[++i];
        } else if (arg == "--cache-dir" && hasValue) {
            cacheDir = argv[++i];
        } else if (arg == "--machine-data" && hasValue) {
            // Takes effect during parsing, so it is in place before init below wherever it stands
            // on the command line.
            shared::business_state::setMachineDataDirectoryOverride(argv[++i]);
        } else if (arg == "--action" && hasValue) {
            action = std::atoi(argv[++i]);
        } else if (arg == "--resume" && hasValue) {
            // Text that is no number parses as 0, the same key a run without --resume passes on.
            resumeKey = std::strtoull(argv[++i], nullptr, 10);
        } else {
            positional.push_back(arg);
        }
    }
    // The direction is settled here, so the else branch further down can only mean a download.
    if (settingsFile.empty() || deviceId.empty() || positional.size() != 4 ||
        (positional[0] != "upload" && positional[0] != "download")) {
        std::fprintf(stderr,
                     "usage: orvo_headless_file_transfer --backend-settings FILE --device-id ID "
                     "upload|download SOURCE_DIR NAME TARGET_DIR [--action N] [--resume KEY]\n");
        return 2;
    }
    if (!shared::business_api::applyBackendSettingsFile(settingsFile)) {
        std::fprintf(stderr, "backend settings file not usable: %s\n", settingsFile.c_str());
        return 2;
    }
    shared::business_api::init(false, "headless-file-transfer", 0, "4.50.0.0", "", cacheDir);
    shared::business_api::setDeviceIdentity("headless-client", "headless-device");

    client_core::testing::TestGuiThread gui;
    // The core is made on the GUI thread, and so is the presenter below; both are destroyed there
    // too.
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    if (core->streamerController()->init(L"", L"headless") != 0) {
        std::fprintf(stderr, "streaming engine not usable\n");
        return 1;
    }
    ExitView view;
    auto connected = view.connected();
    auto result = view.result();
    std::unique_ptr<file_transfer::FileTransferPresenter> presenter;
    gui.run([&] {
        presenter = std::make_unique<file_transfer::FileTransferPresenter>(deviceId);
        // The view is set before the session starts, so the outcome of the connection has
        // somewhere to arrive.
        presenter->setView(&view);
        presenter->startSession(false, 60, "headless");
        return 0;
    });
    // Stays 1 on a failed connection, a timeout or a transfer that was not created; only the
    // view's result can turn it into 0.
    int code = 1;
    // Waits on the main thread, outside gui.run, so the GUI thread stays free meanwhile. After a
    // timeout the && skips get(), which would block on the unsettled promise.
    if (connected.wait_for(std::chrono::seconds(60)) == std::future_status::ready && connected.get()) {
        const std::uint64_t key = gui.run([&] {
            // Filled in by the create call; it stays 0 when no transfer comes of it.
            std::uint64_t created = 0;
            const auto source = std::filesystem::path(positional[1]).wstring();
            const auto name = std::filesystem::path(positional[2]).wstring();
            const auto target = std::filesystem::path(positional[3]).wstring();
            if (positional[0] == "upload") {
                // The call takes the target before the name, while the command line has NAME
                // before TARGET_DIR. All three are wide strings, so the compiler would not notice
                // a swap.
                presenter->createSendTask(created, source, target, name, action, resumeKey);
            } else {
                presenter->createReceiveTask(created, source, target, name, action, resumeKey);
            }
            return created;
        });
        // Printed for key 0 as well. The transfer already exists by now, and nothing here holds
        // back its task_state lines until this one is out.
        std::printf("task_key %llu\n", static_cast<unsigned long long>(key));
        std::fflush(stdout);
        // With key 0 there is no transfer to reach a final state, and get() would block forever.
        // Otherwise it blocks until the view reports that state.
        if (key != 0) code = result.get();
    } else {
        std::printf("connection_failed\n");
    }
    gui.run([&] {
        // The view is detached first, so that closing the session cannot report into it and print
        // further state lines. The rest goes in reverse order of creation, the presenter before
        // the core, and the business API stops once both are gone.
        presenter->setView(nullptr);
        presenter->closeSession();
        presenter.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
    return code;
}
