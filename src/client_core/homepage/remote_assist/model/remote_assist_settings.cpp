#include "client_core/homepage/remote_assist/model/remote_assist_settings.h"

namespace client_core::remote_assist {

shared::misc::remote_assist::RemoteAssistSettingInfo toSettingInfo(const RemoteAssistSettingRequestData& request) {
    shared::misc::remote_assist::RemoteAssistSettingInfo info;
    info.refresh_type = 2;
    info.modify_type = 31;
    info.operation = 0;
    switch (static_cast<RemoteAssistSettingRequestKind>(request.kind)) {
        case RemoteAssistSettingRequestKind::Query:
            info.operation = 1;
            break;
        case RemoteAssistSettingRequestKind::SetEnabled:
            info.enable_remote_assist = request.enabled;
            info.modify_type = 1;
            info.operation = 2;
            break;
        case RemoteAssistSettingRequestKind::RefreshCode:
            info.operation = 4;
            break;
        case RemoteAssistSettingRequestKind::SetRefreshType: {
            const auto value = static_cast<uint32_t>(request.refreshType);
            info.modify_type = 8;
            info.operation = 2;
            info.refresh_type = value < 6 ? value + 1 : 6;
            break;
        }
        case RemoteAssistSettingRequestKind::SetVerification: {
            const auto verify = static_cast<uint32_t>(request.verifyType);
            info.modify_type = 16;
            info.operation = 2;
            info.verify_type = verify < 3 ? verify : 0;
            info.customize_code = request.customizeCode;
            if (request.connectType != 3) {
                info.modify_type = 48;
                info.connect_type = (request.connectType == 1 || request.connectType == 2) ? request.connectType : 0;
            }
            break;
        }
    }
    return info;
}

RemoteAssistSettingsData toSettingsData(const shared::misc::remote_assist::RemoteAssistSettingInfo& info) {
    static constexpr int32_t kRefreshTypes[] = {5, 0, 1, 2, 3, 4, 5, 5};
    RemoteAssistSettingsData data;
    data.enabled = info.enable_remote_assist;
    data.remoteDeviceId = info.remote_device_id;
    data.code = info.code;
    data.customizeCode = info.customize_code;
    data.refreshType = info.refresh_type < 8 ? kRefreshTypes[info.refresh_type] : 5;
    data.verifyType = info.verify_type <= 2 ? static_cast<int32_t>(info.verify_type) : 0;
    data.connectType = info.connect_type <= 3 ? static_cast<int32_t>(info.connect_type) : 3;
    data.operation = static_cast<int32_t>(info.operation);
    data.modifyType = static_cast<int32_t>(info.modify_type);
    return data;
}

}  // namespace client_core::remote_assist
