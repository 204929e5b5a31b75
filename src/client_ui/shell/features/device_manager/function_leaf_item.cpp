#include "client_ui/shell/features/device_manager/function_leaf_item.h"

#include <QLabel>
#include <QMouseEvent>

#include "client_ui/uikit/buttons/circular_arrow_button.h"
#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/utils/resource_registration.h"

UI_KIT_DECLARE_RESOURCES(device_manager);

namespace client_ui::device_manager {

using client::theme::ThemeColorToken;

FunctionLeafItem::FunctionLeafItem(QWidget* parent) : ui_kit::AnimationAnchorWidget(parent) {
    UI_KIT_REGISTER_RESOURCES(device_manager);
    setObjectName(QStringLiteral("FunctionLeafItem"));
    setFixedSize(240, kHeight);
    setCursor(Qt::PointingHandCursor);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("textLabel"));
    text_->setTextFormat(Qt::PlainText);
    text_->setGeometry(20, 8, 176, 20);
    text_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont font = text_->font();
    font.setPixelSize(12);
    text_->setFont(font);
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, ui_kit::themeColor(ThemeColorToken::kTextBlackAlpha115));
    text_->setPalette(palette);
    arrow_ = new ui_kit::CircularArrowButton(this);
    arrow_->setObjectName(QStringLiteral("arrowBtn"));
    arrow_->setArrowImage(QStringLiteral("icon_chevron.svg"), 1);
    arrow_->setGeometry(202, 4, 28, 28);
    // A click anywhere on the header, the arrow included, is the header's.
    arrow_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FunctionLeafItem::setContent(const QString& text, bool arrowVisible) {
    text_->setText(text_->fontMetrics().elidedText(text, Qt::ElideMiddle, text_->width()));
    arrow_->setVisible(arrowVisible);
}

QString FunctionLeafItem::text() const { return text_->text(); }

void FunctionLeafItem::setArrowState(int state) {
    if (arrow_->state() != state) arrow_->setState(state);
}

int FunctionLeafItem::arrowState() const { return arrow_->state(); }

void FunctionLeafItem::mousePressEvent(QMouseEvent* event) { pressed_ = event->button() == Qt::LeftButton; }

void FunctionLeafItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->pos());
    pressed_ = false;
    if (click) Q_EMIT clicked();
}

}  // namespace client_ui::device_manager
