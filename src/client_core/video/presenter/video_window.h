#pragma once

// The session window as the session presenter sees it: one operation per
// thing the presenter tells or asks a window. The session window implements
// it; a window that has nothing to show for an event keeps the empty
// default, and the queries answer "nothing" by default.
//
// Threading: every operation is called on the GUI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "client_core/connection/engine_events.h"
#include "client_core/video/model/connection_screen_info.h"
#include "client_core/video/model/video_model.h"
#include "shared/streaming/screen_source.h"

namespace interfaces {

struct SignalServerErrorInfo {
    int32_t code = 0;
    std::wstring message;
    bool first = false;  // only the first window shows the message
};

struct MouseModeState {
    int32_t mode = 0;  // 0 smart mouse, 1 master mouse, 2 controlled mouse
    bool forced = false;
    int32_t forceKind = 0;  // 0 none, 1 and 2 the two game-mouse force modes
    float restoreX = 0;
    float restoreY = 0;
    bool restorePresent = false;
};

struct RestorePoint {
    float x = 0;
    float y = 0;
    bool present = false;
};

struct ViewingToolbarState {
    bool viewing = false;
    int32_t penState = 0;
    bool toolbarVisible = false;
    bool annotationAvailable = true;
    bool inputRecoveryPending = false;
    bool customZoom = false;
    double zoom = 1.0;
    bool zoomOutEnabled = false;
    bool zoomInEnabled = false;
    bool adaptive = false;
    bool notViewing = true;
};

// The viewing toolbar's tools; a failed pen toggle names the one asked for.
enum class ViewingTool : int32_t {
    kHand = 0,
    kPen = 1,
};

// Native render target of a window's view of a screen; 0 means none.
using RenderTarget = uintptr_t;

class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;

    virtual void applyScreenResolution(int32_t /*screenId*/, int32_t /*pixelWidth*/, int32_t /*pixelHeight*/,
                                       int32_t /*width*/, int32_t /*height*/) {}
    virtual void applyScreenSource(int32_t /*screenId*/, int32_t /*pixelWidth*/, int32_t /*pixelHeight*/,
                                   int32_t /*width*/, int32_t /*height*/) {}
    virtual void updateStatistics(const ConnectionStatistics& /*statistics*/) {}
    virtual int32_t currentScreenId() const { return -1; }
    virtual void applyVideoModeLayout(bool /*resetOffset*/) {}
    virtual RenderTarget renderTargetForScreen(int32_t /*screenId*/) const { return 0; }
    virtual RenderTarget renderTarget() const { return 0; }
    virtual void showVideoSessionError(int32_t /*screenId*/, int32_t /*code*/, const std::string& /*detail*/) {}
    virtual void showConnectionStep(int32_t /*screenId*/, int32_t /*step*/) {}
    virtual void onServerStartUpgrade() {}
    virtual void showVersionOutdatedNotice() {}
    virtual void onControlledUpdatePackageReady() {}
    virtual void onPrivateScreenResponse(int32_t /*screenId*/, int32_t /*code*/, int32_t /*currentType*/,
                                         int32_t /*requestedType*/, int64_t /*requestId*/) {}
    virtual void showPrivacyScreenNotSetPrompt() {}
    virtual void onVirtualDisplayCreateError(const RpcErrorCode& /*error*/) {}
    virtual void offerControlledUpdate(int32_t /*screenId*/, bool /*first*/, bool /*second*/) {}
    virtual void offerControlledUpdateChecked(int32_t /*screenId*/, bool /*first*/, bool /*second*/) {}
    virtual void showFailureMessage(int32_t /*screenId*/, const std::wstring& /*text*/) {}
    virtual void showFailureMessageWithArgument(int32_t /*screenId*/, const std::wstring& /*text*/,
                                                const std::wstring& /*argument*/) {}
    virtual void showToastText(int32_t /*screenId*/, const std::wstring& /*text*/) {}
    virtual void showCapabilityUnsupported(int32_t /*code*/) {}
    // Takes out of `remaining` the screens the window shows.
    virtual void applyScreenSources(const std::vector<shared::streaming::ScreenSource>& /*previous*/,
                                    std::vector<shared::streaming::ScreenSource>& /*remaining*/) {}
    virtual void addScreenTab(const shared::streaming::ScreenSource& /*source*/) {}
    virtual void applySuperScreenSources(bool /*superScreen*/,
                                         const std::vector<shared::streaming::ScreenSource>& /*sources*/) {}
    virtual void promptSuperScreen(bool /*enter*/, int32_t /*screenId*/,
                                   const shared::streaming::ScreenSource::Rect& /*size*/) {}
    virtual void onEnterSuperScreenResult(int32_t /*code*/) {}
    virtual void onVirtualDisplayCreated(int32_t /*code*/) {}
    virtual void onSignalServerError(const SignalServerErrorInfo& /*info*/) {}
    virtual void stopAllVideo() {}
    virtual void onConnectServerError(int32_t /*screenId*/, int32_t /*code*/) {}
    virtual void onFrameRectChanged(bool /*changed*/, int32_t /*screenId*/,
                                    const client_core::video::ConnectionFrameRectWithScreen& /*rect*/) {}
    virtual void setCursorType(int32_t /*cursorType*/) {}
    virtual void setCustomCursor(const ConnectionCustomCursor& /*cursor*/) {}
    virtual void onUpgradeReconnect(int32_t /*value*/) {}
    virtual int32_t pendingVirtualDisplayCount() const { return 0; }
    virtual void consumePendingVirtualDisplay() {}
    virtual void setSuperScreenFlag(bool /*superScreen*/) {}
    virtual bool superScreenFlag() const { return false; }
    virtual void onStartReconnect() {}
    virtual void setScreenControlsVisible(bool /*visible*/) {}
    virtual void refreshScreenControls() {}
    virtual std::string windowId() const { return {}; }
    virtual void onVirtualMouseUpdateResult(int32_t /*code*/) {}
    virtual void onConnectedSuccess() {}
    virtual void applyMouseModeState(const MouseModeState* /*state*/, int32_t /*reason*/,
                                     const RestorePoint* /*restore*/) {}
    virtual void updateControllableState(bool /*controllable*/, bool /*allowCapture*/, bool /*allowOperate*/,
                                         bool /*supportSound*/) {}
    virtual void showRelaySwitchState(bool /*switching*/, bool /*switched*/, bool /*tooFrequent*/) {}
    virtual void onClientUiReady() {}
    virtual void onReleaseTriggerSent() {}
    virtual void onSecureDesktopState(const ConnectionSecureDesktopState& /*state*/) {}
    virtual void onControlledUpgradeResult(const client_core::video::ControlledVersionResult& /*result*/) {}
    virtual void setFileDropEnabled(bool /*enabled*/) {}
    virtual void updateSystemMetrics(const SystemMetricsData& /*metrics*/) {}
    virtual void applyViewingToolbarState(const ViewingToolbarState& /*state*/) {}
    virtual void onUpdateConnectSeconds(int64_t /*seconds*/) {}
    virtual void showNetworkStatus(bool /*show*/) {}
    virtual void hideFloatingBall(bool /*hide*/) {}
    virtual void applyControlledVersion(const std::string& /*version*/) {}
    virtual void applyDeviceName(const std::wstring& /*name*/) {}
    virtual void becomeBusinessWindow() {}
    virtual bool transferBusinessRole() { return false; }
    virtual bool offerGlobalMousePosition(int32_t /*x*/, int32_t /*y*/) { return false; }
};

}  // namespace interfaces
