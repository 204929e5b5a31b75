#include "shared/business/business_state/business_data_paths.h"

#include <cstdlib>
#include <mutex>

#include "platform/process_self.h"
#include "utils/string/version.h"
#include "utils/system/program_options.h"

namespace shared::business_state {
namespace {

std::mutex& overrideMutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path& machineDirectoryOverride() {
    static std::filesystem::path path;
    return path;
}

std::filesystem::path readAbsolutePathFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return {};
    }
    std::filesystem::path path(value);
    return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path joinIfNotEmpty(const std::filesystem::path& base) {
    return base.empty() ? base : base / "Hollin" / "orvo";
}

}  // namespace

BusinessDataPaths getBusinessDataPaths() {
    BusinessDataPaths paths;
    std::filesystem::path base = readAbsolutePathFromEnvironment("XDG_DATA_HOME");
    if (base.empty()) {
        const std::filesystem::path home = readAbsolutePathFromEnvironment("HOME");
        if (!home.empty()) {
            base = home / ".local" / "share";
        }
    }
    paths.userDataDirectory = joinIfNotEmpty(base);
    paths.machineDataDirectory = getMachineDataDirectory();
    paths.executableDirectory = platform::executableDirectory();
    if (!paths.executableDirectory.empty()) {
        paths.installDirectory = paths.executableDirectory.parent_path();
    }
    return paths;
}

std::filesystem::path getMachineDataDirectory() {
    std::lock_guard lock(overrideMutex());
    return machineDirectoryOverride().empty() ? std::filesystem::path("/var/lib") / "Hollin" / "orvo"
                                              : machineDirectoryOverride();
}

void setMachineDataDirectoryOverride(const std::filesystem::path& directory) {
    std::lock_guard lock(overrideMutex());
    machineDirectoryOverride() = directory;
}

std::string getAppVersion() { return std::string(utils::productVersion()); }

std::string getShortAppVersion() {
    static std::mutex mutex;
    static std::string shortVersion;
    std::lock_guard lock(mutex);
    if (shortVersion.empty()) {
        shortVersion = utils::string::toThreePartVersion(utils::productVersion());
    }
    return shortVersion;
}

}  // namespace shared::business_state
