#pragma once

// The round buttons in the middle of an offline device's desktop picture:
// the power-on button, the power-on progress (a spinner, then a countdown
// once the command went out) and the countdown of a device updating itself
// while offline. They only show time and report their end; the picture
// creates, places and removes them.
//
// Threading: GUI thread only; the countdowns are Qt timers of that thread.

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "client_ui/uikit/widgets/animation/scale_animation_widget.h"

class QTimer;

namespace ui_kit {
class SpinIconWidget;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::device_data {

// "mm:ss" of a time of day built from 00:00:00 plus the seconds.
QString minuteSecondText(int seconds);

class RemoteBootButton : public ui_kit::ScaleAnimationWidget {
    Q_OBJECT
    Q_PROPERTY(double scaleRatio READ scaleRatio WRITE setScaleRatio)

public:
    explicit RemoteBootButton(QWidget* parent = nullptr);

    void setDeviceId(const QString& deviceId) { deviceId_ = deviceId; }
    double scaleRatio() const { return scaleRatio_; }
    void setScaleRatio(double ratio);

Q_SIGNALS:
    void sigRemoteBootClicked();

protected:
    void onClicked() override;
    void updateVisualState(int status) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    QString deviceId_;
    double scaleRatio_ = 1.0;
};

// Shows only the spinner until the wake result arrives or a countdown is
// resumed; then counts down from the total (119 s for 0 or less).
class RemoteBootLoadingButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultSeconds = 119;

    RemoteBootLoadingButton(int countdownSeconds, QWidget* parent = nullptr);

    void setWakeResult(bool commandSent, int errorCode);
    // Resumes a countdown that started `elapsed` seconds ago; refused outside
    // 0..total.
    void startCountdownFrom(int64_t elapsed);
    int remainingSeconds() const { return remaining_; }
    bool commandSent() const { return commandSent_; }
    QString captionText() const;
    ui_kit::ThemedLabel* timeLabel() const { return text_; }

Q_SIGNALS:
    void sigRemoteBootTimeout(bool timeout, int error_code);

public Q_SLOTS:
    void onTimerOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startCountdown();

    ui_kit::ThemedLabel* text_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    QTimer* timer_ = nullptr;
    QPixmap background_;
    int total_ = kDefaultSeconds;
    int remaining_ = kDefaultSeconds;
    bool commandSent_ = false;
    int errorCode_ = 0;
};

// Counts the two minutes a device is given to come back after updating
// itself while offline.
class IdleUpgradingButton : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTotalSeconds = 120;

    IdleUpgradingButton(int64_t startTime, const QString& deviceId, QWidget* parent = nullptr);

    void setStartTime(int64_t startTime);
    int remainingSeconds() const { return remaining_; }
    QString captionText() const;
    ui_kit::ThemedLabel* timeLabel() const { return text_; }

Q_SIGNALS:
    void sigIdleUpgradingTimeout();

public Q_SLOTS:
    void onTimerOut();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void computeRemaining();

    ui_kit::ThemedLabel* text_ = nullptr;
    ui_kit::SpinIconWidget* spinner_ = nullptr;
    QTimer* timer_ = nullptr;
    QPixmap background_;
    int64_t startTime_ = 0;
    QString deviceId_;
    int remaining_ = kTotalSeconds;
};

}  // namespace client_ui::device_data
