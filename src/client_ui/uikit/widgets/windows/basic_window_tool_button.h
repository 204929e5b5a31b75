#pragma once

// Mirrors hover and press state onto a title-bar button by synthetic events,
// for windows whose title-bar buttons are driven from elsewhere (the native
// frame of another platform). All synthetic mouse events carry the left
// button and no modifiers. GUI thread only.

#include <QObject>

class QWidget;

namespace ui_kit {

class BasicWindowToolButton : protected QObject {
    Q_OBJECT
public:
    explicit BasicWindowToolButton(QObject* parent = nullptr);

    void bindButton(QWidget* button);
    QWidget* button() const { return button_; }
    bool isBound() const { return bound_; }
    bool isDown() const { return down_; }
    void setDown(bool down) { down_ = down; }
    void setHovered(bool hovered) { hovered_ = hovered; }
    void resetPressState();

    bool press(long* result);
    bool release(long* result, bool inside);
    void updateHover();

    void sendPress();
    void sendRelease(bool atOrigin);
    void sendEnter();
    void sendLeave();

private:
    QWidget* button_ = nullptr;
    bool hovered_ = false;
    bool hoverReported_ = false;
    bool releaseHandled_ = false;
    bool pressed_ = false;
    bool down_ = false;
    bool bound_ = false;
};

}  // namespace ui_kit
