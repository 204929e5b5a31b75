#pragma once

// The render surface of a session window: a native X11 child window into
// which the streaming engine draws the remote screen, and which takes the
// keyboard and mouse input that goes to the controlled machine.
//
// The engine window is bound with LinuxWindowInit at construction (when an
// X display and a native window exist), sized and transformed with
// LinuxWindowSetState, and released with LinuxWindowDeinit only through the
// close protocol: stopRenderSurface, then the presenter stops the video,
// then deinitRenderWindow. A surface destroyed without that protocol never
// calls LinuxWindowDeinit: the engine may still paint into the window.
//
// Threading: GUI thread only, like every engine call made from here.

#include <QCursor>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_ui/shell/features/video_ui/remote_cursor.h"

class QPaintEngine;
class QTimer;
class VideoPresenter;
struct LinuxWindow;

namespace client_core::video {
class ViewingAnnotationSession;
class VideoWidgetPresenter;
struct MouseModePayload;
struct VideoReportEvent;
struct WidgetRestorePoint;
}  // namespace client_core::video
namespace interfaces {
class IVideoWindow;
}
namespace client_ui::keyboard {
class KeyboardShortcutRuntimeManager;
}
namespace client_core::video {
struct KeyContext;
struct ShortcutAction;
}  // namespace client_core::video

namespace client_ui::video_ui {

// The cursors of viewing mode, built for one device pixel ratio.
enum class ViewModeCursorKind : int { kNormal = 0, kHand, kGrab, kDisabled, kPen, kNone };
struct ViewModeCursorSet {
    double ratio = 0;
    QCursor normal;
    QCursor hand;
    QCursor grab;
    QCursor disabled;
    QCursor pen;
};

// An SVG drawn into a square cursor of 32 logical pixels at the ratio.
QCursor makeSvgCursor(const QString& path, QPoint hotSpot, double ratio);
// A wheel turn as a local scroll (viewing mode): horizontal stays
// horizontal, vertical stays vertical unless Shift turns it sideways.
QPoint wheelScrollDelta(QPoint angleDelta, bool shift);

struct VideoTransform {
    float xScale = 1.0f;
    float yScale = 1.0f;
    float transX = 0.0f;
    float transY = 0.0f;
};

class DesktopStatusToast;
class ImageView;
class VideoContentWindow;
class VideoMainWindow;
VideoMainWindow* findVideoMainWindow(const QWidget* widget);
// An X focus event that only tells of a keyboard grab taken or let go
// (an xcb_generic_event_t).
bool isKeyboardGrabFocusEvent(const void* xcbEvent);
// The content window around a widget; null when it lies in none.
VideoContentWindow* findVideoContentWindow(const QWidget* widget);
// The picture over a starting surface: the device's desktop picture by its
// web address, loaded through the widget presenter.
ImageView* createPreviewImageView(QWidget* surface, client_core::video::VideoWidgetPresenter* presenter,
                                  const QString& desktopImageUrl);

class VideoWidget : public QWidget {
    Q_OBJECT

public:
    VideoWidget(const QString& deviceId, const QString& desktopImageUrl, QWidget* parent);
    ~VideoWidget() override;

    // The first frame is shown: the placeholder goes, Qt stops painting.
    void onVideoFrameReady();
    // The status line over the surface until the first frame.
    void setStatusText(const QString& text);
    void hideStatusToast();
    DesktopStatusToast* statusToast() const { return statusToast_; }
    void setVideoTransform(const VideoTransform& transform, bool force);
    const VideoTransform& videoTransform() const { return transform_; }
    // Pushes the widget's device-pixel size to the engine window.
    void resizeRenderWindow();

    void stopRenderSurface();
    // Where the surface's usage events go (the session's end among them).
    void setReportCallback(std::function<void(const client_core::video::VideoReportEvent&)> reporter);
    bool deinitRenderWindow();
    bool isStopped() const;
    bool isRenderWindowDeinitialized() const;
    // The engine window's id; 0 without one, once stopped or deinitialised.
    uint64_t nativeRenderWindowId() const;
    // The engine's record, or null once deinitialised or never bound.
    LinuxWindow* renderWindow() const;

    // The presenter of the session window around the surface, asked anew
    // at each use; null when the surface is not (yet) in a session window.
    VideoPresenter* videoPresenter() const;
    interfaces::IVideoWindow* videoWindow() const;

    QRect contentRect() const { return contentRect_; }
    void setContentRect(const QRect& rect) { contentRect_ = rect; }
    void setFileDropEnabled(bool enabled) { fileDropEnabled_ = enabled; }
    bool fileDropEnabled() const { return fileDropEnabled_; }
    bool isLeftButtonHeld() const;
    // What the X server says now, past any grab that keeps Qt's own state
    // behind: kInputStateKnown plus 1 when down, kInputStateKnown when up,
    // below it when it cannot be told. The primary button goes through
    // the pointer mapping (a left-handed mouse's first button).
    static constexpr uint16_t kInputStateKnown = 0x100;
    uint16_t queryPrimaryButtonState() const;
    uint16_t spaceKeyState() const;
    // Lifts every key and button the surface holds down on the remote side
    // (and lets go of the keyboard grab).
    void releasePressedInput();

    // The key path (input/video_widget_keyboard.cpp). The shortcut
    // bindings are read at the first frame and again on each activation;
    // null before the first frame.
    keyboard::KeyboardShortcutRuntimeManager* keyboardShortcutManager() const;
    // Runs a shortcut's action; false when it could not run.
    bool executeShortcutAction(const client_core::video::ShortcutAction& action);
    // One key event to the peer with its input-diagnostics line.
    void sendKeyboardEventWithDiag(bool release, int key, bool extended);
    // Grabs the X keyboard while the session window is in front and may be
    // controlled (the window manager's bindings then reach the peer), and
    // lets go otherwise; run every 5 ms from the first frame.
    void updateKeyboardGrab();
    bool wantsKeyboardGrab() const;
    // Lets go of the keyboard until the window is left (or half a second
    // passed): another window of the session is being brought forward.
    void suspendKeyboardGrab();
    void onWindowActivated();

    // The remote cursor: a standard shape or a custom image of the
    // current screen, folded with the remote desktop's lock. Custom images
    // are built off the GUI thread and cached (20 entries).
    void setStandardCursor(uint32_t id);
    void setCustomCursor(const CustomCursorShape& shape);
    void setRemoteDesktopLocked(bool locked);
    bool isRemoteDesktopLocked() const { return lockCursorState_ == 1 || lockCursorState_ == 2; }
    void setVideoResolution(int width, int height);
    QSize videoResolution() const { return videoResolution_; }
    // Chooses and sets the cursor now; false when it was left alone.
    bool refreshCursor();
    ResolutionMap resolutionMap() const;
    double cursorScale() const;
    uint64_t bumpCursorGeneration();
    // A build's result, back on the GUI thread.
    void onCustomCursorBuilt(const CustomCursorShape& shape, const ResolutionMap& map, uint64_t generation,
                             const QImage& image, double scale);
    int cachedCursorCount() const { return static_cast<int>(cursorCache_.size()); }

    // Mouse modes: when the pointer is captured (grabbed, hidden, moving
    // the remote pointer by relative motion) and when it is free. Every
    // capture-relevant event goes through applyMouseModeCommand; at most
    // one surface in the process holds the grab. Commands of the presenter
    // that change the game mouse or force the local mouse wait while a
    // button is held.
    void applyMouseModeCommand(int command, const client_core::video::MouseModePayload* payload = nullptr,
                               const client_core::video::WidgetRestorePoint* point = nullptr);
    void requestMouseModeCommand(const client_core::video::MouseModePayload& payload, int command,
                                 const client_core::video::WidgetRestorePoint* point);
    // Runs the command after the current event.
    void postMouseModeCommand(int command);
    int mouseMode() const;
    bool isMouseModeActive() const { return mouseMode() != 0; }
    bool hasPressedButtons() const { return pressedButtons_ != 0; }
    bool enterMouseCapture(int mode);
    bool releaseMouseCapture(const char* reason);
    bool isPointerOverWidget() const;
    void restorePointerPosition(float x, float y);
    void resetMouseStatus();
    // The device-pixel size of the video view (for restoring the pointer).
    void updateViewResolution(int width, int height);
    // The surface holding the pointer grab in this process, or null.
    static VideoWidget* captureOwner();
    // A position outside the surface's own events, in global logical
    // coordinates; false when it is not the surface's to send.
    bool sendMouseMoveAtGlobal(int globalX, int globalY);

    // The X pointer grab with relative motion, for the engine window.
    void registerRawInput();
    bool enterPointerCapture();
    bool releasePointerCapture();
    bool isPointerGrabbed() const;

    // Viewing mode: the session is watch-only; the left button, the space
    // key and the wheel pan a zoomed view or draw pen strokes that the
    // presenter sends. Each handler returns true when the event belongs to
    // viewing mode (and goes nowhere else).
    bool handleViewModePress(int x, int y);
    bool handleViewModeMove(int x, int y, bool leftButtonDown);
    bool handleViewModeRelease();
    bool handleViewModeWheel(QWheelEvent* event);
    bool handleViewModeSpaceKey(bool pressed, int key);
    void setSpacePanRequested(bool pressed, QPoint pos, bool leftButtonDown, const char* source);
    void setViewingModeEnabled(bool enabled);
    void setViewportPannable(bool pannable);
    // Shortcut kinds 14 (viewing mode) to 19 (actual size).
    bool handleViewModeShortcut(int kind);
    bool isViewModeShortcutBlocked(const QString& name) const;
    bool startAnnotationStroke(QPoint point, bool clearExisting);
    void resumeAnnotationStroke();
    bool addAnnotationPoint(int x, int y, const char* source, float* nx, float* ny);
    void endAnnotationStroke(const char* reason, bool flush);
    void cancelAnnotationGesture(const char* reason);
    // The part of the surface the remote picture covers (logical pixels).
    QRect videoContentRect() const;
    void prepareViewModeCursors();
    void updateViewModeCursor();
    const ViewModeCursorSet& viewCursors() const;
    ViewModeCursorKind viewModeCursorKind() const;

    // Session duties: the cover when the remote screen cannot be captured
    // (true when it shows), and the boss key pressed in the session.
    bool showNoSupportErrorWidget(bool error, bool detail, int platform);
    QWidget* captureErrorWidget() const { return captureErrorWidget_; }
    QWidget* previewImageView() const;
    void handlerFunctionShortcut();

    QPaintEngine* paintEngine() const override { return nullptr; }

    // The surface's window was activated or left (keys held are let go,
    // the mouse mode is looked at again).
    void onWindowActivationChanged(bool active);
    // In viewing mode, a space key or primary button already held when the
    // surface gets the input back takes effect as if pressed now.
    void syncPressedButtonsOnActivation(const char* reason);

Q_SIGNALS:
    // Local files dropped on the surface, in the order of the drop, and
    // where (widget coordinates); and a file drag moving over it.
    void filesDropped(const std::vector<std::wstring>& paths, QPoint position);
    void fileDragMoved(QPoint position);

public:
    // The engine size for a widget size and ratio: rounded, never negative.
    static QSize engineSize(const QSize& logical, double ratio);
    // The remote button code of a Qt button; 0 when it has none.
    static int32_t remoteButtonCode(Qt::MouseButton button);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
    bool focusNextPrevChild(bool) override { return false; }
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private Q_SLOTS:
    void onFocusCheck();

private:
    client_core::video::ViewingAnnotationSession* annotationSession() const;
    bool inViewingMode() const;
    void setViewModeCursor(ViewModeCursorKind kind);
    void sendRelativeMotion(int dx, int dy);
    // The session ends: capture and cursor reset, the end reported.
    void finishSession();
    void flushDeferredMouseModeCommands();
    void scheduleDeferredMouseModeCommands();
    void updateCaptureMouse();
    void activateAfterCapture();
    int windowActivity() const;
    bool sessionWindowHoldsActivation() const;
    int32_t absoluteMoveFlags() const;
    bool acceptsFileDrag(const QDropEvent* event) const;
    class Impl;

    void initializeDisplayTree(const QString& desktopImageUrl);
    void initializePlatformSurface();
    bool applyRenderTransform(const VideoTransform& transform, bool force, int width, int height);
    void handleKey(QKeyEvent* event, bool pressed);
    void matchShortcut(int virtualKey, client_core::video::KeyContext* context);
    // What goes with a key to the peer: for a lock key the lock state that
    // its X event produced (the state now when that cannot be told), else 0.
    uint32_t lockStateToSend(int virtualKey, const QKeyEvent& event);
    // The keyboard heartbeat of a press starts once the GUI thread has
    // carried out the key events already waiting (a release among them
    // starts it first, then stops it), so that its start, whose log line
    // is written and flushed, comes after those keys are on their way.
    void startKeyboardHeartbeatAfterKeys();
    void startPendingKeyboardHeartbeats(VideoPresenter* presenter);
    void stopKeyboardHeartbeat(VideoPresenter* presenter);
    void ensureKeyboardShortcutManager();
    void startKeyboardGrabCheck();
    void setInputChecksRunning(bool running);
    void sendMouseButton(QMouseEvent* event, bool pressed);
    void sendMouseMove(const QPoint& remote);
    void inputReset();
    void applyCustomCursor();
    void postCursorBuild();
    void resetRemoteCursor();
    // A new remote cursor: a new build, the mouse modes and the shown cursor.
    void onRemoteCursorChanged();
    QPoint toRemote(const QPoint& local) const;

    std::unique_ptr<Impl> impl_;
    std::unique_ptr<client_core::video::VideoWidgetPresenter> widgetPresenter_;
    QString deviceId_;
    VideoTransform transform_;
    bool transformApplied_ = false;
    bool fileDropEnabled_ = true;
    int pressedButtons_ = 0;
    QPoint lastSentMove_{-1, -1};
    QRect contentRect_;
    int64_t sessionStartMs_ = 0;
    struct CursorCacheEntry {
        CustomCursorShape shape;
        ResolutionMap map;
        double scale = 1.0;
        QCursor cursor;
    };
    uint32_t standardCursorId_ = 0;
    CustomCursorShape customCursor_;
    int lockCursorState_ = 0;
    std::deque<CursorCacheEntry> cursorCache_;
    uint64_t cursorGeneration_ = 1;
    uint64_t postedGeneration_ = 0;
    uint64_t failedGeneration_ = 0;
    QSize videoResolution_;
    QWidget* placeholder_ = nullptr;
    QWidget* captureErrorWidget_ = nullptr;
    DesktopStatusToast* statusToast_ = nullptr;
};

}  // namespace client_ui::video_ui
