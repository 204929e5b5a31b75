/*
 * Paints a fixed-size rounded overlay and fills its eight text rows from one StatisticsBallData
 * record at a time. The constructor lays the rows out with sample texts, which stay until the
 * first updateStatistics. That call formats every figure, colours the two delays and the loss by
 * the levels already in the record, and also applies an alert state set earlier, so setAlertState
 * by itself changes nothing on screen.
 */
#include "client_ui/shell/features/video_ui/panels/statistics_ball_widget.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/shell/features/video_ui/panels/statistics_records.h"
#include "client_ui/shell/features/video_ui/panels/statistics_text.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QPainter>

namespace client_ui::video_ui {

using namespace client::theme;

StatisticsBallWidget::StatisticsBallWidget(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    if (objectName().isEmpty()) setObjectName(QStringLiteral("StatisticsBallWidgetClass"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    ui_kit::setTranslucentPanel(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(96, 136);
    setStyleSheet(QStringLiteral("background-color: @ThemeColor(kFillBlackAlpha102);"));
    // Rows are 16 px high and start at y 4: the eighth starts at 4 + 7 * 16 = 116 and ends at 132,
    // which leaves 4 px of the 136 px height. Another row needs a taller widget.
    timeLabel_ = addLabel("timeLabel", QStringLiteral("00:00:00"), 4);
    protocolLabel_ = addLabel("protocalLabel", QStringLiteral("UDP relay"), 20);
    frameRateLabel_ = addLabel("frameRateContent", QStringLiteral("60  fps"), 36);
    bandwidthLabel_ = addLabel("bandWidthLabel", QStringLiteral("400.3 Kbps"), 52);
    delayLabel_ = addLabel("currentDelayLabel", QStringLiteral("1 ms"), 68);
    frameDelayLabel_ = addLabel("frameDelayContent", QStringLiteral("1 ms frm."), 84);
    lossLabel_ = addLabel("lossPacketRateContent", QStringLiteral("0.0% loss"), 100);
    qualityLabel_ = addLabel("pictureQualityContent", QStringLiteral("4k"), 116);
    qualityLabel_->setBackgroundColor(kFillTransparent);
}

ui_kit::ThemedLabel* StatisticsBallWidget::addLabel(const char* objectName, const QString& text, int y) {
    auto* label = new ui_kit::ThemedLabel(text, this);
    label->setObjectName(QLatin1String(objectName));
    label->setGeometry(4, y, 96, 16);
    label->setFontFamily(kMonospace);
    label->setTextColor(kTextWhiteAlpha179);
    label->setTextPixelSize(12);
    label->setFontWeight(700);
    return label;
}

// Finds a row by the object name given in the constructor, spelled exactly as there; an unknown
// name gives null.
ui_kit::ThemedLabel* StatisticsBallWidget::label(const QString& objectName) const {
    return findChild<ui_kit::ThemedLabel*>(objectName);
}

void StatisticsBallWidget::updateStatistics(const StatisticsBallData& data) {
    // The applied state is remembered so that the colour is set only when the state changes. Going
    // from 0 to 1 sets the alarm colour once, further updates at 1 leave it alone, and a return to
    // 0 restores the normal colour.
    if (alertState_ != 0 && alertState_ != appliedAlertState_) {
        timeLabel_->setTextColor(kTextPerformanceDanger);
        appliedAlertState_ = alertState_;
    } else if (alertState_ == 0 && appliedAlertState_ != 0) {
        timeLabel_->setTextColor(kTextWhiteAlpha179);
        appliedAlertState_ = 0;
    }
    timeLabel_->setText(sessionTimeText(data.connectedSeconds));
    // Only the protocol is put in capitals: "udp" and "relay" give "UDP relay".
    protocolLabel_->setText(QString::fromStdString(data.protocol).toUpper() + QLatin1Char(' ') +
                            QString::fromStdString(data.connectionType));
    frameRateLabel_->setText(QString::number(data.frameRate) + QStringLiteral(" fps"));
    bandwidthLabel_->setText(bitRateText(data.bitRate));
    qualityLabel_->setText(QString::fromStdString(data.pictureQuality));
    frameDelayLabel_->setTextColor(levelColor(data.frameDelayLevel));
    frameDelayLabel_->setText(preciseDelayText(data.frameDelay) + QStringLiteral(" ms frm."));
    delayLabel_->setTextColor(levelColor(data.networkDelayLevel));
    delayLabel_->setText(wholeDelayText(data.networkDelay) + QStringLiteral(" ms"));
    lossLabel_->setTextColor(levelColor(data.lossLevel));
    lossLabel_->setText(lossPercentText(data.lossRate) + QStringLiteral("% loss"));
}

// Draws only the backdrop; the labels are child widgets and paint themselves on top of it.
void StatisticsBallWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(kBorderBlackAlpha102));
    painter.drawRoundedRect(rect(), 4, 4);
}

}  // namespace client_ui::video_ui
