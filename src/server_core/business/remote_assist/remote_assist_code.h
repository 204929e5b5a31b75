#pragma once

// The keeper of this machine's remote-assistance verification code and of
// the signed-in user's remote-assistance settings. It makes and renews the
// code on the user's schedule, keeps code and settings sealed in the
// user's section of "remote_assist_code.ini" (machine data directory, root,
// 0600; values sealed by the machine storage service under an entropy the
// backend hands out), answers the backend's remote-assistance requests
// (connect id, control mode, confirmation, cancellation, salted signs of
// the codes) and tells the GUI the settings (IPC notification 12). The
// backend, not this machine, compares a controller's entry with the signs.
// Log tag "Server.Utils".
//
// Threading: main loop only. setKey re-posts itself there; backend replies
// and scheduled renewals are posted there bound to this object's lifetime,
// so nothing runs after it is gone.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server_core/business/remote_assist/entropy_config.h"
#include "server_core/business/remote_assist/remote_assist_settings.h"
#include "server_core/business/remote_assist/verification_code.h"
#include "server_core/foundation/business_context.h"
#include "server_core/foundation/module_messages.h"
#include "utils/thread_runtime/weak_callback.h"

namespace utils {
class IniSettingsFile;
}

namespace host {

class RemoteAssistCode : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Seconds since the epoch.
    using Clock = std::function<int64_t()>;

    explicit RemoteAssistCode(foundation::BusinessContext& context);
    RemoteAssistCode(foundation::BusinessContext& context, Clock clock, CodeRandomSources random);
    ~RemoteAssistCode();

    // Renewal, settings and the GUI notification.
    bool refreshCodeIfNeeded(int32_t type);
    void setRemoteAssistConfig(const RemoteAssistSettingInfo& info);
    void setRoomReady(bool ready);
    void publishRemoteAssistInfo();
    RemoteAssistSettingInfo currentSettingInfo() const;
    int32_t refreshType() const { return refresh_type_; }

    // Sign-in (a user id) and sign-out (empty).
    void setKey(const std::string& userId);

    // Requests of the backend on behalf of a controller.
    void getRemoteDeiviceId(std::function<void()> completion);
    std::string getRemoteAssistMode() const;
    void respRemoteGetControlMode(const std::string& controlId);
    void respControlByConfirm(const std::string& controlId, const std::wstring& name);
    void handleAllowRemoteControlResult(const RemoteAssistRequest& request);
    void cancelControlRequest(const std::string& controlId);
    void verify(std::string salt, const std::string& controlId);

private:
    // Code and schedule.
    void notifyRemoteAssistInfo();
    void sendRemoteAssistInfo(const RemoteAssistSettingInfo& info);
    void scheduleRefresh(int64_t waitSeconds);
    void regenerateCode();
    void setCode(const std::string& code);
    void refreshOnUserChanged();
    int64_t now() const { return clock_(); }
    void postToMainLoop(std::function<void()> task);

    // Sign-in chain and entropy.
    void getVersionConfig(const std::string& json);
    void applyEntropyConfig(const std::map<std::string, std::string>& configures);
    std::string findEntropy(const std::string& id, const EntropyCandidates& list);
    std::string selectEntropyCandidate();

    // Settings file.
    bool openConfig();
    void loadConfig();
    void saveConfig();
    std::string readConfigValue(const std::string& key);
    void writeConfigValue(const std::string& key, const std::string& value);
    bool seal(const std::string& plain, std::string& base64) const;
    bool unseal(const std::string& base64, std::string& plain) const;
    void restrictFile(bool missingIsSuccess);

    // Requests.
    bool needConfirmation() const;
    void notifyControlRequest(const std::string& controlId, const std::wstring& name);
    void notifyControlCancel(const std::string& controlId);
    void refuseConfirmation(const std::string& controlId, const char* reason);
    void forgetShownRequest(const std::string& controlId);

    std::unique_ptr<utils::IniSettingsFile> ini_;
    std::string section_;
    std::string entropy_;
    EntropyCandidates candidates_;
    std::string entropy_id_;
    std::string version_;
    std::string current_version_;
    std::string user_id_;
    std::string code_;
    int64_t last_refresh_time_ = 0;
    int64_t next_refresh_time_ = 0;
    int32_t refresh_type_ = kRefreshNone;
    foundation::BusinessContext& context_;
    std::function<void(const foundation::IpcMessage&)> notifier_;
    bool support_channel_ = false;
    std::string remote_device_id_;
    bool enable_remote_ = true;
    std::string customize_code_;
    int32_t verify_type_ = 0;
    int32_t connect_type_ = 0;
    bool user_changed_ = false;
    std::string control_id_;
    // Control ids whose request the local user was asked about and has
    // neither answered nor seen withdrawn, oldest first; each is a box in
    // the GUI that its cancel must close, whichever request came since.
    std::vector<std::string> shown_requests_;
    bool room_ready_ = false;
    Clock clock_;
    CodeRandomSources random_;
};

}  // namespace host
