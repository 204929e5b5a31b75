#include "client_core/cli/cli_command_dispatch.h"

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_presenter.h"
#include "client_core/cli/cli_view.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace client_core::cli {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void answerError(ICliView& view, uint64_t requestId, const char* text) {
    view.sendResponse(CliResponse{requestId, CliResponseKind::Error, text});
}

// The string members of a JSON object argument, all required.
bool readStrings(std::string_view argument, std::initializer_list<std::pair<const char*, std::string*>> members) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(argument, object, error)) return false;
    for (const auto& [key, out] : members) {
        const nlohmann::json* value = utils::json::findMember(object, key);
        if (!value || !value->is_string()) return false;
        *out = value->get<std::string>();
    }
    return true;
}

// `known` is cleared when the line names no command.
void routeCommand(CliPresenter* presenter, ICliView& view, uint64_t requestId, std::string_view line, bool& known) {
    constexpr std::string_view kUnsupported = "Command not supported on this platform";
    if (!presenter) {
        known = false;
        return answerError(view, requestId, kUnsupported.data());
    }
    CliPresenter& p = *presenter;
    const auto rest = [&](std::string_view prefix) { return std::string(line.substr(prefix.size())); };

    if (line == "cmd:list_devices") return p.handleTerminalDevices(requestId);
    if (line == "cmd:get_version") return p.handleGetVersion(requestId);
    if (line == "cmd:status") return p.handleStatus(requestId);
    if (line == "cmd:user_info") return p.handleUserInfo(requestId);
    if (line == "cmd:user_wallet") return p.handleUserWallet(requestId);
    if (line == "cmd:device_list") return p.handleDeviceList(requestId);
    if (line == "cmd:assist_id") return p.handleAssistId(requestId);
    if (line == "cmd:assist_reset_code") return p.handleAssistResetCode(requestId);
    if (startsWith(line, "cmd:assist_set_code:")) return p.handleAssistSetCode(requestId, rest("cmd:assist_set_code:"));
    if (startsWith(line, "cmd:assist_allow:")) {
        std::string value = utils::string::trimCopy(rest("cmd:assist_allow:"));
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (value != "on" && value != "off") return answerError(view, requestId, "assist allow expects on or off");
        return p.handleAssistAllow(requestId, value == "on");
    }
    if (startsWith(line, "cmd:assist_start_json:")) {
        std::string id;
        std::string code;
        if (!readStrings(line.substr(22), {{"id", &id}, {"code", &code}})) {
            return answerError(view, requestId, "Invalid command payload");
        }
        return p.handleAssistStart(requestId, id, code);
    }
    if (startsWith(line, "cmd:echo_json:")) {
        std::string message;
        if (!readStrings(line.substr(14), {{"message", &message}})) {
            return answerError(view, requestId, "Invalid command payload");
        }
        return p.handleEcho(requestId, message);
    }
    if (line == "cmd:assist_status") return p.handleAssistStatus(requestId, std::nullopt);
    if (startsWith(line, "cmd:assist_status:")) return p.handleAssistStatus(requestId, rest("cmd:assist_status:"));
    if (startsWith(line, "cmd:device_info:")) {
        return p.handleDeviceInfo(requestId, utils::string::trimCopy(rest("cmd:device_info:")));
    }
    if (startsWith(line, "cmd:device_connect:")) {
        return p.handleDeviceConnect(requestId, utils::string::trimCopy(rest("cmd:device_connect:")));
    }
    if (startsWith(line, "cmd:device_disconnect")) {
        std::optional<std::string> id;
        if (startsWith(line, "cmd:device_disconnect:")) {
            std::string trimmed = utils::string::trimCopy(rest("cmd:device_disconnect:"));
            if (!trimmed.empty()) id = std::move(trimmed);
        }
        return p.handleDeviceDisconnect(requestId, id);
    }
    if (line == "cmd:device_status") return p.handleDeviceStatus(requestId);
    known = false;
    answerError(view, requestId, kUnsupported.data());
}

}  // namespace

bool dispatchCliCommand(CliPresenter* presenter, ICliView& view, uint64_t requestId, std::string_view line) {
    bool known = true;
    routeCommand(presenter, view, requestId, line, known);
    return known;
}

}  // namespace client_core::cli
