#pragma once

// The 32-pixel bar a session window shows instead of its title bar in mini
// mode: the screen icon, the device name, and the switch-screen, pin,
// exit-mini, minimise and close buttons. It only shows state and raises
// signals; the window decides what they do.
//
// Threading: GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class SvgPushButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

class MiniWindowChrome : public QWidget {
    Q_OBJECT

public:
    explicit MiniWindowChrome(QWidget* parent);

    void setScreenIcon(bool logo, bool virtualScreen);
    void hideScreenIcon();
    void setDeviceName(const QString& name);
    void setReturnToMainWindow(bool returnToMain);
    void setSwitchScreenVisible(bool visible);
    void setPinned(bool pinned);
    // The widgets dragging on which moves the window.
    QList<QWidget*> titleBarWidgets() const;

    ui_kit::ThemedLabel* nameLabel() const { return name_; }
    ui_kit::SvgPushButton* switchScreenButton() const { return switchScreen_; }
    ui_kit::SvgPushButton* pinButton() const { return pin_; }
    ui_kit::SvgPushButton* closeButton() const { return close_; }
    ui_kit::SvgLabel* separator() const { return separator_; }
    ui_kit::SvgLabel* screenIcon() const { return icon_; }
    QString pinToolTip() const { return pinToolTip_; }
    QString closeToolTip() const { return closeToolTip_; }

Q_SIGNALS:
    void sigSwitchScreenClicked();
    void sigPinTopClicked();
    void sigExitMiniClicked();
    void sigMinClicked();
    void sigCloseClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshNameLabel();

    ui_kit::SvgLabel* icon_;
    ui_kit::ThemedLabel* name_;
    ui_kit::SvgLabel* separator_;
    ui_kit::SvgPushButton* switchScreen_;
    ui_kit::SvgPushButton* pin_;
    ui_kit::SvgPushButton* exitMini_;
    ui_kit::SvgPushButton* minimize_;
    ui_kit::SvgPushButton* close_;
    QString deviceName_;
    QString pinToolTip_;
    QString closeToolTip_;
};

}  // namespace client_ui::video_ui
