// The video session in a GNOME Wayland session: screens listed through
// Mutter's display configuration, capture of a screen-cast stream handed to
// the engine as a PipeWire source, and the controller's input as Mutter's
// Notify calls, against the stand-in compositor (tests/support/mutter_mock.py).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/desktop_access/linux_desktop_access.h"
#include "server_core/business/video/video_module_run.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace host::business::video {
namespace {

using orvo_test::journalLines;

// Plays one whole controller session against the mock: connect, look at the capture start the
// engine was given, then send two input messages. The mock's journal is the evidence, so both the
// calls and their order are compared. Where the mock cannot start, the test is skipped.
TEST(VideoSessionMutter, CapturesTheScreenCastAndInjectsThroughMutter) {
    orvo_test::MutterMock mutter({.pipewireSocket = true});
    if (!mutter.ok()) GTEST_SKIP() << mutter.error();
    mutter.exportSession();
    // A PipeWire client looks for its socket in PIPEWIRE_RUNTIME_DIR before XDG_RUNTIME_DIR, so an
    // inherited value could lead past the mock's socket.
    const orvo_test::ScopedEnvironment noPipewireRuntime("PIPEWIRE_RUNTIME_DIR", std::nullopt);
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    shared::business_state::setMachineDataDirectoryOverride(home.path());
    {
        // The run lives in its own block so that it is gone before the data directory override is
        // lifted below.
        ServerRun run([&](utils::thread_runtime::ITaskRunner& main) {
            return platform::createLinuxDesktopAccess(
                mutter.uid(), [](int, unsigned) { return std::error_code(); }, main);
        });
        run.connect("controller-wayland");

        ASSERT_FALSE(run.streaming.starts_.empty());
        const auto& start = run.streaming.starts_.back();
        EXPECT_EQ(start.sourceKind, 2) << "a PipeWire stream";
        EXPECT_GE(start.pipewireFd, 0);
        EXPECT_EQ(start.resolutionWidth, 1920);
        EXPECT_EQ(journalLines(mutter.journal(), "RecordMonitor"),
                  std::vector<std::string>{"RecordMonitor DP-1 cursor-mode=2"});

        // Drops the calls that setting up the capture made, so that the journal below starts with
        // the input.
        mutter.clearJournal();
        const auto send = [&](const std::string& json) {
            const foundation::RawControlMessage message{5, json.size(),
                                                        reinterpret_cast<const std::uint8_t*>(json.data())};
            // The message points into json's bytes. The string lives until runAll() has finished,
            // so work posted to the main runner still finds them.
            EXPECT_TRUE(run.module->desktopBinding()->onRawControlMessage(message)) << json;
            run.runtime.main_.runAll();
        };
        send(R"({"action":"mouse_move_absolute","abs_x":0.5,"abs_y":0.25})");
        send(R"({"action":"text_input","content":"ls"})");
        // Absolute motion is given in stream pixels: 0.5 of 1920 is 960 and 0.25 of 1080 is 270.
        // Text arrives as evdev key codes, a press and a release per character: 38 is L and 31 is
        // S, so "ls" makes four calls.
        const std::vector<std::string> expected{
            "NotifyPointerMotionAbsolute /org/gnome/Mutter/ScreenCast/Stream/u3 960 270",
            "NotifyKeyboardKeycode 38 true", "NotifyKeyboardKeycode 38 false", "NotifyKeyboardKeycode 31 true",
            "NotifyKeyboardKeycode 31 false"};
        EXPECT_EQ(journalLines(mutter.journal(), "Notify"), expected);
        run.disconnect();
    }
    shared::business_state::setMachineDataDirectoryOverride({});
}

}  // namespace
}  // namespace host::business::video
