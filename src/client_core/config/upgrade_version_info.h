#pragma once

// The result of the latest upgrade check, as the client keeps it.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::homepage::upgrade {

struct UpgradeVersionInfo {
    bool present = false;  // filled from a check result
    std::string url;
    std::string md5;  // trimmed
    std::string version;
    std::string releaseType;
    std::string subtitle;
    int32_t versionCode = 0;
    std::vector<std::string> changeLogs;  // at most 33 lines
    std::string updateType;               // "UpdateForce" and others
    std::string updatePromptType;
};

}  // namespace client_core::homepage::upgrade
