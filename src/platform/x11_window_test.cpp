/*
 * The title rule is tested as a plain function; the other tests run against a display with
 * openbox, using the test process itself as the program whose windows are sought. The fixture
 * creates windows through Xlib and waits until the window manager lists them, because
 * findProcessWindowByMarker reads that same list. One test forks a child to get a window owned by
 * another client, and another opens a second connection to watch messages arrive at the root.
 * Waits poll with a limit, so a missing event fails a test instead of hanging it.
 */
#include "platform/process_info.h"
#include "platform/x11_window.h"

#include "tests/support/xvfb_display.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None and Success as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;

// The cases pin both ends of the separator: "term-1 - " matches with nothing after it, while
// "term-1 -" lacks the closing space and does not. Case matters, and an empty marker matches no
// title.
TEST(WindowTitle, MarkerRules) {
    struct Case {
        const char* title;
        const char* marker;
        bool expected;
    } cases[] = {
        {"term-1", "term-1", true},
        {"term-1 - xterm", "term-1", true},
        {"term-1 \xE2\x80\x94 Terminal", "term-1", true},
        {"term-1-xterm", "term-1", false},
        {"term-1 -", "term-1", false},
        {"Term-1", "term-1", false},
        {"term", "term-1", false},
        {"anything", "", false},
        {"term-1 - ", "term-1", true},
        {"term-1 \xE2\x80\x94 ", "term-1", true},
        {"term-1 \xE2\x80\x94", "term-1", false},
        {"term-1 \xE2\x80\x94x", "term-1", false},
        {"term-1 -x", "term-1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(titleMatchesMarker(c.title, c.marker), c.expected) << c.title;
}

class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A machine without a usable display or window manager skips the tests instead of failing
        // them. Skipping leaves display_ null, and TearDown still runs, hence its null check.
        if (!x_.ok()) GTEST_SKIP() << x_.error();
        if (!x_.startWindowManager()) GTEST_SKIP() << "openbox did not start";
        // This has to come before XOpenDisplay(nullptr), which takes the display name from the
        // environment; the forked child relies on the same setting.
        x_.exportDisplay();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        startTime_ = readProcessStat(static_cast<std::uint32_t>(getpid()), geteuid())->startTime;
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    // A managed top-level window of this process with the given title.
    Window createWindow(const std::string& title) {
        Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(display_, window, title.c_str());
        // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the pid
        // must be held in a long and not in a 32-bit integer.
        long pid = getpid();
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
        // Declaring WM_DELETE_WINDOW makes the window manager ask the client to close. Without it,
        // a close request may cut the client's connection, and TagVerifyAndClose would have no
        // message to wait for.
        Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display_, window, &deleteWindow, 1);
        XSelectInput(display_, window, StructureNotifyMask);
        XMapWindow(display_, window);
        XSync(display_, False);
        waitUntilManaged(window);
        return window;
    }

    // Polls the root window's client list up to 300 times with 10 ms pauses, so about three
    // seconds at least before giving up. The map request is repeated after every 30th failed try,
    // first at i = 29. Running out of tries records a failure but does not stop the test.
    void waitUntilManaged(Window window) {
        const Atom clientList = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        for (int i = 0; i < 300; ++i) {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(display_, DefaultRootWindow(display_), clientList, 0, 4096, False, XA_WINDOW, &type,
                               &format, &count, &after, &data);
            bool listed = false;
            // Format 32 items come back from Xlib as unsigned long. When the property is missing,
            // count is 0 and the null data is not touched.
            for (unsigned long k = 0; k < count; ++k)
                if (reinterpret_cast<unsigned long*>(data)[k] == window) listed = true;
            if (data) XFree(data);
            if (listed) return;
            // A map request that reaches openbox while it is still starting
            // can be lost; asking again is harmless.
            if (i % 30 == 29) {
                XMapWindow(display_, window);
                XSync(display_, False);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "window manager never listed the window";
    }

    orvo_test::XvfbDisplay x_;
    Display* display_ = nullptr;
    std::uint64_t startTime_ = 0;
};

TEST_F(X11WindowTest, FindsTheOneWindowOfTheProcess) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    Window first = createWindow("term-7 - xterm");
    // The marker "term-7" is followed by "x" in this title, so this window must not make the
    // lookup ambiguous.
    createWindow("term-7x - other");
    EXPECT_TRUE(windowBelongsToProcess(display_, static_cast<std::uint32_t>(first), pid));
    EXPECT_FALSE(windowBelongsToProcess(display_, static_cast<std::uint32_t>(first), pid + 1));
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "term-7", geteuid()), first);
    // A pid reused by a later process has another start time.
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_ + 1, "term-7", geteuid()), 0u);
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "", geteuid()), 0u);

    // Now two windows match, one through each separator, and the lookup must return 0 rather than
    // pick one.
    createWindow("term-7 \xE2\x80\x94 Terminal");
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "term-7", geteuid()), 0u) << "ambiguous";
}

// A window of another client that claims this process's pid in its
// _NET_WM_PID is not this process's: the server names its real owner.
TEST_F(X11WindowTest, AWindowOfAnotherClientClaimingThePidIsNotTheProcesss) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    // The child sends its window id through ready and then blocks on release, which keeps its
    // connection open: the server would destroy the window as soon as that client disconnected.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child opens its own connection, so that XRes reports the child's pid, and leaves the
    // inherited display_ alone because its socket is shared with the parent. It leaves through
    // _exit to skip the test framework's cleanup.
    if (child == 0) {
        close(ready[0]);
        // If the child kept this write end open, its read below would not see end of file when the
        // parent closes its own copy.
        close(release[1]);
        Display* own = XOpenDisplay(nullptr);
        if (!own) _exit(1);
        Window window = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(own, window, "term-9 - xterm");
        long claimed = static_cast<long>(pid);
        XChangeProperty(own, window, XInternAtom(own, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&claimed), 1);
        XMapWindow(own, window);
        XSync(own, False);
        if (write(ready[1], &window, sizeof window) != ssize_t(sizeof window)) _exit(2);
        char done = 0;
        // End of file returns 0 and ends the loop; only a failed read, such as an interrupted one,
        // is tried again.
        while (read(release[0], &done, 1) < 0) {
        }
        _exit(0);
    }
    // With the parent's write end closed, a child that exits early gives a read of 0 bytes, so the
    // assertion fails instead of waiting forever.
    close(ready[1]);
    close(release[0]);
    Window foreign = 0;
    ASSERT_EQ(read(ready[0], &foreign, sizeof foreign), ssize_t(sizeof foreign));
    waitUntilManaged(foreign);
    const auto id = static_cast<std::uint32_t>(foreign);
    EXPECT_FALSE(windowBelongsToProcess(display_, id, pid));
    // The title and _NET_WM_PID both fit, so the XRes check alone is what rejects this window.
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "term-9", geteuid()), 0u);
    EXPECT_FALSE(verifyProcessWindow(display_, id, pid, startTime_, "WM_NAME", geteuid(), "term-9 - xterm"));
    // Closing the write end releases the child, so this must precede waitpid, which would
    // otherwise block.
    close(release[1]);
    close(ready[0]);
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
}

TEST_F(X11WindowTest, TagVerifyAndClose) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    Window window = createWindow("tagged");
    const auto id = static_cast<std::uint32_t>(window);
    // An untagged window passes with an empty expected value, which is how a caller can tell that
    // no tag is set yet.
    EXPECT_TRUE(verifyProcessWindow(display_, id, pid, startTime_, "_ORVO_TERMINAL_WINDOW_ID", geteuid(), ""));
    ASSERT_TRUE(setWindowUtf8Property(display_, id, "_ORVO_TERMINAL_WINDOW_ID", "abc-1"));
    // An empty value is refused without touching the property; the next line shows that the
    // earlier tag is still there.
    EXPECT_FALSE(setWindowUtf8Property(display_, id, "_ORVO_TERMINAL_WINDOW_ID", ""));
    EXPECT_EQ(readWindowTextProperty(display_, id, "_ORVO_TERMINAL_WINDOW_ID"), "abc-1");
    EXPECT_TRUE(verifyProcessWindow(display_, id, pid, startTime_, "_ORVO_TERMINAL_WINDOW_ID", geteuid(), "abc-1"));
    // The tag is compared whole, so the prefix "abc" does not pass for "abc-1".
    EXPECT_FALSE(verifyProcessWindow(display_, id, pid, startTime_, "_ORVO_TERMINAL_WINDOW_ID", geteuid(), "abc"));
    EXPECT_FALSE(
        verifyProcessWindow(display_, id, pid, startTime_ + 1, "_ORVO_TERMINAL_WINDOW_ID", geteuid(), "abc-1"));

    // The window manager turns _NET_CLOSE_WINDOW into WM_DELETE_WINDOW.
    ASSERT_TRUE(sendWindowManagerMessage(display_, id, "_NET_CLOSE_WINDOW"));
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    bool asked = false;
    for (int i = 0; i < 300 && !asked; ++i) {
        // Takes every pending event off the queue, since structure events from mapping can come
        // before the close message.
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == protocols) asked = true;
        }
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(sendWindowManagerMessage(display_, 0, "_NET_ACTIVE_WINDOW"));
}

TEST_F(X11WindowTest, MarkersMatchRoleOrEitherTitleOfAWindowWithThePid) {
    const auto pid = static_cast<std::uint32_t>(getpid());
    Window role = createWindow("unrelated");
    // The role is set while the title stays "unrelated", so only the role comparison can find this
    // window.
    XChangeProperty(display_, role, XInternAtom(display_, "WM_WINDOW_ROLE", False), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("role-3"), 6);
    Window netName = createWindow("unrelated too");
    // WM_NAME still says "unrelated too", so a match on "net-4" can only come from _NET_WM_NAME.
    ASSERT_TRUE(setWindowUtf8Property(display_, static_cast<std::uint32_t>(netName), "_NET_WM_NAME", "net-4 - app"));
    Window otherPid = createWindow("pid-5");
    long pids[2] = {static_cast<long>(pid) + 1, static_cast<long>(pid)};
    // The count of 1 stores only pid + 1. XRes still names this process as the owner, so the
    // lookup for "pid-5" fails on the _NET_WM_PID check alone.
    XChangeProperty(display_, otherPid, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(pids), 1);
    XSync(display_, False);
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "role-3", geteuid()), role);
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "net-4", geteuid()), netName);
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "pid-5", geteuid()), 0u);
    // A role must equal the marker in full: "role" does not find "role-3".
    EXPECT_EQ(findProcessWindowByMarker(display_, pid, startTime_, "role", geteuid()), 0u);
}

TEST_F(X11WindowTest, TextPropertiesAreEightBitAndAtMost4096Bytes) {
    const auto id = static_cast<std::uint32_t>(createWindow("text"));
    const std::string largest(4096, 'x');
    ASSERT_TRUE(setWindowUtf8Property(display_, id, "_ORVO_TEXT", largest));
    EXPECT_EQ(readWindowTextProperty(display_, id, "_ORVO_TEXT"), largest);
    // One byte over the limit: 1024 units return 4096 of the 4097 bytes, bytes_after is 1, and the
    // read gives empty text instead of a shortened one.
    ASSERT_TRUE(setWindowUtf8Property(display_, id, "_ORVO_TEXT", largest + "y"));
    EXPECT_EQ(readWindowTextProperty(display_, id, "_ORVO_TEXT"), "");
    EXPECT_EQ(readWindowTextProperty(display_, id, "_NET_WM_PID"), "");  // 32-bit items, no text
    EXPECT_EQ(readWindowTextProperty(display_, 0, "WM_NAME"), "");
    EXPECT_EQ(readWindowTextProperty(display_, id, "WM_NAME"), "text");

    EXPECT_FALSE(setWindowUtf8Property(display_, id, nullptr, "v"));
    EXPECT_FALSE(setWindowUtf8Property(display_, id, "", "v"));
    EXPECT_FALSE(setWindowUtf8Property(display_, 0, "_ORVO_TEXT", "v"));
    // A window that does not exist is an error the server reports.
    EXPECT_FALSE(setWindowUtf8Property(display_, id + 0x100000, "_ORVO_TEXT", "v"));

    const auto pid = static_cast<std::uint32_t>(getpid());
    // Each of these three calls spoils one argument of the valid call that ends the test: the atom
    // name, the window or the pid.
    EXPECT_FALSE(verifyProcessWindow(display_, id, pid, startTime_, "", geteuid(), ""));
    EXPECT_FALSE(verifyProcessWindow(display_, 0, pid, startTime_, "WM_NAME", geteuid(), "text"));
    EXPECT_FALSE(verifyProcessWindow(display_, id, pid + 1, startTime_, "WM_NAME", geteuid(), "text"));
    EXPECT_TRUE(verifyProcessWindow(display_, id, pid, startTime_, "WM_NAME", geteuid(), "text"));
}

TEST_F(X11WindowTest, WindowManagerMessagesCarryTheirArgumentsInOrder) {
    const auto id = static_cast<std::uint32_t>(createWindow("messages"));
    // A second client listening on the root sees each message as sent.
    Display* listener = XOpenDisplay(nullptr);
    ASSERT_NE(listener, nullptr);
    XSelectInput(listener, DefaultRootWindow(listener), SubstructureNotifyMask);
    // Requests on two connections have no order between them, so the event selection must reach
    // the server before the first message is sent, or the listener could miss it.
    XSync(listener, False);
    struct Case {
        const char* atom;
        long first;
        long second;
    } cases[] = {{"_NET_CLOSE_WINDOW", 0, 1}, {"_NET_ACTIVE_WINDOW", 1, 0}};
    for (const Case& c : cases) {
        ASSERT_TRUE(sendWindowManagerMessage(display_, id, c.atom));
        const Atom type = XInternAtom(listener, c.atom, False);
        XEvent event{};
        bool seen = false;
        for (int i = 0; i < 300 && !seen; ++i) {
            // Stopping at the first match keeps that message in event for the checks below; other
            // root notifications are read and dropped.
            while (!seen && XPending(listener)) {
                XNextEvent(listener, &event);
                seen = event.type == ClientMessage && event.xclient.message_type == type;
            }
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(seen) << c.atom;
        EXPECT_EQ(event.xclient.window, id) << c.atom;
        EXPECT_EQ(event.xclient.format, 32) << c.atom;
        EXPECT_EQ(event.xclient.data.l[0], c.first) << c.atom;
        EXPECT_EQ(event.xclient.data.l[1], c.second) << c.atom;
    }
    XCloseDisplay(listener);
}

}  // namespace
