// What the painter leaves in a real window of a private Xvfb, with the
// server reading the pixels from shared memory and without.
#include "media/window_painter.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/xvfb_display.h"
#include "zodizazuvov/tests/engine_test_support.h"

namespace zodizazuvov::media {
namespace {

constexpr std::uint32_t kWhite = 0xffffff;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kBlue = 0x204080;
constexpr std::uint32_t kRed = 0xc01010;

// A mapped white window of its own connection, read back pixel by pixel.
class TestWindow {
public:
    TestWindow(const std::string& display, int width, int height) : x_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(x_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
        id_ = xcb_generate_id(x_);
        const std::uint32_t values[] = {kWhite};
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        xcb_map_window(x_, id_);
        sync();
    }
    ~TestWindow() { xcb_disconnect(x_); }
    bool ok() const { return id_ != 0 && !xcb_connection_has_error(x_); }
    std::uint32_t id() const { return id_; }
    void sync() { std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr)); }
    std::uint32_t pixel(int x, int y) {
        sync();
        auto* image = xcb_get_image_reply(
            x_, xcb_get_image(x_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), 1, 1, ~0u),
            nullptr);
        if (!image) return 0xdeadbeef;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(image), 4);
        std::free(image);
        return value & 0xffffff;
    }

    // The pixel once it shows `expected`, or what it shows after five
    // seconds: the painter's requests travel on its own connection, so the
    // server may answer this one before it has drawn them.
    std::uint32_t pixelOnceItIs(int x, int y, std::uint32_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::uint32_t value = pixel(x, y);
        while (value != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            value = pixel(x, y);
        }
        return value;
    }

private:
    xcb_connection_t* x_;
    std::uint32_t id_ = 0;
};

void fill(Picture& picture, const Rect& area, std::uint32_t colour) {
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) std::memcpy(picture.row(y) + x * 4, &colour, 4);
    }
}

Picture solidPicture(int width, int height, std::uint32_t colour) {
    Picture picture;
    picture.resize(width, height);
    fill(picture, {0, 0, width, height}, colour);
    return picture;
}

RenderWindowState stateFor(std::uint32_t window, int width, int height, float scale, float moveX, float moveY,
                           std::uint64_t generation) {
    RenderWindowState state;
    state.windowId = window;
    state.size = {width, height};
    state.transform = {scale, scale, moveX, moveY, {}};
    state.generation = generation;
    return state;
}

TEST(WindowPainter, ADisplayThatCannotBeReachedIsNotOpened) {
    WindowPainter painter;
    EXPECT_FALSE(painter.open(":65530"));
    EXPECT_FALSE(painter.opened());
    const Picture picture = solidPicture(4, 4, kBlue);
    EXPECT_FALSE(painter.paint(picture, {0, 0, 4, 4}, stateFor(1, 4, 4, 1.f, 0.f, 0.f, 1)));
}

// A picture in shared memory is shown from there; the window around it is
// black, and all of it once the picture is moved out of sight.
TEST(WindowPainter, ASharedPictureMovedInsideTheWindowHasBlackAllAround) {
    orvo_test::XvfbDisplay display("800x700x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 640, 600);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    const Picture picture = solidPicture(512, 512, kBlue);  // large enough to lie in shared memory

    ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 640, 600, 1.f, 50.f, 40.f, 1)));
    struct Spot {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    const Spot spots[] = {
        {"picture's first pixel", 50, 40, kBlue}, {"picture's last pixel", 561, 551, kBlue},
        {"above", 300, 39, kBlack},               {"below", 300, 552, kBlack},
        {"left", 49, 300, kBlack},                {"right", 562, 300, kBlack},
        {"top left corner", 0, 0, kBlack},        {"bottom right corner", 639, 599, kBlack},
    };
    for (const Spot& s : spots) EXPECT_EQ(window.pixelOnceItIs(s.x, s.y, s.colour), s.colour) << s.name;

    ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 640, 600, 1.f, 700.f, 0.f, 2)));
    EXPECT_EQ(window.pixelOnceItIs(320, 300, kBlack), kBlack) << "moved out of the window";
    EXPECT_EQ(window.pixelOnceItIs(639, 0, kBlack), kBlack);
}

// Moved by one pixel, the picture leaves a line one pixel wide or high
// along the edge it moved away from, which is painted black.
TEST(WindowPainter, ASharedPictureMovedByOnePixelLeavesABlackLine) {
    orvo_test::XvfbDisplay display("800x700x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 514, 514);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    const Picture picture = solidPicture(512, 512, kBlue);
    struct Case {
        const char* name;
        float fromX, fromY;  // the picture then goes to (1, 1)
        int lineX, lineY;    // a pixel of the line it left
    };
    const Case cases[] = {
        {"top", 0.f, 0.f, 300, 0},
        {"left", 0.f, 0.f, 0, 300},
        {"bottom", 2.f, 2.f, 300, 513},
        {"right", 2.f, 2.f, 513, 300},
    };
    std::uint64_t generation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 514, 514, 1.f, c.fromX, c.fromY, generation++)));
        ASSERT_EQ(window.pixelOnceItIs(c.lineX, c.lineY, kBlue), kBlue);
        ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 514, 514, 1.f, 1.f, 1.f, generation++)));
        EXPECT_EQ(window.pixelOnceItIs(c.lineX, c.lineY, kBlack), kBlack);
        EXPECT_EQ(window.pixel(256, 256), kBlue);
    }
}

// Scaled, the window's columns past the picture's right edge and its rows
// below the picture's last are black, whatever the bytes behind the picture
// hold.
TEST(WindowPainter, AScaledPictureEndsInBlack) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    Picture picture = solidPicture(64, 65, kBlue);
    fill(picture, {0, 64, 64, 1}, kRed);
    picture.height = 64;  // the red row lies just past the picture
    ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 200, 150, 2.f, 0.f, 0.f, 1)));
    EXPECT_EQ(window.pixelOnceItIs(0, 0, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(127, 127, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(128, 10, kBlack), kBlack) << "right of the picture";
    EXPECT_EQ(window.pixelOnceItIs(10, 128, kBlack), kBlack) << "below the picture";
}

// Unscaled and moved, a picture kept outside shared memory shows its own
// columns and rows and black right next to each edge.
TEST(WindowPainter, AMovedPictureIsBlackRightNextToEachEdge) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    Picture picture = solidPicture(64, 48, kBlue);
    fill(picture, {0, 0, 1, 48}, kRed);  // the first column, which the next row starts with
    ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 200, 150, 1.f, 20.f, 30.f, 1)));
    struct Spot {
        const char* name;
        int x, y;
        std::uint32_t colour;
    };
    const Spot spots[] = {
        {"first column", 20, 30, kRed}, {"last column", 83, 77, kBlue}, {"right", 84, 30, kBlack},
        {"left", 19, 40, kBlack},       {"above", 40, 29, kBlack},      {"below", 40, 78, kBlack},
    };
    for (const Spot& s : spots) EXPECT_EQ(window.pixelOnceItIs(s.x, s.y, s.colour), s.colour) << s.name;
}

// A damaged strip is painted again alone, along each edge of the window.
TEST(WindowPainter, ADamagedStripAlongEachEdgeIsPaintedAgainAlone) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    Picture picture = solidPicture(200, 150, kBlue);
    const RenderWindowState state = stateFor(window.id(), 200, 150, 1.f, 0.f, 0.f, 1);
    ASSERT_TRUE(painter.paint(picture, {}, state));
    ASSERT_EQ(window.pixelOnceItIs(100, 75, kBlue), kBlue);
    struct Strip {
        const char* name;
        Rect damaged;
        int insideX, insideY;    // on the strip
        int outsideX, outsideY;  // next to it
    };
    const Strip strips[] = {
        {"top", {0, 0, 200, 2}, 100, 0, 100, 2},     {"bottom", {0, 148, 200, 2}, 100, 149, 100, 147},
        {"left", {0, 0, 2, 150}, 0, 75, 2, 75},      {"right", {198, 0, 2, 150}, 199, 75, 197, 75},
    };
    for (const Strip& s : strips) {
        SCOPED_TRACE(s.name);
        fill(picture, s.damaged, kRed);
        ASSERT_TRUE(painter.paint(picture, s.damaged, state));
        EXPECT_EQ(window.pixelOnceItIs(s.insideX, s.insideY, kRed), kRed);
        EXPECT_EQ(window.pixel(s.outsideX, s.outsideY), kBlue);
    }
}

// A damaged area that the transform moves partly out of the window is
// painted up to the window's edges, and only there.
TEST(WindowPainter, ADamagedAreaMovedPastAnEdgeIsPaintedUpToIt) {
    orvo_test::XvfbDisplay display("320x240x24");
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    struct Case {
        const char* name;
        float moveX, moveY;
        Rect damaged;            // in the picture
        int edgeX, edgeY;        // the window pixel at the damage's cut corner
        int outsideX, outsideY;  // next to the damage, inside the window
    };
    const Case cases[] = {
        {"top left", -50.f, -40.f, {40, 30, 20, 20}, 0, 0, 10, 10},
        {"bottom right", 50.f, 40.f, {140, 100, 20, 20}, 199, 149, 189, 139},
    };
    std::uint64_t generation = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture = solidPicture(200, 150, kBlue);
        const RenderWindowState state = stateFor(window.id(), 200, 150, 1.f, c.moveX, c.moveY, generation++);
        ASSERT_TRUE(painter.paint(picture, {}, state));
        ASSERT_EQ(window.pixelOnceItIs(100, 75, kBlue), kBlue);
        fill(picture, c.damaged, kRed);
        ASSERT_TRUE(painter.paint(picture, c.damaged, state));
        EXPECT_EQ(window.pixelOnceItIs(c.edgeX, c.edgeY, kRed), kRed);
        EXPECT_EQ(window.pixel(c.outsideX, c.outsideY), kBlue);
    }
}

// A server without the shared-memory extension is painted through requests;
// asking it for the extension's version would close the connection.
TEST(WindowPainter, AServerWithoutSharedMemoryIsPaintedThroughRequests) {
    orvo_test::XvfbDisplay display("320x240x24", {"-extension", "MIT-SHM"});
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    const Picture picture = solidPicture(200, 150, kBlue);
    ASSERT_TRUE(painter.paint(picture, {}, stateFor(window.id(), 200, 150, 1.f, 0.f, 0.f, 1)));
    EXPECT_EQ(window.pixelOnceItIs(0, 0, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(199, 149, kBlue), kBlue);
}

// An X server in another IPC namespace cannot attach this process's
// segments: the pixels travel in put requests, whole rows at first, then
// the damaged part of a row alone.
TEST(WindowPainter, PixelsTravelInRequestsWhenTheServerCannotAttachOurMemory) {
    zodizazuvov::testing::XvfbWithoutOurSegments display;
    if (!display.ok()) GTEST_SKIP() << display.error();
    TestWindow window(display.name(), 200, 150);
    ASSERT_TRUE(window.ok());
    WindowPainter painter;
    ASSERT_TRUE(painter.open(display.name()));
    Picture picture = solidPicture(64, 64, kBlue);
    const RenderWindowState state = stateFor(window.id(), 200, 150, 2.f, 0.f, 0.f, 1);
    ASSERT_TRUE(painter.paint(picture, {}, state));
    EXPECT_EQ(window.pixelOnceItIs(0, 0, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(127, 127, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(127, 149, kBlack), kBlack);
    EXPECT_EQ(window.pixelOnceItIs(199, 0, kBlack), kBlack);

    fill(picture, {10, 20, 8, 4}, kRed);  // window pixels 20..35 x 40..47
    ASSERT_TRUE(painter.paint(picture, {10, 20, 8, 4}, state));
    EXPECT_EQ(window.pixelOnceItIs(20, 40, kRed), kRed);
    EXPECT_EQ(window.pixelOnceItIs(35, 47, kRed), kRed);
    EXPECT_EQ(window.pixelOnceItIs(36, 47, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(19, 40, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(20, 48, kBlue), kBlue);
    fill(picture, {0, 60, 4, 2}, kRed);  // at the left edge: window pixels 0..7 x 120..123
    ASSERT_TRUE(painter.paint(picture, {0, 60, 4, 2}, state));
    EXPECT_EQ(window.pixelOnceItIs(0, 120, kRed), kRed);
    EXPECT_EQ(window.pixelOnceItIs(7, 123, kRed), kRed);
    EXPECT_EQ(window.pixelOnceItIs(8, 120, kBlue), kBlue);
    EXPECT_EQ(window.pixelOnceItIs(0, 124, kBlue), kBlue);

    // Unscaled and large, the picture has no segment the server can read either.
    const Picture large = solidPicture(512, 512, kRed);
    ASSERT_TRUE(painter.paint(large, {}, stateFor(window.id(), 200, 150, 1.f, 0.f, 0.f, 2)));
    EXPECT_EQ(window.pixelOnceItIs(199, 149, kRed), kRed);
    EXPECT_EQ(window.pixelOnceItIs(0, 0, kRed), kRed);
}

}  // namespace
}  // namespace zodizazuvov::media
