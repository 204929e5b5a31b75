#pragma once

// Wake-on-LAN (remote boot) on the controlled server: tells the GUI whether
// this machine can be woken and switches magic-packet wake-up on (IPC 23,
// 24, 27, 28; notifications 21, 24, 25), reports the machine's LAN facts and
// router to the backend, wakes another device when the backend pushes
// "wake_on_lan", answers the backend's router check and reports boot timing.
//
// Threading: hooks and IPC commands arrive on the main loop, pushes from the
// server core. The slow local probes (ethtool, NetworkManager) run on the io
// runner; backend replies and what they start run on the business
// transport's reply thread. Flags are atomics, the settings checks' queue
// is under its own mutex; every posted task and reply handler is bound to
// the module's lifetime (dropped after deinitialize).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server_core/foundation/i_business_module.h"
#include "server_core/support/wol/wol_setting.h"

namespace host::business::wol {

class WolModule final : public foundation::IBusinessModule {
public:
    WolModule();
    ~WolModule() override;

    void initialize(foundation::BusinessContext& context) override;
    void deinitialize() override;
    std::span<const int32_t> pushMessageTypes() const override;
    bool onPushMessage(foundation::PushMessage& message) override;
    std::span<const int32_t> ipcMessageTypes() const override;
    bool onIpcMessage(const foundation::IpcMessage& message) override;
    void onLoginCompleted() override;
    void onLoginStateChanged(bool loggedIn, const std::string& userId, const std::string& deviceId) override;
    void onControlledActiveChanged(bool active) override;
    void onLogout() override;
    void onGuestRebuilt(const std::string& deviceId) override;

    void handleWakeOnLanPush(const std::string& data);
    void reportBootTiming(const std::string& data);
    bool handleTransportRpcPush(const std::string& data);
    void sendSwitchState();

private:
    struct Lifetime;

    void sendWolSwitch(bool alsoSendSwitch);
    // Settings checks (IPC 23, and 24 after its switch): one runs at a time,
    // for the request ids that came before it started; ids that come
    // meanwhile wait for the next one.
    void requestWolSetting(const std::string& requestId);
    void startWolSettingCheck();
    void finishWolSettingCheck(const shared::misc::WolSetting& setting, const std::vector<std::string>& requestIds);
    void reportLanInfo();
    void updateMotherboardBlacklist();
    void onBlacklistReply(int httpStatus, int businessCode, const std::string& value);
    void scheduleWakeSourceReport();
    void handleRpcCheckRouterWol(const std::string& callId, bool responseRequired);
    bool postIo(std::function<void()> task);
    // Wraps `f` so that it runs only while the module is initialised.
    template <typename F>
    auto whileAlive(F f);
    void sendIpc(int32_t cmd, const std::string& payload);

    std::shared_ptr<Lifetime> lifetime_;
    std::atomic<foundation::BusinessContext*> context_{nullptr};
    std::atomic<bool> loggedIn_{false};
    std::atomic<bool> wakeSourceScheduled_{false};
    std::atomic<bool> blacklistRefreshActive_{false};
    std::atomic<bool> motherboardAllowed_{true};
    std::atomic<bool> backendSwitch_{false};
    std::mutex checksMutex_;
    bool checkRunning_ = false;
    std::vector<std::string> checksOfNext_;
    std::once_flag boardNameOnce_;
    std::string boardName_;
};

}  // namespace host::business::wol
