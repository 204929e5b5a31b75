#pragma once

// The widget the web-view host's page window is embedded in. It owns the
// host session; when the session is ready it wraps the host's X window in a
// foreign QWindow and a window container, and speaks the embedder side of
// XEmbed over a private Xlib connection: it names itself as embedder, keeps
// the host window sized and mapped once the host has confirmed it is shown,
// and forwards activation and keyboard focus. X11 only.
//
// Threading: GUI thread only. Every trigger (Qt events, X events, session
// signals) is coalesced into at most one queued sync.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "client_ui/shell/support/webview/linux/linux_webview_session.h"

class QWindow;

namespace client_ui::webview {

class LinuxWebViewContainer : public QWidget, public QAbstractNativeEventFilter {
public:
    // XEmbed message numbers.
    enum XEmbedMessage : long {
        kEmbeddedNotify = 0,
        kWindowActivate = 1,
        kWindowDeactivate = 2,
        kRequestFocus = 3,
        kFocusIn = 4,
        kFocusOut = 5,
        kFocusNext = 6,
        kFocusPrev = 7,
    };

    explicit LinuxWebViewContainer(QWidget* parent);
    ~LinuxWebViewContainer() override;

    LinuxWebViewSession* session() { return &session_; }

    // For checks: the window container of the embedded host window (null
    // while nothing is embedded) and the embedder last announced.
    QWidget* windowContainer() const { return windowContainer_; }
    unsigned long embedder() const;
    bool visibilityConfirmed() const { return visibilityConfirmed_; }

    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    struct XEmbedDisplay;

    void scheduleSync();
    void syncEmbedding();
    void watchTopLevelWindow();
    void embedHostWindow(qulonglong windowId);
    void releaseHostWindow();
    void sendXEmbedMessage(unsigned long window, long message, long detail, long data1);
    void onCommandFinished(qulonglong id, bool success, const QString& error);
    void syncHostGeometry(unsigned long window);
    QSize nativeContainerSize() const;
    void moveFocusOutOfPage(bool forward);

    LinuxWebViewSession session_;
    std::unique_ptr<XEmbedDisplay> x_;
    QPointer<QWindow> foreignWindow_;
    QPointer<QWidget> windowContainer_;
    QPointer<QWidget> watchedTopLevel_;
    bool syncScheduled_ = false;
    bool activeSent_ = false;
    bool focusSent_ = false;
    bool visibleSent_ = false;
    bool visibilityConfirmed_ = false;
    std::uint64_t visibilityRequest_ = 0;
    std::int64_t focusDetail_ = 0;
};

}  // namespace client_ui::webview
