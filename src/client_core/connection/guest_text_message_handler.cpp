#include "client_core/connection/guest_text_message_handler.h"

#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace {
constexpr const char* kTag = "Client.Control";

int32_t onOff(bool value) { return value ? 2 : 1; }

int32_t privateScreenType(const qz_pb::SettingMetric& setting) {
    const int32_t type = static_cast<int32_t>(setting.private_screen_type());
    if (type >= 1 && type <= 3) return type;
    if (type == 0) return onOff(setting.private_screen());
    return -1;
}
}  // namespace

int32_t GuestTextMessageHandler::toTriState(int32_t value) { return value == 1 || value == 2 ? value : 0; }

bool GuestTextMessageHandler::handleRemoteError(const qz_pb::Message& message, ReportErrorInfo& out) {
    if (message.which_case() != qz_pb::Message::kReportError) return false;
    const qz_pb::ReportError& report = message.report_error();
    out.action = static_cast<int32_t>(report.action());
    out.errorCode = report.error_code();
    out.errorMessage = report.error_msg();
    out.typeValue = report.type_value();
    ORVO_LOG_ERROR(kTag) << "remote_error result=received code=" << out.errorCode << " type=" << out.typeValue;
    return true;
}

bool GuestTextMessageHandler::handleSystemMetrics(const qz_pb::Message& message, int32_t systemMetricsLevel,
                                                  SystemMetricsData& out, int32_t virtualMouseLevel) {
    if (message.which_case() != qz_pb::Message::kSystemMetrics || !message.system_metrics().has_setting()) {
        return false;
    }
    const qz_pb::SystemMetrics& metrics = message.system_metrics();
    const qz_pb::SettingMetric& setting = metrics.setting();
    if (systemMetricsLevel > 0) {
        out.keepMute = onOff(setting.keep_mute());
        out.mutePermanent = onOff(setting.mute_permanent());
        if (systemMetricsLevel != 1) out.autoLock = onOff(setting.auto_lock());
    }
    ORVO_LOG_INFO(kTag) << "private_screen_type:" << static_cast<int32_t>(setting.private_screen_type())
                        << " private_screen:" << setting.private_screen();
    out.privateScreenType = privateScreenType(setting);
    out.virtualMouse = virtualMouseLevel > 0 && setting.virtual_mouse_switch() ? 2 : 1;
    out.controlAllowed = toTriState(static_cast<int32_t>(setting.control_allowed_state()));
    out.capturePermission = toTriState(static_cast<int32_t>(setting.capture_permission_state()));
    out.operationPermission = toTriState(static_cast<int32_t>(setting.operation_permission_state()));
    if (metrics.has_general()) {
        const int32_t sound = static_cast<int32_t>(metrics.general().system_sound_support());
        ORVO_LOG_INFO(kTag) << "system_sound_support:" << sound;
        out.systemSoundSupport = toTriState(sound);
    }
    return true;
}
