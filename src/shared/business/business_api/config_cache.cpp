/*
 * Keeps one JSON file per user, holding named configurations with their version and data. Reading
 * and saving both get the path from cacheFilePath, where an empty path means there is no cache,
 * and both go through readFile under mutex_, so a save's read, merge and write are one step for
 * other threads using the same object. Files in the machine's cache folder are size-bounded,
 * opened without following links and written atomically; others use plain streams. Failures are
 * not reported: a bad file reads as no entries.
 */
#include "shared/business/business_api/config_cache.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "shared/business/business_state/business_data_paths.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/system/file_names.h"
#include "utils/system/file_utils.h"
#include "utils/system/safe_file_access.h"

namespace shared::business_api {
namespace {

// 64 MiB, applied to both reading and writing in the machine's cache, so that a file written there
// can be read back.
constexpr size_t kMaxCacheBytes = 67108864;

// Only the empty object is refused; an empty list, null or false is kept.
bool isUsableData(const nlohmann::json& data) { return !(data.is_object() && data.empty()); }

std::string readNoFollow(const std::filesystem::path& path) {
    const int fd = utils::openLocalFileNoFollow(path);
    if (fd < 0) {
        return {};
    }
    std::string content;
    char buffer[16384];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // Checked before appending, so the text never grows past the bound; exactly the bound
        // still passes. What was read so far is dropped, so no partial file gets parsed.
        if (count < 0 || content.size() + static_cast<size_t>(count) > kMaxCacheBytes) {
            content.clear();
            break;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return content;
}

}  // namespace

ConfigCache::ConfigCache(std::filesystem::path baseDirectory) : baseDirectory_(std::move(baseDirectory)) {}

std::filesystem::path ConfigCache::cacheFilePath(const std::string& userId) const {
    if (baseDirectory_.empty() || userId.empty() || !utils::string::isValidUtf8(userId)) {
        return {};
    }
    const std::string fileName = "config_" + userId + ".json";
    try {
        // Checks the finished name, so an id such as "../x" is judged as "config_../x.json".
        if (!utils::isSafeFileName(std::filesystem::path(fileName))) {
            return {};
        }
        return baseDirectory_ / "cache" / fileName;
    } catch (...) {
        return {};
    }
}

bool ConfigCache::isInMachineCache(const std::filesystem::path& path) const {
    const auto machine = shared::business_state::getBusinessDataPaths().machineDataDirectory;
    // An empty or relative machine directory matches nothing.
    return machine.is_absolute() && path.parent_path() == machine / "cache";
}

// Takes no lock itself; the callers hold mutex_.
std::map<std::string, ConfigCacheEntry> ConfigCache::readFile(const std::filesystem::path& path) const {
    std::string content;
    if (isInMachineCache(path)) {
        content = readNoFollow(path);
    } else {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    std::map<std::string, ConfigCacheEntry> entries;
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(content, root, error) || !root.contains("configs") || !root["configs"].is_object()) {
        return entries;
    }
    for (const auto& [name, value] : root["configs"].items()) {
        if (name.empty() || !value.is_object() || !value.contains("version") || !value["version"].is_string() ||
            !value.contains("data") || !isUsableData(value["data"])) {
            continue;
        }
        // Data is handed out as text written anew from the parsed value, so its spacing may differ
        // from the file's.
        entries[name] = ConfigCacheEntry{value["version"].get<std::string>(), utils::json::dump(value["data"])};
    }
    return entries;
}

std::map<std::string, ConfigCacheEntry> ConfigCache::readConfigs(const std::string& userId,
                                                                 const std::vector<std::string>& names) {
    const std::filesystem::path path = cacheFilePath(userId);
    if (path.empty() || names.empty()) {
        return {};
    }
    std::lock_guard lock(mutex_);
    const auto all = readFile(path);
    std::map<std::string, ConfigCacheEntry> result;
    for (const std::string& name : names) {
        if (const auto it = all.find(name); it != all.end()) {
            result[name] = it->second;
        }
    }
    return result;
}

void ConfigCache::saveConfigs(const std::string& userId, const std::map<std::string, ConfigCacheEntry>& entries) {
    std::map<std::string, ConfigCacheEntry> selected;
    for (const auto& [name, entry] : entries) {
        nlohmann::json data;
        std::string error;
        // Filtering comes first, so a save with nothing usable leaves the file untouched.
        if (!name.empty() && utils::json::parseValue(entry.data, data, error) && isUsableData(data)) {
            selected[name] = entry;
        }
    }
    if (selected.empty()) {
        return;
    }
    const std::filesystem::path path = cacheFilePath(userId);
    if (path.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    // Starts from what is stored, so entries not named in this save survive.
    std::map<std::string, ConfigCacheEntry> merged = readFile(path);
    for (auto& [name, entry] : selected) {
        merged[name] = entry;
    }
    nlohmann::json configs = nlohmann::json::object();
    for (const auto& [name, entry] : merged) {
        nlohmann::json data;
        std::string error;
        if (!utils::json::parseValue(entry.data, data, error) || !isUsableData(data)) {
            continue;
        }
        // Stores the parsed value, not the text, which would end up as a quoted string that
        // readFile returns with extra quotes.
        configs[name] = {{"version", entry.version}, {"data", data}};
    }
    const std::string text = utils::json::dump(nlohmann::json{{"configs", configs}});
    if (isInMachineCache(path)) {
        // A text over the bound is not written, and the existing file stays as it was.
        if (text.size() <= kMaxCacheBytes) {
            utils::writeLocalFileAtomically(path, text, 0600);
        }
        return;
    }
    utils::ensureParentDirectory(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
}

}  // namespace shared::business_api
