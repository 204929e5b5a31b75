#pragma once

// The "Remote Assistance" page of the home window. It owns the presenter,
// shows the content in a scroll area, forwards the content's requests to
// the presenter, carries out the presenter's view calls and owns the modal
// prompts of a connection attempt (code prompt, error box). At most one
// code prompt is open; a new one replaces it.
//
// Threading: GUI thread only. The presenter calls the view on the GUI
// thread; prompt signals reach the page queued.

#include <QPointer>
#include <memory>

#include "client_core/homepage/remote_assist/presenter/remote_assist_page_view.h"
#include "client_ui/shell/features/all_device/content_base_view.h"

namespace client_core::remote_assist {
class RemoteAssistPresenter;
}

namespace client_ui::remote_assist {

class PasswordInputWidget;
class RemoteAssistContent;
class RemoteAssistWaitingWidget;

class RemoteAssistPage : public home::ContentBaseView, public client_core::remote_assist::IRemoteAssistPageView {
    Q_OBJECT
public:
    RemoteAssistPage(QWidget* parent, client_core::remote_assist::IRemoteAssistWindowHost* windowHost);
    // A null presenter gives a page that only shows what it is told.
    RemoteAssistPage(QWidget* parent, std::unique_ptr<client_core::remote_assist::RemoteAssistPresenter> presenter);
    ~RemoteAssistPage() override;

    bool applyStartRequest(const QString& id, const QString& code, bool controlledLogin);
    void refreshPage() {}
    void closeContent() override;

    RemoteAssistContent* content() const { return content_; }
    PasswordInputWidget* passwordPrompt() const;
    RemoteAssistWaitingWidget* waitingBox() const;

    // IRemoteAssistPageView
    void showRemoteAssistSettings(const client_core::remote_assist::RemoteAssistSettingsViewData& data) override;
    void showHistoryList(const std::vector<client_core::remote_assist::RemoteAssistHistoryItemData>& items) override;
    void setHistoryLoading(bool loading) override;
    void updateHistoryItem(const client_core::remote_assist::RemoteAssistHistoryItemState& state) override;
    void showFavoriteResult(const client_core::remote_assist::RemoteAssistFavoriteResult& result) override;
    void showNetworkErrorToast() override;
    void setRemoteAssistSwitch(bool on) override;
    void setSettingsEnabled(bool enabled) override;
    void showServerUnreachable() override;
    void showCustomVerifyCodeDialog(const client_core::remote_assist::RemoteAssistCustomCodeDialogData& data) override;
    void showCopiedTip() override;
    void hideCopiedTip() override;
    void copyShareText(const client_core::remote_assist::RemoteAssistShareTextData& data) override;
    void showOperationFailed() override;
    void setPageAvailability(const client_core::remote_assist::RemoteAssistPageAvailability& availability) override;
    void showUserGuide(bool notifyShown, int32_t startStep) override;
    void showPartnerDevice(const client_core::remote_assist::RemoteAssistPartnerData& partner) override;
    void showAlreadyConnecting(const std::string& partnerId) override;
    void startRemoteAssist(const client_core::remote_assist::RemoteAssistConnectData& data) override;
    void showRemoteAssistStartLoginRequired(
        const client_core::remote_assist::RemoteAssistStartRequest& request) override;
    void setConnectLoading(const client_core::remote_assist::RemoteAssistConnectData& data) override;
    void startRemoteAssistFromHistory(const client_core::remote_assist::RemoteAssistPartnerData& partner) override;
    void setConnectEnabled(bool enabled) override;
    void setPartnerIdText(const std::string& text, bool highlight) override;
    void showSmartPasteCard(const client_core::remote_assist::RemoteAssistSmartPasteCardData& data) override;
    void remoteControlFinish() override;
    void showPasswordPrompt(const client_core::remote_assist::RemoteAssistPasswordPromptData& data) override;
    void showPasswordError() override;
    void closePasswordPrompt() override;
    void showWaitingPrompt(const std::string& partnerId) override;
    void closePrompts() override;
    void setCurrentPartner(const client_core::remote_assist::RemoteAssistPartnerData& partner) override;
    void showConnectError(const client_core::remote_assist::RemoteAssistConnectErrorData& error) override;

public Q_SLOTS:
    void onInputSubmitRequested(const QString& id, const QString& code, bool web_assist);
    void onEnableRemoteAssistRequested(bool enable);
    void onRefreshCodeFrequencyRequested(client_core::remote_assist::RemoteAssistRefreshType refresh_type);
    void onVerifyCodeTypeRequested(client_core::remote_assist::RemoteAssistVerifyCodeType verify_type,
                                   bool modify_custom_code);
    void onShareRequested();
    void onRemoteAssistIdInputChanged(const QString& id);
    void onRecvInputedText(const QString& controlled_id, const QString& code);
    void onCancelInputPassword();
    void onCancelRemoteControl(const QString& controlled_id);
    void onErrorFrameClose();
    void onCustomVerifyCodeRequested(int type, const QString& code);
    void onStartRemoteAssistRequested(const QString& id, const QString& code, bool web_assist);
    void onHistoryStartRemoteAssistRequested(const QString& id, const QString& code,
                                             const QString& publisher_device_id);
    void onSmartClipboardInspectionRequested();
    void onSmartPasteReplaceRequested();
    void onSmartPasteDisableRequested();
    void onClearHistoryRequested();
    void onDeleteHistoryItemRequested(const QString& publisher_device_id);
    void onFavoriteHistoryItemRequested(const QString& id, const QString& publisher_device_id, const QString& name);
    void onUnfavoriteHistoryItemRequested(const QString& id, const QString& publisher_device_id);
    void onRemoteAssistGuideShown();
    void onRemoteAssistGuideStepChanged(int step);

private:
    void buildLayout();
    void connectContent();
    void continueStartAfterSignIn(const client_core::remote_assist::RemoteAssistStartRequest& request);

    RemoteAssistContent* content_ = nullptr;
    QPointer<PasswordInputWidget> passwordPrompt_;
    QPointer<RemoteAssistWaitingWidget> waitingBox_;
    std::unique_ptr<client_core::remote_assist::RemoteAssistPresenter> presenter_;
};

}  // namespace client_ui::remote_assist
