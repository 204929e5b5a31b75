/*
 * Builds a small frameless card that floats as its own window and paints its own background,
 * because the window itself is translucent. The constructor does all the wiring: clicks on the two
 * buttons are passed on as signals, and nothing here hides the card or changes its text. That
 * leaves the reaction to either signal to whoever connects to it.
 */
#include "client_ui/shell/features/video_ui/zrb_toast_widget.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "client_ui/shell/features/video_ui/video_ui_resources.h"
#include "client_ui/uikit/buttons/skinnable_text_button.h"
#include "client_ui/uikit/buttons/svg_push_button.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::video_ui {

ZrbToastWidget::ZrbToastWidget(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    setObjectName(QStringLiteral("ZrbToastWidget"));
    label_ = new ui_kit::ThemedLabel(this);
    // The toast's texts may carry peer or device names: never markup.
    label_->setTextFormat(Qt::PlainText);
    ui_kit::applyLabelTextStyle(label_, client::theme::kTextDeepPrimary, 16, 400);
    ui_kit::applyLabelBoxStyle(label_, client::theme::kFillTransparent, client::theme::kBorderTransparent, 0);
    confirm_ = new ui_kit::SkinnableTextButton(this);
    confirm_->setFixedSize(80, 28);
    confirm_->setBackgroundName(QStringLiteral("uikit/zrb_toast_widget_confirm"));
    confirm_->setNormalTextColor(client::theme::kTextInversePrimary);
    confirm_->setHoverTextColor(client::theme::kTextInversePrimary);
    confirm_->setPressedTextColor(client::theme::kTextInversePrimary);
    confirm_->setFocusPolicy(Qt::NoFocus);
    close_ = new ui_kit::SvgPushButton(this);
    close_->setFixedSize(24, 24);
    close_->setIconPrefix(QStringLiteral("uikit/zrb_toast_widget_close"));

    // Two nested rows give two different gaps: 12 between text and confirm, 20 before the close
    // button. Without the label, the width comes to 20 + 12 + 80 + 20 + 24 + 12 = 168.
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(20);
    outer->setContentsMargins(20, 8, 12, 8);
    auto* inner = new QHBoxLayout();
    inner->setSpacing(12);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(label_);
    inner->addWidget(confirm_);
    outer->addLayout(inner);
    outer->addWidget(close_);

    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt::Tool makes this a top-level window even though it has a parent; the parent still owns
    // it.
    setWindowFlags(windowFlags() | Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint |
                   Qt::WindowDoesNotAcceptFocus);
    connect(confirm_, &QPushButton::clicked, this, &ZrbToastWidget::sigConfirm);
    connect(close_, &ui_kit::SvgPushButton::btnClicked, this, &ZrbToastWidget::sigClose);
    adjustSize();
}

void ZrbToastWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 10.0, 10.0);
    // Only the rounded shape is filled, so the corners outside the 10-pixel radius stay
    // see-through.
    painter.fillPath(path, ui_kit::themeColor(client::theme::kFillSolidWhite));
    painter.setPen(QPen(ui_kit::themeColor(client::theme::kBorderInverseSubtle), 1.0, Qt::SolidLine));
    painter.drawPath(path);
    // Ended before the base handler runs, as a widget may have only one active painter at a time.
    painter.end();
    QWidget::paintEvent(event);
}

}  // namespace client_ui::video_ui
