#include "apps/client/graphical_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/scoped_environment.h"

namespace client_app {
namespace {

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
        const orvo_test::ScopedEnvironment display("DISPLAY", c.display);
        const orvo_test::ScopedEnvironment wayland("WAYLAND_DISPLAY", c.wayland);
        const orvo_test::ScopedEnvironment platform("QT_QPA_PLATFORM", c.platform);
        EXPECT_EQ(checkGraphicalSession(), c.expected) << c.display.value_or("-") << " " << c.platform.value_or("-");
    }
}

}  // namespace
}  // namespace client_app
