// orvo_headless_session: one remote-control session window without a user
// interface. Connects like orvo_headless_controller, then runs the session
// model and presenter with a window that shows screen 0 and prints what the
// presenter tells it; once the peer's screens arrive it shows screen 0
// (render start), then sends the given keys and mouse moves.
//
//   orvo_headless_session --backend-settings FILE --device-id ID [--cache-dir DIR]
//       [--platform N] [--controlled-version V] [--key CODE]... [--move X,Y]...
//
// Prints "screens count=N first_label=L", "render_started result=0|1",
// "video_track result=received|timeout" and "input_sent keys=K moves=M";
// exits 0 when the render started, 1 when the connection failed or nothing
// arrived in time, 2 on bad arguments.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "client_core/connection/controller_wrapper.h"
#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "utils/string/string_utils.h"

namespace {

constexpr int32_t kScreen = 0;
constexpr int32_t kViewWidth = 1000;
constexpr int32_t kViewHeight = 600;

// A window that shows screen 0 and settles the result when the presenter
// hands it the screens.
class PrintingWindow : public interfaces::IVideoWindow {
public:
    int32_t currentScreenId() const override { return kScreen; }
    interfaces::RenderTarget renderTargetForScreen(int32_t screen) const override {
        return screen == kScreen ? renderTarget() : 0;
    }
    interfaces::RenderTarget renderTarget() const override { return reinterpret_cast<interfaces::RenderTarget>(this); }
    void applyScreenSources(const std::vector<shared::streaming::ScreenSource>&,
                            std::vector<shared::streaming::ScreenSource>& remaining) override {
        if (remaining.empty() || screensShown_) return;
        screensShown_ = true;
        std::printf("screens count=%zu first_label=%s\n", remaining.size(),
                    utils::string::wideToUtf8(remaining.front().identity.displayName).c_str());
        std::fflush(stdout);
        remaining.erase(remaining.begin());
        screens_.set_value();
    }
    std::future<void> screens() { return screens_.get_future(); }

private:
    bool screensShown_ = false;
    std::promise<void> screens_;
};

// Settles once the engine reports the first video track; the session model
// takes the same event first and asks the peer for the track.
class TrackWatcher {
public:
    void onVideoTrack(const ConnectionVideo&) {
        if (done_) return;
        done_ = true;
        track_.set_value();
    }
    std::future<void> track() { return track_.get_future(); }

private:
    bool done_ = false;
    std::promise<void> track_;
};

struct Options {
    std::string settingsFile;
    std::string deviceId;
    std::string cacheDir = std::filesystem::temp_directory_path() / "orvo-headless-session";
    int32_t platform = 8;
    std::string controlledVersion = "4.0.0.0";
    std::vector<int32_t> keys;
    std::vector<std::pair<int32_t, int32_t>> moves;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--backend-settings")
            options.settingsFile = value;
        else if (name == "--device-id")
            options.deviceId = value;
        else if (name == "--cache-dir")
            options.cacheDir = value;
        else if (name == "--platform")
            options.platform = std::stoi(value);
        else if (name == "--controlled-version")
            options.controlledVersion = value;
        else if (name == "--key")
            options.keys.push_back(std::stoi(value));
        else if (name == "--move") {
            const size_t comma = value.find(',');
            if (comma == std::string::npos) return false;
            options.moves.emplace_back(std::stoi(value.substr(0, comma)), std::stoi(value.substr(comma + 1)));
        } else {
            return false;
        }
    }
    return !options.settingsFile.empty() && !options.deviceId.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) throw std::invalid_argument("arguments");
    } catch (const std::exception&) {
        std::fprintf(stderr,
                     "usage: orvo_headless_session --backend-settings FILE --device-id ID [--platform N] "
                     "[--controlled-version V] [--key CODE]... [--move X,Y]...\n");
        return 2;
    }
    if (!shared::business_api::applyBackendSettingsFile(options.settingsFile)) {
        std::fprintf(stderr, "backend settings file not usable: %s\n", options.settingsFile.c_str());
        return 2;
    }
    shared::business_api::init(false, "headless-session", 0, "4.50.0.0", "", options.cacheDir);
    shared::business_api::setDeviceIdentity("headless-client", "headless-device");

    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    if (core->streamerController()->init(L"", L"headless") != 0) {
        std::fprintf(stderr, "streaming engine not usable\n");
        return 1;
    }
    PrintingWindow window;
    std::future<void> screens = window.screens();
    TrackWatcher watcher;
    std::future<void> track = watcher.track();
    const auto trackSlot = utils::makeSignalSlot<const ConnectionVideo>(&watcher, &TrackWatcher::onVideoTrack);
    std::shared_ptr<VideoPresenter> presenter;
    std::shared_ptr<client_core::video::VideoModel> model;
    gui.run([&] {
        core->modelContext()->ensureControlConnectionModel(options.deviceId, options.platform, "device");
        model = std::make_shared<client_core::video::VideoModel>(options.deviceId, false);
        model->setControlledVersion(options.controlledVersion);
        presenter = std::make_shared<VideoPresenter>(model, options.deviceId, "device");
        presenter->subscribeModelSignals();
        presenter->addVideoWindow(&window);
        presenter->onRemoteSessionStarted(1920, 1080);
        client_core::video::VideoSessionRequest request;
        request.source = "headless";
        request.sourceId = "headless-1";
        model->startSession(request);
        core->streamerController()->videoTrackSignal.connect(trackSlot);
        return 0;
    });
    int code = 1;
    if (screens.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        const bool started = gui.run([&] {
            presenter->setViewSize(kScreen, kViewWidth, kViewHeight);
            presenter->setRenderRect(kScreen, 0, 0, kViewWidth, kViewHeight);
            const bool rendered = presenter->applyVideoTransform(kScreen, true);
            for (int32_t key : options.keys) {
                presenter->sendKeyboardEvent(false, key, false, kScreen, nullptr, 0);
                presenter->sendKeyboardEvent(true, key, false, kScreen, nullptr, 0);
            }
            for (const auto& [x, y] : options.moves) presenter->sendMouseEvent(1, 0, x, y, kScreen, presenter->mouseMode().mode, nullptr);
            return rendered;
        });
        std::printf("render_started result=%d\n", started ? 0 : 1);
        const bool tracked = track.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        std::printf("video_track result=%s\n", tracked ? "received" : "timeout");
        std::printf("input_sent keys=%zu moves=%zu\n", options.keys.size(), options.moves.size());
        std::fflush(stdout);
        code = started ? 0 : 1;
    } else {
        std::printf("screens result=timeout\n");
    }
    gui.run([&] {
        core->streamerController()->videoTrackSignal.disconnect(trackSlot);
        presenter->removeVideoWindow(&window);
        presenter.reset();
        model.reset();
        core.reset();
        return 0;
    });
    shared::business_api::stop();
    return code;
}
