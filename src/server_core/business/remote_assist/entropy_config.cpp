#include "server_core/business/remote_assist/entropy_config.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "shared/business/business_state/business_data_paths.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";

// 8-4-4-4-12 lower-case hexadecimal digits.
bool isGuidLayout(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

std::string fallbackEntropy() {
    const std::optional<std::string> configured =
        utils::IniSettingsFile(shared::business_state::getBusinessDataPaths().machineDataDirectory /
                               "install_config.ini")
            .getValue("Server", "remote_assist_fallback_entropy");
    if (!configured || configured->empty()) return kDefaultFallbackEntropy;
    if (!isGuidLayout(*configured)) {
        ORVO_LOG_WARN(kTag) << "remote_assist_fallback_entropy result=ignored reason=invalid_format";
        return kDefaultFallbackEntropy;
    }
    return *configured;
}

std::optional<std::string> parseVersionConfig(std::string_view json) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(json, root, error)) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_config_parse result=failed reason=invalid_payload";
        return std::nullopt;
    }
    std::string version;
    const nlohmann::json* member = utils::json::findMember(root, "current_version");
    if (!member || !utils::json::readString(*member, version, error, utils::json::ReadMode::Lenient) ||
        version.empty()) {
        ORVO_LOG_ERROR(kTag) << "Key 'current_version' not found";
        return std::nullopt;
    }
    return version;
}

bool parseEntropies(std::string_view json, EntropyCandidates& out) {
    out.clear();
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(json, root, error)) {
        ORVO_LOG_ERROR(kTag) << "remote_assist_entropy_parse result=failed reason=invalid_payload";
        return false;
    }
    const nlohmann::json* entropies = utils::json::findMember(root, "entropies");
    if (!entropies) {
        ORVO_LOG_ERROR(kTag) << "Key 'entropies' not found";
        return false;
    }
    if (!entropies->is_array()) {
        ORVO_LOG_ERROR(kTag) << "Key 'entropies' is not an array";
        return false;
    }
    for (const nlohmann::json& item : *entropies) {
        if (!item.is_object()) {
            ORVO_LOG_ERROR(kTag) << "Entropy item is not an object";
            return false;
        }
        if (item.empty()) continue;
        // nlohmann's object keeps its keys sorted, so this is the first by name.
        const auto first = item.begin();
        std::string entropy;
        if (!utils::json::readString(first.value(), entropy, error, utils::json::ReadMode::Lenient)) {
            ORVO_LOG_ERROR(kTag) << "remote_assist_entropy_parse result=failed reason=invalid_item";
            return false;
        }
        out.emplace_back(first.key(), std::move(entropy));
    }
    return true;
}

std::size_t randomIndex(std::size_t largest) {
    if (largest < 2) return 0;
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<std::size_t>(0, largest)(generator);
}

}  // namespace host
