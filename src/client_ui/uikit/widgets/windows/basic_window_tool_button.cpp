#include "client_ui/uikit/widgets/windows/basic_window_tool_button.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace ui_kit {

BasicWindowToolButton::BasicWindowToolButton(QObject* parent) : QObject(parent) {}

void BasicWindowToolButton::bindButton(QWidget* button) {
    button_ = button;
    bound_ = button != nullptr;
}

void BasicWindowToolButton::resetPressState() {
    pressed_ = false;
    down_ = false;
}

bool BasicWindowToolButton::press(long* result) {
    if (result != nullptr) *result = 0;
    if (!bound_) return false;
    down_ = true;
    pressed_ = true;
    sendPress();
    return true;
}

bool BasicWindowToolButton::release(long* result, bool inside) {
    if (result != nullptr) *result = 0;
    if (!bound_ || !pressed_) return false;
    pressed_ = false;
    if (inside) {
        sendRelease(hovered_);
        releaseHandled_ = true;
        hovered_ = false;
        hoverReported_ = false;
        sendLeave();
        button_->update();
        return true;
    }
    if (hovered_) {
        sendPress();
        sendRelease(true);
    }
    return false;
}

void BasicWindowToolButton::updateHover() {
    if (!bound_) return;
    if (releaseHandled_) {
        releaseHandled_ = false;
        return;
    }
    if (hovered_ != hoverReported_) {
        hoverReported_ = hovered_;
        if (hovered_) {
            sendEnter();
        } else {
            sendLeave();
        }
        button_->update();
    }
    hovered_ = false;
}

void BasicWindowToolButton::sendPress() {
    if (button_ == nullptr) return;
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(0, 0), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button_, &event);
}

void BasicWindowToolButton::sendRelease(bool atOrigin) {
    if (button_ == nullptr) return;
    const QPointF position = atOrigin ? QPointF(0, 0) : QPointF(-1, -1);
    QMouseEvent event(QEvent::MouseButtonRelease, position, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button_, &event);
}

void BasicWindowToolButton::sendEnter() {
    if (button_ == nullptr) return;
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(button_, &event);
}

void BasicWindowToolButton::sendLeave() {
    if (button_ == nullptr) return;
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(button_, &event);
}

}  // namespace ui_kit
