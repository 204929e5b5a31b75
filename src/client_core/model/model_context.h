#pragma once

// Owner of the client core's models. createModels makes the sign-in,
// client-lock, push, my-device, device-list, feedback, home frame and message center models (shared ownership, kept until
// teardown) and wires them: every identity change reaches the client lock,
// the my-device model and the message session run while a user is signed in, and the account's
// preference files follow the login model's user id. It also keeps the
// connection models of the
// user's own devices (keyed by device id) and of remote-assistance sessions
// (keyed by assist id); features obtain a weak pointer and must check that
// the model is still live before they use one they kept. A model that leaves
// a registry is revoked: its queued work is dropped and it is never
// registered again; a later ensure creates a new one.
//
// Threading: created, used and destroyed on the GUI thread.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "client_core/connection/control_connection_model.h"
#include "utils/thread_runtime/signal.h"

class LoginModel;
enum class LoginIdentityState : int32_t;
struct IpcDeviceInited;

namespace client_core::safe_lock {
class SafeLockModel;
}
namespace client_core::push {
class PushModel;
}
namespace client_core::my_device {
class MyDeviceModel;
struct MyDeviceRemovedEvent;
}
namespace client_core::device_list {
class HomeDeviceListModel;
}
namespace client_core::feedback {
class FeedbackModel;
}
namespace client_core::homeframe {
class HomeFrameModel;
}
namespace client_core::all_device {
class AllDeviceModel;
}
namespace client_core::controlled_session {
class HomeControlledSessionModel;
}
namespace client_core::message_center {
class MessageCenterModel;
}
namespace client_core::remote_assist {
class RemoteAssistModel;
class RemoteAssistSavedDeviceModel;
}
namespace client_core::signaling {
class SignalingStatusModel;
struct SignalingStatusChangedEvent;
}
namespace shared::misc::user_login {
struct UserLoginInfo;
}
namespace terminal_connection {
class TerminalConnectionRegistry;
}

namespace client_core::model {

class ModelContext {
public:
    ModelContext();
    ~ModelContext();
    ModelContext(const ModelContext&) = delete;
    ModelContext& operator=(const ModelContext&) = delete;

    // Once; later calls do nothing. Needs the client core.
    void createModels();
    // Empty before createModels.
    std::shared_ptr<LoginModel> loginModel() const { return loginModel_; }
    std::shared_ptr<safe_lock::SafeLockModel> safeLockModel() const { return safeLockModel_; }
    std::shared_ptr<push::PushModel> pushModel() const { return pushModel_; }
    std::shared_ptr<my_device::MyDeviceModel> myDeviceModel() const { return myDeviceModel_; }
    std::shared_ptr<device_list::HomeDeviceListModel> homeDeviceListModel() const { return homeDeviceListModel_; }
    std::shared_ptr<feedback::FeedbackModel> feedbackModel() const { return feedbackModel_; }
    std::shared_ptr<homeframe::HomeFrameModel> homeFrameModel() const { return homeFrameModel_; }
    std::shared_ptr<message_center::MessageCenterModel> messageCenterModel() const { return messageCenterModel_; }
    std::shared_ptr<signaling::SignalingStatusModel> signalingStatusModel() const { return signalingStatusModel_; }
    std::shared_ptr<all_device::AllDeviceModel> allDeviceModel() const { return allDeviceModel_; }
    std::shared_ptr<controlled_session::HomeControlledSessionModel> homeControlledSessionModel() const {
        return homeControlledSessionModel_;
    }
    std::shared_ptr<remote_assist::RemoteAssistModel> remoteAssistModel() const { return remoteAssistModel_; }
    std::shared_ptr<remote_assist::RemoteAssistSavedDeviceModel> remoteAssistSavedDeviceModel() const {
        return remoteAssistSavedDeviceModel_;
    }
    // The terminal connections of every device; valid for the context's life.
    terminal_connection::TerminalConnectionRegistry* terminalConnections() const { return terminals_.get(); }
    // True when a live connection model of the device has a desktop, file,
    // terminal or port-mapping channel.
    bool hasSessionTo(const std::string& deviceId) const;

    // Push texts reach the push model only while it is attached, and the
    // client reports its UI as ready to the server only then.
    void attachPushModel();
    void detachPushModel();
    void updateUiReady(bool condition);

    // The device id of every model about to leave the device registry; the
    // model is still registered and live while the signal runs.
    utils::Signal<const std::string> connectionModelRemovedSignal;

    // The device's model, created on first use; a later call refreshes the
    // name and platform with what it knows (an empty name or platform 0 keeps
    // the model's). The my-device model's record decides the platform.
    std::weak_ptr<ControlConnectionModel> ensureControlConnectionModel(const std::string& deviceId, int32_t platform,
                                                                       const std::string& name);
    std::weak_ptr<ControlConnectionModel> ensureRemoteAssistConnectionModel(const std::string& assistId,
                                                                            int32_t platform,
                                                                            const std::string& name);
    std::shared_ptr<ControlConnectionModel> findConnectionModel(const std::string& id, bool remoteAssist) const;
    // The registered remote-assistance model; empty when none. Creates nothing.
    std::weak_ptr<ControlConnectionModel> weakRemoteAssistConnectionModel(const std::string& assistId) const {
        return findConnectionModel(assistId, true);
    }
    void removeControlConnectionModel(const std::string& deviceId, const std::string& source);
    // The saved-device model stops observing the model and the remote-assist
    // model forgets its attempt for the id (a failed one stays readable).
    void releaseRemoteAssistConnectionModel(const std::string& assistId);
    void clearControlConnectionModels();
    void clearRemoteAssistConnectionModels();

private:
    using Registry = std::unordered_map<std::string, std::shared_ptr<ControlConnectionModel>>;

    std::weak_ptr<ControlConnectionModel> ensure(Registry& registry, const std::string& id, int32_t platform,
                                                 const std::string& name);

    void onLoginIdentityStateChanged(const LoginIdentityState& state);
    void onLogoutNotified();
    // The account lost the device: its connection model goes too.
    void onMyDeviceRemoved(const my_device::MyDeviceRemovedEvent& event);
    void onLoginInfoChanged(const shared::misc::user_login::UserLoginInfo& info);
    void onDeviceInitialized(const IpcDeviceInited& notice);
    // Hands the sign-in's device, user and guest ids to usage reporting.
    void refreshReportingContext();
    void releaseModels();
    // A signalling connection that came back refreshes the loaded device lists.
    void onSignalingStatusChanged(const signaling::SignalingStatusChangedEvent& event);
    void unwatchConnection(ControlConnectionModel& model);
    // A session to a device opened or closed a channel: the home list shows it.
    void onConnectionChannelsChanged();
    // The registry entry leaves: no model observes it any more.
    void letGoOfRemoteAssistConnection(ControlConnectionModel& model);
    void createRemoteAssistModels();
    void releaseRemoteAssistModels();
    // Another user, or none: the partners and sessions of the last one go.
    void onRemoteAssistUserChanged(const std::string& userId);

    std::unique_ptr<terminal_connection::TerminalConnectionRegistry> terminals_;
    Registry devices_;
    Registry remoteAssists_;
    std::shared_ptr<LoginModel> loginModel_;
    std::shared_ptr<safe_lock::SafeLockModel> safeLockModel_;
    std::shared_ptr<push::PushModel> pushModel_;
    std::shared_ptr<my_device::MyDeviceModel> myDeviceModel_;
    std::shared_ptr<device_list::HomeDeviceListModel> homeDeviceListModel_;
    std::shared_ptr<feedback::FeedbackModel> feedbackModel_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrameModel_;
    std::shared_ptr<message_center::MessageCenterModel> messageCenterModel_;
    std::shared_ptr<signaling::SignalingStatusModel> signalingStatusModel_;
    std::shared_ptr<all_device::AllDeviceModel> allDeviceModel_;
    // The signed-in user whose device list and device sessions the context holds.
    std::string sessionUserId_;
    std::shared_ptr<controlled_session::HomeControlledSessionModel> homeControlledSessionModel_;
    std::shared_ptr<remote_assist::RemoteAssistModel> remoteAssistModel_;
    std::shared_ptr<remote_assist::RemoteAssistSavedDeviceModel> remoteAssistSavedDeviceModel_;
    // The user whose remote-assistance partners the saved-device model holds.
    std::string remoteAssistUserId_;
    bool pushAttached_ = false;
};

}  // namespace client_core::model
