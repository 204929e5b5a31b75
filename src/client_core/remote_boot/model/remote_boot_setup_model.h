#pragma once

// The Wake-on-LAN setup wizard's model: asks orvo_server to check or to
// enable this machine's Wake-on-LAN settings, adds the board name read from
// DMI to each answer, and asks the business backend for the link of the
// setup guide's QR code. Each kind of request keeps the id of its latest
// request; answers with another id (an empty id included) are dropped.
// A check or an enabling that cannot reach the server (no connection, or no
// answer in time) ends as a failed result, so the wizard can test again.
//
// Threading: GUI thread only; replies are posted there and dropped once the
// model is gone.

#include <cstdint>
#include <filesystem>
#include <string>

#include "client_core/main/ipc_events.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::remote_boot {

struct RemoteBootWolSettingSnapshot {
    std::string requestId;
    bool wolSupported = false;
    bool cableConnected = false;
    bool allowS5WakeOnLan = false;
    bool allowWakeOnMagicPacket = false;
    bool allowWakeUpThisDevice = false;
    std::string boardManufacturer;
    std::string boardName;
    bool routerSupportWol = false;
    std::string routerModel;
    std::string routerName;
    std::string routerType;
    std::string routerSn;
    // The server was not reached: nothing above comes from it.
    bool serverUnreachable = false;
};

struct RemoteBootWolCheckFinishedEvent : RemoteBootWolSettingSnapshot {};
struct RemoteBootWolEnableFinishedEvent : RemoteBootWolSettingSnapshot {};

struct RemoteBootQrCodeRequestData {
    std::string boardManufacturer;
    bool routerSupportWol = false;
    std::string routerModel;
    std::string routerName;
    std::string routerType;
    std::string routerSn;
    std::string deviceName;
};

struct RemoteBootQrCodeLinkFinishedEvent {
    std::string requestId;
    bool success = false;
    std::string link;
};

class RemoteBootSetupModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    static constexpr uint32_t kCheckTimeoutMs = 10000;
    // Enabling changes the adapter's settings, which takes longer than a check.
    static constexpr uint32_t kEnableTimeoutMs = 30000;

    // `dmiRoot` holds board_name.
    explicit RemoteBootSetupModel(std::filesystem::path dmiRoot = "/sys/class/dmi/id");
    ~RemoteBootSetupModel();
    RemoteBootSetupModel(const RemoteBootSetupModel&) = delete;
    RemoteBootSetupModel& operator=(const RemoteBootSetupModel&) = delete;

    utils::Signal<const RemoteBootWolCheckFinishedEvent> wolCheckFinished;
    utils::Signal<const RemoteBootWolEnableFinishedEvent> wolEnableFinished;
    utils::Signal<const RemoteBootQrCodeLinkFinishedEvent> qrCodeLinkFinished;

    void checkWolSetting();
    void enableWolSetting();
    void requestQrCodeLink(const RemoteBootQrCodeRequestData& data);
    static bool isRemoteBootEnabled();
    void setCheckTimeoutMs(uint32_t timeoutMs) { checkTimeoutMs_ = timeoutMs; }
    void setEnableTimeoutMs(uint32_t timeoutMs) { enableTimeoutMs_ = timeoutMs; }

private:
    void onIpcWolSetting(const shared::misc::WolSetting& setting);
    void onWolSettingArrived(RemoteBootWolSettingSnapshot snapshot);
    void publishUnreachableCheck(const std::string& requestId);
    void publishUnreachableEnable(const std::string& requestId);

    std::filesystem::path dmiRoot_;
    std::string checkRequestId_;
    std::string enableRequestId_;
    std::string qrCodeRequestId_;
    bool checkAnswered_ = false;
    bool enableAnswered_ = false;
    uint32_t checkTimeoutMs_ = kCheckTimeoutMs;
    uint32_t enableTimeoutMs_ = kEnableTimeoutMs;
};

}  // namespace client_core::remote_boot
