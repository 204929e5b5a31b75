#pragma once

// Answers a controller's system metrics request with one system metrics
// message holding the parts it asked for, in the order asked (repeats
// included): the emulator part, the general part and the settings part.
// A request listing more than kMaxRequestedMetrics is refused unanswered;
// unknown metrics are skipped with one log line a request.
//
// Threading: runs on the thread on which system metrics requests are
// delivered; the mute and automatic-lock flags it reads are owned by the
// main loop and read as they are.

#include <functional>
#include <memory>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/business/system_state/system_metrics.h"
#include "server_core/foundation/i_business_module.h"

namespace foundation {
class IConnectionContext;
}

namespace host::business::system_state {

// A controller asks for each of the three metrics once; a list longer than
// this is no controller's request.
inline constexpr int kMaxRequestedMetrics = 64;

class SystemStateModule final : public foundation::IBusinessModule {
public:
    // Either provider may be empty: the virtual mouse then counts as on and
    // the privacy screen as not set (1).
    SystemStateModule(std::shared_ptr<AutoLockSettingManager> autoLock, std::function<bool()> virtualMouse,
                      std::function<int()> privateScreenType);
    ~SystemStateModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> controllerMessageTypes() const override;
    bool onControllerMessage(const foundation::ControllerMessage& message) override;

private:
    SettingInputs settingInputs(foundation::IConnectionContext* connection) const;

    std::shared_ptr<AutoLockSettingManager> autoLock_;
    std::function<bool()> virtualMouse_;
    std::function<int()> privateScreenType_;
    foundation::BusinessContext* context_ = nullptr;
};

}  // namespace host::business::system_state
