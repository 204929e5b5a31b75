#include "client_ui/shell/features/device_data/ui/device_info_title.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSvgWidget>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/single_line_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/text_metrics.h"

namespace client_ui::device_data {

DeviceStatusIcon::DeviceStatusIcon(QWidget* parent) : QWidget(parent) {
    setFixedHeight(24);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dot_ = new QSvgWidget(QStringLiteral(":/device/desktop/ic_status_online.svg"), this);
    dot_->setFixedSize(8, 8);
    label_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    layout->addWidget(dot_);
    layout->addWidget(label_);
    setStatus(1);
}

void DeviceStatusIcon::setStatus(int status) {
    status_ = status;
    const bool offline = status == kTitleStatusOffline;
    dot_->setVisible(!offline);
    label_->setText(offline ? ui_text::kOffline : ui_text::kOnline);
    ui_kit::applyLabelTextStyle(label_, offline ? client::theme::kTextBlackAlpha115 : client::theme::kTextInversePrimary,
                                12, 400);
    update();
    adjustSize();
}

QString DeviceStatusIcon::text() const { return label_->text(); }

void DeviceStatusIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui_kit::themeColor(status_ == kTitleStatusOffline ? client::theme::kFillBlackAlpha26
                                                                       : client::theme::kFillDarkGray25));
    painter.drawRoundedRect(rect(), 12, 12);
}

DeviceInfoTitle::DeviceInfoTitle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DeviceInfoTitleClass"));
    resize(680, 76);
    text_ = new ui_kit::SingleLineOpticallyAlignedLabel(this);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setGeometry(100, 20, 540, 36);
    text_->setTextFormat(Qt::PlainText);
    ui_kit::applyLabelTextStyle(text_, client::theme::kTextBlackAlpha230, 24, 700);
    statusIcon_ = new DeviceStatusIcon(this);
    statusIcon_->setObjectName(QStringLiteral("deviceStatusLabel"));
    statusIcon_->move(40, 26);
    more_ = new ui_kit::SvgPushButton(this);
    more_->setObjectName(QStringLiteral("deviceTitleMoreButton"));
    more_->setFixedSize(32, 32);
    more_->setIconPrefix(QStringLiteral("device/devicelist/device_title_more"), true);
    connect(more_, &ui_kit::SvgPushButton::btnClicked, this,
            [this] { Q_EMIT moreMenuRequested(QRect(more_->mapToGlobal(QPoint(0, 0)), more_->size())); });
    setObjectName(QStringLiteral("DeviceInfoTitle"));
    relayout();
}

void DeviceInfoTitle::setNameAndStatus(const QString& name, int status) {
    name_ = name;
    status_ = status;
    statusIcon_->setStatus(status);
    relayout();
    ui_kit::applyLabelTextStyle(text_, status == kTitleStatusOffline ? client::theme::kTextBlackAlpha154
                                                                     : client::theme::kTextBlackAlpha230,
                                24, 700);
}

void DeviceInfoTitle::setDevice(const QString& deviceId, const QString& name, int status) {
    deviceId_ = deviceId;
    setNameAndStatus(name, status);
}

void DeviceInfoTitle::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DeviceInfoTitle::relayout() {
    if (!more_) return;
    const int right = statusIcon_->x() + statusIcon_->width() - 1;
    const int available = std::max(0, (width() - 1) - right - 84);
    const QFontMetrics metrics(text_->font());
    const int advance = metrics.horizontalAdvance(name_);
    const int shown = std::min(advance, available);
    text_->setGeometry(right + 9, text_->y(), shown, text_->height());
    text_->setText(metrics.elidedText(name_, Qt::ElideRight, available));
    more_->move(right + shown + 13, 22);
}

}  // namespace client_ui::device_data
