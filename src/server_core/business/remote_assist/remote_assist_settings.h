#pragma once

// The records of remote assistance shared by the code holder, its module
// and the GUI: the settings record of IPC request 21 and notification 12,
// the renewal choices, and the user's answer to a controller's request.

#include <cstdint>
#include <string>

namespace host {

// The user's renewal choice; a plain int32 on the wire.
enum RemoteAssistRefreshType : int32_t {
    kRefreshNone = 0,       // no renewal; the call only notifies
    kRefreshImmediate = 1,  // renew now (a request, never stored)
    kRefreshAutoOff = 2,    // an existing code is never renewed automatically
    kRefreshOneHour = 3,
    kRefreshTwelveHours = 4,
    kRefreshTwentyFourHours = 5,
    kRefreshAfterEachRemote = 6,  // renewed when a controlled session ends
};

// Bits of RemoteAssistSettingInfo::modify_type.
enum RemoteAssistModify : int32_t {
    kModifyEnable = 1,
    kModifyCode = 2,
    kModifyRefreshType = 8,
    kModifyVerify = 16,
    kModifyConnectType = 32,
};

// Bits of RemoteAssistSettingInfo::operation.
enum RemoteAssistOperation : int32_t {
    kOperationQueryDeviceId = 1,
    kOperationApply = 2,
    kOperationRenew = 4,
};

struct RemoteAssistSettingInfo {
    bool enable_remote_assist = false;
    std::string code;
    std::string remote_device_id;
    uint32_t refresh_type = 0;
    uint32_t verify_type = 0;   // 0 generated code, 1 custom code, 2 both
    uint32_t connect_type = 0;  // 0 password, 1 confirmation, 2 both
    int32_t modify_type = 0;
    int32_t operation = 0;
    std::string customize_code;
};

// The GUI's answer to a controller that asked to take over (IPC request 32).
struct RemoteAssistRequest {
    std::string control_id;
    bool allow = false;
};

// "by_password", "by_confirmation", "password_confirmation"; empty for any
// other connect type.
std::string controlModeText(int32_t connectType);

}  // namespace host
