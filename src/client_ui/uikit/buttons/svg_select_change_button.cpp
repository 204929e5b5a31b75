/*
 * Paints two kinds of icon widget from their own state. The select button's event handler changes
 * state_ and selected_ and asks for a repaint, and paintEvent turns them into a background and the
 * icon at index_. The group icon rotates one pixmap prepared in its constructor: a timer steps
 * angle_ until it passes an end, then flips expanded_, stops and signals.
 */
#include "client_ui/uikit/buttons/svg_select_change_button.h"

#include "client_ui/uikit/buttons/svg_pixmap.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QPointer>

namespace ui_kit {

SvgSelectChangeButton::SvgSelectChangeButton(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void SvgSelectChangeButton::setIconNames(const QStringList& names) {
    // A second call extends the list, so icons added earlier keep their indexes.
    for (const QString& name : names) paths_.append(QStringLiteral(":/") + name + QStringLiteral(".svg"));
}

void SvgSelectChangeButton::setCurrentIndex(int index) {
    // Stored unchecked; paintEvent draws the background alone when the index is out of range.
    index_ = index;
    update();
}

void SvgSelectChangeButton::setContentMargin(const QMargins& margins) {
    setContentsMargins(margins);
    update();
}

void SvgSelectChangeButton::refreshHoverStateLater() {
    // The timer is tied to this, so nothing runs once the button is destroyed.
    QTimer::singleShot(10, this, [this] {
        selected_ = false;
        state_ = rect().contains(mapFromGlobal(QCursor::pos())) ? kHover : kNormal;
        update();
    });
}

bool SvgSelectChangeButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            if (selected_) {
                selected_ = false;
            } else {
                state_ = kPressed;
                update();
                // The click may take the button's window away.
                const QPointer<SvgSelectChangeButton> self(this);
                emit btnClicked();
                if (!self) return true;
                // Set only after the handlers return; from then on Enter and Leave no longer
                // change state_.
                selected_ = true;
            }
            return true;
        case QEvent::Enter:
        case QEvent::Leave:
            if (selected_) break;
            state_ = event->type() == QEvent::Enter ? kHover : kNormal;
            update();
            return true;
        default:
            break;
    }
    return QWidget::event(event);
}

void SvgSelectChangeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    using namespace client::theme;
    const ThemeColorToken fill = state_ == kPressed ? kFillBlackAlpha64
                                 : state_ == kHover ? kFillBlackAlpha52
                                                    : kFillCoolGray;
    QPainterPath path;
    path.addRoundedRect(rect(), 6, 6);
    painter.fillPath(path, themeColor(fill));
    const QRect area = contentsRect();
    // Margins that use up the whole widget also leave just the background.
    if (!area.isValid() || index_ < 0 || index_ >= paths_.size()) return;
    // Rendered anew at each paint, so the icon follows the current size and pixel ratio.
    painter.drawPixmap(area, svgPixmapForWidget(paths_.at(index_), area.size(), this));
}

GroupIconWidget::GroupIconWidget(const QSize& size, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(size);
    pixmap_ = svgPixmapForWidget(QStringLiteral(":/device/alldevice/group_icon.svg"), size, this);
    timer_->setInterval(10);
    // Queued, so a tick already posted when the timer stops can still arrive.
    connect(timer_, &QTimer::timeout, this, &GroupIconWidget::onTimer, Qt::QueuedConnection);
}

void GroupIconWidget::startAnimation() {
    timer_->stop();
    // Starts from the end the icon is at: 0 when expanded, turning down to -90, or the reverse.
    angle_ = expanded_ ? 0 : -90;
    timer_->start();
}

void GroupIconWidget::stopAnimation() { timer_->stop(); }

void GroupIconWidget::restartAnimation() {
    angle_ = 0;
    timer_->start();
}

bool GroupIconWidget::isAnimating() const { return timer_->isActive(); }

void GroupIconWidget::onTimer() {
    if (expanded_) {
        angle_ -= 10;
        // The test is strict, so -90 is drawn as a step of its own. From 0, nine ticks reach -90
        // and the tenth gives -100, which is set back to -90 and ends the turn: ten ticks of 10
        // ms, the 100 of animationDuration.
        if (angle_ < -90) {
            expanded_ = false;
            angle_ = -90;
            timer_->stop();
            emit sigAnimationFinished(false);
        }
    } else {
        angle_ += 10;
        if (angle_ > 0) {
            expanded_ = true;
            angle_ = 0;
            timer_->stop();
            emit sigAnimationFinished(true);
        }
    }
    update();
}

void GroupIconWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the middle, so the icon turns about its centre.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    painter.drawPixmap(QRectF(-width() / 2.0, -height() / 2.0, width(), height()), pixmap_, pixmap_.rect());
}

}  // namespace ui_kit
