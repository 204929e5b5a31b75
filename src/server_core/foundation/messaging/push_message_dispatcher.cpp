#include "server_core/foundation/messaging/push_message_dispatcher.h"

#include <nlohmann/json.hpp>

#include "server_core/foundation/messaging/envelope_routing.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace foundation {
namespace {

constexpr char kTag[] = "Server.Message";

using utils::json::ReadMode;

// A present, non-null member read as text (a number or boolean counts as its
// JSON text).
bool readText(const nlohmann::json& object, const char* key, std::string& out) {
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    std::string error;
    return member && utils::json::readString(*member, out, error, ReadMode::Lenient);
}

}  // namespace

bool PushMessageDispatcher::dispatch(std::string_view text) {
    nlohmann::json root;
    std::string error;
    std::string type;
    if (!utils::json::parseObject(text, root, error) || !readText(root, "type", type)) {
        ORVO_LOG_ERROR(kTag) << "push_message_dispatch result=failed reason=invalid_payload payload_size="
                             << text.size();
        return true;
    }
    PushMessage push{pushTypeCode(type), std::string(text), true};
    if (modules_ && modules_->dispatchPushMessage(push)) return push.forwardToGui;

    const nlohmann::json* data = utils::json::findMember(root, "data");
    if (type != "device_unbind" || !data || !data->is_object()) return true;
    std::string deviceId;
    if (!readText(*data, "device_id", deviceId)) {
        ORVO_LOG_ERROR(kTag) << "push_message_dispatch result=failed reason=invalid_payload payload_size="
                             << text.size();
        return true;
    }
    if (handler_) {
        handler_->onDeviceUnbind(deviceId);
    } else {
        ORVO_LOG_WARN(kTag) << "device_unbind ignored, controlled session handler is not bound";
    }
    return true;
}

}  // namespace foundation
