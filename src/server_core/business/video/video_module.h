#pragma once

// Screen capture and the video stream towards the controller.
//
// Threading: main loop.

#include <memory>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/session_auth/connection_auto_lock_service.h"
#include "server_core/foundation/business_modules.h"

namespace host::business::video {

class VideoModule final : public foundation::IBusinessModule {
public:
    VideoModule(foundation::BusinessContext& context, foundation::BusinessModules& modules,
                std::shared_ptr<AutoLockSettingManager> autoLock,
                std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock);
    ~VideoModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    foundation::BusinessModules& modules_;
    std::shared_ptr<AutoLockSettingManager> autoLock_;
    std::shared_ptr<session_auth::IConnectionAutoLockService> connectionAutoLock_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::video
