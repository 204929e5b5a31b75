#include "client_ui/uikit/widgets/windows/client_move_resize_context.h"

#include "client_ui/uikit/widgets/windows/basic_main_window.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <xcb/xcb.h>
// Xlib names these, and they would shadow QEvent's.
#undef KeyPress
#undef KeyRelease

#include <algorithm>

namespace ui_kit {
namespace {

bool isSurfaceEnd(QEvent* event) {
    return event->type() == QEvent::PlatformSurface && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                                           QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
}

int clampExtent(int value, int minimum, int maximum) { return std::max(std::min(value, maximum), minimum); }

}  // namespace

ClientMoveResizeContext::ClientMoveResizeContext(BasicMainWindow* window, std::function<bool()> enabledPredicate)
    : QObject(window), window_(window), enabledPredicate_(std::move(enabledPredicate)) {
    Q_ASSERT(enabledPredicate_);
    window->clientContext_ = this;
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClientMoveResizeContext::~ClientMoveResizeContext() {
    QCoreApplication::instance()->removeEventFilter(this);
    QCoreApplication::instance()->removeNativeEventFilter(this);
    reset();
    if (window_ != nullptr && window_->clientContext_ == this) window_->clientContext_ = nullptr;
}

bool ClientMoveResizeContext::isEnabled() {
    const bool now = enabledPredicate_ && enabledPredicate_();
    if (now == enabled_) return now;
    enabled_ = now;
    if (!now) reset();
    return now;
}

void ClientMoveResizeContext::reset() {
    escapePending_ = tracking_ = finishRequested_ = geometryChanged_ = applyPending_ = false;
    ++generation_;
    if (window_ != nullptr && QWidget::mouseGrabber() == window_) window_->releaseMouse();
    target_ = QRect();
    applied_ = QRect();
    serverSize_ = QSize(-1, -1);
}

void ClientMoveResizeContext::callExitSizeMoveWhenDone() {
    if (window_ == nullptr || !enabled_ || !finishRequested_ || !geometryChanged_ || applyPending_) return;
    finishRequested_ = false;
    geometryChanged_ = false;
    window_->onExitSizeMove(window_->size());
}

void ClientMoveResizeContext::notifyExitSizeMove() {
    if (isEnabled()) callExitSizeMoveWhenDone();
}

bool ClientMoveResizeContext::handleDoubleClick(QMouseEvent* event) {
    QMouseEvent local(QEvent::MouseButtonDblClick, window_->mapFromGlobal(event->globalPos()), event->globalPos(),
                      event->button(), event->buttons(), event->modifiers());
    window_->mouseDoubleClickEvent(&local);
    return local.isAccepted();
}

bool ClientMoveResizeContext::eventFilter(QObject* watched, QEvent* event) {
    if (window_ == nullptr) return false;
    const QEvent::Type type = event->type();
    if (watched == window_ &&
        (type == QEvent::Hide || type == QEvent::Close || type == QEvent::WinIdChange || isSurfaceEnd(event))) {
        reset();
        return false;
    }
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) return false;
    if (!isEnabled()) return false;
    if (type == QEvent::KeyRelease && escapePending_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        escapePending_ = false;
        return true;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (tracking_) {
        switch (type) {
            case QEvent::MouseButtonPress:
                return beginGesture(mouse);
            case QEvent::MouseButtonRelease:
                if (mouse->button() != Qt::LeftButton) return false;
                updateTargetGeometry(mouse->globalPos());
                finishGesture(false);
                return true;
            case QEvent::MouseButtonDblClick:
                return handleDoubleClick(mouse);
            case QEvent::MouseMove:
                updateTargetGeometry(mouse->globalPos());
                return true;
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
                escapePending_ = true;
                finishGesture(true);
                return true;
            default:
                return false;
        }
    }
    if (type == QEvent::MouseButtonPress) return beginGesture(mouse);
    if (type == QEvent::MouseButtonDblClick) return handleDoubleClick(mouse);
    return false;
}

bool ClientMoveResizeContext::beginGesture(QMouseEvent* press) {
    BasicMainWindow* window = window_;
    if (press->button() != Qt::LeftButton || window->windowHandle() == nullptr || window->isMoveResizeBlocked() ||
        window->isFullScreen()) {
        return false;
    }
    const QPoint local = window->mapFromGlobal(press->globalPos());
    const Qt::Edges edges = window->borderEdgesAt(local);
    if (!edges && !window->isInDragArea(local)) return false;
    if (!serverSize_.isValid()) {
        XWindowAttributes attributes;
        if (QX11Info::display() == nullptr ||
            !XGetWindowAttributes(QX11Info::display(), window->winId(), &attributes)) {
            return false;
        }
        serverSize_ = QSize(attributes.width, attributes.height);
    }
    edges_ = static_cast<int>(edges);
    start_ = target_ = window->geometry();
    if (!applyPending_) applied_ = QRect();
    pressPosition_ = press->globalPos();
    geometryChanged_ = applyPending_;
    tracking_ = true;
    finishRequested_ = false;
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::MouseFocusReason);
    window->grabMouse();
    return true;
}

void ClientMoveResizeContext::updateTargetGeometry(const QPoint& global) {
    const int dx = global.x() - pressPosition_.x();
    const int dy = global.y() - pressPosition_.y();
    QRect result = start_;
    if (edges_ == 0) {
        result.translate(dx, dy);
    } else {
        const QSize minimum = window_->minimumSize();
        const QSize maximum = window_->maximumSize();
        if (edges_ & Qt::LeftEdge) {
            const int w = clampExtent(start_.right() - (start_.left() + dx) + 1, minimum.width(), maximum.width());
            result.setLeft(start_.right() - w + 1);
        }
        if (edges_ & Qt::RightEdge) {
            const int w = clampExtent(start_.width() + dx, minimum.width(), maximum.width());
            result.setRight(result.left() + w - 1);
        }
        if (edges_ & Qt::TopEdge) {
            const int h = clampExtent(start_.bottom() - (start_.top() + dy) + 1, minimum.height(), maximum.height());
            result.setTop(start_.bottom() - h + 1);
        }
        if (edges_ & Qt::BottomEdge) {
            const int h = clampExtent(start_.height() + dy, minimum.height(), maximum.height());
            result.setBottom(result.top() + h - 1);
        }
    }
    if (result == target_) return;
    target_ = result;
    geometryChanged_ = true;
    applyTargetGeometry();
}

void ClientMoveResizeContext::finishGesture(bool cancel) {
    tracking_ = false;
    finishRequested_ = true;
    if (cancel) target_ = start_;
    if (window_ != nullptr && QWidget::mouseGrabber() == window_) window_->releaseMouse();
    if (geometryChanged_) applyTargetGeometry();
}

void ClientMoveResizeContext::applyTargetGeometry() {
    if (applyPending_ || window_ == nullptr) return;
    if (window_->geometry() == target_ || applied_ == target_) {
        callExitSizeMoveWhenDone();
        return;
    }
    applied_ = target_;
    applyPending_ = true;
    ++generation_;
    window_->setGeometry(applied_);
    if (QX11Info::connection() != nullptr) xcb_flush(QX11Info::connection());
}

bool ClientMoveResizeContext::nativeEventFilter(const QByteArray&, void* message, long*) {
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    if ((generic->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY || window_ == nullptr) return false;
    const auto* configure = static_cast<const xcb_configure_notify_event_t*>(message);
    if (configure->window != static_cast<xcb_window_t>(window_->winId()) || !isEnabled()) return false;
    const QSize size(configure->width, configure->height);
    const bool changed = size != serverSize_ || (generic->response_type & 0x80) != 0;
    serverSize_ = size;
    if (applyPending_) {
        const unsigned generation = generation_;
        QMetaObject::invokeMethod(
            this, [this, generation, changed] { onConfigureConfirmed(generation, changed); }, Qt::QueuedConnection);
    }
    return false;
}

void ClientMoveResizeContext::onConfigureConfirmed(unsigned generation, bool changed) {
    if (window_ == nullptr || !isEnabled() || !applyPending_ || generation != generation_) return;
    if (!changed && window_->geometry() != applied_) return;
    applyPending_ = false;
    if (target_ != applied_) {
        applyTargetGeometry();
    } else {
        callExitSizeMoveWhenDone();
    }
}

}  // namespace ui_kit
