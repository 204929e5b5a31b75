#include "server_core/business/system_state/system_metrics.h"

#include "shared/business/file_transfer/ftp_helper.h"
#include "shared/protocols/qz_pb/general.pb.h"
#include "utils/log/log.h"
#include "utils/system/path_utils.h"

namespace host::business::system_state {
namespace {

constexpr char kTag[] = "Server.System";

}  // namespace

void fillPoboMetric(qz_pb::SystemMetrics& answer) {
    answer.set_response(R"({"installed":false,"support_control":false})");
    answer.add_metrics(qz_pb::SystemMetrics::METRIC_POBO);
}

void fillGeneralMetric(qz_pb::SystemMetrics& answer) {
    qz_pb::GeneralMetric* general = answer.mutable_general();
    general->set_support_touch(false);
    general->set_system_sound_support(qz_pb::SS_UNKOWN);
    general->set_win_os_ver(-1);
    answer.add_metrics(qz_pb::SystemMetrics::METRIC_GENERAL);
}

void fillSettingMetric(qz_pb::SystemMetrics& answer, const SettingInputs& inputs) {
    qz_pb::SettingMetric* setting = answer.mutable_setting();
    setting->set_keep_mute(inputs.keepMute);
    setting->set_mute_permanent(inputs.mutePermanent);
    setting->set_auto_lock(inputs.autoLock);
    setting->set_private_screen(inputs.privateScreenType == qz_pb::PS_NORMAL_PRIVACY);
    setting->set_private_screen_type(static_cast<qz_pb::PrivateScreenType>(inputs.privateScreenType));
    setting->set_virtual_mouse_switch(inputs.virtualMouse);
    setting->set_capture_permission_state(qz_pb::PERMISSION_STATE_ALLOW);
    setting->set_operation_permission_state(qz_pb::PERMISSION_STATE_ALLOW);
    setting->set_control_allowed_state(inputs.controlAllowed ? qz_pb::PERMISSION_STATE_ALLOW
                                                             : qz_pb::PERMISSION_STATE_REJECT);
    std::filesystem::path location = inputs.saveLocation;
    if (location.empty()) location = shared::file_transfer::defaultDownloadDirectory();
    // A location that is no valid UTF-8 cannot travel in the message.
    std::string locationText;
    if (!utils::pathToUtf8(location, locationText)) locationText.clear();
    setting->set_file_transfer_save_location(locationText);
    ORVO_LOG_INFO(kTag) << "autoLock:" << inputs.autoLock << ", privateScreen:" << inputs.privateScreenType
                        << ", file_transfer_save_location:" << locationText;
    answer.add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
}

}  // namespace host::business::system_state
