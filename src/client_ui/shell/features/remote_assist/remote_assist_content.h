#pragma once

// The widget that fills the remote-assistance page: the own-device card
// (allow switch, this device's ID and verification code with show/hide, the
// refresh and verification-method buttons, copy & share) and the partner
// card (partner ID entry and connect button). It never talks to models:
// user actions leave as signals, changes come in through the methods the
// page calls. GUI thread only.

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "client_ui/shell/features/remote_assist/remote_assist_metatypes.h"

class QLineEdit;
class QParallelAnimationGroup;
class QTimer;

namespace ui_kit {
class IconTextButton;
class LineEditWidget;
class LoadingButton;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
class ToggleSwitch;
}  // namespace ui_kit

namespace client_ui::remote_assist {

class RemoteAssistHistoryPanel;
class RemoteAssistMenuHelper;
class RemoteAssistSmartPasteWidget;
class RemoteAssistUserGuide;

class RemoteAssistContent : public QWidget {
    Q_OBJECT
public:
    // Without a code-hidden value the choice of the last content in this
    // process holds (initially hidden).
    explicit RemoteAssistContent(QWidget* parent = nullptr, std::optional<bool> codeHidden = std::nullopt);
    ~RemoteAssistContent() override;

    void renderRemoteAssistSettings(const client_core::remote_assist::RemoteAssistSettingsViewData& data);
    void setSettingsEnabled(bool enabled);
    void setPageAvailability(const client_core::remote_assist::RemoteAssistPageAvailability& availability);
    void setRemoteAssistSwitch(bool on);
    void showCopiedTip();
    void hideCopiedTip();
    void copyShareText(const client_core::remote_assist::RemoteAssistShareTextData& data);

    void showPartnerDevice(const client_core::remote_assist::RemoteAssistPartnerData& partner);
    void setPartnerId(const QString& id);
    void setPartnerIdText(const QString& text, bool highlight);
    void setConnectLoading(bool loading);
    bool isConnectLoading() const;
    void setConnectEnabled(bool enabled);
    void setCurrentPartner(const client_core::remote_assist::RemoteAssistPartnerData& partner);
    void clearCurrentPartner();
    QString currentPartnerId() const { return currentPartnerId_; }

    void renderHistory(const std::vector<client_core::remote_assist::RemoteAssistHistoryItemData>& items);
    void setHistoryLoading(bool loading);
    void updateHistoryItem(const QString& id, const QString& publisherDeviceId, int favorite);
    void showSmartPasteCard(const client_core::remote_assist::RemoteAssistSmartPasteCardData& data);
    // Opens the guide at `step` after 300 ms; clicks on the content are
    // blocked until it finishes.
    void showUserGuide(bool notifyShown, int step);

    RemoteAssistHistoryPanel* historyPanel() const { return historyPanel_; }
    RemoteAssistSmartPasteWidget* smartPasteCard() const { return smartPaste_; }
    RemoteAssistUserGuide* userGuide() const;
    bool isPartnerCardAnimating() const { return !runningAnimation_.isNull(); }

    bool isCodeHidden() const { return codeHidden_; }
    QString refreshTypeText(client_core::remote_assist::RemoteAssistRefreshType type) const;
    QString verifyTypeText(client_core::remote_assist::RemoteAssistVerifyCodeType type) const;

Q_SIGNALS:
    void sigInputSubmitRequested(QString id, QString code, bool web_assist);
    void sigEnableRemoteAssistRequested(bool enable);
    void sigRefreshCodeFrequencyRequested(client_core::remote_assist::RemoteAssistRefreshType refresh_type);
    void sigVerifyCodeTypeRequested(client_core::remote_assist::RemoteAssistVerifyCodeType verify_type,
                                    bool modify_custom_code);
    void sigShareRequested();
    void sigRemoteAssistIdInputChanged(QString id);
    void sigHistoryStartRemoteAssistRequested(QString id, QString code, QString publisher_device_id);
    void sigClearHistoryRequested();
    void sigDeleteHistoryItemRequested(QString publisher_device_id);
    void sigFavoriteHistoryItemRequested(QString id, QString publisher_device_id, QString name);
    void sigUnfavoriteHistoryItemRequested(QString id, QString publisher_device_id);
    void sigSmartClipboardInspectionRequested();
    void sigSmartPasteReplaceRequested();
    void sigSmartPasteDisableRequested();
    void sigRemoteAssistGuideShown();
    void sigRemoteAssistGuideStepChanged(int step);

public Q_SLOTS:
    void onSwitchCodeState();
    void onTextChanged(const QString& text);
    void onConnBtnClicked();
    void onSetRefreshCodeFrequency(client_core::remote_assist::RemoteAssistRefreshType type);
    void onSetVerifyCodeType(client_core::remote_assist::RemoteAssistVerifyCodeType type);
    void onModifyCustomizeCode();
    void onCodeEditBtnClicked();
    // Back to the rendered method after a choice was abandoned.
    void refreshVerifyTypeButtonText();
    void onVerifyTypeBtnClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildOwnDeviceCard();
    void buildPartnerCard();
    void applyCodeDisplay(bool hidden);
    void paintCodeDots();
    void setOwnDeviceId(const QString& id);
    void setCode(const QString& code);
    void createCustomCodeState();
    static QRect globalRect(QWidget* widget);
    void removeCopiedTip();
    void highlightPartnerId();
    void clearPartnerIdHighlight();
    void connectHistoryPanel();
    void onHistoryDelete(const QString& id);
    void onHistoryFavorite(const QString& id, const QString& name);
    void onHistoryUnfavorite(const QString& id);
    void onHistoryClearAll();
    void relayoutPartnerCard(int cardHeight, bool animated);
    void animatePartnerCard(int separatorY, int panelY, int targetHeight);
    void openUserGuide(int step);
    void onGuideFinished();

    QWidget* localWidget_ = nullptr;
    ui_kit::ThemedLabel* localTitle_ = nullptr;
    ui_kit::ThemedLabel* doubleConfirm_ = nullptr;
    ui_kit::ThemedLabel* enableLabel_ = nullptr;
    ui_kit::ToggleSwitch* switch_ = nullptr;
    ui_kit::ThemedLabel* unavailable_ = nullptr;
    ui_kit::ThemedLabel* idTitle_ = nullptr;
    ui_kit::ThemedLabel* codeTypeLabel_ = nullptr;
    ui_kit::ThemedLabel* noPasswordMode_ = nullptr;
    ui_kit::IconTextButton* verifyTypeBtn_ = nullptr;
    ui_kit::ThemedLabel* idLabel_ = nullptr;
    QLineEdit* codeEdit_ = nullptr;
    ui_kit::SvgPushButton* codeBtn_ = nullptr;
    ui_kit::SvgPushButton* editBtn_ = nullptr;
    ui_kit::TextPushButton* copyBtn_ = nullptr;
    ui_kit::ThemedLabel* needAllow_ = nullptr;
    ui_kit::ThemedLabel* freshLabel_ = nullptr;
    QWidget* customCodeState_ = nullptr;

    QWidget* remoteWidget_ = nullptr;
    ui_kit::LineEditWidget* remoteIdEdit_ = nullptr;
    ui_kit::LoadingButton* connBtn_ = nullptr;
    QWidget* historySeparator_ = nullptr;
    RemoteAssistHistoryPanel* historyPanel_ = nullptr;
    RemoteAssistSmartPasteWidget* smartPaste_ = nullptr;
    QPointer<QParallelAnimationGroup> runningAnimation_;
    QWidget* partnerHighlight_ = nullptr;
    QString savedEntryStyle_;
    QTimer* highlightTimer_ = nullptr;
    bool suppressInputSignal_ = false;
    QString currentPartnerId_;

    QString ownDeviceId_;
    QString code_;
    client_core::remote_assist::RemoteAssistRefreshType refreshType_ =
        client_core::remote_assist::RemoteAssistRefreshType::AfterEachSession;
    client_core::remote_assist::RemoteAssistVerifyCodeType verifyType_ =
        client_core::remote_assist::RemoteAssistVerifyCodeType::Temporary;
    bool codeButtonsEnabled_ = true;
    bool available_ = true;
    bool historyAvailable_ = true;
    bool codeHidden_ = true;

    std::unique_ptr<RemoteAssistMenuHelper> menuHelper_;  // only while a menu is open
    QPointer<QWidget> copiedTip_;
    QElapsedTimer copiedShownClock_;
    QTimer* copiedTimer_ = nullptr;
    QPointer<RemoteAssistUserGuide> guide_;
    QPointer<QWidget> guideCover_;
};

}  // namespace client_ui::remote_assist
