#pragma once

// Where the remote-assistance page and its presenter meet: the view the
// presenter drives (the page implements it), the window host that knows the
// open remote-assistance session windows (the home content implements it),
// and the plain records that cross both.
//
// Threading: every operation of both interfaces is called on the GUI
// thread; the records are values and no view keeps a reference to one after
// the call returns.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::remote_assist {

enum class RemoteAssistRefreshType : int32_t {
    RefreshNow = 0,
    Off = 1,
    EveryHour = 2,
    Every12Hours = 3,
    Every24Hours = 4,
    AfterEachSession = 5,
};

enum class RemoteAssistVerifyCodeType : int32_t { Temporary = 0, Custom = 1, Both = 2 };

struct RemoteAssistSettingsViewData {
    bool enabled = false;
    bool settingsEnabled = false;
    bool hasAssistId = false;
    std::string assistId;
    std::string verifyCode;
    RemoteAssistRefreshType refreshType = RemoteAssistRefreshType::AfterEachSession;
    RemoteAssistVerifyCodeType verifyType = RemoteAssistVerifyCodeType::Temporary;
    std::string customCode;
    bool twoStepConfirm = false;
    bool hostApproval = false;
    bool codeButtonVisible = true;
    bool editButtonVisible = true;
    bool codeEditVisible = true;
    bool codeTypeLabelVisible = true;
    bool verifyTypeButtonVisible = true;
    bool customCodeStateVisible = false;
    int32_t refreshHintMode = 0;  // 0 none, 1 temporary code, 2 both codes
    bool codeActionsEnabled = true;
};

struct RemoteAssistHistoryItemData {
    std::string id;  // the partner's assist id
    std::string publisherDeviceId;
    std::string verifyCode;  // the saved code
    std::string name;        // the remark
    bool favorite = false;
};

struct RemoteAssistHistoryItemState {
    std::string id;
    std::string publisherDeviceId;  // stored on the item when not empty
    int32_t favorite = 0;
};

struct RemoteAssistFavoriteResult {
    bool succeeded = false;
    bool ownDevice = false;
};

struct RemoteAssistCustomCodeDialogData {
    int32_t mode = 0;  // 0 set a custom code, 1 modify it
    int32_t verifyType = 0;
    bool restoreOnCancel = false;
};

struct RemoteAssistShareTextData {
    std::string assistId;
    std::string verifyCode;
    std::string link;
    int32_t shareMode = 0;  // 0 the code is in the text, 1 custom code, 2 no code
};

struct RemoteAssistPageAvailability {
    bool settingsAvailable = false;
    bool historyAvailable = false;
};

struct RemoteAssistPartnerData {
    std::string id;
    std::string verifyCode;
};

struct RemoteAssistConnectData {
    std::string id;
    std::string verifyCode;
    int32_t source = 0;  // 0 typed or pasted on the page, 1 started by a route
};

struct RemoteAssistStartRequest {
    std::string id;
    std::string verifyCode;
    int32_t source = 0;  // as in RemoteAssistConnectData
    int64_t elapsedSeconds = 0;
    int64_t requestedAt = 0;  // seconds since the epoch
};

struct RemoteAssistStartOutcome {
    bool started = false;
    bool loginRequired = false;
    bool expired = false;
    bool missingId = false;
};

struct RemoteAssistRouteStartData {
    bool valid = false;
    bool connectInProgress = false;
    std::string id;
    std::string verifyCode;
    bool controlledLogin = false;
};

struct RemoteAssistPageShowOptions {
    bool guideAllowed = false;
    bool guideSuppressed = false;
    bool queryEnabled = false;
};

struct RemoteAssistSmartPasteCardData {
    int32_t state = 0;  // 0 hidden, 1 auto-filled, 2 over an existing input, 3 switched off
    std::string verifyCode;
};

struct RemoteAssistPasswordPromptData {
    std::string deviceId;
    std::string text;
    bool showError = false;
};

struct RemoteAssistConnectErrorData {
    std::string deviceId;
    std::wstring message;
    int32_t kind = 0;  // 0 generic, 1 invalid id, 2 refused
};

struct RemoteAssistCustomCodeData {
    int32_t verifyType = 0;
    std::string code;
};

struct RemoteAssistHistoryStartData {
    std::string id;
    std::string verifyCode;
    std::string publisherDeviceId;
};

struct RemoteAssistVerifyTypeChange {
    RemoteAssistVerifyCodeType verifyType = RemoteAssistVerifyCodeType::Temporary;
    bool modifyCustomCode = false;
};

struct RemoteAssistPasswordInput {
    std::string controlledId;
    std::string code;
};

class IRemoteAssistPageView {
public:
    virtual ~IRemoteAssistPageView() = default;

    virtual void showRemoteAssistSettings(const RemoteAssistSettingsViewData& data) = 0;
    // An empty list clears the history.
    virtual void showHistoryList(const std::vector<RemoteAssistHistoryItemData>& items) = 0;
    virtual void setHistoryLoading(bool loading) = 0;
    virtual void updateHistoryItem(const RemoteAssistHistoryItemState& state) = 0;
    virtual void showFavoriteResult(const RemoteAssistFavoriteResult& result) = 0;
    virtual void showNetworkErrorToast() = 0;
    // Without animation.
    virtual void setRemoteAssistSwitch(bool on) = 0;
    virtual void setSettingsEnabled(bool enabled) = 0;
    virtual void showServerUnreachable() = 0;
    virtual void showCustomVerifyCodeDialog(const RemoteAssistCustomCodeDialogData& data) = 0;
    virtual void showCopiedTip() = 0;
    virtual void hideCopiedTip() = 0;
    // Builds the share text and puts it on the clipboard.
    virtual void copyShareText(const RemoteAssistShareTextData& data) = 0;
    virtual void showOperationFailed() = 0;
    virtual void setPageAvailability(const RemoteAssistPageAvailability& availability) = 0;
    virtual void showUserGuide(bool notifyShown, int32_t startStep) = 0;
    virtual void showPartnerDevice(const RemoteAssistPartnerData& partner) = 0;
    virtual void showAlreadyConnecting(const std::string& partnerId) = 0;
    // The page runs its start flow and calls back onStartRemoteAssistRequested.
    virtual void startRemoteAssist(const RemoteAssistConnectData& data) = 0;
    // The page keeps the request and calls continueStartRequest after sign-in.
    virtual void showRemoteAssistStartLoginRequired(const RemoteAssistStartRequest& request) = 0;
    virtual void setConnectLoading(const RemoteAssistConnectData& data) = 0;
    virtual void startRemoteAssistFromHistory(const RemoteAssistPartnerData& partner) = 0;
    virtual void setConnectEnabled(bool enabled) = 0;
    virtual void setPartnerIdText(const std::string& text, bool highlight) = 0;
    virtual void showSmartPasteCard(const RemoteAssistSmartPasteCardData& data) = 0;
    // The attempt is over; the page calls back onRemoteControlFinished.
    virtual void remoteControlFinish() = 0;
    // Replaces an open prompt.
    virtual void showPasswordPrompt(const RemoteAssistPasswordPromptData& data) = 0;
    virtual void showPasswordError() = 0;
    virtual void closePasswordPrompt() = 0;
    virtual void showWaitingPrompt(const std::string& partnerId) = 0;
    // Closes the password prompt and the waiting box.
    virtual void closePrompts() = 0;
    virtual void setCurrentPartner(const RemoteAssistPartnerData& partner) = 0;
    virtual void showConnectError(const RemoteAssistConnectErrorData& error) = 0;
};

class IRemoteAssistWindowHost {
public:
    virtual ~IRemoteAssistWindowHost() = default;
    // True when a session window for the partner is open and was brought to
    // the front.
    virtual bool activateRemoteAssistWindow(const std::string& partnerId) = 0;
};

}  // namespace client_core::remote_assist
