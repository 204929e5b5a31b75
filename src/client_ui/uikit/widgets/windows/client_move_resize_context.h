#pragma once

// Moves and resizes a BasicMainWindow itself, from the application's mouse
// events and by setGeometry, without the window manager. Enabled by a
// predicate of its creator; while enabled it takes over the window's press
// handling. At most one geometry request is in flight: the next is sent once
// the X server's ConfigureNotify has confirmed the previous one, so a fast
// pointer never floods the server. Escape during a gesture puts the window
// back where it started.
//
// Threading: GUI thread only; confirmations run as queued calls, outside
// the native event dispatch.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QMouseEvent;

namespace ui_kit {

class BasicMainWindow;

class ClientMoveResizeContext : public QObject, public QAbstractNativeEventFilter {
public:
    // The predicate must not be empty.
    ClientMoveResizeContext(BasicMainWindow* window, std::function<bool()> enabledPredicate);
    ~ClientMoveResizeContext() override;

    bool isEnabled();
    // Ends any gesture at once; requests in flight become stale.
    void reset();
    void notifyExitSizeMove();

    bool isTracking() const { return tracking_; }
    bool isApplyPending() const { return applyPending_; }
    const QRect& targetGeometry() const { return target_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool beginGesture(QMouseEvent* press);
    void updateTargetGeometry(const QPoint& global);
    void finishGesture(bool cancel);
    void applyTargetGeometry();
    void onConfigureConfirmed(unsigned generation, bool changed);
    void callExitSizeMoveWhenDone();
    bool handleDoubleClick(QMouseEvent* event);

    QPointer<BasicMainWindow> window_;
    std::function<bool()> enabledPredicate_;
    int edges_ = 0;
    QPoint pressPosition_;
    QRect start_;
    QRect target_;
    QRect applied_;
    QSize serverSize_{-1, -1};
    unsigned generation_ = 0;
    bool enabled_ = false;
    bool tracking_ = false;
    bool finishRequested_ = false;
    bool geometryChanged_ = false;
    bool applyPending_ = false;
    bool escapePending_ = false;
};

}  // namespace ui_kit
