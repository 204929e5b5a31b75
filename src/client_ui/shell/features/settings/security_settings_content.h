#pragma once

// The Security tab of the settings page: same-account control, remote
// assistance on or off, how an assistance partner must verify (connect
// type, code type, custom code), file transfer during assistance, and the
// client lock with its security password and three automatic locks. A view
// of the security settings presenter, which it owns: clicks become
// presenter calls, and every record the presenter sends is shown without
// calling it back. The lock switches only ask when turned on; they show on
// once a record says so.
//
// Threading: GUI thread only. Prompts and PIN boxes hold a guarded pointer
// to the view and do nothing once it is gone.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "client_core/homepage/settings/security/security_settings_presenter.h"

class QFrame;
class QVBoxLayout;

namespace ui_kit {
class LegacyComboBox;
class SvgLabel;
class TextPushButton;
class ThemedLabel;
class ToggleSwitch;
}  // namespace ui_kit

namespace client_ui::settings {

class SecuritySettingsContent : public QWidget, public client_core::settings::ISecuritySettingsView {
    Q_OBJECT
public:
    explicit SecuritySettingsContent(QWidget* parent = nullptr);
    // For tests: a presenter of their own.
    SecuritySettingsContent(std::unique_ptr<client_core::settings::SecuritySettingsPresenter> presenter,
                            QWidget* parent);
    ~SecuritySettingsContent() override;

    void refresh();
    // The presenter's re-query of the assistance settings, on the next turn
    // of the event loop (dropped with the view).
    void scheduleRefresh();

    // ISecuritySettingsView
    void updateSecuritySettings(const client_core::settings::SecuritySettingsData& data) override;
    void showClientLockLoginRequired() override;
    void showModifyPinWindow(bool hasPin) override;
    void showSetPinForStartupAutoLock() override;
    void showSetPinForHideAutoLock() override;
    void showSameAccountControlLoginRequired(bool enable) override;
    void showSameAccountControlFailed() override;
    void showRemoteAssistUnavailable() override;
    void showCustomVerifyCodeDialog(int verifyType, bool modify) override;

    const client_core::settings::SecuritySettingsData& shownData() const { return data_; }
    int remoteVerifyFolderState() const;

public Q_SLOTS:
    void onClientLockEnabledSwitchValueChanged(bool enable);
    void onClientLockEnabledTurnOnClick();
    void onAutoLockSwitchValueChanged(bool enable);
    void onAutoLockTurnOnClick();
    void onStartupAutoLockSwitchValueChanged(bool enable);
    void onStartupAutoLockTurnOnClick();
    void onHideAutoLockSwitchValueChanged(bool enable);
    void onHideAutoLockTurnOnClick();
    void onModifyPasswordClicked();
    void onRemoteAssistSwitchValueChanged(bool enable);
    void onClipboardInAssistSwitchValueChanged(bool enable);
    void onSameAccountControlSwitchValueChanged(bool enable);
    void onCustomizeCodeEditBtnClicked();
    void onRemoteVerifyComboBoxSizeChanged();
    void onRemoteVerifyComboBoxIndexChanged(int index);
    void onRemoteAssistConfirmTypeSizeChanged();
    void onRemoteAssistConfirmTypeIndexChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    void connectControls();
    void setSwitch(ui_kit::ToggleSwitch* toggle, ui_kit::ThemedLabel* state, bool on);
    void setRemoteVerifyWidgetFolder(int state);
    void setClientLockSectionExpanded(bool expanded, bool enabled);
    void showConnectTypeExplanation(int connectType);
    void updateClientLockImage();
    void updateContentHeight();
    void showPinSetBadge(bool show);
    void alignCombo(ui_kit::LegacyComboBox* combo, int y);
    QWidget* pinHost();

    std::unique_ptr<client_core::settings::SecuritySettingsPresenter> presenter_;
    client_core::settings::SecuritySettingsData data_;
    int headerMouseState_ = 0;  // 0 normal, 1 hover, 2 pressed
    QVBoxLayout* layout_ = nullptr;
    QList<QWidget*> cards_;

    ui_kit::ToggleSwitch* sameAccountSwitch_ = nullptr;
    ui_kit::ThemedLabel* sameAccountState_ = nullptr;
    ui_kit::ToggleSwitch* remoteAssistSwitch_ = nullptr;
    ui_kit::ThemedLabel* remoteAssistState_ = nullptr;
    QWidget* verifyCard_ = nullptr;
    ui_kit::ThemedLabel* verifyTitle_ = nullptr;
    ui_kit::ThemedLabel* connectTypeText_ = nullptr;
    ui_kit::LegacyComboBox* connectTypeCombo_ = nullptr;
    QFrame* line2_ = nullptr;
    ui_kit::ThemedLabel* codeTypeLabel_ = nullptr;
    ui_kit::LegacyComboBox* codeTypeCombo_ = nullptr;
    QFrame* line3_ = nullptr;
    ui_kit::ThemedLabel* customCodeTitle_ = nullptr;
    ui_kit::TextPushButton* customCodeButton_ = nullptr;
    ui_kit::ToggleSwitch* clipboardSwitch_ = nullptr;
    ui_kit::ThemedLabel* clipboardState_ = nullptr;
    QWidget* lockContainer_ = nullptr;
    QFrame* lockHeader_ = nullptr;
    ui_kit::ToggleSwitch* clientLockSwitch_ = nullptr;
    ui_kit::ThemedLabel* clientLockState_ = nullptr;
    QList<QWidget*> lockRows_;  // the seven widgets under the header
    QWidget* passwordRow_ = nullptr;
    ui_kit::TextPushButton* passwordButton_ = nullptr;
    ui_kit::ToggleSwitch* autoLockSwitch_ = nullptr;
    ui_kit::ThemedLabel* autoLockState_ = nullptr;
    ui_kit::ToggleSwitch* startupLockSwitch_ = nullptr;
    ui_kit::ThemedLabel* startupLockState_ = nullptr;
    ui_kit::ToggleSwitch* hideLockSwitch_ = nullptr;
    ui_kit::ThemedLabel* hideLockState_ = nullptr;
    QWidget* pinBadge_ = nullptr;
    ui_kit::SvgLabel* pinBadgeIcon_ = nullptr;
};

}  // namespace client_ui::settings
