#pragma once

// The statistics ball: a small translucent overlay in a corner of the
// picture with the session time and the live figures, shown while the
// network-status switch is on. The content window owns, places and feeds it.
// It takes no input (mouse events pass through).
//
// GUI thread only.

#include <QWidget>

namespace ui_kit {
class ThemedLabel;
}

namespace client_ui::video_ui {

struct StatisticsBallData;

class StatisticsBallWidget : public QWidget {
public:
    explicit StatisticsBallWidget(QWidget* parent = nullptr);

    void updateStatistics(const StatisticsBallData& data);
    // A non-zero state shows the session time in the alarm colour.
    void setAlertState(int state) { alertState_ = state; }

    ui_kit::ThemedLabel* label(const QString& objectName) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ui_kit::ThemedLabel* addLabel(const char* objectName, const QString& text, int y);

    ui_kit::ThemedLabel* timeLabel_;
    ui_kit::ThemedLabel* protocolLabel_;
    ui_kit::ThemedLabel* frameRateLabel_;
    ui_kit::ThemedLabel* bandwidthLabel_;
    ui_kit::ThemedLabel* delayLabel_;
    ui_kit::ThemedLabel* frameDelayLabel_;
    ui_kit::ThemedLabel* lossLabel_;
    ui_kit::ThemedLabel* qualityLabel_;
    int alertState_ = 0;
    int appliedAlertState_ = 0;
};

}  // namespace client_ui::video_ui
