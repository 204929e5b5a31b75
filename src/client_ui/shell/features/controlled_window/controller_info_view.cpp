#include "client_ui/shell/features/controlled_window/controller_info_view.h"

#include <QCoreApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTimer>
#include <QVariant>
#include <algorithm>

#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/device_data/ui/controller_info/controller_info_list.h"
#include "client_ui/shell/features/home/utils/home_utils.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/image_render.h"
#include "client_ui/uikit/utils/resource_registration.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

UI_KIT_DECLARE_RESOURCES(controlled_window);

namespace client_ui::controlled_window {
namespace {

using client::theme::ThemeColorToken;

constexpr const char* kTag = "Client.Control";
constexpr int kJoinOwnDevice = 1;
constexpr int kJoinExternal = 2;

ui_kit::ThemedLabel* label(QWidget* parent, const char* name, const QRect& geometry) {
    auto* made = new ui_kit::ThemedLabel(parent);
    made->setObjectName(QLatin1String(name));
    made->setTextFormat(Qt::PlainText);
    made->setGeometry(geometry);
    return made;
}

ui_kit::ThemedLabel* headerLabel(QWidget* parent, const char* name, const QRect& geometry, int pixels, int weight) {
    auto* made = label(parent, name, geometry);
    made->setTextColor(ThemeColorToken::kTextInversePrimary);
    made->setTextPixelSize(pixels);
    made->setFontWeight(weight);
    return made;
}

void addTextShadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(ui_kit::themeColor(ThemeColorToken::kShadowBlackAlpha77));
    shadow->setBlurRadius(2);
    shadow->setOffset(0, 0);
    widget->setGraphicsEffect(shadow);
}

}  // namespace

QString durationClockText(int64_t seconds) {
    return QLatin1Char(' ') + home::formatElapsedTime(static_cast<uint64_t>(std::max<int64_t>(seconds, 0)));
}

// ---- ControllerItemWidget

ControllerItemWidget::ControllerItemWidget(const SessionInfo& info, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ControllerItemWidget"));
    setFixedSize(828, 72);
    name_ = label(this, "controllerNameLabel", QRect(72, 15, 620, 19));
    platform_ = new ui_kit::SvgLabel(this);
    platform_->setObjectName(QStringLiteral("controllerPlatform"));
    platform_->setGeometry(16, 16, 40, 40);
    mode_ = label(this, "remoteLabel", QRect(72, 39, 100, 19));
    mode_->setTextColor(ThemeColorToken::kTextBlackAlpha154);
    mode_->setTextPixelSize(12);
    mode_->setBorderColor(ThemeColorToken::kBorderBlackAlpha35);
    mode_->setBorderRadius(4);
    mode_->setAlignment(Qt::AlignCenter);
    disconnect_ = new ui_kit::TextPushButton(this);
    disconnect_->setObjectName(QStringLiteral("disconnectBtn"));
    disconnect_->setGeometry(716, 24, 96, 24);
    disconnect_->setButtonType(ui_kit::TextPushButton::kSecondary);
    disconnect_->setText(ui_text::kDisconnect);
    time_ = label(this, "controllTimeLabel", QRect(210, 40, 180, 18));
    time_->setTextColor(ThemeColorToken::kTextBlackAlpha154);
    time_->setTextPixelSize(12);
    mode_->setText(ui_text::kRemoteControl);
    setDurationText(durationClockText(0));
    connect(disconnect_, &QPushButton::clicked, this, [this] {
        shared::reporting::ReportFields fields;
        fields.add("type_string", remoteAssistance_ ? "assistance" : "control");
        shared::reporting::reportFields("click_disconnect_be_controlled", std::move(fields));
        Q_EMIT disconnectRequested(controllerId_);
    });
    layoutModeLabel();
    setControllerInfo(info);
}

void ControllerItemWidget::setControllerInfo(const SessionInfo& info) {
    remoteAssistance_ = false;
    if (!info) return;
    controllerId_ = QString::fromStdString(info->deviceId);
    platformIcon_ = home::devicePlatformIconPath(info->platform, true, 40);
    platform_->changeSvg(platformIcon_);
    platform_->setVisible(!platformIcon_.isEmpty());
    QString name = QString::fromStdString(info->alias);
    if (info->userJoinType == kJoinExternal) name += QLatin1Char(' ') + ui_text::kUser;
    name_->setProperty("fullText", name);
    name_->setText(common::elideTextForFont(name, name_->width(), 14, Qt::ElideMiddle, 50));
    remoteAssistance_ = info->userJoinType == kJoinExternal;
    mode_->setText(remoteAssistance_ ? ui_text::kRemoteAssistance : ui_text::kRemoteControl);
    layoutModeLabel();
}

void ControllerItemWidget::layoutModeLabel() {
    const int width = common::textWidthForFont(mode_->text(), 12, 50);
    mode_->setFixedWidth(width + 8);
    time_->move(mode_->x() + width + 12, time_->y());
}

void ControllerItemWidget::setDurationText(const QString& text) { time_->setText(ui_text::kControlDuration + text); }

QString ControllerItemWidget::nameText() const { return name_->property("fullText").toString(); }
QString ControllerItemWidget::modeText() const { return mode_->text(); }
QString ControllerItemWidget::durationText() const { return time_->text(); }

void ControllerItemWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), ui_kit::renderSvgPixmapForWidget(
                                   QStringLiteral(":/device/alldevice/dev_item_bk_normal.svg"), size(), this));
}

// ---- ControllerInfoView

ControllerInfoView::ControllerInfoView(const SessionInfo& info, QWidget* parent) : QWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(controlled_window);
    setObjectName(QStringLiteral("ControllerInfoView"));
    setFixedSize(908, 400);
    group_ = label(this, "groupLabel", QRect(40, 186, 500, 20));
    group_->setText(QCoreApplication::translate("ControllerInfoViewClass", "Controlled"));
    collapse_ = new ui_kit::SvgPushButton(this);
    collapse_->setObjectName(QStringLiteral("collapseBtn"));
    collapse_->setGeometry(872, 4, 32, 32);
    collapse_->setIconPrefix(QStringLiteral("device/devicelist/controlled_collapse"), true);
    disconnectAll_ = new ui_kit::TextPushButton(this);
    disconnectAll_->setObjectName(QStringLiteral("disconnectBtn"));
    disconnectAll_->setGeometry(728, 84, 124, 28);
    title_ = headerLabel(this, "titleLabel", QRect(40, 46, 220, 36), 28, 700);
    text_ = headerLabel(this, "textLabel", QRect(40, 92, 570, 24), 16, 400);
    time_ = headerLabel(this, "timeLabel", QRect(300, 46, 231, 36), 28, 700);

    title_->setText(ui_text::kLocalDeviceIsBeingControlled);
    title_->ensurePolished();
    const int titleWidth = title_->fontMetrics().horizontalAdvance(title_->text());
    title_->setFixedWidth(titleWidth + 16);
    time_->move(title_->x() + titleWidth + 20, time_->y());
    time_->setText(durationClockText(0));
    text_->setText(ui_text::kN1DevicesControllingThisPC.arg(1));

    const int buttonTextWidth = common::textWidthForFont(ui_text::kDisconnectAllSessions, 14, 50);
    disconnectAll_->setFixedWidth(buttonTextWidth + 40);
    disconnectAll_->setButtonType(ui_kit::TextPushButton::kSecondary);
    disconnectAll_->setText(ui_text::kDisconnectAllSessions);
    disconnectAll_->move(width() - buttonTextWidth - 96, disconnectAll_->y());
    connect(disconnectAll_, &QPushButton::clicked, this, &ControllerInfoView::onBtnDisconnectClicked);
    connect(collapse_, &ui_kit::SvgPushButton::btnClicked, this, &ControllerInfoView::sigCollapseWindow);

    durationTimer_ = new QTimer(this);
    durationTimer_->setInterval(1000);
    connect(durationTimer_, &QTimer::timeout, this, &ControllerInfoView::onTimer);
    setControllerInfo(info);
    for (QWidget* header :
         {static_cast<QWidget*>(title_), static_cast<QWidget*>(time_), static_cast<QWidget*>(text_)}) {
        addTextShadow(header);
    }
}

ControllerInfoView::~ControllerInfoView() { durationTimer_->stop(); }

void ControllerInfoView::setControllerInfo(const SessionInfo& info) {
    shared::reporting::reportPageView("newUI_be_controlled");
    externalController_ = false;
    if (!info) {
        ORVO_LOG_WARN(kTag) << "controller_info_update result=ignored reason=data_unavailable";
        if (item_) item_->hide();
        return;
    }
    if (info->userJoinType == kJoinOwnDevice) {
        group_->setText(ui_text::kMyDevice);
    } else if (info->userJoinType == kJoinExternal) {
        externalController_ = true;
        group_->setText(ui_text::kExternalDevice);
    }
    if (item_) {
        item_->setControllerInfo(info);
    } else {
        item_ = new ControllerItemWidget(info, this);
        item_->move(40, 210);
        connect(item_, &ControllerItemWidget::disconnectRequested, this, &ControllerInfoView::disconnectRequested);
    }
    item_->show();
}

void ControllerInfoView::restartDurationTimer() {
    durationTimer_->stop();
    durationTimer_->start();
    elapsedSeconds_ = 0;
}

void ControllerInfoView::resetDuration() {
    time_->setText(durationClockText(0));
    durationTimer_->stop();
}

bool ControllerInfoView::isCounting() const { return durationTimer_->isActive(); }
QString ControllerInfoView::timeText() const { return time_->text(); }
QString ControllerInfoView::groupText() const { return group_->text(); }

void ControllerInfoView::onTimer() {
    ++elapsedSeconds_;
    const QString text = durationClockText(elapsedSeconds_);
    time_->setText(text);
    if (item_) item_->setDurationText(text);
}

void ControllerInfoView::onBtnDisconnectClicked() {
    shared::reporting::ReportFields fields;
    fields.add("count_num", 1);
    fields.add("content_num", externalController_ ? 1 : 0);
    fields.add("content2_num", externalController_ ? 0 : 1);
    shared::reporting::reportFields("click_disconnect_all_be_controlled", std::move(fields));
    Q_EMIT disconnectRequested(item_ ? item_->controllerId() : QString());
}

void ControllerInfoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect target(636, 36, 144, 128);
    painter.drawPixmap(target, ui_kit::renderSvgPixmapForWidget(
                                   QStringLiteral(":/device/devicelist/controlled_decorate.svg"), target.size(), this));
}

}  // namespace client_ui::controlled_window
