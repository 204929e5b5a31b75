#pragma once

// Answers a controller's questions about this machine's state and settings.
//
// Threading: main loop.

#include <functional>
#include <memory>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::system_state {

class SystemStateModule final : public foundation::IBusinessModule {
public:
    SystemStateModule(std::shared_ptr<AutoLockSettingManager> autoLock, std::function<bool()> virtualMouse,
                      std::function<int()> privateScreenType);
    ~SystemStateModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    std::shared_ptr<AutoLockSettingManager> autoLock_;
    std::function<bool()> virtualMouse_;
    std::function<int()> privateScreenType_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::system_state
