#pragma once

// Per-user cache of the versioned configurations the backend sent:
// "<base>/cache/config_<user id>.json". Every read and save goes to the
// file; a mutex serialises them within the process. A missing, oversized or
// malformed file reads as an empty cache. Any thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace shared::business_api {

struct ConfigCacheEntry {
    std::string version;
    std::string data;  // compact JSON text
    bool operator==(const ConfigCacheEntry&) const = default;
};

class ConfigCache {
public:
    explicit ConfigCache(std::filesystem::path baseDirectory);

    // Empty when the user id is empty, not UTF-8 or no safe file name.
    std::filesystem::path cacheFilePath(const std::string& userId) const;
    std::map<std::string, ConfigCacheEntry> readConfigs(const std::string& userId,
                                                        const std::vector<std::string>& names);
    void saveConfigs(const std::string& userId, const std::map<std::string, ConfigCacheEntry>& entries);

private:
    std::map<std::string, ConfigCacheEntry> readFile(const std::filesystem::path& path) const;
    bool isInMachineCache(const std::filesystem::path& path) const;

    std::filesystem::path baseDirectory_;
    std::mutex mutex_;
};

}  // namespace shared::business_api
