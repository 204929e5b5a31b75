#pragma once

// Mutter's display-configuration state (the reply of DisplayConfig's
// GetCurrentState) read into screen records, and the logical-monitor
// configurations built from it for ApplyMonitorsConfig: a new size for one
// connector, a new scale, or the state as it stands (to compare with).
// Pure functions over GVariant values; no bus traffic.
//
// Threading: any thread.

#include <glib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "shared/streaming/screen_source.h"

namespace support::display::detail {

struct GVariantUnref {
    void operator()(GVariant* value) const { g_variant_unref(value); }
};
using VariantHandle = std::unique_ptr<GVariant, GVariantUnref>;

// The reply type of GetCurrentState.
inline constexpr const char* kMutterStateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

struct MutterMonitorSpec {
    std::string connector;
    std::string vendor;
    std::string product;
    std::string serial;

    auto operator<=>(const MutterMonitorSpec&) const = default;
};

struct MutterMode {
    std::string id;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double refreshRate = 0;
    double preferredScale = 0;
    std::vector<double> supportedScales;
    bool isCurrent = false;
};

struct MutterMonitorChoice {
    std::int32_t x = 0;
    std::int32_t y = 0;
    double scale = 1;
    std::uint32_t transform = 0;
    bool primary = false;
    std::string modeId;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<bool> underscanning;
    std::vector<MutterMonitorSpec> members;
};

struct MutterMonitorsConfig {
    VariantHandle logicalMonitors;  // "a(iiduba(ssa{sv}))", ready for ApplyMonitorsConfig
    std::map<MutterMonitorSpec, MutterMonitorChoice> monitors;
    std::uint32_t layoutMode = 1;
};

// Scales within this distance are the same scale.
inline constexpr double kScaleTolerance = 0.00001;

// One record per logical monitor; false (and `screens` untouched) when the
// state is malformed in any way.
bool parseMutterState(GVariant* state, std::vector<shared::streaming::ScreenSource>& screens);
// Empty when the target is missing, a mode of the requested size or a
// usable scale is not there, or the state is malformed. A size is requested
// when both sides are at least 1; an empty target changes nothing.
std::optional<MutterMonitorsConfig> buildMonitorsConfig(GVariant* state, std::string_view target, std::int32_t width,
                                                        std::int32_t height, std::optional<double> scale);
// The supported scale of the connector's current mode whose percent value
// rounds to `dpi` (-1: the preferred scale).
std::optional<double> resolveMutterScale(GVariant* state, std::string_view connector, std::int32_t dpi);
// The monitor of `spec` still offers the mode of `choice` (id and size).
bool monitorOffersMode(GVariant* state, const MutterMonitorSpec& spec, const MutterMonitorChoice& choice);
bool sameMonitorsConfig(const MutterMonitorsConfig& a, const MutterMonitorsConfig& b);

}  // namespace support::display::detail
