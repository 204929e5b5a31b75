#pragma once

// Screen capture and the video stream towards the controller. The module
// owns the desktop binding, built from the business context and the desktop
// access the composition gives it, and subscribed for the module's life.
//
// Threading: main loop.

#include <memory>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/settings/bitrate_setting_manager.h"
#include "server_core/foundation/business_modules.h"

namespace host::business::video {

class VideoModule final : public foundation::IBusinessModule {
public:
    VideoModule(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                std::shared_ptr<AutoLockSettingManager> autoLock,
                std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock,
                std::unique_ptr<platform::ILinuxDesktopAccess> desktopAccess = nullptr);
    ~VideoModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;
    void onControllerConnectionClosed(int32_t handle) override;

    // Null when the context lacks the connection, streaming services or main loop.
    LinuxDesktopBinding* desktopBinding() { return binding_.get(); }
    const BitrateSettingManager& bitrateSetting() const { return bitrate_; }

private:
    foundation::BusinessModules& modules_;
    std::shared_ptr<AutoLockSettingManager> autoLock_;
    std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock_;
    foundation::BusinessContext* context_ = nullptr;
    std::unique_ptr<LinuxDesktopBinding> binding_;
    BitrateSettingManager bitrate_;
};

}  // namespace host::business::video
