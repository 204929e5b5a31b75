#include "client_core/push/push_model.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/push/push_message_parser.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"
#include "utils/string/json_utils.h"

namespace client_core::push {
namespace {

constexpr const char* kTag = "Client.Push";

IpcSvrProxy* ipcProxy() {
    auto* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

const char* sceneName(const std::string& scene) {
    for (const char* known : {"force", "function", "remind"}) {
        if (scene == known) return known;
    }
    return "unknown";
}

}  // namespace

PushModel::~PushModel() { detach(); }

void PushModel::attach() {
    if (attached_) return;
    IpcSvrProxy* proxy = ipcProxy();
    if (!proxy) return;
    proxy->pushMessageSignal.connect(utils::makeSignalSlot<const std::string>(this, &PushModel::onPushPayload));
    attached_ = true;
}

void PushModel::detach() {
    if (!attached_) return;
    if (IpcSvrProxy* proxy = ipcProxy()) {
        proxy->pushMessageSignal.disconnect(utils::makeSignalSlot<const std::string>(this, &PushModel::onPushPayload));
    }
    attached_ = false;
}

void PushModel::onPushPayload(const std::string& payload) {
    ORVO_LOG_INFO(kTag) << "message_push event=received payload_size=" << payload.size();
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(payload, root, error)) {
        reportParseFailure({}, payload, error);
        return;
    }
    std::string type;
    try {
        type = readStringField(requireField(root, "type"), "type");
    } catch (const std::exception& failure) {
        reportParseFailure({}, payload, failure.what());
        return;
    }
    const nlohmann::json* data = utils::json::findObject(root, "data");
    ORVO_LOG_INFO(kTag) << "message_push event=parsed type=" << type;
    if (!isSupportedPushType(type)) {
        ORVO_LOG_INFO(kTag) << "message_push result=ignored reason=unsupported_type type=" << type;
        return;
    }
    if (!data) {
        reportParseFailure(type, payload, "push data is not an object");
        return;
    }
    try {
        decodeAndPublish(type, *data, payload);
    } catch (const std::exception& failure) {
        reportParseFailure(type, payload, failure.what());
    }
}

void PushModel::decodeAndPublish(const std::string& type, const nlohmann::json& data, const std::string& payload) {
    const DeviceChangeKind kind = deviceChangeKindOf(type);
    if (kind != DeviceChangeKind::Unknown) {
        deviceChanged.emit(this, parseDeviceChangedEvent(data, kind));
    } else if (type == "device_preferences_changed") {
        const DevicePreferencesChangedEvent event = parseDevicePreferencesChangedEvent(data);
        ORVO_LOG_INFO(kTag) << "device_preferences_push result=accepted device_present=" << !event.deviceId.empty()
                            << " tool_count=" << event.sequence.size();
        devicePreferencesChanged.emit(this, event);
    } else if (type == "terminal_upgrade") {
        terminalUpgrade.emit(this, parseTerminalUpgradeEvent(data));
    } else {
        const ReleaseUpdateEvent event = parseReleaseUpdateEvent(data);
        ORVO_LOG_INFO(kTag) << "upgrade_push result=received payload_hash=" << utils::string::sha256Hex(payload)
                            << " scene=" << sceneName(event.scene) << " trigger_type=" << event.triggerType
                            << " extra_bytes=" << event.extra.size()
                            << " extra_hash=" << utils::string::sha256Hex(event.extra);
        releaseUpdate.emit(this, event);
    }
}

void PushModel::reportParseFailure(const std::string& type, const std::string& payload, const std::string& reason) {
    ORVO_LOG_WARN(kTag) << "message_push result=parse_failed type=" << type << " payload_size=" << payload.size()
                        << " reason=invalid_payload";
    parseFailed.emit(this, PushParseFailedEvent{type, payload, reason});
}

}  // namespace client_core::push
