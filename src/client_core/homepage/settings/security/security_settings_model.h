#pragma once

// The security tab's settings: the client lock with its automatic locks and
// PIN state, the remote-assistance switches of this machine and
// same-account control. Local values live in the preference files; the
// client lock in the client-lock model; same-account control and the
// remote-assistance settings in orvo_server, whose answers arrive as IPC
// events. Every change publishes the whole record on dataChanged; answers
// to same-account-control requests also arrive on controllableResult.
//
// Threading: GUI thread only; all subscriptions are direct, so publishing
// is synchronous.

#include <cstdint>
#include <memory>
#include <string>

#include "client_core/login/model/login_types.h"
#include "client_core/main/ipc_events.h"
#include "utils/thread_runtime/signal.h"

namespace client_core::safe_lock {
class SafeLockModel;
}
namespace client_core::homeframe {
class HomeFrameModel;
}

namespace client_core::settings {

struct SecurityRemoteAssistData {
    bool enabled = false;
    std::string remoteDeviceId;
    int32_t verifyType = 0;   // 0 temporary code, 1 custom code, 2 both
    int32_t connectType = 0;  // 0 code, 1 host approval, 2 both
    std::string customCode;
};

struct SecuritySettingsData {
    bool isLogin = false;
    bool lockToggle = false;
    bool clientLockEnabled = false;
    bool autoLockOnRemoteAssist = false;
    bool autoLockOnStartup = false;
    bool autoLockOnHide = false;
    bool hasPin = false;
    bool clipboardInAssist = false;
    bool controllable = true;
    SecurityRemoteAssistData remoteAssist;
    bool remoteAssistUnavailable = true;
};

struct SecurityControllableResult {
    bool controllable = true;
    bool success = false;
    int32_t requestType = 0;  // 1 a query's answer, 2 a change's answer
    std::string msg;
};

class SecuritySettingsModel {
public:
    // Collaborators from the client core's model context.
    SecuritySettingsModel();
    // The home frame model, when it still lives, is told of a changed
    // file-transfer-during-assistance switch.
    SecuritySettingsModel(ILoginIdentityModel* loginModel, std::shared_ptr<safe_lock::SafeLockModel> safeLockModel,
                          std::weak_ptr<homeframe::HomeFrameModel> homeFrameModel = {});
    ~SecuritySettingsModel();
    SecuritySettingsModel(const SecuritySettingsModel&) = delete;
    SecuritySettingsModel& operator=(const SecuritySettingsModel&) = delete;

    utils::Signal<const SecuritySettingsData> dataChanged;
    utils::Signal<const SecurityControllableResult> controllableResult;

    void attachLoginModel(ILoginIdentityModel* model);
    void detachLoginModel();

    const SecuritySettingsData& data() const { return data_; }
    bool isLogin() const { return state_ == LoginIdentityState::kUser; }
    void publish();

    void reload();
    void requestControllable();
    void requestRemoteAssistSettings();
    void setLockToggle(bool expanded);
    void setClientLockEnabled(bool enable);
    void setAutoLockOnRemoteAssist(bool enable);
    void setAutoLockOnStartup(bool enable);
    void setAutoLockOnHide(bool enable);
    void setClipboardInAssist(bool enable);
    void setControllable(bool enable);
    void setRemoteAssistEnabled(bool enable);
    // An empty code keeps the stored one.
    void setVerifyType(int32_t verifyType, std::string customCode);
    void setConnectType(int32_t connectType);

private:
    void applyIdentity();
    void sendRemoteAssistSetting(uint32_t modifyType);
    void subscribeProxy(bool connect);
    void onLoginIdentityStateChanged(const LoginIdentityState& state);
    void onClientLockChanged(const bool& enabled);
    void onIpcControllableResult(const IpcControllableResult& result);
    void onRemoteAssistSettingInfo(const shared::misc::remote_assist::RemoteAssistSettingInfo& info);
    void onIpcConnected();

    ILoginIdentityModel* loginModel_ = nullptr;
    std::shared_ptr<safe_lock::SafeLockModel> safeLockModel_;
    std::weak_ptr<homeframe::HomeFrameModel> homeFrameModel_;
    LoginIdentityState state_ = LoginIdentityState::kUnlogin;
    SecuritySettingsData data_;
};

}  // namespace client_core::settings
