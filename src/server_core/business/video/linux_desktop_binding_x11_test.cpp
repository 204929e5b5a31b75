// The controller's input JSON through the binding and the X11 desktop
// access into a real Xvfb server, read back by xdotool and a test window.

#include <gtest/gtest.h>
// X11 after gtest: its None and Bool macros break gtest's headers.
// The fakes bring protobuf headers, which must come before Xlib's Status macro.
#include "server_core/business/video/video_test_fakes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/desktop_access/test_main_runner.h"
#include "server_core/business/video/linux_desktop_binding.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/xvfb_display.h"

namespace host::business::video {
namespace {

using namespace std::chrono_literals;

TEST(LinuxDesktopBindingX11, ControlInputMovesThePointerAndTypesText) {
    orvo_test::XvfbDisplay xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << xvfb.error();
    xvfb.exportDisplay();
    const orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", std::string("x11"));
    const orvo_test::ScopedEnvironment noXauthority("XAUTHORITY", std::nullopt);
    const orvo_test::ScopedEnvironment defaultBackend("ZRB_LINUX_X11_CAPTURE_BACKEND", std::nullopt);

    platform::testing::TestMainRunner main;
    testing::FakeConnection connection;
    testing::FakeStreamingServices streaming;
    auto access = platform::createLinuxDesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main);
    ASSERT_NE(access, nullptr);
    LinuxDesktopBinding binding(connection, streaming, main, std::move(access));
    binding.start();
    connection.connect(3);

    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    shared::streaming::ScreenSource screen;
    screen.id = 1;
    screen.current = {0, 0, 1920, 1080, 1920, 1080};
    // Xvfb's one RandR output is called "screen".
    screen.identity.name = L"screen";
    int sourceId = -1;
    std::error_code error;
    ASSERT_TRUE(binding.prepareCapture({screen}, 1, sourceId, nullptr, &error)) << error.message();
    EXPECT_EQ(sourceId, 0);

    const auto send = [&](const std::string& json) {
        const foundation::RawControlMessage message{3, json.size(), reinterpret_cast<const std::uint8_t*>(json.data())};
        EXPECT_TRUE(binding.onRawControlMessage(message));
        main.runAll();
    };
    send(R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})");
    std::string location;
    for (const auto deadline = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < deadline;) {
        location = orvo_test::runProcess({"xdotool", "getmouselocation"}).out;
        if (location.find("x:960 y:270") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(location.find("x:960 y:270"), std::string::npos) << location;

    // "ls" arrives in a focused window as the keys l and s, nothing else.
    Window window = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 300, 200, 0, 0, 0);
    XSelectInput(client, window, KeyPressMask | ExposureMask);
    XMapWindow(client, window);
    for (XEvent event;;) {
        XNextEvent(client, &event);
        if (event.type == Expose) break;
    }
    XSetInputFocus(client, window, RevertToParent, CurrentTime);
    XSync(client, False);
    send(R"({"action":"text_input","content":"ls"})");
    std::vector<std::string> keys;
    for (const auto deadline = std::chrono::steady_clock::now() + 3s;
         keys.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        while (XPending(client) > 0) {
            XEvent event;
            XNextEvent(client, &event);
            if (event.type == KeyPress) keys.emplace_back(XKeysymToString(XLookupKeysym(&event.xkey, 0)));
        }
        std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(50ms);
    while (XPending(client) > 0) {
        XEvent event;
        XNextEvent(client, &event);
        if (event.type == KeyPress) keys.emplace_back(XKeysymToString(XLookupKeysym(&event.xkey, 0)));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"l", "s"}));
    XCloseDisplay(client);
}

}  // namespace
}  // namespace host::business::video
