/*
 * Parses the payload once, in the constructor, and serves the reads from that object. The reads
 * are linked only by `valid_`, which a failed text read clears for good and a failed boolean read
 * leaves alone.
 */
#include "server_core/foundation/session/gui_command_fields.h"

#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace foundation {
namespace {
constexpr char kTag[] = "Server.Session";
}  // namespace

GuiCommandFields::GuiCommandFields(std::string_view payload) {
    std::string error;
    valid_ = utils::json::parseObject(payload, command_, error);
    if (!valid_) ORVO_LOG_ERROR(kTag) << "ipc session message parse result=failed reason=invalid_payload";
}

bool GuiCommandFields::readText(const char* key, std::string& out) {
    if (!valid_) return false;
    std::string error;
    const nlohmann::json* member = utils::json::findNonNull(command_, key);
    // A member that is present but null is treated like a missing one.
    if (!member || !utils::json::readString(*member, out, error, utils::json::ReadMode::Lenient)) {
        ORVO_LOG_ERROR(kTag) << "ipc session message parse result=failed reason=invalid_field";
        return valid_ = false;
    }
    return true;
}

bool GuiCommandFields::readBool(const char* key, bool& out, std::string& error) {
    // On a command already dropped, `error` is left as the caller passed it.
    if (!valid_) return false;
    const nlohmann::json* member = utils::json::requireMember(command_, key, error);
    if (member && utils::json::readBool(*member, out, error, utils::json::ReadMode::Lenient)) return true;
    utils::json::qualifyFieldError(key, error);
    return false;
}

}  // namespace foundation
