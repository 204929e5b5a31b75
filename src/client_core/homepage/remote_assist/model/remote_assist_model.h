#pragma once

// The controller side of remote assistance: reaches a partner's device named
// by its remote-assist ID. Each attempt is one control entry per ID with its
// own state: the backend is asked for the partner's control mode, then the
// room is joined by the user's verification code or by the partner's
// confirmation; every step is published as a control result, a success also
// as a control-window request. An attempt that has not connected within the
// verification time-out (75 s) after it began fails with code 118.
//
// It also keeps this machine's own remote-assistance settings as orvo_server
// pushes them (changes go back to it as IPC request 21) and asks the backend
// for share links.
//
// Threading: GUI thread only. Backend replies arrive on the business API's
// thread and are posted to the GUI thread; they are dropped once the model
// is gone or their entry was cancelled, discarded or started afresh.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/homepage/remote_assist/model/remote_assist_control.h"
#include "client_core/homepage/remote_assist/model/remote_assist_settings.h"
#include "client_core/homepage/remote_assist/model/remote_assist_smart_paste.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class ILoginIdentityModel;
namespace client_core::clipboard {
class AsyncClipboardTextReader;
}

namespace client_core::remote_assist {

struct RemoteAssistSmartPasteRulesChangedEvent {};
struct RemoteAssistSmartClipboardTextReadyEvent {
    std::string text;
};

struct RemoteAssistGuideState {
    bool shown = false;
    int step = -1;
};

class RemoteAssistModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr uint32_t kVerificationTimeoutMs = 75000;

    explicit RemoteAssistModel(uint32_t verificationTimeoutMs = kVerificationTimeoutMs);
    ~RemoteAssistModel();
    RemoteAssistModel(const RemoteAssistModel&) = delete;
    RemoteAssistModel& operator=(const RemoteAssistModel&) = delete;

    utils::Signal<const RemoteAssistSettingsChangedEvent> settingsChanged;
    utils::Signal<const RemoteAssistSmartPasteRulesChangedEvent> smartPasteRulesChanged;
    utils::Signal<const RemoteAssistSmartClipboardTextReadyEvent> smartClipboardTextReady;
    utils::Signal<const RemoteAssistControlResultReadyEvent> controlResultReady;
    utils::Signal<const RemoteAssistShareLinkReadyEvent> shareLinkReady;
    utils::Signal<const RemoteAssistControlWindowRequestData> controlWindowRequested;

    // Entry point of every control request; true only when it began a new
    // attempt.
    bool requestControl(RemoteAssistControlRequestData request);
    void startControl(RemoteAssistControlRequestData request);
    void connectByCode(RemoteAssistControlRequestData request);
    void continueConfirm(RemoteAssistControlRequestData request, const std::string& controlId);
    void cancelConfirm(RemoteAssistControlRequestData request);
    // Silences the entry's pending replies and time-out; erases it unless it
    // failed (a failure stays readable for the status queries).
    void discardControlRequest(const std::string& remoteAssistId);

    std::vector<RemoteAssistControlStatus> controlStatuses() const;
    std::optional<RemoteAssistControlStatus> controlStatus(const std::string& remoteAssistId) const;

    // Sends the change (or query) to orvo_server; the outcome arrives as a
    // settings push. A query is sent from a posted task.
    void requestSetting(const RemoteAssistSettingRequestData& request);
    void onRemoteAssistSettingInfo(const shared::misc::remote_assist::RemoteAssistSettingInfo& info);
    const std::optional<RemoteAssistSettingsData>& currentSettings() const { return settings_; }
    // One request, one shareLinkReady event (empty link fields on failure).
    void requestShareLink(RemoteAssistShareLinkRequestData request);
    void setLoginModel(ILoginIdentityModel* model) { identityModel_ = model; }
    // The user name a share link carries; called with whether a user is
    // signed in.
    void setShareUserNameProvider(std::function<std::string(bool)> provider) {
        shareUserNameProvider_ = std::move(provider);
    }

    // Smart paste: one read of the clipboard text (smartClipboardTextReady
    // when it holds text), matching with the rules in use, the switch, and
    // the backend's rule document (asked once; again only after a failed or
    // empty answer).
    void requestSmartClipboardText();
    std::optional<SmartPasteMatch> matchSmartPasteText(const std::string& text, const std::string& localId) const;
    bool isSmartPasteEnabled() const;
    void setSmartPasteEnabled(bool enabled);
    void requestSmartPasteRules();
    void retrySmartPasteRules();
    const std::vector<SmartPasteRule>& smartPasteRules() const { return smartPasteRules_; }

    RemoteAssistGuideState remoteAssistGuideState() const;
    void setRemoteAssistGuideShown();
    void setRemoteAssistGuideStep(int step);

private:
    struct ControlEntry {
        int32_t source = static_cast<int32_t>(RemoteAssistControlSource::Unspecified);
        int32_t action = 0;
        RemoteAssistControlState state = RemoteAssistControlState::Idle;
        std::string verifyCode;
        std::string controlId;
        std::string startedAt;
        int32_t errorCode = 0;
        std::string errorMessage;
        std::string finishedAt;
        bool timeoutArmed = false;  // a time-out for this startedAt is pending
        std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbackSource =
            utils::thread_runtime::makeWeakCallbackSource();
    };
    struct ControlModeReply {
        int32_t code = -1;
        std::string controlMode;
        std::string msg;
    };

    ControlEntry* findEntry(const std::string& remoteAssistId);
    ControlEntry& takeEntry(const std::string& remoteAssistId);
    void eraseEntry(const std::string& remoteAssistId);
    void armVerificationTimeout(const std::string& remoteAssistId, ControlEntry& entry);
    void onVerificationTimeout(const std::string& remoteAssistId, const std::string& startedAt);
    void onControlModeReply(RemoteAssistControlRequestData request, const ControlModeReply& reply);
    void onConnectReply(RemoteAssistControlRequestData request, const VideoSessionOptions& options,
                        const std::string& controlId);
    void onConfirmReply(const RemoteAssistControlRequestData& request, const VideoSessionOptions& options);
    void onConnected(const RemoteAssistControlRequestData& request, const VideoSessionOptions& options);
    void failEntry(ControlEntry& entry, int32_t code, const std::string& message);
    void publishControlResult(const RemoteAssistControlRequestData& request, RemoteAssistControlStage stage,
                              int32_t code, const std::string& message);
    // Runs `task` on the GUI thread while the model lives and the guard is alive.
    void postGuarded(utils::thread_runtime::CallbackGuardPtr guard, std::function<void()> task, uint32_t delayMs = 0);

    void subscribeSettings(bool connect);
    void onSmartPasteRules(const std::string& document, int32_t httpCode, int32_t code);

    const uint32_t verificationTimeoutMs_;
    ILoginIdentityModel* identityModel_ = nullptr;
    std::function<std::string(bool)> shareUserNameProvider_;
    std::optional<RemoteAssistSettingsData> settings_;
    std::map<std::string, ControlEntry> controlRequests_;
    std::vector<SmartPasteRule> smartPasteRules_ = defaultSmartPasteRules();
    std::unique_ptr<clipboard::AsyncClipboardTextReader> clipboardReader_;
    bool smartPasteRulesRequested_ = false;
    bool smartPasteRulesRetryAvailable_ = false;
};

}  // namespace client_core::remote_assist
