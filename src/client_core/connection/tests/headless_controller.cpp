// orvo_headless_controller: the controller side of a connection without a
// user interface, for tests and for trying a backend and relay by hand.
//
//   orvo_headless_controller --backend-settings FILE --device-id ID [--cache-dir DIR]
//   orvo_headless_controller --backend-settings FILE --assist-id ID --assist-code CODE [--cache-dir DIR]
//
// Fetches the device's room token (or, for remote assistance, joins the
// shared device by its ID and code), logs in to the room, starts the engine
// session, completes the echo handshake, prints the peer's feature levels
// ("peer_feature_flags ...") and one statistics report ("statistics ...")
// and exits 0. Exits 1 when the connection fails (a token error, a room
// failure, or echoes left unanswered), 2 on bad arguments.
//
// With --hold it prints "held" once the handshake is done instead of
// waiting for statistics, and keeps the session until its input closes;
// --log-file sends its log lines (standard error) to a file.
// --prepare-only starts the session as one that only prepares the room,
// without the user having asked to connect.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "client_core/clipboard/model/connection_clipboard_binding.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"

namespace {

// Follows one model and settles the exit code once.
class Observer {
public:
    Observer(ControlConnectionModel& model, bool hold) : model_(model), hold_(hold) {
        using utils::makeSignalSlot;
        model_.pbConnectedSignal.connect(makeSignalSlot<>(this, &Observer::onPbConnected));
        model_.pbConnectFailedSignal.connect(makeSignalSlot<const PbConnectFailure>(this, &Observer::onPbFailed));
        model_.statisticsSignal.connect(makeSignalSlot<const ConnectionStatistics>(this, &Observer::onStatistics));
        model_.connectErrorSignal.connect(makeSignalSlot<const ConnectErrorMessage>(this, &Observer::onError));
        model_.connectFailedSignal.connect(makeSignalSlot<const NotifyConnectedError>(this, &Observer::onFailed));
    }
    ~Observer() {
        using utils::makeSignalSlot;
        model_.pbConnectedSignal.disconnect(makeSignalSlot<>(this, &Observer::onPbConnected));
        model_.pbConnectFailedSignal.disconnect(makeSignalSlot<const PbConnectFailure>(this, &Observer::onPbFailed));
        model_.statisticsSignal.disconnect(makeSignalSlot<const ConnectionStatistics>(this, &Observer::onStatistics));
        model_.connectErrorSignal.disconnect(makeSignalSlot<const ConnectErrorMessage>(this, &Observer::onError));
        model_.connectFailedSignal.disconnect(makeSignalSlot<const NotifyConnectedError>(this, &Observer::onFailed));
    }
    std::future<int> result() { return result_.get_future(); }

private:
    void onPbConnected() {
        const auto& f = *model_.featureHelper();
        std::printf("peer_feature_flags capture_setting=%d simple_action=%d system_metrics=%d clipboard=%d\n",
                    f.peerCaptureSetting(), f.peerSimpleAction(), f.peerSystemMetrics(), f.peerClipboard());
        if (hold_) {
            std::printf("held\n");
            std::fflush(stdout);
            return;
        }
        std::fflush(stdout);
        model_.acquireQosSubscription("headless");
    }
    void onPbFailed(const PbConnectFailure& failure) {
        std::printf("connection_failed reason=%s attempts=%d\n", failure.reason.c_str(), failure.attempts);
        finish(1);
    }
    void onStatistics(const ConnectionStatistics& statistics) {
        std::printf("statistics handle=%u candidate_type=%ls stream_count=%zu\n", statistics.handle,
                    statistics.candidate_type.c_str(), statistics.media_streams.size());
        finish(0);
    }
    void onError(const ConnectErrorMessage& error) {
        std::printf("connection_failed reason=room_token code=%d remote_assist=%d\n", error.code, error.remoteAssist);
        finish(1);
    }
    void onFailed(const NotifyConnectedError& error) {
        std::printf("connection_failed reason=room code=%d\n", error.code);
        finish(1);
    }
    void finish(int code) {
        if (done_) return;
        done_ = true;
        std::fflush(stdout);
        result_.set_value(code);
    }

    ControlConnectionModel& model_;
    const bool hold_;
    std::promise<int> result_;
    bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile;
    std::string deviceId;
    std::string assistId;
    std::string assistCode;
    std::string cacheDir = std::filesystem::temp_directory_path() / "orvo-headless-controller";
    std::string logFile;
    bool hold = false;
    bool prepareOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--hold")) {
            hold = true;
            continue;
        }
        if (!std::strcmp(argv[i], "--prepare-only")) {
            prepareOnly = true;
            continue;
        }
        if (i + 1 == argc) break;
        const char* value = argv[++i];
        if (!std::strcmp(argv[i - 1], "--backend-settings")) settingsFile = value;
        if (!std::strcmp(argv[i - 1], "--device-id")) deviceId = value;
        if (!std::strcmp(argv[i - 1], "--cache-dir")) cacheDir = value;
        if (!std::strcmp(argv[i - 1], "--assist-id")) assistId = value;
        if (!std::strcmp(argv[i - 1], "--assist-code")) assistCode = value;
        if (!std::strcmp(argv[i - 1], "--log-file")) logFile = value;
    }
    if (settingsFile.empty() || deviceId.empty() == assistId.empty()) {
        std::fprintf(stderr,
                     "usage: orvo_headless_controller --backend-settings FILE "
                     "(--device-id ID | --assist-id ID --assist-code CODE) [--hold] [--prepare-only] [--log-file FILE]\n");
        return 2;
    }
    if (!logFile.empty()) {
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            std::fprintf(stderr, "log file not usable: %s\n", logFile.c_str());
            return 2;
        }
        ::close(fd);
    }
    if (!shared::business_api::applyBackendSettingsFile(settingsFile)) {
        std::fprintf(stderr, "backend settings file not usable: %s\n", settingsFile.c_str());
        return 2;
    }
    shared::business_api::init(false, "headless-controller", 0, "4.50.0.0", "", cacheDir);
    shared::business_api::setDeviceIdentity("headless-client", "headless-device");

    // The connection shares this display's clipboard with the peer.
    client_core::clipboard::installConnectionClipboard();
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    if (core->streamerController()->init(L"", L"headless") != 0) {
        std::fprintf(stderr, "streaming engine not usable\n");
        return 1;
    }
    std::shared_ptr<ControlConnectionModel> model;
    std::unique_ptr<Observer> observer;
    std::future<int> result;
    if (assistId.empty()) {
        result = gui.run([&] {
            model = core->modelContext()->ensureControlConnectionModel(deviceId, 8, "device").lock();
            observer = std::make_unique<Observer>(*model, hold);
            ControlConnectionStartRequest request;
            request.source = "headless";
            request.source_id = "headless-1";
            request.need_real_connect = !prepareOnly;
            model->startControlSession(request);
            return observer->result();
        });
    } else {
        // The join reply comes on an HTTP thread; the connection starts on
        // the GUI thread.
        std::promise<std::future<int>> started;
        shared::business_api::connectOtherDevice(
            assistId, assistCode, [&](const shared::business_api::ConnectOtherDeviceResponse& reply) {
                const VideoSessionOptions options = toVideoSessionOptions(reply);
                started.set_value(gui.run([&] {
                    if (options.code != 0) {
                        std::printf("connection_failed reason=join code=%d\n", options.code);
                        std::promise<int> failed;
                        failed.set_value(1);
                        return failed.get_future();
                    }
                    model = core->modelContext()->ensureRemoteAssistConnectionModel(assistId, 8, "assist").lock();
                    observer = std::make_unique<Observer>(*model, hold);
                    model->setRemoteAssist(true);
                    model->markConnecting(false);
                    ControlConnectionStartRequest request;
                    request.source = "headless";
                    request.source_id = "headless-assist-1";
                    model->session()->startRemoteAssistConnection(request, options);
                    return observer->result();
                }));
            });
        result = started.get_future().get();
    }
    int code = 0;
    if (hold) {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } else {
        code = result.get();
    }
    gui.run([&] {
        observer.reset();
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
    return code;
}
