#include "client_core/terminal/terminal_frame_rules.h"

#include <nlohmann/json.hpp>

#include "shared/terminal/terminal_frame.h"
#include "utils/string/json_utils.h"

namespace terminal_connection {

using shared::terminal::FrameType;

bool isClientToDeviceFrame(std::uint8_t type) {
    switch (static_cast<FrameType>(type)) {
        case FrameType::open:
        case FrameType::stdin_data:
        case FrameType::resize:
        case FrameType::signal:
        case FrameType::list_sessions_req:
        case FrameType::kill_session_req:
        case FrameType::unlock_req:
        case FrameType::detach:
            return true;
        default:
            return false;
    }
}

bool isDeviceToClientFrame(std::uint8_t type) {
    switch (static_cast<FrameType>(type)) {
        case FrameType::stdout_data:
        case FrameType::exit:
        case FrameType::error:
        case FrameType::list_sessions_resp:
        case FrameType::kill_session_resp:
        case FrameType::open_resp:
        case FrameType::unlock_resp:
            return true;
        default:
            return false;
    }
}

bool answersCodeZero(const std::string& payload) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(payload, object, error)) return false;
    const nlohmann::json* code = utils::json::findMember(object, "code");
    int32_t value = -1;
    return code && utils::json::readInteger(*code, value, error, utils::json::ReadMode::Strict) && value == 0;
}

std::string openWithoutUnlockPrompt(const std::string& payload) {
    nlohmann::json options;
    std::string error;
    if (!utils::json::parseObject(payload, options, error)) return payload;
    options["option"] = "none";
    return utils::json::dump(options);
}

}  // namespace terminal_connection
