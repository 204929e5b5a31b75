#pragma once

// The presenter of the remote-assistance page: turns the page's requests
// into requests of the remote-assist model (own settings, share links, smart
// paste, reaching a partner by assist id) and of the saved-partner model
// (history), and the models' events into view updates. It keeps the page's
// connection attempt (partner id, code, password prompt) in step with the
// model's control results, decides the smart-paste auto-fill, and asks the
// window host whether a session window for a partner is already open.
//
// The page creates the presenter, owns it, hands itself as the view and
// calls shutdown before it goes. The models come from the client core's
// model context; any of them may be missing, and the presenter then works
// without it (no requests, the history shows the network-error toast).
//
// Threading: GUI thread only. The models emit their events there; shutdown
// and the destructor end every subscription before the presenter goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::homeframe {
class HomeFrameModel;
struct HomeFrameWindowAction;
}  // namespace client_core::homeframe

namespace client_core::remote_assist {

class RemoteAssistModel;
class IRemoteAssistSavedDeviceModel;
struct RemoteAssistControlRequestData;
struct RemoteAssistControlResultReadyEvent;
struct RemoteAssistSavedDevice;
struct RemoteAssistSavedDeviceHistoryFavoritedEvent;
struct RemoteAssistSavedDeviceHistoryUnfavoritedEvent;
struct RemoteAssistSavedDeviceListChangedEvent;
struct RemoteAssistSavedDeviceRecentClearedEvent;
struct RemoteAssistSavedDeviceRecentDeletedEvent;
struct RemoteAssistSettingRequestData;
struct RemoteAssistSettingsChangedEvent;
struct RemoteAssistShareLinkReadyEvent;
struct RemoteAssistSmartClipboardTextReadyEvent;
struct RemoteAssistSmartPasteRulesChangedEvent;
struct SmartPasteMatch;

// Which parts of the page the presenter serves; the page passes both true.
struct RemoteAssistPresenterOptions {
    bool settingsSection = true;
    bool historySection = true;
};

class RemoteAssistPresenter {
public:
    explicit RemoteAssistPresenter(RemoteAssistPresenterOptions options = {});
    ~RemoteAssistPresenter();
    RemoteAssistPresenter(const RemoteAssistPresenter&) = delete;
    RemoteAssistPresenter& operator=(const RemoteAssistPresenter&) = delete;

    void setView(IRemoteAssistPageView* view) { view_ = view; }
    void setWindowHost(IRemoteAssistWindowHost* host) { windowHost_ = host; }
    void clearWindowHost() { windowHost_ = nullptr; }
    void detachView();
    // Before the page goes: forgets the view and the window host and ends
    // every model subscription.
    void shutdown();

    // Page life.
    void onPageShown(const RemoteAssistPageShowOptions& options);
    void onPageClosed();
    void refreshHistory();

    // Own settings and sharing.
    void onEnableRemoteAssistRequested(bool enable);
    void onRefreshCodeFrequencyRequested(RemoteAssistRefreshType type);
    void onVerifyCodeTypeRequested(const RemoteAssistVerifyTypeChange& change);
    void onCustomVerifyCodeRequested(const RemoteAssistCustomCodeData& data);
    void onShareRequested();

    // History.
    void onClearHistoryRequested();
    void onDeleteHistoryItemRequested(const std::string& publisherDeviceId);
    void onFavoriteHistoryItemRequested(const RemoteAssistHistoryItemData& item);
    void onUnfavoriteHistoryItemRequested(const RemoteAssistHistoryItemData& item);

    // Guide.
    void onRemoteAssistGuideShown();
    void onRemoteAssistGuideStepChanged(int32_t step);

    // Smart paste. Returns whether the text is a whole assist id (9 bytes).
    void onSmartClipboardInspectionRequested();
    void onSmartPasteReplaceRequested();
    void onSmartPasteDisableRequested();
    bool onRemoteAssistIdInputChanged(const std::string& text);

    // Connecting.
    void onInputSubmitRequested(const RemoteAssistConnectData& data);
    void onHistoryStartRemoteAssistRequested(const RemoteAssistHistoryStartData& data);
    bool applyStartRequest(const RemoteAssistRouteStartData& data);
    RemoteAssistStartOutcome onStartRemoteAssistRequested(const RemoteAssistStartRequest& request);
    // Also after sign-in, without a second login check.
    RemoteAssistStartOutcome continueStartRequest(const RemoteAssistStartRequest& request);
    void onRecvInputedText(const RemoteAssistPasswordInput& input);
    void onCancelInputPassword();
    void onCancelRemoteControl(const std::string& controlledId);
    void onRemoteControlFinished();

    // Model events.
    void onRemoteAssistSettingsChanged(const RemoteAssistSettingsChangedEvent& event);
    void onSmartPasteRulesChanged(const RemoteAssistSmartPasteRulesChangedEvent& event);
    void onSmartClipboardTextReady(const RemoteAssistSmartClipboardTextReadyEvent& event);
    void onControlResultReady(const RemoteAssistControlResultReadyEvent& event);
    void onShareLinkReady(const RemoteAssistShareLinkReadyEvent& event);
    void onHomeFrameWindowAction(const homeframe::HomeFrameWindowAction& action);
    void onSavedDeviceListChanged(const RemoteAssistSavedDeviceListChangedEvent& event);
    void onSavedDeviceRecentDeleted(const RemoteAssistSavedDeviceRecentDeletedEvent& event);
    void onSavedDeviceRecentCleared(const RemoteAssistSavedDeviceRecentClearedEvent& event);
    void onSavedDeviceHistoryFavorited(const RemoteAssistSavedDeviceHistoryFavoritedEvent& event);
    void onSavedDeviceHistoryUnfavorited(const RemoteAssistSavedDeviceHistoryUnfavoritedEvent& event);
    void onLoginIdentityState(const LoginIdentityState& state);

private:
    void attachModels();
    void subscribeModel(bool connect);
    void subscribeHomeFrame(bool connect);
    void subscribeSavedDevices(bool connect);
    void subscribeLogin(bool connect);
    void detachModels();

    bool smartPasteOn() const;
    // Clears the suggestion; true when there was one.
    bool dropSuggestion();
    void hideSmartPasteCard();
    bool autoFilledIdInPlace() const;
    void clearAutoFilledId();
    void inspectClipboard();
    std::optional<SmartPasteMatch> matchClipboardText(const std::string& text) const;

    void sendSetting(const RemoteAssistSettingRequestData& request);
    // False when the model refused it; for a Start, nothing was started.
    bool requestControl(RemoteAssistControlRequestData request);
    void submit(const RemoteAssistConnectData& data);
    void failAttempt(const RemoteAssistControlResultReadyEvent& event);
    void endAttempt();
    void showHistory(const std::vector<RemoteAssistSavedDevice>& devices);
    bool historyModelOrToast();

    IRemoteAssistPageView* view_ = nullptr;
    IRemoteAssistWindowHost* windowHost_ = nullptr;
    std::shared_ptr<RemoteAssistModel> model_;
    std::shared_ptr<IRemoteAssistSavedDeviceModel> savedDeviceModel_;
    std::weak_ptr<homeframe::HomeFrameModel> homeFrameModel_;
    ILoginIdentityModel* loginModel_ = nullptr;
    LoginIdentityState loginState_;
    std::string pendingVerifyCode_;
    std::string assistId_;
    std::string verifyCode_;
    std::string customCode_;
    int32_t verifyType_ = 0;
    bool hostApproval_ = false;
    bool assistIdReady_ = false;
    bool connecting_ = false;
    bool passwordPromptOpen_ = false;
    bool routeControlledLogin_ = false;
    std::string pendingDeviceId_;
    std::string partnerIdInput_;
    std::string suggestedId_;
    std::string suggestedCode_;
    bool smartPasteDefault_ = true;
    bool autoFilled_ = false;
    bool pageActive_ = false;
    const bool settingsSection_;
    const bool historySection_;
};

}  // namespace client_core::remote_assist
