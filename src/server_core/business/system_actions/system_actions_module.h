#pragma once

// The simple actions a controller sends: reboot and shut down (scheduled
// three seconds ahead through logind), lock the desktop session, set a lock
// key, the four mute actions and the automatic-lock switch. Only the
// current controller is served.
//
// Threading: runs on the thread on which simple actions are delivered; the
// logind calls block it for at most a second each.

#include <functional>
#include <memory>
#include <system_error>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/system_actions/system_action_reader.h"
#include "server_core/foundation/i_business_module.h"

namespace host::business::system_actions {

class SystemActionsModule final : public foundation::IBusinessModule {
public:
    // Sets one lock key on the desktop: connection handle, virtual-key code
    // (20 Caps Lock, 144 Num Lock, 145 Scroll Lock), on.
    using LockKeySync = std::function<void(int32_t, int32_t, bool)>;
    // Locks the desktop session; 0 when the lock was requested.
    using SessionLock = std::function<std::error_code()>;

    SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync);
    SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync,
                        SessionLock lockSession);
    ~SystemActionsModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;

private:
    void perform(int32_t handle, const SystemActionRequest& request);
    void toggleKey(int32_t handle, int keyType, int toggle);

    std::shared_ptr<AutoLockSettingManager> autoLock_;
    LockKeySync lockKeySync_;
    SessionLock lockSession_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::system_actions
