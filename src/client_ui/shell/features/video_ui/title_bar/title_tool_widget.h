#pragma once

// The right-hand buttons of a session window's title bar: microphone, the
// session menu's entry, minimise, maximise/restore and close. Turns their
// clicks into signals; the title bar forwards them to the session window.
//
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class MenuEntryButton;
class SvgPushButton;
}  // namespace ui_kit

namespace client_ui::video_ui {

class MicrophoneAnimationButton;

class TitleToolWidget : public QWidget {
    Q_OBJECT
public:
    explicit TitleToolWidget(QWidget* parent);

    void setMaxState(bool maximized);
    void setCloseIcon(const QString& prefix);
    void setMenuButtonVisible(bool visible);
    void setMenuButtonEnabled(bool enabled);
    void onMenuClosed();
    // Bottom-right corner of the menu button, in global coordinates.
    QPoint menuButtonAnchor() const;
    void hideMicrophone();
    void setMicrophoneSupported(bool supported);
    void setMicrophoneEnabled(bool enabled);
    void setMicrophoneActive(bool active);
    // Input level from 0 to 1.
    void setMicrophoneLevel(float level);
    // Shows the microphone's page by its index (mute, unmute, disabled).
    void setMicrophoneCurrentIndex(int index);
    void resetWindowButtons();

    bool normalState() const { return normalState_; }
    ui_kit::MenuEntryButton* menuButton() const { return menuBtn_; }
    ui_kit::SvgPushButton* maxButton() const { return maxBtn_; }
    ui_kit::SvgPushButton* closeButton() const { return closeBtn_; }
    MicrophoneAnimationButton* microphoneButton() const { return microphoneBtn_; }

Q_SIGNALS:
    void minBtnClicked();
    void maxBtnClicked(bool normal);
    void closeBtnClicked();
    void showMenuEntryBtn();
    void btnMicrophoneClicked(bool mute);

private:
    void updateFixedSize();
    void onMaxClicked();

    MicrophoneAnimationButton* microphoneBtn_;
    ui_kit::MenuEntryButton* menuBtn_;
    ui_kit::SvgPushButton* minBtn_;
    ui_kit::SvgPushButton* maxBtn_;
    ui_kit::SvgPushButton* closeBtn_;
    bool normalState_ = true;
};

}  // namespace client_ui::video_ui
