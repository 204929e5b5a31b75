#pragma once

// Records of the own remote-assistance settings (kept by orvo_server, which
// pushes them over the IPC channel) and of share links, with the mappings
// between the model's form and the IPC record. Plain values.

#include <cstdint>
#include <string>

#include "client_core/main/ipc_events.h"

namespace client_core::remote_assist {

enum class RemoteAssistSettingRequestKind : int32_t {
    Query = 1,
    SetEnabled = 2,
    RefreshCode = 3,
    SetRefreshType = 4,
    SetVerification = 5,
};

// Fields a kind does not use: refreshType 5, verifyType 0, connectType 3
// (keep the current one), customizeCode empty.
struct RemoteAssistSettingRequestData {
    int32_t kind = static_cast<int32_t>(RemoteAssistSettingRequestKind::Query);
    bool enabled = false;
    int32_t refreshType = 5;
    int32_t verifyType = 0;
    int32_t connectType = 3;
    std::string customizeCode;
};

// refreshType 0 to 5 (0 renew now, 1 off, 2 hourly, 3 every 12 h, 4 daily,
// 5 after each session); verifyType 0 temporary code, 1 custom, 2 both.
struct RemoteAssistSettingsData {
    bool enabled = false;
    std::string remoteDeviceId;
    std::string code;
    std::string customizeCode;
    int32_t refreshType = 5;
    int32_t verifyType = 0;
    int32_t connectType = 3;
    int32_t operation = 0;
    int32_t modifyType = 0;
};

struct RemoteAssistSettingsChangedEvent {
    RemoteAssistSettingsData settings;
};

struct RemoteAssistShareLinkRequestData {
    std::string deviceId;
    std::string code;  // left out of the request when empty
    int32_t shareMode = 0;
};

// jumpUrl and qrcodeId are empty when the backend refused the request.
struct RemoteAssistShareLinkReadyEvent {
    std::string deviceId;
    std::string code;
    std::string jumpUrl;
    std::string qrcodeId;
    int32_t shareMode = 0;
};

// The IPC record of a change request; out-of-range values are clamped.
shared::misc::remote_assist::RemoteAssistSettingInfo toSettingInfo(const RemoteAssistSettingRequestData& request);
// The model's form of a pushed record; out-of-range values are clamped.
RemoteAssistSettingsData toSettingsData(const shared::misc::remote_assist::RemoteAssistSettingInfo& info);

}  // namespace client_core::remote_assist
