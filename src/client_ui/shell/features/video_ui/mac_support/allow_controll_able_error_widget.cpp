/*
 * Covers the session area with one of two stacked pages, a full card or a compact icon with one
 * line of text. Both pages are built once in the constructor and live in the same stack, so
 * switching between them only changes the current index and keeps the widgets. The full page is
 * delegated to ErrorCoverCard, while the compact one is laid out here.
 */
#include "client_ui/shell/features/video_ui/mac_support/allow_controll_able_error_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "client_ui/application/ui_text/ui_text.h"
#include "client_ui/shell/features/video_ui/mac_support/error_cover_card.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

const QString kWarningIcon = QStringLiteral("multi_screen/mac_no_support_warning");

// Box fill and border are transparent so that the black painted by the widget behind shows through
// the label. The parent owns the returned label.
ui_kit::ThemedLabel* coverLabel(QWidget* parent, const QString& name, const QRect& geometry, int pixelSize) {
    auto* label = new ui_kit::ThemedLabel(parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignCenter);
    ui_kit::applyLabelTextStyle(label, client::theme::kTextInversePrimary, pixelSize, 400);
    ui_kit::applyLabelBoxStyle(label, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    return label;
}

}  // namespace

AllowControllAbleErrorWidget::AllowControllAbleErrorWidget(QWidget* parent, int platform) : QWidget(parent) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("AllowControllAbleErrorWidget"));
    stack_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack_);
    // The order of these two calls fixes the indexes that setCompact relies on: 0 is the full
    // page, 1 the compact one.
    stack_->addWidget(buildFullPage());
    stack_->addWidget(buildCompactPage());
    stack_->setCurrentIndex(0);
    ORVO_LOG_WARN("Client.Control") << "remote_control result=unsupported platform=" << platform;
}

QWidget* AllowControllAbleErrorWidget::buildFullPage() {
    auto* page = new ErrorCoverCard(stack_, ui_text::kRemoteControlIsNotEnabledOnThis,
                                    ui_text::kPleaseConfigurePermissionsInKerrowinSettingsSecurity);
    page->setObjectName(QStringLiteral("AllowControllAbleErrorWidgetClass"));
    return page;
}

QWidget* AllowControllAbleErrorWidget::buildCompactPage() {
    auto* page = new QWidget(stack_);
    page->setObjectName(QStringLiteral("AllowControllAbleErrorCompactPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretches of 40 above and 58 below share out the spare height, so the content sits a
    // little above the middle: with 98 spare pixels, 40 go on top and 58 underneath.
    layout->addStretch(40);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* icon = new ui_kit::SvgLabel(page);
    icon->setFixedSize(36, 36);
    icon->setSvg(kWarningIcon, false, QMargins());
    row->addWidget(icon);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addSpacing(8);
    // The empty rectangle is only a placeholder, as the layout sets the label's real geometry.
    auto* text = coverLabel(page, QStringLiteral("compactLabel"), QRect(), 14);
    text->setText(ui_text::kRemoteControlIsNotEnabledOnThis);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(58);
    return page;
}

void AllowControllAbleErrorWidget::setCompact(bool compact) {
    if (stack_) stack_->setCurrentIndex(compact ? 1 : 0);
}

// Fills the whole area behind the stack; the compact page paints no background of its own here and
// depends on this fill.
void AllowControllAbleErrorWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ui_kit::themeColor(client::theme::kFillBlackAlpha255));
}

}  // namespace client_ui::video_ui
