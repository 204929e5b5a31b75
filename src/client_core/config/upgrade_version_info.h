#pragma once

// The result of the latest upgrade check, as the client keeps it.

#include <cstdint>
#include <string>
#include <vector>

namespace client_core::homepage::upgrade {

struct UpgradeVersionInfo {
    bool present = false;  // filled from a check result
    std::string packageUrl;
    std::string packageDigest;
    std::string version;
    std::string title;
    std::string releaseDate;
    int64_t packageSize = 0;
    std::vector<std::string> changeLog;
    std::string updateType;  // "UpdateForce" and others
    std::string extra;
};

}  // namespace client_core::homepage::upgrade
