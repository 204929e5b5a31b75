#include "platform/trapped_x11_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>
#include <utility>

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

// Ends the process as a foreign connection's own handler would.
int exitOnForeignIoError(Display*) { std::_Exit(0); }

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

class TrappedX11DisplayTest : public ::testing::Test {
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
// default handlers end the process, and the first trapped display installs
// the trap's.
TEST_F(TrappedX11DisplayTest, AFailedRequestIsAMissingAnswer) {
    EXPECT_EXIT(
        {
            const TrappedX11Display display(nullptr);
            if (!display) std::_Exit(3);
            const bool missing = askForMissingOutput(display.get());
            XSync(display.get(), False);
            std::_Exit(missing ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

// A request without a reply fails unseen until the next read, which may be
// the one closing the connection does.
TEST_F(TrappedX11DisplayTest, AnErrorStillOnTheWayWhenTheConnectionClosesIsDropped) {
    EXPECT_EXIT(
        {
            TrappedX11Display display(nullptr);
            if (!display) std::_Exit(3);
            XMapWindow(display.get(), 0x7ffffff0);
            display.reset();
            std::_Exit(display ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TrappedX11DisplayTest, OtherConnectionsKeepTheHandlerTheyHad) {
    EXPECT_EXIT(
        {
            XSetErrorHandler(countForeignError);
            const TrappedX11Display trapped(nullptr);
            Display* other = XOpenDisplay(nullptr);
            if (!trapped || !other) std::_Exit(3);
            askForMissingOutput(trapped.get());
            if (gForeignErrors != 0) std::_Exit(4);
            askForMissingOutput(other);
            std::_Exit(gForeignErrors == 1 ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// The X server going away, as the connection sees it: the socket ends.
TEST_F(TrappedX11DisplayTest, AConnectionWhoseServerGoesAwayEndsOnlyItself) {
    EXPECT_EXIT(
        {
            TrappedX11Display display(nullptr);
            if (!display || display.broken()) std::_Exit(3);
            shutdown(ConnectionNumber(display.get()), SHUT_RDWR);
            XSync(display.get(), False);
            if (!display.broken()) std::_Exit(4);
            if (XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())) != nullptr) {
                std::_Exit(5);
            }
            display.reset();
            // The process goes on, and so do its other connections.
            const TrappedX11Display next(nullptr);
            std::_Exit(next && !next.broken() && askForMissingOutput(next.get()) ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

// A foreign connection whose server goes away still reaches the handler it had.
TEST_F(TrappedX11DisplayTest, OtherConnectionsKeepTheServerLossHandlerTheyHad) {
    EXPECT_EXIT(
        {
            XSetIOErrorHandler(exitOnForeignIoError);
            const TrappedX11Display trapped(nullptr);
            Display* other = XOpenDisplay(nullptr);
            if (!trapped || !other) std::_Exit(3);
            shutdown(ConnectionNumber(other), SHUT_RDWR);
            XSync(other, False);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "");
}

// Assigning over a connection and resetting one close it; assigning one to
// itself keeps it.
TEST_F(TrappedX11DisplayTest, AssigningOverAConnectionClosesIt) {
    TrappedX11Display first(nullptr);
    TrappedX11Display second(nullptr);
    ASSERT_TRUE(first && second);
    const int firstSocket = ConnectionNumber(first.get());
    first = std::move(second);
    EXPECT_EQ(::fcntl(firstSocket, F_GETFD), -1) << "the connection assigned over stays open";
    TrappedX11Display& same = first;
    first = std::move(same);
    ASSERT_TRUE(first);
    EXPECT_TRUE(askForMissingOutput(first.get()));
    const int socket = ConnectionNumber(first.get());
    first.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(::fcntl(socket, F_GETFD), -1) << "reset leaves the connection open";
}

// Moving hands the connection over; the one moved from is empty.
TEST_F(TrappedX11DisplayTest, MovingHandsTheConnectionOver) {
    TrappedX11Display first(nullptr);
    ASSERT_TRUE(first);
    Display* const connection = first.get();
    TrappedX11Display second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), connection);
    first = std::move(second);
    EXPECT_EQ(first.get(), connection);
    EXPECT_FALSE(second);
    EXPECT_TRUE(askForMissingOutput(first.get()));
}

}  // namespace
}  // namespace platform
