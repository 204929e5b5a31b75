#pragma once

// Per controller device and per display, the resolution type, size and scale
// the controller chose, kept in the display configuration's per-device
// screen store, and their application when that controller connects again.
// The route flags only reach the log lines.
//
// Threading: no state; the display layout's thread (the main loop).

#include <cstdint>
#include <string_view>

#include "shared/streaming/screen_source.h"

namespace host {

struct ResolutionRoute {
    bool superScreen = false;
    bool defaultVirtualDisplay = false;
    bool secondScreen = false;
    bool privacyScreen = false;
};

class ResolutionConfigHelper {
public:
    std::int32_t readResolutionType(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                                    const ResolutionRoute& route, std::int32_t localWidth,
                                    std::int32_t localHeight) const;
    void saveResolution(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                        const ResolutionRoute& route, std::int32_t resolutionType, std::int32_t width,
                        std::int32_t height) const;
    // 0 when no scale is saved for that size.
    std::int32_t readDpi(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                         const ResolutionRoute& route, std::int32_t width, std::int32_t height) const;
    void saveDpi(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                 const ResolutionRoute& route, std::int32_t width, std::int32_t height, std::int32_t dpi) const;
    void logRoute(const shared::streaming::ScreenSource& screen, const ResolutionRoute& route,
                  std::int32_t resolutionType) const;
};

class ResolutionApplyHelper {
public:
    void applySavedScreenConfig(std::string_view deviceId) const;
    // True when the display does not offer the size: it is handed back in
    // `outWidth`/`outHeight` and nothing is applied.
    bool applyConfiguredSize(std::string_view deviceId, const shared::streaming::ScreenSource& screen,
                             std::int32_t width, std::int32_t height, std::int32_t localWidth,
                             std::int32_t localHeight, std::int32_t& outWidth, std::int32_t& outHeight) const;
};

}  // namespace host
