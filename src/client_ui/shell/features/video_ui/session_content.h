#pragma once

// The seam between a session window and what it holds below its title
// bar: the content window with the render surface. The session window
// builds it with createSessionContent and hands it the screen it shows;
// the content window fits the remote picture into the render surface and
// keeps the presenter's view of the surface's geometry current.
//
// Threading: GUI thread only.

#include <QWidget>
#include <cstdint>

struct ConnectionSecureDesktopState;
struct ConnectionStatistics;
struct SystemMetricsData;
namespace interfaces {
struct ViewingToolbarState;
}

namespace client_ui::video_ui {

class VideoMainWindow;
class VideoWidget;
struct CustomCursorShape;

class SessionContent : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual VideoWidget* videoWidget() const = 0;
    // The remote screen shown, in the peer's pixels; -1 for none.
    virtual void showScreen(int32_t screenId, int32_t pixelWidth, int32_t pixelHeight) = 0;
    // Frames of the shown screen arrive.
    virtual void onFrameShown() = 0;
    // The session's video mode or view-only zoom changed.
    virtual void onVideoModeChanged(bool /*applyNow*/) {}
    // The controlled side answered a private screen request (request id) or
    // reported its private screen (request id 0).
    virtual void onPrivateScreenUpdated(int /*screenId*/, int /*errorCode*/, int /*currentType*/, int /*requestedType*/,
                                        quint64 /*requestId*/) {}
    // The controlled side's privacy, sound and lock state as it reports it.
    virtual void onSystemMetricsChanged(const SystemMetricsData& /*metrics*/) {}
    // What the peer offers changed (its platform or version became known):
    // the title's privacy icon and an open privacy panel follow.
    virtual void refreshPrivacyState() {}
    // A statistics report of the session, and the session time in seconds.
    virtual void onStatistics(const ConnectionStatistics& /*statistics*/) {}
    virtual void onConnectSeconds(int64_t /*seconds*/) {}
    // The network-status switch and the floating ball's hide item.
    virtual void showNetworkStatus(bool /*show*/) {}
    virtual void hideFloatingBall(bool /*hide*/) {}
    // The window entered or left full screen.
    virtual void onFullScreenChanged(bool /*fullScreen*/) {}
    // The window becomes a mini window (the overlays hide) and back.
    virtual void hideOverlaysForMiniMode() {}
    virtual void restoreOverlaysFromMiniMode() {}
    // The remote cursor of the session (the content decides whether it is
    // this window's screen's) and the remote desktop's lock state.
    virtual void setStandardCursor(int /*id*/) {}
    virtual void setCustomCursor(const CustomCursorShape& /*shape*/) {}
    virtual void onSecureDesktopStateChanged(const ConnectionSecureDesktopState& /*state*/) {}
    // The view-only state and zoom the presenter reports.
    virtual void applyViewingState(const interfaces::ViewingToolbarState& /*state*/) {}
    // A mini window's opacity changed: the percentage shows over it.
    virtual void showMiniOpacityHint(double /*opacity*/) {}
    // The controlled side starts its upgrade.
    virtual void onServerStartUpgrade() {}
    // The engine could not connect or lost the connection (codes 1 and 4
    // end the session; others are told and the session goes on).
    virtual void onConnectServerError(int32_t screenId, int32_t code);

Q_SIGNALS:
    // The content asks its window to close (queued to the window).
    void sigCloseMainWindow();
};

// The toast kind for a connection error, and the kind of the content
// window that leaves no notice over the home window (its session has no
// home window).
constexpr int kConnectionErrorToastKind = 3;
constexpr int kContentKindWithoutHomeNotice = 4;

// The content window of a session window.
SessionContent* createSessionContent(VideoMainWindow* window, const QString& deviceId, int sessionKind);

}  // namespace client_ui::video_ui
