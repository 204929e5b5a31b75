#include "client_core/session_demo/session_demo.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "client_core/clipboard/model/connection_clipboard_binding.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/session_demo/demo_steps.h"
#include "client_core/session_demo/desktop_clipboard.h"
#include "client_core/session_demo/render_window.h"
#include "client_core/session_demo/signal_waiter.h"
#include "client_core/video/model/video_model.h"
#include "client_core/video/presenter/video_presenter.h"
#include "platform/local_service.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/string/string_utils.h"

namespace session_demo {
namespace {

using namespace std::chrono_literals;
using shared::misc::user_login::UserLoginInfo;

constexpr int32_t kPlatformLinux = 8;
// A device id no backend gives out.
constexpr const char* kUnknownDevice = "d-unknown-device";

}  // namespace

// The session widget's stand-in: shows the first screen the presenter
// hands it in the render window.
class SessionWindow : public interfaces::IVideoWindow {
public:
    explicit SessionWindow(RenderWindow& render) : render_(render) {}

    int32_t currentScreenId() const override { return screen_.load(); }
    interfaces::RenderTarget renderTargetForScreen(int32_t screen) const override {
        return screen == screen_.load() ? renderTarget() : 0;
    }
    interfaces::RenderTarget renderTarget() const override {
        return reinterpret_cast<interfaces::RenderTarget>(render_.surface());
    }
    void applyScreenSources(const std::vector<shared::streaming::ScreenSource>&,
                            std::vector<shared::streaming::ScreenSource>& remaining) override {
        if (remaining.empty()) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!screens_.empty()) return;
        for (const auto& screen : remaining) screens_.push_back(utils::string::wideToUtf8(screen.identity.displayName));
        screen_.store(remaining.front().id);
        width_.store(remaining.front().current.width);
        height_.store(remaining.front().current.height);
        remaining.erase(remaining.begin());
    }
    int32_t screenWidth() const { return width_.load(); }
    int32_t screenHeight() const { return height_.load(); }
    std::vector<std::string> screens() {
        std::lock_guard<std::mutex> lock(mutex_);
        return screens_;
    }

private:
    RenderWindow& render_;
    std::atomic<int32_t> screen_{0};
    std::atomic<int32_t> width_{0};
    std::atomic<int32_t> height_{0};
    std::mutex mutex_;
    std::vector<std::string> screens_;
};

SessionDemo::SessionDemo(DemoOptions options) : options_(std::move(options)) {}

SessionDemo::~SessionDemo() { stop(); }

void SessionDemo::report(const std::string& step, bool ok, const std::string& fields) {
    std::printf("%s result=%s%s%s\n", step.c_str(), ok ? "ok" : "failed", fields.empty() ? "" : " ", fields.c_str());
    std::fflush(stdout);
    if (!ok) allPassed_ = false;
}

bool SessionDemo::run() {
    if (!start()) return false;
    const bool signedIn =
        connectToServer() && signIn(options_.wrongSmsCode, false) && signIn(options_.smsCode, true) && readDeviceList();
    if (signedIn) {
        beginUnknownDevice();
        refetchForeignRoom();
        sendWronglySigned();
        if (connectDevice()) {
            if (showScreen()) sendInput();
            shareClipboard();
            openTerminal();
            mapPort();
            uploadFile();
            savePicture();
        }
        finishUnknownDevice();
    }
    stop();
    return allPassed_;
}

namespace {

// What the GUI client asks the root service at its start ("ENSURE", then
// "133": the session's server is wanted) and at its end ("132": it is not).
bool askService(const char* request) {
    std::string reply;
    std::error_code error;
    return platform::exchangeLocalService("/run/orvo-control.sock", request, 16, 5000, reply, error) &&
           reply == "OK\n";
}

}  // namespace

bool SessionDemo::signInAndOut() {
    report("service_server_wanted", askService("ENSURE\n") && askService("133\n"), "");
    const bool signedIn = start() && connectToServer() && signIn(options_.smsCode, true);
    if (!signedIn) {
        stop();
        askService("132\n");
        return false;
    }
    // The model clears its identity at once; the server's record of the
    // signed-out machine (its guest login) follows.
    auto login = core_->modelContext()->loginModel();
    auto records = std::make_shared<std::atomic<int>>(0);
    SignalWaiter<UserLoginInfo> serverRecord(login->loginInfoChanged,
                                             [records](const UserLoginInfo&) { return ++*records == 2; });
    gui_.run([&] {
        login->logout();
        return 0;
    });
    const bool out = serverRecord.wait(options_.stepTimeout).has_value();
    report("sign_out", out, out ? "" : "reason=no_server_record");
    stop();
    askService("132\n");
    return out;
}

bool SessionDemo::openSession() {
    return start() && connectToServer() && signIn(options_.smsCode, true) && readDeviceList() && connectDevice() &&
           showScreen();
}

void SessionDemo::pressKey(int32_t key) {
    const int32_t screen = window_->currentScreenId();
    gui_.run([&] {
        presenter_->sendKeyboardEvent(false, key, false, screen, window_.get(), 0);
        presenter_->sendKeyboardEvent(true, key, false, screen, window_.get(), 0);
        return 0;
    });
}

bool SessionDemo::start() {
    if (!shared::business_api::applyBackendSettingsFile(options_.backendSettings)) {
        report("start", false, "reason=backend_settings file=" + options_.backendSettings);
        return false;
    }
    shared::business_api::init(false, "session-demo", 0, shared::business_state::getAppVersion(), "",
                               options_.dataDirectory);
    // Every connection shares the clipboard of the controller's display.
    client_core::clipboard::installConnectionClipboard();
    core_ = gui_.run([&] { return std::make_unique<client_core::ClientCore>(&gui_); });
    if (core_->streamerController()->init(L"", L"session-demo") != 0) {
        report("start", false, "reason=engine_unusable");
        return false;
    }
    gui_.run([&] {
        core_->modelContext()->createModels();
        return 0;
    });
    return true;
}

bool SessionDemo::connectToServer() {
    IpcSvrProxy* proxy = core_->ipcSvrProxy();
    gui_.run([&] {
        proxy->connect();
        return 0;
    });
    const bool connected = pollFor([&] { return proxy->isConnected(); }, options_.stepTimeout);
    if (!connected) {
        report("server_connect", false, "reason=timeout");
        return false;
    }
    if (!options_.desktopDisplay.empty()) {
        const bool clipboard = gui_.run([&] {
            desktopClipboard_ = std::make_unique<DesktopClipboard>(*proxy, options_.desktopDisplay);
            return desktopClipboard_->started();
        });
        if (!clipboard) {
            report("server_connect", false, "reason=desktop_clipboard display=" + options_.desktopDisplay);
            return false;
        }
    }
    // The GUI asks for the automatic login at start: the server registers
    // the device (as a guest when no account is stored).
    auto login = core_->modelContext()->loginModel();
    gui_.run([&] {
        login->requestAutoLogin();
        return 0;
    });
    const bool ready = pollFor([&] { return gui_.run([&] { return login->isDeviceReady(); }); }, options_.stepTimeout);
    report("server_connect", ready,
           ready ? "device=" + gui_.run([&] { return login->deviceId(); }) : "reason=device_not_ready");
    return ready;
}

bool SessionDemo::signIn(const std::string& code, bool expectSuccess) {
    auto login = core_->modelContext()->loginModel();
    const std::string step = expectSuccess ? "sign_in" : "sign_in_wrong_code";
    {
        SignalWaiter<shared::misc::Response> smsCode(login->smsCodeResult);
        gui_.run([&] {
            login->requestSmsCode(options_.countryCode, options_.phone);
            return 0;
        });
        const auto reply = smsCode.wait(options_.stepTimeout);
        if (!reply || reply->code != 0) {
            report(step, false, "reason=sms_code code=" + std::to_string(reply ? reply->code : -1));
            return false;
        }
    }
    SignalWaiter<UserLoginInfo> result(login->loginResult);
    const auto submitted = std::chrono::steady_clock::now();
    gui_.run([&] { return login->loginBySms(options_.countryCode, options_.phone, code); });
    const auto info = result.wait(options_.stepTimeout);
    if (!info) {
        report(step, false, "reason=timeout");
        return false;
    }
    // From the login command to its record: what a window's sign-in click
    // waits for before anything is shown.
    const double loginMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - submitted).count();
    const bool ok = info->isLoginSuccess == expectSuccess;
    std::ostringstream fields;
    if (info->isLoginSuccess) {
        fields << "user=" << info->userId << " device=" << info->deviceId << " login_ms=" << loginMs;
        deviceId_ = info->deviceId;
    } else {
        fields << "refused code=" << info->errorCode;
    }
    report(step, ok, fields.str());
    return ok;
}

bool SessionDemo::readDeviceList() {
    using shared::business_api::QueryDeviceListResponse;
    const auto list = waitReply<QueryDeviceListResponse>(
        [](auto done) { shared::business_api::queryAllDeviceList(done); }, options_.stepTimeout);
    if (!list || list->code != 0) {
        report("device_list", false, "code=" + std::to_string(list ? list->code : -1));
        return false;
    }
    bool found = false;
    for (const auto& device : list->desktop_devices) found = found || device.device_id == deviceId_;
    report(
        "device_list", found,
        "devices=" + std::to_string(list->desktop_devices.size()) + " this_machine=" + (found ? "listed" : "missing"));
    return found;
}

// The backend refuses a room for a device nobody registered: the
// connection model reports the token error once its refetches (3 s apart)
// are used up, so the attempt runs beside the other steps.
void SessionDemo::beginUnknownDevice() {
    unknownDevice_ = gui_.run([&] {
        return core_->modelContext()->ensureControlConnectionModel(kUnknownDevice, kPlatformLinux, "unknown").lock();
    });
    unknownRefusal_ = std::make_unique<SignalWaiter<ConnectErrorMessage>>(unknownDevice_->connectErrorSignal);
    gui_.run([&] {
        ControlConnectionStartRequest request;
        request.source = "session-demo";
        request.source_id = "unknown-device";
        unknownDevice_->startControlSession(request);
        return 0;
    });
}

bool SessionDemo::finishUnknownDevice() {
    if (!unknownDevice_) return false;
    const auto error = unknownRefusal_->wait(options_.stepTimeout);
    unknownRefusal_.reset();
    gui_.run([&] {
        unknownDevice_->stopControlSession();
        core_->modelContext()->removeControlConnectionModel(kUnknownDevice, "session-demo");
        unknownDevice_.reset();
        return 0;
    });
    const bool ok = error && error->code != 0;
    report("unknown_device_refused", ok, "code=" + std::to_string(error ? error->code : 0));
    return ok;
}

// A room token of no room of this account's devices is refused.
bool SessionDemo::refetchForeignRoom() {
    using shared::business_api::ConnectOtherDeviceResponse;
    const auto reply = waitReply<ConnectOtherDeviceResponse>(
        [](auto done) { shared::business_api::refetchRoomToken("room-of-another-device", done); },
        options_.stepTimeout);
    const bool ok = reply && reply->code != 0 && reply->token.empty();
    report("foreign_room_refused", ok, "code=" + std::to_string(reply ? reply->code : 0));
    return ok;
}

// A request signed with another key is refused; the client reports it as
// a failed reply. The right key is back for the next step.
bool SessionDemo::sendWronglySigned() {
    using shared::business_api::BackendSettings;
    using shared::business_api::QueryDeviceListResponse;
    const BackendSettings right = shared::business_api::currentBackendSettings();
    BackendSettings wrong = right;
    wrong.signingKey = "not-the-backend-key";
    shared::business_api::setBackendSettings(wrong);
    const auto list = waitReply<QueryDeviceListResponse>(
        [](auto done) { shared::business_api::queryAllDeviceList(done); }, options_.stepTimeout);
    shared::business_api::setBackendSettings(right);
    const bool ok = list && list->code != 0 && list->desktop_devices.empty();
    report("wrong_signature_refused", ok,
           "http=" + std::to_string(list ? list->http_code : -1) + " code=" + std::to_string(list ? list->code : 0));
    return ok;
}

bool SessionDemo::connectDevice() {
    render_ = std::make_unique<RenderWindow>(options_.renderDisplay, 1280, 720);
    if (!render_->ok()) {
        report("connect", false, "reason=render_window " + render_->error());
        return false;
    }
    window_ = std::make_unique<SessionWindow>(*render_);
    connection_ = gui_.run([&] {
        return core_->modelContext()->ensureControlConnectionModel(deviceId_, kPlatformLinux, "device").lock();
    });
    SignalWaiter<ConnectErrorMessage> tokenError(connection_->connectErrorSignal);
    SignalWaiter<NotifyConnectedError> roomError(connection_->connectFailedSignal);
    SignalWaiter<ConnectionVideo> track(core_->streamerController()->videoTrackSignal);
    gui_.run([&] {
        video_ = std::make_shared<client_core::video::VideoModel>(deviceId_, false);
        video_->setControlledVersion(shared::business_state::getAppVersion());
        presenter_ = std::make_shared<VideoPresenter>(video_, deviceId_, "device");
        presenter_->subscribeModelSignals();
        presenter_->addVideoWindow(window_.get());
        presenter_->onRemoteSessionStarted(render_->width(), render_->height());
        client_core::video::VideoSessionRequest request;
        request.source = "session-demo";
        request.sourceId = "session-demo-1";
        video_->startSession(request);
        return 0;
    });
    const auto video = track.wait(options_.stepTimeout);
    if (!video) {
        const auto token = tokenError.wait(0ms);
        const auto room = roomError.wait(0ms);
        report("connect", false,
               token  ? "reason=room_token code=" + std::to_string(token->code)
               : room ? "reason=room code=" + std::to_string(room->code)
                      : std::string("reason=timeout"));
        return false;
    }
    report("connect", true, "device=" + deviceId_ + " video_track=" + std::to_string(video->trackIndex));
    return true;
}

bool SessionDemo::showScreen() {
    if (!pollFor([&] { return !window_->screens().empty(); }, options_.stepTimeout)) {
        report("frames", false, "reason=no_screens");
        return false;
    }
    const int32_t screen = window_->currentScreenId();
    if (!render_->fit(window_->screenWidth(), window_->screenHeight())) {
        report("frames", false, "reason=render_transform");
        return false;
    }
    const bool started = gui_.run([&] {
        presenter_->setViewSize(screen, render_->width(), render_->height());
        presenter_->setRenderRect(screen, 0, 0, render_->width(), render_->height());
        return presenter_->applyVideoTransform(screen, true);
    });
    // Frames arrive once the render started: most of the window gets painted.
    const bool painted = started && pollFor([&] { return render_->paintedShare() > 0.5; }, options_.stepTimeout);
    char share[32];
    std::snprintf(share, sizeof share, "%.2f", render_->paintedShare());
    report("frames", painted, "screens=" + std::to_string(window_->screens().size()) + " painted=" + share);
    return painted;
}

bool SessionDemo::sendInput() {
    const int32_t screen = window_->currentScreenId();
    gui_.run([&] {
        for (const auto& [x, y] : options_.moves) {
            presenter_->sendMouseEvent(1, 0, static_cast<int32_t>(x * render_->width()),
                                       static_cast<int32_t>(y * render_->height()), screen,
                                       presenter_->mouseMode().mode, window_.get());
        }
        return 0;
    });
    // The caller's checks see the input arrive on the controlled display
    // while the session still runs: the pointer first, so that the keys
    // follow on an input path known to work.
    const bool moved = runCheck("pointer");
    if (moved) {
        for (int32_t key : options_.keys) pressKey(key);
    }
    const bool arrived = moved && runCheck("input");
    report("input", arrived,
           "moves=" + std::to_string(options_.moves.size()) + " keys=" + std::to_string(options_.keys.size()) + " " +
               checkField("pointer", moved) + " " + checkField("input", arrived));
    return arrived;
}

bool SessionDemo::runCheck(const std::string& step) const {
    const auto found = options_.checks.find(step);
    return found == options_.checks.end() || std::system(found->second.c_str()) == 0;
}

std::string SessionDemo::checkField(const std::string& step, bool passed) const {
    if (options_.checks.count(step) == 0) return step + "_check=none";
    return step + (passed ? "_check=passed" : "_check=failed");
}

bool SessionDemo::savePicture() {
    if (options_.pngPath.empty()) return true;
    const bool saved = render_->savePng(options_.pngPath);
    report("picture", saved, saved ? "png=" + options_.pngPath : "reason=" + render_->error());
    return saved;
}

void SessionDemo::stop() {
    if (!core_) return;
    gui_.run([&] {
        if (presenter_ && window_) presenter_->removeVideoWindow(window_.get());
        presenter_.reset();
        video_.reset();
        if (connection_) connection_->stopControlSession();
        connection_.reset();
        desktopClipboard_.reset();
        core_.reset();
        return 0;
    });
    window_.reset();
    render_.reset();
    shared::business_api::stop();
}

}  // namespace session_demo
