#include "apps/client/graphical_session.h"

#include <cstdlib>
#include <cstring>

namespace client_app {
namespace {

bool nonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

GraphicalSessionCheck checkGraphicalSession() {
    if (nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY")) return GraphicalSessionCheck::kAvailable;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && (std::strcmp(platform, "minimal") == 0 || std::strcmp(platform, "offscreen") == 0)) {
        return GraphicalSessionCheck::kPlatformOverride;
    }
    return GraphicalSessionCheck::kUnavailable;
}

}  // namespace client_app
