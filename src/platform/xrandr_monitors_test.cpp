#include "platform/xrandr_monitors.h"

#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Success as macros.
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

using namespace platform;

TEST(RefreshRate, ModeArithmetic) {
    struct Case {
        std::uint64_t clock;
        std::uint32_t hTotal, vTotal, flags;
        std::int32_t expected;
    } cases[] = {
        {148500000, 2200, 1125, 0, 60},
        {148351648, 2200, 1125, 0, 60},                // 59.94 Hz
        {74250000, 2200, 1125, kModeInterlaced, 60},   // 30 doubled
        {148500000, 2200, 1125, kModeDoubleScan, 30},
        {346500000, 2080, 1157, 0, 144},
        {0, 2200, 1125, 0, 0},
        {148500000, 0, 1125, 0, 0},
        {148500000, 2200, 0, 0, 0},
        {~0ull, 1, 1, 0, 0},                           // beyond a 32-bit rate
        {148500000, 2200, 1125, kModeInterlaced | kModeDoubleScan, 60},
        {2147483647, 1, 1, 0, 2147483647},              // the largest rate kept
        {2147483648ull, 1, 1, 0, 0},                   // one past it
        {119, 1, 2, 0, 60},                            // 59.5 rounds up
        {117, 1, 2, 0, 59},                            // 58.5 rounds away from zero too
    };
    for (const Case& c : cases)
        EXPECT_EQ(modeRefreshRate(c.clock, c.hTotal, c.vTotal, c.flags), c.expected) << c.clock;
}

TEST(WindowMonitor, ChoiceByOverlapThenDistance) {
    const std::vector<MonitorRect> sideBySide = {{0, 0, 1920, 1080, 1}, {1920, 0, 1920, 1080, 1}};
    const std::vector<MonitorRect> stacked = {{0, 0, 1920, 1080, 1}, {0, 1080, 1920, 1080, 1}};
    const std::vector<MonitorRect> apart = {{0, 0, 100, 100, 1}, {300, 0, 100, 100, 1}};
    struct Case {
        const char* what;
        std::vector<MonitorRect> monitors;
        MonitorRect window;
        int expected;
    } cases[] = {
        {"mostly on the right", sideBySide, {1800, 100, 400, 300, 1}, 1},
        {"mostly on the left", sideBySide, {1700, 100, 400, 300, 1}, 0},
        {"equal overlap, first wins", sideBySide, {1720, 100, 400, 300, 1}, 0},
        {"off every monitor, nearest", sideBySide, {4000, 0, 100, 100, 1}, 1},
        {"monitor without outputs skipped", {{0, 0, 1920, 1080, 0}, {1920, 0, 1920, 1080, 1}}, {10, 10, 50, 50, 1}, 1},
        {"empty monitor skipped", {{0, 0, 0, 1080, 1}}, {10, 10, 50, 50, 1}, -1},
        {"no monitors", {}, {0, 0, 10, 10, 1}, -1},
        {"below two stacked, the lower", stacked, {100, 3000, 100, 100, 1}, 1},
        {"above two stacked, the upper", stacked, {100, -500, 100, 100, 1}, 0},
        {"left of both, the left one", sideBySide, {-500, 0, 100, 100, 1}, 0},
        {"left of both, the left one listed last", {sideBySide[1], sideBySide[0]}, {-500, 0, 100, 100, 1}, 1},
        {"touching a right edge", apart, {100, 0, 100, 100, 1}, 0},
        {"touching a left edge", apart, {200, 0, 100, 100, 1}, 1},
        {"monitor of no height skipped", {{0, 0, 1920, 0, 1}, {1920, 0, 1920, 1080, 1}}, {10, 10, 50, 50, 1}, 1},
        // Distance is straight: 3 to the side is nearer than 4 below, and 3 below nearer than 4 to the side.
        {"3 to the side before 4 below", {{0, 104, 100, 100, 1}, {103, 0, 100, 100, 1}}, {0, 0, 100, 100, 1}, 1},
        {"3 below before 4 to the side", {{104, 0, 100, 100, 1}, {0, 103, 100, 100, 1}}, {0, 0, 100, 100, 1}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseMonitorForWindow(c.monitors, c.window), c.expected) << c.what;
}

TEST(XrandrQueries, NoDisplayGivesDefaults) {
    setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(getMaxDisplayRefreshRate(), 30);
    std::int32_t width = -1, height = -1;
    EXPECT_FALSE(getOutputModeSize("screen", width, height));
    getWindowMonitorModeSize(1, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST(XrandrQueries, AgainstXvfb) {
    orvo_test::XvfbDisplay x("1600x900x24");
    if (!x.ok()) GTEST_SKIP() << x.error();
    x.exportDisplay();

    // Xvfb's only mode has no dot clock, so the floor of 30 Hz holds.
    EXPECT_EQ(getMaxDisplayRefreshRate(), 30);
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(getOutputModeSize("screen", width, height));
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 900);
    EXPECT_FALSE(getOutputModeSize("Screen", width, height));
    EXPECT_FALSE(getOutputModeSize("", width, height));

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 50, 300, 200, 0, 0, 0);
    XSync(display, False);
    WindowMonitorGeometry geometry;
    ASSERT_TRUE(findWindowMonitor(window, geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_EQ(geometry.width, 1600);
    EXPECT_EQ(geometry.height, 900);
    EXPECT_EQ(geometry.modeWidth, 1600);
    EXPECT_EQ(geometry.modeHeight, 900);
    width = height = 0;
    getWindowMonitorModeSize(window, width, height);
    EXPECT_EQ(width, 1600);
    XDestroyWindow(display, window);
    XSync(display, False);

    // A window that is gone by the time of the query is a failure, not the
    // end of the program.
    geometry = WindowMonitorGeometry{};
    geometry.x = -7;
    EXPECT_FALSE(findWindowMonitor(window, geometry));
    EXPECT_EQ(geometry.x, -7) << "left untouched";
    width = height = -1;
    getWindowMonitorModeSize(window, width, height);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    XCloseDisplay(display);
}

}  // namespace
