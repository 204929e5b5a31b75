/*
 * Shows an image that can turn endlessly about the widget's centre. Changing the image name or
 * icon size reloads a pixmap already scaled to the effective size, and painting only rotates and
 * draws it. The spin is a looping property animation that exists from the start of a spin until it
 * is stopped. Hiding the widget pauses it and showing the widget resumes it, so a requested spin
 * survives being hidden.
 */
#include "client_ui/uikit/buttons/spin_icon_widget.h"

#include "client_ui/uikit/buttons/svg_pixmap.h"

#include <QPainter>
#include <QPropertyAnimation>

namespace ui_kit {

SpinIconWidget::SpinIconWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

SpinIconWidget::SpinIconWidget(const QSize& size, QWidget* parent) : SpinIconWidget(parent) { setFixedSize(size); }

SpinIconWidget::~SpinIconWidget() {
    // The animation is a child and would be deleted only in the QObject destructor; stopping it
    // here ends its updates while this class is still whole.
    if (animation_ != nullptr) animation_->stop();
}

void SpinIconWidget::setImageName(const QString& name) {
    if (name == imageName_) return;
    imageName_ = name;
    reloadPixmap();
    update();
}

// Unlike setImageName(), a name without ".png" gets it here: "busy" loads ":/busy.png", not
// ":/busy.svg".
void SpinIconWidget::setImage(const QString& name, bool spinning) {
    const QString png =
        name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".png");
    if (png != imageName_) {
        imageName_ = png;
        reloadPixmap();
        update();
    }
    setSpinning(spinning);
}

void SpinIconWidget::setSpinning(bool running) {
    if (running) {
        // A paused spin counts as running, so repeated calls do not restart the turn.
        if (isRunning()) return;
        delete animation_;
        animation_ = new QPropertyAnimation(this, "rotation", this);
        animation_->setDuration(700);
        animation_->setStartValue(rotation_);
        // Starts at the current angle and adds one full turn, so 90 runs to 450, which looks the
        // same as 90, and the loop has no jump.
        animation_->setEndValue(rotation_ + 360);
        animation_->setEasingCurve(QEasingCurve::Linear);
        animation_->setLoopCount(-1);
        // The widget deletes the animation itself; deletion on stop would leave animation_
        // dangling.
        animation_->start(QAbstractAnimation::KeepWhenStopped);
        // Started while hidden, it waits for showEvent() to resume it.
        if (!isVisible()) animation_->pause();
        return;
    }
    if (animation_ != nullptr) {
        // rotation_ is left alone, so the icon stays at its angle and the next spin begins there.
        animation_->stop();
        delete animation_;
        animation_ = nullptr;
    }
}

bool SpinIconWidget::isRunning() const {
    return animation_ != nullptr && animation_->state() != QAbstractAnimation::Stopped;
}

bool SpinIconWidget::isAnimating() const {
    return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

void SpinIconWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (animation_ != nullptr && animation_->state() == QAbstractAnimation::Paused) animation_->resume();
}

void SpinIconWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (animation_ != nullptr && animation_->state() == QAbstractAnimation::Running) animation_->pause();
}

void SpinIconWidget::setIconSize(const QSize& size) {
    if (size == iconSize_) return;
    iconSize_ = size;
    reloadPixmap();
    update();
}

void SpinIconWidget::setRotation(double degrees) {
    rotation_ = degrees;
    update();
}

// A negative side in iconSize_ means no size was chosen, and the widget's own size is used.
QSize SpinIconWidget::effectiveIconSize() const {
    return iconSize_.width() >= 0 && iconSize_.height() >= 0 ? iconSize_ : size();
}

// Resource paths, URLs, drive paths and absolute paths pass unchanged. Other names get the ":/"
// prefix, plus ".svg" when they lack a listed suffix.
QString SpinIconWidget::resolveImagePath(const QString& name) {
    if (name.startsWith(QLatin1String(":/")) || name.contains(QLatin1String("://")) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')) || name.startsWith(QLatin1Char('/'))) {
        return name;
    }
    const QString lower = name.toLower();
    for (const char* suffix : {".svg", ".png", ".jpg", ".jpeg", ".webp"}) {
        if (lower.endsWith(QLatin1String(suffix))) return QStringLiteral(":/") + name;
    }
    return QStringLiteral(":/") + name + QStringLiteral(".svg");
}

void SpinIconWidget::reloadPixmap() {
    if (imageName_.isEmpty()) {
        pixmap_ = QPixmap();
        return;
    }
    const QSize size = effectiveIconSize();
    const QString path = resolveImagePath(imageName_);
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && size.width() >= 0 && size.height() >= 0) {
        pixmap_ = svgPixmapForWidget(path, size, this);
        return;
    }
    pixmap_ = QPixmap(path);
    if (!pixmap_.isNull() && size.width() >= 0 && size.height() >= 0) {
        // The aspect ratio is ignored: a 40 x 20 image for a 24 x 24 icon is stretched to fill it.
        pixmap_ = pixmap_.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

void SpinIconWidget::paintEvent(QPaintEvent* event) {
    if (pixmap_.isNull()) {
        QWidget::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre before rotating makes the icon turn in place. In a 32 x 32
    // widget a 20 x 20 icon is drawn from -10, covering 6 to 26 when not rotated.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(rotation_);
    const QSize size = effectiveIconSize();
    painter.drawPixmap(QRect(-(size.width() / 2), -(size.height() / 2), size.width(), size.height()), pixmap_);
}

}  // namespace ui_kit
