#include "server_core/foundation/session/controlled_session.h"

#include <random>

#include "server_core/foundation/healthd/server_healthd.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/controlled_state.h"
#include "server_core/foundation/session/gui_command_fields.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data.h"
#include "utils/log/log.h"
#include "utils/log/log_folder.h"
#include "utils/log/log_init.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

#include <nlohmann/json.hpp>

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Session";
constexpr int kQuickRetryLimit = 2;
constexpr int32_t kCodeAuthExpired = 1120;
constexpr int32_t kCodeBackendBusy = 1004;
constexpr int32_t kAutoLoginType = 1;
constexpr int32_t kGuestLoginType = 7;

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int32_t randomBackoffBase() {
    std::random_device device("default");
    std::mt19937 generator(device());
    return std::uniform_int_distribution<int32_t>(1, 5)(generator);
}

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

struct ControlledSession::Lifetime {};

ControlledSession::ControlledSession(const Parts& parts)
    : parts_(parts),
      lifetime_(std::make_shared<Lifetime>()),
      controllable_(parts.mainLoop),
      login_(*parts.state, *parts.data, *parts.mainLoop, *parts.services),
      deviceInit_(*parts.state, *parts.data, login_, *parts.services, controllable_, *parts.mainLoop) {}

ControlledSession::~ControlledSession() { stop(); }

template <typename Reply>
std::function<void(const Reply&)> ControlledSession::onMainLoop(std::function<void(const Reply&)> handler) {
    std::weak_ptr<Lifetime> weak = lifetime_;
    utils::thread_runtime::ILoopRunner* loop = parts_.mainLoop;
    return [weak, loop, handler = std::move(handler)](const Reply& reply) {
        if (weak.expired()) return;
        loop->postTask([weak, handler, copy = reply] {
            if (!weak.expired()) handler(copy);
        });
    };
}

void ControlledSession::post(std::chrono::milliseconds delay, std::function<void()> task) {
    std::weak_ptr<Lifetime> weak = lifetime_;
    auto guarded = [weak, task = std::move(task)] {
        if (!weak.expired()) task();
    };
    if (delay.count() == 0) {
        parts_.mainLoop->postTask(std::move(guarded));
    } else {
        parts_.mainLoop->postDelayedTask(std::move(guarded), delay);
    }
}

using LoginResultSignalSlot = const shared::misc::user_login::UserLoginResult;

void ControlledSession::start() {
    if (started_) {
        ORVO_LOG_WARN(kTag) << "controlled session already started";
        return;
    }
    started_ = true;
    lifetime_ = std::make_shared<Lifetime>();
    deviceInit_.restartLifetime();
    login_.loginCompleted.connect(
        utils::makeSignalSlot<LoginResultSignalSlot>(this, &ControlledSession::handleLoginCompleted));
    login_.loggedOut.connect(utils::makeSignalSlot<>(this, &ControlledSession::handleLoggedOut));
    if (parts_.ipc) parts_.ipc->setSessionHandler(this);
    if (parts_.pushes) parts_.pushes->setSessionHandler(this);
    parts_.rooms->connectionStateCodeSignal().connect(utils::makeSignalSlot<const StreamerStateCodeChangeNotify>(
        this, &ControlledSession::handleStreamerStateChanged));
    parts_.rooms->roomStateSignal().connect(
        utils::makeSignalSlot<const RoomStateNotification>(this, &ControlledSession::handleRoomStateNotification));
    if (parts_.data->getAutoRun()) {
        handleAutoStartDeviceInitRequest();
    } else {
        ORVO_LOG_INFO(kTag) << "not in unattended access mode";
    }
}

void ControlledSession::stop() {
    if (!started_) return;
    started_ = false;
    lifetime_.reset();
    deviceInit_.invalidateLifetime();
    parts_.rooms->connectionStateCodeSignal().disconnect(utils::makeSignalSlot<const StreamerStateCodeChangeNotify>(
        this, &ControlledSession::handleStreamerStateChanged));
    parts_.rooms->roomStateSignal().disconnect(
        utils::makeSignalSlot<const RoomStateNotification>(this, &ControlledSession::handleRoomStateNotification));
    if (parts_.pushes) parts_.pushes->clearSessionHandler();
    if (parts_.ipc) parts_.ipc->clearSessionHandler();
    login_.loginCompleted.disconnect(
        utils::makeSignalSlot<LoginResultSignalSlot>(this, &ControlledSession::handleLoginCompleted));
    login_.loggedOut.disconnect(utils::makeSignalSlot<>(this, &ControlledSession::handleLoggedOut));
    parts_.heartbeat->stop();
    transitionRoomState(0);
}

void ControlledSession::handleStreamerStateChanged(const StreamerStateCodeChangeNotify& notification) {
    ORVO_LOG_INFO(kTag) << "streamer state changed state=" << notification.stateCode;
}

// ---- device registration ----

void ControlledSession::ensureDeviceInitialized(bool force, DeviceInitCallback callback) {
    deviceInit_.ensureInitialized(force, [callback = std::move(callback)](host::InitDeviceResult result, int32_t code) {
        const DeviceInitResult converted = result == host::InitDeviceResult::Success ? DeviceInitResult::Success
                                           : result == host::InitDeviceResult::IdentityReset
                                               ? DeviceInitResult::IdentityReset
                                               : DeviceInitResult::Failed;
        callback(converted, code);
    });
}

void ControlledSession::handleAutoStartDeviceInitRequest() {
    ensureDeviceInitialized(true, [this](DeviceInitResult result, int32_t) {
        processDeviceInitCompleted(result);
        if (result == DeviceInitResult::Failed) scheduleAutoStartDeviceInitRetry();
    });
}

void ControlledSession::scheduleAutoStartDeviceInitRetry() {
    if (parts_.state->isDeviceInitialized()) return;
    const int32_t delaySec = parts_.state->nextAutoStartRetryDelaySec();
    post(std::chrono::seconds(delaySec), [this] {
        ensureDeviceInitialized(true, [this](DeviceInitResult result, int32_t code) {
            if (result == DeviceInitResult::Success) {
                processDeviceInitCompleted(DeviceInitResult::Success);
            } else if (code == -1) {
                scheduleAutoStartDeviceInitRetry();
            }
        });
    });
}

void ControlledSession::handleRetryDeviceInitRequest() {
    ensureDeviceInitialized(false, [](DeviceInitResult, int32_t) {});
}

void ControlledSession::processDeviceInitCompleted(DeviceInitResult result) {
    ORVO_LOG_INFO(kTag) << "result=" << static_cast<int32_t>(result);
    bool started = false;
    if (result == DeviceInitResult::Success) {
        started = login_.autoLogin([this](bool loggedIn) { onAutoLoginFinished(loggedIn); });
    }
    if (ControlledState::shouldRespondAfterAccountQuery(static_cast<int32_t>(result), started)) {
        login_.respondLogin(kAutoLoginType);
        transitionRoomState(0);
    }
}

void ControlledSession::completeDeviceInitialization() {
    deviceInit_.setDeviceInitState(true);
    processDeviceInitCompleted(DeviceInitResult::Success);
    parts_.services->notifyControlledActiveChanged(true);
}

// ---- automatic login ----

void ControlledSession::onAutoLoginFinished(bool loggedIn) {
    if (loggedIn) {
        syncControllableForUser();
        parts_.services->notifyLoginCompleted();
    }
    login_.respondLogin(kAutoLoginType);
    if (loggedIn) {
        scheduleBackoffCreateRoom(true);
    } else {
        transitionRoomState(0);
    }
}

void ControlledSession::handleAutoLoginRequest() {
    ORVO_LOG_INFO(kTag) << "auto_login_request result=received device_initialized="
                        << parts_.state->isDeviceInitialized();
    ensureDeviceInitialized(true, [this](DeviceInitResult result, int32_t code) {
        ORVO_LOG_INFO(kTag) << "auto_login_device_initialization result=" << static_cast<int32_t>(result)
                            << " code=" << code;
        if (result == DeviceInitResult::Failed) {
            login_.respondLogin(kAutoLoginType);
            parts_.services->notifyRoomUnavailable();
            scheduleAutoLoginRetryIfNeeded(false);
        } else if (result == DeviceInitResult::Success) {
            autoLoginRetryActive_ = false;
            processAutoLogin();
        }
    });
}

void ControlledSession::scheduleAutoLoginRetryIfNeeded(bool force) {
    if (parts_.state->isDeviceInitialized() || !parts_.services->hasIpcClient()) {
        autoLoginRetryActive_ = false;
        return;
    }
    if (autoLoginRetryActive_ && !force) return;
    std::chrono::milliseconds delay(10'000);
    if (autoLoginRetryActive_) {
        if (autoLoginRetryCount_ >= 30) delay = std::chrono::milliseconds(30'000);
        ++autoLoginRetryCount_;
    } else {
        autoLoginRetryActive_ = true;
        autoLoginRetryCount_ = 1;
    }
    post(delay, [this] {
        ensureDeviceInitialized(true, [this](DeviceInitResult result, int32_t code) {
            if (result == DeviceInitResult::Success) {
                autoLoginRetryActive_ = false;
                processAutoLogin();
            } else if (code == -1) {
                scheduleAutoLoginRetryIfNeeded(true);
            }
        });
    });
}

void ControlledSession::processAutoLogin() {
    const int32_t state = login_.loginState();
    ORVO_LOG_INFO(kTag) << "auto_login_request result=processing account_state="
                        << (state == -1  ? 0
                            : state == 1 ? 2
                                         : 1);
    if (state == 1) {
        parts_.services->notifyLoginCompleted();
        login_.respondLogin(kAutoLoginType);
        if (parts_.state->roomState() == 2) parts_.services->notifySignalServerConnected();
        if (parts_.state->roomState() == 3) parts_.services->notifyRoomUnavailable();
        if (parts_.state->sessionPhase() == SessionPhase::Controlled) startControlled();
    } else if (state == -1 && !login_.autoLogin()) {
        login_.respondLogin(kAutoLoginType);
        createGuest();
    }
}

// ---- manual logins, results, guest and logout ----

void ControlledSession::handleManualLogin(const char* name, int32_t loginType, std::function<void()> login) {
    ORVO_LOG_INFO(kTag) << "manual_login_request result=received type=" << name;
    ensureDeviceInitialized(true, [this, loginType, login = std::move(login)](DeviceInitResult result, int32_t) {
        if (result == DeviceInitResult::Failed) {
            ORVO_LOG_ERROR(kTag) << "manual_login_request result=failed type=" << loginType
                                 << " reason=device_initialization_failed";
            applyLoginResult(false, true, loginType);
        } else if (result == DeviceInitResult::Success) {
            login();
        }
    });
}

void ControlledSession::handleLoginCompleted(const shared::misc::user_login::UserLoginResult& result) {
    if (result.success) syncControllableForUser();
    ORVO_LOG_INFO(kTag) << "login_session result=" << (result.success ? "success" : "failed") << " type=" << result.type
                        << " fatal=" << result.fatal << " client_connected=" << parts_.services->hasIpcClient();
    applyLoginResult(result.success, result.fatal, result.type);
}

void ControlledSession::applyLoginResult(bool success, bool fatal, int32_t loginType) {
    const ControlledState::LoginOutcome decision = parts_.state->decideLoginOutcome(success, fatal);
    if (decision.resetGuestAndConnection) {
        login_.resetGuest();
        dropCurrentConnection();
    }
    if (decision.createRoomNow) scheduleCreateRoom(std::chrono::milliseconds(0));
    if (decision.notifySessionFlag) parts_.services->notifySessionFlagChanged(true);
    login_.respondLogin(loginType);
    if (decision.createGuest) createGuest();
}

void ControlledSession::syncControllableForUser() {
    const std::string userId = login_.loginInfo().userId;
    if (userId.empty()) return;
    controllable_.load(userId);
    parts_.state->setControllable(controllable_.controllable());
    controllable_.syncToRemote();
}

void ControlledSession::createGuest() {
    std::weak_ptr<Lifetime> weak = lifetime_;
    login_.requestGuest([this, weak](bool ok) {
        if (!weak.expired()) onGuestRebuilt(ok);
    });
}

void ControlledSession::onGuestRebuilt(bool ok) {
    ORVO_LOG_INFO(kTag) << "guest_rebuild result=" << (ok ? "success" : "failed");
    if (ok) {
        scheduleCreateRoom(std::chrono::milliseconds(0));
        parts_.services->notifyGuestRebuilt();
    } else {
        transitionRoomState(3);
    }
    login_.respondLogin(kGuestLoginType);
}

void ControlledSession::handleLoggedOut() {
    const auto start = std::chrono::steady_clock::now();
    ORVO_LOG_INFO(kTag) << "session_logout result=started";
    parts_.state->decideLogout();
    const auto phase = [](const char* name, const char* done, const std::function<void()>& action) {
        const auto phaseStart = std::chrono::steady_clock::now();
        ORVO_LOG_INFO(kTag) << "session_logout phase=" << name << " result=started";
        action();
        ORVO_LOG_INFO(kTag) << "session_logout phase=" << name << " result=" << done
                            << " duration_ms=" << elapsedMs(phaseStart);
    };
    phase("user_logout_notification", "success", [this] { parts_.services->notifyLogout(); });
    phase("streamer_shutdown", "success", [this] { destroyRoom(); });
    phase("client_logout_notification", "success", [this] { parts_.services->respondLogout(); });
    phase("guest_create_request", "requested", [this] { createGuest(); });
    ORVO_LOG_INFO(kTag) << "session_logout result=success duration_ms=" << elapsedMs(start);
}

// ---- room life cycle ----

void ControlledSession::scheduleCreateRoom(std::chrono::milliseconds delay) {
    if (parts_.state->roomState() == 2) {
        ORVO_LOG_INFO(kTag) << "room has created";
        return;
    }
    if (delay.count() == 0) quickRetryCount_ = 0;
    post(delay, [this] { requestCreateRoom(false, "create room"); });
}

int ControlledSession::accountKind() const { return login_.isLoggedIn() ? 1 : login_.isGuestReady() ? 2 : 0; }

bool ControlledSession::requestCreateRoom(bool backoff, const std::string& operation) {
    const int kind = accountKind();
    const int32_t roomState = parts_.state->roomState();
    if (kind == 0) {
        ORVO_LOG_ERROR(kTag) << "user has logged out or has lost guest login state.";
        parts_.services->notifyNoAccount();
        return false;
    }
    if (roomState == 2) {
        parts_.services->notifySignalServerConnected();
        return false;
    }
    if (roomState == 1) {
        ORVO_LOG_INFO(kTag) << "Already in creating room state, current backoff state: "
                            << (creatingUnderBackoff_ ? 1 : 0);
        return false;
    }
    const int64_t lastControlled =
        lastControlledEndNs_ == 0 ? -1 : (steadyNowNs() - lastControlledEndNs_) / 1'000'000'000;
    ORVO_LOG_INFO(kTag) << "last_controlled_sec:" << lastControlled << ", backoff:" << (backoff ? 1 : 0);
    creatingUnderBackoff_ = backoff;
    transitionRoomState(1);
    const uint64_t serial = ++roomRequestSerial_;
    auto callback = onMainLoop<shared::business_api::RoomResponse>(
        [this, operation, backoff, serial](const shared::business_api::RoomResponse& reply) {
            if (serial != roomRequestSerial_) {
                ORVO_LOG_WARN(kTag) << "room_request result=ignored reason=superseded operation=" << operation;
                return;
            }
            handleRoomResponse(operation, backoff, reply);
        });
    if (kind == 1) {
        shared::business_api::createRoom(lastControlled, callback);
    } else {
        shared::business_api::createGuestRoom(lastControlled, callback);
    }
    return true;
}

void ControlledSession::handleRoomResponse(const std::string& operation, bool backoff,
                                           const shared::business_api::RoomResponse& reply) {
    const int32_t code = shared::business_api::resultCode(reply);
    const bool credentials = !reply.token.empty() && !reply.signaling_list.empty();
    // Only a reply that made the room or found the backend busy speaks for
    // how long the back-off may wait.
    if ((code == 0 || code == kCodeBackendBusy) && backoff_.adoptCeiling(reply.max_reconnect_delta)) {
        ORVO_LOG_INFO(kTag) << "set max recreate delta: " << backoff_.ceilingSec();
    }
    if (code == 0) backoff_.credentialsReceived(steadyNowNs());
    bool retryable = false;
    if (code == kCodeAuthExpired) {
        transitionRoomState(3);
        login_.clearCredentials();
        parts_.services->respondLogout();
    } else if (code != 0) {
        transitionRoomState(3);
        retryable = true;
    } else if (!credentials) {
        ORVO_LOG_ERROR(kTag) << "room_request result=failed reason=credentials_or_endpoint_missing";
        transitionRoomState(3);
    } else {
        ORVO_LOG_INFO(kTag) << "room_credentials result=available";
        const SessionHandle handle = initializeStreamer(operation) ? parts_.rooms->createRoom(reply) : 0;
        if (handle == 0) {
            // An engine that did not start or create the room must not leave
            // the room "creating" for good: back to idle, and retry later.
            resetRoomState();
            backoff_.doubleDelay();
            scheduleBackoffCreateRoom(false);
            return;
        }
        ORVO_LOG_INFO(kTag) << "Set connection handle: " << handle;
        parts_.state->setCurrentHandle(handle);
        parts_.services->notifyRoomCreated(parts_.state->markRoomCreatedNotified());
    }
    if (code != 0) {
        ORVO_LOG_WARN(kTag) << "room_request result=failed operation=" << operation << " code=" << code
                            << " retry=" << (retryable ? 1 : 0);
    } else {
        ORVO_LOG_INFO(kTag) << "room_request result=success operation=" << operation;
    }
    if (backoff) {
        if (retryable) {
            backoff_.doubleDelay();
            scheduleBackoffCreateRoom(false);
        }
    } else {
        retryRoomRequestIfAllowed(retryable);
    }
}

bool ControlledSession::initializeStreamer(const std::string& operation) {
    if (parts_.rooms->isInitialized()) return true;
    const std::string logDirectory =
        utils::isLogFileActive() ? (utils::getLogBaseFolder("server", true) / "log").string() : std::string();
    std::string suffix;
    if (!utils::string::wideToUtf8(utils::getLogSessionId(), suffix)) {
        ORVO_LOG_ERROR(kTag) << "streamer_initialize result=failed reason=invalid_log_suffix";
        return false;
    }
    if (!parts_.rooms->initialize(logDirectory, suffix)) {
        ORVO_LOG_ERROR(kTag) << "streamer_initialize result=failed operation=" << operation;
        return false;
    }
    return true;
}

void ControlledSession::retryRoomRequestIfAllowed(bool retryable) {
    if (!retryable || quickRetryCount_ >= kQuickRetryLimit) return;
    ++quickRetryCount_;
    ORVO_LOG_INFO(kTag) << "retry_count:" << quickRetryCount_;
    scheduleCreateRoom(std::chrono::milliseconds(500));
}

void ControlledSession::scheduleBackoffCreateRoom(bool reset) {
    const int64_t now = steadyNowNs();
    const int32_t base = backoff_.isWindowExpired(reset, now) ? randomBackoffBase() : 0;
    const RoomBackoff::Restart restart = backoff_.computeRestart(reset, base, now);
    ORVO_LOG_INFO(kTag) << "restart:" << (reset ? 1 : 0) << ", delta_sec:" << restart.elapsedSec
                        << ", retry_count:" << restart.attempt << ", delta:" << restart.delaySec;
    post(std::chrono::seconds(restart.delaySec), [this] {
        const bool issued = requestCreateRoom(true, "backoffCreateRoom");
        if (!issued && accountKind() == 1 && parts_.state->roomState() == 1 && !creatingUnderBackoff_) {
            scheduleBackoffCreateRoom(false);
        }
    });
}

void ControlledSession::transitionRoomState(int32_t state) {
    const int32_t previous = parts_.state->roomState();
    if (state == previous) return;
    ORVO_LOG_INFO(kTag) << "room_state_machine: transitioned, new_state=" << state << ", previous_state=" << previous;
    if (state >= 0 && state <= 3) parts_.state->applyRoomState(state);
    if (state == 2) parts_.services->notifySignalServerConnected();
    if (state == 3) parts_.services->notifyRoomUnavailable();
}

void ControlledSession::resetRoomState() {
    const int32_t previous = parts_.state->roomState();
    if (previous == 0) return;
    ORVO_LOG_INFO(kTag) << "room_state_machine: transitioned, new_state=0, previous_state=" << previous;
    parts_.state->applyRoomState(0);
}

void ControlledSession::destroyRoom() {
    ORVO_LOG_INFO(kTag) << "start destroy room";
    ++roomRequestSerial_;
    parts_.rooms->finalize();
    resetRoomState();
    parts_.heartbeat->stop();
    ORVO_LOG_INFO(kTag) << "destroy room finished";
}

void ControlledSession::handleRoomStateNotification(const RoomStateNotification& notification) {
    parts_.rooms->markRoomStateReported();
    ORVO_LOG_INFO(kTag) << "room_state_machine event_received state=" << notification.state;
    if (!parts_.state->isCurrentHandle(notification.handle) && notification.state != 4) {
        ORVO_LOG_ERROR(kTag) << "handle is not currentHandle, destroyRoom and ignore";
        parts_.rooms->destroyRoom(notification.handle);
        return;
    }
    switch (notification.state) {
        case 2:
            ORVO_LOG_INFO(kTag) << "room_state_changed state=created";
            creatingUnderBackoff_ = false;
            transitionRoomState(2);
            parts_.heartbeat->start();
            parts_.services->notifyRoomStateChanged(true);
            return;
        case 3:
            ORVO_LOG_ERROR(kTag) << "room_state_changed state=kickout";
            ORVO_LOG_WARN(kTag) << "connection_rejected reason=kickout";
            transitionRoomState(0);
            parts_.services->notifyRoomStateChanged(false);
            dropCurrentConnection();
            return;
        case 0:
            ORVO_LOG_INFO(kTag) << "room_state_changed state=lost";
            ORVO_LOG_ERROR(kTag) << "maybe the room is not exist when you destroy it";
            // Before the room state goes: leaving the room leaves the Controlled phase.
            onConnectionClosed();
            transitionRoomState(0);
            parts_.services->notifyRoomStateChanged(false);
            parts_.services->notifyControlledDisconnected();
            dropCurrentConnection();
            scheduleBackoffCreateRoom(true);
            return;
        default:
            return;
    }
}

void ControlledSession::dropCurrentConnection() {
    ++roomRequestSerial_;
    parts_.heartbeat->stop();
    const uint32_t handle = parts_.state->takeCurrentHandle();
    ORVO_LOG_INFO(kTag) << "handle:" << handle;
    if (handle != 0) {
        parts_.services->notifyControllerConnectionClosed(handle);
        parts_.rooms->destroyRoom(handle);
    }
    resetRoomState();
}

// ---- controller connection ----

void ControlledSession::onControllerConnected(uint32_t handle) {
    if (!parts_.state->isCurrentHandle(handle)) {
        ORVO_LOG_ERROR(kTag) << "handle is not currentHandle, destroyRoom and ignore";
        parts_.services->notifyControllerConnectionClosed(handle);
        parts_.rooms->destroyRoom(handle);
        return;
    }
    ORVO_LOG_INFO(kTag) << "controller_connection result=connected handle=" << handle;
    parts_.state->setControlled(true);
    if (parts_.services->hasIpcClient()) startControlled();
}

void ControlledSession::startControlled() {
    ORVO_LOG_INFO(kTag) << "start controlled";
    parts_.services->notifyControlledConnected();
}

void ControlledSession::onControllerDisconnected(uint32_t handle) {
    if (!parts_.state->isCurrentHandle(handle)) {
        ORVO_LOG_ERROR(kTag) << "handle is not currentHandle, destroyRoom and ignore";
        parts_.services->notifyControllerConnectionClosed(handle);
        parts_.rooms->destroyRoom(handle);
        return;
    }
    ORVO_LOG_INFO(kTag) << "controller_connection result=closed handle=" << handle;
    lastControlledEndNs_ = steadyNowNs();
    parts_.services->notifyControllerConnectionClosed(handle);
    parts_.services->notifyControlledDisconnected();
    onConnectionClosed();
}

void ControlledSession::onConnectionClosed() {
    if (parts_.state->sessionPhase() == SessionPhase::Controlled) {
        ORVO_LOG_INFO(kTag) << "setDisControlled";
        ORVO_LOG_INFO(kTag) << "connection_closed: controlled_session_end";
        parts_.services->notifySessionEnd(true);
    }
    parts_.state->setControlled(false);
}

// ---- GUI session commands ----

bool ControlledSession::handleIpcSessionMessage(int32_t cmd, std::size_t length, const char* payload) {
    const std::string_view text(payload, length);
    switch (cmd) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            return handleLoginCommand(cmd, text);
        case 12:  // reconnect the signalling server
            ORVO_LOG_INFO(kTag) << "signal_state: " << parts_.state->roomState();
            if (parts_.state->roomState() != 2) {
                scheduleCreateRoom(std::chrono::milliseconds(0));
            } else {
                parts_.services->notifySignalServerConnected();
            }
            return true;
        case 13:
            handleAutoRunSetting(text);
            return true;
        case 42:
            handleSetControllable(text);
            return true;
        case 43:
            handleGetControllable();
            return true;
        default:
            return false;
    }
}

bool ControlledSession::handleLoginCommand(int32_t cmd, std::string_view payload) {
    if (cmd == 5) {
        handleAutoLoginRequest();
        return true;
    }
    if (cmd == 7) {
        handleRetryDeviceInitRequest();
        return true;
    }
    if (cmd == 8) {
        ORVO_LOG_INFO(kTag) << "logout_request result=received";
        login_.logout();
        return true;
    }
    GuiCommandFields fields(payload);
    std::string first;
    std::string second;
    std::string third;
    switch (cmd) {
        case 1:
            if (fields.readText("token", first)) {
                handleManualLogin("pobo_token", 5, [this, first] { login_.loginByPoboToken(first); });
            }
            break;
        case 2:
            if (fields.readText("token", first)) {
                handleManualLogin("zo_token", 6, [this, first] { login_.loginByZoAccToken(first); });
            }
            break;
        case 4:
            if (fields.readText("country_code", first) && fields.readText("phone_number", second) &&
                fields.readText("code", third)) {
                handleManualLogin("sms", 2, [this, first, second, third] { login_.login(first, second, third); });
            }
            break;
        default:  // 6
            if (fields.readText("token", first) && fields.readText("jump_url", second)) {
                handleManualLogin("qr_code", 3, [this, first, second] { login_.loginByQrCode(second, first); });
            }
            break;
    }
    return true;
}

void ControlledSession::handleAutoRunSetting(std::string_view payload) {
    GuiCommandFields fields(payload);
    if (!fields.valid()) return;
    bool enabled = false;
    std::string error;
    if (!fields.readBool("data", enabled, error)) {
        ORVO_LOG_ERROR(kTag) << "auto-run ipc data read failed: " << error;
        return;
    }
    ORVO_LOG_INFO(kTag) << (enabled ? "auto_logon_enabled" : "auto_logon_disabled");
    parts_.data->setAutoRun(enabled);
}

void ControlledSession::handleSetControllable(std::string_view payload) {
    GuiCommandFields fields(payload);
    if (!fields.valid()) return;
    bool value = true;
    std::string error;
    if (!fields.readBool("controllable", value, error)) {
        ORVO_LOG_ERROR(kTag) << "controllable ipc read failed: " << error;
        return;
    }
    ORVO_LOG_INFO(kTag) << "kIpcReqSetControllable: controllable=" << value;
    std::weak_ptr<Lifetime> weak = lifetime_;
    controllable_.requestSetControllable(value, [this, weak](const host::ControllableResult& result) {
        if (weak.expired()) return;
        sendControllableReply(result.controllable, result.code, result.message, 2);
        // The manager's value, not the one asked for: it stays the signed-in
        // user's when the answer was for a user who has since signed out.
        if (result.code == 0) parts_.state->setControllable(controllable_.controllable());
    });
}

void ControlledSession::handleGetControllable() {
    ORVO_LOG_INFO(kTag) << "kIpcReqGetControllable";
    sendControllableReply(controllable_.controllable(), 0, "", 1);
}

void ControlledSession::sendControllableReply(bool controllable, int32_t code, const std::string& message,
                                              int32_t requestType) {
    if (!parts_.ipc) return;
    const nlohmann::json reply{
        {"controllable", controllable}, {"code", code}, {"msg", message}, {"request_type", requestType}};
    parts_.ipc->send(IpcMessage{42, 0, utils::json::dump(reply), false});
}

void ControlledSession::onIpcClientClosed() {
    login_.resetLoginState();
    // Before the room goes: destroying it leaves the Controlled phase.
    onConnectionClosed();
    destroyRoom();
}

bool ControlledSession::handleRecreateRoomRequest() {
    ORVO_LOG_INFO(kTag) << "recreate room due to proxy config change";
    post(std::chrono::milliseconds(0), [this] {
        dropCurrentConnection();
        scheduleCreateRoom(std::chrono::milliseconds(0));
    });
    return true;
}

bool ControlledSession::isRoomCreated() { return parts_.state->queryRoomCreatedForIpc(); }

// A device removed from its account while that account is logged in here
// leaves the machine to a guest.
void ControlledSession::onDeviceUnbind(const std::string& deviceId) {
    if (deviceId != parts_.data->getDeviceId(false) || !login_.isLoggedIn()) return;
    login_.clearCredentials();
    destroyRoom();
    parts_.services->respondLogout();
    createGuest();
}

}  // namespace foundation
