#include "client_ui/uikit/tooltip/hover_popup_guard.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace ui_kit {

HoverPopupGuard::HoverPopupGuard(QWidget* popup) : QObject(popup), popup_(popup) { popup_->installEventFilter(this); }

void HoverPopupGuard::setOwner(QWidget* owner, Area area) {
    owner_ = owner;
    area_ = std::move(area);
    guarding_ = true;
    if (popup_->isVisible()) {
        watchApplication(true);
        scheduleCheck();
    }
}

void HoverPopupGuard::release() {
    guarding_ = false;
    owner_ = nullptr;
    area_ = {};
    watchApplication(false);
}

bool HoverPopupGuard::pointerOnDescribedArea() const {
    if (!guarding_) return true;
    if (!owner_ || !owner_->isVisible()) return false;
    const QPoint global = QCursor::pos();
    // The X server's answer, stacking and boxes laid over the owner included.
    QWidget* under = QApplication::widgetAt(global);
    if (under == nullptr) return false;
    if (popupMayBeEntered_ && (under == popup_ || popup_->isAncestorOf(under))) return true;
    if (under != owner_ && !owner_->isAncestorOf(under)) return false;
    const QPoint local = owner_->mapFromGlobal(global);
    return area_ ? area_(local) : owner_->rect().contains(local);
}

bool HoverPopupGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == popup_ && (type == QEvent::Show || type == QEvent::Hide)) {
        watchApplication(type == QEvent::Show && guarding_);
        if (type == QEvent::Show && guarding_) scheduleCheck();
        return false;
    }
    switch (type) {
        case QEvent::Show:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow() && widget->isModal()) {
                hidePopup();
                break;
            }
            scheduleCheck();
            break;
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::Hide:
            scheduleCheck();
            break;
        default:
            break;
    }
    return false;
}

void HoverPopupGuard::watchApplication(bool on) {
    if (on == watching_) return;
    watching_ = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// One look per turn of the event loop, after the events that asked for it:
// a move of the pointer brings a burst of them.
void HoverPopupGuard::scheduleCheck() {
    if (checkPending_) return;
    checkPending_ = true;
    QTimer::singleShot(0, this, [this] {
        checkPending_ = false;
        check();
    });
}

void HoverPopupGuard::check() {
    if (popup_->isVisible() && !pointerOnDescribedArea()) hidePopup();
}

void HoverPopupGuard::hidePopup() {
    if (!popup_->isVisible()) return;
    popup_->hide();
    Q_EMIT popupHidden();
}

}  // namespace ui_kit
