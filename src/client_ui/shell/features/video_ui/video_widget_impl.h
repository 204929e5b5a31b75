#pragma once

// The X11 half of the render surface: the engine's render record, the
// key-code backend and the surface's stop and deinit state. Private to
// VideoWidget's two source files.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <memory>
#include <optional>

#include "client_core/video/presenter/video_widget_presenter.h"

#include "client_ui/shell/features/video_ui/video_widget.h"
#include "zodizazuvov/zodizazuvov.h"

class QTimer;
namespace client_ui::keyboard {
class KeyboardShortcutRuntimeManager;
}

namespace client_ui::video_ui {

namespace input {
class VideoKeycodeBackend;
class VideoX11PointerCapture;
}  // namespace input

class VideoWidget::Impl : public QObject {
public:
    explicit Impl(VideoWidget* owner);
    ~Impl() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    VideoWidget* owner;
    // Set only after LinuxWindowInit returned 0.
    std::shared_ptr<LinuxWindow> engineWindow;
    std::unique_ptr<input::VideoKeycodeBackend> keyCodeBackend;
    // Keeps the keyboard grab's focus events off the native ancestors.
    std::unique_ptr<QAbstractNativeEventFilter> ancestorGrabFocusFilter;
    bool leftButtonHeld = false;
    bool frameShown = false;
    bool stopped = false;
    bool renderWindowDeinitialized = false;

    // The mouse mode (pointer capture) and the commands that wait for the
    // buttons to go up.
    client_core::video::MouseCaptureSource mouseMode = client_core::video::MouseCaptureSource::kNone;
    client_core::video::WidgetMouseModeState modeState;
    client_core::video::WidgetRestorePoint restorePoint;
    bool restorePending = false;
    bool modeCommandBusy = false;
    bool pendingForcedRelease = false;
    bool pendingGameMouseUpdate = false;
    client_core::video::MouseModePayload pendingGameMousePayload;
    std::optional<client_core::video::WidgetRestorePoint> pendingGameMousePoint;
    bool deferredFlushScheduled = false;
    QSize viewResolution;
    std::unique_ptr<input::VideoX11PointerCapture> pointerCapture;
    int captureEnterFailures = 0;
    bool rawInputOnce = false;
    ViewModeCursorSet viewCursors;
    ViewModeCursorKind viewCursorKind = ViewModeCursorKind::kNone;
    int xinputOpcode = -1;
    // The key path's shortcut bindings (a child of the surface, made at the
    // first frame) and the 5 ms check of the keyboard grab and of the
    // window's activation while the pointer is captured.
    keyboard::KeyboardShortcutRuntimeManager* shortcutManager = nullptr;
    QTimer* keyboardGrabTimer = nullptr;
    bool keyboardGrabSuspended = false;
    // Heartbeat starts of presses not yet carried out, in order.
    int pendingHeartbeatStarts = 0;
};

}  // namespace client_ui::video_ui
