#pragma once

// The "Security Status" popup of a session window: the controlled
// machine's private screen (off, screensaver, display off), device mute and
// auto lock, with a badge that says whether everything available is on.
// The panel only shows the state it is given and reports the user's changes
// through its signals; applying a state raises none of them.
//
// GUI thread only.

#include <QVector>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ui_kit {
class AutoWrapLabel;
class LegacyComboBox;
class SingleLineOpticallyAlignedLabel;
class SvgLabel;
class ToggleSwitch;
}  // namespace ui_kit

namespace video_decisions {
struct PrivacyPanelState;
}

namespace client_ui::video_ui {

struct PrivacyPanelState {
    bool privateScreenSupported = false;
    bool screensaverAvailable = false;
    bool displayOffAvailable = false;
    bool muteSupported = false;
    bool muteOn = false;
    bool autoLockSupported = false;
    bool autoLockOn = false;
    int privateScreen = 0;  // 0 off, 1 screensaver, 2 display off
    bool attention = false;

    // From the presenter's summary.
    static PrivacyPanelState from(const video_decisions::PrivacyPanelState& state);
};

class PrivacyPanel : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPanel(QWidget* parent = nullptr);

    void applyState(const PrivacyPanelState& state);

    // For checks: the combo's rows and their type codes, the current row,
    // the texts shown, the badge.
    QStringList typeRows() const;
    const QVector<int>& typeCodes() const { return typeCodes_; }
    int currentTypeRow() const;
    QString typeDescription() const;
    QString muteDescription() const;
    QString muteStateText() const;
    QString autoLockStateText() const;
    QString autoLockDescription() const;
    int attention() const { return attention_; }
    QString badgeText() const;
    ui_kit::LegacyComboBox* typeCombo() const { return typeCombo_; }
    ui_kit::ToggleSwitch* muteSwitch() const { return muteSwitch_; }
    ui_kit::ToggleSwitch* autoLockSwitch() const { return autoLockSwitch_; }

Q_SIGNALS:
    void windowClosed();
    void sigPrivateScreenTypeChanged(int type);
    void sigMuteToggled(bool mute);
    void sigAutoLockToggled(bool enable);

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        ui_kit::AutoWrapLabel* description = nullptr;
        ui_kit::SingleLineOpticallyAlignedLabel* stateText = nullptr;
        ui_kit::ToggleSwitch* toggle = nullptr;
    };
    Row buildRow(const QString& icon, const QString& title, const QString& description, QWidget* control);
    Row buildSwitchRow(const QString& icon, const QString& title, const QString& description);
    QWidget* insetSeparator();
    void rebuildTypeItems(bool screensaver, bool displayOff);
    void ensureTypeItem(int code);
    void setAttention(int flag);
    void fitHeightToContents();

    QVBoxLayout* layout_;
    ui_kit::SingleLineOpticallyAlignedLabel* title_;
    QWidget* badge_;
    ui_kit::SingleLineOpticallyAlignedLabel* badgeText_;
    ui_kit::SvgLabel* badgeIcon_;
    ui_kit::LegacyComboBox* typeCombo_;
    Row typeRow_;
    Row muteRow_;
    Row autoLockRow_;
    ui_kit::ToggleSwitch* muteSwitch_;
    ui_kit::ToggleSwitch* autoLockSwitch_;
    int attention_ = 1;
    int leftBlockWidth_ = 144;
    QVector<int> typeCodes_;
};

}  // namespace client_ui::video_ui
