#pragma once

// Keeps the machine registered and reachable: registers the device with the
// business backend, signs an account in (the stored user, else a guest),
// obtains the signalling room and re-creates it with a quick retry of a
// failed request and a randomised doubling back-off after a lost room. It
// follows the engine's room and peer events and records the controller
// connection in the controlled state (the connection context reports the
// engine's peer states through the session control). In unattended-access
// mode ("auto_run") it registers and logs in by itself at start; otherwise
// it waits for the GUI client's login commands.
//
// Threading: every operation runs on the main loop. Backend replies arrive
// on the business API's threads and are copied and posted to the main loop,
// bound to the session's lifetime; after stop nothing of them runs.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "server_core/foundation/controlled_session_message_handler.h"
#include "server_core/foundation/i_room_services.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/session/controllable_setting_manager.h"
#include "server_core/foundation/session/device_initializer.h"
#include "server_core/foundation/session/login_manager.h"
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
namespace shared::misc::user_login {
struct UserLoginResult;
}

namespace foundation {

class ControlledSessionServices;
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
        ControlledSessionServices* services = nullptr;
        host::IpcSvrWrapper* ipc = nullptr;  // optional: the GUI client's channel
        PushMessageDispatcher* pushes = nullptr;
    };

    explicit ControlledSession(const Parts& parts);
    ~ControlledSession() override;
    ControlledSession(const ControlledSession&) = delete;
    ControlledSession& operator=(const ControlledSession&) = delete;

    // Subscribes to the engine's and the login manager's events; in
    // unattended-access mode begins the registration.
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
    void onIpcClientClosed() override;
    bool handleRecreateRoomRequest() override;
    bool isRoomCreated() override;
    void onDeviceUnbind(const std::string& deviceId) override;

private:
    struct Lifetime;

    template <typename Reply>
    std::function<void(const Reply&)> onMainLoop(std::function<void(const Reply&)> handler);
    void post(std::chrono::milliseconds delay, std::function<void()> task);

    enum class DeviceInitResult : int32_t { Success = 0, Failed = 1, IdentityReset = 2 };
    using DeviceInitCallback = std::function<void(DeviceInitResult, int32_t)>;

    // Registration and login flows.
    void ensureDeviceInitialized(bool force, DeviceInitCallback callback);
    void handleAutoStartDeviceInitRequest();
    void scheduleAutoStartDeviceInitRetry();
    void handleRetryDeviceInitRequest();
    void processDeviceInitCompleted(DeviceInitResult result);
    void onAutoLoginFinished(bool loggedIn);
    void handleAutoLoginRequest();
    void scheduleAutoLoginRetryIfNeeded(bool force);
    void processAutoLogin();
    // Registers, then runs `login` unless the registration failed (a fatal
    // login failure of `loginType`) or restarted.
    void handleManualLogin(const char* name, int32_t loginType, std::function<void()> login);
    void handleLoginCompleted(const shared::misc::user_login::UserLoginResult& result);
    void applyLoginResult(bool success, bool fatal, int32_t loginType);
    void syncControllableForUser();
    void createGuest();
    void onGuestRebuilt(bool ok);
    void handleLoggedOut();
    bool handleLoginCommand(int32_t cmd, std::string_view payload);
    void handleAutoRunSetting(std::string_view payload);
    void handleSetControllable(std::string_view payload);
    void handleGetControllable();
    void sendControllableReply(bool controllable, int32_t code, const std::string& message, int32_t requestType);
    void startControlled();
    void handleStreamerStateChanged(const StreamerStateCodeChangeNotify& notification);

    bool requestCreateRoom(bool backoff, const std::string& operation);
    void handleRoomResponse(const std::string& operation, bool backoff, const shared::business_api::RoomResponse& r);
    bool initializeStreamer(const std::string& operation);
    void retryRoomRequestIfAllowed(bool retryable);
    void transitionRoomState(int32_t state);
    void resetRoomState();
    void destroyRoom();
    int accountKind() const;
    void handleRoomStateNotification(const RoomStateNotification& notification);

    Parts parts_;
    std::shared_ptr<Lifetime> lifetime_;
    RoomBackoff backoff_;
    host::ControllableSettingManager controllable_;
    host::LoginManager login_;
    host::DeviceInitializer deviceInit_;
    int32_t quickRetryCount_ = 0;
    bool creatingUnderBackoff_ = false;
    // Counts issued room requests and torn-down rooms; an answer made for an
    // earlier count belongs to a room that is gone.
    uint64_t roomRequestSerial_ = 0;
    bool autoLoginRetryActive_ = false;
    int32_t autoLoginRetryCount_ = 0;
    bool started_ = false;
    int64_t lastControlledEndNs_ = 0;
};

}  // namespace foundation
