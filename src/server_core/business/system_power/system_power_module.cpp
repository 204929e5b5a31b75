#include "server_core/business/system_power/system_power_module.h"

#include <array>

#include <nlohmann/json.hpp>

#include "server_core/business/system_actions/logind_power_action.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host::business::system_power {

using system_actions::performLogindPowerAction;
using system_actions::PowerAction;

namespace {

constexpr char kTag[] = "Server.SysPower";
constexpr char kDeviceReboot[] = "device_reboot";
constexpr char kTransportRpc[] = "transport_rpc";

const std::array<int32_t, 2>& pushCodes() {
    static const std::array<int32_t, 2> codes{static_cast<int32_t>(foundation::pushTypeCode(kDeviceReboot)),
                                              static_cast<int32_t>(foundation::pushTypeCode(kTransportRpc))};
    return codes;
}

// A member read as text: absent or null is empty; any other non-string
// value is an error.
bool readOptionalText(const nlohmann::json& object, const char* key, std::string& out, std::string& error) {
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    if (!member) return true;
    if (member->is_string()) {
        out = member->get<std::string>();
        return true;
    }
    error = std::string("JSON field '") + key + "' is not a string";
    return false;
}

}  // namespace

struct SystemPowerModule::RpcCall {
    std::string method;
    std::string callId;
    bool needResponse = false;
};

SystemPowerModule::SystemPowerModule() = default;

SystemPowerModule::~SystemPowerModule() = default;

void SystemPowerModule::initialize(foundation::BusinessContext& context) {
    alive_ = std::make_shared<SystemPowerModule*>(this);
    context_ = &context;
}

void SystemPowerModule::deinitialize() {
    alive_.reset();
    context_ = nullptr;
}

std::span<const int32_t> SystemPowerModule::pushMessageTypes() const { return pushCodes(); }

// Malformed pushes are refused with a log line and left to the dispatcher,
// which forwards them to the GUI as it does with every unhandled push.
bool SystemPowerModule::onPushMessage(foundation::PushMessage& push) {
    nlohmann::json root;
    std::string error;
    std::string type;
    if (!utils::json::parseObject(push.text, root, error)) {
        ORVO_LOG_ERROR(kTag) << "system_power_push result=failed reason=invalid_payload error=" << error;
        return false;
    }
    const nlohmann::json* typeMember = utils::json::findNonNull(root, "type");
    if (!typeMember || !typeMember->is_string()) {
        ORVO_LOG_ERROR(kTag) << "system_power_push result=failed reason=invalid_payload error=JSON field 'type' is "
                             << (typeMember ? "not a string" : "missing or null");
        return false;
    }
    type = typeMember->get<std::string>();
    const nlohmann::json* data = utils::json::findMember(root, "data");
    if (!data || !data->is_object()) return false;
    ORVO_LOG_INFO(kTag) << "type:" << type;
    if (type == kDeviceReboot) {
        ORVO_LOG_INFO(kTag) << "device reboot";
        performLogindPowerAction(PowerAction::Reboot, 0);
        return true;
    }
    if (type != kTransportRpc) return false;

    RpcCall call;
    if (const nlohmann::json* need = utils::json::findNonNull(*data, "need_response")) {
        if (!need->is_boolean()) {
            ORVO_LOG_ERROR(kTag) << "system_power_push result=failed reason=invalid_payload error=JSON field "
                                    "'need_response' cannot be converted to a boolean";
            return false;
        }
        call.needResponse = need->get<bool>();
    }
    if (!readOptionalText(*data, "p", call.method, error) || !readOptionalText(*data, "call_id", call.callId, error)) {
        ORVO_LOG_ERROR(kTag) << "system_power_push result=failed reason=invalid_payload error=" << error;
        return false;
    }
    return handleTransportRpc(call);
}

bool SystemPowerModule::handleTransportRpc(const RpcCall& call) {
    ORVO_LOG_INFO(kTag) << "method_name: " << call.method << ", need_response:" << call.needResponse
                        << ", call_id:" << call.callId;
    if (call.method == "reboot_bios") {
        rebootToFirmwareSetup(call.callId, call.needResponse);
        return true;
    }
    if (call.method == "shutdown") {
        handleShutdownRpc(call.callId, call.needResponse);
        return true;
    }
    return false;
}

void SystemPowerModule::handleShutdownRpc(const std::string& callId, bool needResponse) {
    ORVO_LOG_INFO(kTag) << "handle shutdown rpc, call id:" << callId << ", needRsp:" << needResponse;
    if (!needResponse) {
        powerOffNow();
        return;
    }
    ORVO_LOG_INFO(kTag) << "send shutdown rpc response, call id:" << callId;
    foundation::IRuntimeContext* runtime = context_ ? context_->runtime : nullptr;
    std::weak_ptr<SystemPowerModule*> weak = alive_;
    shared::business_api::sendTransportRpcResponse(
        {0, "ok", callId, R"({"shutdown_state":true})"},
        [runtime, weak](const shared::business_api::TransportRpcResponseRsp& reply) {
            if (!runtime || weak.expired()) return;
            const int32_t code = shared::business_api::resultCode(reply);
            runtime->mainLoop()->postTask([weak, code] {
                const std::shared_ptr<SystemPowerModule*> module = weak.lock();
                if (!module) return;
                if (code == 0) {
                    (*module)->powerOffNow();
                } else {
                    ORVO_LOG_WARN(kTag) << "shutdown_rpc result=not_acknowledged code=" << code;
                }
            });
        });
}

void SystemPowerModule::rebootToFirmwareSetup(const std::string& callId, bool needResponse) {
    ORVO_LOG_INFO(kTag) << "call id:" << callId << ", needRsp:" << needResponse;
    if (needResponse) shared::business_api::sendTransportRpcResponse({0, "ok", callId, ""}, {});
    performLogindPowerAction(PowerAction::RebootToFirmwareSetup, 0);
}

void SystemPowerModule::powerOffNow() {
    ORVO_LOG_INFO(kTag) << "shutdown system";
    performLogindPowerAction(PowerAction::PowerOff, 0);
}

}  // namespace host::business::system_power
