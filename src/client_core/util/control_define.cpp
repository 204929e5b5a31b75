#include "client_core/util/control_define.h"

#include <atomic>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"
#include "utils/string/version.h"

namespace client_core::util {
namespace {

constexpr const char* kNoTag = "";
constexpr int kWindows = 1;
constexpr int kMac = 4;
constexpr int kLinux = 8;
constexpr int kVivirIdizavi = 51;
constexpr const char* kSentinelVersion = "255.255.255.255";
constexpr const char* kMinimumVersion = "4.0.0.0";

std::atomic<bool> gTestEnvironment{false};

}  // namespace

std::string platformLogName(int32_t platform) {
    switch (platform) {
        case 0: return "Unknown";
        case 1: return "Windows";
        case 2: return "Android";
        case 3: return "iOS";
        case 4: return "macOS";
        case 5: return "TV";
        case 8: return "Linux";
        case 9: return "HarmonyOS";
        case 51: return "VivirIdizavi";
        default: return "Unknown(" + std::to_string(platform) + ")";
    }
}

bool isMacPlatform(int platform) { return platform == kMac; }

void setReportTestEnvironment(bool testEnvironment) { gTestEnvironment.store(testEnvironment); }

bool multiScreenVersionCheck(int platform, const std::string& controlledVersion) {
    if (platform == kMac) {
        return shared::feature_ability::FeatureAbilityConfig::instance(0).isFeatureSupported(kMac, controlledVersion,
                                                                                             "multi_screen");
    }
    if (platform != kWindows && platform != kLinux) return false;
    if (controlledVersion.empty()) return false;
    if (gTestEnvironment.load() &&
        (shared::business_state::getAppVersion() == kSentinelVersion || controlledVersion == kSentinelVersion)) {
        ORVO_LOG_LIMITED(utils::kLogInfo, kNoTag, 1) << "multi_screen_version_check result=true reason=sentinel_version";
        return true;
    }
    const bool supported = utils::string::isVersionString(controlledVersion, true) &&
                            !utils::string::versionLess(controlledVersion, kMinimumVersion, true);
    ORVO_LOG_LIMITED(utils::kLogInfo, kNoTag, 1) << "multi_screen_version_check result=" << (supported ? 1 : 0)
                                                 << " controlled_version=" << controlledVersion
                                                 << " minimum_version=" << kMinimumVersion;
    return supported;
}

bool isVersion4OrLater(const std::string& version) {
    // The major number is read whole: "10.0.0.0" is later than "4", and the
    // test sentinel "255..." passes as any large number does.
    uint64_t major = 0;
    size_t digits = 0;
    while (digits < version.size() && digits < 10 && version[digits] >= '0' && version[digits] <= '9') {
        major = major * 10 + static_cast<uint64_t>(version[digits] - '0');
        ++digits;
    }
    return digits > 0 && major >= 4;
}

bool isMultiScreenInputVersion(const std::string& controlledVersion) { return isVersion4OrLater(controlledVersion); }

bool canSwitchScreen(int platform, int screenId, bool multiScreenSupported) {
    if (screenId == -1) return false;
    return multiScreenSupported || platform == kVivirIdizavi;
}

int fromProtocolVideoQuality(int wireValue) {
    static constexpr int kLevels[] = {1, 0, 2, 3, 4, 5};
    return wireValue >= 1 && wireValue <= 6 ? kLevels[wireValue - 1] : 0;
}

int toProtocolVideoQuality(const int& qualityLevel) {
    static constexpr int kWire[] = {1, 3, 4, 5, 6};
    return qualityLevel >= 1 && qualityLevel <= 5 ? kWire[qualityLevel - 1] : 2;
}

int fromStreamQuality(int streamQuality) {
    static constexpr int kLevels[] = {4, 1, 0, 2, 3, 5};
    return streamQuality >= 0 && streamQuality <= 5 ? kLevels[streamQuality] : 4;
}

}  // namespace client_core::util
