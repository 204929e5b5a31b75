#pragma once

// The two cards the side panel may show above its sections.
//
// SigtranOfflineCard: the signalling server is unreachable. It shows the
// error code and a reconnect button that counts down from 15 seconds and
// then asks for a reconnect by itself; after every request a "Connecting"
// box stands in for the button for three seconds, then the countdown starts
// again. The card only asks (reconnectSignalServerRequested); the panel
// presenter reconnects.
//
// ControlledMessageCard: other devices control this machine and the
// controlled-session window is collapsed into the panel; a click fades its
// text and asks for the window to expand again. Its background is lighter
// under the pointer and darker while pressed.
//
// Threading: GUI thread only.

#include "client_ui/uikit/widgets/animation/animation_anchor_widget.h"

class QLabel;
class QPushButton;
class QTimer;
class QPropertyAnimation;

namespace client_ui::device_manager {

class SigtranConnectingLabel;

class SigtranOfflineCard : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT

public:
    static constexpr int kCountdownSeconds = 15;
    static constexpr int kConnectingMs = 3000;

    explicit SigtranOfflineCard(QWidget* parent = nullptr);

    void setStatus(bool connected, int code);
    int countdown() const { return countdown_; }
    QString buttonText() const;
    QString codeText() const;
    bool isConnectingShown() const;
    // The connecting box (null until the first reconnect request).
    SigtranConnectingLabel* connectingLabel() const { return connecting_; }

Q_SIGNALS:
    void reconnectSignalServerRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void onRetryButtonClicked();
    void onRetryTimerTimeout();
    void setConnecting(bool on);

    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* reconnect_ = nullptr;
    SigtranConnectingLabel* connecting_ = nullptr;
    QTimer* retryTimer_ = nullptr;
    int countdown_ = kCountdownSeconds;
};

class ControlledMessageCard : public ui_kit::AnimationAnchorWidget {
    Q_OBJECT
    Q_PROPERTY(double textOpacity READ textOpacity WRITE setTextOpacity)

public:
    explicit ControlledMessageCard(QWidget* parent = nullptr);

    void setControllerCount(int count);
    void setTextShown(bool animated, bool shown);
    double textOpacity() const { return textOpacity_; }
    void setTextOpacity(double opacity);

Q_SIGNALS:
    void controlledExpandRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void fadeText(bool in);
    void setMouseState(int state);

    QLabel* title_ = nullptr;
    QLabel* count_ = nullptr;
    QPropertyAnimation* animation_ = nullptr;
    double textOpacity_ = 1.0;
    bool fadingIn_ = false;
    int mouseState_ = 0;  // ui_kit::WindowMouseStatus
};

}  // namespace client_ui::device_manager
