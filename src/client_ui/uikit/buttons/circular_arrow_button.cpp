/*
 * Shows one SVG item in a graphics scene and turns it between 0 and -180 degrees. setArrowImage()
 * builds the scene, the item and the animation that setState() later restarts. A click only emits
 * a signal and leaves the state alone.
 */
#include "client_ui/uikit/buttons/circular_arrow_button.h"

#include "client_ui/uikit/theme/theme_color.h"

#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace ui_kit {

CircularArrowButton::CircularArrowButton(QWidget* parent) : QGraphicsView(parent) {
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(QStringLiteral("background-color:%1;").arg(themeColorCss(client::theme::kFillTransparent)));
    setRenderHint(QPainter::SmoothPixmapTransform);
    setWindowFlags(Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setFrameShape(QFrame::NoFrame);
}

void CircularArrowButton::setArrowImage(const QString& name, int state) {
    arrow_ = new QGraphicsSvgItem(QStringLiteral(":/device/devicelist/") + name);
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(themeColor(client::theme::kFillTransparent));
    scene->addItem(arrow_);
    arrow_->setPos(0, 0);
    setScene(scene);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    resize(28, 28);
    // Without this the item would turn about its top left corner and swing out of view.
    arrow_->setTransformOriginPoint(arrow_->boundingRect().center());
    animation_ = new QPropertyAnimation(arrow_, "rotation", this);
    animation_->setDuration(100);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    state_ = state;
    // The starting state is shown at once, without a turn.
    if (state == 0) arrow_->setRotation(-180);
}

void CircularArrowButton::setState(int state) {
    state_ = state;
    // Before setArrowImage() there is nothing to turn, so only the number is kept.
    if (animation_ == nullptr) return;
    animation_->stop();
    // Starts from the opposite end, not the current angle, so setting the same state again replays
    // its turn.
    animation_->setStartValue(state == 1 ? -180.0 : 0.0);
    animation_->setEndValue(state == 1 ? 0.0 : -180.0);
    // Keeps the animation object after it finishes, since the next change reuses it.
    animation_->start(QAbstractAnimation::KeepWhenStopped);
}

void CircularArrowButton::toggleState() { setState(state_ == 0 ? 1 : 0); }

qreal CircularArrowButton::arrowRotation() const { return arrow_ != nullptr ? arrow_->rotation() : 0; }

void CircularArrowButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit buttonClicked();
        return;
    }
    QGraphicsView::mouseReleaseEvent(event);
}

}  // namespace ui_kit
