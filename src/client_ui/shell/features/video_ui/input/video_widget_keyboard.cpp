// The render surface's key path: every key event is turned into a Windows
// virtual key, matched against the local system shortcuts and the user's
// function shortcuts, decided by the widget presenter (send it, keep it
// here, or run a shortcut's action), logged as an input-diagnostics line and
// carried out. Also keeps the X keyboard grabbed while the session window
// is in front, so the window manager's own bindings reach the session.
#include "client_ui/shell/features/video_ui/input/video_widget_keyboard.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QX11Info>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/video/input_diag/input_diag.h"
#include "client_core/video/presenter/video_presenter.h"
#include "client_core/video/presenter/video_widget_presenter.h"
#include "client_ui/shell/features/keyboard/keyboard_shortcut_runtime_manager.h"
#include "client_ui/shell/features/keyboard/text/hotkey_text.h"
#include "client_ui/shell/features/video_ui/input/video_keycode_backend.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/shell/features/video_ui/video_widget.h"
#include "client_ui/shell/features/video_ui/video_widget_impl.h"
#include "client_ui/shell/support/common/playback_volume.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {

namespace input {

bool isLocalSystemShortcutText(const QString& text) {
    static const QSet<QString> kLocal{QStringLiteral("Alt+Tab"),        QStringLiteral("Alt+Shift+Tab"),
                                      QStringLiteral("Alt+Esc"),        QStringLiteral("Alt+F4"),
                                      QStringLiteral("Ctrl+Esc"),       QStringLiteral("Ctrl+Shift+Esc"),
                                      QStringLiteral("PrintScreen")};
    return text.startsWith(QLatin1String("Meta+")) || kLocal.contains(text);
}

int shortcutFunctionId(const QString& name) {
    static const QHash<QString, int> kIds{
        {QStringLiteral("lock_unlock_mouse"), 1},     {QStringLiteral("switch_prev_monitor"), 2},
        {QStringLiteral("switch_next_monitor"), 3},   {QStringLiteral("toggle_fullscreen"), 4},
        {QStringLiteral("hide_float_ball"), 5},       {QStringLiteral("toggle_mute"), 6},
        {QStringLiteral("enable_privacy_screen"), 7}, {QStringLiteral("file_transfer"), 8},
        {QStringLiteral("exit_remote"), 9},           {QStringLiteral("send_ctrl_alt_del"), 10},
        {QStringLiteral("switch_remote_window"), 11}, {QStringLiteral("toggle_mini_window"), 12},
        {QStringLiteral("boss_key"), 13},             {QStringLiteral("network_status"), 14},
        {QStringLiteral("toggle_view_mode"), 15},     {QStringLiteral("toggle_view_toolbar"), 16},
        {QStringLiteral("toggle_view_pen"), 17},
    };
    return kIds.value(name, 0);
}

}  // namespace input

namespace {

using client_core::video::KeyClassification;
using client_core::video::KeyContext;
using client_core::video::KeyDecision;
using client_core::video::ShortcutAction;
using client_core::video::ShortcutActionKind;

constexpr const char* kTag = "Client.Control";
constexpr int kKeyboardGrabCheckMs = 5;
constexpr int kKeyboardGrabSuspendMs = 500;
constexpr qint64 kKeyboardPriorityKeptMs = 250;
// How old the key path lets the value grow before it reads the setting
// itself: while the window is active the grab check's tick reads it first.
constexpr qint64 kKeyboardPriorityKeptForKeysMs = 1000;
// X's state mask bit of the first pointer button.
constexpr quint32 kButton1Mask = 1u << 8;
constexpr int kVkControl = 17;
constexpr int kVkMenu = 18;
constexpr int kVkDelete = 46;

// Lets go of a render surface's keyboard grab as a menu or a modal window
// is about to show, before it grabs the keyboard itself: letting go after
// it would end that window's grab too (one grab per X client), and the menu
// would open and close at once. One filter serves every surface of the
// application: only the surface holding the grab has anything to let go.
class GrabYieldFilter : public QObject {
public:
    using QObject::QObject;

    // Installs the application's filter once.
    static void ensureInstalled() {
        static QPointer<GrabYieldFilter> installed;
        if (installed || !qApp) return;
        installed = new GrabYieldFilter(qApp);
        qApp->installEventFilter(installed);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        const bool grabsOnShow = widget->isWindow() && (widget->windowType() == Qt::Popup || widget->isModal());
        if (!grabsOnShow) return false;
        if (auto* surface = qobject_cast<VideoWidget*>(QWidget::keyboardGrabber())) surface->releasePressedInput();
        return false;
    }
};

// The volume the mute shortcut brings back (process-wide, like the
// playback volume it belongs to); negative until the first mute.
float gVolumeBeforeMute = -1.0f;

bool isLockKey(int virtualKey) { return virtualKey == 20 || virtualKey == 144 || virtualKey == 145; }

constexpr uint16_t kLockStateKnown = 0x100;

client_core::config::ConfigStore* configStore() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

// Reading the setting walks the data paths, checks the data directory and
// stats the settings file: too much for every key press and every grab check
// on the GUI thread, where it stands in the way of the key to the peer. The
// value read is kept for keptMs; the grab check's tick (every 5 ms while the
// window is active) reads it anew once it is older than 250 ms, so a change
// from the session menu, the settings window or another process applies
// within that, and a key press does not pay for the read. GUI thread only.
bool localShortcutsHavePriority(qint64 keptMs = kKeyboardPriorityKeptMs) {
    static QElapsedTimer age;
    static bool priority = false;
    if (!age.isValid() || age.hasExpired(keptMs)) {
        client_core::config::ConfigStore* store = configStore();
        priority = store && store->settingCenterPreferences().keyboardPriority() == 1;
        age.start();
    }
    return priority;
}

const char* decisionLabel(const KeyContext& c, const KeyDecision& d) {
    if (!c.controllable) return "not_controllable";
    if (!c.pressed) return d.keyEvent ? "keyup_sent" : "keyup_local_only";
    const auto kind = c.classification;
    if (c.viewingMode && kind != KeyClassification::kControllerOnly && kind != KeyClassification::kLocalFunction) {
        return "shortcut_local_os";
    }
    switch (kind) {
        case KeyClassification::kNone:
            if (c.systemShortcutLocal) return "system_shortcut_local";
            if (!c.contentAvailable) return "content_unavailable";
            if (c.fullscreen) return "fullscreen_sent";
            return c.cursorInWindow ? "cursor_in_window_sent" : "cursor_outside_local";
        case KeyClassification::kControllerOnly:
            return "shortcut_controller_only";
        case KeyClassification::kLocalFunction:
            return "shortcut_local_function";
        case KeyClassification::kMapped:
            return "mapped_key_sent";
    }
    return "cursor_outside_local";
}

}  // namespace

keyboard::KeyboardShortcutRuntimeManager* VideoWidget::keyboardShortcutManager() const {
    return impl_->shortcutManager;
}

void VideoWidget::ensureKeyboardShortcutManager() {
    if (impl_->shortcutManager) return;
    impl_->shortcutManager = new keyboard::KeyboardShortcutRuntimeManager(this);
}

void VideoWidget::keyPressEvent(QKeyEvent* event) { handleKey(event, true); }

void VideoWidget::keyReleaseEvent(QKeyEvent* event) { handleKey(event, false); }

void VideoWidget::handleKey(QKeyEvent* event, bool pressed) {
    if (!impl_->keyCodeBackend || !impl_->keyCodeBackend->isUsable() || impl_->stopped) return event->ignore();
    event->accept();
    // X delivers a held key as release and press pairs: the repeated
    // presses go on (the peer types what the user sees repeat here), the
    // releases between them do not, so the peer sees the key held.
    if (event->isAutoRepeat() && !pressed) return;
    impl_->leftButtonHeld = event->nativeModifiers() & kButton1Mask;
    const int virtualKey = impl_->keyCodeBackend->virtualKeyForKeycode(event->nativeScanCode());
    if (virtualKey == 0) {
        ORVO_LOG_WARN(kTag) << "linux_video_input result=skipped reason=unknown_key native_code="
                            << event->nativeScanCode();
        return event->ignore();
    }
    VideoPresenter* presenter = videoPresenter();
    if (!presenter) return event->ignore();
    if (handleViewModeSpaceKey(pressed, virtualKey)) return;

    VideoContentWindow* content = findVideoContentWindow(this);
    KeyContext context;
    context.pressed = pressed;
    context.keyCode = static_cast<uint32_t>(virtualKey);
    context.releaseCode = virtualKey;
    context.mappedKey = virtualKey;
    context.controllable = content ? content->controllable() : true;
    context.contentAvailable = content != nullptr;
    context.cursorInWindow = true;
    context.viewingMode = presenter->isViewingMode();
    if (pressed) {
        if (localShortcutsHavePriority(kKeyboardPriorityKeptForKeysMs)) {
            QString display, normalized;
            context.systemShortcutLocal = event->key() == Qt::Key_Meta ||
                                          (keyboard::shortcutTextFromKeyEvent(event, &display, &normalized) &&
                                           input::isLocalSystemShortcutText(normalized));
        }
        matchShortcut(virtualKey, &context);
        // A held shortcut acts once.
        if (event->isAutoRepeat() && context.classification == KeyClassification::kControllerOnly) return;
    }

    const KeyDecision decision = widgetPresenter_->decideKey(context);
    InputDiag::recordEvent(std::string("[InputDiag] side=client stage=handle_key pressed=") + (pressed ? "1" : "0") +
                           " decision=" + decisionLabel(context, decision));

    VideoMainWindow* window = findVideoMainWindow(this);
    const int32_t screen = window ? window->currentScreenId() : -1;
    for (uint32_t code : decision.releaseKeys) {
        presenter->sendKeyboardEvent(true, static_cast<int32_t>(code), true, screen, window, 0);
    }
    if (decision.showViewModeHint) presenter->showViewModeHint(window);
    if (decision.keyEvent) {
        const int32_t key = decision.keyEvent->keyCode;
        presenter->sendKeyboardEvent(decision.keyEvent->release, key, decision.keyEvent->interrupt, screen, window,
                                     lockStateToSend(key, *event));
    }
    // Started and stopped once the keys are on their way: the first beat is
    // due a whole period after the start either way, a beat already posted
    // to this thread runs after this handler whichever comes first, and
    // either call (its log line written and flushed) would otherwise stand
    // between the key and the peer. A press's start also waits for the key
    // events queued behind it: a key typed at once is pressed and released
    // in one go, and its release is sent before the start's log line.
    if (decision.heartbeat == 1) startKeyboardHeartbeatAfterKeys();
    if (decision.heartbeat == 2) stopKeyboardHeartbeat(presenter);
    const bool accepted = decision.action ? executeShortcutAction(*decision.action) : decision.consumed;
    event->setAccepted(accepted);
}

uint32_t VideoWidget::lockStateToSend(int virtualKey, const QKeyEvent& event) {
    input::VideoKeycodeBackend* backend = impl_->keyCodeBackend.get();
    const uint16_t produced = backend->takeLockKeyTransition(virtualKey, event, this);
    if (produced >= kLockStateKnown || !isLockKey(virtualKey)) return produced;
    // No record says what this key left (the keymap could not be read when
    // it came, or its XKB state change had not been read yet): the state now
    // is the nearest there is, and a lock key sent with none is not sent.
    return backend->lockKeyState(virtualKey);
}

void VideoWidget::startKeyboardHeartbeatAfterKeys() {
    ++impl_->pendingHeartbeatStarts;
    // Queued behind the window-system events already waiting; a stop or a
    // release of every key carries the starts out before it.
    QTimer::singleShot(0, this, [this] {
        if (impl_->stopped) {
            impl_->pendingHeartbeatStarts = 0;
            return;
        }
        startPendingKeyboardHeartbeats(videoPresenter());
    });
}

void VideoWidget::startPendingKeyboardHeartbeats(VideoPresenter* presenter) {
    for (; impl_->pendingHeartbeatStarts > 0; --impl_->pendingHeartbeatStarts) {
        if (presenter) presenter->startKbdHeartBeat();
    }
}

void VideoWidget::stopKeyboardHeartbeat(VideoPresenter* presenter) {
    startPendingKeyboardHeartbeats(presenter);
    if (presenter) presenter->stopKbdHeartBeat();
}

void VideoWidget::matchShortcut(int virtualKey, KeyContext* context) {
    keyboard::KeyboardShortcutRuntimeManager* shortcuts = impl_->shortcutManager;
    if (!shortcuts) return;
    const client_core::video::ModifierState modifiers = widgetPresenter_->modifierState();
    QString display, text;
    if (!keyboard::shortcutTextFromVirtualKey(virtualKey, modifiers.ctrl, modifiers.alt, modifiers.shift,
                                              modifiers.meta, &display, &text) ||
        text.isEmpty()) {
        return;
    }
    auto keepLocal = [context](KeyClassification kind) {
        context->classification = kind;
        context->suppressRelease = true;
        context->releaseModifiersFirst = true;
    };
    VideoPresenter* presenter = videoPresenter();
    if (context->viewingMode) {
        static const QHash<QString, int> kZoom{{QStringLiteral("Ctrl+-"), input::kViewZoomOutShortcut},
                                               {QStringLiteral("Ctrl+="), input::kViewZoomInShortcut},
                                               {QStringLiteral("Ctrl+0"), input::kViewZoomResetShortcut}};
        if (const int id = kZoom.value(text, 0)) {
            client_core::video::ShortcutContext request;
            request.shortcut = id;
            keepLocal(KeyClassification::kControllerOnly);
            context->action = client_core::video::decideShortcutAction(request);
            return;
        }
    }
    const QString bossKey = shortcuts->bossKeyShortcut();
    if ((!bossKey.isEmpty() && bossKey == text) || shortcuts->isControllerShortcut(text)) {
        keepLocal(KeyClassification::kLocalFunction);
        return;
    }
    keyboard::FunctionBinding binding;
    if (!shortcuts->findFunctionByShortcut(text, &binding)) return;
    if (isViewModeShortcutBlocked(binding.first)) return;
    VideoContentWindow* content = findVideoContentWindow(this);
    if (!content) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcut result=ignored reason=content_unavailable";
        return;
    }
    VideoMainWindow* window = findVideoMainWindow(this);
    client_core::video::ShortcutContext request;
    request.shortcut = input::shortcutFunctionId(binding.first);
    request.cloudDevice = window && window->devicePlatform() == 51;
    request.remoteAssistWindow = window && window->isRemoteAssistWindow();
    switch (request.shortcut) {
        case 6:
            request.volume = common::loadPlaybackVolume();
            request.rememberedVolume = gVolumeBeforeMute;
            break;
        case 7:
            request.privacyScreenOn = presenter && presenter->privateScreenType() == 2;
            break;
        case 12:
            request.miniWindowBlocked = !content->controllable() && window && !window->isMiniMode();
            request.mouseButtonHeld = QGuiApplication::mouseButtons() != Qt::NoButton;
            break;
        case 14:
            if (client_core::config::ConfigStore* store = configStore()) {
                request.networkStatusShown =
                    store->userDevicePreferences().showNetworkStatus(deviceId_.toStdString()) == 1;
            }
            break;
        default:
            break;
    }
    const ShortcutAction action = client_core::video::decideShortcutAction(request);
    context->releaseModifiersFirst = true;
    // A shortcut that may not act now (a mini-window toggle with a button
    // held, viewing mode on a cloud device) is still swallowed.
    if (!action.handled) return;
    keepLocal(KeyClassification::kControllerOnly);
    context->action = action;
}

bool VideoWidget::executeShortcutAction(const ShortcutAction& action) {
    VideoMainWindow* window = findVideoMainWindow(this);
    VideoContentWindow* content = findVideoContentWindow(this);
    VideoPresenter* presenter = videoPresenter();
    auto failed = [](const char* what, const char* reason) {
        ORVO_LOG_WARN(kTag) << "keyboard_shortcut result=failed action=" << what << " reason=" << reason;
        return false;
    };
    switch (action.action) {
        case ShortcutActionKind::kTogglePointerLock:
            applyMouseModeCommand(static_cast<int>(client_core::video::MouseModeCommand::kToggleLock));
            return true;
        case ShortcutActionKind::kSwitchMonitor:
            if (!window) return false;
            window->forwardToTabs(action.parameter == 1 ? 1 : 0);
            return true;
        case ShortcutActionKind::kToggleFullscreen:
            if (!window) return false;
            window->switchFullScreen();
            return true;
        case ShortcutActionKind::kHideFloatingBall:
            if (!content) return false;
            content->toggleFloatingBall();
            return true;
        case ShortcutActionKind::kSetVolume:
            common::savePlaybackVolume(action.value);
            gVolumeBeforeMute = action.rememberedValue;
            return true;
        case ShortcutActionKind::kSwitchPrivacyScreen: {
            if (!window || !presenter) return failed("privacy_screen", "presenter_unavailable");
            const int platform = window->devicePlatform();
            presenter->requestPrivacyScreen(platform == 51 || platform == 1 ? 1 : 0, action.enable ? 2 : 0,
                                            "shortcut");
            return true;
        }
        case ShortcutActionKind::kOpenFileTransfer:
            if (!content) return false;
            content->startFileTransfer();
            return true;
        case ShortcutActionKind::kExitRemote:
            if (!content) return failed("exit_remote", "content_unavailable");
            content->quitControl();
            return true;
        case ShortcutActionKind::kSendCtrlAltDel:
            sendKeyboardEventWithDiag(false, kVkControl, false);
            sendKeyboardEventWithDiag(false, kVkMenu, false);
            sendKeyboardEventWithDiag(false, kVkDelete, false);
            sendKeyboardEventWithDiag(true, kVkDelete, false);
            sendKeyboardEventWithDiag(true, kVkMenu, false);
            sendKeyboardEventWithDiag(true, kVkControl, false);
            return true;
        case ShortcutActionKind::kSwitchSessionWindow:
            if (!window) return failed("switch_remote_window", "window_unavailable");
            window->switchToNextSiblingWindow();
            return true;
        case ShortcutActionKind::kToggleMiniWindow:
            if (!window) return failed("toggle_mini_window", "window_unavailable");
            window->toggleMiniMode();
            return true;
        case ShortcutActionKind::kBossKey:
            handlerFunctionShortcut();
            return true;
        case ShortcutActionKind::kSetNetworkStatus:
            if (!content) return failed("network_status", "content_unavailable");
            if (client_core::config::ConfigStore* store = configStore()) {
                store->userDevicePreferences().setShowNetworkStatus(deviceId_.toStdString(), action.show ? 1 : 0);
            }
            if (presenter) {
                presenter->showNetworkStatus(action.show);
            } else if (window) {
                window->showNetworkStatus(action.show);
            }
            return true;
        case ShortcutActionKind::kToggleViewMode:
        case ShortcutActionKind::kToggleViewToolbar:
        case ShortcutActionKind::kToggleViewPen:
        case ShortcutActionKind::kViewZoomOut:
        case ShortcutActionKind::kViewZoomIn:
        case ShortcutActionKind::kViewZoomReset:
            return handleViewModeShortcut(static_cast<int>(action.action));
        case ShortcutActionKind::kNone:
            break;
    }
    return action.handled;
}

void VideoWidget::sendKeyboardEventWithDiag(bool release, int key, bool extended) {
    VideoMainWindow* window = findVideoMainWindow(this);
    if (!window) return;
    VideoPresenter* presenter = videoPresenter();
    const int32_t screen = window->currentScreenId();
    InputDiag::recordEvent("[InputDiag] side=client stage=send_kbd_ui screen_id=" + std::to_string(screen) +
                           " presenter_null=" + (presenter ? "0" : "1"));
    if (presenter) presenter->sendKeyboardEvent(release, key, extended, screen, window, 0);
}

// --- The keyboard grab -------------------------------------------------------------

void VideoWidget::startKeyboardGrabCheck() {
    if (impl_->keyboardGrabTimer) return;
    impl_->keyboardGrabTimer = new QTimer(this);
    impl_->keyboardGrabTimer->setInterval(kKeyboardGrabCheckMs);
    // One tick for both checks: the keyboard grab, then whether a captured
    // pointer's window still holds the activation. It runs while the window
    // is active; its deactivation lets go of both (onWindowActivationChanged).
    connect(impl_->keyboardGrabTimer, &QTimer::timeout, this, [this] {
        localShortcutsHavePriority();
        updateKeyboardGrab();
        onFocusCheck();
    });
    if (window()->isActiveWindow()) impl_->keyboardGrabTimer->start();
    GrabYieldFilter::ensureInstalled();
}

void VideoWidget::suspendKeyboardGrab() {
    impl_->keyboardGrabSuspended = true;
    releasePressedInput();
    QTimer::singleShot(kKeyboardGrabSuspendMs, this, [this] { impl_->keyboardGrabSuspended = false; });
}

bool VideoWidget::wantsKeyboardGrab() const {
    if (impl_->keyboardGrabSuspended) return false;
    VideoMainWindow* window = findVideoMainWindow(this);
    if (window && window->isNativeMoveResizeActive()) return false;
    if (!QX11Info::isPlatformX11() || impl_->stopped || !window || window->isMinimized()) return false;
    if (!isVisible() || !this->window()->isActiveWindow()) return false;
    if (!hasFocus() && !window->hasFocus()) return false;
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    const QPoint pointer = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen || !screen->availableGeometry().contains(pointer)) return false;
    VideoContentWindow* content = findVideoContentWindow(this);
    if (!content || !content->controllable()) return false;
    return client_core::ClientCore::instance() != nullptr && !localShortcutsHavePriority();
}

void VideoWidget::updateKeyboardGrab() {
    VideoMainWindow* window = findVideoMainWindow(this);
    if (window && window->isNativeMoveResizeActive() && isMouseModeActive()) resetMouseStatus();
    const bool holds = QWidget::keyboardGrabber() == this;
    if (wantsKeyboardGrab()) {
        VideoPresenter* presenter = videoPresenter();
        if (presenter && presenter->isViewingMode()) {
            if (holds) releaseKeyboard();
        } else if (!QWidget::keyboardGrabber()) {
            grabKeyboard();
        }
        return;
    }
    if (holds) releasePressedInput();
}

void VideoWidget::setInputChecksRunning(bool running) {
    if (!impl_->keyboardGrabTimer) return;
    if (running) {
        impl_->keyboardGrabTimer->start();
    } else {
        impl_->keyboardGrabTimer->stop();
        updateKeyboardGrab();
    }
}

void VideoWidget::onWindowActivated() {
    if (impl_->keyCodeBackend && !impl_->keyCodeBackend->refreshKeymap()) {
        ORVO_LOG_WARN(kTag) << "linux_video_input result=unavailable reason=xkb_refresh";
    }
    if (impl_->shortcutManager) impl_->shortcutManager->refreshShortcuts();
    updateKeyboardGrab();
    onFocusCheck();
}

}  // namespace client_ui::video_ui
