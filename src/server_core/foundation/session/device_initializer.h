#pragma once

// Registers the controlled machine with the business backend: collects the
// machine's identity and hardware description, sends it, stores the device
// id the backend returns and keeps the registration level of the controlled
// state in step. Registration runs at most once per local calendar day
// unless forced; a failure is retried at once twice, and the backend's code
// 1006 makes the machine take a new client id and register again.
//
// Threading: main loop. Replies are copied on the business API's thread and
// posted to the main loop, bound to the initializer's lifetime, which the
// controlled session restarts when it starts and drops when it stops.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "utils/thread_runtime/task_runner.h"

namespace shared::business_state {
class BusinessData;
}
namespace shared::business_api {
struct InitDeviceInfo;
}
namespace foundation {
class ControlledState;
class ControlledSessionServices;
}  // namespace foundation

namespace host {

// `text` without control characters other than tab, line feed and carriage
// return (the machine description the backend is sent).
std::string withoutControlCharacters(std::string text);

class LoginManager;
class ControllableSettingManager;

enum class InitDeviceResult : int32_t { Success = 0, Failed = 1, IdentityReset = 2 };

class DeviceInitializer {
public:
    using Callback = std::function<void(InitDeviceResult, int32_t code)>;

    DeviceInitializer(foundation::ControlledState& state, shared::business_state::BusinessData& data,
                      LoginManager& login, foundation::ControlledSessionServices& services,
                      ControllableSettingManager& controllable, utils::thread_runtime::ITaskRunner& mainLoop);

    // Calls back Success, 0 at once when no registration is due.
    void ensureInitialized(bool force, Callback callback);
    // One registration with its immediate retries.
    void initDevice(Callback callback);
    void setDeviceInitState(bool initialized);
    void restartLifetime();
    void invalidateLifetime();

private:
    struct Lifetime {};

    void handleReply(int32_t error, const std::string& deviceId, const Callback& callback);
    void collectMachineDescription(shared::business_api::InitDeviceInfo& info) const;

    foundation::ControlledState& state_;
    shared::business_state::BusinessData& data_;
    LoginManager& login_;
    foundation::ControlledSessionServices& services_;
    ControllableSettingManager& controllable_;
    utils::thread_runtime::ITaskRunner& mainLoop_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();
};

}  // namespace host
