// The Mutter display back-end against a stand-in compositor run as a test
// user on a private session bus (tests/support/mutter_mock.py).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "server_core/support/display/display_info_manipulate.h"
#include "tests/support/mutter_mock.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace support::display {
namespace {

using orvo_test::journalLines;

class MutterDisplay : public ::testing::Test {
protected:
    void start(const orvo_test::MutterMockOptions& options = {}) {
        mutter_ = std::make_unique<orvo_test::MutterMock>(options);
        if (!mutter_->ok()) GTEST_SKIP() << mutter_->error();
        mutter_->exportSession();
    }
    void SetUp() override { start(); }

    shared::streaming::ScreenSource onlyScreen() {
        std::vector<shared::streaming::ScreenSource> screens;
        getScreenList(screens);
        EXPECT_EQ(screens.size(), 1u);
        return screens.empty() ? shared::streaming::ScreenSource{} : screens[0];
    }

    // Cases point DISPLAY at other displays; the mock puts back what it exported.
    const char* displayBefore_ = std::getenv("DISPLAY");
    orvo_test::ScopedEnvironment display_{
        "DISPLAY", displayBefore_ ? std::optional<std::string>(displayBefore_) : std::nullopt};
    std::unique_ptr<orvo_test::MutterMock> mutter_;
};

TEST_F(MutterDisplay, ListsWhatMutterVerifies) {
    const auto screen = onlyScreen();
    EXPECT_EQ(screen.identity.name, L"DP-1");
    EXPECT_EQ(screen.identity.displayName, L"Acme 24\"");
    EXPECT_EQ(screen.current.width, 1920);
    EXPECT_EQ(screen.identity.currentDpi, 100);
    EXPECT_EQ(screen.identity.dpis, (std::vector<std::int32_t>{100, 125, 200}));
    ASSERT_EQ(screen.resolutions.size(), 2u) << "the two 1920x1080 modes are one size";
    EXPECT_EQ(screen.resolutions[1].width, 1280);
    const auto journal = mutter_->journal();
    EXPECT_FALSE(journalLines(journal, "ApplyMonitorsConfig 0").empty());
    EXPECT_TRUE(journalLines(journal, "ApplyMonitorsConfig 1").empty()) << "listing changes nothing";

    mutter_->setSwitch("reject_verify", "<true>");
    const auto refused = onlyScreen();
    EXPECT_TRUE(refused.resolutions.empty());
    EXPECT_TRUE(refused.identity.dpis.empty());
}

TEST_F(MutterDisplay, ChangesAreVerifiedAppliedTemporarilyAndRestored) {
    const std::vector<DisplaySetting> saved = saveDisplaySettings();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "DP-1");
    EXPECT_EQ(saved[0].dpi, 100);

    mutter_->clearJournal();
    EXPECT_TRUE(setDisplayResolution("DP-1", 1920, 1080));
    EXPECT_TRUE(journalLines(mutter_->journal(), "ApplyMonitorsConfig").empty()) << "already in force";

    ASSERT_TRUE(setDisplayResolution("DP-1", 1280, 1024));
    EXPECT_EQ(journalLines(mutter_->journal(), "ApplyMonitorsConfig"),
              (std::vector<std::string>{"ApplyMonitorsConfig 0", "ApplyMonitorsConfig 1"}));
    EXPECT_EQ(onlyScreen().current.width, 1280);
    EXPECT_FALSE(setDisplayResolution("DP-1", 1000, 700)) << "no such mode";
    EXPECT_FALSE(setDisplayResolution("HDMI-9", 1920, 1080)) << "no such connector";

    ASSERT_TRUE(setDisplayResolution("DP-1", 1920, 1080));
    ASSERT_TRUE(setDisplayDpiScale("DP-1", 125));
    EXPECT_EQ(onlyScreen().identity.currentDpi, 125);
    EXPECT_FALSE(setDisplayDpiScale("DP-1", 130)) << "no supported scale rounds to 130";

    restoreDisplaySettings(saved);
    const auto back = onlyScreen();
    EXPECT_EQ(back.current.width, 1920);
    EXPECT_EQ(back.identity.currentDpi, 100);
    const auto applies = journalLines(mutter_->journal(), "ApplyMonitorsConfig");
    EXPECT_TRUE(std::none_of(applies.begin(), applies.end(), [](const std::string& line) {
        return line == "ApplyMonitorsConfig 2";
    })) << "never persistent";
}

// -1 asks for the recommended scale; every other value below 1 is refused,
// and so is a percentage no supported scale has, leaving the scale as it is.
TEST_F(MutterDisplay, ScaleRequestsByValue) {
    ASSERT_TRUE(setDisplayDpiScale("DP-1", 125));
    const struct {
        int dpi;
        bool taken;
        int dpiAfter;
    } rows[] = {{-2, false, 125}, {0, false, 125}, {1, false, 125}, {std::numeric_limits<int>::max(), false, 125},
                {-1, true, 100}};
    for (const auto& row : rows) {
        EXPECT_EQ(setDisplayDpiScale("DP-1", row.dpi), row.taken) << row.dpi;
        EXPECT_EQ(onlyScreen().identity.currentDpi, row.dpiAfter) << row.dpi;
    }
}

// Entries rebuilt from a file carry no snapshot: the scale is put back only
// where one was saved and it differs from the one in force.
TEST_F(MutterDisplay, ScalesOfEntriesWithoutSnapshotAreRestoredByValue) {
    ASSERT_TRUE(setDisplayDpiScale("DP-1", 125));
    restoreDisplaySettings({{"DP-1", 1920, 1080, nullptr, -1, -1, true}});
    EXPECT_EQ(onlyScreen().identity.currentDpi, 125) << "no scale saved";
    restoreDisplaySettings({{"DP-1", 1920, 1080, nullptr, -1, 200, true}});
    EXPECT_EQ(onlyScreen().identity.currentDpi, 200);
    mutter_->clearJournal();
    restoreDisplaySettings({{"DP-1", 1920, 1080, nullptr, -1, 200, true}});
    EXPECT_TRUE(journalLines(mutter_->journal(), "ApplyMonitorsConfig 1").empty()) << "already in force";
    // The smallest saved scale is still tried; the desktop refuses it and the restore says so.
    orvo_test::StderrCapture capture;
    restoreDisplaySettings({{"DP-1", 1920, 1080, nullptr, -1, 1, true}});
    const std::string log = capture.finish();
    EXPECT_NE(log.find("display_dpi_restore result=failed connector=DP-1"), std::string::npos) << log;
    EXPECT_EQ(onlyScreen().identity.currentDpi, 200);
    // A mode change may take the scale with it: after one, the scale is set again.
    ASSERT_TRUE(setDisplayResolution("DP-1", 1280, 1024));
    mutter_->clearJournal();
    restoreDisplaySettings({{"DP-1", 1920, 1080, nullptr, -1, 200, true}});
    EXPECT_EQ(journalLines(mutter_->journal(), "ApplyMonitorsConfig 1").size(), 2u) << "the size, then the scale";
    const auto back = onlyScreen();
    EXPECT_EQ(back.current.width, 1920);
    EXPECT_EQ(back.identity.currentDpi, 200);
}

TEST_F(MutterDisplay, UnconfirmedChangeFailsAndRollsBack) {
    mutter_->setSwitch("ignore_apply", "<true>");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(setDisplayResolution("DP-1", 1280, 1024));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << "waited for the state";
    EXPECT_EQ(onlyScreen().current.width, 1920);
}

// Who may answer: the compositor behind the Wayland socket, running as the
// desktop user, or on X11 the process of this display.
TEST_F(MutterDisplay, ServiceOfAnotherProcessIsNotTrusted) {
    // The Wayland socket now leads to another process of the same user.
    const std::string path = (mutter_->runtimeDirectory() / ("wayland-other-" + std::to_string(getpid()))).string();
    unlink(path.c_str());
    const std::string uid = std::to_string(mutter_->uid());
    orvo_test::BackgroundProcess other({"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                                        "/usr/bin/python3", "-c",
                                        "import socket, sys, time\n"
                                        "s = socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen()\n"
                                        "time.sleep(60)",
                                        path});
    ASSERT_TRUE(orvo_test::waitFor([&] { return std::filesystem::exists(path); }));
    setenv("WAYLAND_DISPLAY", path.c_str(), 1);
    EXPECT_TRUE(saveDisplaySettings().empty());
    other.stop();
    unlink(path.c_str());

    mutter_->exportSession();
    EXPECT_EQ(saveDisplaySettings().size(), 1u) << "the stand-in itself passes";
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("DISPLAY", ":7", 1);
    EXPECT_TRUE(detail::saveMutterDisplaySettings().empty()) << "its environment names no X display";
    setenv("XDG_SESSION_TYPE", "X11", 1);
    EXPECT_TRUE(detail::saveMutterDisplaySettings().empty());
}

// The compositor's own process, listening as the desktop user, whose bus
// connection was made as root.
TEST_F(MutterDisplay, ServiceThatJoinedTheBusAsAnotherUserIsNotTrusted) {
    mutter_.reset();
    start({.busAsRoot = true});
    EXPECT_TRUE(saveDisplaySettings().empty());
    EXPECT_FALSE(setDisplayResolution("DP-1", 1280, 1024));
    EXPECT_TRUE(journalLines(mutter_->journal(), "ApplyMonitorsConfig").empty());
}

TEST_F(MutterDisplay, X11SessionTrustsTheProcessOfItsDisplay) {
    mutter_.reset();
    start({.environment = {{"DISPLAY", ":7.0"}, {"XDG_SESSION_TYPE", "x11"}}});
    setenv("XDG_SESSION_TYPE", "x11", 1);
    setenv("DISPLAY", ":7", 1);
    EXPECT_EQ(detail::saveMutterDisplaySettings().size(), 1u);
    setenv("DISPLAY", ":8", 1);
    EXPECT_TRUE(detail::saveMutterDisplaySettings().empty());

    // The right display, but a session that is neither X11 nor Wayland.
    setenv("DISPLAY", ":7", 1);
    for (const char* type : {"tty", "X11", ""}) {
        setenv("XDG_SESSION_TYPE", type, 1);
        EXPECT_TRUE(detail::saveMutterDisplaySettings().empty()) << type;
        EXPECT_TRUE(saveDisplaySettings().empty()) << type;
    }
    unsetenv("XDG_SESSION_TYPE");
    EXPECT_TRUE(detail::saveMutterDisplaySettings().empty());
    EXPECT_TRUE(saveDisplaySettings().empty());
}

}  // namespace
}  // namespace support::display
