#include "server_core/support/display/mutter_display_state.h"

#include <algorithm>
#include <cmath>

#include "utils/string/string_utils.h"

namespace support::display::detail {
namespace {

constexpr double kMaxScale = 21474836.47;
constexpr double kMaxRefresh = 2147483647.0;

using shared::streaming::ScreenSource;

VariantHandle child(GVariant* value, gsize index) { return VariantHandle(g_variant_get_child_value(value, index)); }

std::string stringChild(GVariant* value, gsize index) {
    VariantHandle item = child(value, index);
    return g_variant_get_string(item.get(), nullptr);
}

MutterMonitorSpec readSpec(GVariant* spec) {
    return {stringChild(spec, 0), stringChild(spec, 1), stringChild(spec, 2), stringChild(spec, 3)};
}

template <typename T>
std::optional<T> lookup(GVariant* dict, const char* key, const GVariantType* type);

template <>
std::optional<std::uint32_t> lookup(GVariant* dict, const char* key, const GVariantType* type) {
    VariantHandle value(g_variant_lookup_value(dict, key, type));
    if (!value) return std::nullopt;
    return g_variant_get_uint32(value.get());
}

template <>
std::optional<bool> lookup(GVariant* dict, const char* key, const GVariantType* type) {
    VariantHandle value(g_variant_lookup_value(dict, key, type));
    if (!value) return std::nullopt;
    return g_variant_get_boolean(value.get()) != FALSE;
}

template <>
std::optional<std::string> lookup(GVariant* dict, const char* key, const GVariantType* type) {
    VariantHandle value(g_variant_lookup_value(dict, key, type));
    if (!value) return std::nullopt;
    return std::string(g_variant_get_string(value.get(), nullptr));
}

std::uint32_t layoutModeOf(GVariant* state) {
    VariantHandle properties = child(state, 3);
    return lookup<std::uint32_t>(properties.get(), "layout-mode", G_VARIANT_TYPE_UINT32).value_or(1);
}

bool validScale(double scale) { return std::isfinite(scale) && scale > 0 && scale <= kMaxScale; }

std::int32_t percent(double scale) { return static_cast<std::int32_t>(std::round(scale * 100)); }

MutterMode readMode(GVariant* mode) {
    MutterMode m;
    m.id = stringChild(mode, 0);
    m.width = g_variant_get_int32(child(mode, 1).get());
    m.height = g_variant_get_int32(child(mode, 2).get());
    m.refreshRate = g_variant_get_double(child(mode, 3).get());
    m.preferredScale = g_variant_get_double(child(mode, 4).get());
    VariantHandle scales = child(mode, 5);
    for (gsize i = 0; i < g_variant_n_children(scales.get()); ++i) {
        m.supportedScales.push_back(g_variant_get_double(child(scales.get(), i).get()));
    }
    VariantHandle properties = child(mode, 6);
    m.isCurrent = lookup<bool>(properties.get(), "is-current", G_VARIANT_TYPE_BOOLEAN).value_or(false);
    return m;
}

// Empty when one mode is unusable.
std::vector<MutterMode> readModes(GVariant* monitor) {
    std::vector<MutterMode> modes;
    VariantHandle list = child(monitor, 1);
    for (gsize i = 0; i < g_variant_n_children(list.get()); ++i) {
        MutterMode mode = readMode(child(list.get(), i).get());
        const bool valid = mode.width >= 1 && mode.height >= 1 && std::isfinite(mode.refreshRate) &&
                           std::isfinite(mode.preferredScale) &&
                           std::all_of(mode.supportedScales.begin(), mode.supportedScales.end(), validScale);
        if (!valid) return {};
        modes.push_back(std::move(mode));
    }
    return modes;
}

struct Provisional {
    ScreenSource record;
    bool hasCurrent = false;
};

bool readMonitor(GVariant* monitor, std::map<MutterMonitorSpec, Provisional>& out) {
    VariantHandle specValue = child(monitor, 0);
    const MutterMonitorSpec spec = readSpec(specValue.get());
    if (out.contains(spec)) return false;
    Provisional p;
    ScreenSource& r = p.record;
    if (!utils::string::utf8ToWide(spec.connector, r.identity.name)) return false;
    VariantHandle properties = child(monitor, 2);
    if (auto name = lookup<std::string>(properties.get(), "display-name", G_VARIANT_TYPE_STRING)) {
        if (!utils::string::utf8ToWide(*name, r.identity.displayName)) return false;
    }
    r.isBuiltin = lookup<bool>(properties.get(), "is-builtin", G_VARIANT_TYPE_BOOLEAN).value_or(false);
    VariantHandle modes = child(monitor, 1);
    for (gsize i = 0; i < g_variant_n_children(modes.get()); ++i) {
        const MutterMode mode = readMode(child(modes.get(), i).get());
        if (mode.width < 1 || mode.height < 1 || !std::isfinite(mode.refreshRate) || mode.refreshRate < 0 ||
            mode.refreshRate > kMaxRefresh) {
            return false;
        }
        r.resolutions.push_back({0, 0, mode.width, mode.height, mode.width, mode.height});
        if (!mode.isCurrent) continue;
        if (p.hasCurrent || !validScale(mode.preferredScale) ||
            !std::all_of(mode.supportedScales.begin(), mode.supportedScales.end(), validScale)) {
            return false;
        }
        p.hasCurrent = true;
        r.current = {0, 0, mode.width, mode.height, mode.width, mode.height};
        r.fps = static_cast<std::int32_t>(std::round(mode.refreshRate));
        r.identity.recommendedDpi = percent(mode.preferredScale);
        r.identity.dpis.clear();
        for (double scale : mode.supportedScales) r.identity.dpis.push_back(percent(scale));
    }
    out.emplace(spec, std::move(p));
    return true;
}

bool sameRect(const ScreenSource::Rect& a, const ScreenSource::Rect& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

bool fitsInt(float value) { return std::isfinite(value) && value >= 1 && value < 2147483648.0f; }

bool readLogicalMonitor(GVariant* logical, gsize index, std::uint32_t layoutMode,
                        const std::map<MutterMonitorSpec, Provisional>& monitors, std::vector<ScreenSource>& out) {
    const std::int32_t x = g_variant_get_int32(child(logical, 0).get());
    const std::int32_t y = g_variant_get_int32(child(logical, 1).get());
    const double scale = g_variant_get_double(child(logical, 2).get());
    const std::uint32_t transform = g_variant_get_uint32(child(logical, 3).get());
    const bool primary = g_variant_get_boolean(child(logical, 4).get()) != FALSE;
    VariantHandle members = child(logical, 5);
    const gsize count = g_variant_n_children(members.get());
    if (!validScale(scale) || transform > 7 || count == 0) return false;
    std::optional<ScreenSource> record;
    for (gsize i = 0; i < count; ++i) {
        const auto it = monitors.find(readSpec(child(members.get(), i).get()));
        if (it == monitors.end() || !it->second.hasCurrent || it->second.record.current.width < 1) return false;
        if (!record) {
            record = it->second.record;
            continue;
        }
        const auto& offered = it->second.record.resolutions;
        std::erase_if(record->resolutions, [&](const ScreenSource::Rect& mode) {
            return std::none_of(offered.begin(), offered.end(), [&](const auto& o) { return sameRect(o, mode); });
        });
    }
    ScreenSource& r = *record;
    if (transform % 2 == 1) {
        std::swap(r.current.width, r.current.height);
        for (auto& mode : r.resolutions) {
            std::swap(mode.width, mode.height);
            std::swap(mode.pixelWidth, mode.pixelHeight);
        }
    }
    float logicalWidth = static_cast<float>(r.current.width);
    float logicalHeight = static_cast<float>(r.current.height);
    if (layoutMode == 1) {
        logicalWidth = std::round(logicalWidth / static_cast<float>(scale));
        logicalHeight = std::round(logicalHeight / static_cast<float>(scale));
    }
    if (!fitsInt(logicalWidth) || !fitsInt(logicalHeight)) return false;
    r.current.pixelWidth = static_cast<std::int32_t>(logicalWidth);
    r.current.pixelHeight = static_cast<std::int32_t>(logicalHeight);
    r.current.left = x;
    r.current.top = y;
    r.id = static_cast<std::int32_t>(index);
    r.isPrimary = primary;
    r.identity.currentDpi = percent(scale);
    out.push_back(std::move(r));
    return true;
}

bool nearScale(double a, double b) { return std::fabs(a - b) <= kScaleTolerance; }

bool offersScale(const MutterMode& mode, double scale) {
    return std::any_of(mode.supportedScales.begin(), mode.supportedScales.end(),
                       [&](double s) { return nearScale(s, scale); });
}

const MutterMode* currentMode(const std::vector<MutterMode>& modes) {
    const auto it = std::find_if(modes.begin(), modes.end(), [](const MutterMode& m) { return m.isCurrent; });
    return it == modes.end() ? nullptr : &*it;
}

// The mode of the requested displayed size closest in refresh rate to the
// current one; the current mode itself wins a tie.
const MutterMode* chooseMode(const std::vector<MutterMode>& modes, const MutterMode& current, std::uint32_t transform,
                             std::int32_t width, std::int32_t height) {
    const MutterMode* best = nullptr;
    double bestDistance = 0;
    for (const MutterMode& mode : modes) {
        const bool odd = transform % 2 == 1;
        const bool fits =
            odd ? (mode.height == width && mode.width == height) : (mode.width == width && mode.height == height);
        if (!fits) continue;
        const double distance = std::fabs(mode.refreshRate - current.refreshRate);
        if (!best || distance < bestDistance || (distance == bestDistance && mode.id == current.id)) {
            best = &mode;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

bool parseMutterState(GVariant* state, std::vector<ScreenSource>& screens) {
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(kMutterStateType))) return false;
    const std::uint32_t layoutMode = layoutModeOf(state);
    if (layoutMode != 1 && layoutMode != 2) return false;
    std::map<MutterMonitorSpec, Provisional> monitors;
    VariantHandle monitorList = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitorList.get()); ++i) {
        if (!readMonitor(child(monitorList.get(), i).get(), monitors)) return false;
    }
    std::vector<ScreenSource> list;
    VariantHandle logicalList = child(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logicalList.get()); ++i) {
        if (!readLogicalMonitor(child(logicalList.get(), i).get(), i, layoutMode, monitors, list)) return false;
    }
    screens = std::move(list);
    return true;
}

std::optional<MutterMonitorsConfig> buildMonitorsConfig(GVariant* state, std::string_view target, std::int32_t width,
                                                        std::int32_t height, std::optional<double> scale) {
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(kMutterStateType))) return std::nullopt;
    const bool sizeRequested = width >= 1 && height >= 1;
    std::map<MutterMonitorSpec, VariantHandle> monitors;
    VariantHandle monitorList = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitorList.get()); ++i) {
        VariantHandle monitor = child(monitorList.get(), i);
        MutterMonitorSpec spec = readSpec(child(monitor.get(), 0).get());
        monitors.try_emplace(std::move(spec), std::move(monitor));
    }
    VariantHandle properties = child(state, 3);
    MutterMonitorsConfig config;
    config.layoutMode = lookup<std::uint32_t>(properties.get(), "layout-mode", G_VARIANT_TYPE_UINT32).value_or(1);
    const bool globalScale =
        lookup<bool>(properties.get(), "global-scale-required", G_VARIANT_TYPE_BOOLEAN).value_or(false);
    bool found = target.empty();
    std::optional<double> previousScale;
    GVariantBuilder logicalBuilder;
    g_variant_builder_init(&logicalBuilder, G_VARIANT_TYPE("a(iiduba(ssa{sv}))"));
    auto abandon = [&] {
        g_variant_builder_clear(&logicalBuilder);
        return std::nullopt;
    };
    VariantHandle logicalList = child(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logicalList.get()); ++i) {
        VariantHandle logical = child(logicalList.get(), i);
        const std::int32_t x = g_variant_get_int32(child(logical.get(), 0).get());
        const std::int32_t y = g_variant_get_int32(child(logical.get(), 1).get());
        double logicalScale = g_variant_get_double(child(logical.get(), 2).get());
        const std::uint32_t transform = g_variant_get_uint32(child(logical.get(), 3).get());
        const bool primary = g_variant_get_boolean(child(logical.get(), 4).get()) != FALSE;
        VariantHandle memberList = child(logical.get(), 5);
        std::vector<MutterMonitorSpec> members;
        for (gsize m = 0; m < g_variant_n_children(memberList.get()); ++m) {
            members.push_back(readSpec(child(memberList.get(), m).get()));
        }
        if (members.empty()) return abandon();
        const bool containsTarget = std::any_of(members.begin(), members.end(),
                                                [&](const MutterMonitorSpec& s) { return s.connector == target; });
        if (containsTarget) found = true;
        if (scale && (globalScale || containsTarget)) logicalScale = *scale;
        if (!std::isfinite(logicalScale) || logicalScale <= 0 || transform > 7) return abandon();
        std::sort(members.begin(), members.end());
        GVariantBuilder monitorBuilder;
        g_variant_builder_init(&monitorBuilder, G_VARIANT_TYPE("a(ssa{sv})"));
        for (const MutterMonitorSpec& spec : members) {
            const auto it = monitors.find(spec);
            if (it == monitors.end()) {
                g_variant_builder_clear(&monitorBuilder);
                return abandon();
            }
            const std::vector<MutterMode> modes = readModes(it->second.get());
            const MutterMode* current = currentMode(modes);
            const MutterMode* chosen = current;
            if (current && containsTarget && sizeRequested)
                chosen = chooseMode(modes, *current, transform, width, height);
            bool scaleOk = chosen && offersScale(*chosen, logicalScale);
            if (chosen && !scaleOk && spec.connector == target && !scale && sizeRequested && members.size() == 1 &&
                offersScale(*chosen, chosen->preferredScale)) {
                logicalScale = chosen->preferredScale;
                scaleOk = true;
            }
            if (!scaleOk) {
                g_variant_builder_clear(&monitorBuilder);
                return abandon();
            }
            GVariantBuilder requestProperties;
            g_variant_builder_init(&requestProperties, G_VARIANT_TYPE("a{sv}"));
            VariantHandle monitorProperties = child(it->second.get(), 2);
            const std::optional<bool> underscanning =
                lookup<bool>(monitorProperties.get(), "is-underscanning", G_VARIANT_TYPE_BOOLEAN);
            if (underscanning) {
                g_variant_builder_add(&requestProperties, "{sv}", "underscanning",
                                      g_variant_new_boolean(*underscanning));
            }
            g_variant_builder_add(&monitorBuilder, "(ss@a{sv})", spec.connector.c_str(), chosen->id.c_str(),
                                  g_variant_builder_end(&requestProperties));
            config.monitors.try_emplace(
                spec, MutterMonitorChoice{x, y, logicalScale, transform, primary, chosen->id, chosen->width,
                                          chosen->height, underscanning, members});
        }
        if (globalScale && previousScale && !nearScale(*previousScale, logicalScale)) {
            g_variant_builder_clear(&monitorBuilder);
            return abandon();
        }
        g_variant_builder_add(&logicalBuilder, "(iidub@a(ssa{sv}))", x, y, logicalScale, transform, primary,
                              g_variant_builder_end(&monitorBuilder));
        previousScale = logicalScale;
    }
    if (!found || config.monitors.empty()) return abandon();
    config.logicalMonitors.reset(g_variant_ref_sink(g_variant_builder_end(&logicalBuilder)));
    return config;
}

std::optional<double> resolveMutterScale(GVariant* state, std::string_view connector, std::int32_t dpi) {
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(kMutterStateType))) return std::nullopt;
    VariantHandle monitorList = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitorList.get()); ++i) {
        VariantHandle monitor = child(monitorList.get(), i);
        if (readSpec(child(monitor.get(), 0).get()).connector != connector) continue;
        const std::vector<MutterMode> modes = readModes(monitor.get());
        const MutterMode* current = currentMode(modes);
        if (!current) return std::nullopt;
        for (double scale : current->supportedScales) {
            if (dpi == -1 ? nearScale(scale, current->preferredScale) : percent(scale) == dpi) return scale;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

bool monitorOffersMode(GVariant* state, const MutterMonitorSpec& spec, const MutterMonitorChoice& choice) {
    if (!state || !g_variant_is_of_type(state, G_VARIANT_TYPE(kMutterStateType))) return false;
    VariantHandle monitorList = child(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitorList.get()); ++i) {
        VariantHandle monitor = child(monitorList.get(), i);
        if (readSpec(child(monitor.get(), 0).get()) != spec) continue;
        const std::vector<MutterMode> modes = readModes(monitor.get());
        return std::any_of(modes.begin(), modes.end(), [&](const MutterMode& mode) {
            return mode.id == choice.modeId && mode.width == choice.width && mode.height == choice.height;
        });
    }
    return false;
}

bool sameMonitorsConfig(const MutterMonitorsConfig& a, const MutterMonitorsConfig& b) {
    if (a.layoutMode != b.layoutMode || a.monitors.size() != b.monitors.size()) return false;
    for (const auto& [spec, x] : a.monitors) {
        const auto it = b.monitors.find(spec);
        if (it == b.monitors.end()) return false;
        const MutterMonitorChoice& y = it->second;
        if (x.x != y.x || x.y != y.y || x.transform != y.transform || x.primary != y.primary || x.modeId != y.modeId ||
            x.width != y.width || x.height != y.height || x.underscanning != y.underscanning ||
            x.members != y.members || !nearScale(x.scale, y.scale)) {
            return false;
        }
    }
    return true;
}

}  // namespace support::display::detail
