/*
 * Reads one integer from a JSON reply through three gated steps (object, member, strict integer)
 * and logs the outcome either way.
 */
#include "client_ui/shell/features/video_ui/prompts/virtual_display_result.h"

#include "utils/log/log_line.h"
#include "utils/string/json_utils.h"

#include <nlohmann/json.hpp>

namespace client_ui::video_ui {

bool parseVirtualDisplayErrorCode(const std::string& json, int* code) {
    int value = 0;
    bool ok = false;
    nlohmann::json object;
    std::string error;
    if (utils::json::parseObject(json, object, error)) {
        if (const nlohmann::json* member = utils::json::findMember(object, "error_code")) {
            ok = utils::json::readInteger(*member, value, error, utils::json::ReadMode::Strict);
        }
    }
    // Zeroed so that nothing a failed read left in value reaches the caller, whose own number is
    // overwritten with 0.
    if (!ok) {
        value = 0;
        ORVO_LOG_ERROR("Client.Control") << "virtual_display_request result=failed reason=response_error";
    }
    ORVO_LOG_INFO("Client.Control") << "get_value:" << ok << " value:" << value;
    if (code) *code = value;
    return ok;
}

}  // namespace client_ui::video_ui
