/*
 * Turns GUI commands, backend pushes and session hooks into calls on the shared code holder and
 * the controlled connection. Each payload is parsed into JSON, its required fields are read by
 * helpers that throw, and the two message entry points catch and log, so a malformed message is
 * consumed without reaching the holder. The holder, context, connection and product may each be
 * absent, and they are checked before use. Device pushes take a longer path: they record the
 * controller's join type on the connection and may then report an event. Sign-in, sign-out and
 * room hooks depend on the order of their calls to the holder.
 */
#include "server_core/business/remote_assist/remote_assist_module.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_product_context.h"
#include "server_core/foundation/messaging/envelope_routing.h"
#include "shared/business/business_state/business_data.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host::business::remote_assist {
namespace {

constexpr char kTag[] = "Server.RAssist";
constexpr int32_t kIpcSettings = 21;
constexpr int32_t kIpcFileTransferSwitch = 22;
constexpr int32_t kIpcAuthorization = 32;
// These are the commands offered for registration. The switch in onIpcMessage needs a case for
// each entry, since its default answers false.
constexpr std::array<int32_t, 3> kIpcTypes{kIpcSettings, kIpcFileTransferSwitch, kIpcAuthorization};
// Names are used for registration only; onPushMessage compares the text's type itself. A new push
// therefore needs an entry here and a branch there, or it is consumed with nothing done.
constexpr std::array<const char*, 7> kPushTypes{"device_unbind",
                                                "device_info_changed",
                                                "device_binded",
                                                "get_control_mode",
                                                "remote_control_by_confirmation",
                                                "remote_control",
                                                "remote_control_by_confirmation_cancel"};

// Exceptions carry the field texts; the hooks catch and log them.
[[noreturn]] void fail(const std::string& text) { throw std::runtime_error(text); }

// Throws alike for an absent key, a null value and an object that is not a JSON object. The
// returned reference points into the given object, which must outlive it.
const nlohmann::json& requirePresent(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json* member = object.is_object() ? utils::json::findNonNull(object, key) : nullptr;
    if (!member) fail("JSON field '" + key + "' is missing or null");
    return *member;
}

// Booleans are turned into 1 or 0 before the integer reader sees them, so "allow":true and
// "allow":1 mean the same. A number beyond int32, such as 5000000000, throws with the field's name
// in the text.
int32_t readIntField(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& member = requirePresent(object, key);
    if (member.is_boolean()) return member.get<bool>() ? 1 : 0;
    int32_t value = 0;
    std::string error;
    if (!utils::json::readInteger(member, value, error, utils::json::ReadMode::Lenient)) {
        utils::json::qualifyFieldError(key, error);
        fail(error);
    }
    return value;
}

// An empty string is a valid result. Callers that cannot work with one, such as those reading
// control_id from a push, check for it themselves.
std::string readTextField(const nlohmann::json& object, const std::string& key) {
    const nlohmann::json& member = requirePresent(object, key);
    std::string value;
    std::string error;
    if (!utils::json::readString(member, value, error, utils::json::ReadMode::Lenient)) {
        fail("JSON field '" + key + "' is not a string");
    }
    return value;
}

// Drops the parser's error text; callers learn only that the payload was not a usable object.
bool parsePayload(const std::string& payload, nlohmann::json& out) {
    std::string error;
    return utils::json::parseObject(payload, out, error);
}

// Numbers not listed become 0, so 6 gives 0 while 51 stays 51. The result goes only to
// reportedPlatformName, which names 1 to 5.
int32_t acceptedPlatform(int32_t platform) {
    switch (platform) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 51:
            return platform;
        default:
            return 0;
    }
}

std::string reportedPlatformName(int32_t platform) {
    switch (platform) {
        case 1:
            return "Windows";
        case 2:
            return "Android";
        case 3:
            return "iOS";
        case 4:
            return "MacOS";
        case 5:
            return "AndroidTV";
        default:
            // Also reached for 0, the value used when a participant names no platform, so such a
            // report logs this error as well.
            ORVO_LOG_ERROR(kTag) << "unimplemented: "
                                 << "getReportedPlatformName";
            return "unknown";
    }
}

std::string controlTypeName(int32_t joinType) {
    switch (joinType) {
        case 1:
            return "self";
        case 2:
            return "others_asis";
        default:
            // Join type 0 ends here, and so does an out-of-range type such as 7, which
            // validatedJoinType has turned into 0 by then.
            return "Unknown";
    }
}

// The join type when valid (0 to 2), else 0 with the error logged.
int32_t validatedJoinType(int32_t joinType) {
    if (joinType >= 0 && joinType <= 2) return joinType;
    ORVO_LOG_ERROR(kTag) << "remote_assist_join result=failed reason=invalid_type type=" << joinType;
    return 0;
}

// Bounds the logged exception text to its first 256 bytes; shorter text passes whole.
std::string truncated(const char* text) { return std::string(text).substr(0, 256); }

}  // namespace

// A null holder is accepted: messages are still parsed and consumed, and the calls to the holder
// are skipped.
RemoteAssistModule::RemoteAssistModule(std::shared_ptr<RemoteAssistCode> code) : remote_assist_code_(std::move(code)) {}

RemoteAssistModule::~RemoteAssistModule() = default;

// Only the address is kept, so the context must stay alive until deinitialize clears it.
void RemoteAssistModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void RemoteAssistModule::deinitialize() { context_ = nullptr; }

std::span<const int32_t> RemoteAssistModule::pushMessageTypes() const {
    // The codes are worked out on the first call and kept in static storage, so the returned span
    // stays valid after the call and after the module is gone.
    static const std::array<int32_t, kPushTypes.size()> codes = [] {
        std::array<int32_t, kPushTypes.size()> result{};
        for (std::size_t i = 0; i < kPushTypes.size(); ++i) {
            result[i] = static_cast<int32_t>(foundation::pushTypeCode(kPushTypes[i]));
        }
        return result;
    }();
    return codes;
}

std::span<const int32_t> RemoteAssistModule::ipcMessageTypes() const { return kIpcTypes; }

// True means consumed, not succeeded. Only a command without a case, such as 23, gives false.
bool RemoteAssistModule::onIpcMessage(const foundation::IpcMessage& message) {
    try {
        switch (message.cmd) {
            case kIpcSettings:
                handleSettingsRequest(message.payload);
                return true;
            case kIpcFileTransferSwitch:
                handleFileTransferSwitch(message.payload);
                return true;
            case kIpcAuthorization:
                handleAuthorizationAnswer(message.payload);
                return true;
            default:
                return false;
        }
    } catch (const std::exception& error) {
        // A missing, null or mistyped field ends here. The message still belongs to this module,
        // so it counts as consumed.
        ORVO_LOG_ERROR(kTag) << "remote_assist_ipc result=failed reason=exception error=" << truncated(error.what());
        return true;
    }
}

// All nine fields are required and read before anything is applied. If the last one,
// customize_code, is missing, the exception leaves the earlier settings as they were.
void RemoteAssistModule::handleSettingsRequest(const std::string& payload) {
    nlohmann::json root;
    if (!parsePayload(payload, root)) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_setting_parse result=failed reason=invalid_payload";
        return;
    }
    RemoteAssistSettingInfo info;
    info.refresh_type = static_cast<uint32_t>(readIntField(root, "refresh_type"));
    info.enable_remote_assist = readIntField(root, "enable_remote_assist") != 0;
    info.code = readTextField(root, "code");
    info.remote_device_id = readTextField(root, "remote_device_id");
    info.modify_type = readIntField(root, "modify_type");
    info.operation = readIntField(root, "operation");
    info.verify_type = static_cast<uint32_t>(readIntField(root, "verify_type"));
    info.connect_type = static_cast<uint32_t>(readIntField(root, "connect_type"));
    info.customize_code = readTextField(root, "customize_code");
    // The code and customize_code texts stay out of the log, and the remote device id shows only
    // as present or not.
    ORVO_LOG_INFO(kTag) << "remote_assist_setting_update enabled=" << info.enable_remote_assist
                        << " refresh_type=" << info.refresh_type
                        << " has_remote_device=" << !info.remote_device_id.empty()
                        << " modify_type=" << info.modify_type << " operation=" << info.operation
                        << " connect_type=" << info.connect_type;
    if (remote_assist_code_) remote_assist_code_->setRemoteAssistConfig(info);
    // The connection takes the enable flag straight from the request, whichever modify_type it
    // names, and does so even without a code holder.
    if (context_ && context_->connection) context_->connection->setAssistanceControllable(info.enable_remote_assist);
}

void RemoteAssistModule::handleFileTransferSwitch(const std::string& payload) {
    nlohmann::json root;
    if (!parsePayload(payload, root)) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_file_transfer_parse result=failed reason=invalid_payload";
        return;
    }
    const bool enabled = readIntField(root, "enabled") != 0;
    ORVO_LOG_INFO(kTag) << "remote_assist_file_transfer enabled=" << enabled;
    if (!context_ || !context_->connection) return;
    const uint32_t handle = context_->connection->currentHandle();
    // Handle 0 means no controller is connected. The switch is then dropped, not kept for a later
    // controller.
    if (handle == 0) return;
    qz_pb::Message message;
    // The mutable calls create the nested messages, so switching off still sends a state change
    // that is present and holds false, rather than an empty message.
    message.mutable_system_state_change()->mutable_remote_assist_file_transfer_state()->set_enabled(enabled);
    context_->connection->sendCustomData(handle, message);
}

// Does not check the control_id against the controllers that asked; an unknown id is passed on,
// and the holder decides what it means.
void RemoteAssistModule::handleAuthorizationAnswer(const std::string& payload) {
    nlohmann::json root;
    if (!parsePayload(payload, root)) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_authorization_parse result=failed reason=invalid_payload";
        return;
    }
    RemoteAssistRequest request;
    request.control_id = readTextField(root, "control_id");
    request.allow = readIntField(root, "allow") != 0;
    if (remote_assist_code_) remote_assist_code_->handleAllowRemoteControlResult(request);
}

// Returns false only once a device_unbind has been handled; other types, unknown types and
// malformed pushes return true.
bool RemoteAssistModule::onPushMessage(foundation::PushMessage& message) {
    try {
        nlohmann::json root;
        const bool parsed = parsePayload(message.text, root);
        const std::string type = parsed ? readTextField(root, "type") : std::string();
        if (!parsed) fail("JSON push is not an object");
        // When no data object is found an empty one takes its place. Branches that need a
        // control_id then throw on the missing field, while participant updates find no
        // participants and return.
        static const nlohmann::json kNoData = nlohmann::json::object();
        const nlohmann::json* found = utils::json::findObject(root, "data");
        const nlohmann::json& data = found ? *found : kNoData;
        if (type == "device_binded") {
            updateParticipant(data, false);
        } else if (type == "device_unbind") {
            // The join type is recorded first, then false lets the dispatcher go on to its own
            // unbinding.
            updateParticipant(data, false);
            return false;
        } else if (type == "device_info_changed") {
            // Only this type asks for a report; binding and unbinding record the join type
            // silently.
            updateParticipant(data, true);
        } else if (type == "get_control_mode") {
            const std::string controlId = readTextField(data, "control_id");
            if (controlId.empty()) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_push result=failed reason=missing_control_id";
            } else if (remote_assist_code_) {
                remote_assist_code_->respRemoteGetControlMode(controlId);
            }
        } else if (type == "remote_control_by_confirmation") {
            const std::string controlId = readTextField(data, "control_id");
            // The name is read before control_id is tested for being empty, so a push without a
            // name takes the exception path. An empty name is accepted.
            const std::wstring name = utils::string::utf8ToWide(readTextField(data, "name"));
            if (controlId.empty()) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_push result=failed reason=missing_control_id";
            } else if (remote_assist_code_) {
                remote_assist_code_->respControlByConfirm(controlId, name);
            }
        } else if (type == "remote_control") {
            const std::string controlId = readTextField(data, "control_id");
            const std::string salt = readTextField(data, "salt");
            // Both texts are needed for verification, so an empty salt stops here as an empty
            // control_id does.
            if (controlId.empty() || salt.empty()) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_push result=failed reason=missing_verification_fields";
            } else if (remote_assist_code_) {
                remote_assist_code_->verify(salt, controlId);
            }
        } else if (type == "remote_control_by_confirmation_cancel") {
            const std::string controlId = readTextField(data, "control_id");
            if (controlId.empty()) {
                ORVO_LOG_ERROR(kTag) << "remote_assist_push result=failed reason=missing_control_id";
            } else if (remote_assist_code_) {
                remote_assist_code_->cancelControlRequest(controlId);
            }
        }
    } catch (const std::exception& error) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_push result=failed reason=exception error=" << truncated(error.what());
    }
    return true;
}

// Applies the first participant of a device push to the connection and, if report is set, sends
// "event_controlled" when the join is worth telling. Throws on fields that cannot be read;
// onPushMessage catches.
void RemoteAssistModule::updateParticipant(const nlohmann::json& data, bool report) {
    // A push that names another device is ignored. One without device_id, or handled without a
    // context or product, is taken as meant for this device.
    if (context_ && utils::json::contains(data, "device_id")) {
        const std::string deviceId = readTextField(data, "device_id");
        if (context_->product && deviceId != context_->product->businessData()->getDeviceId(false)) return;
    }
    const nlohmann::json* participants = utils::json::findArray(data, "participants_info");
    if (!participants || participants->empty()) return;
    // Later entries are not looked at.
    const nlohmann::json& participant = participants->front();
    if (!participant.is_object()) fail("participants_info item is not an object");

    int32_t joinType = 0;
    // A participant without user_join_type keeps joinType 0, valid true and changed false, which
    // with a context means no report.
    bool valid = true;
    bool changed = false;
    if (utils::json::contains(participant, "user_join_type")) {
        joinType = readIntField(participant, "user_join_type");
        // A type outside 0 to 2 comes back as 0 and so differs from the input: 7 gives 0 and is
        // invalid, while 0 gives 0 and is valid.
        valid = validatedJoinType(joinType) == joinType;
        if (context_ && context_->connection) {
            // The connection says whether the type changed, and the report depends on that answer.
            // Invalid types are recorded as 0, so an earlier join does not linger.
            changed = context_->connection->setJoinType(valid ? joinType : 0);
            if (valid && joinType == 2) {
                // An assistance session may be controlled only as far as the current setting
                // allows; without a holder to ask, control is allowed.
                context_->connection->setAssistanceControllable(
                    remote_assist_code_ ? remote_assist_code_->currentSettingInfo().enable_remote_assist : true);
            }
        }
    }
    // The join type is already recorded here, so a platform or device id that cannot be read costs
    // the report and not the join.
    const int32_t platform =
        utils::json::contains(participant, "platform") ? acceptedPlatform(readIntField(participant, "platform")) : 0;
    const std::string controllerDeviceId =
        utils::json::contains(participant, "device_id") ? readTextField(participant, "device_id") : std::string();

    // With a context, a valid type is reported when it changed, so 1 to 2 reports and 2 to 2 does
    // not; an invalid one such as 7 is reported each time. Without a context there is no earlier
    // type to compare with, and any type but 0 is reported.
    const bool shouldReport = report && (context_ ? ((valid && changed) || (!valid && joinType != 0)) : joinType != 0);
    if (!shouldReport) return;
    const int32_t reportedJoinType = valid ? joinType : validatedJoinType(joinType);
    const std::string platformName = reportedPlatformName(platform);
    const std::string controlType = controlTypeName(reportedJoinType);
    ORVO_LOG_INFO(kTag) << "remote_assist_control_event platform=" << platformName << " state=" << controlType;
    shared::reporting::ReportFields fields;
    fields.add("control_type", controlType);
    fields.add("controller_platform_new", platformName);
    fields.add("controller_device_id", controllerDeviceId);
    if (reportedJoinType == 2) {
        // The mode applies to assistance only, so for other join types the field is left out
        // altogether, not sent empty.
        fields.add("assistance_control_mode",
                   remote_assist_code_ ? remote_assist_code_->getRemoteAssistMode() : std::string());
    }
    // Signed in means the product holds a token that is not empty; without a product the answer is
    // false.
    const bool controlledIsLogin =
        context_ && context_->product && !context_->product->businessData()->getToken().empty();
    fields.add("controlled_is_login", controlledIsLogin);
    shared::reporting::reportFields("event_controlled", std::move(fields), false);
}

// The key is cleared before publishing so that the GUI is told the state without a key first, and
// the new device's key comes last. A notice with loggedIn false does nothing; sign-out has its own
// hook.
void RemoteAssistModule::onLoginStateChanged(bool loggedIn, const std::string&, const std::string& deviceId) {
    if (!remote_assist_code_ || !loggedIn) return;
    remote_assist_code_->setKey({});
    remote_assist_code_->publishRemoteAssistInfo();
    remote_assist_code_->setKey(deviceId);
}

// The same clear and publish as at sign-in, but no new key follows until a sign-in or a rebuilt
// guest identity brings one.
void RemoteAssistModule::onLogout() {
    if (!remote_assist_code_) return;
    remote_assist_code_->setKey({});
    remote_assist_code_->publishRemoteAssistInfo();
}

void RemoteAssistModule::onGuestRebuilt(const std::string& deviceId) {
    if (remote_assist_code_) remote_assist_code_->setKey(deviceId);
}

void RemoteAssistModule::onRoomStateChanged(uint8_t ready) {
    if (!remote_assist_code_) return;
    // The holder must know the room is ready before the device id query below reaches it. When the
    // room is lost, the hook ends after this call.
    remote_assist_code_->setRoomReady(ready != 0);
    if (ready == 0) return;
    RemoteAssistSettingInfo query;
    query.refresh_type = kRefreshAutoOff;
    query.modify_type = 31;
    query.operation = kOperationQueryDeviceId;
    // The query takes the same entrance as GUI settings but goes straight to the holder, so the
    // connection's controllable flag is not touched by the default enable value.
    remote_assist_code_->setRemoteAssistConfig(query);
}

void RemoteAssistModule::onControlledSessionEnd() {
    if (!remote_assist_code_ || !context_ || !context_->connection) return;
    // Relies on the connection still holding the ended session's join type. A session of another
    // type, or another refresh type, keeps the code.
    if (context_->connection->joinType() == 2 && remote_assist_code_->refreshType() == kRefreshAfterEachRemote) {
        remote_assist_code_->refreshCodeIfNeeded(kRefreshImmediate);
    }
}

void RemoteAssistModule::onUiReadyChanged(bool ready) {
    if (ready && remote_assist_code_) remote_assist_code_->publishRemoteAssistInfo();
}

}  // namespace host::business::remote_assist
