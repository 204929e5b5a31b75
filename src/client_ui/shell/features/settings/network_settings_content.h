#pragma once

// The Network tab of the settings page: the proxy card (no proxy, the
// system's proxy, or a manual HTTP or SOCKS5 proxy that can be tested,
// enabled and disabled). A passive view of the network settings presenter,
// which it owns: every user action is one presenter call, every presenter
// call becomes widget states, a toast or a box.
//
// Threading: GUI thread only.

#include "client_core/homepage/settings/network/network_settings_presenter.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QComboBox;
class QFrame;

namespace ui_kit {
class LegacyComboBox;
class LineEditWidget;
class SpinIconWidget;
class SvgPushButton;
class TextPushButton;
}  // namespace ui_kit

namespace client_ui::settings {

class NetworkSettingsContent : public QWidget, public client_core::settings::INetworkSettingsView {
    Q_OBJECT
public:
    explicit NetworkSettingsContent(QWidget* parent = nullptr);
    // For tests: a presenter over a model of their own.
    NetworkSettingsContent(std::unique_ptr<client_core::settings::NetworkSettingsModel> model, QWidget* parent);
    ~NetworkSettingsContent() override;

    // INetworkSettingsView
    void renderState(const client_core::settings::NetworkSettingsViewState& state) override;
    void showNotice(int32_t kind) override;
    void showError(int32_t kind) override;
    void confirmDisable(int32_t restoreMode) override;

    client_core::settings::NetworkProxyForm collectForm() const;
    client_core::settings::NetworkSettingsPresenter* presenter() const { return presenter_.get(); }

    // Named children, for the tests.
    ui_kit::LegacyComboBox* modeCombo() const { return modeCombo_; }
    ui_kit::LegacyComboBox* protocolCombo() const { return protocolCombo_; }
    ui_kit::LineEditWidget* hostEdit() const { return hostEdit_; }
    ui_kit::LineEditWidget* portEdit() const { return portEdit_; }
    ui_kit::LineEditWidget* userEdit() const { return userEdit_; }
    ui_kit::LineEditWidget* passwordEdit() const { return passwordEdit_; }
    ui_kit::TextPushButton* testButton() const { return testBtn_; }
    ui_kit::TextPushButton* enableButton() const { return enableBtn_; }
    ui_kit::TextPushButton* disableButton() const { return disableBtn_; }
    QWidget* formContainer() const { return form_; }
    QWidget* enabledBadge() const { return badge_; }
    QWidget* lastMessage() const;

public Q_SLOTS:
    void onModeChanged(int index);
    void onTestClicked();
    void onEnableClicked();
    void onDisableClicked();
    void onFormFieldChanged();

private:
    void setupUi();
    void applyForm(const client_core::settings::NetworkProxyForm& form);
    void applyState(const client_core::settings::NetworkSettingsViewState& state);
    void togglePasswordVisible();
    void showMessage(QWidget* box);

    std::unique_ptr<client_core::settings::NetworkSettingsPresenter> presenter_;
    client_core::settings::NetworkSettingsViewState state_;
    ui_kit::LegacyComboBox* modeCombo_ = nullptr;
    ui_kit::LegacyComboBox* protocolCombo_ = nullptr;
    ui_kit::LineEditWidget* hostEdit_ = nullptr;
    ui_kit::LineEditWidget* portEdit_ = nullptr;
    ui_kit::LineEditWidget* userEdit_ = nullptr;
    ui_kit::LineEditWidget* passwordEdit_ = nullptr;
    ui_kit::SvgPushButton* eyeBtn_ = nullptr;
    ui_kit::TextPushButton* testBtn_ = nullptr;
    QWidget* testLoading_ = nullptr;
    ui_kit::SpinIconWidget* testSpinner_ = nullptr;
    ui_kit::TextPushButton* enableBtn_ = nullptr;
    ui_kit::TextPushButton* disableBtn_ = nullptr;
    QWidget* form_ = nullptr;
    QFrame* separator_ = nullptr;
    ui_kit::SpinIconWidget* headerSpinner_ = nullptr;
    QWidget* badge_ = nullptr;
    QPointer<QWidget> message_;
};

}  // namespace client_ui::settings
