// The Mutter back-end against a stand-in compositor run as a test user on a
// private session bus (tests/support/mutter_mock.py), which records every
// call it takes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/desktop_access/linux_desktop_access.h"
#include "platform/desktop_access/pipewire_test_stream.h"
#include "platform/desktop_access/test_main_runner.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/pipewire_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace platform {
namespace {

using orvo_test::journalLines;
using namespace std::chrono_literals;

LinuxControlInput input(LinuxControlInputType type, std::int32_t code, bool pressed, std::int32_t x = 0,
                        std::int32_t y = 0, std::optional<bool> lockState = {}) {
    return LinuxControlInput{static_cast<std::int32_t>(type), code, x, y, pressed, lockState};
}

// Processor time all threads of this process have used so far.
std::chrono::microseconds processorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto time = [](const timeval& t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
    };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

class MutterDesktopAccessTest : public ::testing::Test {
protected:
    void start(const orvo_test::MutterMockOptions& options) {
        mutter_ = std::make_unique<orvo_test::MutterMock>(options);
        if (!mutter_->ok()) GTEST_SKIP() << mutter_->error();
        mutter_->exportSession();
        unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
    void SetUp() override { start({.pipewireSocket = true}); }
    void TearDown() override { access_.reset(); }

    void create(bool remoteDesktop = true, std::string display = {}) {
        access_ = detail::createMutterDesktopAccess(
            mutter_->uid(),
            [this](int pid, unsigned uid) {
                checked_ = {pid, uid};
                if (duringCheck_) duringCheck_();
                return checkResult_;
            },
            main_, remoteDesktop, std::move(display));
        ASSERT_NE(access_, nullptr);
        access_->desktopChanged.connect(
            utils::makeSignalSlot<LinuxDesktopChange>(this, &MutterDesktopAccessTest::onChange));
    }
    void onChange(LinuxDesktopChange& change) { changes_.push_back(change); }
    // The access, its screen casts streaming from `producer` on `pipewire`.
    void castFrom(const orvo_test::PipeWireDaemon& pipewire, testing::PipeWirePeer& producer) {
        ASSERT_TRUE(mutter_->setSwitch("node_id", "<uint32 " + std::to_string(producer.nodeId()) + ">"));
        setenv("PIPEWIRE_RUNTIME_DIR", pipewire.runtimeDir().c_str(), 1);
        unsetenv("PIPEWIRE_REMOTE");
        create();
    }

    // Opens DP-1; the PipeWire descriptor is closed at once.
    LinuxControlScreen open(std::error_code& error, std::string_view target = "DP-1") {
        LinuxControlScreen screen;
        if (access_->open(screen, error, target) && screen.pipeWireFd >= 0) ::close(screen.pipeWireFd);
        return screen;
    }
    LinuxControlScreen open() {
        std::error_code error;
        LinuxControlScreen screen = open(error);
        EXPECT_FALSE(error) << error.message();
        return screen;
    }

    // Cases point PipeWire elsewhere; the mock puts back what it exported.
    const char* pipewireRuntimeBefore_ = std::getenv("PIPEWIRE_RUNTIME_DIR");
    orvo_test::ScopedEnvironment pipewireRuntime_{
        "PIPEWIRE_RUNTIME_DIR", pipewireRuntimeBefore_ ? std::optional<std::string>(pipewireRuntimeBefore_) : std::nullopt};
    std::unique_ptr<orvo_test::MutterMock> mutter_;
    testing::TestMainRunner main_;
    std::unique_ptr<ILinuxDesktopAccess> access_;
    std::vector<LinuxDesktopChange> changes_;
    std::pair<int, unsigned> checked_{0, 0};
    std::error_code checkResult_;
    // Run on the back-end's thread inside the session check, just before
    // the owners of the names are asked again.
    std::function<void()> duringCheck_;
};

TEST_F(MutterDesktopAccessTest, OpensAScreenCastStreamOfTheRemoteDesktopSession) {
    create();
    LinuxControlScreen screen;
    std::error_code error;
    ASSERT_TRUE(access_->open(screen, error, "DP-1")) << error.message();
    EXPECT_TRUE(screen.pipeWireStream);
    EXPECT_GT(screen.sourceId, 0);
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(screen.height, 1080);
    ASSERT_GE(screen.pipeWireFd, 0) << "a descriptor on the user's PipeWire socket";
    ::close(screen.pipeWireFd);
    EXPECT_EQ(checked_, std::make_pair(int(mutter_->pid()), unsigned(mutter_->uid()))) << "the compositor is checked";
    const std::vector<std::string> expected{"RemoteDesktop.CreateSession /org/gnome/Mutter/RemoteDesktop/Session/u1",
                                            "ScreenCast.CreateSession rd-1", "RecordMonitor DP-1 cursor-mode=2",
                                            "RemoteDesktop.Start", "GetCurrentState"};
    EXPECT_EQ(mutter_->journal(), expected);
    EXPECT_TRUE(access_->isOpen("DP-1"));

    mutter_->clearJournal();
    const LinuxControlScreen again = open();
    EXPECT_EQ(again.sourceId, screen.sourceId);
    EXPECT_EQ(mutter_->journal(), std::vector<std::string>{"GetCurrentState"}) << "the stream is reused";

    std::error_code refused;
    open(refused, "");
    EXPECT_EQ(refused, std::errc::operation_not_supported);
    open(refused, "HDMI-9");
    EXPECT_EQ(refused, std::errc::resource_unavailable_try_again) << "Mutter has no such monitor";
}

TEST_F(MutterDesktopAccessTest, InputBecomesNotifyCalls) {
    create();
    open();
    mutter_->clearJournal();
    using T = LinuxControlInputType;
    struct Step {
        LinuxControlInput input;
        bool result;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {input(T::Key, 0x41, true), true, {"NotifyKeyboardKeycode 30 true"}},
        {input(T::Key, 0x41, false), true, {"NotifyKeyboardKeycode 30 false"}},
        {input(T::Key, 0x42, false), true, {}},  // never pressed here: nothing sent
        {input(T::Button, 1, true), true, {"NotifyPointerButton 272 true"}},
        {input(T::Button, 4, true), false, {}},
        {input(T::MoveAbsolute, 0, false, 1919, 1079),
         true,
         {"NotifyPointerMotionAbsolute /org/gnome/Mutter/ScreenCast/Stream/u3 1919 1079"}},
        {input(T::MoveAbsolute, 0, false, 1920, 5), false, {}},
        {input(T::MoveAbsolute, 0, false, 0, 0),
         true,
         {"NotifyPointerMotionAbsolute /org/gnome/Mutter/ScreenCast/Stream/u3 0 0"}},
        {input(T::MoveAbsolute, 0, false, -1, 5), false, {}},
        {input(T::MoveAbsolute, 0, false, 5, -1), false, {}},
        {input(T::MoveAbsolute, 0, false, 5, 1080), false, {}},
        {input(T::Button, 2, false), true, {}},  // never pressed here: nothing sent
        {input(T::Button, 2, true), true, {"NotifyPointerButton 274 true"}},  // middle
        {input(T::Button, 2, false), true, {"NotifyPointerButton 274 false"}},
        {input(T::Button, 3, true), true, {"NotifyPointerButton 273 true"}},  // right
        {input(T::Button, 3, false), true, {"NotifyPointerButton 273 false"}},
        {input(T::Button, 8, true), true, {"NotifyPointerButton 275 true"}},  // side
        {input(T::Button, 8, false), true, {"NotifyPointerButton 275 false"}},
        {input(T::Button, 9, true), true, {"NotifyPointerButton 276 true"}},  // extra
        {input(T::Button, 9, false), true, {"NotifyPointerButton 276 false"}},
        {input(T::Button, 10, true), false, {}},
        {input(T::Key, 0x07, true), false, {}},   // a virtual key without a key code
        {input(T::MoveRelative, 0, false, 5, -3), true, {"NotifyPointerMotionRelative 5 -3"}},
        {input(T::Scroll, 0, false, 0, 120), true, {"NotifyPointerAxis 0 -10 3"}},
        {input(T::Scroll, 0, false, -24, 36), true, {"NotifyPointerAxis -2 -3 3"}},  // both axes at once
        {input(T::LockState, 145, true), false, {}},
        {input(T::Key, 144, true, 0, 0, true), true, {}},  // the lock key's press is dropped
        {input(T::Key, 144, false, 0, 0, true),
         true,
         {"NotifyKeyboardKeycode 69 true", "NotifyKeyboardKeycode 69 false"}},
        {input(T::Key, 144, false, 0, 0, true), true, {}},  // already on
    };
    for (const Step& step : steps) {
        EXPECT_EQ(access_->inject(step.input, "DP-1"), step.result) << step.input.type << " " << step.input.code;
        EXPECT_EQ(mutter_->journal(), step.calls) << step.input.type << " " << step.input.code;
        mutter_->clearJournal();
    }
    EXPECT_FALSE(access_->inject(input(T::Key, 0x41, true), "HDMI-9")) << "no stream there";

    ASSERT_TRUE(access_->injectText("lS", "DP-1"));
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 38 true", "NotifyKeyboardKeycode 38 false",
                                        "NotifyKeyboardKeycode 42 true", "NotifyKeyboardKeycode 31 true",
                                        "NotifyKeyboardKeycode 31 false", "NotifyKeyboardKeycode 42 false"}))
        << "typed as keys, not as Unicode entry";
    mutter_->clearJournal();

    // Shift held by the controller stays held after text that used it.
    ASSERT_TRUE(access_->inject(input(T::Key, 0x10, true), "DP-1"));
    mutter_->clearJournal();
    ASSERT_TRUE(access_->injectText("A", "DP-1"));
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 42 true", "NotifyKeyboardKeycode 30 true",
                                        "NotifyKeyboardKeycode 30 false"}));
    mutter_->clearJournal();

    access_->releaseInputs("DP-1");
    EXPECT_TRUE(mutter_->journal().empty());
    access_->releaseInputs("");
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 42 false", "NotifyPointerButton 272 false"}))
        << "keys first, then buttons";
}

// A Wayland session gets the remote-desktop session, not a screen cast
// alone: its input reaches Mutter.
TEST_F(MutterDesktopAccessTest, TheWaylandSessionsBackEndTakesInput) {
    access_ = createLinuxDesktopAccess(
        mutter_->uid(), [](int, unsigned) { return std::error_code(); }, main_);
    ASSERT_NE(access_, nullptr);
    open();
    mutter_->clearJournal();
    EXPECT_TRUE(access_->inject(input(LinuxControlInputType::Key, 0x41, true), "DP-1"));
    EXPECT_EQ(mutter_->journal(), std::vector<std::string>{"NotifyKeyboardKeycode 30 true"});
}

// Lock keys are pressed only when the session's lock state differs from the
// one asked for; each lock key reads its own state.
TEST_F(MutterDesktopAccessTest, LockKeysFollowTheSessionsLockState) {
    create();
    open();
    mutter_->clearJournal();
    using T = LinuxControlInputType;
    const std::vector<std::string> numToggle{"NotifyKeyboardKeycode 69 true", "NotifyKeyboardKeycode 69 false"};
    const std::vector<std::string> capsToggle{"NotifyKeyboardKeycode 58 true", "NotifyKeyboardKeycode 58 false"};
    struct Step {
        const char* name;
        LinuxControlInput input;
        std::vector<std::string> calls;
    };
    const Step steps[] = {
        {"Num Lock on", input(T::LockState, 144, true), numToggle},
        {"Num Lock on again", input(T::LockState, 144, true), {}},
        {"Caps Lock on while Num Lock is on", input(T::LockState, 20, true), capsToggle},
        {"Caps Lock on again", input(T::LockState, 20, true), {}},
        {"Caps Lock key pressed, off asked", input(T::Key, 20, true, 0, 0, false), {}},
        {"Caps Lock key released, off asked", input(T::Key, 20, false, 0, 0, false), capsToggle},
        {"Num Lock off", input(T::LockState, 144, false), numToggle},
        {"Num Lock off again", input(T::LockState, 144, false), {}},
        {"Caps Lock key without a lock state", input(T::Key, 20, true), {"NotifyKeyboardKeycode 58 true"}},
        {"its release", input(T::Key, 20, false), {"NotifyKeyboardKeycode 58 false"}},
        {"Num Lock key released, on asked", input(T::Key, 144, false, 0, 0, true), numToggle},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(access_->inject(step.input, "DP-1")) << step.name;
        EXPECT_EQ(mutter_->journal(), step.calls) << step.name;
        mutter_->clearJournal();
    }
}

// An input Mutter refuses is not taken as sent: it is not tracked as held,
// and text typing stops and lets go of the keys it pressed itself.
TEST_F(MutterDesktopAccessTest, RefusedInputIsNotTrackedAsHeld) {
    create();
    open();
    using T = LinuxControlInputType;
    ASSERT_TRUE(mutter_->setSwitch("refuse_key", "<uint32 31>"));
    ASSERT_TRUE(mutter_->setSwitch("refuse_button", "<int32 274>"));
    mutter_->clearJournal();

    EXPECT_FALSE(access_->inject(input(T::Key, 0x53, true), "DP-1"));
    EXPECT_FALSE(access_->inject(input(T::Button, 2, true), "DP-1"));
    EXPECT_TRUE(access_->inject(input(T::Key, 0x53, false), "DP-1"));
    EXPECT_TRUE(access_->inject(input(T::Button, 2, false), "DP-1"));
    EXPECT_TRUE(mutter_->journal().empty()) << "releases of refused presses are not sent";

    EXPECT_FALSE(access_->injectText("aS", "DP-1"));
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 30 true", "NotifyKeyboardKeycode 30 false",
                                        "NotifyKeyboardKeycode 42 true", "NotifyKeyboardKeycode 42 false"}))
        << "Shift pressed for the refused key is let go";
    mutter_->clearJournal();

    ASSERT_TRUE(access_->inject(input(T::Key, 0x41, true), "DP-1"));
    ASSERT_TRUE(access_->inject(input(T::Button, 1, true), "DP-1"));
    EXPECT_FALSE(access_->injectText("s", "DP-1"));
    mutter_->clearJournal();
    access_->releaseInputs("");
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 30 false", "NotifyPointerButton 272 false"}))
        << "only what was taken is let go";
    mutter_->clearJournal();
    access_->releaseInputs("");
    EXPECT_TRUE(mutter_->journal().empty()) << "let go once";
}


// A layout change while a stream is open resizes it in place (pointer
// bounds follow the new size, nothing is reported, the log tells the sizes
// before and after); a layout the stream can no longer be mapped through
// ends the whole access.
TEST_F(MutterDesktopAccessTest, LayoutChangeResizesOrEndsTheOpenStream) {
    orvo_test::StderrCapture log;
    create();
    open();
    EXPECT_EQ(log.text().find("stream_geometry_changed"), std::string::npos) << "opening is no resize";
    const auto state = [](int layoutMode, int transform) {
        return R"({"layout_mode": )" + std::to_string(layoutMode) +
               R"(, "supports_changing_layout_mode": false, "global_scale_required": false,
               "monitors": [{"spec": ["DP-1", "ACM", "Acme 24", "S1"], "modes": [{"id": "1920x1080@60",
               "width": 1920, "height": 1080, "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]}],
               "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": )" +
               std::to_string(transform) + R"(, "primary": true, "monitors": ["DP-1"]}]})";
    };
    const auto moveTo = [&](int x, int y) {
        return access_->inject(input(LinuxControlInputType::MoveAbsolute, 0, false, x, y), "DP-1");
    };
    ASSERT_TRUE(mutter_->setState(state(1, 1)));  // turned a quarter: 1080x1920
    ASSERT_TRUE(main_.runUntil([&] { return moveTo(1079, 1919); }));
    EXPECT_FALSE(moveTo(1080, 5)) << "the old width no longer holds";
    EXPECT_FALSE(moveTo(5, 1920));
    EXPECT_TRUE(access_->isOpen("DP-1"));
    EXPECT_TRUE(changes_.empty()) << "a resize is no loss";
    const std::string resized = log.finish();
    const std::size_t line = resized.find("stream_geometry_changed");
    ASSERT_NE(line, std::string::npos) << resized;
    EXPECT_NE(resized.find("previous_width=1920 previous_height=1080 width=1080 height=1920", line), std::string::npos)
        << resized;
    EXPECT_EQ(resized.find("stream_geometry_changed", line + 1), std::string::npos) << "told once: " << resized;

    ASSERT_TRUE(mutter_->setState(state(3, 0)));
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].target, "");
    EXPECT_EQ(changes_[0].error, std::errc::no_such_device);
    EXPECT_FALSE(access_->isOpen("DP-1"));
    EXPECT_FALSE(moveTo(5, 5));
}
// Closing one screen stops only its stream; closing everything lets go of
// held input first, then stops the session the access made, once.
TEST_F(MutterDesktopAccessTest, CloseStopsTheStreamOrTheSession) {
    create();
    open();
    ASSERT_TRUE(access_->inject(input(LinuxControlInputType::Key, 0x41, true), "DP-1"));
    mutter_->clearJournal();
    access_->close("HDMI-9");
    EXPECT_TRUE(mutter_->journal().empty()) << "no such stream";
    access_->close("DP-1");
    EXPECT_EQ(journalLines(mutter_->journal(), "Stream."), std::vector<std::string>{"Stream.Stop DP-1"});
    EXPECT_FALSE(access_->isOpen("DP-1"));
    EXPECT_TRUE(changes_.empty()) << "a screen closed on request is no loss";
    mutter_->clearJournal();
    access_->close("");
    EXPECT_EQ(mutter_->journal(),
              (std::vector<std::string>{"NotifyKeyboardKeycode 30 false", "RemoteDesktop.Stop"}));
    mutter_->clearJournal();
    access_->close("");
    EXPECT_TRUE(mutter_->journal().empty()) << "stopped once";
    EXPECT_GT(open().sourceId, 0) << "a new session after a close";

    mutter_.reset();
    start({.stateJson = R"({"layout_mode": 2})",
           .pipewireSocket = true,
           .environment = {{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}});
    create(false, ":7.0");
    open();
    mutter_->clearJournal();
    access_->close("");
    EXPECT_EQ(journalLines(mutter_->journal(), "ScreenCast."), std::vector<std::string>{"ScreenCast.Stop"})
        << "a screen cast without remote desktop stops its own session";
}

// What Mutter answers a refused recording with tells the caller whether to
// try again, give up on this desktop, or stop for want of permission.
TEST_F(MutterDesktopAccessTest, RefusedRecordingTellsWhy) {
    struct Case {
        const char* errorName;
        std::errc expected;
    };
    const Case cases[] = {
        {"org.freedesktop.DBus.Error.AccessDenied", std::errc::permission_denied},
        {"org.freedesktop.DBus.Error.AuthFailed", std::errc::permission_denied},
        {"org.freedesktop.DBus.Error.ServiceUnknown", std::errc::operation_not_supported},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", std::errc::operation_not_supported},
        {"org.freedesktop.DBus.Error.UnknownMethod", std::errc::operation_not_supported},
        {"org.freedesktop.DBus.Error.UnknownObject", std::errc::operation_not_supported},
        {"org.freedesktop.DBus.Error.Failed", std::errc::resource_unavailable_try_again},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mutter_->setSwitch("record_error", std::string("<'") + c.errorName + "'>"));
        create();
        std::error_code error;
        open(error);
        EXPECT_EQ(error, c.expected) << c.errorName << ": " << error.message();
    }
}

TEST_F(MutterDesktopAccessTest, LogicalLayoutScalesTheStream) {
    mutter_.reset();
    start({.stateJson = R"({"logical": [{"x": 0, "y": 0, "scale": 2.0, "transform": 0, "primary": true,
                                         "monitors": ["DP-1"]}]})",
           .pipewireSocket = true});
    create();
    const LinuxControlScreen screen = open();
    EXPECT_EQ(screen.width, 1920) << "the stream's 960x540 at scale 2";
    EXPECT_EQ(screen.height, 1080);
}

// The display state sizes the stream: a logical scale up to 16 multiplies
// it; a scale above 16, a layout mode other than logical or physical, and a
// connector in no logical monitor give no screen.
TEST_F(MutterDesktopAccessTest, DisplayStateBoundsTheStreamSize) {
    const auto logical = [](const char* scale, const char* monitor) {
        return std::string(R"({"logical": [{"x": 0, "y": 0, "scale": )") + scale +
               R"(, "transform": 0, "primary": true, "monitors": [")" + monitor + R"("]}]})";
    };
    // DP-1 (1920x1080) beside HDMI-1 (1280x1024), each in the logical
    // monitors given.
    const auto twoMonitors = [](const std::string& logicalMonitors) {
        const auto monitor = [](const char* connector, int width, int height) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            return std::string(R"({"spec": [")") + connector + R"(", "ACM", "Acme", "S-)" + connector +
                   R"("], "display_name": "Acme", "modes": [{"id": ")" + size + R"(@60", "width": )" +
                   std::to_string(width) + R"(, "height": )" + std::to_string(height) +
                   R"(, "rate": 60.0, "preferred": 1.0, "scales": [1.0, 2.0], "current": true}]})";
        };
        return R"({"monitors": [)" + monitor("DP-1", 1920, 1080) + ", " + monitor("HDMI-1", 1280, 1024) +
               R"(], "logical": [)" + logicalMonitors + "]}";
    };
    const auto entry = [](int x, const char* scale, const char* connector) {
        return R"({"x": )" + std::to_string(x) + R"(, "y": 0, "scale": )" + scale +
               R"(, "transform": 0, "primary": false, "monitors": [")" + connector + R"("]})";
    };
    // DP-1 in a mode 2147483647 pixels wide.
    const auto wide = [](const char* layoutMode, const char* scale) {
        return std::string(R"({"layout_mode": )") + layoutMode +
               R"(, "monitors": [{"spec": ["DP-1", "A", "B", "1"], "modes": [{"id": "w", "width": 2147483647,
               "height": 1080, "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]}],
               "logical": [{"x": 0, "y": 0, "scale": )" +
               scale + R"(, "transform": 0, "primary": true, "monitors": ["DP-1"]}]})";
    };
    // DP-1 in one mode of the size given, in a physical layout.
    const auto sized = [](int width, int height) {
        return std::string(R"({"layout_mode": 2, "monitors": [{"spec": ["DP-1", "A", "B", "1"], "modes": [{"id": "s",
               "width": )") + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
               R"(, "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]}],
               "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true, "monitors": ["DP-1"]}]})";
    };
    struct Case {
        std::string state;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {logical("16.0", "DP-1"), 1920, 1088},  // the stream's 120x68 at scale 16
        // A stream needs both sides.
        {sized(1, 1), 1, 1},
        {sized(640, 0), 0, 0},
        {sized(0, 480), 0, 0},
        {logical("16.5", "DP-1"), 0, 0},
        {R"({"layout_mode": 3})", 0, 0},
        {twoMonitors(entry(0, "1.0", "HDMI-1")), 0, 0},
        // A physical layout ignores the scale, but a scale of 0 is still no layout.
        {std::string(R"({"layout_mode": 2, "logical": [{"x": 0, "y": 0, "scale": 0.0, "transform": 0,
                        "primary": true, "monitors": ["DP-1"]}]})"),
         0, 0},
        // Nor is a scale that is not a number, though a physical layout would not use it.
        {std::string(R"({"layout_mode": 2, "logical": [{"x": 0, "y": 0, "scale": NaN, "transform": 0,
                        "primary": true, "monitors": ["DP-1"]}]})"),
         0, 0},
        // The largest size a screen can carry, and one scaled past it.
        {wide("2", "1.0"), 2147483647, 1080},
        {wide("1", "16.0"), 0, 0},
        // The scale of the logical monitor that holds the connector.
        {twoMonitors(entry(0, "2.0", "HDMI-1") + ", " + entry(640, "1.0", "DP-1")), 1920, 1080},
    };
    for (const Case& c : cases) {
        access_.reset();
        mutter_.reset();
        start({.stateJson = c.state, .pipewireSocket = true});
        if (IsSkipped()) return;
        create();
        std::error_code error;
        const LinuxControlScreen screen = open(error);
        EXPECT_EQ(screen.width, c.width) << c.state;
        EXPECT_EQ(screen.height, c.height) << c.state;
        // No screen to hand out: the caller may try again later.
        EXPECT_EQ(error, c.width == 0 ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                      : std::error_code())
            << c.state << " " << error.message();
    }
}

TEST_F(MutterDesktopAccessTest, ScreenCastOnlyForTheProcessOfThisXDisplay) {
    mutter_.reset();
    start({.stateJson = R"({"layout_mode": 2})",
           .pipewireSocket = true,
           .environment = {{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}});
    create(false, ":7.0");
    const LinuxControlScreen screen = open();
    EXPECT_EQ(screen.width, 1920);
    EXPECT_EQ(journalLines(mutter_->journal(), "ScreenCast."),
              (std::vector<std::string>{"ScreenCast.CreateSession -", "ScreenCast.Start"}));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Key, 0x41, true), "DP-1")) << "no input here";

    create(false, ":8");
    std::error_code error;
    open(error);
    EXPECT_EQ(error, std::errc::permission_denied) << "another display's compositor";

    // A logical layout scales what only a remote-desktop session can map.
    access_.reset();
    mutter_.reset();
    start({.stateJson = R"({"layout_mode": 1})",
           .pipewireSocket = true,
           .environment = {{"DISPLAY", ":7"}, {"XDG_SESSION_TYPE", "x11"}}});
    create(false, ":7.0");
    EXPECT_EQ(open(error).width, 0);
    EXPECT_EQ(error, std::errc::resource_unavailable_try_again);
}

// What ends the access: another owner of a name, the session's end, the
// monitor going away.
TEST_F(MutterDesktopAccessTest, OwnerChangeEndsTheAccess) {
    create();
    open();
    auto intruder = mutter_->bus().startMock({"org.gnome.Mutter.ScreenCast", "/intruder", "org.orvo.Intruder"},
                                             "org.gnome.Mutter.ScreenCast");
    ASSERT_NE(intruder, nullptr);
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].target, "");
    EXPECT_EQ(changes_[0].error, std::errc::connection_reset);
    EXPECT_FALSE(access_->isOpen("DP-1"));
    EXPECT_FALSE(access_->inject(input(LinuxControlInputType::Key, 0x41, true), "DP-1"));
    access_->close("");
    std::error_code error;
    open(error);
    EXPECT_EQ(error, std::errc::connection_reset) << "invalidated for good";
    EXPECT_FALSE(access_->startCursorObservation([](LinuxCursorSnapshot) {}, error));
    EXPECT_EQ(error, std::errc::connection_reset) << "no cursor from an access that has ended";
}

TEST_F(MutterDesktopAccessTest, ClosedSessionEndsTheAccess) {
    create();
    open();
    mutter_->control("CloseSessions");
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].error, std::errc::connection_reset);
    EXPECT_FALSE(access_->isOpen("DP-1"));
}

TEST_F(MutterDesktopAccessTest, LostBusEndsTheAccess) {
    create();
    open();
    mutter_->stopBus();
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].target, "");
    EXPECT_EQ(changes_[0].error, std::errc::connection_reset);
    EXPECT_FALSE(access_->isOpen("DP-1"));

    // The dead connection is watched no longer: no thread keeps waking on it.
    const auto usedBefore = processorTime();
    EXPECT_FALSE(main_.runUntil([&] { return processorTime() - usedBefore > 300ms; }, 600ms))
        << "the process spins after losing the bus";
    EXPECT_EQ(changes_.size(), 1u) << "the loss is told once";
}

// A stream whose node never shows is stopped; when its object outlives the
// stop, nothing can be trusted any more.
TEST_F(MutterDesktopAccessTest, StreamWithoutNodeIsRolledBack) {
    mutter_.reset();
    start({.stateJson = R"({"monitors": [
               {"spec": ["DP-1", "A", "B", "1"], "modes": [{"id": "m", "width": 1920, "height": 1080, "rate": 60.0,
                "preferred": 1.0, "scales": [1.0], "current": true}]},
               {"spec": ["HDMI-1", "A", "C", "2"], "modes": [{"id": "m", "width": 1280, "height": 1024, "rate": 60.0,
                "preferred": 1.0, "scales": [1.0], "current": true}]}],
           "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true, "monitors": ["DP-1"]},
                       {"x": 1920, "y": 0, "scale": 1.0, "transform": 0, "primary": false, "monitors": ["HDMI-1"]}]})",
           .pipewireSocket = true});
    create();
    open();
    mutter_->setSwitch("stream_added", "<false>");
    mutter_->setSwitch("stream_survives_stop", "<true>");
    mutter_->clearJournal();
    std::error_code error;
    open(error, "HDMI-1");
    EXPECT_EQ(error, std::errc::connection_reset);
    EXPECT_EQ(journalLines(mutter_->journal(), "Stream."),
              (std::vector<std::string>{"Stream.Start HDMI-1", "Stream.Stop HDMI-1"}));
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].target, "");
    EXPECT_FALSE(access_->isOpen("DP-1"));
}

TEST_F(MutterDesktopAccessTest, UnpluggedMonitorDropsOnlyItsStream) {
    create();
    open();
    mutter_->control("RemoveStream", {"DP-1"});
    ASSERT_TRUE(main_.runUntil([&] { return !changes_.empty(); }));
    EXPECT_EQ(changes_[0].target, "DP-1");
    EXPECT_EQ(changes_[0].error, std::errc::no_such_device);
    EXPECT_FALSE(access_->isOpen("DP-1"));
    mutter_->clearJournal();
    EXPECT_GT(open().sourceId, 0) << "the session goes on";
    EXPECT_EQ(journalLines(mutter_->journal(), "RecordMonitor").size(), 1u);
}

TEST_F(MutterDesktopAccessTest, RefusesABusOrSessionItCannotProve) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::errc expected;
    };
    orvo_test::TempDir foreign("orvo-runtime-");
    const Case cases[] = {
        {"no Wayland socket", [] { unsetenv("WAYLAND_DISPLAY"); }, std::errc::resource_unavailable_try_again},
        {"Wayland socket as a path",
         [&] { setenv("WAYLAND_DISPLAY", (mutter_->runtimeDirectory() / mutter_->waylandDisplay()).c_str(), 1); },
         std::errc::resource_unavailable_try_again},
        {"abstract bus address", [] { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/x", 1); },
         std::errc::operation_not_supported},
        {"bus address without a path", [] { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=", 1); },
         std::errc::resource_unavailable_try_again},
        {"runtime folder of another user", [&] { setenv("XDG_RUNTIME_DIR", foreign.path().c_str(), 1); },
         std::errc::permission_denied},
        {"session check refuses the compositor",
         [&] { checkResult_ = std::make_error_code(std::errc::operation_not_permitted); },
         std::errc::operation_not_permitted},
    };
    for (const Case& c : cases) {
        mutter_->exportSession();
        checkResult_ = {};
        c.arrange();
        create();
        std::error_code error;
        open(error);
        EXPECT_EQ(error, c.expected) << c.name << ": " << error.message();
    }
    // A runtime folder others may enter or read is no proof either.
    const std::filesystem::path runtime = mutter_->runtimeDirectory();
    struct stat runtimeInfo {};
    ASSERT_EQ(::stat(runtime.c_str(), &runtimeInfo), 0);
    for (const mode_t mode : {0701, 0740}) {
        mutter_->exportSession();
        checkResult_ = {};
        ASSERT_EQ(::chmod(runtime.c_str(), mode), 0);
        create();
        std::error_code error;
        open(error);
        EXPECT_EQ(error, std::errc::permission_denied) << std::oct << mode << ": " << error.message();
        ASSERT_EQ(::chmod(runtime.c_str(), runtimeInfo.st_mode & 07777), 0);
    }
    mutter_->exportSession();
    checkResult_ = {};
    // The bus path is read up to its first comma and percent-decoded.
    std::string address = mutter_->bus().address();
    address.replace(address.rfind("/bus"), 4, "/%62us");
    setenv("DBUS_SESSION_BUS_ADDRESS", (address + ",guid=0a1b").c_str(), 1);
    create();
    EXPECT_GT(open().sourceId, 0);
}

// The owners are asked again after the session check. A name that changed
// hands meanwhile is a lost connection; a bus that does not answer in time
// proves no change and fails as the unanswered call does.
TEST_F(MutterDesktopAccessTest, OwnersAskedAgainTellAChangeFromNoAnswer) {
    const auto ownerOf = [&](const char* name) {
        return mutter_->bus()
            .call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.GetNameOwner", {name})
            .out;
    };
    const pid_t daemon = mutter_->bus().pid();
    ASSERT_GT(daemon, 0);
    std::unique_ptr<orvo_test::BackgroundProcess> intruder;
    struct Case {
        const char* name;
        std::function<void()> duringCheck;
        std::errc expected;
    };
    const Case cases[] = {
        {"the bus falls silent (the call's 3 s run out)", [&] { ::kill(daemon, SIGSTOP); },
         std::errc::resource_unavailable_try_again},
        {"another owner took a name",
         [&] {
             const std::string pinned = ownerOf("org.gnome.Mutter.ScreenCast");
             intruder = mutter_->bus().startMock({"org.gnome.Mutter.ScreenCast", "/intruder", "org.orvo.Intruder"},
                                                 "org.gnome.Mutter.ScreenCast");
             ASSERT_NE(intruder, nullptr);
             ASSERT_TRUE(orvo_test::waitFor([&] { return ownerOf("org.gnome.Mutter.ScreenCast") != pinned; },
                                            std::chrono::seconds(30)));
         },
         std::errc::connection_reset},
    };
    for (const Case& c : cases) {
        duringCheck_ = c.duringCheck;
        create();
        std::error_code error;
        open(error);
        ::kill(daemon, SIGCONT);
        EXPECT_EQ(error, c.expected) << c.name << ": " << error.message();
        EXPECT_FALSE(access_->isOpen("DP-1")) << c.name;
    }
}

// The cursor of an opened screen comes from its stream's cursor metadata,
// read from the desktop user's PipeWire daemon.
TEST_F(MutterDesktopAccessTest, CursorComesFromTheStreamMetadata) {
    orvo_test::PipeWireDaemon pipewire(mutter_->uid());
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    testing::PipeWirePeer producer(pipewire.connect(), true);
    testing::PipeWirePeer engine(pipewire.connect(), false);
    ASSERT_TRUE(orvo_test::waitFor([&] { return engine.buffers() > 0; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(castFrom(pipewire, producer));

    std::vector<LinuxCursorSnapshot> seen;
    std::error_code error;
    EXPECT_FALSE(access_->startCursorObservation({}, error));
    EXPECT_EQ(error, std::errc::invalid_argument);
    ASSERT_TRUE(access_->startCursorObservation([&](LinuxCursorSnapshot s) { seen.push_back(std::move(s)); }, error));
    EXPECT_EQ(open().sourceId, std::int32_t(producer.nodeId()));
    ASSERT_TRUE(main_.runUntil([&] { return !seen.empty(); })) << "delivered on the main runner";
    EXPECT_EQ(seen[0].x, 10);
    EXPECT_EQ(seen[0].visible, true);

    producer.setCursor({.x = 40});
    ASSERT_TRUE(main_.runUntil([&] { return seen.back().x == 40; }));
    // A delivery still queued when observation stops never arrives.
    producer.setCursor({.x = 45});
    ASSERT_TRUE(orvo_test::waitFor([&] { return main_.pending() > 0; }));
    access_->stopCursorObservation();
    const std::size_t stopped = seen.size();
    producer.setCursor({.x = 41});
    const int target = producer.buffers() + 10;
    ASSERT_TRUE(orvo_test::waitFor([&] { return producer.buffers() >= target; }));
    main_.runAll();
    EXPECT_EQ(seen.size(), stopped) << "nothing after stop";
    access_.reset();
    unsetenv("PIPEWIRE_RUNTIME_DIR");
}

// A server started with its standard input closed connects to the session
// bus through descriptor 0; that connection serves like any other.
TEST_F(MutterDesktopAccessTest, ABusConnectionOnDescriptorZeroServes) {
    create();
    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    std::error_code error;
    const LinuxControlScreen screen = open(error);
    char target[64] = {};
    const ssize_t length = ::readlink("/proc/self/fd/0", target, sizeof target - 1);
    access_.reset();
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
    EXPECT_FALSE(error) << error.message();
    EXPECT_GT(screen.sourceId, 0);
    EXPECT_EQ(std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0).rfind("socket:", 0), 0u)
        << "the bus connection did not take descriptor 0";
}

// A server started with its standard input closed may open the cursor's
// PipeWire connection as descriptor 0; that cursor is read like any other.
TEST_F(MutterDesktopAccessTest, ACursorConnectionOnDescriptorZeroIsRead) {
    orvo_test::PipeWireDaemon pipewire(mutter_->uid());
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    testing::PipeWirePeer producer(pipewire.connect(), true);
    testing::PipeWirePeer engine(pipewire.connect(), false);
    ASSERT_TRUE(orvo_test::waitFor([&] { return engine.buffers() > 0; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(castFrom(pipewire, producer));
    EXPECT_EQ(open().sourceId, std::int32_t(producer.nodeId()));

    const int savedStdin = ::dup(0);
    ASSERT_GE(savedStdin, 0);
    ::close(0);
    std::vector<LinuxCursorSnapshot> seen;
    std::error_code error;
    EXPECT_TRUE(access_->startCursorObservation([&](LinuxCursorSnapshot s) { seen.push_back(std::move(s)); }, error));
    EXPECT_NE(::fcntl(0, F_GETFD), -1) << "the cursor's connection did not take descriptor 0";
    EXPECT_TRUE(main_.runUntil([&] { return !seen.empty(); }));
    access_.reset();
    ASSERT_EQ(::dup2(savedStdin, 0), 0);
    ::close(savedStdin);
    unsetenv("PIPEWIRE_RUNTIME_DIR");
}

// Two screens cast from one node show one cursor: each of its pictures
// reaches the caller once, not once for each stream that carries it.
TEST_F(MutterDesktopAccessTest, OneCursorSeenThroughTwoStreamsIsDeliveredOnce) {
    mutter_.reset();
    start({.stateJson = R"({"monitors": [
               {"spec": ["DP-1", "ACM", "Acme", "S1"], "modes": [{"id": "a", "width": 1920, "height": 1080,
                "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]},
               {"spec": ["HDMI-1", "ACM", "Acme", "S2"], "modes": [{"id": "b", "width": 1280, "height": 1024,
                "rate": 60.0, "preferred": 1.0, "scales": [1.0], "current": true}]}],
           "logical": [{"x": 0, "y": 0, "scale": 1.0, "transform": 0, "primary": true, "monitors": ["DP-1"]},
                       {"x": 1920, "y": 0, "scale": 1.0, "transform": 0, "primary": false,
                        "monitors": ["HDMI-1"]}]})",
           .pipewireSocket = true});
    if (IsSkipped()) return;
    orvo_test::PipeWireDaemon pipewire(mutter_->uid());
    if (!pipewire.ok()) GTEST_SKIP() << pipewire.error();
    testing::PipeWirePeer producer(pipewire.connect(), true);
    testing::PipeWirePeer engine(pipewire.connect(), false);
    ASSERT_TRUE(orvo_test::waitFor([&] { return engine.buffers() > 0; }, std::chrono::seconds(10)));
    ASSERT_NO_FATAL_FAILURE(castFrom(pipewire, producer));

    std::vector<LinuxCursorSnapshot> seen;
    std::error_code error;
    ASSERT_TRUE(access_->startCursorObservation([&](LinuxCursorSnapshot s) { seen.push_back(std::move(s)); }, error));
    EXPECT_EQ(open(error, "DP-1").sourceId, std::int32_t(producer.nodeId())) << error.message();
    EXPECT_EQ(open(error, "HDMI-1").sourceId, std::int32_t(producer.nodeId())) << error.message();
    ASSERT_TRUE(main_.runUntil([&] { return !seen.empty(); }));
    // Both readers have read frames of the same picture by now.
    const int target = producer.buffers() + 10;
    ASSERT_TRUE(orvo_test::waitFor([&] { return producer.buffers() >= target; }));
    main_.runAll();
    EXPECT_EQ(seen.size(), 1u);
    access_.reset();
    unsetenv("PIPEWIRE_RUNTIME_DIR");
}

}  // namespace
}  // namespace platform
