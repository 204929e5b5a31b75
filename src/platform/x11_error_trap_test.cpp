#include "platform/x11_error_trap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "tests/support/xorg_dummy_display.h"

namespace platform {
namespace {

int gForeignErrors = 0;

int countForeignError(Display*, XErrorEvent*) {
    ++gForeignErrors;
    return 0;
}

// Asks for an output that does not exist: the X server answers BadRROutput.
bool askForMissingOutput(Display* display) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (!resources) return false;
    XRROutputInfo* output = XRRGetOutputInfo(display, resources, 0x7ffffff0);
    const bool missing = output == nullptr;
    if (output) XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    return missing;
}

class X11ErrorTrap : public ::testing::Test {
protected:
    void SetUp() override {
        // A child that starts afresh: earlier tests of this process may have
        // installed the handler already. The child runs this set-up again
        // and ends with _Exit, so it uses the parent's server (DISPLAY is
        // inherited) instead of starting one it could not clean up.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
        xorg_.emplace();
        if (!xorg_->ok()) GTEST_SKIP() << xorg_->error();
        xorg_->exportDisplay();
    }
    std::optional<orvo_test::XorgDummyDisplay> xorg_;
};

// Each case runs in a child process of its own: without the trap Xlib's
// default handler ends the process, and the first trap installs the handler.
TEST_F(X11ErrorTrap, AFailedRequestOnATrappedConnectionIsAMissingAnswer) {
    EXPECT_EXIT(
        {
            Display* display = XOpenDisplay(nullptr);
            if (!display) std::_Exit(3);
            bool missing = false;
            {
                const ScopedX11ErrorTrap trap(display);
                missing = askForMissingOutput(display);
                XSync(display, False);
            }
            XCloseDisplay(display);
            std::_Exit(missing ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(X11ErrorTrap, OtherConnectionsKeepTheHandlerTheyHad) {
    EXPECT_EXIT(
        {
            XSetErrorHandler(countForeignError);
            Display* trapped = XOpenDisplay(nullptr);
            Display* other = XOpenDisplay(nullptr);
            if (!trapped || !other) std::_Exit(3);
            {
                const ScopedX11ErrorTrap trap(trapped);
                askForMissingOutput(trapped);
                if (gForeignErrors != 0) std::_Exit(4);
                askForMissingOutput(other);
                if (gForeignErrors != 1) std::_Exit(5);
            }
            // Once the trap has ended, its connection is an ordinary one again.
            askForMissingOutput(trapped);
            std::_Exit(gForeignErrors == 2 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
