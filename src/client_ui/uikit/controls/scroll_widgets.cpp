/*
 * Turns pointer and wheel input into slider positions and reports them as ratios, and shows or
 * hides a scroll area's native bar with a timer. In the self-drawn bar, clicks, wheel steps and
 * drags all end in the slider's moveClamped(), which keeps the slider on its track and emits the
 * signal that the bar passes on. Positions set by the owner through setScrollRatio() move the
 * slider silently. The scroll area shares only the style and works by switching its scroll-bar
 * policy on enter, leave and timeout.
 */
#include "client_ui/uikit/controls/scroll_widgets.h"

#include "client_ui/uikit/theme/style_sheet_factory.h"
#include "client_ui/uikit/theme/theme_color.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace ui_kit {
namespace {
// Shared by all areas and read again at each leave, so a change also reaches areas that already
// exist.
int gHideDelayMs = 3000;
const ScrollBarStyle& scrollStyle() { return StyleSheetFactory::instance().scrollBarStyle(); }
}  // namespace

// Height and range add up to the track height even when the product is cut to an int: a track of
// 200 at ratio 0.25 gives a slider of 50 and a range of 150.
VerticalScrollSlider::VerticalScrollSlider(int trackHeight, QWidget* parent, double visibleRatio)
    : QWidget(parent),
      sliderHeight_(int(trackHeight * visibleRatio)),
      scrollRange_(trackHeight - int(trackHeight * visibleRatio)) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(scrollStyle().sliderWidth, sliderHeight_);
}

// Emits on every call, even when the slider stays where it is. With a range of 0, a top of 30
// reports 1.0 and a top of 0 reports 0, both leaving the slider at 0.
void VerticalScrollSlider::moveClamped(int top) {
    double ratio;
    if (top < 0) {
        top = 0;
        ratio = 0;
    } else if (top > scrollRange_) {
        top = scrollRange_;
        ratio = 1.0;
    } else {
        ratio = scrollRange_ == 0 ? 0 : double(top) / scrollRange_;
    }
    move(0, top);
    emit sendVerticalScroll(ratio);
}

// Brings the nearer end of the slider to y, and does nothing when y is on the slider, both edges
// included. With a slider of 100 at 120, y 50 moves its top to 50, y 220 changes nothing, and y
// 390 moves its top to 290.
void VerticalScrollSlider::scrollToTrackPosition(int y) {
    const int top = this->y();
    if (top > y) {
        moveClamped(y);
    } else if (y <= top + sliderHeight_) {
        return;
    } else {
        moveClamped(y - sliderHeight_);
    }
}

void VerticalScrollSlider::setSliderPosition(int y) { moveClamped(y); }

// Emits nothing, so an owner can mirror its own scrolling here without getting it back as user
// input.
void VerticalScrollSlider::setScrollRatio(double ratio) {
    const int y = std::clamp(int(scrollRange_ * ratio), 0, scrollRange_);
    move(0, y);
}

bool VerticalScrollSlider::isCursorNear() const {
    const QRect area = rect().adjusted(-10, -10, 10, 10);
    return area.contains(mapFromGlobal(QCursor::pos()));
}

bool VerticalScrollSlider::event(QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        state_ = event->type() == QEvent::Enter ? 1 : 0;
        update();
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void VerticalScrollSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // The offset mixes global and parent coordinates on purpose: subtracting it from a later
    // global position gives the slider's new place in its parent directly.
    pressOffset_ = event->globalPos() - pos();
    state_ = 2;
    update();
}

void VerticalScrollSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    // Straying more than 10 pixels from the slider only pauses the drag: dragging_ stays set, so
    // coming back with the button still down resumes it.
    if (!isCursorNear()) {
        state_ = 0;
        update();
        return;
    }
    const QPoint candidate = event->globalPos() - pressOffset_;
    if (candidate.manhattanLength() >= 4) moveClamped(candidate.y());
    state_ = 2;
    update();
}

void VerticalScrollSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    state_ = isCursorNear() ? 1 : 0;
    update();
}

void VerticalScrollSlider::paintEvent(QPaintEvent*) {
    const auto& style = scrollStyle();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // state_ indexes the colours: 0 at rest, 1 hovered, 2 pressed.
    painter.setBrush(themeColor(style.sliderColors[state_ >= 0 && state_ <= 2 ? state_ : 0]));
    painter.drawRoundedRect(rect(), style.sliderRadius, style.sliderRadius);
}

VerticalScrollBar::VerticalScrollBar(int height, QWidget* parent, double visibleRatio) : QWidget(parent) {
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(scrollStyle().sliderWidth, height);
    slider_ = new VerticalScrollSlider(height, this, visibleRatio);
    connect(slider_, &VerticalScrollSlider::sendVerticalScroll, this, &VerticalScrollBar::sendVerticalScroll);
    slider_->move(0, 0);
}

void VerticalScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) slider_->scrollToTrackPosition(qRound(event->localPos().y()));
}

void VerticalScrollBar::wheelEvent(QWheelEvent* event) {
    const int d = event->angleDelta().y();
    int target = slider_->y() - d;
    // A downward step is aimed from the slider's foot, because scrollToTrackPosition() puts the
    // foot at a target below. For a slider of 100 at 0, a delta of -120 gives 0 + 120 + 100 = 220,
    // and the top lands on 120.
    if (d < 0) target += slider_->height();
    slider_->scrollToTrackPosition(target);
}

void VerticalScrollArea::setHideDelayMsForTesting(int ms) { gHideDelayMs = ms; }

VerticalScrollArea::VerticalScrollArea(bool narrow, QWidget* parent)
    : QScrollArea(parent), hideTimer_(new QTimer(this)), narrow_(narrow) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setStyleSheet(scrollStyle().viewportStyle);
    verticalScrollBar()->setStyleSheet(buildVerticalScrollBarStyleSheet(scrollStyle(), narrow, 10, 10));
    hideTimer_->setInterval(gHideDelayMs);
    connect(hideTimer_, &QTimer::timeout, this, &VerticalScrollArea::onTimerOut);
    setProperty("customScrollArea", true);
}

VerticalScrollArea::~VerticalScrollArea() {
    if (hideTimer_->isActive()) hideTimer_->stop();
}

// Hides the base class's setWidget(), which is not virtual, so a call through a QScrollArea
// pointer bypasses this one.
void VerticalScrollArea::setWidget(QWidget* widget) {
    content_ = widget;
    QScrollArea::setWidget(widget);
}

void VerticalScrollArea::useDefaultVerticalPolicy() {
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    defaultPolicy_ = true;
}

void VerticalScrollArea::setScrollBarMargins(int top, int bottom) {
    verticalScrollBar()->setStyleSheet(buildVerticalScrollBarStyleSheet(scrollStyle(), narrow_, top, bottom));
}

void VerticalScrollArea::enterEvent(QEvent* event) {
    // Cancels a pending hide, so a pointer that returns within the delay keeps the bar.
    if (hideTimer_->isActive()) hideTimer_->stop();
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QScrollArea::enterEvent(event);
}

void VerticalScrollArea::leaveEvent(QEvent* event) {
    if (hideTimer_->isActive()) hideTimer_->stop();
    hideTimer_->start(gHideDelayMs);
    QScrollArea::leaveEvent(event);
}

void VerticalScrollArea::onTimerOut() {
    // QTimer repeats by default; stopping it here makes each leave hide the bar at most once.
    hideTimer_->stop();
    if (!defaultPolicy_) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

}  // namespace ui_kit
