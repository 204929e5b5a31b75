#pragma once

// The panel that covers a session window while the controlled device
// installs an upgrade: a spinner, a line of text and a 20-second countdown,
// after which it asks its owner to reconnect. The owner may end the wait
// early with one of three result texts. GUI thread only.

#include <QWidget>

class QTimer;

namespace ui_kit {

class SpinIconWidget;
class ThemedLabel;

class UpgradeLoadingWidget : public QWidget {
    Q_OBJECT
public:
    UpgradeLoadingWidget(QWidget* parent, bool toolWindow);
    ~UpgradeLoadingWidget() override;

    void setWidgetSize(int width, int height) { resize(width, height); }
    void startCountdown(bool windowMaximized);
    // 0 finished, 1 failed, 2 succeeded; other indexes keep the title.
    void showStage(int index);
    void stopAndHide();

    ThemedLabel* titleLabel() const { return title_; }
    ThemedLabel* countdownLabel() const { return countdown_; }
    int secondsLeft() const { return secondsLeft_; }

    static void setTickMsForTesting(int ms);

Q_SIGNALS:
    void sendReconnectTimeOut();

private Q_SLOTS:
    void onTimeout();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpinIconWidget* spinner_;
    ThemedLabel* title_;
    ThemedLabel* countdown_;
    int secondsLeft_ = 20;
    QTimer* timer_ = nullptr;
    bool roundCorners_ = false;
    bool maximized_ = false;
};

}  // namespace ui_kit
