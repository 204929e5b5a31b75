#include "shared/business/business_api/zrb_config_replies.h"

#include <nlohmann/json.hpp>

#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
std::string configureDataText(const nlohmann::json& item) {
    const nlohmann::json* data = utils::json::findNonNull(item, "data");
    if (data == nullptr) {
        return {};
    }
    if (data->is_string()) {
        nlohmann::json parsed;
        std::string error;
        return utils::json::parseValue(data->get_ref<const std::string&>(), parsed, error) ? utils::json::dump(parsed)
                                                                                           : std::string();
    }
    return utils::json::dump(*data);
}

void readConfigureVersions(const nlohmann::json& data, const std::set<std::string>& requested,
                           const std::map<std::string, std::string>& cached, QueryConfigureWidthVersionResponse& record,
                           std::map<std::string, ConfigCacheEntry>& fresh) {
    for (const auto& [name, item] : data.items()) {
        if (!item.is_object()) {
            continue;
        }
        ConfigureVersionItem parsed;
        parsed.version = readStringField(item, "version");
        parsed.status = readInt32Field(item, "status");
        if (parsed.status != 0) {
            const auto found = cached.find(name);
            parsed.data = found != cached.end() ? found->second : std::string();
        } else {
            parsed.data = configureDataText(item);
            // The cache file is read whole on every query: only what was
            // asked for goes in, however many others a reply names.
            if (requested.count(name) != 0) {
                fresh[name] = ConfigCacheEntry{parsed.version, parsed.data};
            }
        }
        record.configures.emplace(name, std::move(parsed));
    }
}

void readUpgradeInfo(const nlohmann::json& data, GetUpgradeInfoResponse& record) {
    record.url = requireStringField(data, "url");
    record.md5 = requireStringField(data, "md5");
    record.version_name = requireStringField(data, "version_name");
    record.version_code = requireInt32Field(data, "version_code");
    record.release_type = readStringField(data, "release_type");
    record.subtitle = readStringField(data, "subtitle");
    record.update_type = readStringField(data, "update_type");
    record.update_prompt_type = readStringField(data, "update_prompt_type");
    if (const nlohmann::json* logs = utils::json::findArray(data, "change_logs")) {
        for (const nlohmann::json& line : *logs) {
            if (line.is_string()) {
                record.change_logs.push_back(line.get<std::string>());
            }
        }
    }
    if (record.update_type.empty()) {
        record.update_type = "UpdateDaily";
    }
}

}  // namespace shared::business_api
