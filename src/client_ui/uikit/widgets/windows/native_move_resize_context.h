#pragma once

// Tracks a window-manager move or resize of a frameless window on X11.
//
// Once the window has sent "_NET_WM_MOVERESIZE", the window manager holds the
// pointer grab and the application never sees the button release. The
// context therefore watches XInput 2 raw button and key events on a private
// X connection: the release of the button that started the gesture, or an
// Escape press on the paired keyboard, ends it. Key presses are selected
// only while a gesture is active: otherwise every key typed anywhere would
// wake the GUI thread ahead of the key event itself. While it is active the window
// postpones screen and DPI refreshes; when it ends, a postponed refresh is
// scheduled. It also gives the mouse grab back to the widget that held it
// when the window cancels a move (cancelNativeMoveResize), and hands Qt the
// button release the window manager took at the end of a gesture.
//
// Without XInput 2.1 (or off X11) the context is unavailable: every query
// answers false and no window-manager gesture is started.
//
// Threading: GUI thread only; the private connection is read through a
// socket notifier of the GUI thread's event loop.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QMouseEvent;
class QSocketNotifier;
class QWidget;
class QWindow;
struct _XDisplay;

namespace ui_kit {

class NativeMoveResizeContext : public QObject, public QAbstractNativeEventFilter {
public:
    explicit NativeMoveResizeContext(QWidget* window);
    ~NativeMoveResizeContext() override;

    bool isAvailable() const { return display_ != nullptr; }
    // Arms the context for a gesture the caller is about to start; false
    // means it could not be tracked and must not be started (no raw press of
    // this mouse press was seen).
    bool beginMoveResize(const QMouseEvent* press, int direction);
    void processPendingEvents();
    bool isActive();
    bool isMoveActive();
    int direction() const { return direction_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend bool cancelNativeMoveResize(unsigned long windowId);
    void reset();
    // Selects the raw button events, and the raw key presses with
    // withEscape; false when the server refused the selection.
    bool selectRawEvents(bool withEscape);
    void watchEscape(bool on);
    void endOfGesture();
    void restorePointerGrab();
    void queueRestore();
    void queueButtonRelease();
    void deliverButtonRelease(QWindow* window);

    QWidget* window_;
    QPointer<QWidget> grabWidget_;
    bool synthesizeRelease_ = false;
    _XDisplay* display_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    unsigned long windowId_ = 0;
    int xiOpcode_ = 0;
    int clientPointer_ = -1;
    int keyboard_ = -1;
    int pressedSource_ = -1;
    int pressedButton_ = 0;
    int direction_ = -1;
    unsigned char escapeKeycode_ = 0;
    unsigned long pressTime_ = 0;
    unsigned long rawPresses_ = 0;
    bool active_ = false;
    bool releaseOwed_ = false;  // a gesture began whose button is still down
    bool keysSelected_ = false;
};

// Asks the window manager to abandon a move or resize of the window; the
// widget holding the mouse grab gets it back afterwards.
bool cancelNativeMoveResize(unsigned long windowId);

}  // namespace ui_kit
