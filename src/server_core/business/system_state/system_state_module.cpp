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
    foundation::IConnectionContext* connection =
        context_->connection ? context_->connection->currentConnection() : nullptr;
    qz_pb::Message reply;
    qz_pb::SystemMetrics* answer = reply.mutable_system_metrics();
    for (const int metric : request.system_metrics().metrics()) {
        switch (metric) {
            case qz_pb::SystemMetrics::METRIC_POBO:
                fillPoboMetric(*answer);
                break;
            case qz_pb::SystemMetrics::METRIC_GENERAL:
                fillGeneralMetric(*answer);
                break;
            case qz_pb::SystemMetrics::METRIC_SETTING: {
                const MuteSettingManager& mute = MuteSettingManager::instance();
                SettingInputs inputs;
                inputs.keepMute = mute.keepMute();
                inputs.mutePermanent = mute.mutePermanent();
                inputs.autoLock = autoLock_ && autoLock_->isEnabled();
                inputs.controlAllowed = connection && connection->isControllable();
                inputs.virtualMouse = virtualMouse_ ? virtualMouse_() : true;
                inputs.privateScreenType = privateScreenType_ ? privateScreenType_() : 1;
                inputs.saveLocation = utils::pathFromWide(file_transfer::receiveDirectory());
                fillSettingMetric(*answer, inputs);
                break;
            }
            default:
                ORVO_LOG_ERROR(kTag) << "Unknown metric: " << metric;
                break;
        }
    }
    if (connection) connection->sendTextData(reply);
    return true;
}

}  // namespace host::business::system_state
