#include "server_core/foundation/session/controlled_session.h"

#include <random>

#include "platform/system_info.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/healthd/server_healthd.h"
#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_api/zrb_login_records.h"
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
constexpr int kInitAttempts = 3;
constexpr int kQuickRetryLimit = 2;
constexpr int32_t kCodeAuthExpired = 1120;
constexpr int32_t kCodeIdentityRejected = 1006;

int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The business code when set, else the HTTP status when it is not 200.
int32_t effectiveCode(const shared::business_api::CommonResponse& reply) {
    if (reply.code != 0) return reply.code;
    return reply.http_code == 200 ? 0 : reply.http_code;
}

shared::business_api::InitDeviceInfo collectDeviceInfo(shared::business_state::BusinessData& data, bool controllable) {
    shared::business_api::InitDeviceInfo info;
    info.name = platform::getHostName();
    info.client_id = data.loadDeviceUuid(false);
    info.system_id = platform::readDmiProductUuid();
    info.machine_guid = platform::readMachineId();
    info.os = platform::getOsVersionString();
    info.base_board = "Manufacturer: " + platform::readDmiBoardVendor() + "  Product: " + platform::readDmiBoardName();
    info.cpu = platform::getCpuModelName();
    info.mac = platform::getPrimaryMacAddress();
    info.memory = platform::getTotalMemoryMiB();
    info.platform = 8;
    info.controllable = controllable;
    return info;
}

int32_t randomBackoffBase() {
    std::random_device device("default");
    std::mt19937 generator(device());
    return std::uniform_int_distribution<int32_t>(1, 5)(generator);
}

}  // namespace

struct ControlledSession::Lifetime {};

ControlledSession::ControlledSession(const Parts& parts)
    : parts_(parts), lifetime_(std::make_shared<Lifetime>()), controllable_(parts.mainLoop) {}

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

void ControlledSession::start() {
    if (started_) return;
    started_ = true;
    if (!lifetime_) lifetime_ = std::make_shared<Lifetime>();
    parts_.rooms->roomStateSignal().connect(
        utils::makeSignalSlot<const RoomStateNotification>(this, &ControlledSession::handleRoomStateNotification));
    if (parts_.ipc) parts_.ipc->setSessionHandler(this);
    if (parts_.pushes) parts_.pushes->setSessionHandler(this);
    initDevice(0);
}

void ControlledSession::stop() {
    if (!started_) return;
    started_ = false;
    lifetime_.reset();
    if (parts_.ipc) parts_.ipc->clearSessionHandler();
    if (parts_.pushes) parts_.pushes->clearSessionHandler();
    parts_.rooms->roomStateSignal().disconnect(
        utils::makeSignalSlot<const RoomStateNotification>(this, &ControlledSession::handleRoomStateNotification));
    parts_.heartbeat->stop();
    resetRoomState();
}

// ---- registration and login ----

void ControlledSession::initDevice(int attempt) {
    ORVO_LOG_INFO("") << "device_init result=started attempt=" << attempt + 1;
    shared::business_api::initDevice(collectDeviceInfo(*parts_.data, controllable_.controllable()),
                                     onMainLoop<shared::business_api::InitDeviceResponse>(
                                         [this, attempt](const shared::business_api::InitDeviceResponse& reply) {
                                             handleInitDevice(attempt, effectiveCode(reply), reply.device_id);
                                         }));
}

void ControlledSession::handleInitDevice(int attempt, int32_t code, const std::string& deviceId) {
    if (code == 0 && !deviceId.empty()) {
        parts_.data->setDeviceId(deviceId);
        shared::business_api::setDeviceIdentity(parts_.data->loadDeviceUuid(false), deviceId);
        parts_.state->setDeviceInitialized(true);
        ORVO_LOG_INFO("") << "device_init result=success";
        login();
        return;
    }
    ORVO_LOG_WARN("") << "device_init result=failed code=" << code << " attempt=" << attempt + 1;
    if (code == kCodeIdentityRejected && attempt == 0) {
        // The backend no longer accepts this machine's client id.
        parts_.data->resetDeviceUuid();
        initDevice(attempt + 1);
    } else if (attempt + 1 < kInitAttempts) {
        initDevice(attempt + 1);
    } else {
        post(std::chrono::seconds(3), [this] { initDevice(0); });
    }
}

void ControlledSession::completeDeviceInitialization() {
    if (parts_.state->isDeviceInitialized()) return;
    parts_.state->setDeviceInitialized(true);
    login();
}

void ControlledSession::login() {
    const std::string token = parts_.data->getToken();
    const std::string userId = parts_.data->getUserId();
    if (token.empty() || userId.empty()) return loginAsGuest();
    shared::business_api::setLoginIdentity(token, userId);
    shared::business_api::getUserInfo(token, userId,
                                      onMainLoop<shared::business_api::GetUserInfoResponse>(
                                          [this](const shared::business_api::GetUserInfoResponse& r) {
                                              const int32_t code = effectiveCode(r);
                                              ORVO_LOG_INFO("Server.Auth")
                                                  << "login_restore result=" << (code == 0 ? "success" : "failed")
                                                  << " code=" << code;
                                              if (code == kCodeAuthExpired) {
                                                  parts_.data->setToken("");
                                                  parts_.data->setUserId("");
                                              }
                                              userLoggedIn_ = code == 0;
                                              handleLoginCompleted(code == 0, code != 0);
                                          }));
}

void ControlledSession::loginAsGuest() {
    shared::business_api::createGuest(onMainLoop<shared::business_api::CreateGuestResponse>(
        [this](const shared::business_api::CreateGuestResponse& r) {
            const int32_t code = effectiveCode(r);
            const bool ok = code == 0 && !r.token.empty() && !r.guestId.empty();
            ORVO_LOG_INFO("Server.Auth") << "guest_login result=" << (ok ? "success" : "failed") << " code=" << code;
            if (!ok) {
                transitionRoomState(3);
                post(std::chrono::seconds(5), [this] { loginAsGuest(); });
                return;
            }
            shared::business_api::setGuestIdentity(r.token, r.guestId);
            parts_.data->setGuestId(r.guestId);
            guestReady_ = true;
            handleLoginCompleted(true, false);
        }));
}

void ControlledSession::handleLoginCompleted(bool success, bool fatal) {
    if (!success) {
        if (fatal) loginAsGuest();
        return;
    }
    parts_.state->setLoggedIn(true);
    const std::string userId = userLoggedIn_ ? parts_.data->getUserId() : std::string();
    if (!userId.empty()) {
        controllable_.load(userId);
        parts_.state->setControllable(controllable_.controllable());
        controllable_.syncToRemote();
    }
    parts_.modules->onLoginCompleted();
    scheduleCreateRoom(std::chrono::milliseconds(0));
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

bool ControlledSession::requestCreateRoom(bool backoff, const std::string& operation) {
    const int kind = userLoggedIn_ ? 1 : guestReady_ ? 2 : 0;
    const int32_t roomState = parts_.state->roomState();
    if (roomState == 1) {
        ORVO_LOG_INFO(kTag) << "Already in creating room state, current backoff state: "
                            << (creatingUnderBackoff_ ? 1 : 0);
        return false;
    }
    if (roomState == 2) return false;
    if (kind == 0) {
        ORVO_LOG_ERROR(kTag) << "user has logged out or has lost guest login state.";
        return false;
    }
    const int64_t lastControlled =
        lastControlledEndNs_ == 0 ? -1 : (steadyNowNs() - lastControlledEndNs_) / 1'000'000'000;
    ORVO_LOG_INFO(kTag) << "last_controlled_sec:" << lastControlled << ", backoff:" << (backoff ? 1 : 0);
    creatingUnderBackoff_ = backoff;
    transitionRoomState(1);
    auto callback = onMainLoop<shared::business_api::RoomResponse>(
        [this, operation, backoff](const shared::business_api::RoomResponse& reply) {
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
    const int32_t code = effectiveCode(reply);
    const bool credentials = !reply.token.empty() && !reply.signaling_list.empty();
    if (backoff_.adoptCeiling(reply.max_reconnect_delta)) {
        ORVO_LOG_INFO(kTag) << "set max recreate delta: " << backoff_.ceilingSec();
    }
    bool retryable = false;
    if (code == kCodeAuthExpired) {
        transitionRoomState(3);
        parts_.data->setToken("");
        userLoggedIn_ = false;
    } else if (code != 0) {
        transitionRoomState(3);
        retryable = true;
    } else if (!credentials) {
        ORVO_LOG_ERROR(kTag) << "room_request result=failed reason=credentials_or_endpoint_missing";
        transitionRoomState(3);
    } else {
        backoff_.credentialsReceived(steadyNowNs());
        ORVO_LOG_INFO(kTag) << "room_credentials result=available";
        const SessionHandle handle = initializeStreamer(operation) ? parts_.rooms->createRoom(reply) : 0;
        if (handle == 0) {
            // An engine that did not start or create the room must not leave
            // the room "creating" for good: back to idle, and retry later.
            resetRoomState();
            scheduleBackoffCreateRoom(false);
            return;
        }
        ORVO_LOG_INFO(kTag) << "Set connection handle: " << handle;
        parts_.state->setCurrentHandle(handle);
        parts_.modules->onRoomCreated();
    }
    if (code != 0) {
        ORVO_LOG_WARN(kTag) << "room_request result=failed operation=" << operation << " code=" << code
                            << " retry=" << (retryable ? 1 : 0);
    } else {
        ORVO_LOG_INFO(kTag) << "room_request result=success operation=" << operation;
    }
    if (backoff) {
        if (retryable) scheduleBackoffCreateRoom(false);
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
    const RoomBackoff::Restart restart = backoff_.computeRestart(reset, randomBackoffBase(), steadyNowNs());
    ORVO_LOG_INFO(kTag) << "restart:" << (reset ? 1 : 0) << ", delta_sec:" << restart.elapsedSec
                        << ", retry_count:" << restart.attempt << ", delta:" << restart.delaySec;
    post(std::chrono::seconds(restart.delaySec), [this] {
        const bool issued = requestCreateRoom(true, "backoffCreateRoom");
        if (!issued && parts_.state->roomState() == 1 && !creatingUnderBackoff_) scheduleBackoffCreateRoom(false);
    });
}

void ControlledSession::transitionRoomState(int32_t state) {
    const int32_t previous = parts_.state->roomState();
    if (state == previous) return;
    ORVO_LOG_INFO(kTag) << "room_state_machine: transitioned, new_state=" << state << ", previous_state=" << previous;
    if (state >= 0 && state <= 3) parts_.state->applyRoomState(state);
    if (!parts_.ipc) return;
    if (state == 2) parts_.ipc->notifySignalServerState(true, 0);
    if (state == 3) parts_.ipc->notifySignalServerState(false, -100);
}

void ControlledSession::resetRoomState() {
    const int32_t previous = parts_.state->roomState();
    if (previous == 0) return;
    ORVO_LOG_INFO(kTag) << "room_state_machine: transitioned, new_state=0, previous_state=" << previous;
    parts_.state->applyRoomState(0);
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
            transitionRoomState(2);
            parts_.heartbeat->start();
            parts_.modules->onRoomStateChanged(1);
            return;
        case 3:
            ORVO_LOG_ERROR(kTag) << "room_state_changed state=kickout";
            ORVO_LOG_WARN(kTag) << "connection_rejected reason=kickout";
            transitionRoomState(0);
            parts_.modules->onRoomStateChanged(0);
            dropCurrentConnection();
            return;
        case 0:
            ORVO_LOG_INFO(kTag) << "room_state_changed state=lost";
            ORVO_LOG_ERROR(kTag) << "maybe the room is not exist when you destory it";
            transitionRoomState(0);
            parts_.modules->onRoomStateChanged(0);
            onConnectionClosed();
            dropCurrentConnection();
            scheduleBackoffCreateRoom(true);
            return;
        default:
            return;
    }
}

void ControlledSession::dropCurrentConnection() {
    parts_.heartbeat->stop();
    const uint32_t handle = parts_.state->takeCurrentHandle();
    ORVO_LOG_INFO(kTag) << "handle:" << handle;
    if (handle != 0) {
        parts_.modules->onControllerConnectionClosed(static_cast<int32_t>(handle));
        parts_.rooms->destroyRoom(handle);
    }
    resetRoomState();
}

// ---- controller connection ----

void ControlledSession::onControllerConnected(uint32_t handle) {
    if (!parts_.state->isCurrentHandle(handle)) {
        ORVO_LOG_ERROR(kTag) << "handle is not currentHandle, destroyRoom and ignore";
        return;
    }
    ORVO_LOG_INFO(kTag) << "controller_connection result=connected handle=" << handle;
    parts_.state->setControlled(true);
    if (parts_.ipc) parts_.ipc->notifyControlledConnected();
}

void ControlledSession::onControllerDisconnected(uint32_t handle) {
    if (!parts_.state->isCurrentHandle(handle)) return;
    const bool wasControlled = parts_.state->sessionPhase() == SessionPhase::Controlled;
    ORVO_LOG_INFO(kTag) << "controller_connection result=closed handle=" << handle;
    parts_.modules->onControllerConnectionClosed(static_cast<int32_t>(handle));
    if (wasControlled) onConnectionClosed();
}

void ControlledSession::onConnectionClosed() {
    if (parts_.state->sessionPhase() != SessionPhase::Controlled) return;
    lastControlledEndNs_ = steadyNowNs();
    parts_.state->setControlled(false);
    parts_.modules->onControlledSessionEnd();
    if (parts_.ipc) parts_.ipc->notifyControlledDisconnected();
}

// ---- GUI session commands ----

bool ControlledSession::handleIpcSessionMessage(int32_t cmd, std::size_t length, const char* payload) {
    switch (cmd) {
        case 12:  // reconnect the signalling server
            ORVO_LOG_INFO(kTag) << "signal_state: " << parts_.state->roomState();
            if (parts_.state->roomState() != 2) {
                scheduleCreateRoom(std::chrono::milliseconds(0));
            } else if (parts_.ipc) {
                parts_.ipc->notifySignalServerState(true, 0);
            }
            return true;
        case 42: {  // set controllable
            nlohmann::json command;
            std::string error;
            bool value = true;
            const nlohmann::json* member = nullptr;
            if (!utils::json::parseObject(std::string_view(payload, length), command, error) ||
                !(member = utils::json::findNonNull(command, "controllable")) ||
                !utils::json::readBool(*member, value, error, utils::json::ReadMode::Lenient)) {
                return false;
            }
            controllable_.requestSetControllable(value, [this](const host::ControllableResult& result) {
                if (result.code == 0) parts_.state->setControllable(result.controllable);
                if (!parts_.ipc) return;
                parts_.ipc->send(IpcMessage{42, 0,
                                            nlohmann::json{{"controllable", result.controllable},
                                                           {"code", result.code},
                                                           {"msg", result.message},
                                                           {"request_type", 2}}
                                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                            false});
            });
            return true;
        }
        case 43:  // get controllable
            if (parts_.ipc) {
                parts_.ipc->send(IpcMessage{
                    42, 0,
                    nlohmann::json{
                        {"controllable", controllable_.controllable()}, {"code", 0}, {"msg", ""}, {"request_type", 1}}
                        .dump(),
                    false});
            }
            return true;
        default:
            return false;
    }
}

bool ControlledSession::handleRecreateRoomRequest() {
    ORVO_LOG_INFO(kTag) << "recreate room due to proxy config change";
    post(std::chrono::milliseconds(0), [this] {
        dropCurrentConnection();
        scheduleCreateRoom(std::chrono::milliseconds(0));
    });
    return true;
}

bool ControlledSession::isRoomCreated() { return parts_.state->roomState() == 2; }

void ControlledSession::onDeviceUnbind(const std::string& deviceId) {
    ORVO_LOG_WARN(kTag) << "device_unbind received device_matches="
                        << (deviceId == parts_.data->getDeviceId(false) ? 1 : 0);
}

}  // namespace foundation
