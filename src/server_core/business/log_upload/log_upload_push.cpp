#include "server_core/business/log_upload/log_upload_push.h"

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"

namespace host::business::log_upload {
namespace {

using utils::json::ReadMode;

std::string stringMember(const nlohmann::json& object, const char* key) {
    std::string value;
    std::string error;
    const nlohmann::json* member = utils::json::findMember(object, key);
    if (!member || !utils::json::readString(*member, value, error, ReadMode::Strict)) return {};
    return value;
}

}  // namespace

bool parseLogUploadPush(std::size_t size, const char* data, LogUploadPush& out) {
    if (!data && size != 0) return false;
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(std::string_view(data ? data : "", size), root, error)) return false;
    const nlohmann::json* typeMember = utils::json::findMember(root, "type");
    std::string type;
    if (!typeMember || !utils::json::readString(*typeMember, type, error, ReadMode::Strict)) return false;
    if (type != "trigger_upload_log" && type != "performer_log_end") return false;

    out = LogUploadPush{};
    if (const nlohmann::json* body = utils::json::findMember(root, "data")) {
        out.collectId = stringMember(*body, "collect_id");
        out.userDeviceId = stringMember(*body, "user_device_id");
        out.deviceId = stringMember(*body, "device_id");
    }
    return true;
}

}  // namespace host::business::log_upload
