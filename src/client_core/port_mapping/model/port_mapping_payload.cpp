#include "client_core/port_mapping/model/port_mapping_payload.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"

namespace port_mapping {

std::string buildSynPayload(const std::string& targetHost, std::uint16_t targetPort, int version) {
    nlohmann::ordered_json payload;
    payload["target_host"] = targetHost;
    payload["target_port"] = targetPort;
    payload["version"] = version;
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool parseSynAckPayload(const std::string& payload, SynAck& out, std::string& failure) {
    if (payload.size() > kMaxSynAckBytes) {
        failure = "payload longer than " + std::to_string(kMaxSynAckBytes) + " bytes";
        return false;
    }
    nlohmann::json parsed;
    std::string error;
    if (!utils::json::parseObject(payload, parsed, error)) {
        failure = "payload is not a JSON object";
        return false;
    }
    const auto ok = parsed.find("ok");
    if (ok == parsed.end() || !ok->is_boolean()) {
        failure = "\"ok\" missing or not a boolean";
        return false;
    }
    SynAck result;
    result.ok = ok->get<bool>();
    if (const auto version = parsed.find("version"); version != parsed.end()) {
        const bool integral = version->is_number_integer() || version->is_number_unsigned();
        if (!integral || (version->is_number_unsigned() &&
                          version->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) ||
            (version->is_number_integer() &&
             (version->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min() ||
              version->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()))) {
            failure = "\"version\" is not a 32-bit integer";
            return false;
        }
        result.version = static_cast<std::int32_t>(version->get<std::int64_t>());
    }
    if (const auto error = parsed.find("error"); error != parsed.end()) {
        if (!error->is_string()) {
            failure = "\"error\" is not a string";
            return false;
        }
        result.error = error->get<std::string>();
    }
    out = result;
    return true;
}

}  // namespace port_mapping
