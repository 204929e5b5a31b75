// The video session against Xorg's dummy driver: two outputs listed for the
// controller, a resolution request applied through RandR, and the machine's
// own modes back when the controller leaves, or at the next start after a
// server that was killed first (in the same login session only).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <unistd.h>

#include "server_core/business/video/display/display_restore_cache_linux.h"
#include "server_core/business/video/video_module_run.h"
#include "server_core/support/display/display_info_manipulate.h"
#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "tests/support/xorg_dummy_display.h"

namespace host::business::video {
namespace {

std::string xrandr(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{"xrandr"};
    argv.insert(argv.end(), args.begin(), args.end());
    return orvo_test::runProcess(argv).out;
}

TEST(VideoSessionXorg, AResolutionRequestShowsInRandrAndTheDisconnectRestoresIt) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    xorg.exportDisplay();
    const orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", std::string("x11"));
    const orvo_test::ScopedEnvironment noXauthority("XAUTHORITY", std::nullopt);
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    shared::business_state::setMachineDataDirectoryOverride(home.path());
    xrandr({"--addmode", "DUMMY1", "1280x1024"});
    xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
    xrandr();  // the dummy driver reports the output connected at the next probe

    {
        ServerRun run;
        run.connect("controller-xorg");
        ASSERT_FALSE(run.streaming.starts_.empty());
        EXPECT_EQ(run.streaming.starts_.back().resolutionWidth, 2048);
        qz_pb::ScreenSources listed;
        for (const auto& m : run.streaming.control_) {
            if (m.has_screens()) listed = m.screens();
        }
        ASSERT_EQ(listed.screens_size(), 2) << xrandr({"--listmonitors"});

        ASSERT_TRUE(run.requestResolution(1920, 1080));
        ASSERT_FALSE(run.connection.context_.control_.empty());
        EXPECT_EQ(run.connection.context_.control_.back().capture_config_response().err_code(), 0);
        EXPECT_NE(xrandr().find("DUMMY0 connected primary 1920x1080+0+0"), std::string::npos) << xrandr();
        EXPECT_EQ(run.streaming.starts_.back().resolutionWidth, 1920) << "capture restarted at the new size";
        // A size that shares one side with the current one is still a change.
        for (const auto& [width, height] : {std::pair{1920, 1200}, std::pair{1600, 1200}}) {
            ASSERT_TRUE(run.requestResolution(width, height));
            EXPECT_EQ(run.connection.context_.control_.back().capture_config_response().err_code(), 0);
            const std::string mode = std::to_string(width) + "x" + std::to_string(height) + "+0+0";
            EXPECT_NE(xrandr().find("DUMMY0 connected primary " + mode), std::string::npos) << xrandr();
        }

        run.disconnect();
        const std::string after = xrandr();
        EXPECT_NE(after.find("DUMMY0 connected primary 2048x1536+0+0"), std::string::npos) << after;
        EXPECT_NE(after.find("DUMMY1 connected 1280x1024+2048+0"), std::string::npos) << after;
    }

    shared::business_state::setMachineDataDirectoryOverride({});
}

// A monitor switched on while a controller watches: the layout check lists
// it and the capture of the first screen goes on, whether the check ran
// before (it remembered one screen) or runs first after the monitor came
// (a user plugging one in within the check's first 20 seconds).
TEST(VideoSessionXorg, AMonitorAddedDuringTheSessionReachesTheControllerAndCaptureGoesOn) {
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    xorg.exportDisplay();
    const orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", std::string("x11"));
    const orvo_test::ScopedEnvironment noXauthority("XAUTHORITY", std::nullopt);
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    shared::business_state::setMachineDataDirectoryOverride(home.path());
    const auto listedScreens = [](const ServerRun& run) {
        int count = 0;
        for (const auto& m : run.streaming.control_) {
            if (m.has_screens()) count = m.screens().screens_size();
        }
        return count;
    };
    const auto lastScreens = [](const ServerRun& run) {
        qz_pb::ScreenSources listed;
        for (const auto& m : run.streaming.control_) {
            if (m.has_screens()) listed = m.screens();
        }
        return listed;
    };
    xrandr({"--addmode", "DUMMY1", "1280x1024"});

    for (const bool checkedBefore : {true, false}) {
        SCOPED_TRACE(checkedBefore ? "the check ran before" : "the check's first run comes after");
        xrandr({"--output", "DUMMY1", "--off"});
        ServerRun run;
        run.connect("controller-hotplug");
        ASSERT_FALSE(run.streaming.starts_.empty());
        ASSERT_EQ(listedScreens(run), 1);
        if (checkedBefore) run.module->videoSession()->checkScreenLayout();

        xrandr({"--output", "DUMMY1", "--mode", "1280x1024", "--right-of", "DUMMY0"});
        run.module->videoSession()->checkScreenLayout();
        EXPECT_EQ(listedScreens(run), 2) << xrandr({"--listmonitors"});
        EXPECT_TRUE(run.streaming.stops_.empty()) << "the first screen's capture kept running";
        EXPECT_TRUE(run.module->videoSession()->captureController().stoppedTracks().empty());

        // The controller opens the new screen before it asked for a second
        // track: the next track carries it, and the listed screen names it.
        const int32_t added = lastScreens(run).screens(1).id();
        const size_t startsBefore = run.streaming.starts_.size();
        run.module->videoSession()->restartCapture(added);
        ASSERT_EQ(run.streaming.starts_.size(), startsBefore + 1) << "a capture of the new screen started";
        EXPECT_EQ(run.streaming.starts_.back().videoTrackIndex, 1u);
        EXPECT_EQ(run.module->videoSession()->captureController().screenOfTrack(1), added);
        EXPECT_EQ(run.module->videoSession()->captureController().screenOfTrack(0), lastScreens(run).screens(0).id());
        run.disconnect();
    }

    shared::business_state::setMachineDataDirectoryOverride({});
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(VideoSessionXorg, AKilledServersDisplaysComeBackAtTheNextStartOfTheSameSession) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    orvo_test::XorgDummyDisplay xorg;
    if (!xorg.ok()) GTEST_SKIP() << xorg.error();
    xorg.exportDisplay();
    const orvo_test::ScopedEnvironment noXauthority("XAUTHORITY", std::nullopt);
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::System);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    bus.exportAddress();
    auto logind = bus.startMock({"--template", "logind"}, "org.freedesktop.login1");
    ASSERT_TRUE(logind);
    const auto uid = orvo_test::ensureTestUser();
    ASSERT_TRUE(uid);
    const std::string display = std::getenv("DISPLAY");
    const auto session = [&](const std::string& id, int started) {
        bus.addLogindSession(id, "seat0", *uid, orvo_test::testUserName(), true,
                             "{'Type': <'x11'>, 'Display': <'" + display + "'>, 'TimestampMonotonic': <uint64 " +
                                 std::to_string(started) + ">}");
    };
    session("c1", 500);
    const orvo_test::ScopedEnvironment noSeat("XDG_SEAT", std::nullopt);
    const orvo_test::ScopedEnvironment noSessionClass("XDG_SESSION_CLASS", std::nullopt);
    const orvo_test::ScopedEnvironment noCreated("ORVO_LOGIND_CREATED_MONOTONIC", std::nullopt);
    const orvo_test::ScopedEnvironment sessionId("XDG_SESSION_ID", std::string("c1"));
    const orvo_test::ScopedEnvironment sessionType("XDG_SESSION_TYPE", std::string("x11"));
    orvo_test::TempDir home;
    const orvo_test::ScopedEnvironment dataHome("XDG_DATA_HOME", home.path().string());
    shared::business_state::setMachineDataDirectoryOverride(home.path());
    const std::string original = "DUMMY0 connected primary 2048x1536+0+0";
    const std::string changed = "DUMMY0 connected primary 1920x1080+0+0";

    // What a server killed while its controller had changed the display
    // leaves behind: the changed mode and its cache of the earlier one.
    std::filesystem::path cachePath;
    std::string cache;
    const auto killedServer = [&] {
        ServerRun run;
        run.connect("controller-restart");
        ASSERT_TRUE(run.requestResolution(1920, 1080));
        ASSERT_NE(xrandr().find(changed), std::string::npos) << xrandr();
        cachePath = DisplayRestoreCache().cachePath();
        cache = readAll(cachePath);
        ASSERT_NE(cache.find("device_name"), std::string::npos) << cachePath;
        run.disconnect();
        // The kill: nothing was put back.
        xrandr({"--output", "DUMMY0", "--mode", "1920x1080"});
        std::ofstream(cachePath) << cache;
    };

    killedServer();
    if (::testing::Test::HasFatalFailure()) return;
    {
        ServerRun next;
        EXPECT_NE(xrandr().find(original), std::string::npos) << xrandr();
        EXPECT_FALSE(std::filesystem::exists(cachePath)) << "consumed";
    }

    killedServer();
    if (::testing::Test::HasFatalFailure()) return;
    session("c2", 900);
    setenv("XDG_SESSION_ID", "c2", 1);
    {
        ServerRun inAnotherSession;
        EXPECT_NE(xrandr().find(changed), std::string::npos) << "not this session's cache: " << xrandr();
        EXPECT_FALSE(std::filesystem::exists(cachePath)) << "removed unapplied";
    }

    shared::business_state::setMachineDataDirectoryOverride({});
}

}  // namespace
}  // namespace host::business::video
