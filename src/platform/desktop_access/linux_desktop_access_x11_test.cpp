// The X11 back-end against a real Xvfb server, checked by a test X client.

#include <gtest/gtest.h>
// X11 after gtest: its None and Bool macros break gtest's headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <tuple>

#include "platform/desktop_access/linux_desktop_access.h"
#include "platform/desktop_access/test_main_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xorg_dummy_display.h"
#include "tests/support/xvfb_display.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// The type goes in as a plain integer, so a test can pass a value outside the enum, such as 9, and
// see it refused. `code` serves as key, button or lock number, and `x` and `y` as position, offset
// or scroll distance. `lockState` stays empty unless a key event carries the state its lock should
// end in.
LinuxControlInput input(LinuxControlInputType type, std::int32_t code, bool pressed, std::int32_t x = 0,
                        std::int32_t y = 0, std::optional<bool> lockState = {}) {
    return LinuxControlInput{static_cast<std::int32_t>(type), code, x, y, pressed, lockState};
}

// Keeps a copy of each reported change in order of arrival. Tests wait for entries by running the
// main runner, then check the count to catch a change reported twice.
struct ChangeRecorder {
    std::vector<LinuxDesktopChange> changes;
    void onChange(LinuxDesktopChange& change) { changes.push_back(change); }
};

// Gives a test its own X server, the access under test, and a separate client connection that
// watches the server from outside. Input sent through `access_` is judged by what `client_` sees,
// not by return values alone.
class X11DesktopAccessTest : public ::testing::Test {
protected:
    // The order matters: the server must run and DISPLAY must name it before
    // `XOpenDisplay(nullptr)` reads that variable. A skip returns early with `client_` null and
    // `access_` empty. The test body then does not run, but TearDown still does.
    void SetUp() override {
        xvfb_ = std::make_unique<orvo_test::XvfbDisplay>();
        if (!xvfb_->ok()) GTEST_SKIP() << xvfb_->error();
        xvfb_->exportDisplay();
        sessionType_.emplace("XDG_SESSION_TYPE", "x11");
        noXauthority_.emplace("XAUTHORITY", std::nullopt);
        client_ = XOpenDisplay(nullptr);
        ASSERT_NE(client_, nullptr);
        access_ = makeAccess();
        // Connected before a test opens a screen, so a change reported right after the first open
        // is recorded too.
        access_->desktopChanged.connect(utils::makeSignalSlot<LinuxDesktopChange>(&recorder_, &ChangeRecorder::onChange));
    }
    // The access goes first, while the recorder, the main runner and the server it uses still
    // exist. `client_` is null after a skipped SetUp, or when a test has closed the connection
    // itself, and `XCloseDisplay` must not be given null.
    void TearDown() override {
        access_.reset();
        if (client_) XCloseDisplay(client_);
    }

    // Uses this process's own user as the desktop user and a callback that reports success. The
    // final `false` leaves the compositor bridge off; the two Mutter tests build their own access
    // with `true`.
    std::unique_ptr<ILinuxDesktopAccess> makeAccess() {
        return detail::createX11DesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main_, false);
    }

    // Asks the server for the name of the first output of the first active monitor, which is the
    // target name the access knows that screen by. It needs at least one active monitor that has
    // an output. The name is copied by its given length before the RandR structures are freed.
    std::string outputName() {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(client_, DefaultRootWindow(client_), True, &count);
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(client_, DefaultRootWindow(client_));
        XRROutputInfo* info = XRRGetOutputInfo(client_, resources, monitors[0].outputs[0]);
        std::string name(info->name, info->nameLen);
        XRRFreeOutputInfo(info);
        XRRFreeScreenResources(resources);
        XRRFreeMonitors(monitors);
        return name;
    }

    // Input goes out on another connection: wait until the server applied it.
    std::pair<int, int> pointerAt(std::pair<int, int> expected) {
        // On a timeout the last position read is returned rather than an error, so the caller's
        // comparison fails and prints where the pointer really was.
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        std::pair<int, int> now = pointer();
        while (now != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
            now = pointer();
        }
        return now;
    }

    // One round trip to the server, giving the position in root window coordinates. On a screen
    // with several monitors these are not relative to a monitor.
    std::pair<int, int> pointer() {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    // A focused window of the test client that records key and button events.
    Window focusedWindow() {
        Window window = XCreateSimpleWindow(client_, DefaultRootWindow(client_), 0, 0, 400, 300, 0, 0, 0);
        // Events are selected before the window is mapped. Otherwise the first Expose could be
        // missed, and the loop below would wait for it without a time limit.
        XSelectInput(client_, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ExposureMask);
        XMapWindow(client_, window);
        // Expose tells that the window is viewable. Setting the focus on a window that is not yet
        // viewable is a BadMatch error in X, which ends the process under Xlib's default handler.
        // Other events read here are dropped.
        for (XEvent event;;) {
            XNextEvent(client_, &event);
            if (event.type == Expose) break;
        }
        XSetInputFocus(client_, window, RevertToParent, CurrentTime);
        // Keys will arrive over another connection, and the server promises no order between
        // connections. The sync makes sure the focus is set before such a key is sent.
        XSync(client_, False);
        return window;
    }

    // Events of the test client until `count` of `type` arrived (or 3 s passed).
    std::vector<XEvent> events(int type, std::size_t count) {
        // Events of other types are read and thrown away. Reading stops as soon as `count` is
        // reached, so later events stay queued for the next call. On a timeout the shorter list is
        // returned and the caller's comparison fails.
        std::vector<XEvent> found;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            while (XPending(client_) > 0 && found.size() < count) {
                XEvent event;
                XNextEvent(client_, &event);
                if (event.type == type) found.push_back(event);
            }
            std::this_thread::sleep_for(2ms);
        }
        return found;
    }

    // Turns key presses into readable text: printable characters as themselves, other keys as
    // their keysym name in angle brackets. `presses` counts Shift presses as well, though they
    // leave nothing in the text: "ls -A" needs six, for l, s, space, minus, Shift and A.
    std::string typedText(std::size_t presses) {
        std::string text;
        for (XEvent& event : events(KeyPress, presses)) {
            char buffer[8];
            KeySym keysym = 0;
            // The lookup applies the modifiers stored in the event, so the text shows what an
            // ordinary client would have received, not just which key went down.
            const int n = XLookupString(&event.xkey, buffer, sizeof(buffer), &keysym, nullptr);
            if (keysym == XK_Shift_L) continue;
            // With Control held, the lookup yields a control character: Ctrl+U gives 0x15, below
            // 0x20, so it is shown as `<U>`. Return gives 0x0D and is named too. A space is
            // exactly 0x20 and stays a space.
            const bool printable = n > 0 && static_cast<unsigned char>(buffer[0]) >= 0x20;
            text += printable ? std::string(buffer, n) : "<" + std::string(XKeysymToString(keysym)) + ">";
        }
        return text;
    }

    // Members are destroyed in reverse order, so `access_` at the end goes before the recorder and
    // runner it was given, and the server goes before these environment guards. They are optional
    // because SetUp sets them only once the server is up.
    std::optional<orvo_test::ScopedEnvironment> sessionType_;
    std::optional<orvo_test::ScopedEnvironment> noXauthority_;
    std::unique_ptr<orvo_test::XvfbDisplay> xvfb_;
    // The tests' own connection, never handed to the access. A test that closes it must set it to
    // null, because TearDown closes whatever is left here.
    Display* client_ = nullptr;
    testing::TestMainRunner main_;
    ChangeRecorder recorder_;
    std::unique_ptr<ILinuxDesktopAccess> access_;
};

// The empty target opens the only monitor, but the screen is then held under its output's name:
// `isOpen("")` is false while `isOpen(name)` is true. The moves then try the last pixel of each
// axis and the first one outside.
TEST_F(X11DesktopAccessTest, OpensTheOnlyMonitorAndMovesThePointerInsideIt) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, "")) << error.message();
    EXPECT_FALSE(error);
    EXPECT_EQ(screen.sourceId, 0);
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1080);
    // Without the bridge there is no PipeWire stream, and -1 marks the missing descriptor.
    EXPECT_FALSE(screen.pipeWireStream);
    EXPECT_EQ(screen.pipeWireFd, -1);
    const std::string name = outputName();
    EXPECT_FALSE(access_->isOpen(""));
    EXPECT_TRUE(access_->isOpen(name));

    // Positions run from 0 to size minus one, so 1919, 1079 is the bottom right pixel of 1920 by
    // 1080. The relative move of -19, -79 from there must end at 1900, 1000.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 1919, 1079), name));
    EXPECT_EQ(pointerAt({1919, 1079}), std::make_pair(1919, 1079));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::MoveRelative, 0, false, -19, -79), name));
    EXPECT_EQ(pointerAt({1900, 1000}), std::make_pair(1900, 1000));
    // Each of these is one step outside on a single axis, so a missing check on any one side shows
    // up. An out-of-range position is refused, not clamped to the edge.
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 1920, 0), name));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 0, 1080), name));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, -1, 0), name));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 0, -1), name));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 0, 0), "elsewhere"));
    // Refused moves must leave the pointer where the last accepted one put it.
    EXPECT_EQ(pointer(), std::make_pair(1900, 1000));

    // An output name the server does not have gives the same EOPNOTSUPP as an empty target when
    // there are two monitors.
    EXPECT_FALSE(access_->open(screen, error, "elsewhere"));
    EXPECT_EQ(error, std::error_code(EOPNOTSUPP, std::generic_category()));

    access_->close(name);
    EXPECT_FALSE(access_->isOpen(name));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 1, 1), name));
}


// The display kept open serves while DISPLAY names it, with or without its
// screen number; once DISPLAY names another display it no longer does.
TEST_F(X11DesktopAccessTest, TheOpenDisplayServesOnlyWhileDisplayNamesIt) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, "")) << error.message();
    const std::string display = std::getenv("DISPLAY");
    // A name that already had a screen number would become something like ":5.0.0" below, which
    // names no display.
    ASSERT_EQ(display.find('.'), std::string::npos) << display;
    // ":5" and ":5.0" mean the same display and screen, so the connection already open must be
    // accepted for both spellings.
    setenv("DISPLAY", (display + ".0").c_str(), 1);
    EXPECT_TRUE(access_->open(screen, error, "")) << error.message();
    EXPECT_EQ(screen.width, 1920);
    // Although the old connection still works, the open must fail now, because DISPLAY no longer
    // names the server it leads to.
    setenv("DISPLAY", ":59999", 1);
    EXPECT_FALSE(access_->open(screen, error, ""));
    EXPECT_EQ(error, std::errc::operation_not_supported) << error.message();
    setenv("DISPLAY", display.c_str(), 1);
}

// The compositor's state for one monitor on output `name`, shown in a
// single mode of the given size.
std::string castState(const std::string& name, int width, int height) {
    // The output name appears twice, as the first field of the monitor's spec and in the logical
    // monitor that refers to it, and the two must agree. It is inserted without escaping, so it
    // must contain no quotes. With scale 1.0 the logical size equals the mode's size.
    return R"({"layout_mode": 2, "monitors": [{"spec": [")" + name +
           R"(", "A", "B", "1"], "modes": [{"id": "m", "width": )" + std::to_string(width) + R"(, "height": )" +
           std::to_string(height) +
           R"(, "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]}],
           "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true, "monitors": [")" +
           name + R"("]}]})";
}

// Counts the entries of /proc/self/fd. The iterator holds a descriptor of its own while it reads,
// which is counted too. As this is so on every call, two counts can still be compared.
std::size_t openDescriptorCount() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// With the "mutter" capture back-end the screens come as screen casts of
// the compositor of this X display, while input still goes through XTest.
TEST_F(X11DesktopAccessTest, MutterBridgeCastsTheScreenAndInjectsItself) {
    const std::string name = outputName();
    const std::string display = std::getenv("DISPLAY");
    // The mock is given this server's DISPLAY and session type, so that it passes for the
    // compositor of the very display the access opens.
    orvo_test::MutterMock mutter({.stateJson = castState(name, 1920, 1080),
                                  .pipewireSocket = true,
                                  .environment = {{"DISPLAY", display}, {"XDG_SESSION_TYPE", "x11"}}});
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    setenv("XDG_SESSION_TYPE", "x11", 1);
    // Replaces the fixture's access with one that has the bridge on. The new one is not connected
    // to `recorder_`, so this test sees the end of the cast through `isOpen` instead.
    access_ = detail::createX11DesktopAccess(
        mutter.uid(), [](int, unsigned) { return std::error_code(); }, main_, true);

    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, name)) << error.message();
    EXPECT_TRUE(screen.pipeWireStream);
    EXPECT_EQ(screen.width, 1920);
    // A successful open hands the descriptor over to the caller, so the test has to close it.
    ASSERT_GE(screen.pipeWireFd, 0);
    ::close(screen.pipeWireFd);
    // One open makes one session and starts it once, in this order. A repeated or extra ScreenCast
    // call would fail the comparison.
    EXPECT_EQ(orvo_test::journalLines(mutter.journal(), "ScreenCast."),
              (std::vector<std::string>{"ScreenCast.CreateSession -", "ScreenCast.Start"}));

    // The pointer has to be seen at its new place before the journal is read. Only then does an
    // empty list of Notify calls show that the move took another way than through the compositor.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 100, 200), name));
    EXPECT_EQ(pointerAt({100, 200}), std::make_pair(100, 200));
    EXPECT_TRUE(orvo_test::journalLines(mutter.journal(), "Notify").empty());

    // The screen is open while its cast is.
    EXPECT_TRUE(access_->isOpen(name));
    mutter.control("RemoveStream", {name});
    // The removal reaches the access as work on the main runner, so the runner has to turn until
    // `isOpen` gives way. A single check right after the control call could come too early.
    EXPECT_TRUE(main_.runUntil([&] { return !access_->isOpen(name); }));
    // The mock is a local and would be destroyed before TearDown. The access is dropped here so
    // that it does not outlive the compositor it talks to.
    access_.reset();
}

// A cast whose size is not the X monitor's is refused and its PipeWire
// descriptor closed, even when that descriptor is 0 (a server started with
// its standard input closed).
TEST_F(X11DesktopAccessTest, MutterBridgeRefusesACastOfAnotherSizeAndClosesItsDescriptor) {
    const std::string name = outputName();
    // The compositor claims 1280 by 1024 while the X server's monitor is 1920 by 1080. This
    // mismatch is the reason for the refusal.
    orvo_test::MutterMock mutter({.stateJson = castState(name, 1280, 1024),
                                  .pipewireSocket = true,
                                  .environment = {{"DISPLAY", std::getenv("DISPLAY")}, {"XDG_SESSION_TYPE", "x11"}}});
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    setenv("XDG_SESSION_TYPE", "x11", 1);
    access_ = detail::createX11DesktopAccess(
        mutter.uid(), [](int, unsigned) { return std::error_code(); }, main_, true);
    LinuxControlScreen screen;
    std::error_code error;
    // The first attempt connects the bridge to the bus, so descriptor 0 is
    // left for the cast of the second.
    ASSERT_FALSE(access_->open(screen, error, name));
    EXPECT_EQ(screen.pipeWireFd, -1);

    // Standard input is kept under another number so it can be put back. Once 0 is closed, the
    // next descriptor the process opens gets that number, since the lowest free one is taken.
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    // Counted after descriptor 0 was closed and with the saved copy open. The later count is taken
    // in the same state, so the two must be equal if nothing is left behind.
    const std::size_t before = openDescriptorCount();
    // A fresh screen, so that the values checked below come from the second attempt and not from
    // the first.
    screen = LinuxControlScreen{};
    // Results are only stored while standard input is missing. A failing ASSERT here would leave
    // the test before descriptor 0 is restored.
    const bool opened = access_->open(screen, error, name);
    // `F_GETFD` changes nothing and fails for a number that is not open, which makes it a plain
    // test of whether 0 is in use.
    const bool zeroInUse = ::fcntl(0, F_GETFD) != -1;
    // Closed here so that a leak on 0 is reported by its own expectation and does not also show up
    // in the count.
    if (zeroInUse) ::close(0);
    // Another thread of the bridge may hold a descriptor of its own for a
    // moment; one the refused cast left stays open.
    std::size_t after = 0;
    // The lambda stores the count and compares it, so after a timeout `after` still holds the last
    // count for the failure message. Running the main runner meanwhile lets queued clean-up work
    // finish.
    main_.runUntil([&] { return (after = openDescriptorCount()) == before; });
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
    EXPECT_FALSE(opened);
    EXPECT_EQ(screen.pipeWireFd, -1);
    EXPECT_FALSE(zeroInUse) << "the refused cast's descriptor 0 stayed open";
    EXPECT_EQ(after, before) << "the refused cast left a descriptor open";
    // Dropped while the local mock still exists, as in the test before.
    access_.reset();
}

// Plain text arrives as its own keys; only characters the layout lacks go
// through the Ctrl+Shift+U entry.
TEST_F(X11DesktopAccessTest, TypesTextThroughTheLayoutsKeys) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, ""));
    // Typed keys go to whichever window has the focus, so without this window the client would
    // receive none of them.
    focusedWindow();

    ASSERT_TRUE(access_->injectText("ls -A", ""));
    // Six presses for five characters, because the capital A brings a Shift press with it.
    EXPECT_EQ(typedText(6), "ls -A");
    // Space is 0x20 and the tilde 0x7E, the first and last printable ASCII characters. The tilde
    // needs Shift, which makes three presses for two characters.
    ASSERT_TRUE(access_->injectText(" ~", ""));
    EXPECT_EQ(typedText(3), " ~") << "both ends of printable ASCII through the layout's keys";

    // The two UTF-8 bytes are one character, U+00E9. Its entry is Control, Shift, U, the hex
    // digits e and 9, then Return: six presses, of which Shift is left out of the text.
    ASSERT_TRUE(access_->injectText("\xC3\xA9", ""));
    EXPECT_EQ(typedText(6), "<Control_L><U>e9<Return>") << "first keys of the Unicode entry";

    // Nothing the text pressed stays held.
    char keys[32];
    // The server answers with 32 bytes, one bit for each of 256 key codes, so all zero means that
    // no key is down.
    XQueryKeymap(client_, keys);
    for (char byte : keys) EXPECT_EQ(byte, 0);

    // The length is given explicitly because a plain literal would end at the zero byte and type
    // just "a". Text with a zero inside is refused.
    EXPECT_FALSE(access_->injectText(std::string("a\0b", 3), ""));
}

// The layout's keys are chosen for the keyboard's state at the time: with Caps
// Lock on, or Shift held by the controller, plain letters still arrive as
// typed.
TEST_F(X11DesktopAccessTest, TypedTextHonoursCapsLockAndAHeldShift) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, ""));
    focusedWindow();

    // Under Caps Lock the key alone gives a capital. So "aB" takes Shift and a for the small
    // letter, then only b for the capital, which makes the three presses read below.
    ASSERT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 20, true), ""));
    ASSERT_TRUE(access_->injectText("aB", ""));
    EXPECT_EQ(typedText(3), "aB") << "a as Shift+A under Caps Lock, B without Shift";
    // Caps Lock is switched off again, so that the held Shift is the only thing affecting the
    // second half.
    ASSERT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 20, false), ""));

    // This press is not read here. It stays in the client's queue and is the first of the three
    // presses counted below.
    ASSERT_TRUE(access_->inject(input(LinuxControlInputType::Key, 0x10, true), ""));
    ASSERT_TRUE(access_->injectText("a", ""));
    // The three presses are the controller's own Shift, which is skipped, then Control and U.
    // Pressing the a key while Shift is held would have given a capital, so the Unicode entry is
    // taken instead.
    EXPECT_EQ(typedText(3), "<Control_L><U>") << "typed through the Unicode entry, not as A";
    char keys[32];
    XQueryKeymap(client_, keys);
    // A key code is split into a byte and a bit of the key map: code 50, for example, is bit 2 of
    // byte 6, since 50 is 6 times 8 plus 2.
    const KeyCode shift = XKeysymToKeycode(client_, XK_Shift_L);
    EXPECT_TRUE(keys[shift / 8] & (1 << (shift % 8))) << "the controller's Shift stays held after the text";
}

TEST_F(X11DesktopAccessTest, KeysButtonsScrollAndLocks) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, ""));
    focusedWindow();
    // Button events go to the window under the pointer, and the test window covers 400 by 300
    // pixels from the corner. The pointer must therefore be inside it before buttons and scrolls
    // are counted.
    ASSERT_TRUE(access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 10, 10), ""));

    // Releases of what was never pressed succeed without an event.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 0x41, false), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Button, 1, false), ""));
    // In X, button 4 is a wheel click upwards, and here wheel clicks come from Scroll input. As a
    // Button input the number is refused.
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Button, 4, true), ""));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Key, 0, true), ""));
    // Virtual keys end at 255: one past it, or below 1, is no key.
    for (const std::int32_t code : {256, 257, -1, 0x7FFFFFFF}) {
        EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Key, code, true), "")) << code;
    }
    // Lying between 1 and 255 is not enough: this code is in range and still refused.
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Key, 0x6C, true), ""));
    // A scroll beyond 1200 either way, on either axis, is refused whole.
    for (const auto& [x, y] : {std::pair{1201, 0}, std::pair{-1201, 0}, std::pair{0, 1201}, std::pair{0, -1201}}) {
        EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, x, y), "")) << x << "," << y;
    }
    // An input type outside the enum is refused, not ignored with success.
    EXPECT_FALSE(access_->inject(input(static_cast<LinuxControlInputType>(9), 0, false), ""));

    // Vertical scrolls become button 4 for up and 5 for down. 121 is one full click of 120 and a
    // started one, so two clicks; 1 and -1 each give one.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, 0, 121), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, 0, 1), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, 0, -1), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, 120, 0), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, -1200, 0), ""));
    for (const std::int32_t side : {8, 9}) {  // back and forward
        EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Button, side, true), "")) << side;
        EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Button, side, false), "")) << side;
    }
    std::vector<unsigned int> buttons;
    // The 17 presses are 2, 1 and 1 vertical clicks, 1 to the right, 10 to the left for -1200, and
    // the two side buttons. Any event from the refused inputs above would come first in the queue
    // and break the comparison.
    for (XEvent& event : events(ButtonPress, 17)) buttons.push_back(event.xbutton.button);
    EXPECT_EQ(buttons, (std::vector<unsigned int>{4, 4, 4, 5, 7, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 8, 9}))
        << "wheel clicks of 120 each, a part of one counting whole; sideways right as 7, left as 6";
    // 1200 itself is let through on either axis, either way.
    for (const auto& [x, y] : {std::pair{1200, 0}, std::pair{0, 1200}, std::pair{0, -1200}}) {
        EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Scroll, 0, false, x, y), "")) << x << "," << y;
    }
    buttons.clear();
    // 1200 divided by 120 is ten clicks for each of the three scrolls, so 30 in all, in the order
    // they were sent: right, up, down.
    for (XEvent& event : events(ButtonPress, 30)) buttons.push_back(event.xbutton.button);
    std::vector<unsigned int> tenEach;
    for (const unsigned int button : {7u, 4u, 5u}) tenEach.insert(tenEach.end(), 10, button);
    EXPECT_EQ(buttons, tenEach);

    // A held key and button are released by releaseInputs with the empty target.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 0x41, true), ""));
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Button, 3, true), ""));
    // Waits until button 3 is in the wanted state and returns the state last read, so a timeout
    // shows as a failed expectation. The window coordinates are not needed and share `x` and `y`
    // with the root ones.
    const auto button3Held = [&](bool wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            Window root = 0, child = 0;
            int x = 0, y = 0;
            unsigned int mask = 0;
            XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &x, &y, &x, &y, &mask);
            const bool held = (mask & Button3Mask) != 0;
            if (held == wanted || std::chrono::steady_clock::now() > deadline) return held;
            std::this_thread::sleep_for(2ms);
        }
    };
    EXPECT_TRUE(button3Held(true));
    access_->releaseInputs("");
    EXPECT_FALSE(button3Held(false));
    // Read after the button was seen released. Together the two checks show that one
    // `releaseInputs` call lets go of both keys and buttons.
    char keys[32];
    XQueryKeymap(client_, keys);
    for (char byte : keys) EXPECT_EQ(byte, 0);
    // Released keys are no longer held: text typing the same key lets it go again.
    ASSERT_TRUE(access_->injectText("a", ""));
    EXPECT_EQ(typedText(1), "a");
    XQueryKeymap(client_, keys);
    for (char byte : keys) EXPECT_EQ(byte, 0) << "a key of the text stayed held";

    // Reads the locked modifiers only. A Caps Lock key that is merely held down would not count as
    // locked unless the lock itself is set.
    const auto capsLocked = [&] {
        XkbStateRec state{};
        XkbGetState(client_, XkbUseCoreKbd, &state);
        return (state.locked_mods & LockMask) != 0;
    };
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 20, true), ""));
    EXPECT_TRUE(capsLocked());
    // A lock key carrying its state: the press does nothing, the release sets it.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 20, true, 0, 0, false), ""));
    EXPECT_TRUE(capsLocked());
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 20, false, 0, 0, false), ""));
    EXPECT_FALSE(capsLocked());
    // A number that is not one of the lock keys is refused as a lock state.
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::LockState, 21, true), ""));

    // Scroll Lock is no modifier here: its state is the keyboard's named indicator.
    const auto scrollLocked = [&] {
        // The state is read through the indicator's name. The null arguments are results this
        // check has no use for.
        const Atom indicator = XInternAtom(client_, "Scroll Lock", False);
        Bool on = False;
        EXPECT_TRUE(XkbGetNamedIndicator(client_, indicator, nullptr, &on, nullptr, nullptr));
        return on == True;
    };
    // Makes sure of the condition the next checks rest on: if the layout bound Scroll Lock to a
    // modifier, the indicator would not be the only place to look for its state.
    ASSERT_EQ(XkbKeysymToModifiers(client_, XK_Scroll_Lock), 0u);
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 145, true), ""));
    EXPECT_TRUE(scrollLocked());
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 145, false), ""));
    EXPECT_FALSE(scrollLocked());
    // Scroll Lock carrying its state sets it on the release as well.
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 145, false, 0, 0, true), ""));
    EXPECT_TRUE(scrollLocked());
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::LockState, 145, false), ""));
}

TEST_F(X11DesktopAccessTest, AuthorityFileMustBeTheDesktopUsersAndPrivate) {
    orvo_test::TempDir dir;
    const std::string small = dir.writeFile("small", "x").string();
    // The size limit is 65536 bytes inclusive. This file has exactly that size and is accepted;
    // the next is one byte longer and is refused.
    const std::string limit = dir.writeFile("limit", std::string(65536, 'x')).string();
    const std::string large = dir.writeFile("large", std::string(65537, 'x')).string();
    const std::string link = (dir / "link").string();
    std::filesystem::create_symlink(small, link);
    struct Case {
        std::string path;
        mode_t mode;
        bool opens;
    };
    // Being readable by others, as with 0644, is allowed, while 0620 lets the group write and is
    // refused. A relative path is refused even when it leads to a file that is accepted under its
    // absolute name.
    const Case cases[] = {
        {small, 0600, true},
        {std::filesystem::relative(small).string(), 0600, false},  // the same file, named from here
        {limit, 0644, true},   {large, 0600, false},
        {small, 0620, false}, {link, 0600, false}, {"relative/auth", 0600, false},
    };
    for (const Case& c : cases) {
        // `chmod` follows symbolic links, so calling it on the link would change the file behind
        // it. Relative paths are left alone as well.
        if (c.path[0] == '/' && c.path != link) chmod(c.path.c_str(), c.mode);
        setenv("XAUTHORITY", c.path.c_str(), 1);
        // A new access for each row, so that each open starts without a connection kept from an
        // earlier row and has to look at XAUTHORITY again.
        auto access = makeAccess();
        LinuxControlScreen screen;
        std::error_code error;
        EXPECT_EQ(access->open(screen, error, ""), c.opens) << c.path << " " << std::oct << c.mode;
        if (!c.opens) {
            EXPECT_EQ(error, std::error_code(EACCES, std::generic_category())) << c.path;
        }
    }
    // Another owner than the desktop user.
    chmod(small.c_str(), 0600);
    setenv("XAUTHORITY", small.c_str(), 1);
    // The file belongs to the user running the test, while this access is told that the desktop
    // user has the next higher id.
    auto foreign = detail::createX11DesktopAccess(getuid() + 1, [](int, unsigned) { return std::error_code(); },
                                                  main_, false);
    LinuxControlScreen screen;
    std::error_code error;
    EXPECT_FALSE(foreign->open(screen, error, ""));
    EXPECT_EQ(error.value(), EACCES);
}

TEST_F(X11DesktopAccessTest, ObservesTheCursorUntilStopped) {
    // A cursor wider than high, its hotspot off the diagonal, so that no
    // side or coordinate passes for the other.
    const Window root = DefaultRootWindow(client_);
    // A pixmap of depth 1, filled with ones and used as both shape and mask below. The mask makes
    // all 16 by 8 pixels opaque and the shape paints them in the foreground colour, black.
    const Pixmap shape = XCreatePixmap(client_, root, 16, 8, 1);
    const GC gc = XCreateGC(client_, shape, 0, nullptr);
    XSetForeground(client_, gc, 1);
    XFillRectangle(client_, shape, gc, 0, 0, 16, 8);
    XColor black{};
    XColor white{};
    white.red = white.green = white.blue = 0xFFFF;
    const Cursor cursor = XCreatePixmapCursor(client_, shape, shape, &black, &white, 3, 5);
    // Set on the root window, so the cursor shows wherever the pointer is while no other window
    // sets its own.
    XDefineCursor(client_, root, cursor);
    // The cursor no longer needs the pixmap or the drawing context once it is created, so both can
    // be freed at once. The sync then makes sure the new cursor is in force before the observation
    // starts.
    XFreeGC(client_, gc);
    XFreePixmap(client_, shape);
    XSync(client_, False);

    std::vector<LinuxCursorSnapshot> snapshots;
    std::error_code error;
    // An empty callback is refused with EINVAL, and the valid start that follows must still
    // succeed.
    EXPECT_FALSE(access_->startCursorObservation({}, error));
    EXPECT_EQ(error.value(), EINVAL);
    // Snapshots are delivered when the main runner runs, on this thread, so the vector needs no
    // lock.
    ASSERT_TRUE(access_->startCursorObservation([&](LinuxCursorSnapshot s) { snapshots.push_back(std::move(s)); },
                                                error));
    ASSERT_TRUE(main_.runUntil([&] { return !snapshots.empty(); }));
    const LinuxCursorSnapshot first = snapshots[0];
    EXPECT_GT(first.width, 0u);
    // Four bytes for each pixel without padding between rows: 16 times 8 times 4 is 512 bytes.
    EXPECT_EQ(first.bgra.size(), std::size_t(first.width) * first.height * 4);
    // The server's own cursor image, as blue, green, red, alpha bytes.
    XFixesCursorImage* image = XFixesGetCursorImage(client_);
    ASSERT_NE(image, nullptr);
    std::string expected;
    for (std::size_t i = 0; i < std::size_t(image->width) * image->height; ++i) {
        // XFixes stores each pixel in an unsigned long, which is wider than 32 bits on 64-bit
        // systems. Only the low 32 bits carry the colour.
        const auto argb = static_cast<std::uint32_t>(image->pixels[i]);
        // Taking the lowest byte first puts blue in front and alpha last: opaque black,
        // 0xFF000000, becomes the bytes 00 00 00 FF.
        for (int shift : {0, 8, 16, 24}) expected += static_cast<char>((argb >> shift) & 0xFF);
    }
    EXPECT_EQ(std::make_tuple(first.width, first.height, first.hotspotX, first.hotspotY),
              std::make_tuple(std::uint32_t(image->width), std::uint32_t(image->height), std::uint32_t(image->xhot),
                              std::uint32_t(image->yhot)));
    EXPECT_EQ(first.bgra, expected);
    // The comparison above shows that the snapshot agrees with the server; this one shows that
    // both agree with the cursor made here. Four different numbers reveal swapped sides or
    // coordinates.
    EXPECT_EQ(std::make_tuple(first.width, first.height, first.hotspotX, first.hotspotY),
              std::make_tuple(16u, 8u, 3u, 5u));
    XFree(image);
    EXPECT_EQ(first.visible, std::optional<bool>(true));

    // A still pointer yields nothing; a moved one a snapshot with its position.
    std::this_thread::sleep_for(100ms);
    main_.runAll();
    EXPECT_EQ(snapshots.size(), 1u);
    XWarpPointer(client_, None, DefaultRootWindow(client_), 0, 0, 0, 0, 321, 123);
    XSync(client_, False);
    // Waits on the newest snapshot, not on a count, because others may arrive before the one with
    // the new position.
    ASSERT_TRUE(main_.runUntil([&] { return snapshots.back().x == 321; }));
    EXPECT_EQ(snapshots.back().y, 123);
    // A snapshot caused by movement alone still carries the full image, so a receiver need not
    // remember an earlier one.
    EXPECT_EQ(snapshots.back().bgra, first.bgra);

    // Deliveries queued before the stop never reach the callback.
    XWarpPointer(client_, None, DefaultRootWindow(client_), 0, 0, 0, 0, 10, 10);
    XSync(client_, False);
    // The loop waits for a delivery to be queued without running it. `runUntil` would not do here,
    // because it would deliver the snapshot before the observation is stopped.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (main_.pending() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    const std::size_t before = snapshots.size();
    access_->stopCursorObservation();
    // Runs whatever was still queued at the stop. Such work may run, but it must no longer reach
    // the callback, whose captured locals could be gone by then in other callers.
    main_.runAll();
    EXPECT_EQ(snapshots.size(), before);
}

// The monitor requests every client makes, as the server handles them, up to
// a marker request of the test client's own.
class MonitorRequestRecorder {
public:
    // The record extension wants two connections: one to control the context, and one that is
    // given over to the recorded data once the context is enabled. An early return leaves `ok_`
    // false, which the test takes as a reason to skip.
    explicit MonitorRequestRecorder(Display* marker) : marker_(marker) {
        int event = 0, error = 0;
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (!control_ || !data_ || !XQueryExtension(control_, "RANDR", &randr_, &event, &error)) return;
        XRecordRange* range = XRecordAllocRange();
        // Limits the recording to RandR requests of any minor number, so no other traffic reaches
        // the callback.
        range->ext_requests.ext_major = {static_cast<unsigned char>(randr_), static_cast<unsigned char>(randr_)};
        range->ext_requests.ext_minor = {0, 0xffff};
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
        XFree(range);
        // The context is made on one connection and enabled on the other. Without the sync, the
        // server could see the enabling first and not know the context.
        XSync(control_, False);
        if (context_ && XRecordEnableContextAsync(data_, context_, &MonitorRequestRecorder::intercept,
                                                  reinterpret_cast<XPointer>(this))) {
            // Waits for the start message, because only from then on are requests recorded. A
            // change made sooner could be missed.
            ok_ = pumpUntil([&] { return started_; });
        }
    }
    // The order is needed: the context is disabled over the control connection, the end message is
    // read from the data connection, then the context is freed and both are closed. The checks
    // cope with a constructor that stopped half way.
    ~MonitorRequestRecorder() {
        if (context_) {
            XRecordDisableContext(control_, context_);
            XSync(control_, False);
            pumpUntil([&] { return ended_; });
            XRecordFreeContext(control_, context_);
        }
        if (data_) XCloseDisplay(data_);
        if (control_) XCloseDisplay(control_);
    }
    bool ok() const { return ok_; }
    int monitorQueries() const { return monitorQueries_; }

    bool waitForMonitorQuery() {
        return pumpUntil([&] { return monitorQueries_ > 0; });
    }
    // Sends the marker and returns the monitor queries handled before it.
    int monitorQueriesBeforeMarker() {
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        // The sizes are not used. The request itself is the marker: its minor number differs from
        // a monitor query, so its place in the recorded stream tells which queries came before.
        XRRGetScreenSizeRange(marker_, DefaultRootWindow(marker_), &minWidth, &minHeight, &maxWidth, &maxHeight);
        // Gives -1 if the marker is not seen in time, which fails the test's lower bound. Only the
        // first marker is noted, so a second call on the same recorder would return the first
        // count again.
        return pumpUntil([&] { return markerSeen_; }) ? queriesAtMarker_ : -1;
    }

private:
    // Called by the record library from within `pumpUntil`, on the same thread, so the counters
    // and flags need no lock. The closure pointer leads back to the recorder.
    static void intercept(XPointer closure, XRecordInterceptData* data) {
        auto* self = reinterpret_cast<MonitorRequestRecorder*>(closure);
        if (data->category == XRecordStartOfData) self->started_ = true;
        if (data->category == XRecordEndOfData) self->ended_ = true;
        if (data->category == XRecordFromClient && data->data_len > 0) {
            // An extension request starts with the extension's major number, followed by the minor
            // one in the second byte. `data_len` counts units of four bytes, so any value above
            // zero covers both.
            const unsigned minor = data->data[1];
            if (minor == X_RRGetMonitors) ++self->monitorQueries_;
            if (minor == X_RRGetScreenSizeRange && !self->markerSeen_) {
                self->markerSeen_ = true;
                self->queriesAtMarker_ = self->monitorQueries_;
            }
        }
        // The library hands each block over to the callback, which has to free it whatever its
        // category.
        XRecordFreeData(data);
    }
    // `XRecordProcessReplies` handles what has arrived and does not block, hence the short sleeps.
    // The condition is tested once more at the end, so a result from the last round still counts.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            XRecordProcessReplies(data_);
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }

    // Borrowed from the test, which has to keep this connection open while the marker is used.
    Display* marker_;
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    int randr_ = 0;
    XRecordContext context_ = 0;
    bool ok_ = false;
    bool started_ = false;
    bool ended_ = false;
    bool markerSeen_ = false;
    int monitorQueries_ = 0;
    int queriesAtMarker_ = 0;
};

// A change of the monitors is looked at once; afterwards the worker waits for
// the next change instead of asking the server again on every turn.
TEST_F(X11DesktopAccessTest, AMonitorChangeIsLookedAtOnceAndThenTheWorkerRests) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, "")) << error.message();
    const std::string name = outputName();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(client_, DefaultRootWindow(client_));
    ASSERT_TRUE(resources && resources->noutput > 0);
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);

    // Made after the open and after the test's own monitor lookup, so that neither is counted as
    // an answer to the change.
    MonitorRequestRecorder recorder(client_);
    if (!recorder.ok()) GTEST_SKIP() << "the server records no requests";
    XRRSetOutputPrimary(client_, DefaultRootWindow(client_), output);  // several events, no new geometry
    XSync(client_, False);
    ASSERT_TRUE(recorder.waitForMonitorQuery()) << "the change is looked at";
    // Gives the worker twenty turns. If it asked the server on each of them, the count would pass
    // the limit of 4 checked below.
    for (int turn = 0; turn < 20; ++turn) EXPECT_TRUE(access_->isOpen(name)) << turn;
    const int queries = recorder.monitorQueriesBeforeMarker();
    EXPECT_GE(queries, 1);
    EXPECT_LE(queries, 4) << "one look per arrival of the change's events, not one per turn of the worker";
    // The primary flag changed but the geometry did not, so the open screen stays open and nothing
    // is reported.
    EXPECT_TRUE(recorder_.changes.empty());
}

TEST_F(X11DesktopAccessTest, LosingTheServerIsReportedOnceAndSticks) {
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, ""));
    // Closed before the server goes away, because Xlib by default ends the process when a
    // connection breaks. The null pointer keeps TearDown from closing it again.
    XCloseDisplay(client_);
    client_ = nullptr;
    xvfb_.reset();
    ASSERT_TRUE(main_.runUntil([&] { return !recorder_.changes.empty(); }));
    // The empty target stands for the whole display here, in contrast to a changed monitor, which
    // is reported under its output's name.
    EXPECT_EQ(recorder_.changes[0].target, "");
    EXPECT_EQ(recorder_.changes[0].error, std::error_code(ECONNRESET, std::generic_category()));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::MoveRelative, 0, false, 1, 1), ""));
    EXPECT_FALSE(access_->injectText("a", ""));
    // Closing does not clear the loss: the open that follows still fails, with the same ECONNRESET
    // that was reported.
    access_->close("");
    EXPECT_FALSE(access_->open(screen, error, ""));
    EXPECT_EQ(error.value(), ECONNRESET);
    main_.runAll();
    EXPECT_EQ(recorder_.changes.size(), 1u);
}

// The Xorg display as this process's X11 session while the object lives.
struct X11Session {
    explicit X11Session(const orvo_test::XorgDummyDisplay& xorg) { xorg.exportDisplay(); }
    orvo_test::ScopedEnvironment sessionType{"XDG_SESSION_TYPE", std::string("x11")};
    orvo_test::ScopedEnvironment noXauthority{"XAUTHORITY", std::nullopt};
};

// Runs the tool on the display named by the environment and returns its standard output. The exit
// status is not passed on, so callers check the effect of a command by a later listing or open.
std::string xrandr(std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    return orvo_test::runProcess(args).out;
}

// Two monitors side by side on Xorg's dummy driver: coordinates are relative
// to the opened monitor, and a monitor that changes under an open screen is
// reported once and closed.
TEST(X11DesktopAccessXorg, SecondMonitorOffsetsAndGeometryChanges) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    const X11Session session(xorg);
    // A mode has to be added to an output before `--mode` can select it. The second one is for the
    // change later in this test.
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    xrandr({"--addmode", "DUMMY1", "1024x768"});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
    xrandr({});  // the dummy driver reports the output connected from the next probe on

    testing::TestMainRunner main;
    ChangeRecorder recorder;
    auto access = detail::createX11DesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main, false);
    access->desktopChanged.connect(utils::makeSignalSlot<LinuxDesktopChange>(&recorder, &ChangeRecorder::onChange));
    LinuxControlScreen screen;
    std::error_code error;
    EXPECT_FALSE(access->open(screen, error, "")) << "two monitors: the empty target names none";
    EXPECT_EQ(error.value(), EOPNOTSUPP);
    ASSERT_TRUE(access->open(screen, error, "DUMMY1")) << error.message();
    // The source number tells the monitors apart: 1 for this second one, where a single monitor
    // gave 0.
    EXPECT_EQ(screen.sourceId, 1);
    EXPECT_EQ(std::make_pair(screen.width, screen.height), std::make_pair(1280, 1024));

    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(access->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 0, 0), "DUMMY1"));
    const auto pointer = [&] {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(client, DefaultRootWindow(client), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::make_pair(x, y);
    };
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (pointer() != std::make_pair(2048, 0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    // DUMMY0 is 2048 pixels wide, so position 0, 0 on the monitor to its right is 2048, 0 on the
    // whole screen.
    EXPECT_EQ(pointer(), std::make_pair(2048, 0));
    // The limit is the opened monitor's own width of 1280, not that of the whole screen.
    EXPECT_FALSE(access->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 1280, 0), "DUMMY1"));
    XCloseDisplay(client);

    xrandr({"--output", "DUMMY1", "--mode", "1024x768"});
    ASSERT_TRUE(main.runUntil([&] { return !recorder.changes.empty(); }));
    EXPECT_EQ(recorder.changes[0].target, "DUMMY1");
    EXPECT_EQ(recorder.changes[0].error, std::error_code(ENODEV, std::generic_category()));
    EXPECT_FALSE(access->isOpen("DUMMY1"));
    EXPECT_FALSE(access->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 0, 0), "DUMMY1"));
    // Leaves time for a second report of the same change, which would show up in the count.
    std::this_thread::sleep_for(100ms);
    main.runAll();
    EXPECT_EQ(recorder.changes.size(), 1u) << "reported once";

    // A monitor moved sideways, keeping its size, no longer shows what was opened.
    ASSERT_TRUE(access->open(screen, error, "DUMMY1")) << error.message();
    recorder.changes.clear();
    xrandr({"--output", "DUMMY1", "--pos", "2100x0"});
    ASSERT_TRUE(main.runUntil([&] { return !recorder.changes.empty(); }));
    EXPECT_EQ(recorder.changes[0].target, "DUMMY1");
    EXPECT_FALSE(access->isOpen("DUMMY1"));
}

// A monitor opens only while it lies wholly inside the screen: one ending at
// the screen's right or bottom edge opens, one pixel further does not.
TEST(X11DesktopAccessXorg, OnlyAMonitorInsideTheScreenOpens) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    const X11Session session(xorg);
    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    // The limits are read from the server instead of assumed, so the rows below sit exactly on the
    // edges whatever size the driver starts with.
    const int width = DisplayWidth(client, DefaultScreen(client));
    const int height = DisplayHeight(client, DefaultScreen(client));
    XCloseDisplay(client);
    struct Case {
        int x, y, width, height;
        bool opens;
    };
    // With x at width minus 100, a monitor of 100 ends exactly at the edge and opens. At width
    // minus 99 it ends one pixel outside and is refused. The other rows do the same for the
    // bottom, for -1 on each axis, and for the full size.
    const Case cases[] = {
        {width - 100, 0, 100, 100, true}, {width - 99, 0, 100, 100, false}, {0, height - 100, 100, 100, true},
        {0, height - 99, 100, 100, false}, {-1, 0, 100, 100, false},        {0, -1, 100, 100, false},
        {0, 0, width, height, true},       {0, 0, width + 1, height, false}, {0, 0, width, height + 1, false},
    };
    testing::TestMainRunner main;
    for (const Case& c : cases) {
        // xrandr's form is width/mm x height/mm + x + y. A negative position keeps its plus sign,
        // so x = -1 gives "100/100x100/100+-1+0".
        const std::string geometry = std::to_string(c.width) + "/100x" + std::to_string(c.height) + "/100+" +
                                     std::to_string(c.x) + "+" + std::to_string(c.y);
        SCOPED_TRACE(geometry);
        // A monitor defined by hand for DUMMY0 takes the place of the one the server derives from
        // that output, so the access sees this geometry.
        xrandr({"--setmonitor", "ORVO-TEST", geometry, "DUMMY0"});
        const std::string listed = xrandr({"--listmonitors"});
        // Confirms that the server took the geometry as given. Otherwise a refused open could be
        // due to the setup and not to the bounds.
        ASSERT_NE(listed.find("ORVO-TEST " + geometry + "  DUMMY0"), std::string::npos) << listed;
        auto access =
            detail::createX11DesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main, false);
        LinuxControlScreen screen;
        std::error_code error;
        ASSERT_EQ(access->open(screen, error, "DUMMY0"), c.opens) << error.message();
        if (c.opens) {
            EXPECT_FALSE(error);
            EXPECT_EQ(std::make_pair(screen.width, screen.height), std::make_pair(c.width, c.height));
        } else {
            EXPECT_EQ(error, std::error_code(EOPNOTSUPP, std::generic_category()));
            EXPECT_FALSE(access->isOpen("DUMMY0"));
        }
        // Removed so that the next row can define the same name with another geometry.
        xrandr({"--delmonitor", "ORVO-TEST"});
    }

    // A monitor of an output that is not connected does not open.
    xrandr({"--setmonitor", "ORVO-TEST", "100/100x100/100+0+0", "DUMMY1"});
    ASSERT_NE(xrandr({"--listmonitors"}).find("ORVO-TEST"), std::string::npos);
    // Makes sure the output is really unconnected. The geometry would fit the screen, so the
    // missing connection is what remains as the ground for refusal. "DUMMY1 disconnected" does not
    // contain the text searched for.
    ASSERT_EQ(xrandr({}).find("DUMMY1 connected"), std::string::npos);
    auto access =
        detail::createX11DesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main, false);
    LinuxControlScreen screen;
    std::error_code error;
    EXPECT_FALSE(access->open(screen, error, "DUMMY1"));
    EXPECT_EQ(error, std::error_code(EOPNOTSUPP, std::generic_category()));
}

// A monitor below the first one: a screen taller than it is wide, a monitor
// whose row is not its column. A change to the first monitor closes only
// that one, and the one below opens again in the screen's new size.
TEST(X11DesktopAccessXorg, MonitorBelowAnotherKeepsItsOwnPlace) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    const X11Session session(xorg);
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    // Only made available here; the first monitor is switched to it later, while both screens are
    // open.
    xrandr({"--addmode", "DUMMY0", "1024x768"});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--below", "DUMMY0"});
    xrandr({});

    testing::TestMainRunner main;
    ChangeRecorder recorder;
    auto access = detail::createX11DesktopAccess(getuid(), [](int, unsigned) { return std::error_code(); }, main, false);
    access->desktopChanged.connect(utils::makeSignalSlot<LinuxDesktopChange>(&recorder, &ChangeRecorder::onChange));
    LinuxControlScreen top;
    LinuxControlScreen below;
    std::error_code error;
    ASSERT_TRUE(access->open(top, error, "DUMMY0")) << error.message();
    // The lower monitor is 1024 high, so this sum is the height of the whole screen. The check
    // guards the layout the test depends on, in which mixing up width and height would show.
    ASSERT_GT(top.height + 1024, top.width) << "the screen is taller than wide";
    ASSERT_TRUE(access->open(below, error, "DUMMY1")) << error.message();
    EXPECT_EQ(std::make_pair(below.width, below.height), std::make_pair(1280, 1024));

    Display* client = XOpenDisplay(nullptr);
    ASSERT_NE(client, nullptr);
    const auto pointer = [&] {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(client, DefaultRootWindow(client), &root, &child, &x, &y, &wx, &wy, &mask);
        return std::make_pair(x, y);
    };
    // 5 and 7 differ, so swapped coordinates cannot pass. The expected row adds the height of the
    // monitor above, while the column has no offset.
    EXPECT_TRUE(access->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, 5, 7), "DUMMY1"));
    const std::pair<int, int> expected{5, top.height + 7};
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (pointer() != expected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(pointer(), expected);
    XCloseDisplay(client);

    xrandr({"--output", "DUMMY0", "--mode", "1024x768"});
    ASSERT_TRUE(main.runUntil([&] { return !recorder.changes.empty(); }));
    // Delivers everything still queued, so that the count of one below also excludes a report
    // about the lower monitor.
    main.runAll();
    ASSERT_EQ(recorder.changes.size(), 1u);
    EXPECT_EQ(recorder.changes[0].target, "DUMMY0");
    EXPECT_TRUE(access->isOpen("DUMMY1")) << "the monitor below did not change";
    EXPECT_FALSE(access->isOpen("DUMMY0"));
    // Opening a target that is still open succeeds and gives its unchanged size, although the
    // screen around it has changed.
    ASSERT_TRUE(access->open(below, error, "DUMMY1")) << error.message();
    EXPECT_EQ(std::make_pair(below.width, below.height), std::make_pair(1280, 1024));
}

}  // namespace
}  // namespace platform
