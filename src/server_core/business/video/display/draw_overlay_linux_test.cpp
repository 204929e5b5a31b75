#include "server_core/business/video/display/draw_overlay_linux.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>

#include "tests/support/child_process.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

namespace host {
namespace {

using Rect = shared::streaming::ScreenSource::Rect;

shared::streaming::ScreenSource screen(std::int32_t id, Rect rect) {
    shared::streaming::ScreenSource s;
    s.id = id;
    s.current = rect;
    return s;
}

TEST(DrawOverlayGeometry, RefusesEmptyAndOverlappingScreens) {
    const std::vector<shared::streaming::ScreenSource> screens = {screen(1, {0, 0, 640, 480, 640, 480}),
                                                                  screen(2, {640, 0, 640, 480, 640, 480}),
                                                                  screen(3, {0, 0, 640, 480, 640, 480})};
    EXPECT_EQ(DrawOverlay::checkScreenGeometry(screens[1].current, screens, 2), "") << "touching is no overlap";
    EXPECT_EQ(DrawOverlay::checkScreenGeometry(screens[0].current, screens, 1), "overlapping_outputs") << "mirrored";
    EXPECT_EQ(DrawOverlay::checkScreenGeometry({0, 0, 0, 480, 640, 480}, screens, 9), "invalid_screen_geometry");
}

// The overlay on Xvfb (640x480, black root) with xcompmgr as the compositing manager.
class DrawOverlayX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_.ok()) GTEST_SKIP() << x_.error();
        x_.exportDisplay();
        setenv("XDG_SESSION_TYPE", "x11", 1);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
        unsetenv("XDG_SESSION_TYPE");
    }

    bool startCompositor() {
        compositor_ = std::make_unique<orvo_test::BackgroundProcess>(std::vector<std::string>{"xcompmgr"});
        const Atom selection = XInternAtom(display_, "_NET_WM_CM_S0", False);
        return orvo_test::waitFor([&] { return XGetSelectionOwner(display_, selection) != None; });
    }

    unsigned long rootPixel(int x, int y) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    orvo_test::XvfbDisplay x_{"640x480x24", {"-br"}};
    Display* display_ = nullptr;
    std::unique_ptr<orvo_test::BackgroundProcess> compositor_;
    const Rect whole_{0, 0, 640, 480, 640, 480};
};

TEST_F(DrawOverlayX11Test, RefusalsWithoutACompositorKeepTheStrokes) {
    auto overlay = DrawOverlay::create();
    setenv("XDG_SESSION_TYPE", "wayland", 1);
    EXPECT_FALSE(overlay->enableForScreen(whole_, 1));
    EXPECT_EQ(overlay->lastFailureReason(), "wayland_unsupported");
    setenv("XDG_SESSION_TYPE", "x11", 1);
    EXPECT_FALSE(overlay->enableForScreen(whole_, 1));
    EXPECT_EQ(overlay->lastFailureReason(), "no_compositor");
    EXPECT_FALSE(overlay->isEnabled());
    EXPECT_FALSE(overlay->appendPoint(1, 1, 0xFFFFFFFF, 0.5f, 0.5f, 3)) << "nothing to draw into";
}

TEST_F(DrawOverlayX11Test, AStrokeShowsInTheRootWindowAndClears) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    EXPECT_FALSE(overlay->enableForScreen({600, 0, 100, 100, 100, 100}, 2));
    EXPECT_EQ(overlay->lastFailureReason(), "screen_outside_x11_root");

    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << "unchanged geometry";
    EXPECT_EQ(overlay->windowCount(), 1u);
    // What the compositor shows through the transparent window: xcompmgr
    // paints a grey background (the root has no picture) once it composites
    // the new window, some time after the map.
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(5, 5) != 0; }));
    const unsigned long background = rootPixel(5, 5);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));
    for (float x : {0.1f, 0.5f, 0.9f}) ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, x, 0.5f, 9));
    ASSERT_TRUE(overlay->redraw(1));
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0xFF0000; }))
        << std::hex << rootPixel(320, 240);
    EXPECT_EQ(rootPixel(320, 200), background) << "the line is 9 pixels wide";

    overlay->eraseStroke(7, std::nullopt);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));

    // Hidden while locked, shown again after.
    ASSERT_TRUE(overlay->appendPoint(1, 8, 0xFF00FF00, 0.5f, 0.5f, 20));
    overlay->redraw(1);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0x00FF00; }));
    EXPECT_TRUE(overlay->hideForLock());
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));
    EXPECT_TRUE(overlay->showAfterUnlock());
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0x00FF00; }));

    overlay->disable();
    EXPECT_FALSE(overlay->isEnabled());
    EXPECT_EQ(overlay->windowCount(), 0u);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));
}

// A screen cairo cannot draw on (its logical width is past what cairo takes
// for an X drawable) fails the whole overlay: the other screens' windows and
// strokes go with it.
TEST_F(DrawOverlayX11Test, AScreenCairoCannotDrawOnTearsDownTheOthers) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 480, 320, 480}, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(5, 5) != 0; }));
    const unsigned long background = rootPixel(5, 5);
    ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.5f, 0.5f, 20));
    ASSERT_TRUE(overlay->redraw(1));
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(160, 240) == 0xFF0000; }));

    EXPECT_FALSE(overlay->enableForScreen({320, 0, 320, 480, 40000, 480}, 2));
    EXPECT_EQ(overlay->lastFailureReason(), "cairo_surface_unavailable");
    EXPECT_FALSE(overlay->isEnabled());
    EXPECT_EQ(overlay->windowCount(), 0u);
    EXPECT_FALSE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.6f, 0.5f, 20));
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(160, 240) == background; }))
        << "the first screen's stroke is gone";
}

// What one controller can make the server keep: strokes per screen and
// points per stroke, each up to its bound and not one more.
TEST_F(DrawOverlayX11Test, StrokesAndPointsStopAtTheirBounds) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    for (std::uint32_t stroke = 1; stroke <= DrawOverlay::kMaxStrokesPerScreen; ++stroke) {
        ASSERT_TRUE(overlay->appendPoint(1, stroke, 0xFFFF0000, 0.5f, 0.5f, 3)) << stroke;
    }
    const auto past = static_cast<std::uint32_t>(DrawOverlay::kMaxStrokesPerScreen + 1);
    EXPECT_FALSE(overlay->appendPoint(1, past, 0xFFFF0000, 0.5f, 0.5f, 3)) << "one stroke too many";
    EXPECT_TRUE(overlay->appendPoint(1, 1, 0xFFFF0000, 0.6f, 0.5f, 3)) << "a kept stroke still grows";
    overlay->eraseStroke(1, 1);
    EXPECT_TRUE(overlay->appendPoint(1, past, 0xFFFF0000, 0.5f, 0.5f, 3)) << "an erased stroke gives its place";

    std::size_t points = 1;
    while (points < DrawOverlay::kMaxPointsPerStroke) {
        ASSERT_TRUE(overlay->appendPoint(1, past, 0xFFFF0000, 0.5f, 0.5f, 3)) << points;
        ++points;
    }
    EXPECT_FALSE(overlay->appendPoint(1, past, 0xFFFF0000, 0.5f, 0.5f, 3)) << "one point too many";
    overlay->disable();
}

}  // namespace
}  // namespace host
