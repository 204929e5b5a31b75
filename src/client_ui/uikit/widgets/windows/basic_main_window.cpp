/*
 * Runs a frameless top-level window that does its own border hit-testing, title-bar dragging,
 * resize cursors and recovery after screen or DPI changes. An application-wide event filter sees
 * presses and moves on child widgets, so the borders work even where children cover them; hits go
 * to beginSystemMoveResize. Screen signals update the scaling, refresh the size and start a short
 * series of timed recovery runs. While a native move or resize is active, refreshes are only
 * marked in refreshDeferred_, and a later recovery run carries them out. Size refreshes grow the
 * window by one pixel and shrink it again, with bookkeeping that keeps the extra pixel from
 * sticking.
 */
#include "client_ui/uikit/widgets/windows/basic_main_window.h"

#include "client_ui/uikit/theme/theme_color.h"
#include "client_ui/uikit/widgets/windows/basic_window_tool_button.h"
#include "client_ui/uikit/widgets/windows/client_move_resize_context.h"
#include "client_ui/uikit/widgets/windows/native_move_resize_context.h"
#include "utils/log/log_line.h"

#include <QtGui/private/qhighdpiscaling_p.h>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace ui_kit {
namespace {

constexpr char kTag[] = "Client.UIKit";
// Delays before the first and the following recovery runs. They are shared by all windows of the
// process, so a change affects each one's next timer start.
int gFirstRecoveryMs = 100;
int gLaterRecoveryMs = 1000;

// Falls back to the primary screen while the native window does not exist yet, as early in the
// constructor. The result is null when there is no screen at all.
QScreen* screenOfWindow(const QWidget* widget) {
    QScreen* screen =
        widget->window()->windowHandle() != nullptr ? widget->window()->windowHandle()->screen() : nullptr;
    return screen != nullptr ? screen : QGuiApplication::primaryScreen();
}

}  // namespace

// Numbers the directions clockwise from the top left corner: 0 top left, 1 top, 2 top right, up to
// 7 for left, with 8 for no edge. Corners are tested before sides, because top plus left would
// otherwise end as plain top.
int moveResizeDirection(Qt::Edges edges) {
    const bool top = edges & Qt::TopEdge;
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    const bool bottom = edges & Qt::BottomEdge;
    if (!edges) return 8;
    if (top && left) return 0;
    if (top && right) return 2;
    if (right && bottom) return 4;
    if (left && bottom) return 6;
    if (top) return 1;
    if (right) return 3;
    if (bottom) return 5;
    return 7;
}

// Opposite directions share a shape: 0 and 4 lie on the same diagonal, as do 2 and 6. Direction 8,
// no edge, gives the arrow.
Qt::CursorShape resizeCursorShape(int direction) {
    switch (direction) {
        case 0:
        case 4:
            return Qt::SizeFDiagCursor;
        case 1:
        case 5:
            return Qt::SizeVerCursor;
        case 2:
        case 6:
            return Qt::SizeBDiagCursor;
        case 3:
        case 7:
            return Qt::SizeHorCursor;
        default:
            return Qt::ArrowCursor;
    }
}

void BasicMainWindow::setRecoveryIntervalsForTesting(int firstMs, int laterMs) {
    gFirstRecoveryMs = firstMs;
    gLaterRecoveryMs = laterMs;
}

BasicMainWindow::BasicMainWindow(QWidget* parent) : QWidget(parent) {
    minimizeMirror_ = new BasicWindowToolButton(this);
    maximizeMirror_ = new BasicWindowToolButton(this);
    closeMirror_ = new BasicWindowToolButton(this);
    // Installed on the application rather than on this window, since presses and moves over child
    // widgets are delivered to the children.
    qApp->installEventFilter(this);
    setWindowFlags(windowFlags() | Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    QCoreApplication::setAttribute(Qt::AA_NativeWindows, false);
    setResizable(true);
    followScreenDpi(screenOfWindow(this));
    if (windowHandle() != nullptr)
        connect(windowHandle(), &QWindow::screenChanged, this, &BasicMainWindow::onScreenChanged);
    connect(qApp, &QGuiApplication::screenAdded, this, &BasicMainWindow::onHandleScreenAdded);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &BasicMainWindow::onPrimaryScreenChanged);
    recoveryTimer_ = new QTimer(this);
    recoveryTimer_->setSingleShot(true);
    connect(recoveryTimer_, &QTimer::timeout, this, &BasicMainWindow::onScreenRecoveryTimer);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_Hover);
    // Forces the native window into existence; without it windowHandle() could stay null, and
    // neither the screen signal nor a system move could be set up.
    winId();
    if (windowHandle() != nullptr && screen_ == nullptr) followScreenDpi(screenOfWindow(this));
    // The handle exists only now that winId() created it.
    if (windowHandle() != nullptr) {
        // The unique flag keeps onScreenChanged from running twice per change if a handle already
        // existed at the earlier connect.
        connect(windowHandle(), &QWindow::screenChanged, this, &BasicMainWindow::onScreenChanged, Qt::UniqueConnection);
    }
    nativeContext_ = new NativeMoveResizeContext(this);
}

BasicMainWindow::~BasicMainWindow() {
    qApp->removeEventFilter(this);
    // The client context filters every event of the application and asks
    // its creator's predicate; as a child it would outlive both, and its
    // filter would still run while QWidget hides and deletes the children.
    delete clientContext_;
    // Child widgets are deleted in the QWidget destructor, after this class's members are gone.
    // Their destroyed signals would then run handlers that touch titleBar_ and dragWidgets_, so
    // the links are cut here.
    if (titleBar_ != nullptr) disconnect(titleBar_, nullptr, this, nullptr);
    for (QWidget* widget : qAsConst(dragWidgets_)) disconnect(widget, nullptr, this, nullptr);
}

// Moves the DPI connection from the old screen to the new one, so that one screen at a time drives
// onDpiChanged. Null leaves no connection.
void BasicMainWindow::followScreenDpi(QScreen* screen) {
    if (screen_ != nullptr)
        disconnect(screen_, &QScreen::logicalDotsPerInchChanged, this, &BasicMainWindow::onDpiChanged);
    screen_ = screen;
    if (screen_ != nullptr) connect(screen_, &QScreen::logicalDotsPerInchChanged, this, &BasicMainWindow::onDpiChanged);
}

void BasicMainWindow::setTitleBar(QWidget* titleBar) {
    // Names the slot so that the separate destroyed link made by registerTitleBarWidgets, if the
    // bar is also a drag widget, survives the switch.
    if (titleBar_ != nullptr) disconnect(titleBar_, &QObject::destroyed, this, &BasicMainWindow::onTitleBarDestroyed);
    titleBar_ = titleBar;
    if (titleBar_ != nullptr) connect(titleBar_, &QObject::destroyed, this, &BasicMainWindow::onTitleBarDestroyed);
}

void BasicMainWindow::onTitleBarDestroyed() {
    if (sender() == titleBar_) titleBar_ = nullptr;
}

// Takes the widget and the descendants it has at this moment; children added later need another
// call. Widgets already listed are skipped, which keeps one entry and one destroyed link per
// widget.
void BasicMainWindow::registerTitleBarWidgets(QWidget* widget) {
    if (widget == nullptr) return;
    QList<QWidget*> widgets{widget};
    widgets += widget->findChildren<QWidget*>();
    for (QWidget* w : qAsConst(widgets)) {
        if (dragWidgets_.contains(w)) continue;
        dragWidgets_.append(w);
        // The lambda uses w as a plain address to remove, since the widget is already being
        // destroyed when the signal arrives.
        connect(w, &QObject::destroyed, this, [this, w] { dragWidgets_.removeAll(w); });
    }
}

void BasicMainWindow::unregisterTitleBarWidgets(QWidget* widget) {
    if (widget == nullptr) return;
    QList<QWidget*> widgets{widget};
    widgets += widget->findChildren<QWidget*>();
    for (QWidget* w : qAsConst(widgets)) {
        if (dragWidgets_.removeOne(w)) disconnect(w, &QObject::destroyed, this, nullptr);
    }
    // That disconnect takes the title bar's own link too.
    if (titleBar_ != nullptr && widgets.contains(titleBar_))
        connect(titleBar_, &QObject::destroyed, this, &BasicMainWindow::onTitleBarDestroyed, Qt::UniqueConnection);
}

// Besides fixing the size, this turns off border resizing and double-click maximizing, and makes
// refreshSizeConstraint return to the stored size instead of the current one.
void BasicMainWindow::setFixedWindowSize(const QSize& size) {
    fixedSize_ = true;
    fixedWindowSize_ = size;
    QWidget::setFixedSize(size);
}

void BasicMainWindow::setResizable(bool resizable) {
    restoreOverriddenCursor();
    resizable_ = resizable;
    // setWindowFlags hides a visible widget, so visibility is read before the call and the window
    // is shown again after it.
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowMaximizeButtonHint, resizable);
    setWindowFlags(flags);
    if (wasVisible) show();
}

void BasicMainWindow::setPaintActiveBackground(bool on) {
    paintActiveBackground_ = on;
    update();
}

// The widget's real margins are the caller's plus the extra frame margins: a requested left of 8
// with 4 extra gives 12, and clientContentsMargins subtracts the 4 again.
void BasicMainWindow::setClientContentsMargins(const QMargins& margins) {
    requestedContentMargins_ = margins;
    QWidget::setContentsMargins(margins + extraFrameMargins_);
}

void BasicMainWindow::setClientContentsMargins(int left, int top, int right, int bottom) {
    setClientContentsMargins(QMargins(left, top, right, bottom));
}

QMargins BasicMainWindow::clientContentsMargins() const { return contentsMargins() - extraFrameMargins_; }

// Each pointer may be null. The extra frame margins are subtracted when all four are given and the
// window is maximized; otherwise the widget's full margins are returned.
void BasicMainWindow::getClientContentsMargins(int* left, int* top, int* right, int* bottom) const {
    QMargins m = contentsMargins();
    if (left != nullptr && top != nullptr && right != nullptr && bottom != nullptr && isMaximized()) {
        m -= extraFrameMargins_;
    }
    if (left != nullptr) *left = m.left();
    if (top != nullptr) *top = m.top();
    if (right != nullptr) *right = m.right();
    if (bottom != nullptr) *bottom = m.bottom();
}

// Shifts the rectangle without resizing it: with extra margins of 4 at left and top, a contents
// rectangle starting at (12, 12) is reported from (8, 8).
QRect BasicMainWindow::clientContentsRect() const {
    return contentsRect().translated(-extraFrameMargins_.left(), -extraFrameMargins_.top());
}

bool BasicMainWindow::isNativeMoveResizeActive() const {
    return nativeContext_ != nullptr && nativeContext_->isActive();
}

bool BasicMainWindow::borderHitTestApplies() const {
    return resizable_ && !fixedSize_ && !isMoveResizeBlocked() && !isFullScreen() && !isMaximized();
}

// In an 800 pixel wide window with a border of 6, x from 0 to 5 is the left edge and 794 to 799
// the right one; a corner yields two edges. Points outside the window are not excluded, which is
// why updateResizeCursor tests rect() first.
Qt::Edges BasicMainWindow::borderEdgesAt(const QPoint& p) const {
    Qt::Edges edges;
    if (!borderHitTestApplies()) return edges;
    if (p.y() < borderWidth_) edges |= Qt::TopEdge;
    if (p.x() < borderWidth_) edges |= Qt::LeftEdge;
    if (p.x() >= width() - borderWidth_) edges |= Qt::RightEdge;
    if (p.y() >= height() - borderWidth_) edges |= Qt::BottomEdge;
    return edges;
}

bool BasicMainWindow::isDragWidget(QWidget* child) const { return dragWidgets_.contains(child); }

// A title bar, when set, decides alone, so hiding it leaves no drag area; dragAreaHeight_ counts
// only without one. Empty space and registered widgets drag, while an unregistered child, such as
// a button, keeps its press. The title bar must be a descendant of this window for mapFrom to
// work.
bool BasicMainWindow::isInDragArea(const QPoint& p) const {
    if (isMoveResizeBlocked() || isFullScreen()) return false;
    if (titleBar_ != nullptr) {
        const QPoint inTitle = titleBar_->mapFrom(const_cast<BasicMainWindow*>(this), p);
        if (!titleBar_->isVisible() || !titleBar_->rect().contains(inTitle)) return false;
        QWidget* child = titleBar_->childAt(inTitle);
        return child == nullptr || isDragWidget(child);
    }
    if (dragAreaHeight_ == 0) return false;
    if (!QRect(0, 0, width(), dragAreaHeight_).contains(p)) return false;
    QWidget* child = childAt(p);
    return child == nullptr || isDragWidget(child);
}

bool BasicMainWindow::startMoveResize(Qt::Edges edges, const QMouseEvent* press) {
    return beginSystemMoveResize(windowHandle(), edges, nativeContext_, press);
}

// Borders are tried before the drag area, so the top strip of a title bar resizes instead of
// moving the window. An enabled client context, another button or a missing native window leaves
// the press to QWidget, as does a start that fails.
void BasicMainWindow::mousePressEvent(QMouseEvent* event) {
    if ((clientContext_ != nullptr && clientContext_->isEnabled()) || event->button() != Qt::LeftButton ||
        windowHandle() == nullptr) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint local = mapFromGlobal(event->globalPos());
    const Qt::Edges edges = borderEdgesAt(local);
    if (edges && startMoveResize(edges, event)) {
        event->accept();
        return;
    }
    if (isInDragArea(local) && startMoveResize(Qt::Edges(), event)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void BasicMainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && resizable_ && !fixedSize_ && isInDragArea(event->pos())) {
        if (isMaximized()) {
            showNormal();
        } else {
            showMaximized();
        }
        event->accept();
        return;
    }
    // The explicit ignore tells eventFilter that nothing was done. A new event starts out
    // accepted, so without this each left double click on a child would be swallowed.
    event->ignore();
}

bool BasicMainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == cursorWidget_ && type == QEvent::CursorChange && !settingCursor_) {
        // The widget changed its own cursor: that is the one to give back.
        savedCursor_ = cursorWidget_->cursor();
        savedWidgetHadCursor_ = cursorWidget_->testAttribute(Qt::WA_SetCursor);
        // Setting the cursor raises another CursorChange for the same widget; the flag stops this
        // branch from saving the resize cursor as the widget's own.
        settingCursor_ = true;
        cursorWidget_->setCursor(QCursor(static_cast<Qt::CursorShape>(resizeCursorShape_)));
        settingCursor_ = false;
    }
    if ((watched == this && (type == QEvent::Leave || type == QEvent::Resize || type == QEvent::Hide ||
                             type == QEvent::Close || type == QEvent::WindowStateChange)) ||
        (watched == cursorWidget_ && cursorWidget_ != nullptr && type == QEvent::Leave)) {
        restoreOverriddenCursor();
    }
    // With a button held the cursor is left alone, so it does not change in the middle of a drag.
    if (watched == this && type == QEvent::HoverMove && QGuiApplication::mouseButtons() == Qt::NoButton) {
        updateResizeCursor(static_cast<QHoverEvent*>(event)->pos());
    }
    if (!watched->isWidgetType()) return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    // The filter sees the whole application; widgets of other top-level windows, dialogs included,
    // pass through from here on.
    if (widget->window() != this) return QWidget::eventFilter(watched, event);
    if (type == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() == Qt::NoButton) updateResizeCursor(mapFromGlobal(mouse->globalPos()));
    }
    if ((clientContext_ == nullptr || !clientContext_->isEnabled()) &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        // Gives the borrowed cursor back before a press or double click is handled, whether or not
        // a move or resize follows.
        restoreOverriddenCursor();
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonDblClick) {
                if (widget == this) return false;  // delivered to the window itself
                // The child's double click is rebuilt in window coordinates, because isInDragArea
                // expects those. Its accepted flag decides whether the child still receives the
                // original event.
                QMouseEvent local(QEvent::MouseButtonDblClick, mapFromGlobal(mouse->globalPos()), mouse->globalPos(),
                                  mouse->button(), mouse->buttons(), mouse->modifiers());
                mouseDoubleClickEvent(&local);
                return local.isAccepted();
            }
            const Qt::Edges edges = borderEdgesAt(mapFromGlobal(mouse->globalPos()));
            // Once the resize has started the press is consumed, so a child lying under the border
            // never sees it.
            if (edges && windowHandle() != nullptr && startMoveResize(edges, mouse)) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// At the top right corner the edges give direction 2 and thus the SizeBDiagCursor shape. The
// cursor is set on the child under the pointer, because a child with its own cursor would hide one
// set on the window.
void BasicMainWindow::updateResizeCursor(const QPoint& p) {
    const Qt::Edges edges = rect().contains(p) ? borderEdgesAt(p) : Qt::Edges();
    if (!edges) {
        restoreOverriddenCursor();
        return;
    }
    // The search climbs from a disabled child to its nearest enabled ancestor, and falls back to
    // the window if it finds none.
    QWidget* target = childAt(p);
    while (target != nullptr && !target->isEnabled()) target = target->parentWidget();
    if (target == nullptr) target = this;
    // The original cursor is saved once per target. Saving again while moving along the same
    // widget's border would record the resize cursor as the original.
    if (target != cursorWidget_) {
        restoreOverriddenCursor();
        cursorWidget_ = target;
        savedCursor_ = target->cursor();
        savedWidgetHadCursor_ = target->testAttribute(Qt::WA_SetCursor);
    }
    resizeCursorShape_ = resizeCursorShape(moveResizeDirection(edges));
    if (target->cursor().shape() != resizeCursorShape_) {
        settingCursor_ = true;
        target->setCursor(QCursor(static_cast<Qt::CursorShape>(resizeCursorShape_)));
        settingCursor_ = false;
    }
}

void BasicMainWindow::restoreOverriddenCursor() {
    if (cursorWidget_ != nullptr) {
        settingCursor_ = true;
        // WA_SetCursor tells a cursor of the widget's own from an inherited one. Setting the
        // inherited one back explicitly would cut the widget off from later changes in its parent.
        if (savedWidgetHadCursor_) {
            cursorWidget_->setCursor(savedCursor_);
        } else {
            cursorWidget_->unsetCursor();
        }
        settingCursor_ = false;
    }
    cursorWidget_ = nullptr;
}

// Marks the refresh as owed and logs the first source; repeated calls change nothing. It starts no
// timer: the debt is settled in onScreenRecoveryTimer, so scheduleScreenRecovery has to be called
// once the native move has ended.
void BasicMainWindow::deferScreenRefresh(const char* source) {
    if (refreshDeferred_) return;
    refreshDeferred_ = true;
    ORVO_LOG_INFO(kTag) << "window_cross_screen_refresh result=deferred hwnd="
                        << reinterpret_cast<void*>(effectiveWinId()) << " source=" << source << " native_size_move=0";
}

void BasicMainWindow::onDpiChanged() {
    if (refreshDeferred_) {
        deferScreenRefresh("dpi_changed");
        return;
    }
    // The scaling factors are updated before the size refresh, so that the resize is already
    // computed with the new values.
    QHighDpiScaling::updateHighDpiScaling();
    refreshSize();
    onSizeRefreshed();
    scheduleScreenRecovery();
}

void BasicMainWindow::onHandleScreenAdded(QScreen*) {
    if (refreshDeferred_) {
        deferScreenRefresh("screen_added");
        return;
    }
    QHighDpiScaling::updateHighDpiScaling();
    refreshSize();
    scheduleScreenRecovery();
}

void BasicMainWindow::onPrimaryScreenChanged(QScreen*) {
    if (refreshDeferred_) {
        deferScreenRefresh("primary_screen_changed");
        return;
    }
    QHighDpiScaling::updateHighDpiScaling();
    refreshSize();
    if (windowState() & Qt::WindowMinimized) {
        show();
        hide();
    }
    scheduleScreenRecovery();
}

void BasicMainWindow::onScreenChanged(QScreen* screen) {
    // Done even while refreshes are deferred, so that DPI changes of the new screen are not
    // missed. The flag set below makes the recovery run call onWindowScreenChanged later.
    followScreenDpi(screen);
    if (refreshDeferred_) {
        screenChangedWhileDeferred_ = true;
        deferScreenRefresh("screen_changed");
        return;
    }
    QHighDpiScaling::updateHighDpiScaling();
    onWindowScreenChanged();
    scheduleScreenRecovery();
}

bool BasicMainWindow::event(QEvent* event) {
    if (event->type() == QEvent::Resize && refreshedSize_.isValid()) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // After a refresh at 800x600, sizes of 800x600 and 801x601 may both come from the refresh
        // itself. Another size, say 900x600, is a real resize, so the remembered one is dropped.
        if (size != refreshedSize_ && size != refreshedSize_ + QSize(1, 1)) refreshedSize_ = QSize();
    }
    const bool result = QWidget::event(event);
    // Recovery runs do nothing while the window is minimized, so leaving that state schedules a
    // new series.
    if (event->type() == QEvent::WindowStateChange &&
        (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && !isMinimized()) {
        scheduleScreenRecovery();
    }
    return result;
}

void BasicMainWindow::showEvent(QShowEvent* event) {
    QHighDpiScaling::updateHighDpiScaling();
    QWidget::showEvent(event);
}

bool BasicMainWindow::nativeEvent(const QByteArray& eventType, void* message, long* result) {
    return QWidget::nativeEvent(eventType, message, result);
}

void BasicMainWindow::scheduleScreenRecovery() {
    if (recoveryTimer_ == nullptr) return;
    if (isNativeMoveResizeActive()) {
        deferScreenRefresh("screen_recovery_scheduled");
        return;
    }
    // With the default delays, the runs come about 100, 1100 and 2100 ms after this call as the
    // counter goes from 3 to 0. A further call restarts the whole series.
    recoveryAttemptsLeft_ = 3;
    recoveryTimer_->start(gFirstRecoveryMs);
}

void BasicMainWindow::onScreenRecoveryTimer() {
    if (isNativeMoveResizeActive()) {
        deferScreenRefresh("screen_recovery");
        return;
    }
    const bool wasDeferred = refreshDeferred_;
    // Rearmed before the checks below, so a run that finds no screen or a minimized window still
    // gets its later tries. The return above for an active native move comes first and ends the
    // series.
    if (recoveryAttemptsLeft_ >= 2) {
        --recoveryAttemptsLeft_;
        recoveryTimer_->start(gLaterRecoveryMs);
    } else {
        recoveryAttemptsLeft_ = 0;
    }
    if (isMinimized() || windowHandle() == nullptr) {
        refreshDeferred_ = false;
        screenChangedWhileDeferred_ = false;
        return;
    }
    QScreen* target = recoveryScreen();
    if (target == nullptr) {
        refreshDeferred_ = false;
        screenChangedWhileDeferred_ = false;
        ORVO_LOG_WARN(kTag) << "window_screen_recovery result=failed reason=screen_missing";
        return;
    }
    if (target != windowHandle()->screen()) {
        const Qt::WindowStates state = windowState();
        const qreal oldRatio = devicePixelRatioF();
        windowHandle()->setScreen(target);
        QHighDpiScaling::updateHighDpiScaling();
        // Changing the screen association can alter the window state, so a maximized window, for
        // instance, is put back as it was.
        if (windowState() != state) setWindowState(state);
        ORVO_LOG_INFO(kTag) << "window_screen_recovery result=association_updated old_dpr=" << oldRatio
                            << " dpr=" << devicePixelRatioF() << " state=" << static_cast<int>(windowState());
    }
    // Read after setScreen, whose screenChanged signal may have set the flag just now. Both flags
    // must be cleared before refreshSize, which would otherwise defer again.
    const bool screenChanged = screenChangedWhileDeferred_;
    refreshDeferred_ = false;
    screenChangedWhileDeferred_ = false;
    if (screenChanged) {
        QHighDpiScaling::updateHighDpiScaling();
        onWindowScreenChanged();
    } else if (wasDeferred) {
        QHighDpiScaling::updateHighDpiScaling();
    }
    refreshSize();
    onSizeRefreshed();
    if (wasDeferred) {
        ORVO_LOG_INFO(kTag) << "window_cross_screen_refresh result=dispatched screen_changed="
                            << (screenChanged ? 1 : 0) << " width=" << width() << " height=" << height()
                            << " dpr=" << devicePixelRatioF();
    }
}

// Returns true for a minimized, maximized or full-screen window, whose size must not be nudged.
// Unless minimized, the window gets a resize event with its unchanged size, so resize handling
// runs without touching the geometry.
bool BasicMainWindow::refreshWindowStateSize() {
    const Qt::WindowStates special = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    const bool inSpecialState = windowState() & special;
    if (inSpecialState && !isMinimized()) {
        QResizeEvent resize(size(), size());
        QApplication::sendEvent(this, &resize);
        update();
    }
    return inSpecialState;
}

void BasicMainWindow::refreshSize() {
    if (isNativeMoveResizeActive() || refreshDeferred_) {
        deferScreenRefresh("refresh_size");
        return;
    }
    if (refreshWindowStateSize()) return;
    if (fixedSize_) {
        refreshSizeConstraint();
        return;
    }
    const QSize current = takeSizeToKeep();
    // Resizing to the current size would have no effect, so 800x600 goes to 801x601 and back to
    // make the window really process a resize.
    resize(current.width() + 1, current.height() + 1);
    resize(current);
    refreshedSize_ = current;
}

// Returns the size without a leftover extra pixel: if the last refresh was at 800x600 and the
// window now reports 801x601, the result is 800x600. Without this, repeated refreshes could make
// the window creep larger. The constraint note is used up by the call, while refreshedSize_ stays.
QSize BasicMainWindow::takeSizeToKeep() {
    QSize keep = size();
    if (grownForConstraint_.isValid() && keep == grownForConstraint_ + QSize(1, 1)) keep = grownForConstraint_;
    grownForConstraint_ = QSize();
    if (refreshedSize_.isValid() && keep == refreshedSize_ + QSize(1, 1)) keep = refreshedSize_;
    return keep;
}

void BasicMainWindow::refreshSizeConstraint() {
    if (isNativeMoveResizeActive() || refreshDeferred_) {
        deferScreenRefresh("constraint_refresh");
        return;
    }
    if (constraintRefreshPending_ || refreshWindowStateSize()) {
        ORVO_LOG_INFO(kTag) << "window_size_constraint_refresh result=skipped reason=pending";
        return;
    }
    constraintRefreshPending_ = true;
    const QSize target = fixedSize_ ? fixedWindowSize_ : takeSizeToKeep();
    // Both limits are read before setFixedSize overwrites them, then put back so the user can
    // resize again. The extra pixel stays until the callback.
    const QSize minimum = minimumSize();
    const QSize maximum = maximumSize();
    setFixedSize(target.width() + 1, target.height() + 1);
    setMinimumSize(minimum);
    setMaximumSize(maximum);
    // Runs on the next pass of the event loop, after the enlarged size has been applied. Passing
    // this as context drops the callback if the window is destroyed first.
    QTimer::singleShot(0, this, [this, target] {
        if (isNativeMoveResizeActive() || refreshDeferred_) {
            constraintRefreshPending_ = false;
            // A native move began in between, so the window must stay enlarged for now. The wanted
            // size is noted for takeSizeToKeep to restore at the next refresh.
            if (!fixedSize_ && size() == target + QSize(1, 1)) grownForConstraint_ = target;
            deferScreenRefresh("constraint_callback");
            return;
        }
        if (refreshWindowStateSize()) {
            constraintRefreshPending_ = false;
            update();
            return;
        }
        if (fixedSize_) {
            setFixedSize(fixedWindowSize_);
            resize(fixedWindowSize_);
        } else if (size() == target + QSize(1, 1)) {
            resize(target);
        }
        constraintRefreshPending_ = false;
        ORVO_LOG_INFO(kTag) << "window_size_constraint_refresh result=restored min=" << minimumWidth() << "x"
                            << minimumHeight() << " max=" << maximumWidth() << "x" << maximumHeight();
        update();
    });
}

void BasicMainWindow::showFullScreen() {
    if (isMaximized()) {
        // Calls the QWidget version directly, so requestedContentMargins_ keeps the caller's
        // values while the applied margins drop to zero.
        QWidget::setContentsMargins(0, 0, 0, 0);
        extraFrameMargins_ = QMargins();
    }
    QWidget::showFullScreen();
}

void BasicMainWindow::paintEvent(QPaintEvent* event) {
    if (paintActiveBackground_ && isActiveWindow()) {
        QPainter painter(this);
        painter.setClipRect(event->rect() & rect());
        const int h = titleBar_ != nullptr && titleBar_->isVisible() ? titleBar_->height() : 0;
        // With a 40 pixel title bar in a 600 pixel window, rows 0 to 39 get the gray and 40 to 599
        // the other fill. A hidden or missing bar, or one as tall as the window, gives a single
        // fill.
        if (h > 0 && h < height()) {
            painter.fillRect(QRect(0, 0, width(), h), themeColor(client::theme::kFillCoolGray));
            painter.fillRect(QRect(0, h, width(), height() - h), themeColor(client::theme::kFillBlackAlpha255));
        } else {
            painter.fillRect(rect(), themeColor(client::theme::kFillBlackAlpha255));
        }
    }
    QWidget::paintEvent(event);
}

void BasicMainWindow::onExitSizeMove(const QSize&) {}
// Called after the size refresh of a DPI change and of a recovery run, but not from refreshSize
// itself.
void BasicMainWindow::onSizeRefreshed() {}
void BasicMainWindow::onWindowScreenChanged() {}
// Returning true switches off both the resize borders and the drag area, since
// borderHitTestApplies and isInDragArea ask here.
bool BasicMainWindow::isMoveResizeBlocked() const { return false; }

}  // namespace ui_kit
