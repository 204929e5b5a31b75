/*
 * Runs the floating ball as a small state machine driven by pointer events, one timer and two
 * animations. event() picks the picture, emits the click and arms collapseTimer_ when the pointer
 * leaves; the timeout runs startMoveAnimation(), and a later Enter brings the ball back through
 * expand(). While animating_, blocked_ or closing_ is set, presses, releases, Enter and Leave go
 * straight to QWidget and change nothing here. Whoever calls markMenuOpen() must follow it with
 * markMenuClosed(), which lifts the block.
 */
#include "client_ui/shell/features/video_ui/panels/suspended_ball.h"
#include "client_ui/shell/features/video_ui/video_ui_resources.h"

#include "client_ui/shell/features/video_ui/menus/video_menu.h"
#include "client_ui/uikit/utils/screen_utils.h"
#include "client_ui/uikit/widgets/windows/translucent_window_shape.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSvgWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace client_ui::video_ui {

namespace {

constexpr int kBallSize = 44;
constexpr int kSliver = 12;
// The comparisons using this are strict: a gap of 12 pixels snaps, a gap of 13 does not.
constexpr int kSnapDistance = 13;

}  // namespace

int SuspendedBallEx::dragDistance() { return std::max(4, QApplication::startDragDistance()); }

SuspendedBallEx::SuspendedBallEx(QWidget* parent) : QWidget(parent) {
    registerVideoUiResources();
    // Named for the desktop's tools (the ball is a window of its own).
    setWindowTitle(QStringLiteral("SuspendedBallEx"));
    setWindowFlags(windowFlags() | Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                   Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // The resting ball is a translucent disc (only its three bars are
    // opaque): without a compositing manager it keeps the whole disc.
    ui_kit::setTranslucentPanel(this);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    const QString prefix = QStringLiteral(":/control/ball");
    normalIcon_ = prefix + QStringLiteral("_normal.svg");
    hoverIcon_ = prefix + QStringLiteral("_hover.svg");
    clickedIcon_ = prefix + QStringLiteral("_clicked.svg");
    iconView_ = new QSvgWidget(this);
    iconView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconView_->setGeometry(0, 0, kBallSize, kBallSize);
    showIcon(normalIcon_);
    // Matches the initial collapseState_ of 2: the ball starts as a right-edge sliver, and placing
    // it is left to the caller.
    resize(kSliver, kBallSize);
    collapseTimer_ = new QTimer(this);
    // The timer repeats, so startMoveAnimation() has to stop it, or a collapsed ball would start a
    // new slide every 1.5 s.
    collapseTimer_->setInterval(1500);
    connect(collapseTimer_, &QTimer::timeout, this, &SuspendedBallEx::startMoveAnimation);
}

void SuspendedBallEx::showIcon(const QString& path) {
    currentIcon_ = path;
    iconView_->load(path);
}

bool SuspendedBallEx::isCollapseTimerActive() const { return collapseTimer_->isActive(); }

// Jumps to a state without animation and without moving the window, which stays the caller's job.
// State 0 just records the number, leaving size and picture as they were. States 2 and 4 leave the
// picture alone too and count on it being at the origin, where expand() puts it.
QSize SuspendedBallEx::setCollapseState(int state) {
    if (state != collapseState_) {
        collapseState_ = state;
        switch (state) {
            case 1:
                iconView_->move(-(kBallSize - kSliver), 0);
                resize(kSliver, kBallSize);
                break;
            case 2:
                resize(kSliver, kBallSize);
                break;
            case 3:
                iconView_->move(0, -(kBallSize - kSliver));
                resize(kBallSize, kSliver);
                break;
            case 4:
                resize(kBallSize, kSliver);
                break;
            default:
                break;
        }
    }
    return size();
}

// Compares the distances from the ball's centre to the four edges. A 44 x 44 ball at (1860, 500)
// on a 1920 x 1080 screen has its centre at (1882, 522), so 37 to the right beats 522 to the top:
// state 2, x = 1919 - 11 = 1908. Ties go to a side over top or bottom, to right over left and to
// top over bottom. Either output pointer may be null.
int SuspendedBallEx::collapseTargetFor(const QRect& ball, const QRect& screen, QPoint* position, QSize* size) {
    const QPoint centre = ball.topLeft() + QPoint(ball.width() / 2, ball.height() / 2);
    const int left = centre.x() - screen.left();
    const int right = screen.right() - centre.x();
    const int top = centre.y() - screen.top();
    const int bottom = screen.bottom() - centre.y();
    int state = 0;
    QPoint target = ball.topLeft();
    if (std::min(left, right) <= std::min(top, bottom)) {
        if (left < right) {
            state = 1;
            target.setX(screen.left());
        } else {
            state = 2;
            target.setX(screen.right() - (kSliver - 1));
        }
        if (size) *size = QSize(kSliver, kBallSize);
    } else {
        if (bottom < top) {
            state = 4;
            target.setY(screen.bottom() - (kSliver - 1));
        } else {
            state = 3;
            target.setY(screen.top());
        }
        if (size) *size = QSize(kBallSize, kSliver);
    }
    if (position) *position = target;
    return state;
}

int SuspendedBallEx::collapseTarget(QPoint* position, QSize* size) const {
    QScreen* screen = ui_kit::screenOf(parentWidget() ? parentWidget() : this, true);
    // geometry() is the whole screen, including room reserved for desktop panels, so the sliver
    // sits on the physical edge.
    const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    return collapseTargetFor(geometry(), screenRect, position, size);
}

// The same tests snap a near position and clamp one far outside. With a window from x = 100 to 899
// and a 44-pixel ball, x = 844 ends at pixel 887, past 886, and becomes 856. Right and bottom are
// tested last, so they win in a window too small for the ball.
QPoint SuspendedBallEx::snapToWindow(QPoint p, QSize ball, const QRect& window) {
    int x = p.x();
    int y = p.y();
    if (x < window.left() + kSnapDistance) x = window.left();
    if (x + ball.width() - 1 > window.right() - kSnapDistance) x = window.right() - ball.width() + 1;
    if (y < window.top() + kSnapDistance) y = window.top();
    if (y + ball.height() - 1 > window.bottom() - kSnapDistance) y = window.bottom() - ball.height() + 1;
    return {x, y};
}

void SuspendedBallEx::showBall() {
    // Stopping a fade before its end does not emit finished(), so onCloseAnimationFinished() won't
    // close the ball that is being shown again.
    if (fadeAnimation_) fadeAnimation_->stop();
    closing_ = false;
    setWindowOpacity(1.0);
    show();
    raise();
}

void SuspendedBallEx::hideWithFade() {
    collapseTimer_->stop();
    setWindowOpacity(1.0);
    if (!fadeAnimation_) {
        // Created once and reused, so it is started without DeleteWhenStopped, unlike the slide in
        // startMoveAnimation().
        fadeAnimation_ = new QPropertyAnimation(this, "windowOpacity", this);
        fadeAnimation_->setDuration(500);
        fadeAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
        fadeAnimation_->setStartValue(1.0);
        fadeAnimation_->setEndValue(0.0);
        connect(fadeAnimation_, &QPropertyAnimation::finished, this, &SuspendedBallEx::onCloseAnimationFinished);
    }
    fadeAnimation_->start();
    closing_ = true;
}

// Leaves the opacity at 0 after the fade; showBall() restores it before the ball is shown again.
void SuspendedBallEx::onCloseAnimationFinished() {
    closing_ = false;
    close();
}

void SuspendedBallEx::markMenuOpen() {
    // Forgets a press made before the menu opened, so that its release can't count as a click
    // later.
    pressedInside_ = false;
    menuOpen_ = true;
    blocked_ = true;
    showIcon(clickedIcon_);
}

void SuspendedBallEx::markMenuClosed() {
    menuOpen_ = false;
    collapseTimer_->stop();
    showIcon(normalIcon_);
    if (!closing_) collapseTimer_->start();
    // Unblocks on the next turn of the event loop: pointer events delivered while the menu is
    // still closing are ignored and can't click the ball again.
    QTimer::singleShot(0, this, [this] { blocked_ = false; });
}

bool SuspendedBallEx::event(QEvent* e) {
    const QEvent::Type type = e->type();
    const bool handled = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                         type == QEvent::Enter || type == QEvent::Leave;
    if (!handled || animating_ || blocked_ || closing_) return QWidget::event(e);

    if (type == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        // Other buttons are swallowed without touching the press state, so a right-button release
        // during a left press neither clicks nor ends it.
        if (mouse->button() != Qt::LeftButton) return true;
        showIcon(clickedIcon_);
        if (rect().contains(mouse->localPos().toPoint())) {
            collapseTimer_->stop();
            pressedInside_ = true;
            pressed_ = true;
            pressPosition_ = mouse->globalPos();
            // Keeps the grabbed point under the pointer: with the ball at (400, 400) and a press
            // at (420, 420), the offset is (20, 20), and a drag to (430, 420) puts the ball at
            // (410, 400).
            dragOffset_ = mouse->globalPos() - pos();
        }
        return true;
    }
    if (type == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(e);
        if (mouse->button() != Qt::LeftButton) return true;
        pressed_ = false;
        if (rect().contains(mouse->localPos().toPoint())) {
            // Set before the signal, so a slot that calls markMenuOpen() ends with the clicked
            // picture.
            showIcon(hoverIcon_);
            if (!moved_ && pressedInside_ && collapseState_ == 0) Q_EMIT supendedBallClicked();
        } else {
            showIcon(normalIcon_);
        }
        pressedInside_ = false;
        // A press does not reset moved_; without this, the click after a drag would be lost.
        moved_ = false;
        return true;
    }
    if (type == QEvent::Enter) {
        hovered_ = true;
        showIcon(hoverIcon_);
        if (collapseState_ != 0) {
            expand();
        } else {
            collapseTimer_->stop();
        }
        return false;
    }
    // Leave.
    if (hovered_) {
        hovered_ = false;
        showIcon(menuOpen_ ? clickedIcon_ : normalIcon_);
    }
    if (collapseState_ == 0) {
        collapseTimer_->stop();
        if (!menuOpen_) {
            // Announces the start of the 1.5 s wait, not the collapse itself, which an Enter can
            // still prevent.
            Q_EMIT sendCollapseState();
            collapseTimer_->start();
        }
    }
    return true;
}

void SuspendedBallEx::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && collapseState_ == 0) {
        // A click survives a small tremble of the pointer: only a movement
        // past the drag distance since the press makes it a drag.
        if (!moved_ && (event->globalPos() - pressPosition_).manhattanLength() >= dragDistance()) moved_ = true;
        // moved_ holds until the release, so a drag that returns to its starting point still
        // follows the pointer and does not click.
        if (moved_) {
            QPoint target = event->globalPos() - dragOffset_;
            if (auto* window = qobject_cast<QWidget*>(findVideoMainWindow(parent()))) {
                target = snapToWindow(target, size(), window->frameGeometry());
            }
            move(target);
        }
    }
    QWidget::mouseMoveEvent(event);
}

void SuspendedBallEx::startMoveAnimation() {
    collapseTimer_->stop();
    animating_ = true;
    QPoint position;
    QSize size;
    // Must be set before the animation starts, because onAnimationValueChanged() reads it to
    // choose how the picture shifts.
    collapseState_ = collapseTarget(&position, &size);
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InExpo);
    animation->setStartValue(geometry());
    animation->setEndValue(QRect(position, size));
    connect(animation, &QPropertyAnimation::valueChanged, this, &SuspendedBallEx::onAnimationValueChanged);
    connect(animation, &QPropertyAnimation::finished, this, &SuspendedBallEx::onAnimattionFinished);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// At the left and top edges the window shrinks towards its origin, so the picture is pulled back
// to keep its inner side in view: at width 20 it sits at x = -24, at the final 12 at -32. At the
// right and bottom the window's origin travels with the sliver, and the picture can stay put.
void SuspendedBallEx::onAnimationValueChanged(const QVariant& value) {
    const QRect current = value.toRect();
    if (collapseState_ == 3) {
        iconView_->move(0, current.height() - kBallSize);
    } else if (collapseState_ == 1) {
        iconView_->move(current.width() - kBallSize, 0);
    }
}

void SuspendedBallEx::onAnimattionFinished() { animating_ = false; }

// Grows the sliver back inwards. At the right and bottom edges the origin first moves back by 44 -
// 12 = 32, so x = 1908 becomes 1876; this needs the old state, which is cleared afterwards.
void SuspendedBallEx::expand() {
    QPoint position = pos();
    if (collapseState_ == 4) position.ry() -= kBallSize - kSliver;
    if (collapseState_ == 2) position.rx() -= kBallSize - kSliver;
    collapseState_ = 0;
    resize(kBallSize + 1, kBallSize + 1);
    iconView_->setGeometry(0, 0, kBallSize, kBallSize);
    move(position);
    // The ball measures 45 x 45 until the event loop runs again, so size() read right after
    // expand() is not yet the final one.
    QTimer::singleShot(0, this, [this] { resize(kBallSize, kBallSize); });
}

}  // namespace client_ui::video_ui
