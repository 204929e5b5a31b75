#pragma once

// Small widgets of the session window's title bar: the connection status
// (signal icon with the quality of the link, and the session time; a click
// on the icon opens the statistics panel) and the privacy status (safe or
// unsafe icon; a click opens the privacy panel). The title bar places and
// feeds them.
//
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class SvgLabel;
class SvgSelectChangeButton;
class ThemedLabel;
}  // namespace ui_kit

namespace client_ui::video_ui {

// Quality level of a link: the delay's (below 100 ms good, above 150 ms
// poor) raised by the loss (rounded up to a tenth of a percent: 5 % fair,
// 10 % poor).
int connectionLevel(int delayMs, double lossRatio);

class ConnectionStatusWidget : public QWidget {
    Q_OBJECT
public:
    ConnectionStatusWidget(int windowKind, QWidget* parent = nullptr);

    void setConnectedSeconds(unsigned seconds);
    QPoint signalButtonAnchor() const;
    void refreshSignalButtonHover();
    int signalLevel() const { return level_; }
    QString timeText() const;

Q_SIGNALS:
    void signalBtnClicked();

public Q_SLOTS:
    void onCurrentDelay(int delayMs, double lossRatio);

private:
    ui_kit::SvgSelectChangeButton* signalButton_;
    ui_kit::SvgLabel* leftIcon_;
    ui_kit::ThemedLabel* titleLabel_;
    ui_kit::ThemedLabel* timeLabel_;
    int windowKind_;
    int level_ = 0;
};

class PrivacyStatusWidget : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyStatusWidget(QWidget* parent = nullptr);

    // 0 safe, 1 unsafe.
    void setPrivacyState(int state);
    int privacyState() const { return state_; }
    void refreshHover();
    QPoint popupAnchor() const;

Q_SIGNALS:
    void privacyBtnClicked();

private:
    ui_kit::SvgSelectChangeButton* button_;
    int state_ = 0;
};

}  // namespace client_ui::video_ui
