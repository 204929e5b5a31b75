#include "cli_command_handlers.h"

#include <functional>
#include <iostream>
#include <optional>

#include "cli_output.h"
#include "main_app_channel.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace cli {
namespace {

std::string& endpoint() {
    static std::string name = kMainAppEndpoint;
    return name;
}

MainAppExchange exchange(const std::string& request) {
    return sendMainAppRequest(request, kMainAppWaitMs, endpoint());
}

// What one management command says in each situation (Parts of the course
// that differ per command).
struct CommandTexts {
    std::string request;
    std::string failure;         // exchange failed after connecting, or refused
    std::string notRunning;      // no connection: message given with 102
    std::string invalidAnswer;
    std::string defaultError;
};

// The data of a successful answer, or the exit code already reported.
struct CourseResult {
    std::optional<Json> data;
    int exitCode = 0;
};

// Steps 1 to 5 of the common course; `validPayload` may refuse a payload
// that parsed (the invalid-answer message then applies).
CourseResult runCourse(const CommandTexts& texts, bool json, bool connectedDecides = false,
                       const std::function<bool(const Json&)>& validPayload = nullptr) {
    const MainAppExchange result = exchange(texts.request);
    if (result.status != MainAppRequestStatus::Ok) {
        const bool notRunning =
            connectedDecides ? !result.connected : result.status == MainAppRequestStatus::IoFailed;
        if (notRunning) {
            printError(json, 102, texts.notRunning);
            return {std::nullopt, 102};
        }
        printError(json, 105, texts.failure);
        return {std::nullopt, 105};
    }
    const ParsedAnswer answer = parseMainAppResponse(result.answer);
    if (!answer.ok) {
        printError(json, 105, answer.error);
        return {std::nullopt, 105};
    }
    // Ordered members, so the depth is checked on the text before the parse.
    Json payload = utils::json::withinDepthLimit(answer.payload) ? Json::parse(answer.payload, nullptr, false)
                                                                 : Json(Json::value_t::discarded);
    if (payload.is_discarded()) {
        printError(json, 105, texts.invalidAnswer);
        return {std::nullopt, 105};
    }
    if (payload.is_object() && payload.contains("error")) {
        const Json& error = payload["error"];
        int code = 105;
        std::string message = texts.defaultError;
        if (error.is_object()) {
            if (error.contains("code") && error["code"].is_number_integer()) code = error["code"].get<int>();
            if (error.contains("message") && error["message"].is_string()) message = error["message"].get<std::string>();
        }
        // An error never ends as success; the shell reads only the status's
        // low byte, so 256 would read as 0 there.
        if ((code & 0xFF) == 0) code = 105;
        printError(json, code, message);
        return {std::nullopt, code};
    }
    if (validPayload && !validPayload(payload)) {
        printError(json, 105, texts.invalidAnswer);
        return {std::nullopt, 105};
    }
    if (!payload.is_object()) {
        // A bare value is no answer a command can read.
        printError(json, 105, texts.invalidAnswer);
        return {std::nullopt, 105};
    }
    return {payload.contains("data") ? payload["data"] : Json::object(), 0};
}

bool isInteger(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

std::string stringMember(const Json& object, const char* name, const std::string& fallback = {}) {
    if (object.is_object() && object.contains(name) && object[name].is_string()) return object[name].get<std::string>();
    return fallback;
}

bool boolMember(const Json& object, const char* name) {
    return object.is_object() && object.contains(name) && object[name].is_boolean() && object[name].get<bool>();
}

void printMembers(const Json& data, std::initializer_list<const char*> names) {
    if (!data.is_object()) return;
    for (const char* name : names) {
        if (data.contains(name)) printLine(std::string(name) + ": " + displayValue(data[name]));
    }
}

// The common ending: the success envelope or the command's text lines.
int finish(const CourseResult& result, bool json, const std::function<void(const Json&)>& printText) {
    if (!result.data) return result.exitCode;
    if (json) {
        printSuccessJson(*result.data);
    } else {
        printText(*result.data);
    }
    return 0;
}

const char* kNotRunning = "Main application is not running";

}  // namespace

void setMainAppEndpointForTesting(const std::string& name) { endpoint() = name; }

int runVersionCommand(const std::string& cliVersion, bool json) {
    auto print = [&](const std::optional<std::string>& app, const std::optional<std::string>& build,
                     const std::optional<std::string>& message) {
        auto orNull = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
        if (json) {
            printSuccessJson(Json{{"cliVersion", cliVersion}, {"appVersion", orNull(app)}, {"buildNumber", orNull(build)},
                                  {"message", orNull(message)}});
            return;
        }
        printLine("cliVersion: " + cliVersion);
        printLine("buildNumber: " + build.value_or("null"));
        printLine("appVersion: " + app.value_or("null"));
        if (message && !message->empty()) printLine("message: " + *message);
    };
    const MainAppExchange result = exchange("cmd:get_version");
    if (result.status == MainAppRequestStatus::IoFailed && !result.connected) {
        print(std::nullopt, std::nullopt, std::string(kNotRunning));
        return 0;
    }
    if (result.status != MainAppRequestStatus::Ok) {
        printError(json, 105, "Unable to get application version");
        return 105;
    }
    const ParsedAnswer answer = parseMainAppResponse(result.answer);
    if (!answer.ok) {
        printError(json, 105, answer.error);
        return 105;
    }
    Json payload;
    auto member = [&](const char* name) -> std::optional<std::optional<std::string>> {
        if (!payload.contains(name)) return std::nullopt;
        if (payload[name].is_null()) return std::optional<std::string>();
        if (payload[name].is_string()) return std::optional<std::string>(payload[name].get<std::string>());
        return std::nullopt;
    };
    if (!parseJsonObjectQuietly(answer.payload, payload)) {
        printError(json, 105, "Invalid version response from main application");
        return 105;
    }
    const auto app = member("appVersion");
    const auto build = member("buildNumber");
    const auto message = member("message");
    if (!app || !build || !message) {
        printError(json, 105, "Invalid version response from main application");
        return 105;
    }
    print(*app, *build, *message);
    return 0;
}

int runStatusCommand(bool json) {
    const CommandTexts texts{"cmd:status", "Unable to get application status", kNotRunning,
                             "Invalid status response from main application", "Status request failed"};
    const auto result = runCourse(texts, json, false, [](const Json& payload) {
        return payload.is_object() && payload.contains("data") && payload["data"].is_object();
    });
    return finish(result, json, [](const Json& data) {
        printMembers(data, {"appVersion", "osVersion", "isLoggedIn", "serviceStatus", "networkStatus", "lastError"});
    });
}

int runUserInfoCommand(bool json) {
    const CommandTexts texts{"cmd:user_info", "Unable to get user info", kNotRunning, "Invalid user info response",
                             "Failed to get user info"};
    return finish(runCourse(texts, json), json,
                  [](const Json& data) { printMembers(data, {"userId", "username", "nickname", "avatar"}); });
}

int runUserWalletCommand(bool json) {
    const CommandTexts texts{"cmd:user_wallet", "Unable to get wallet info", kNotRunning, "Invalid wallet response",
                             "Failed to get wallet info"};
    return finish(runCourse(texts, json), json, [](const Json& data) {
        if (!data.is_object() || (!data.contains("coinBalance") && !data.contains("currency"))) return;
        const std::string balance = data.contains("coinBalance") ? data["coinBalance"].dump() : "null";
        printLine("Balance: " + balance + " " + stringMember(data, "currency", "Zo币"));
    });
}

int runDeviceListCommand(bool json) {
    const CommandTexts texts{"cmd:device_list", "Unable to get device list", kNotRunning,
                             "Invalid device list response", "Failed to get device list"};
    const auto result = runCourse(texts, json, false, [](const Json& payload) {
        if (!payload.is_object()) return false;
        const Json data = payload.contains("data") ? payload["data"] : Json::object();
        if (!data.is_object() || !data.contains("items") || !data["items"].is_array() || !data.contains("total") ||
            !isInteger(data["total"])) {
            return false;
        }
        for (const Json& item : data["items"]) {
            if (!item.is_object() || !item.contains("deviceId") || !item["deviceId"].is_string() ||
                !item.contains("deviceName") || !item["deviceName"].is_string()) {
                return false;
            }
        }
        return true;
    });
    return finish(result, json, [](const Json& data) {
        if (data["items"].empty()) {
            printLine("No devices");
            return;
        }
        for (const Json& item : data["items"]) {
            printLine(item["deviceName"].get<std::string>() + " (" + item["deviceId"].get<std::string>() +
                      "): " + (boolMember(item, "isOnline") ? "online" : "offline"));
        }
    });
}

int runDeviceInfoCommand(const std::string& deviceId, bool json) {
    const CommandTexts texts{"cmd:device_info:" + deviceId, "Unable to get device info", kNotRunning,
                             "Invalid device info response", "Failed to get device info"};
    return finish(runCourse(texts, json), json, [](const Json& data) {
        printLine("Name: " + stringMember(data, "deviceName"));
        printLine("Device ID: " + stringMember(data, "deviceId"));
        printLine("Platform: " + stringMember(data, "platform"));
        printLine(std::string("Online: ") + (boolMember(data, "isOnline") ? "true" : "false"));
        printLine("Last seen: " + stringMember(data, "lastSeen", "unknown"));
    });
}

int runDeviceConnectCommand(const std::string& deviceId, bool json) {
    const std::string failure = "Unable to connect main application";
    const CommandTexts texts{"cmd:device_connect:" + deviceId, failure, failure, "Invalid device connect response",
                             "Device connection failed"};
    return finish(runCourse(texts, json), json, [&](const Json& data) {
        const Json target = data.is_object() && data.contains("target") ? data["target"] : Json::object();
        printLine("Connect submitted: " + stringMember(target, "name") + " (" + stringMember(target, "id", deviceId) +
                  ")");
        printLine("Operation: device.connect");
    });
}

int runDeviceDisconnectCommand(const std::string& deviceId, bool json) {
    const std::string failure = "Unable to disconnect device";
    const std::string request = deviceId.empty() ? "cmd:device_disconnect" : "cmd:device_disconnect:" + deviceId;
    const CommandTexts texts{request, failure, failure, "Invalid device disconnect response", "Device disconnect failed"};
    return finish(runCourse(texts, json), json, [&](const Json& data) {
        const long long count = data.is_object() && data.contains("count") && isInteger(data["count"])
                                    ? data["count"].get<long long>()
                                    : 0;
        if (count == 0) {
            printLine("No device connection records (no changes needed)");
            return;
        }
        if (data.contains("disconnected") && data["disconnected"].is_array()) {
            for (const Json& item : data["disconnected"]) {
                printLine("Disconnected: " + stringMember(item, "deviceName") + " (" + stringMember(item, "deviceId") +
                          ")");
            }
        }
        if (deviceId.empty()) printLine("Disconnected " + std::to_string(count) + " devices");
    });
}

int runDeviceStatusCommand(bool json) {
    const std::string failure = "Unable to get device connection status";
    const CommandTexts texts{"cmd:device_status", failure, failure, "Invalid device status response",
                             "Device status request failed"};
    const auto result = runCourse(texts, json, false, [](const Json& payload) {
        if (!payload.is_object()) return false;
        const Json data = payload.contains("data") ? payload["data"] : Json::object();
        if (!data.is_object() || !data.contains("connections") || !data["connections"].is_array() ||
            !data.contains("total") || !isInteger(data["total"]) || !data.contains("hasActiveConnections") ||
            !data["hasActiveConnections"].is_boolean()) {
            return false;
        }
        for (const Json& c : data["connections"]) {
            if (!c.is_object() || !c.contains("deviceName") || !c["deviceName"].is_string() ||
                !c.contains("connectionState") || !c["connectionState"].is_string()) {
                return false;
            }
        }
        return true;
    });
    return finish(result, json, [](const Json& data) {
        if (data["connections"].empty()) {
            printLine("No active device connections");
            return;
        }
        for (const Json& c : data["connections"]) {
            printLine(c["deviceName"].get<std::string>() + " (" + stringMember(c, "deviceId") +
                      "): " + c["connectionState"].get<std::string>());
        }
    });
}

namespace {

// One line of standard input without its line feed. A line longer than any
// request can carry is not read further: what was read (cut at a character
// boundary) still makes the request too long, so it is refused as such.
std::string readCodeLine() {
    constexpr std::size_t kLongerThanAnyRequest = kMaxRequestBytes + 1;
    std::string line;
    for (int c; line.size() < kLongerThanAnyRequest && (c = std::cin.get()) != std::char_traits<char>::eof();) {
        if (c == '\n') return line;
        line.push_back(static_cast<char>(c));
    }
    if (line.size() < kLongerThanAnyRequest) return line;
    std::size_t end = line.size();
    while (end > 0 && (static_cast<unsigned char>(line[end - 1]) & 0xC0) == 0x80) --end;
    if (end > 0 && static_cast<unsigned char>(line[end - 1]) >= 0xC0) --end;
    if (line.size() - end < 4) line.resize(end);
    return line;
}

}  // namespace

int runAssistCommand(const AssistOptions& input) {
    const bool json = input.jsonOutput;
    std::string argument = input.argument;
    if (input.codeFromStdin) {
        const std::string line = readCodeLine();
        if (input.action == "start") {
            argument = argument.substr(0, argument.find('\n')) + "\n" + line;
        } else {
            argument = line;
        }
    }
    if (!utils::string::isValidUtf8(argument)) {
        printError(json, 104, "Invalid remote assist input");
        return 104;
    }
    std::string request;
    if (input.action == "id") request = "cmd:assist_id";
    else if (input.action == "reset-code") request = "cmd:assist_reset_code";
    else if (input.action == "set-code") request = "cmd:assist_set_code:" + argument;
    else if (input.action == "allow") request = "cmd:assist_allow:" + argument;
    else if (input.action == "status") request = argument.empty() ? "cmd:assist_status" : "cmd:assist_status:" + argument;
    else if (input.action == "start") {
        const std::size_t split = argument.find('\n');
        const std::string id = argument.substr(0, split);
        const std::string code = split == std::string::npos ? std::string() : argument.substr(split + 1);
        if (utils::string::trimCopy(code).empty()) {
            printError(json, 104, "assist start requires a non-empty verification code via CODE or --code-stdin");
            return 104;
        }
        request = "cmd:assist_start_json:" + Json{{"code", code}, {"id", id}}.dump(-1, ' ', false,
                                                                                      Json::error_handler_t::replace);
    } else {
        printError(json, 104, "Invalid remote assist input");
        return 104;
    }
    const CommandTexts texts{request, "Unable to get remote assist response", kNotRunning, "Invalid assist response",
                             "Assist request failed"};
    return finish(runCourse(texts, json, /*connectedDecides=*/true), json, [&](const Json& data) {
        if (input.action == "id") printLine("Assist ID: " + stringMember(data, "assistId"));
        else if (input.action == "reset-code") printLine("Temporary code: " + stringMember(data, "code"));
        else if (input.action == "set-code") printLine("Custom code set");
        else if (input.action == "allow") printLine(boolMember(data, "enabled") ? "Assist enabled" : "Assist disabled");
        else if (input.action == "status") {
            if (!data.is_object() || !data.contains("items") || !data["items"].is_array()) return;
            for (const Json& item : data["items"]) {
                const std::string target = stringMember(item, "targetName");
                const std::string id = stringMember(item, "assistId");
                const std::string state = stringMember(item, "state");
                printLine(target.empty() ? id + ": " + state : target + " (" + id + "): " + state);
            }
        } else if (data.is_object()) {
            for (const auto& [name, value] : data.items()) printLine(name + ": " + displayValue(value));
        }
    });
}

int runEchoCommand(const std::string& message, bool json) {
    if (!utils::string::isValidUtf8(message)) {
        printError(json, 104, "Invalid UTF-8 message");
        return 104;
    }
    const std::string request = "cmd:echo_json:" + Json{{"message", message}}.dump();
    const MainAppExchange result = exchange(request);
    switch (result.status) {
        case MainAppRequestStatus::Ok: break;
        case MainAppRequestStatus::Timeout:
            printError(json, 105, "Timeout waiting for response");
            return 105;
        case MainAppRequestStatus::Refused: return 3;
        case MainAppRequestStatus::IoFailed:
            printError(json, 102, kNotRunning);
            return 102;
    }
    const std::string& answer = result.answer;
    if (answer.rfind("resp:error:", 0) == 0) {
        const std::string rest = answer.substr(11);
        if (json) printErrorJson(105, rest.empty() ? "Invalid response from main application" : rest);
        else printErrorLine(rest);
        return 105;
    }
    if (answer.rfind("resp:", 0) == 0) {
        const std::string echoed = "echo: " + answer.substr(5);
        if (json) printSuccessJson(Json{{"message", echoed}, {"connection", "established"}});
        else printLine(echoed);
        return 0;
    }
    if (json) printErrorJson(105, "Invalid response from main application");
    else printErrorLine("Invalid response from main application");
    return 105;
}

}  // namespace cli
