#pragma once

// Keeps the machine registered and reachable: registers the device with the
// business backend, signs an account in (the stored user, else a guest),
// obtains the signalling room and re-creates it with a quick retry of a
// failed request and a randomised doubling back-off after a lost room. It
// follows the engine's room and peer events and records the controller
// connection in the controlled state (the connection context reports the
// engine's peer states through the session control).
//
// Threading: every operation runs on the main loop. Backend replies arrive
// on the business API's threads and are copied and posted to the main loop,
// bound to the session's lifetime; after stop nothing of them runs.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server_core/foundation/controlled_session_message_handler.h"
#include "server_core/foundation/i_room_services.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/session/controllable_setting_manager.h"
#include "server_core/foundation/session/room_backoff.h"
#include "utils/thread_runtime/task_runner.h"

namespace host {
class IpcSvrWrapper;
}
namespace shared::business_state {
class BusinessData;
}
namespace shared::business_api {
struct RoomResponse;
}

namespace foundation {

class BusinessModules;
class ControlledState;
class RoomHeartbeatReporter;
class PushMessageDispatcher;

class ControlledSession final : public ControlledSessionMessageHandler {
public:
    struct Parts {
        ControlledState* state = nullptr;
        shared::business_state::BusinessData* data = nullptr;
        utils::thread_runtime::ILoopRunner* mainLoop = nullptr;
        IRoomServices* rooms = nullptr;
        IStreamingServices* streaming = nullptr;
        RoomHeartbeatReporter* heartbeat = nullptr;
        BusinessModules* modules = nullptr;
        host::IpcSvrWrapper* ipc = nullptr;  // optional: the GUI client's channel
        PushMessageDispatcher* pushes = nullptr;
    };

    explicit ControlledSession(const Parts& parts);
    ~ControlledSession() override;
    ControlledSession(const ControlledSession&) = delete;
    ControlledSession& operator=(const ControlledSession&) = delete;

    // Subscribes to the engine's events and begins the registration.
    void start();
    // Drops the room and every pending reply and timer.
    void stop();

    // Marks the device registered and goes on as after a registration.
    void completeDeviceInitialization();
    void scheduleCreateRoom(std::chrono::milliseconds delay);
    void scheduleBackoffCreateRoom(bool reset);
    void onConnectionClosed();
    void onControllerConnected(uint32_t handle);
    void onControllerDisconnected(uint32_t handle);
    void dropCurrentConnection();

    // ControlledSessionMessageHandler
    bool handleIpcSessionMessage(int32_t cmd, std::size_t length, const char* payload) override;
    void onIpcClientClosed() override {}
    bool handleRecreateRoomRequest() override;
    bool isRoomCreated() override;
    void onDeviceUnbind(const std::string& deviceId) override;

private:
    struct Lifetime;

    template <typename Reply>
    std::function<void(const Reply&)> onMainLoop(std::function<void(const Reply&)> handler);
    void post(std::chrono::milliseconds delay, std::function<void()> task);

    void initDevice(int attempt);
    void handleInitDevice(int attempt, int32_t code, const std::string& deviceId);
    void login();
    void loginAsGuest();
    void handleLoginCompleted(bool success, bool fatal);

    bool requestCreateRoom(bool backoff, const std::string& operation);
    void handleRoomResponse(const std::string& operation, bool backoff, const shared::business_api::RoomResponse& r);
    bool initializeStreamer(const std::string& operation);
    void retryRoomRequestIfAllowed(bool retryable);
    void transitionRoomState(int32_t state);
    void resetRoomState();
    void handleRoomStateNotification(const RoomStateNotification& notification);

    Parts parts_;
    std::shared_ptr<Lifetime> lifetime_;
    RoomBackoff backoff_;
    host::ControllableSettingManager controllable_;
    int32_t quickRetryCount_ = 0;
    bool creatingUnderBackoff_ = false;
    bool userLoggedIn_ = false;
    bool guestReady_ = false;
    bool started_ = false;
    int64_t lastControlledEndNs_ = 0;
};

}  // namespace foundation
