#include "server_core/business/system_state/system_state_module.h"

#include <array>

#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/file_transfer/server_ft_data_utils.h"
#include "server_core/business/system_state/system_metrics.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"
#include "utils/system/path_utils.h"

namespace host::business::system_state {
namespace {

constexpr char kTag[] = "Server.SysState";
constexpr std::array<int32_t, 1> kMessageTypes{qz_pb::Message::kSystemMetrics};

}  // namespace

SystemStateModule::SystemStateModule(std::shared_ptr<AutoLockSettingManager> autoLock,
                                     std::function<bool()> virtualMouse, std::function<int()> privateScreenType)
    : autoLock_(std::move(autoLock)),
      virtualMouse_(std::move(virtualMouse)),
      privateScreenType_(std::move(privateScreenType)) {}

SystemStateModule::~SystemStateModule() = default;

void SystemStateModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SystemStateModule::deinitialize() { context_ = nullptr; }

std::span<const int32_t> SystemStateModule::controllerMessageTypes() const { return kMessageTypes; }

bool SystemStateModule::onControllerMessage(const foundation::ControllerMessage& message) {
    if (!context_ || message.type != qz_pb::Message::kSystemMetrics) return false;
    qz_pb::Message request;
    if (!message.data || !request.ParseFromArray(message.data, static_cast<int>(message.size)) ||
        !request.has_system_metrics()) {
        return false;
    }
    const auto& metrics = request.system_metrics().metrics();
    if (metrics.size() > kMaxRequestedMetrics) {
        ORVO_LOG_ERROR(kTag) << "system_metrics result=refused reason=too_many_metrics count=" << metrics.size();
        return true;
    }
    foundation::IConnectionContext* connection =
        context_->connection ? context_->connection->currentConnection() : nullptr;
    qz_pb::Message reply;
    qz_pb::SystemMetrics* answer = reply.mutable_system_metrics();
    bool settingFilled = false;
    int unknownCount = 0;
    int firstUnknown = 0;
    for (const int metric : metrics) {
        switch (metric) {
            case qz_pb::SystemMetrics::METRIC_POBO:
                fillPoboMetric(*answer);
                break;
            case qz_pb::SystemMetrics::METRIC_GENERAL:
                fillGeneralMetric(*answer);
                break;
            case qz_pb::SystemMetrics::METRIC_SETTING:
                // A repeat answers with the same settings: they are read (the
                // receive folder from its file) once a request.
                if (settingFilled) {
                    answer->add_metrics(qz_pb::SystemMetrics::METRIC_SETTING);
                } else {
                    fillSettingMetric(*answer, settingInputs(connection));
                    settingFilled = true;
                }
                break;
            default:
                if (unknownCount++ == 0) firstUnknown = metric;
                break;
        }
    }
    if (unknownCount > 0) {
        ORVO_LOG_WARN(kTag) << "Unknown metric: " << firstUnknown << " count=" << unknownCount;
    }
    if (connection) connection->sendTextData(reply);
    return true;
}

SettingInputs SystemStateModule::settingInputs(foundation::IConnectionContext* connection) const {
    const MuteSettingManager& mute = MuteSettingManager::instance();
    SettingInputs inputs;
    inputs.keepMute = mute.keepMute();
    inputs.mutePermanent = mute.mutePermanent();
    inputs.autoLock = autoLock_ && autoLock_->isEnabled();
    inputs.controlAllowed = connection && connection->isControllable();
    inputs.virtualMouse = virtualMouse_ ? virtualMouse_() : true;
    inputs.privateScreenType = privateScreenType_ ? privateScreenType_() : 1;
    inputs.saveLocation = utils::pathFromWide(file_transfer::receiveDirectory());
    return inputs;
}

}  // namespace host::business::system_state
