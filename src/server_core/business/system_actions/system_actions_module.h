#pragma once

// System actions a controller asks for (lock, lock keys, auto-lock switch).
//
// Threading: main loop.

#include <functional>
#include <memory>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::system_actions {

class SystemActionsModule final : public foundation::IBusinessModule {
public:
    // Synchronises one lock key of a screen: screen, key code, enabled.
    using LockKeySync = std::function<void(int32_t, int32_t, bool)>;

    SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync);
    ~SystemActionsModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;

private:
    std::shared_ptr<AutoLockSettingManager> autoLock_;
    LockKeySync lockKeySync_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::system_actions
