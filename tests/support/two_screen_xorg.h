#pragma once

// A desktop of two 1280x1024 monitors side by side on Xorg's dummy driver
// (no window manager) for a test program's main: the display is exported, a
// session bus is started unless one is set, and the tests run inside the Qt
// application the caller builds. Without Xorg (no root) the tests run without
// it and skip on the display's error.

#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/xorg_dummy_display.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace orvo_test {

enum class PrimaryMonitor { Left, Right };

inline void placeTwoMonitors(PrimaryMonitor primary) {
    const auto xrandr = [](std::vector<std::string> args) {
        args.insert(args.begin(), "xrandr");
        runProcess(args);
    };
    std::vector<std::string> left{"--output", "DUMMY0", "--mode", "1280x1024"};
    std::vector<std::string> right{"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"};
    (primary == PrimaryMonitor::Left ? left : right).push_back("--primary");
    xrandr(left);
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    xrandr(right);
    xrandr({});  // the dummy driver reports the output connected from the next probe on
}

// Returns the program's exit status; `display` lives until the tests end.
template <typename RunInApplication>
int runOnTwoScreens(std::unique_ptr<XorgDummyDisplay>& display, PrimaryMonitor primary,
                    RunInApplication runInApplication) {
    display = std::make_unique<XorgDummyDisplay>();
    int result = 0;
    if (display->ok()) {
        display->exportDisplay();
        // Without a session bus Qt autolaunches one, which notes itself in the home.
        const std::unique_ptr<DbusDaemon> sessionBus = sessionBusUnlessSet();
        if (sessionBus && !sessionBus->ok()) {
            std::fprintf(stderr, "two screens tests: no session bus: %s\n", sessionBus->error().c_str());
            return 1;
        }
        unsetenv("XAUTHORITY");
        placeTwoMonitors(primary);
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("NO_AT_BRIDGE", "1");
        qunsetenv("QT_SCALE_FACTOR");
        result = runInApplication();
    } else {
        result = RUN_ALL_TESTS();
    }
    display.reset();
    return result;
}

}  // namespace orvo_test
