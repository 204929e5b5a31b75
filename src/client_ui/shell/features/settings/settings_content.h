/*
 * Takes the user's actions in at the slots and gets state back through the IGeneralSettingsView
 * overrides. The broad path back is updateGeneralSettings, where one data struct sets the
 * switches, the texts beside them, the folder path and the close choice; the other overrides each
 * show a single message, window or state. A keep-awake change also leaves as the preventSleep
 * signal, which travels through the tabs and the settings page to the home window.
 */
#pragma once

// The General tab of the settings page: cards for start-up and remote boot,
// keeping the computer awake, the file drop overlay, the smart clipboard,
// the folder for received files, what closing the window does, and identity
// verification. A view of the general settings presenter, which it owns.
//
// Threading: GUI thread only.

#include "client_core/homepage/settings/general/presenter/general_settings_presenter.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

namespace ui_kit {
class HtmlLabel;
class LegacyComboBox;
class SvgPushButton;
class TextPushButton;
class ThemedLabel;
class ToggleSwitch;
class TransparentTextButton;
}  // namespace ui_kit

namespace client_ui::settings {

// QWidget has to stay the first base, because moc requires the QObject-derived class to come first
// under multiple inheritance.
class SettingsContent : public QWidget, public client_core::settings::IGeneralSettingsView {
    Q_OBJECT
public:
    explicit SettingsContent(QWidget* parent = nullptr);
    // For tests: a presenter of their own.
    SettingsContent(std::unique_ptr<client_core::settings::GeneralSettingsPresenter> presenter, QWidget* parent);
    ~SettingsContent() override;

    // May be called repeatedly: the start-up card is taller when its remote boot line wraps, and a
    // second refresh must not add that growth again.
    void refresh();
    void refreshAuthInfo();

    // IGeneralSettingsView
    void updateGeneralSettings(const client_core::settings::GeneralSettingsData& settings) override;
    void notifyPreventSleep(bool prevent) override;
    void showRemoteBootUnsupported(bool networkCardUnsupported) override;
    void showRemoteBootSetupGuide() override;
    void openRemoteBootSetup() override;
    void notifyRemoteBootSetFailed() override;
    // The button's right edge stays 16 inside the 600-wide card, so a new text width moves its
    // left edge. It is disabled while verified.
    void setRealnameAuthState(bool verified) override;
    void showRealNameAuth() override;
    void showAuthLoginRequired() override;
    void showRemoteBootSettingsLoginRequired() override;
    void showRemoteBootStartAssistLoginRequired() override;

    // Named children, for the tests.
    ui_kit::ToggleSwitch* autoStartSwitch() const { return autoStartSwitch_; }
    // A click while this is off only starts a request and leaves it off; a click while it is on
    // turns the setting off directly.
    ui_kit::ToggleSwitch* remoteBootSwitch() const { return remoteBootSwitch_; }
    ui_kit::ToggleSwitch* preventSleepSwitch() const { return preventSleepSwitch_; }
    // Follows the stored setting although its card stays hidden.
    ui_kit::ToggleSwitch* autoUpdateSwitch() const { return autoUpdateSwitch_; }
    ui_kit::ToggleSwitch* dragDropSwitch() const { return dragDropSwitch_; }
    ui_kit::ToggleSwitch* smartClipboardSwitch() const { return smartClipboardSwitch_; }
    ui_kit::LegacyComboBox* closeOptionCombo() const { return closeOption_; }
    // A long path is shortened here with an ellipsis, so read the full path from the tool tip, not
    // from text().
    ui_kit::ThemedLabel* receivePathLabel() const { return pathLabel_; }
    ui_kit::SvgPushButton* editPathButton() const { return editPathBtn_; }
    ui_kit::SvgPushButton* openPathButton() const { return openPathBtn_; }
    ui_kit::TextPushButton* authButton() const { return authBtn_; }
    QWidget* autoRunCard() const { return autoRunCard_; }
    // The folder dialog (tests answer it without a dialog).
    void setFolderChooser(std::function<QString(const QString& start)> chooser) { chooseFolder_ = std::move(chooser); }

Q_SIGNALS:
    // 1 for on, 0 for off: two clicks starting from off send 1, then 0.
    void preventSleep(int prevent);
    void sigSetRemoteBootFailed();

public Q_SLOTS:
    void onAutoStartSwitchValueChanged(bool enable);
    void onPreventSleepSwitchValueChanged(bool enable);
    void onAutoUpdateSwitchValueChanged(bool enable);
    // Returns only after the folder chooser has closed, so the home window can be hidden in the
    // meantime; that closes the chooser and drops the pick.
    void onEditFileRecvPath();
    void onOpenFileRecvPath();
    void onDragDropOverlaySwitchValueChanged(bool enable);
    void onSmartClipboardSwitchValueChanged(bool enable);
    void onRemoteBootSettings();
    void onSwitchRemoteBoot(bool enable, std::string source);
    void onRemoteBootSuccess(std::string source);
    void onRemoteBootBtnClicked();
    void onStartRemoteBootSetting();
    void onCompleteRemoteBootSetting();
    void onSetRemoteBootFailed();

private:
    void buildForm();
    // Cards sit 4 apart, so a taller card pushes down those below it: after a first card of 144
    // the second starts at 148, and after its 72 the third starts at 224.
    void stackCards();
    // Takes a switch together with the label beside it, so the on or off text cannot drift from
    // the switch.
    void setSwitch(ui_kit::ToggleSwitch* toggle, ui_kit::ThemedLabel* state, bool on);
    // The home window's sign-in prompt; once signed in, `afterSignIn` runs
    // on the presenter while this view lives.
    void showLoginPrompt(const QString& title, const QString& content, const QString& source,
                         void (client_core::settings::GeneralSettingsPresenter::*afterSignIn)());

    // Destroyed before the QWidget base deletes the child controls, so during teardown the
    // controls outlive the presenter.
    std::unique_ptr<client_core::settings::GeneralSettingsPresenter> presenter_;
    QString receivePath_;
    std::function<QString(const QString&)> chooseFolder_;
    QList<QWidget*> cards_;
    QWidget* autoRunCard_ = nullptr;
    ui_kit::ToggleSwitch* autoStartSwitch_ = nullptr;
    ui_kit::ThemedLabel* autoStartState_ = nullptr;
    ui_kit::ThemedLabel* remoteTitle_ = nullptr;
    ui_kit::HtmlLabel* remoteInfo_ = nullptr;
    ui_kit::TransparentTextButton* remoteAssistBtn_ = nullptr;
    ui_kit::ToggleSwitch* remoteBootSwitch_ = nullptr;
    ui_kit::ThemedLabel* remoteBootState_ = nullptr;
    ui_kit::ToggleSwitch* preventSleepSwitch_ = nullptr;
    ui_kit::ThemedLabel* preventSleepState_ = nullptr;
    ui_kit::ToggleSwitch* autoUpdateSwitch_ = nullptr;
    ui_kit::ThemedLabel* autoUpdateState_ = nullptr;
    ui_kit::ToggleSwitch* dragDropSwitch_ = nullptr;
    ui_kit::ThemedLabel* dragDropState_ = nullptr;
    ui_kit::ToggleSwitch* smartClipboardSwitch_ = nullptr;
    ui_kit::ThemedLabel* smartClipboardState_ = nullptr;
    ui_kit::ThemedLabel* pathLabel_ = nullptr;
    ui_kit::SvgPushButton* editPathBtn_ = nullptr;
    ui_kit::SvgPushButton* openPathBtn_ = nullptr;
    ui_kit::LegacyComboBox* closeOption_ = nullptr;
    ui_kit::TextPushButton* authBtn_ = nullptr;
    QWidget* authCard_ = nullptr;
};

}  // namespace client_ui::settings
