#include "client_ui/shell/features/remote_assist/history_action_button.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "client_ui/uikit/buttons/svg_label.h"
#include "client_ui/uikit/labels/themed_label.h"
#include "client_ui/uikit/theme/theme_color.h"

namespace client_ui::remote_assist {

HistoryActionButton::HistoryActionButton(QWidget* parent) : QWidget(parent) {
    setFixedHeight(24);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 8, 0);
    layout->setSpacing(0);
    icon_ = new ui_kit::SvgLabel(this);
    icon_->setFixedSize(20, 20);
    label_ = new ui_kit::ThemedLabel(this);
    label_->setTextColor(client::theme::kTextBlackAlpha230);
    label_->setTextPixelSize(12);
    label_->setFontWeight(400);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
}

void HistoryActionButton::setIconName(const QString& name) { icon_->changeSvg(name); }

void HistoryActionButton::setButtonText(const QString& text) {
    label_->setText(text);
    setFixedWidth(QFontMetrics(label_->font()).horizontalAdvance(text) + 30);
}

QString HistoryActionButton::buttonText() const { return label_->text(); }

void HistoryActionButton::setVisualState(int state) {
    state_ = state;
    update();
}

void HistoryActionButton::paintEvent(QPaintEvent*) {
    if (state_ == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        ui_kit::themeColor(state_ == 1 ? client::theme::kBorderBlackAlpha15 : client::theme::kBorderBlackAlpha5));
    painter.drawRoundedRect(rect(), 4, 4);
}

void HistoryActionButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) setVisualState(2);
}

void HistoryActionButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (rect().contains(event->pos())) {
        setVisualState(1);
        Q_EMIT sigClicked();
    } else {
        setVisualState(0);
    }
}

void HistoryActionButton::enterEvent(QEvent*) { setVisualState(1); }

void HistoryActionButton::leaveEvent(QEvent*) { setVisualState(0); }

}  // namespace client_ui::remote_assist
