#pragma once

// Screen capture and the video stream towards the controller. The module
// owns, for the server's whole life, the display layout, the desktop binding
// (built from the desktop access the composition gives it), the video
// session and the bitrate setting. It takes the controller's capture
// messages (simple actions, capture configuration, system-state queries,
// capture-setting and video-track RPCs), the GUI client's IPC commands 33
// "change_capture_setting" and 46 "set_bitrate_limit" and the names of the
// engine's data channels, and tells the controller when the desktop locks.
//
// Threading: main loop. onLockStateChanged may be called on the emitting
// thread; it only posts.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/business/video/display/display_layout.h"
#include "server_core/business/video/display/draw_overlay_linux.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/settings/bitrate_setting_manager.h"
#include "server_core/business/video/video_session.h"
#include "server_core/foundation/business_modules.h"
#include "utils/thread_runtime/weak_callback.h"

namespace qz_pb {
class DrawClearRequest;
class DrawStrokeRequest;
class DrawToggleRequest;
class Message;
class RpcRequest;
}  // namespace qz_pb

namespace host::business::video {

class VideoModule final : public foundation::IBusinessModule {
public:
    VideoModule(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                std::shared_ptr<AutoLockSettingManager> autoLock,
                std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock,
                std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess = nullptr,
                DisplayLayout::Environment displayEnvironment = {});
    ~VideoModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;
    bool wantsDataChannelData() const override { return true; }
    bool onDataChannelData(const foundation::ChannelData& data) override;
    void onControllerConnectionClosed(int32_t handle) override;
    void onControlledSessionEnd() override;

    bool sendToController(qz_pb::Message& message);
    // Turns the drawing overlay on for one screen of the display layout.
    bool enableDrawOverlay(std::int32_t screenId);

    // Null when the context lacks the connection, streaming services or main loop.
    DisplayLayout* displayLayout() { return display_layout_.get(); }
    VideoSession* videoSession() { return video_session_.get(); }
    LinuxDesktopBinding* desktopBinding() { return desktop_binding_.get(); }
    const BitrateSettingManager& bitrateSetting() const { return bitrate_settings_; }
    DrawOverlay* drawOverlay() { return draw_overlay_.get(); }

    void onLockStateChanged(const bool& locked);
    void onControlConnectionStateChanged(const bool& connected);
    void onDesktopChanged();

private:
    // Controller message handlers, tried in this order (video_messages.cpp for the first two).
    bool handleEcho(const foundation::ControllerMessage& message);
    bool handleSimpleAction(const foundation::ControllerMessage& message);
    bool handleCaptureConfig(const foundation::ControllerMessage& message);
    bool handleQuerySystemState(const foundation::ControllerMessage& message);
    bool handleRpcRequest(const foundation::ControllerMessage& message);
    void handleCaptureSetting(const qz_pb::RpcRequest& request, bool fromClient);
    bool handleVideoCaptureRequest(const qz_pb::RpcRequest& request);
    // Drawing requests (display/draw_control.cpp); the int results are the answer's error codes.
    bool handleDrawRequest(const qz_pb::RpcRequest& request);
    int handleDrawToggleRequest(const qz_pb::DrawToggleRequest& request);
    int handleDrawClearRequest(const qz_pb::DrawClearRequest& request);
    int handleDrawStrokeRequest(const qz_pb::DrawStrokeRequest& request);
    bool isSessionActive() const;
    bool isSessionLocked() const;
    // The screen a request without one applies to, and how it was found.
    std::int32_t drawScreen(const char*& source) const;
    void disableDrawOverlay();
    bool handleChangeCaptureSetting(const foundation::IpcMessage& message);
    void handleSetBitrateLimit(const foundation::IpcMessage& message);
    void connectSignals();
    void disconnectSignals();

    foundation::BusinessContext* context_ = nullptr;
    foundation::BusinessModules& modules_;
    std::shared_ptr<AutoLockSettingManager> auto_lock_settings_;
    std::shared_ptr<session_auth::IConnectionAutoLockService> connection_auto_lock_;
    BitrateSettingManager bitrate_settings_;
    std::unique_ptr<DisplayLayout> display_layout_;
    std::unique_ptr<LinuxDesktopBinding> desktop_binding_;
    std::int32_t overlay_owner_handle_ = 0;
    std::unique_ptr<DrawOverlay> draw_overlay_;
    std::unique_ptr<VideoSession> video_session_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> weak_;
    bool signals_connected_ = false;
    bool initialized_ = false;
};

}  // namespace host::business::video
