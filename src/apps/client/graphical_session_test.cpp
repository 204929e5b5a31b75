#include "apps/client/graphical_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace client_app {
namespace {

void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

TEST(GraphicalSessionTest, DisplayWaylandAndPlatformOverride) {
    struct Case {
        std::optional<std::string> display, wayland, platform;
        GraphicalSessionCheck expected;
    };
    const Case cases[] = {
        {":0", std::nullopt, std::nullopt, GraphicalSessionCheck::kAvailable},
        {"", "wayland-0", std::nullopt, GraphicalSessionCheck::kAvailable},
        {"", std::nullopt, std::nullopt, GraphicalSessionCheck::kUnavailable},
        {std::nullopt, "", "offscreen", GraphicalSessionCheck::kPlatformOverride},
        {std::nullopt, std::nullopt, "minimal", GraphicalSessionCheck::kPlatformOverride},
        {std::nullopt, std::nullopt, "Offscreen", GraphicalSessionCheck::kUnavailable},
        {std::nullopt, std::nullopt, "xcb", GraphicalSessionCheck::kUnavailable},
        {std::nullopt, std::nullopt, "offscreen:x", GraphicalSessionCheck::kUnavailable},
    };
    for (const Case& c : cases) {
        set("DISPLAY", c.display);
        set("WAYLAND_DISPLAY", c.wayland);
        set("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(checkGraphicalSession(), c.expected) << c.display.value_or("-") << " " << c.platform.value_or("-");
    }
}

}  // namespace
}  // namespace client_app
