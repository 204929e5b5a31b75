#include "server_core/business/remote_assist/entropy_config.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <random>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";

}  // namespace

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
