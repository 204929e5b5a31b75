#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_list.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_metrics.h"
#include "shared/reporting/reporting_runtime.h"

namespace client_ui::device_data {
namespace {

using client_core::device_detail::DeviceDetailControllerSummary;

constexpr int kJoinOwnDevice = 1;
constexpr int kJoinRemoteAssist = 2;

QFont pixelFont(int pixelSize, int weight = QFont::Normal) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

ui_kit::SingleLineOpticallyAlignedLabel* makeLabel(const char* name, const QRect& geometry, QWidget* parent) {
    auto* label = new ui_kit::SingleLineOpticallyAlignedLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    // Names come from other machines: never rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

QString controlDurationText(int64_t seconds) {
    return QLatin1Char(' ') + home::formatElapsedTime(static_cast<uint64_t>(std::max<int64_t>(seconds, 0)));
}

ControllerInfoList::ControllerInfoList(const DeviceDetailControllerSummary& info, QWidget* parent)
    : ui_kit::AnimationAnchorWidget(parent) {
    setObjectName(QStringLiteral("ControllerInfoListClass"));
    setFixedSize(600, 92);
    group_ = new ui_kit::ThemedLabel(this);
    group_->setObjectName(QStringLiteral("groupTitleLabel"));
    group_->setGeometry(16, 12, 400, 16);
    group_->setTextFormat(Qt::PlainText);
    ui_kit::applyLabelTextStyle(group_, client::theme::kTextBlackAlpha154, 12, 400);
    group_->setText(ui_text::kRemoteControl);
    platform_ = new ui_kit::SvgLabel(this);
    platform_->setObjectName(QStringLiteral("controllerPlatform"));
    platform_->setGeometry(16, 40, 40, 40);
    name_ = makeLabel("controllerNameLabel", QRect(68, 40, 500, 20), this);
    local_ = makeLabel("localNoticeLabel", QRect(290, 42, 28, 16), this);
    ui_kit::applyLabelTextStyle(local_, client::theme::kTextBrand, 11, 400);
    ui_kit::applyLabelBoxStyle(local_, client::theme::kFillPaleBlueAlpha128, client::theme::kBorderTransparent, 4);
    local_->setAlignment(Qt::AlignCenter);
    local_->setText(ui_text::kLocal);
    local_->hide();
    mode_ = makeLabel("remoteLabel", QRect(68, 61, 100, 19), this);
    ui_kit::applyLabelTextStyle(mode_, client::theme::kTextBlackAlpha154, 12, 400);
    ui_kit::applyLabelBoxStyle(mode_, client::theme::kFillTransparent, client::theme::kBorderBlackAlpha35, 4);
    mode_->setAlignment(Qt::AlignCenter);
    duration_ = makeLabel("controllTimeLabel", QRect(210, 62, 180, 18), this);
    ui_kit::applyLabelTextStyle(duration_, client::theme::kTextBlackAlpha154, 12, 400);
    disconnect_ = new ui_kit::TextPushButton(this);
    disconnect_->setObjectName(QStringLiteral("disconnectBtn"));
    disconnect_->setGeometry(464, 48, 96, 24);
    disconnect_->setButtonType(ui_kit::TextPushButton::kSecondary);
    disconnect_->setTextPixelSize(14);
    disconnect_->setText(ui_text::kDisconnect);
    connect(disconnect_, &QPushButton::clicked, this, &ControllerInfoList::onBtnDisconnectClicked);

    setMode(ui_text::kRemoteControl);
    duration_->setText(ui_text::kControlDuration + controlDurationText(0));
    disconnect_->setVisible(info.notCloudPc);
    apply(info);
    setObjectName(QStringLiteral("ControllerInfoList"));
}

ControllerInfoList::~ControllerInfoList() { stopDurationTimer(); }

void ControllerInfoList::setControllerInfo(const DeviceDetailControllerSummary& info) {
    disconnect_->setVisible(info.notCloudPc);
    apply(info);
}

void ControllerInfoList::setMode(const QString& text) {
    mode_->setText(text);
    const int width = ui_kit::textWidth(pixelFont(12), text);
    mode_->setFixedWidth(width + 8);
    duration_->move(mode_->x() + width + 12, duration_->y());
}

void ControllerInfoList::apply(const DeviceDetailControllerSummary& info) {
    if (info.entries.empty()) return;
    const auto& first = info.entries.front();
    controllerId_ = QString::fromStdString(first.deviceId);
    external_ = first.joinType == kJoinRemoteAssist;
    if (external_) {
        group_->setText(ui_text::kExternalDevice);
    } else if (first.joinType == kJoinOwnDevice) {
        group_->setText(ui_text::kMyDevice);
    }
    platform_->changeSvg(home::devicePlatformIconPath(first.platform, true, 40));

    QString name = QString::fromStdWString(first.name);
    if (external_) name += QLatin1Char(' ') + ui_text::kUser;
    int width = 0;
    const QString elided = ui_kit::elideTextMeasured(name, 302, pixelFont(14), Qt::ElideRight, &width, nullptr);
    name_->setFixedSize(width + 8, name_->height());
    name_->setText(elided);
    name_->setToolTip(elided == name ? QString() : Qt::convertFromPlainText(name));

    if (first.isSelf) {
        local_->setGeometry(name_->x() + name_->width(), 42, ui_kit::textWidth(pixelFont(11), ui_text::kLocal) + 8, 16);
        local_->show();
    } else {
        local_->hide();
    }
    if (external_) {
        setMode(ui_text::kRemoteAssistance);
        disconnect_->setVisible(info.notCloudPc);
    } else if (first.isSecondScreen) {
        setMode(ui_text::kSecondaryScreenMode);
        disconnect_->setVisible(false);
    } else {
        setMode(ui_text::kRemoteControl);
        disconnect_->setVisible(info.notCloudPc);
    }
    startTime_ = first.controlledSince;
    if (startTime_ < 0) {
        duration_->hide();
        return;
    }
    duration_->show();
    showDuration();
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(1000);
        connect(timer_, &QTimer::timeout, this, &ControllerInfoList::onTimer);
    }
    timer_->start();
}

// Counted from the start time each tick rather than added up, so a late or
// skipped tick never drifts; 64-bit seconds, hours past a day kept.
void ControllerInfoList::showDuration() {
    elapsed_ = std::max<int64_t>(0, QDateTime::currentSecsSinceEpoch() - startTime_);
    duration_->setText(ui_text::kControlDuration + controlDurationText(elapsed_));
}

void ControllerInfoList::onTimer() {
    if (startTime_ >= 0) showDuration();
}

void ControllerInfoList::stopDurationTimer() {
    if (timer_ && timer_->isActive()) timer_->stop();
}

void ControllerInfoList::onBtnDisconnectClicked() {
    shared::reporting::ReportFields fields;
    fields.add("type_string", external_ ? "assistance" : "control");
    shared::reporting::reportFields("click_disconnect_newUI", std::move(fields));
    Q_EMIT disconnectRequested(controllerId_);
}

QString ControllerInfoList::shownName() const { return name_->text(); }
QString ControllerInfoList::durationText() const { return duration_->isHidden() ? QString() : duration_->text(); }
QString ControllerInfoList::modeText() const { return mode_->text(); }
QString ControllerInfoList::groupText() const { return group_->text(); }
bool ControllerInfoList::localBadgeShown() const { return !local_->isHidden(); }

void ControllerInfoList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(area, 4, 4);
    shape.addRect(area.left(), area.top(), 4, 4);
    shape.addRect(area.right() - 4, area.top(), 4, 4);
    shape = shape.simplified();
    painter.setClipPath(shape);
    painter.fillPath(shape, ui_kit::themeColor(client::theme::kFillWhiteAlpha204));
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderBlackAlpha52), 1));
    painter.drawPath(shape);
}

}  // namespace client_ui::device_data
