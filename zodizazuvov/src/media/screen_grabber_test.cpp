// The X11 grabber against a real X server.
#include "media/screen_grabber.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/xvfb_display.h"
#include "zodizazuvov/tests/engine_test_support.h"

namespace zodizazuvov::media {
namespace {

// A grab after the first reads only what changed (and says where); the
// picture it keeps up to date equals a whole read of the screen.
TEST(ScreenGrab, AGrabReadsOnlyWhatChangedAndStillEqualsAWholeRead) {
    orvo_test::XvfbDisplay display("640x480x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::XClient desk(display.name());
    ScreenGrabber::Options options;
    options.displayName = display.name();
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    const Rect whole{0, 0, 640, 480};
    const Rect first = grabber.lastChange(picture);
    EXPECT_TRUE(first.x == 0 && first.y == 0 && first.width == 640 && first.height == 480);
    struct Case {
        const char* name;
        std::vector<Rect> fills;
    };
    const Case cases[] = {{"inside one tile", {{10, 10, 5, 5}}},
                          {"across tile borders", {{60, 60, 80, 70}}},
                          {"at the far corner", {{630, 470, 10, 10}}},
                          {"two apart", {{0, 0, 3, 3}, {600, 400, 7, 9}}}};
    std::uint32_t colour = 0x102030;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect expected;
        for (const Rect& r : c.fills) {
            desk.fill(colour += 0x050505, r.x, r.y, r.width, r.height);
            expected = expected.united(r);
        }
        ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        const Rect changed = grabber.lastChange(picture);
        EXPECT_EQ(changed.united(expected).width, changed.width) << "the change lies inside what was read";
        EXPECT_EQ(changed.united(expected).height, changed.height);
        EXPECT_LT(changed.width * changed.height, whole.width * whole.height);
        ScreenGrabber fresh(options);
        Picture reference;
        ASSERT_EQ(fresh.open(), FrameSource::Status::kOk);
        ASSERT_EQ(fresh.grab(reference), FrameSource::Status::kOk);
        EXPECT_TRUE(picture.pixels == reference.pixels);
        // Where the pixels land, by a plain read of the screen: at each
        // fill's corners, and beside them.
        for (const Rect& r : c.fills) {
            for (const auto& [x, y] : {std::pair{r.x, r.y}, std::pair{r.x + r.width - 1, r.y + r.height - 1},
                                       std::pair{r.x - 1, r.y}, std::pair{r.x + r.width, r.y + r.height - 1}}) {
                if (x < 0 || y < 0 || x >= whole.width || y >= whole.height) continue;
                std::uint32_t grabbed;
                std::memcpy(&grabbed, picture.row(y) + x * 4, 4);
                EXPECT_EQ(grabbed & 0xffffff, desk.pixel(x, y)) << x << "," << y;
            }
        }
    }
    // Nothing drawn: nothing read.
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    EXPECT_TRUE(grabber.lastChange(picture).empty());
    // A window on the screen is part of the monitor's picture.
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const std::uint32_t window = xcb_generate_id(x);
    const std::uint32_t background = 0x00a0b0c0;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 300, 300, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    xcb_map_window(x, window);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    desk.fill(0x00c0b0a0, 10, 10, 20, 20, window);
    ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    for (const auto& [px, py] : {std::pair{320, 320}, std::pair{350, 350}}) {
        std::uint32_t grabbed;
        std::memcpy(&grabbed, picture.row(py) + px * 4, 4);
        EXPECT_EQ(grabbed & 0xffffff, desk.pixel(px, py)) << px << "," << py;
    }
    EXPECT_EQ(desk.pixel(320, 320), 0xc0b0a0u);
    xcb_disconnect(x);
}

// A server that cannot attach this process's memory sends the pixels in
// replies: the grab still shows the screen.
TEST(ScreenGrab, AServerWithoutOurSegmentsStillGivesTheScreen) {
    zodizazuvov::testing::XvfbWithoutOurSegments display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    zodizazuvov::testing::XClient desk(display.name());
    ASSERT_TRUE(desk.ok());
    desk.fill(0x336699, 10, 20, 30, 40);
    desk.fill(0xaa5500, 300, 230, 20, 10);  // to the last row and column
    ScreenGrabber::Options options;
    options.displayName = display.name();
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    ASSERT_EQ(picture.width, 320);
    ASSERT_EQ(picture.height, 240);
    auto grabbed = [&](int x, int y) {
        std::uint32_t value;
        std::memcpy(&value, picture.row(y) + x * 4, 4);
        return value & 0xffffff;
    };
    EXPECT_EQ(grabbed(10, 20), 0x336699u);
    EXPECT_EQ(grabbed(39, 59), 0x336699u);
    EXPECT_EQ(grabbed(40, 59), desk.pixel(40, 59));
    EXPECT_NE(grabbed(40, 59), 0x336699u);
    EXPECT_EQ(grabbed(319, 239), 0xaa5500u);
    EXPECT_EQ(grabbed(300, 230), 0xaa5500u);

    // The refused segment is given up: later grabs read through replies too.
    desk.fill(0x11cc22, 100, 100, 5, 5);
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    EXPECT_EQ(grabbed(100, 100), 0x11cc22u);
    EXPECT_EQ(grabbed(10, 20), 0x336699u);
}

// A server without shared memory or XFIXES (a minimal or forwarded one): the
// grabber opens without them and reads the screen through replies.
TEST(ScreenGrab, AServerWithoutSharedMemoryOrFixesStillGivesTheScreen) {
    orvo_test::XvfbDisplay display("320x240x24", {"-extension", "MIT-SHM", "-extension", "XFIXES"});
    if (!display.ok()) GTEST_SKIP() << display.error();
    zodizazuvov::testing::XClient desk(display.name());
    ASSERT_TRUE(desk.ok());
    desk.fill(0x336699, 10, 20, 30, 40);
    ScreenGrabber::Options options;
    options.displayName = display.name();
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    for (int grab = 0; grab < 2; ++grab) {
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk) << grab;
        ASSERT_EQ(picture.width, 320);
        std::uint32_t value;
        std::memcpy(&value, picture.row(20) + 10 * 4, 4);
        EXPECT_EQ(value & 0xffffff, 0x336699u) << grab;
    }
}

// Without RandR's monitors (a RandR older than 1.5 answers the monitor list
// with an error; a server without RandR would close the connection of a
// request) the whole screen is monitor 0, and no other monitor, by index or
// by name, exists.
void expectTheWholeScreenAsMonitorZero(const std::string& displayName) {
    const struct {
        const char* name;
        ScreenGrabber::Target target;
        int monitor;
        const char* monitorName;
        FrameSource::Status expected;
    } cases[] = {{"monitor 0", ScreenGrabber::Target::kMonitor, 0, "", FrameSource::Status::kOk},
                 {"monitor 1", ScreenGrabber::Target::kMonitor, 1, "", FrameSource::Status::kLost},
                 {"the screen's monitor by name", ScreenGrabber::Target::kNamedMonitor, 0, "screen",
                  FrameSource::Status::kLost}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenGrabber::Options options;
        options.displayName = displayName;
        options.target = c.target;
        options.monitor = c.monitor;
        options.monitorName = c.monitorName;
        ScreenGrabber grabber(options);
        ASSERT_EQ(grabber.open(), c.expected);
        if (c.expected != FrameSource::Status::kOk) continue;
        Picture picture;
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        EXPECT_EQ(picture.width, 320);
        EXPECT_EQ(picture.height, 240);
        std::uint32_t corner;
        std::memcpy(&corner, picture.row(239) + 319 * 4, 4);
        EXPECT_EQ(corner & 0xffffff, 0xaa5500u);
    }
}

TEST(ScreenGrab, AServerWithoutRandrMonitorsGivesTheWholeScreenAsMonitorZero) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::RandrWithoutMonitors server(display.number());
    ASSERT_TRUE(server.ok()) << server.error();
    zodizazuvov::testing::XClient desk(display.name());
    ASSERT_TRUE(desk.ok());
    desk.fill(0xaa5500, 300, 230, 20, 10);  // to the last row and column
    expectTheWholeScreenAsMonitorZero(server.name());
}

TEST(ScreenGrab, AServerWithoutRandrGivesTheWholeScreenAsMonitorZero) {
    orvo_test::XvfbDisplay display("320x240x24", {"-extension", "RANDR"});
    if (!display.ok()) GTEST_SKIP() << display.error();
    zodizazuvov::testing::XClient desk(display.name());
    ASSERT_TRUE(desk.ok());
    desk.fill(0xaa5500, 300, 230, 20, 10);
    expectTheWholeScreenAsMonitorZero(display.name());
}

// The sender grabs into two pictures in turn (the encoder keeps the one
// sent last): each grab still equals a whole read, what it says changed is
// measured from the picture the grab before returned, and a picture the
// grabber never filled is read whole.
TEST(ScreenGrab, PicturesGrabbedIntoInTurnEachEqualAWholeRead) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::XClient desk(display.name());
    ScreenGrabber::Options options;
    options.displayName = display.name();
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    auto wholeRead = [&] {
        ScreenGrabber fresh(options);
        Picture reference;
        EXPECT_EQ(fresh.open(), FrameSource::Status::kOk);
        EXPECT_EQ(fresh.grab(reference), FrameSource::Status::kOk);
        return reference;
    };
    Picture pictures[2];
    Picture previous;  // what the grab before returned
    const Rect fills[] = {{10, 10, 50, 50}, {200, 150, 30, 30}, {10, 10, 50, 50}, {100, 0, 5, 240}, {0, 0, 0, 0}};
    std::uint32_t colour = 0x204060;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("grab " + std::to_string(i));
        const Rect& fill = fills[i];
        if (!fill.empty()) {
            desk.fill(colour += 0x030303, fill.x, fill.y, fill.width, fill.height);
            ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
        }
        Picture& picture = pictures[i % 2];
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        EXPECT_TRUE(picture.pixels == wholeRead().pixels);
        const Rect changed = grabber.lastChange(picture);
        if (i < 2) {
            EXPECT_EQ(changed.width * changed.height, 320 * 240) << "a picture first grabbed into is read whole";
        } else {
            EXPECT_LT(changed.width * changed.height, 320 * 240);
            // Outside what it says changed, the picture equals the one before.
            for (int y = 0; y < picture.height; ++y) {
                for (int x = 0; x < picture.width; ++x) {
                    const bool inside = x >= changed.x && x < changed.x + changed.width && y >= changed.y &&
                                        y < changed.y + changed.height;
                    if (!inside && std::memcmp(picture.row(y) + x * 4, previous.row(y) + x * 4, 4) != 0) {
                        FAIL() << "changed outside the area said at " << x << "," << y;
                    }
                }
            }
        }
        previous = picture;
    }
    // A picture the grabber never filled is read whole, even unchanged.
    Picture stranger;
    stranger.resize(320, 240);
    ASSERT_EQ(grabber.grab(stranger), FrameSource::Status::kOk);
    EXPECT_TRUE(stranger.pixels == wholeRead().pixels);
}

// A window is a capture target only while it is viewable: one never mapped,
// or mapped under a parent that is not, is refused at once.
TEST(ScreenGrab, AWindowIsATargetOnlyWhileViewable) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const auto window = [&](xcb_window_t parent, bool mapped) {
        const xcb_window_t id = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, id, parent, 10, 10, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        if (mapped) xcb_map_window(x, id);
        return id;
    };
    const xcb_window_t shown = window(screen->root, true);
    const xcb_window_t unmapped = window(screen->root, false);
    const xcb_window_t hiddenParent = window(screen->root, false);
    const xcb_window_t underHidden = window(hiddenParent, true);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    const struct {
        const char* name;
        xcb_window_t window;
        FrameSource::Status expected;
    } cases[] = {{"mapped", shown, FrameSource::Status::kOk},
                 {"never mapped", unmapped, FrameSource::Status::kLost},
                 {"mapped under an unmapped parent", underHidden, FrameSource::Status::kLost}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenGrabber::Options options;
        options.displayName = display.name();
        options.target = ScreenGrabber::Target::kWindow;
        options.window = c.window;
        ScreenGrabber grabber(options);
        EXPECT_EQ(grabber.open(), c.expected);
    }
    xcb_disconnect(x);
}

// A window reaching past an edge of the screen is grabbed at its own size:
// the part on the screen shows, from its first column and row on, and the
// part off it stays black.
TEST(ScreenGrab, AWindowPartlyOffTheScreenKeepsItsSizeAndOnlyItsPartOnTheScreenShows) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const int width = 120;
    const int height = 80;
    const std::uint32_t background = 0x0040c080;
    const xcb_window_t window = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    xcb_map_window(x, window);
    const struct {
        const char* name;
        int x, y;
        Rect shown;  // in the window's coordinates
    } cases[] = {{"past the left edge", -30, 20, {30, 0, 90, 80}},
                 {"one pixel past the left and top edges", -1, -1, {1, 1, 119, 79}},
                 {"past the top edge", 40, -25, {0, 25, 120, 55}},
                 {"past the right and bottom edges", 250, 200, {0, 0, 70, 40}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t position[] = {static_cast<std::uint32_t>(c.x), static_cast<std::uint32_t>(c.y)};
        xcb_configure_window(x, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
        xcb_clear_area(x, 0, window, 0, 0, 0, 0);
        std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        ScreenGrabber::Options options;
        options.displayName = display.name();
        options.target = ScreenGrabber::Target::kWindow;
        options.window = window;
        ScreenGrabber grabber(options);
        ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
        Picture picture;
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        const auto at = [&](int px, int py) {
            std::uint32_t grabbed;
            std::memcpy(&grabbed, picture.row(py) + px * 4, 4);
            return grabbed & 0xffffff;
        };
        const Rect& s = c.shown;
        for (const auto& [px, py] : {std::pair{s.x, s.y}, std::pair{s.x + s.width - 1, s.y + s.height - 1}}) {
            EXPECT_EQ(at(px, py), background) << px << "," << py;
        }
        for (const auto& [px, py] : {std::pair{s.x - 1, s.y}, std::pair{s.x, s.y - 1},
                                     std::pair{s.x + s.width, s.y}, std::pair{s.x, s.y + s.height}}) {
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            EXPECT_EQ(at(px, py), 0u) << px << "," << py;
        }
    }
    xcb_disconnect(x);
}

// A cursor over the screen's far corner is drawn only where the picture is:
// what the grab says changed is where the cursor was and is, and never
// reaches past the picture's edges.
TEST(ScreenGrab, ACursorAtTheFarCornerChangesNothingPastThePicture) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    ScreenGrabber::Options options;
    options.displayName = display.name();
    options.drawCursor = true;
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    xcb_warp_pointer(x, XCB_NONE, screen->root, 0, 0, 0, 0, 318, 238);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    const Rect changed = grabber.lastChange(picture);
    ASSERT_FALSE(changed.empty());
    EXPECT_LE(changed.x + changed.width, 320);
    EXPECT_LE(changed.y + changed.height, 240);
    EXPECT_GT(changed.x + changed.width, 318) << "the cursor is drawn at the corner";
    EXPECT_GT(changed.y + changed.height, 238);
    EXPECT_GT(changed.x, 0) << "not the whole picture";
    EXPECT_GT(changed.y, 0);
    xcb_disconnect(x);
}

// The server's cursor is black and white and has no partly covering
// pixels: drawn over one colour, every channel of each pixel under it is the
// cursor's or the colour's.
TEST(ScreenGrab, TheCursorIsDrawnOverThePictureInEachColourChannel) {
    orvo_test::XvfbDisplay display("320x240x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::XClient desk(display.name());
    constexpr std::uint32_t kBackground = 0x406080;
    desk.fill(kBackground, 0, 0, 320, 240);
    xcb_connection_t* x = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(x), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    xcb_warp_pointer(x, XCB_NONE, screen->root, 0, 0, 0, 0, 100, 100);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    ScreenGrabber::Options options;
    options.displayName = display.name();
    options.drawCursor = true;
    ScreenGrabber grabber(options);
    ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
    Picture picture;
    ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
    int black = 0;
    int white = 0;
    int mixed = 0;
    for (int y = 68; y < 132; ++y) {
        for (int px = 68; px < 132; ++px) {
            std::uint32_t grabbed;
            std::memcpy(&grabbed, picture.row(y) + px * 4, 4);
            grabbed &= 0xffffff;
            black += grabbed == 0;
            white += grabbed == 0xffffff;
            if (grabbed != kBackground && grabbed != 0 && grabbed != 0xffffff && mixed++ == 0) {
                ADD_FAILURE() << "first mixed pixel " << std::hex << grabbed << " at " << std::dec << px << "," << y;
            }
        }
    }
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(black, 0) << "the cursor is drawn";
    EXPECT_GT(white, 0);
    xcb_disconnect(x);
}

// A screen exactly at its size limits is grabbed as it is, only what changed
// read again; one pixel past a limit on either side shrinks the picture.
TEST(ScreenGrab, AScreenAtItsLimitsKeepsItsSizeAndOnePixelPastOneShrinksIt) {
    orvo_test::XvfbDisplay display("320x200x24");
    ASSERT_TRUE(display.ok());
    zodizazuvov::testing::XClient desk(display.name());
    struct Case {
        const char* name;
        int maxWidth, maxHeight;
        int wantWidth, wantHeight;
        bool readsOnlyChanges;
    };
    const Case cases[] = {
        {"at both limits", 320, 200, 320, 200, true},
        {"one pixel past the width limit", 319, 200, 319, 199, false},
        {"one pixel past the height limit", 320, 199, 318, 199, false},
    };
    std::uint32_t colour = 0x203040;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenGrabber::Options options;
        options.displayName = display.name();
        options.maxWidth = c.maxWidth;
        options.maxHeight = c.maxHeight;
        ScreenGrabber grabber(options);
        ASSERT_EQ(grabber.open(), FrameSource::Status::kOk);
        Picture picture;
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        EXPECT_EQ(picture.width, c.wantWidth);
        EXPECT_EQ(picture.height, c.wantHeight);
        desk.fill(colour += 0x060606, 10, 10, 4, 4);
        ASSERT_EQ(grabber.waitForChange(5000), FrameSource::Wait::kChanged);
        ASSERT_EQ(grabber.grab(picture), FrameSource::Status::kOk);
        const Rect changed = grabber.lastChange(picture);
        if (c.readsOnlyChanges) {
            EXPECT_LT(changed.width * changed.height, c.wantWidth * c.wantHeight);
            std::uint32_t grabbed;
            std::memcpy(&grabbed, picture.row(11) + 11 * 4, 4);
            EXPECT_EQ(grabbed & 0xffffff, colour & 0xffffff);
        } else {
            EXPECT_EQ(changed.width, c.wantWidth) << "a shrunk picture changes whole";
            EXPECT_EQ(changed.height, c.wantHeight);
        }
    }
}

// A picture is shrunk only along a side that has a limit, its aspect kept;
// a side with no limit never caps the other (a portrait screen with only a
// width limit above its own width keeps its height).
TEST(FitPicture, ShrinksOnlyToTheLimitsGivenAndKeepsTheAspect) {
    struct Case {
        const char* name;
        int width, height, maxWidth, maxHeight;
        int wantWidth, wantHeight;
    };
    const Case cases[] = {
        {"no limits", 320, 200, 0, 0, 320, 200},
        {"at both limits", 320, 200, 320, 200, 320, 200},
        {"at the width limit, height free", 320, 200, 320, 0, 320, 200},
        {"at the height limit, width free", 320, 200, 0, 200, 320, 200},
        {"one pixel past the width limit", 320, 200, 319, 200, 319, 199},
        {"one pixel past the height limit", 320, 200, 320, 199, 318, 199},
        {"a width limit of one", 2, 400, 1, 0, 1, 200},
        {"a height limit of one", 400, 2, 0, 1, 200, 1},
        {"portrait, wide width limit only", 200, 600, 400, 0, 200, 600},
        {"landscape, tall height limit only", 600, 200, 0, 400, 600, 200},
        {"width limit shrinks both sides", 400, 200, 200, 0, 200, 100},
        {"height limit shrinks both sides", 200, 400, 0, 100, 50, 100},
        {"the tighter limit wins", 400, 400, 200, 100, 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture full;
        full.resize(c.width, c.height);
        const std::uint8_t* const pixels = full.pixels.data();
        Picture out;
        fitPicture(full, c.maxWidth, c.maxHeight, out);
        // A picture within its limits is handed over as it is, not copied.
        EXPECT_EQ(out.pixels.data() == pixels, c.wantWidth == c.width && c.wantHeight == c.height);
        EXPECT_EQ(out.width, c.wantWidth);
        EXPECT_EQ(out.height, c.wantHeight);
        EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(c.wantWidth) * c.wantHeight * 4);
    }
}

}  // namespace
}  // namespace zodizazuvov::media
