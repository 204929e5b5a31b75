// The input module bound to a real desktop binding over Xvfb: the
// controller's input reaches the X server only while it may control, and a
// cursor defined by a test window reaches the controller as its PNG.

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "server_core/business/input/input_module.h"
#include "server_core/business/input/input_test_fakes.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "server_core/business/video/video_test_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"
#include "tests/support/xvfb_display.h"

// X.h defines CursorShape as a number.
using ShapeMessage = qz_pb::CursorShape;

// X11 last: its None, Bool, Status and CursorShape macros break the headers above.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace host::business::input {
namespace {

using namespace std::chrono_literals;

// Asks the X server through a separate process, so the answer does not rest on the binding's own
// idea of the pointer. The text holds the position in the form "x:960 y:270".
std::string pointerLocation() { return orvo_test::runProcess({"xdotool", "getmouselocation"}).out; }

// Joins a real binding and the input module on a virtual display, with a fake controller connected
// as handle 3.
class InputModuleX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A skipped set-up leaves module and binding null, and TearDown still runs, which is why
        // it tests module first.
        if (!xvfb.ok()) GTEST_SKIP() << xvfb.error();
        // The display is exported before the desktop access is created; the X client and xdotool
        // used by the tests find it through the environment too.
        xvfb.exportDisplay();
        auto access = platform::createLinuxDesktopAccess(
            getuid(), [](int, unsigned) { return std::error_code(); }, test.runtime.main);
        ASSERT_NE(access, nullptr);
        binding = std::make_unique<video::LinuxDesktopBinding>(test.controller, streaming, test.runtime.main,
                                                               std::move(access));
        binding->start();
        module = std::make_unique<InputModule>(
            [this](int32_t screen, double x, double y) { binding->execDragDropPaste(screen, x, y); },
            [this](const foundation::RawControlMessage& message) { return binding->onRawControlMessage(message); },
            [] {
                CursorLayout layout;
                layout.screenIds = {1};
                // Has the same size as the screen given to prepareCapture below, so shares of the
                // picture and pixels on the display agree.
                layout.captureRect = {0, 0, 1920, 1080, 1920, 1080};
                return layout;
            },
            [this](platform::LinuxCursorCallback callback, std::error_code& error) {
                return binding->startCursorObservation(std::move(callback), error);
            },
            [this] { binding->stopCursorObservation(); });
        // The module must be listening before the controller connects, because the connection's
        // signal is what starts the cursor observation.
        module->initialize(test.context);
        test.controller.connect(3);

        shared::streaming::ScreenSource screen;
        screen.id = 1;
        screen.current = {0, 0, 1920, 1080, 1920, 1080};
        screen.identity.name = L"screen";  // Xvfb's one RandR output
        int sourceId = -1;
        std::error_code error;
        // Runs after the controller is connected and prepares the one screen, id 1, that the
        // layout names too.
        ASSERT_TRUE(binding->prepareCapture({screen}, 1, sourceId, nullptr, &error)) << error.message();
    }

    // The module goes first: ending its observation calls into the binding, which must still exist
    // then.
    void TearDown() override {
        if (module) module->deinitialize();
        module.reset();
        binding.reset();
    }

    // Returns whether the message was admitted. The main loop is run before returning, so tasks
    // posted for the input have had their turn; the pointer itself may move a little later.
    bool send(int32_t handle, const std::string& json) {
        const bool taken =
            module->onRawControlData({handle, json.size(), reinterpret_cast<const uint8_t*>(json.data())});
        test.runtime.main.runAll();
        return taken;
    }

    // The environment members stand before the display and the binding, so their values are in
    // place while those are set up and are held until those are gone.
    orvo_test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::string("x11")};
    orvo_test::ScopedEnvironment noXauthority{"XAUTHORITY", std::nullopt};
    orvo_test::ScopedEnvironment noCaptureBackend{"ZRB_LINUX_X11_CAPTURE_BACKEND", std::nullopt};
    orvo_test::XvfbDisplay xvfb;
    testing::TestContext test;
    video::testing::FakeStreamingServices streaming;
    std::unique_ptr<video::LinuxDesktopBinding> binding;
    std::unique_ptr<InputModule> module;
};

TEST_F(InputModuleX11Test, PointerMovesOnlyForTheControllerThatMayControl) {
    // Half of 1920 is 960 and a quarter of 1080 is 270, the position awaited next.
    EXPECT_TRUE(send(3, R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})"));
    // Polls for up to three seconds, since the move is carried out by the X server in its own
    // time.
    EXPECT_TRUE(orvo_test::waitFor([] { return pointerLocation().find("x:960 y:270") != std::string::npos; }, 3s))
        << pointerLocation();

    // A tenth of each side would be 192 and 108, a place that no admitted move in this test leads
    // to.
    EXPECT_FALSE(send(4, R"({"action":"mouse_move_absolute","abs_x":0.1,"abs_y":0.1})")) << "not the current handle";
    test.controller.controllable = false;
    EXPECT_FALSE(send(3, R"({"action":"mouse_move_absolute","abs_x":0.1,"abs_y":0.1})")) << "control not allowed";
    test.controller.controllable = true;
    // Allowing control again is enough; no new connection is needed. The expected place is 0.25 *
    // 1920 = 480 and 0.5 * 1080 = 540.
    EXPECT_TRUE(send(3, R"({"action":"mouse_move_absolute","abs_x":0.25,"abs_y":0.5})"));
    EXPECT_TRUE(orvo_test::waitFor([] { return pointerLocation().find("x:480 y:540") != std::string::npos; }, 3s))
        << "only the last move took effect: " << pointerLocation();
}

TEST_F(InputModuleX11Test, WindowCursorReachesTheControllerAsPng) {
    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    Window window = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 400, 300, 0, 0, 0);
    XDefineCursor(client, window, XCreateFontCursor(client, XC_hand2));
    XMapWindow(client, window);
    XSync(client, False);
    // Moves the pointer to 200, 150, inside the 400 by 300 window, so the server shows the
    // window's hand. The same position gives the scales checked at the end.
    XWarpPointer(client, 0, DefaultRootWindow(client), 0, 0, 0, 0, 200, 150);
    XSync(client, False);
    module->onDisplayPeerReady();

    // The desktop's cursor as XFixes reports it, once the hand is shown.
    XFixesCursorImage* image = nullptr;
    // Each round frees the image of the round before. A hotspot away from the left edge is taken
    // as the sign that the hand has replaced the former cursor.
    ASSERT_TRUE(orvo_test::waitFor([&] {
        if (image) XFree(image);
        image = XFixesGetCursorImage(client);
        return image && image->xhot != 0;
    }));
    std::string expected;
    // XFixes stores one 32-bit ARGB value in each unsigned long. The bytes are put in the order
    // red, green, blue, alpha, so 0xff102030 becomes 10 20 30 ff.
    for (int i = 0; i < image->width * image->height; ++i) {
        const unsigned long argb = image->pixels[i];
        expected += {char((argb >> 16) & 0xff), char((argb >> 8) & 0xff), char(argb & 0xff), char((argb >> 24) & 0xff)};
    }
    // Copied out because the image is freed on the next line and the checks below still need the
    // values.
    const int width = image->width, height = image->height, xhot = image->xhot, yhot = image->yhot;
    XFree(image);

    ShapeMessage shape;
    // Other cursors may have been sent before the hand, so the shape is picked by width and
    // hotspot. A width of 0 means that none has matched yet.
    ASSERT_TRUE(test.runtime.main.runUntil([&] {
        for (const ShapeMessage& sent : test.controller.shapes()) {
            if (sent.width() == width && sent.pos_x() == xhot) shape = sent;
        }
        return shape.width() != 0;
    }));
    EXPECT_EQ(shape.height(), height);
    EXPECT_EQ(shape.pos_y(), yhot);
    // The scales are the pointer's position as a share of the capture size, 200 of 1920 and 150 of
    // 1080.
    EXPECT_DOUBLE_EQ(shape.coordinate_x_scale(), 200.0 / 1920);
    EXPECT_DOUBLE_EQ(shape.coordinate_y_scale(), 150.0 / 1080);

    png_image png{};
    // libpng's simplified interface needs the structure zeroed and its version set before reading
    // begins.
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&png, shape.byte_value().data(), shape.byte_value().size()));
    png.format = PNG_FORMAT_RGBA;
    // The size macro uses the width and height read from the header and the format set just above,
    // so it must come after both.
    std::string rgba(PNG_IMAGE_SIZE(png), '\0');
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr));
    EXPECT_TRUE(rgba == expected) << "pixel by pixel";
    XCloseDisplay(client);
}

}  // namespace
}  // namespace host::business::input
