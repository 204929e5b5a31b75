#include "shared/business/business_state/server_ipc_answer.h"

#include <cerrno>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace shared::service_control {
namespace {

std::error_code makeError(int code) { return {code, std::generic_category()}; }

bool isNonNegativeInteger(const nlohmann::json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

}  // namespace

bool isValidServerIpcEndpointPath(const std::string& path) {
    if (path.empty() || path.size() > 107 || path.find('\0') != std::string::npos ||
        !utils::string::isValidUtf8(path) || path.front() != '/' || path.back() == '/') {
        return false;
    }
    const std::filesystem::path p(path);
    return p.lexically_normal().native() == path;
}

std::string encodeServerIpcAnswer(const std::optional<ServerIpcTarget>& target) {
    nlohmann::json answer;
    if (target && isValidServerIpcEndpointPath(target->endpointPath) && target->desktopUid != kMissingUid &&
        target->serverUid != kMissingUid) {
        answer = {{"version", 1},
                  {"status", "target"},
                  {"endpoint_path", target->endpointPath},
                  {"desktop_uid", target->desktopUid},
                  {"server_uid", target->serverUid}};
    } else {
        answer = {{"version", 1}, {"status", "not_ready"}};
    }
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parseServerIpcAnswer(const std::string& text, std::optional<ServerIpcTarget>& target, std::error_code& error) {
    target.reset();
    error.clear();
    if (text.empty() || text.size() > 4096) {
        error = makeError(EOVERFLOW);
        return false;
    }
    nlohmann::json value;
    std::string parseError;
    if (!utils::json::parseValue(text, value, parseError)) {
        error = makeError(EBADMSG);
        return false;
    }
    if (!value.is_object() || value.size() < 2 || !value.contains("version") || !value["version"].is_number_integer() ||
        value["version"].get<std::int64_t>() != 1 || !value.contains("status") || !value["status"].is_string()) {
        error = makeError(EPROTO);
        return false;
    }
    const std::string status = value["status"].get<std::string>();
    if (status == "not_ready") {
        if (value.size() != 2) {
            error = makeError(EPROTO);
            return false;
        }
        return true;
    }
    if (status != "target" || value.size() != 5 || !value.contains("endpoint_path") ||
        !value["endpoint_path"].is_string() || !value.contains("desktop_uid") ||
        !isNonNegativeInteger(value["desktop_uid"]) || !value.contains("server_uid") ||
        !isNonNegativeInteger(value["server_uid"])) {
        error = makeError(EPROTO);
        return false;
    }
    const std::uint64_t desktopUid = value["desktop_uid"].get<std::uint64_t>();
    const std::uint64_t serverUid = value["server_uid"].get<std::uint64_t>();
    if (desktopUid > 0xffffffffULL || serverUid > 0xffffffffULL) {
        error = makeError(EOVERFLOW);
        return false;
    }
    ServerIpcTarget parsed{value["endpoint_path"].get<std::string>(), static_cast<std::uint32_t>(desktopUid),
                           static_cast<std::uint32_t>(serverUid)};
    if (!isValidServerIpcEndpointPath(parsed.endpointPath) || parsed.desktopUid == kMissingUid ||
        parsed.serverUid == kMissingUid) {
        error = makeError(EACCES);
        return false;
    }
    target = std::move(parsed);
    return true;
}

}  // namespace shared::service_control
