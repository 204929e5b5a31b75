/*
 * Runs the Wake-on-LAN check, the enable request and the QR code link request for remote boot
 * setup, and reports each outcome as an event. Check and enable go to the server over IPC under a
 * fresh request id; the answer comes back through one shared signal and is matched by that id on
 * the main thread. A delayed task competes with the answer, and the answered flag lets whichever
 * comes first publish. The QR code request goes through the business API and has only an id to
 * match. Starting a request again replaces its id, which makes earlier answers stale.
 */
#include "client_core/remote_boot/model/remote_boot_setup_model.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "platform/system_info.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"
#include "utils/system/process_utils.h"

namespace client_core::remote_boot {
namespace {

constexpr const char* kTag = "Client.Settings";

// Null when there is no ClientCore, so callers test the result before each use.
IpcSvrProxy* proxy() {
    ClientCore* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

std::string newRequestId() {
    std::string id;
    // A failed conversion yields an empty id, never a partly converted one. Answers with an empty
    // id are dropped on arrival, so such a check or enable ends through its timeout.
    if (!utils::string::wideToUtf8(utils::generateUuid(), id)) id.clear();
    return id;
}

}  // namespace

// The connection is attempted only here, so the IPC proxy has to exist before this model for
// server answers to reach it.
RemoteBootSetupModel::RemoteBootSetupModel(std::filesystem::path dmiRoot) : dmiRoot_(std::move(dmiRoot)) {
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->wolSettingSignal.connect(
            utils::makeSignalSlot<const shared::misc::WolSetting>(this, &RemoteBootSetupModel::onIpcWolSetting));
    }
}

RemoteBootSetupModel::~RemoteBootSetupModel() {
    if (IpcSvrProxy* ipc = proxy()) {
        ipc->wolSettingSignal.disconnect(
            utils::makeSignalSlot<const shared::misc::WolSetting>(this, &RemoteBootSetupModel::onIpcWolSetting));
    }
    // Posted tasks and the QR code reply capture a raw this, so they must be cut off before the
    // members go away.
    invalidateWeakCallbacks();
}

void RemoteBootSetupModel::checkWolSetting() {
    // The id and the flag are set before anything is sent, since the answer and the timeout are
    // both judged against them.
    checkRequestId_ = newRequestId();
    checkAnswered_ = false;
    IpcSvrProxy* ipc = proxy();
    ClientCore* core = ClientCore::instance();
    if (!ipc || !ipc->isConnected() || !core) {
        ORVO_LOG_WARN(kTag) << "wol_check result=failed reason=server_unreachable";
        // Publishes within this call, so a subscriber can see the failure before checkWolSetting
        // returns.
        publishUnreachableCheck(checkRequestId_);
        return;
    }
    ipc->checkWolSetting(checkRequestId_);
    // A server that goes away after the request never answers it.
    core->postMainThreadTask(weakCallback([this, id = checkRequestId_] {
                                 // The timer of a replaced check must stay silent. If check A is
                                 // followed by check B, A's timer finds B's id and returns, and
                                 // B's own timer still guards B.
                                 if (id != checkRequestId_ || checkAnswered_) return;
                                 ORVO_LOG_WARN(kTag) << "wol_check result=failed reason=no_answer";
                                 publishUnreachableCheck(id);
                             }),
                             checkTimeoutMs_);
}

void RemoteBootSetupModel::publishUnreachableCheck(const std::string& requestId) {
    RemoteBootWolCheckFinishedEvent event;
    event.requestId = requestId;
    event.serverUnreachable = true;
    // Set before the emit because a subscriber may start a new check from its slot. That check
    // resets the flag to false, and setting it afterwards would mark the new check as answered and
    // drop its result.
    checkAnswered_ = true;
    wolCheckFinished.emit(this, event);
}

void RemoteBootSetupModel::publishUnreachableEnable(const std::string& requestId) {
    RemoteBootWolEnableFinishedEvent event;
    event.requestId = requestId;
    event.serverUnreachable = true;
    // Same order as for the check: a retry started from a slot must keep its own cleared flag.
    enableAnswered_ = true;
    wolEnableFinished.emit(this, event);
}

void RemoteBootSetupModel::enableWolSetting() {
    enableRequestId_ = newRequestId();
    enableAnswered_ = false;
    IpcSvrProxy* ipc = proxy();
    ClientCore* core = ClientCore::instance();
    if (!ipc || !ipc->isConnected() || !core) {
        ORVO_LOG_WARN(kTag) << "wol_enable result=failed reason=server_unreachable";
        publishUnreachableEnable(enableRequestId_);
        return;
    }
    ipc->enableWolSetting(enableRequestId_);
    // Without an answer the wizard would spin with every button disabled.
    core->postMainThreadTask(weakCallback([this, id = enableRequestId_] {
                                 // Compares with the enable id and flag only, so a check running
                                 // at the same time does not affect this timeout.
                                 if (id != enableRequestId_ || enableAnswered_) return;
                                 ORVO_LOG_WARN(kTag) << "wol_enable result=failed reason=no_answer";
                                 publishUnreachableEnable(id);
                             }),
                             enableTimeoutMs_);
}

void RemoteBootSetupModel::requestQrCodeLink(const RemoteBootQrCodeRequestData& data) {
    qrCodeRequestId_ = newRequestId();
    shared::business_api::WolQrCodeData request;
    request.board_manufacturer = data.boardManufacturer;
    request.router_support_wol = data.routerSupportWol;
    request.router_model = data.routerModel;
    request.router_name = data.routerName;
    request.router_type = data.routerType;
    request.router_sn = data.routerSn;
    request.device_name = data.deviceName;
    // The id is captured now because qrCodeRequestId_ may belong to a later request when the reply
    // comes.
    auto onReply = weakCallback([this, id = qrCodeRequestId_](const shared::business_api::QrCodeInfo& reply) {
        // Only code 0 counts as success; a reply with code 5 gives false but still carries its
        // jumpUrl. The event holds copies, so the posted task does not depend on the reply object.
        RemoteBootQrCodeLinkFinishedEvent event{id, reply.code == 0, reply.jumpUrl};
        if (ClientCore* core = ClientCore::instance()) {
            core->postMainThreadTask(weakCallback([this, event] {
                // The id is compared on the main thread, at delivery, so a request made while the
                // task was queued also silences this result.
                if (event.requestId == qrCodeRequestId_) qrCodeLinkFinished.emit(this, event);
            }));
        }
    });
    shared::business_api::getQrCode(request,
                                    [onReply](const shared::business_api::QrCodeInfo& reply) { onReply(reply); });
}

// Reads as disabled while the core or its config store is absent.
bool RemoteBootSetupModel::isRemoteBootEnabled() {
    ClientCore* core = ClientCore::instance();
    return core && core->configStore() && core->configStore()->remoteBootSwitch();
}

void RemoteBootSetupModel::onIpcWolSetting(const shared::misc::WolSetting& setting) {
    RemoteBootWolSettingSnapshot snapshot;
    snapshot.requestId = setting.req_id;
    snapshot.wolSupported = setting.wol_supported;
    snapshot.cableConnected = setting.cable_connected;
    snapshot.allowS5WakeOnLan = setting.allow_S5_wake_on_lan;
    snapshot.allowWakeOnMagicPacket = setting.allow_wake_on_magic_packet;
    snapshot.allowWakeUpThisDevice = setting.allow_wake_up_this_device;
    snapshot.boardManufacturer = setting.board_manufacturer;
    snapshot.routerSupportWol = setting.router_support_wol;
    snapshot.routerModel = setting.router_model;
    snapshot.routerName = setting.router_name;
    snapshot.routerType = setting.router_type;
    snapshot.routerSn = setting.router_sn;
    onWolSettingArrived(std::move(snapshot));
}

// Moves the answer to the main thread before it touches the request ids and flags.
void RemoteBootSetupModel::onWolSettingArrived(RemoteBootWolSettingSnapshot snapshot) {
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask(weakCallback([this, arrived = std::move(snapshot)] {
        // An answer without an id answers no request of this model.
        if (arrived.requestId.empty()) return;
        // The lambda is not mutable, so its capture is const; the copy can take the board name and
        // be moved into the event.
        RemoteBootWolSettingSnapshot snapshot = arrived;
        if (snapshot.requestId == checkRequestId_ && !checkAnswered_) {
            checkAnswered_ = true;
            // The board name is read locally from dmiRoot_, not taken from the server's answer,
            // and only once the answer has matched.
            snapshot.boardName = platform::readSmallTextFile(dmiRoot_ / "board_name");
            wolCheckFinished.emit(this, RemoteBootWolCheckFinishedEvent{std::move(snapshot)});
        } else if (snapshot.requestId == enableRequestId_ && !enableAnswered_) {
            // A second answer with the same id finds the flag set and is ignored, as is one that
            // comes after the timeout.
            enableAnswered_ = true;
            snapshot.boardName = platform::readSmallTextFile(dmiRoot_ / "board_name");
            wolEnableFinished.emit(this, RemoteBootWolEnableFinishedEvent{std::move(snapshot)});
        }
    }));
}

}  // namespace client_core::remote_boot
