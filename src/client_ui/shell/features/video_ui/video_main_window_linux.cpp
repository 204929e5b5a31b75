// The session window's modes on X11: full screen, maximise and minimise,
// the keep-above state through the window manager, and the reactions to
// window-state changes, moves, resizes and screen changes.
#include <xcb/xcb.h>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QX11Info>
#include <cmath>
#include <cstring>

#include "client_ui/shell/features/video_ui/session_content.h"
#include "client_ui/shell/features/video_ui/video_content_window.h"
#include "client_ui/shell/features/video_ui/video_main_window.h"
#include "client_ui/uikit/widgets/windows/client_move_resize_context.h"
#include "utils/log/log_line.h"

namespace client_ui::video_ui {
namespace {

constexpr const char* kTag = "Client.Control";
constexpr QSize kMinimumSize(640, 360);
constexpr int kLargestWidgetSize = 16777215;
// _NET_WM_STATE actions and the source word of a normal application.
constexpr uint32_t kNetWmStateRemove = 0;
constexpr uint32_t kNetWmStateAdd = 1;
constexpr uint32_t kSourceNormalApplication = 1;
// The source word of a request the user made directly (a pager's, a
// shortcut's): window managers do not hold it back as focus stealing.
constexpr uint32_t kSourceUserAction = 2;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

// Runs `step` on the window after the current event, unless it is gone.
template <typename Step>
void postToWindow(VideoMainWindow* window, Step step) {
    QPointer<VideoMainWindow> guard(window);
    QTimer::singleShot(0, window, [guard, step] {
        if (guard) step(guard.data());
    });
}

}  // namespace

void VideoMainWindow::switchFullScreen() {
    if (isMiniMode()) return;
    if (!m_bInitTabs) {
        ORVO_LOG_INFO(kTag) << "m_bInitTabs is false";
        return;
    }
    setMinimumSize(kMinimumSize);
    setMaximumSize(kLargestWidgetSize, kLargestWidgetSize);
    if (m_bFullScreen) {
        setUpdatesEnabled(false);
        m_title->show();
        showNormal();
        if (m_pendingNormalGeom.isValid()) {
            ORVO_LOG_INFO(kTag) << "switchFullScreen: apply m_pendingNormalGeom x:" << m_pendingNormalGeom.x()
                                << " y:" << m_pendingNormalGeom.y() << " w:" << m_pendingNormalGeom.width()
                                << " h:" << m_pendingNormalGeom.height() << " geometry after showNormal:" << x() << y()
                                << width() << "x" << height();
            setGeometry(m_pendingNormalGeom);
            m_pendingNormalGeom = QRect();
        }
        setUpdatesEnabled(true);
    } else {
        m_title->hide();
        ui_kit::BasicMainWindow::showFullScreen();
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (m_contentWindow && screen) m_contentWindow->resize(screen->size());
    }
    if (m_contentWindow) m_contentWindow->onFullScreenChanged(!m_bFullScreen);
    m_bFullScreen = !m_bFullScreen;
    ORVO_LOG_INFO(kTag) << "video_window_full_screen state=" << (m_bFullScreen ? 1 : 0);
}

void VideoMainWindow::setKeepAbove(bool above) {
    if (!QX11Info::isPlatformX11()) return;
    xcb_connection_t* connection = QX11Info::connection();
    const WId window = internalWinId();
    if (!connection || !window) return;
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t stateAbove = internAtom(connection, "_NET_WM_STATE_ABOVE");
    if (state == XCB_ATOM_NONE || stateAbove == XCB_ATOM_NONE) return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof(message));
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = state;
    message.data.data32[0] = above ? kNetWmStateAdd : kNetWmStateRemove;
    message.data.data32[1] = stateAbove;
    message.data.data32[2] = 0;
    message.data.data32[3] = kSourceNormalApplication;
    message.data.data32[4] = 0;
    xcb_send_event(connection, 0, static_cast<xcb_window_t>(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

void VideoMainWindow::activateByUserAction() {
    raise();
    activateWindow();
    if (!QX11Info::isPlatformX11()) return;
    xcb_connection_t* connection = QX11Info::connection();
    const WId window = internalWinId();
    const xcb_atom_t active =
        connection ? internAtom(connection, "_NET_ACTIVE_WINDOW") : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    if (!window || active == XCB_ATOM_NONE) return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof(message));
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = active;
    message.data.data32[0] = kSourceUserAction;
    message.data.data32[1] = QX11Info::getTimestamp();
    QWidget* current = QApplication::activeWindow();
    message.data.data32[2] = current ? static_cast<uint32_t>(current->internalWinId()) : 0;
    xcb_send_event(connection, 0, static_cast<xcb_window_t>(QX11Info::appRootWindow()),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// The place the next session of the device opens at is the normal one:
// stored before the window leaves it.
void VideoMainWindow::onMinBtnClicked() {
    saveWindowPlacement();
    showMinimized();
}

void VideoMainWindow::onMaxBtnClicked(bool toNormal) {
    if (toNormal) return showNormal();
    saveWindowPlacement();
    showMaximized();
}

void VideoMainWindow::saveWindowPlacement() {
    if (auto* content = qobject_cast<VideoContentWindow*>(m_contentWindow)) content->saveWindowGeometry();
}

void VideoMainWindow::onWindowStateChanged(Qt::WindowState state) {
    if (isMiniMode() && state == Qt::WindowMaximized) {
        // A maximise from the window manager reaches the widget only after
        // this signal: restore once the widget holds the state.
        postToWindow(this, [](VideoMainWindow* window) {
            if (window->isMiniMode() && window->isMaximized()) window->showNormal();
        });
        return;
    }
    m_titleBarState.maximized = state == Qt::WindowMaximized;
    applyTitleBarState();
}

bool VideoMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::Show && windowHandle() && !m_windowStateWatched) {
        m_windowStateWatched = true;
        connect(windowHandle(), &QWindow::windowStateChanged, this, &VideoMainWindow::onWindowStateChanged);
    }
    if (watched == this && event->type() == QEvent::Show) attachMiniMoveContext();
    return ui_kit::BasicMainWindow::eventFilter(watched, event);
}

// A mini window is moved by the client itself, not by the window manager,
// so that the end of the user's move is known: it leaves its tile there.
void VideoMainWindow::attachMiniMoveContext() {
    if (clientMoveResizeContext() || QGuiApplication::platformName() != QLatin1String("xcb") || !QX11Info::display()) {
        return;
    }
    new ui_kit::ClientMoveResizeContext(this, [this] { return isMiniMode(); });
}

void VideoMainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        // A window maximised and then minimised, restored by the window
        // manager into the normal state, goes back to maximised.
        if (old.testFlag(Qt::WindowMinimized) && old.testFlag(Qt::WindowMaximized) &&
            windowState() == Qt::WindowNoState) {
            postToWindow(this, [](VideoMainWindow* window) { window->showMaximized(); });
        }
    }
    ui_kit::BasicMainWindow::changeEvent(event);
}

void VideoMainWindow::resizeEvent(QResizeEvent* event) {
    ui_kit::BasicMainWindow::resizeEvent(event);
    if (m_bFullScreen && m_contentWindow) {
        postToWindow(this, [](VideoMainWindow* window) {
            if (window->m_bFullScreen && window->m_contentWindow) window->m_contentWindow->resize(window->size());
        });
    }
}

void VideoMainWindow::moveEvent(QMoveEvent* event) {
    Q_EMIT sigWindowMoved();
    ui_kit::BasicMainWindow::moveEvent(event);
}

void VideoMainWindow::onSizeRefreshed() { update(); }

void VideoMainWindow::onWindowScreenChanged() {
    refreshSize();
    if (m_constraintRefreshPending) return;
    // A burst of screen changes leads to one refresh of the size limits.
    m_constraintRefreshPending = true;
    postToWindow(this, [](VideoMainWindow* window) {
        window->m_constraintRefreshPending = false;
        window->refreshSizeConstraint();
    });
}

}  // namespace client_ui::video_ui
