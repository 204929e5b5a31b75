#pragma once

// Whether this machine is controlled by a remote controller at this moment,
// and by whom: the first participant of this machine's own device record,
// as the server's "device_info_changed" pushes and the my-device model's
// device lists report it. Every change is published once on
// connectionChanged; an equal report publishes nothing.
//
// Threading: main (GUI) thread only. Both sources publish there, and the
// slots run synchronously in their publisher's call; subscribers drive
// widgets from connectionChanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "utils/thread_runtime/signal.h"

namespace client_core::push {
class PushModel;
struct DeviceChangedEvent;
}  // namespace client_core::push
namespace client_core::my_device {
class MyDeviceModel;
struct MyDeviceDeviceListChangedEvent;
}  // namespace client_core::my_device

namespace client_core::controlled_session {

inline constexpr const char* kSecondScreenControlMode = "second_screen";
inline constexpr int32_t kRemoteAssistJoinType = 2;
// With this device id every "device_info_changed" push counts as this machine's.
inline constexpr const char* kGuestAnonymousDeviceId = "guest_anonymous_id";

struct ControlledSessionInfo {
    std::string deviceId;  // the controller's device
    std::string alias;
    int32_t platform = 0;
    std::string controlMode;   // "second_screen": the machine serves as an extra display
    int32_t userJoinType = 0;  // 2: joined through remote assistance
    int32_t controlledTime = 0;

    bool operator==(const ControlledSessionInfo&) const = default;
    bool isSecondScreen() const { return controlMode == kSecondScreenControlMode; }
    bool isRemoteAssist() const { return !isSecondScreen() && userJoinType == kRemoteAssistJoinType; }
};

struct HomeControlledSessionConnectionChangedEvent {
    std::optional<ControlledSessionInfo> previous;
    std::optional<ControlledSessionInfo> current;
};

class HomeControlledSessionModel {
public:
    HomeControlledSessionModel() = default;
    ~HomeControlledSessionModel();
    HomeControlledSessionModel(const HomeControlledSessionModel&) = delete;
    HomeControlledSessionModel& operator=(const HomeControlledSessionModel&) = delete;

    utils::Signal<const HomeControlledSessionConnectionChangedEvent> connectionChanged;

    // This machine's id as the business API knows it.
    void setDeviceIdProvider(std::function<std::string()> provider);
    void attachPush(std::weak_ptr<push::PushModel> push);
    void detachPush();
    void attachMyDevice(std::weak_ptr<my_device::MyDeviceModel> myDevice);
    void detachMyDevice();

    bool isConnected() const { return session_.has_value(); }
    bool isControlledByRemote() const { return session_ && !session_->isSecondScreen(); }
    bool isSecondScreen() const { return session_ && session_->isSecondScreen(); }
    const std::optional<ControlledSessionInfo>& session() const { return session_; }

    // Drops the session on this side without waiting for the backend's next report.
    void clearSession() { applySession(std::nullopt); }
    void applySession(std::optional<ControlledSessionInfo> next);

    void onDeviceChanged(const void* sender, const push::DeviceChangedEvent& event);
    void onMyDeviceListChanged(const void* sender, const my_device::MyDeviceDeviceListChangedEvent& event);

private:
    std::weak_ptr<push::PushModel> push_;
    std::weak_ptr<my_device::MyDeviceModel> myDevice_;
    std::function<std::string()> deviceIdProvider_;
    std::optional<ControlledSessionInfo> session_;
};

}  // namespace client_core::controlled_session
