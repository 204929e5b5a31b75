#pragma once

// The base of every own top-level window of the client: a frameless window
// that does what a window manager's decoration would do. It is dragged by a
// title-bar area, resized from a border of a few pixels on every side (with
// the matching cursors) and maximized or restored by a double click on the
// title bar. The move or resize itself is handed to the X11 window manager
// ("_NET_WM_MOVERESIZE"), tracked by the NativeMoveResizeContext every
// window owns; elsewhere Qt's system move and resize are used. A window may
// also carry a ClientMoveResizeContext that moves it without the window
// manager; while that is enabled, the window's own press handling stands
// aside.
//
// The window also follows screens that come, go or change their scale: it
// refreshes Qt's high-DPI scaling and its size and re-associates itself with
// the screen it really lies on. Every such refresh is deferred while the
// window manager moves the window and runs once the move has ended.
//
// Subclasses set a title bar (setTitleBar, registerTitleBarWidgets) or a drag
// band (setDragAreaHeight) and override the virtual hooks below.
//
// Threading: GUI thread only.

#include <QCursor>
#include <QMargins>
#include <QPointer>
#include <QWidget>

class QMouseEvent;
class QScreen;
class QTimer;
class QWindow;

namespace ui_kit {

class BasicWindowToolButton;
class ClientMoveResizeContext;
class NativeMoveResizeContext;

class BasicMainWindow : public QWidget {
    Q_OBJECT
public:
    explicit BasicMainWindow(QWidget* parent = nullptr);
    ~BasicMainWindow() override;

    // The widget that serves as title bar (not owned; null allowed).
    void setTitleBar(QWidget* titleBar);
    QWidget* titleBar() const { return titleBar_; }
    // The widget and all its descendants count as drag area inside the
    // title bar (title-bar children otherwise do not: they are buttons).
    void registerTitleBarWidgets(QWidget* widget);
    void unregisterTitleBarWidgets(QWidget* widget);
    // Without a title bar, the top band of this height is the drag area.
    void setDragAreaHeight(int height) { dragAreaHeight_ = height; }
    void setFixedWindowSize(const QSize& size);
    void setResizable(bool resizable);
    bool isResizable() const { return resizable_; }
    bool isFixedSizeWindow() const { return fixedSize_; }
    int borderWidth() const { return borderWidth_; }
    void setPaintActiveBackground(bool on);

    void setClientContentsMargins(const QMargins& margins);
    void setClientContentsMargins(int left, int top, int right, int bottom);
    QMargins clientContentsMargins() const;
    void getClientContentsMargins(int* left, int* top, int* right, int* bottom) const;
    QRect clientContentsRect() const;

    NativeMoveResizeContext* nativeMoveResizeContext() const { return nativeContext_; }
    ClientMoveResizeContext* clientMoveResizeContext() const { return clientContext_; }
    // True while a window-manager move or resize is being tracked.
    bool isNativeMoveResizeActive() const;
    bool isInDragArea(const QPoint& localPos) const;
    // The resize edges at a point in window coordinates; empty inside, and
    // always empty for a window that cannot be resized now.
    Qt::Edges borderEdgesAt(const QPoint& localPos) const;
    bool isRefreshDeferred() const { return refreshDeferred_; }

    // Shows a minimised window again as it was before (maximised or not),
    // also one the window manager minimised (its title-bar button, a
    // taskbar) before Qt has heard of it.
    void bringBackFromMinimised();

    void refreshSize();
    void refreshSizeConstraint();
    void scheduleScreenRecovery();

    // The mirrors of the title-bar buttons (unbound until a subclass binds).
    BasicWindowToolButton* minimizeButtonMirror() const { return minimizeMirror_; }
    BasicWindowToolButton* maximizeButtonMirror() const { return maximizeMirror_; }
    BasicWindowToolButton* closeButtonMirror() const { return closeMirror_; }

    // Milliseconds of the first recovery tick and between the later ones
    // (tests shorten them).
    static void setRecoveryIntervalsForTesting(int firstMs, int laterMs);

public Q_SLOTS:
    void showFullScreen();
    virtual void onHandleScreenAdded(QScreen* screen);
    virtual void onPrimaryScreenChanged(QScreen* newPrimary);

protected:
    // A client-side move or resize ended with this size.
    virtual void onExitSizeMove(const QSize& size);
    // After every size refresh caused by a screen or DPI change.
    virtual void onSizeRefreshed();
    // The window moved to another screen (Qt's scaling already refreshed).
    virtual void onWindowScreenChanged();
    // True refuses border resizes, title-bar moves and double clicks.
    virtual bool isMoveResizeBlocked() const;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private Q_SLOTS:
    void onTitleBarDestroyed();
    void onScreenChanged(QScreen* screen);
    void onDpiChanged();

private:
    friend class ClientMoveResizeContext;
    friend class NativeMoveResizeContext;

    bool borderHitTestApplies() const;
    bool isDragWidget(QWidget* child) const;
    void updateResizeCursor(const QPoint& localPos);
    void restoreOverriddenCursor();
    void deferScreenRefresh(const char* source);
    // The current size, less the pixel a deferred constraint refresh left on
    // it (which it forgets) or a late notice of a refresh's larger step put
    // on it.
    QSize takeSizeToKeep();
    void onScreenRecoveryTimer();
    QScreen* recoveryScreen() const;
    bool refreshWindowStateSize();
    void followScreenDpi(QScreen* screen);
    bool startMoveResize(Qt::Edges edges, const QMouseEvent* press);

    QTimer* recoveryTimer_ = nullptr;
    int recoveryAttemptsLeft_ = 0;
    bool refreshDeferred_ = false;
    bool screenChangedWhileDeferred_ = false;
    QPointer<QWidget> cursorWidget_;
    QCursor savedCursor_;
    int resizeCursorShape_ = 0;
    bool savedWidgetHadCursor_ = false;
    bool settingCursor_ = false;
    NativeMoveResizeContext* nativeContext_ = nullptr;
    ClientMoveResizeContext* clientContext_ = nullptr;
    QWidget* titleBar_ = nullptr;
    QList<QWidget*> dragWidgets_;
    int borderWidth_ = 4;
    QMargins requestedContentMargins_;
    QMargins extraFrameMargins_;
    bool resizable_ = true;
    bool fixedSize_ = false;
    BasicWindowToolButton* minimizeMirror_ = nullptr;
    BasicWindowToolButton* maximizeMirror_ = nullptr;
    BasicWindowToolButton* closeMirror_ = nullptr;
    QPointer<QScreen> screen_;
    QSize fixedWindowSize_{-1, -1};
    bool constraintRefreshPending_ = false;
    // The size a constraint refresh grew by one pixel and could not restore
    // (a move began first); invalid when there is none.
    QSize grownForConstraint_;
    // The size the last refresh put back after its one-pixel-larger step.
    // The X server's notice of that step can come in after it and leave the
    // window believing it is the larger size; invalid once another size
    // comes.
    QSize refreshedSize_;
    bool paintActiveBackground_ = false;
    int dragAreaHeight_ = 0;
};

// Starts a window-manager move (no edges) or resize of `window` for the
// press; false when it cannot be started or tracked.
bool beginSystemMoveResize(QWindow* window, Qt::Edges edges, NativeMoveResizeContext* context,
                           const QMouseEvent* press);

// The "_NET_WM_MOVERESIZE" direction of a set of edges (8: move).
int moveResizeDirection(Qt::Edges edges);
// The resize cursor of a direction.
Qt::CursorShape resizeCursorShape(int direction);

}  // namespace ui_kit
