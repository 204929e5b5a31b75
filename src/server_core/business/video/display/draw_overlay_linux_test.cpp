#include "server_core/business/video/display/draw_overlay_linux.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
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

// Screens meet or overlap in pixels: a scaled screen reaches as far as its
// pixel size, and a wide screen reaches down only as far as its height.
TEST(DrawOverlayGeometry, ScreensOverlapByTheirPixelSizesOnEachAxis) {
    struct Case {
        const char* name;
        Rect rect;
        Rect other;
        const char* expected;
    };
    const Case cases[] = {
        {"scaled screen reaches the next in pixels", {0, 0, 1280, 720, 2560, 1440}, {2000, 0, 1920, 1080, 1920, 1080},
         "overlapping_outputs"},
        {"the next reaches into a scaled one", {2000, 0, 1920, 1080, 1920, 1080}, {0, 0, 1280, 720, 2560, 1440},
         "overlapping_outputs"},
        {"below a wide screen", {0, 0, 640, 480, 640, 480}, {0, 500, 640, 480, 640, 480}, ""},
        {"above a wide screen", {0, 500, 640, 480, 640, 480}, {0, 0, 640, 480, 640, 480}, ""},
        {"a screen scaled in height reaches down in pixels", {0, 0, 640, 240, 640, 480}, {0, 300, 640, 480, 640, 480},
         "overlapping_outputs"},
        {"no pixel width", {0, 0, 640, 480, 0, 480}, {5000, 0, 640, 480, 640, 480}, "invalid_screen_geometry"},
        {"no pixel height", {0, 0, 640, 480, 640, 0}, {5000, 0, 640, 480, 640, 480}, "invalid_screen_geometry"},
        {"no height", {0, 0, 640, 0, 640, 480}, {5000, 0, 640, 480, 640, 480}, "invalid_screen_geometry"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DrawOverlay::checkScreenGeometry(c.rect, {screen(1, c.rect), screen(2, c.other)}, 1), c.expected)
            << c.name;
    }
}

// The overlay on Xvfb (640x480, black root) with xcompmgr as the compositing manager.
class DrawOverlayX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!x_.ok()) GTEST_SKIP() << x_.error();
        x_.exportDisplay();
        sessionType_.emplace("XDG_SESSION_TYPE", "x11");
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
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

    // The _NET_WM_STATE of each top-level window that has one, as the X
    // server holds it: its type and the atoms in it.
    struct WmState {
        ::Window window = 0;
        Atom type = None;
        std::vector<Atom> atoms;
    };
    std::vector<WmState> topLevelWmStates() {
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        std::vector<WmState> states;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return states;
        for (unsigned i = 0; i < count; ++i) {
            WmState found;
            found.window = children[i];
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, children[i], state, 0, 64, False, AnyPropertyType, &found.type, &format,
                                   &items, &after, &data) == Success &&
                found.type != None) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                if (format == 32) found.atoms.assign(values, values + items);
                states.push_back(found);
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
        return states;
    }

    std::optional<orvo_test::ScopedEnvironment> sessionType_;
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
    for (const Rect& empty : {Rect{0, 0, 0, 480, 640, 480}, Rect{0, 0, 640, 0, 640, 480},
                              Rect{0, 0, 640, 480, 0, 480}, Rect{0, 0, 640, 480, 640, 0}}) {
        EXPECT_FALSE(overlay->enableForScreen(empty, 1));
        EXPECT_EQ(overlay->lastFailureReason(), "invalid_screen_geometry")
            << empty.width << "x" << empty.height << " " << empty.pixelWidth << "x" << empty.pixelHeight;
    }
}

TEST_F(DrawOverlayX11Test, AStrokeShowsInTheRootWindowAndClears) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    for (const Rect& outside : {Rect{600, 0, 100, 100, 100, 100}, Rect{0, 400, 100, 100, 100, 100},
                                Rect{-1, 0, 100, 100, 100, 100}, Rect{0, -1, 100, 100, 100, 100}}) {
        EXPECT_FALSE(overlay->enableForScreen(outside, 2));
        EXPECT_EQ(overlay->lastFailureReason(), "screen_outside_x11_root") << outside.left << "," << outside.top;
    }

    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << "unchanged geometry";
    EXPECT_EQ(overlay->windowCount(), 1u);
    // Kept above other windows: a window manager reads the state only as
    // a list of atoms.
    std::vector<WmState> states;
    ASSERT_TRUE(orvo_test::waitFor([&] { return (states = topLevelWmStates()).size() == 1; })) << states.size();
    EXPECT_EQ(states[0].type, XA_ATOM);
    EXPECT_EQ(states[0].atoms, std::vector<Atom>{XInternAtom(display_, "_NET_WM_STATE_ABOVE", False)});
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
    for (int x : {64, 576}) {
        EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(x, 240) == 0xFF0000; }))
            << "the line runs to its end at " << x << ": " << std::hex << rootPixel(x, 240);
    }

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

// What one controller can make the server keep: strokes per screen, up to
// their bound and not one more.
TEST_F(DrawOverlayX11Test, StrokesStopAtTheirBound) {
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
    overlay->disable();
}

// A redraw costs what it paints, so what the strokes of a screen paint is
// bounded: on these 320x480 screens a point paints the line's width squared
// and a segment its length times the width, a line thinner than 16 pixels
// counting as 16. Dots of the widest line, thinner ones, a line back and
// forth across the screen and a stroke widened at its end each stop at the
// bound, each screen on its own; an erased stroke or a clear gives its
// pixels back.
TEST_F(DrawOverlayX11Test, WhatTheStrokesOfAScreenPaintStopsAtItsBound) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 480, 320, 480}, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->enableForScreen({320, 0, 320, 480, 320, 480}, 2)) << overlay->lastFailureReason();
    const auto append = [&](std::int32_t screen, std::uint32_t stroke, std::size_t count, float width,
                            bool across) {
        for (std::size_t i = 0; i < count; ++i) {
            const float x = across ? ((i % 2) ? 1.f : 0.f) : 0.5f;
            if (!overlay->appendPoint(screen, stroke, 0xFFFF0000, x, 0.5f, width)) return i;
        }
        return count;
    };
    const auto bound = static_cast<std::size_t>(DrawOverlay::kMaxPaintedPixelsPerScreen);
    const std::size_t dots = bound / (64 * 64);
    EXPECT_EQ(append(1, 1, dots + 1, 64, false), dots) << "points of the widest line in one place";
    EXPECT_EQ(append(1, 2, 1, 64, false), 0u) << "nor another stroke's";
    EXPECT_EQ(append(2, 1, 1, 64, false), 1u) << "another screen paints on its own";
    const std::size_t left = bound - dots * 64 * 64;
    EXPECT_EQ(append(1, 2, left, 1, false), left / (16 * 16)) << "a thinner line counts as 16 pixels wide";

    overlay->clearAll();
    ASSERT_EQ(append(1, 1, dots / 2, 64, false), dots / 2);
    ASSERT_EQ(append(1, 2, dots, 64, false), dots - dots / 2);
    overlay->eraseStroke(1, 1);
    EXPECT_EQ(append(1, 3, dots, 64, false), dots / 2) << "the erased stroke's pixels, no more";
    overlay->eraseStroke(3, std::nullopt);
    EXPECT_EQ(append(1, 4, dots, 64, false), dots / 2) << "a stroke erased without naming its screen";

    overlay->clearAll();
    // The first point paints 16 x 16 pixels, each one after it 320 x 16 more.
    const std::size_t across = 1 + (bound - 16 * 16) / (16 * (320 + 16));
    EXPECT_EQ(append(1, 1, across + 1, 16, true), across);
    // Up and down the screen each point after the first paints 480 x 16 more.
    overlay->clearAll();
    const std::size_t down = 1 + (bound - 16 * 16) / (16 * (480 + 16));
    std::size_t drawn = 0;
    while (drawn <= down && overlay->appendPoint(1, 1, 0xFFFF0000, 0.5f, (drawn % 2) ? 1.f : 0.f, 16)) ++drawn;
    EXPECT_EQ(drawn, down);

    // The latest width is the whole stroke's: a wider last point counts all
    // of its points wider, a narrower one frees what they painted.
    overlay->clearAll();
    ASSERT_EQ(append(1, 1, dots, 16, false), dots);
    EXPECT_EQ(append(1, 1, 1, 64, false), 0u);
    overlay->clearAll();
    ASSERT_EQ(append(1, 1, dots, 64, false), dots);
    ASSERT_EQ(append(1, 1, 1, 16, false), 1u);
    EXPECT_EQ(append(1, 2, dots, 64, false), (bound - (dots + 1) * 16 * 16) / (64 * 64));
    overlay->disable();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 480, 320, 480}, 1)) << overlay->lastFailureReason();
    EXPECT_EQ(append(1, 1, dots + 1, 64, false), dots) << "switching drawing off drops what was painted";
    overlay->disable();
}

// A screen's window follows the screen when it moves or changes size, in
// pixels: the stroke is drawn again where the screen now is. A scaled screen
// (half as many logical as pixel columns) draws its lines half as wide.
TEST_F(DrawOverlayX11Test, TheWindowFollowsTheScreensPixelGeometry) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 240, 320, 240}, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(5, 5) != 0; }));
    const unsigned long background = rootPixel(5, 5);
    ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.5f, 0.5f, 20));
    ASSERT_TRUE(overlay->redraw(1));
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(160, 120) == 0xFF0000; }));
    struct Step {
        const char* name;
        Rect rect;
        int x, y;  // where the dot shows now
    };
    const Step steps[] = {
        {"taller", {0, 0, 320, 480, 320, 480}, 160, 240},
        {"shorter again", {0, 0, 320, 240, 320, 240}, 160, 120},
        {"moved down", {0, 240, 320, 240, 320, 240}, 160, 360},
        {"wider", {0, 240, 640, 240, 640, 240}, 320, 360},
        {"scaled: as wide in pixels as the root", {0, 0, 320, 360, 640, 480}, 320, 240},
    };
    int lastX = 160;
    int lastY = 120;
    for (const Step& step : steps) {
        ASSERT_TRUE(overlay->enableForScreen(step.rect, 1)) << step.name << ": " << overlay->lastFailureReason();
        EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(step.x, step.y) == 0xFF0000; }))
            << step.name << std::hex << " " << rootPixel(step.x, step.y);
        EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(lastX, lastY) == background; })) << step.name;
        lastX = step.x;
        lastY = step.y;
    }
    EXPECT_EQ(overlay->windowCount(), 1u);
    // 96 x 320 / 640: the 20 wide dot is 10 pixels across.
    EXPECT_EQ(rootPixel(320 + 3, 240), 0xFF0000u);
    EXPECT_EQ(rootPixel(320 + 7, 240), background);
    overlay->disable();

    // A window made for a scaled screen has its pixel size from the start.
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 360, 640, 480}, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.75f, 0.75f, 20));
    ASSERT_TRUE(overlay->redraw(1));
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(480, 360) == 0xFF0000; })) << std::hex << rootPixel(480, 360);
    overlay->disable();
}

// On a scaled screen (half as many logical as pixel columns) a line counts
// half as wide, and an erased stroke's pixels are counted back at that width.
TEST_F(DrawOverlayX11Test, AScaledScreensStrokesCountAtTheirPixelWidth) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 480, 640, 480}, 1)) << overlay->lastFailureReason();
    const auto dots = [&](std::uint32_t stroke, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!overlay->appendPoint(1, stroke, 0xFFFF0000, 0.5f, 0.5f, 64)) return i;
        }
        return count;
    };
    const std::size_t fit = static_cast<std::size_t>(DrawOverlay::kMaxPaintedPixelsPerScreen) / (32 * 32);
    ASSERT_EQ(dots(1, fit / 2), fit / 2);
    ASSERT_EQ(dots(2, 1), 1u);
    overlay->eraseStroke(2, 1);
    EXPECT_EQ(dots(3, fit), fit - fit / 2);
    overlay->disable();
}

// The scale holds down to one column on either side: a 64 wide line counts
// as 32 on a screen one logical column and two pixels wide, and as 128 on
// one two logical columns and one pixel wide.
TEST_F(DrawOverlayX11Test, OneColumnScreensCountTheirLinesAtThePixelWidth) {
    ASSERT_TRUE(startCompositor());
    const struct {
        Rect rect;
        std::size_t counted;
    } cases[] = {{{0, 0, 1, 480, 2, 480}, 32}, {{0, 0, 2, 480, 1, 480}, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counted);
        auto overlay = DrawOverlay::create();
        ASSERT_TRUE(overlay->enableForScreen(c.rect, 1)) << overlay->lastFailureReason();
        const std::size_t fit =
            static_cast<std::size_t>(DrawOverlay::kMaxPaintedPixelsPerScreen) / (c.counted * c.counted);
        std::size_t drawn = 0;
        while (drawn <= fit && overlay->appendPoint(1, 1, 0xFFFF0000, 0.5f, 0.5f, 64)) ++drawn;
        EXPECT_EQ(drawn, fit);
        overlay->disable();
    }
}

// A screen enabled while the overlay is hidden for a lock stays unmapped
// until the unlock.
TEST_F(DrawOverlayX11Test, AScreenAddedWhileLockedShowsOnlyAfterTheUnlock) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen({0, 0, 320, 480, 320, 480}, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->hideForLock());
    ASSERT_TRUE(overlay->enableForScreen({320, 0, 320, 480, 320, 480}, 2)) << overlay->lastFailureReason();
    const auto mapStates = [&] {
        std::vector<int> states;
        for (const WmState& state : topLevelWmStates()) {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display_, state.window, &attributes);
            states.push_back(attributes.map_state);
        }
        return states;
    };
    std::vector<int> states;
    ASSERT_TRUE(orvo_test::waitFor([&] { return (states = mapStates()).size() == 2; })) << states.size();
    EXPECT_EQ(states, (std::vector<int>{IsUnmapped, IsUnmapped}));
    ASSERT_TRUE(overlay->showAfterUnlock());
    EXPECT_TRUE(orvo_test::waitFor([&] { return mapStates() == std::vector<int>{IsViewable, IsViewable}; }));
    overlay->disable();
}

// Another client can destroy the overlay's window or end its connection
// (xkill does); neither may take the server down. A dropped connection is
// opened again by the next enable, and the strokes come back.
TEST_F(DrawOverlayX11Test, AnotherClientTakingTheWindowOrTheConnectionOnlyFailsTheOverlay) {
    ASSERT_TRUE(startCompositor());
    auto overlay = DrawOverlay::create();
    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(5, 5) != 0; }));
    const unsigned long background = rootPixel(5, 5);
    ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.5f, 0.5f, 20));
    ASSERT_TRUE(overlay->redraw(1));
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0xFF0000; }));

    std::vector<WmState> states = topLevelWmStates();
    ASSERT_EQ(states.size(), 1u);
    XDestroyWindow(display_, states[0].window);
    XSync(display_, False);
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));
    ASSERT_TRUE(overlay->appendPoint(1, 7, 0xFFFF0000, 0.6f, 0.5f, 20));
    overlay->redraw(1);
    overlay->hideForLock();
    overlay->showAfterUnlock();
    overlay->disable();

    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    ASSERT_TRUE(overlay->appendPoint(1, 8, 0xFF00FF00, 0.5f, 0.5f, 20));
    ASSERT_TRUE(overlay->redraw(1));
    ASSERT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0x00FF00; }));
    ASSERT_TRUE(orvo_test::waitFor([&] { return (states = topLevelWmStates()).size() == 1; }));
    XKillClient(display_, states[0].window);
    XSync(display_, False);
    EXPECT_TRUE(orvo_test::waitFor([&] { return !overlay->redraw(1); })) << "drawing into a dropped connection";
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == background; }));

    ASSERT_TRUE(overlay->enableForScreen(whole_, 1)) << overlay->lastFailureReason();
    EXPECT_TRUE(overlay->isEnabled());
    EXPECT_TRUE(orvo_test::waitFor([&] { return rootPixel(320, 240) == 0x00FF00; })) << "the stroke is back";
    overlay->disable();
}

}  // namespace
}  // namespace host
