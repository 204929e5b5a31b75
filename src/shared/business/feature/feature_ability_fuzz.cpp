// The backend's feature-ability table (the text of its configuration) through
// FeatureAbilityConfig::update, then the queries the connection code asks.
// A text that fails leaves the table it had; a query never crashes, and a
// feature that is supported for a version is also present.

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"
#include "utils/log/log_registry.h"

using shared::feature_ability::FeatureAbilityConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(utils::kLogOff), true);
    const std::string text(reinterpret_cast<const char*>(data), size);
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleController, [] { return std::int64_t{1700000000}; });
    config.loadDefault();
    const bool updated = config.update(text);
    if (updated && config.state() != FeatureAbilityConfig::kStateOnline) __builtin_trap();
    for (const std::int32_t platform : {0, 1, 2, 4, 6, 8, 51, -1}) {
        for (const char* version : {"", "4.6.120.1", "1..2.3", "99999999999.1", "0"}) {
            for (const char* feature : {"hidpi", "port_mapping", "remote_mute", "b", ""}) {
                if (config.isFeatureSupported(platform, version, feature) && !config.hasFeature(platform, feature)) {
                    __builtin_trap();
                }
            }
            config.isAnyFeatureSupported(platform, version, {"a", "b"});
            config.areAllFeaturesSupported(platform, version, {"a", "b"});
        }
    }
    return 0;
}
