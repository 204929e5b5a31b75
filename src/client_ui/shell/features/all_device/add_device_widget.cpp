/*
 * Builds the card once in its constructor, with every child at a fixed place, and paints the
 * rounded frame behind them itself. The height is settled there too, by whether the explanation
 * fits on one line. Clicks on the two buttons are only passed on as signals; the card neither
 * closes itself nor opens a page.
 */
#include "client_ui/shell/features/all_device/add_device_widget.h"

#include <QPainter>
#include <QPainterPath>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/support/common/text_measure.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/buttons/text_buttons.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::all_device {

using client::theme::ThemeColorToken;

AddDeviceWidget::AddDeviceWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AddDeviceWidget"));
    auto* title = new ui_kit::ThemedLabel(ui_text::kAddDevices, this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setFontWeight(700);
    title->setGeometry(44, 12, 400, 20);
    auto* icon = new ui_kit::SvgLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    icon->setSvg(QStringLiteral("device/devicelist/add_device_tips"));
    icon->setGeometry(16, 15, 16, 16);
    auto* text = new ui_kit::ThemedLabel(this);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setTextPixelSize(12);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setWordWrap(true);
    text->setText(ui_text::kAfterLoggingIntoKerrowinOnOtherDevices);
    howTo_ = new ui_kit::TextPushButton(this);
    howTo_->setObjectName(QStringLiteral("howToAddBtn"));
    howTo_->setButtonType(ui_kit::TextPushButton::kSecondary);
    howTo_->setCursor(Qt::PointingHandCursor);
    howTo_->setText(ui_text::kHowToAddADevice);
    // The width follows the label, with 40 to spare for both sides together, so a longer
    // translation gets a wider button. It is measured once, here.
    howTo_->setFixedSize(howTo_->fontMetrics().horizontalAdvance(ui_text::kHowToAddADevice) + 40, 24);
    connect(howTo_, &QPushButton::clicked, this, &AddDeviceWidget::sigHowAddDevice);
    close_ = new ui_kit::SvgPushButton(this);
    close_->setObjectName(QStringLiteral("closeBtn"));
    close_->setIconPrefix(QStringLiteral("device/devicelist/add_dev_close"));
    close_->setGeometry(562, 6, 32, 32);
    close_->hide();
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &AddDeviceWidget::sigClose);
    // A text too long for one line takes two, and the card grows by 20.
    if (common::textWidthForFont(text->text(), 12, QFont::Normal) > 496) {
        // Two lines of 20 end at 36 + 40 = 76. The button stands 10 lower at 86, ends at 110 and
        // leaves 10 to the foot at 120. With one line the same gaps give 66, 90 and 100.
        text->setGeometry(44, 36, 496, 40);
        howTo_->move(44, 86);
        setFixedSize(600, 120);
    } else {
        text->setGeometry(44, 36, 496, 20);
        howTo_->move(44, 66);
        setFixedSize(600, 100);
    }
}

void AddDeviceWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(ui_kit::themeColor(ThemeColorToken::kBorderBlackAlpha26));
    painter.setBrush(ui_kit::themeColor(ThemeColorToken::kBorderLightGrayAlpha153));
    // The pen is one pixel wide and centred on the outline, so moving the outline in by half a
    // pixel puts the line on whole pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

}  // namespace client_ui::all_device
