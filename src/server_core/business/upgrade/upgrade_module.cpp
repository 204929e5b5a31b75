#include "server_core/business/upgrade/upgrade_module.h"

#include <array>
#include <chrono>

#include <nlohmann/json.hpp>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"
#include "utils/string/json_utils.h"

namespace host::business::upgrade {
namespace {

constexpr char kTag[] = "Server.Upgrade";
constexpr char kPushType[] = "fetch_release_update";
constexpr int32_t kIpcPush = 10;
constexpr int32_t kIpcReleaseDecompressed = 19;
constexpr int32_t kReportDecompressed = -8;
constexpr int32_t kReportUpgradeStarted = -6;

constexpr std::array<int32_t, 1> kIpcTypes{kIpcReleaseDecompressed};

const std::array<int32_t, 1>& pushCodes() {
    static const std::array<int32_t, 1> codes{static_cast<int32_t>(foundation::pushTypeCode(kPushType))};
    return codes;
}

auto newControllerSlot(UpgradeModule* module) {
    return utils::makeSignalSlot<const foundation::ConnectionData>(module, &UpgradeModule::onNewController);
}

}  // namespace

UpgradeModule::UpgradeModule(foundation::IIpcSender* sender, foundation::IIpcClientState* clientState, MessageHook hook,
                             bool followUp, std::chrono::milliseconds followUpDelay)
    : sender_(sender),
      clientState_(clientState),
      hook_(std::move(hook)),
      followUp_(followUp),
      followUpDelay_(followUpDelay) {}

UpgradeModule::~UpgradeModule() { deinitialize(); }

void UpgradeModule::initialize(foundation::BusinessContext& context) {
    alive_ = std::make_shared<UpgradeModule*>(this);
    context_ = &context;
    if (context.streaming) context.streaming->newControlSignal().connect(newControllerSlot(this));
    ORVO_LOG_INFO(kTag) << "upgrade_module_initialize result=success";
}

void UpgradeModule::deinitialize() {
    if (!context_) return;
    if (context_->streaming) context_->streaming->newControlSignal().disconnect(newControllerSlot(this));
    alive_.reset();
    context_ = nullptr;
    ORVO_LOG_INFO(kTag) << "upgrade_module_deinitialize pending_payload_bytes=" << pendingPayload_.size();
    pendingPayload_.clear();
}

std::span<const int32_t> UpgradeModule::pushMessageTypes() const { return pushCodes(); }

std::span<const int32_t> UpgradeModule::ipcMessageTypes() const { return kIpcTypes; }

bool UpgradeModule::uiReady() const { return clientState_ && clientState_->isClientUiReady(); }

void UpgradeModule::onNewController(const foundation::ConnectionData& connection) {
    sendUiReadyState(connection.handle, uiReady());
}

bool UpgradeModule::deliver(uint32_t handle, qz_pb::Message& message) {
    if (!context_ || !context_->connection || !context_->connection->isCurrentHandle(handle)) return true;
    foundation::IConnectionContext* connection = context_->connection->currentConnection();
    if (!connection) return true;
    if (hook_) {
        hook_(message);
        return true;
    }
    return connection->sendTextData(message);
}

void UpgradeModule::sendUiReadyState(uint32_t handle, bool ready) {
    qz_pb::Message message;
    message.mutable_system_state_change()->mutable_client_ui_ready_state()->set_is_ready(ready);
    if (!deliver(handle, message)) ORVO_LOG_WARN(kTag) << "upgrade_ui_ready_notice result=failed";
}

void UpgradeModule::sendErrorReport(uint32_t handle, int32_t code) {
    qz_pb::Message message;
    qz_pb::ReportError* report = message.mutable_report_error();
    report->set_action(qz_pb::ReportError::RE_ACTION_CAPTURE_DESKTOP);
    report->set_error_code(code);
    if (!deliver(handle, message)) ORVO_LOG_WARN(kTag) << "upgrade_notice result=failed code=" << code;
}

bool UpgradeModule::onIpcMessage(const foundation::IpcMessage& message) {
    if (message.cmd != kIpcReleaseDecompressed || !context_) return false;
    const uint32_t handle = context_->connection ? context_->connection->currentHandle() : 0;
    sendErrorReport(handle, kReportDecompressed);
    if (followUp_ && context_->runtime) {
        context_->runtime->mainLoop()->postDelayedTask(
            [weak = std::weak_ptr<UpgradeModule*>(alive_), handle] {
                if (const std::shared_ptr<UpgradeModule*> module = weak.lock()) {
                    (*module)->sendErrorReport(handle, kReportUpgradeStarted);
                }
            },
            followUpDelay_);
    }
    return true;
}

bool UpgradeModule::onPushMessage(foundation::PushMessage& push) {
    const std::string hash = utils::string::md5Hex(push.text);
    ORVO_LOG_INFO(kTag) << "upgrade_push_receive payload_bytes=" << push.text.size() << " payload_hash=" << hash;
    if (!acceptUpgradePush(push.text)) {
        ORVO_LOG_INFO(kTag) << "upgrade_push_delivery result=ignored";
        return false;
    }
    const bool ready = uiReady();
    ORVO_LOG_INFO(kTag) << "upgrade_push_receive ui_ready=" << ready;
    if (ready) {
        ORVO_LOG_INFO(kTag) << "upgrade_push_delivery result=forwarded payload_bytes=" << push.text.size()
                            << " payload_hash=" << hash;
        return true;
    }
    pendingPayload_ = push.text;
    push.forwardToGui = false;
    ORVO_LOG_INFO(kTag) << "upgrade_push_delivery result=deferred reason=ui_not_ready payload_bytes="
                        << pendingPayload_.size() << " payload_hash=" << hash;
    return true;
}

// A push that cannot be read is still taken as an upgrade push: its code
// says so, and the GUI decides what to make of it.
bool UpgradeModule::acceptUpgradePush(const std::string& text) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(text, root, error)) {
        ORVO_LOG_ERROR(kTag) << "upgrade ui state parse result=failed reason=invalid_payload";
        return true;
    }
    const nlohmann::json* type = utils::json::findMember(root, "type");
    if (!type || !type->is_string()) {
        ORVO_LOG_ERROR(kTag) << "upgrade ui state parse result=failed reason=invalid_field";
        return true;
    }
    if (type->get<std::string>() != kPushType) return false;

    std::string scene;
    const nlohmann::json* data = utils::json::findMember(root, "data");
    if (const nlohmann::json* member = data && data->is_object() ? utils::json::findMember(*data, "scene") : nullptr) {
        if (!member->is_string()) {
            ORVO_LOG_ERROR(kTag) << "upgrade ui state parse result=failed reason=invalid_field";
            return true;
        }
        scene = member->get<std::string>();
    }
    const bool ready = uiReady();
    shared::reporting::ReportFields fields;
    fields.add("controller_update_type", scene).add("ui_ready", ready);
    shared::reporting::reportFields("new_upgrade_source_controller", std::move(fields), false);
    ORVO_LOG_INFO(kTag) << "upgrade trigger recv, ui_ready:" << ready << " controller_update_type:" << scene;
    return true;
}

void UpgradeModule::onUiReadyChanged(bool ready) {
    if (context_ && context_->connection) sendUiReadyState(context_->connection->currentHandle(), ready);
    ORVO_LOG_INFO(kTag) << "upgrade_ui_ready_changed ready=" << ready
                        << " pending_payload=" << !pendingPayload_.empty();
    if (ready && !pendingPayload_.empty()) replayPendingPayload();
}

bool UpgradeModule::replayPendingPayload() {
    const nlohmann::json payload{{"data", pendingPayload_}};
    if (!sender_ || !sender_->send({kIpcPush, 0, payload.dump(), false})) {
        ORVO_LOG_WARN(kTag) << "upgrade_push_delivery result=deferred reason=ipc_send_failed payload_bytes="
                            << pendingPayload_.size();
        return false;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_push_delivery result=replayed payload_bytes=" << pendingPayload_.size()
                        << " payload_hash=" << utils::string::md5Hex(pendingPayload_);
    pendingPayload_.clear();
    return true;
}

}  // namespace host::business::upgrade
