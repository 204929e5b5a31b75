// The mute settings against a real PulseAudio daemon of the desktop user
// (as root a test user's daemon in its runtime folder, reached through the
// cookie the server is given) and a real settings file.

#include "server_core/business/audio/mute_setting_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_user.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

using orvo_test::PulseDaemon;

// A test user of its own per test, since ctest runs the tests side by side
// and a user has one PulseAudio runtime folder.
class MuteSettingManagerTest : public ::testing::Test {
protected:
    // GTEST_SKIP returns from this helper only, not from the test that called it, so each test has
    // to check IsSkipped() straight after the call.
    void startPulse(const char* user) {
        if (geteuid() == 0) {
            const auto uid = orvo_test::ensureTestUser(user);
            if (!uid) GTEST_SKIP() << "no test user";
            const auto runtime = orvo_test::ensureUserRuntimeDirectory(*uid);
            pulse_ = std::make_unique<PulseDaemon>(PulseDaemon::Options{*uid, runtime});
            const std::pair<const char*, std::optional<std::string>> desktop[] = {
                {"XDG_RUNTIME_DIR", runtime.string()},
                {"ORVO_DESKTOP_PULSE_COOKIE", pulse_->cookiePath().string()},
                {"ORVO_DESKTOP_CONFIG_HOME", std::nullopt}};
            for (const auto& [name, value] : desktop) {
                // Held in a member rather than a local, so that the variables stay set through the
                // test body and the stop() in TearDown.
                desktopEnvironment_.push_back(std::make_unique<orvo_test::ScopedEnvironment>(name, value));
            }
        } else {
            pulse_ = std::make_unique<PulseDaemon>();
            pulse_->exportEnvironment();
        }
        if (!pulse_->ok()) GTEST_SKIP() << pulse_->error();
        // The manager builds the path of its settings file inside start(), so the override has to
        // be in place before a test calls it.
        shared::business_state::setMachineDataDirectoryOverride(data_.path());
    }
    void TearDown() override {
        // The manager is one instance for the whole process and would carry a started session into
        // the next test. It is stopped here, while the daemon in pulse_ still exists, since a stop
        // may have to restore the sound.
        MuteSettingManager::instance().stop();
        shared::business_state::setMachineDataDirectoryOverride({});
    }
    // Any output without "yes" counts as unmuted.
    bool sinkMuted() const {
        return pulse_->pactl({"get-sink-mute", "test_sink"}).out.find("yes") != std::string::npos;
    }
    void setSinkMuted(bool muted) const { pulse_->pactl({"set-sink-mute", "test_sink", muted ? "1" : "0"}); }
    // A separate object on the same file for each call, so a check does not go through the object
    // the manager holds.
    utils::IniSettingsFile settings() const { return utils::IniSettingsFile(data_.path() / "user_setting.ini"); }

    std::vector<std::unique_ptr<orvo_test::ScopedEnvironment>> desktopEnvironment_;
    orvo_test::TempDir data_{"orvo-mute-"};
    std::unique_ptr<PulseDaemon> pulse_;
};

TEST_F(MuteSettingManagerTest, SessionMutesWithKeepMuteAndRestoresUnlessPermanent) {
    startPulse("orvomute1");
    if (IsSkipped()) return;
    // An empty optional means the key is not written at all, which is how the defaults are tested.
    // With keep off, start() changes no sound and records no earlier state, so a machine muted by
    // its user stays muted after the stop.
    struct Case {
        const char* name;
        std::optional<int> keepMute;
        std::optional<int> mutePermanent;
        bool mutedBefore;
        bool mutedDuring;
        bool mutedAfter;
    } cases[] = {
        {"keep, permanent by default", 1, std::nullopt, false, true, true},
        {"keep, temporary", 1, 0, false, true, false},
        {"keep, temporary, muted before", 1, 0, true, true, true},
        {"no setting", std::nullopt, std::nullopt, false, false, false},
        {"keep off", 0, 0, false, false, false},
        {"keep off leaves a muted machine muted", 0, 0, true, true, true},
        {"keep written as 2 is off", 2, std::nullopt, false, false, false},
        {"keep, permanent written as 1", 1, 1, false, true, true},
        {"keep, permanent written as 2 is temporary", 1, 2, false, true, false},
    };
    MuteSettingManager& manager = MuteSettingManager::instance();
    int device = 0;
    for (const Case& c : cases) {
        // Each case has its own section, "dev-1" to "dev-9", so no case sees keys written by an
        // earlier one.
        const std::string section = "dev-" + std::to_string(++device);
        if (c.keepMute) { ASSERT_TRUE(settings().setInt(section, "keep_mute", *c.keepMute)); }
        if (c.mutePermanent) { ASSERT_TRUE(settings().setInt(section, "mute_permanent", *c.mutePermanent)); }
        // Has to come before start(), which records the state it finds as the one to restore.
        setSinkMuted(c.mutedBefore);

        // The keys were stored under the bare name, so they are found only if start() trims the
        // id: "  dev-1\n" must become "dev-1".
        manager.start("  " + section + "\n");
        EXPECT_TRUE(manager.started()) << c.name;
        EXPECT_EQ(sinkMuted(), c.mutedDuring) << c.name;
        manager.stop();
        EXPECT_EQ(sinkMuted(), c.mutedAfter) << c.name;
        // The fields return to their defaults whatever the sink does. In the case muted before,
        // the restore sets keepMute_ to true to mute again, and stop() then clears it.
        EXPECT_FALSE(manager.keepMute()) << c.name;
        EXPECT_TRUE(manager.mutePermanent()) << c.name;
    }
}

TEST_F(MuteSettingManagerTest, BlankDeviceIdLeavesTheManagerStopped) {
    startPulse("orvomute2");
    if (IsSkipped()) return;
    // A keep_mute of 1 under the empty section would ask for a mute if start() went on with the
    // trimmed, empty id.
    ASSERT_TRUE(settings().setInt("", "keep_mute", 1));
    MuteSettingManager::instance().start(" \t ");
    EXPECT_FALSE(MuteSettingManager::instance().started());
    EXPECT_FALSE(sinkMuted());
}

TEST_F(MuteSettingManagerTest, ControllerActionsAreStoredAndRestoreOnlyWhatWasThere) {
    startPulse("orvomute3");
    if (IsSkipped()) return;
    MuteSettingManager& manager = MuteSettingManager::instance();
    manager.start("dev-a");
    // Both rounds run in one session. The first records kUnmuted, and its restore leaves keepMute_
    // false, so the second muteSystem() records afresh and finds kMuted.
    for (const bool mutedBefore : {false, true}) {
        setSinkMuted(mutedBefore);
        manager.muteSystem();
        EXPECT_TRUE(sinkMuted());
        EXPECT_EQ(settings().getInt("dev-a", "keep_mute"), 1);
        manager.restoreMute();
        EXPECT_EQ(sinkMuted(), mutedBefore);
        EXPECT_EQ(settings().getInt("dev-a", "keep_mute"), 0);
    }
    manager.setMutePermanent(false);
    EXPECT_EQ(settings().getInt("dev-a", "mute_permanent"), 0);
    EXPECT_FALSE(manager.mutePermanent());
    // Ends on permanent, so the stop() in TearDown skips the restore.
    manager.setMutePermanent(true);
    EXPECT_EQ(settings().getInt("dev-a", "mute_permanent"), 1);
}

// A second mute from the controller, or one while a session already keeps
// the machine muted, must not take this process's own mute for the state
// to restore.
TEST_F(MuteSettingManagerTest, RepeatedMuteStillRestoresTheStateFromBeforeTheFirst) {
    startPulse("orvomute4");
    if (IsSkipped()) return;
    MuteSettingManager& manager = MuteSettingManager::instance();
    manager.start("dev-b");
    setSinkMuted(false);
    manager.muteSystem();
    // The sink is already muted here, but keepMute_ is true and previousMute_ is kUnmuted, so the
    // found state is not recorded. Recording it would make the restore below mute the sink again.
    manager.muteSystem();
    manager.restoreMute();
    EXPECT_FALSE(sinkMuted());

    // Needed before the next start(), which returns at once while a session is running.
    manager.stop();
    ASSERT_TRUE(settings().setInt("dev-c", "keep_mute", 1));
    ASSERT_TRUE(settings().setInt("dev-c", "mute_permanent", 0));
    manager.start("dev-c");
    ASSERT_TRUE(sinkMuted());
    // Here start() itself did the first mute and recorded kUnmuted; this call must leave that
    // record alone for the stop below to unmute.
    manager.muteSystem();
    manager.stop();
    EXPECT_FALSE(sinkMuted());
}

// Only the first start names the device whose choices are stored; a
// blank one later stores nothing, and a restore with nothing muted here
// leaves the user's own mute alone.
TEST_F(MuteSettingManagerTest, ChoicesGoToTheStartedDeviceOnlyAndRestoreNeedsAMuteOfItsOwn) {
    startPulse("orvomute5");
    if (IsSkipped()) return;
    MuteSettingManager& manager = MuteSettingManager::instance();
    manager.start("dev-first");
    // Ignored because a session is running, so the section stays "dev-first".
    manager.start("dev-second");
    setSinkMuted(true);
    // No keep_mute was stored, so start() muted nothing and previousMute_ is still kUnknown.
    manager.restoreMute();
    EXPECT_TRUE(sinkMuted()) << "no state of its own to restore";
    manager.muteSystem();
    EXPECT_EQ(settings().getInt("dev-first", "keep_mute"), 1);
    EXPECT_EQ(settings().getInt("dev-second", "keep_mute"), std::nullopt);

    manager.stop();
    // The muteSystem() above recorded kMuted. If stop() had kept that record, the restore below
    // would mute the sink, which is why the sink is unmuted first.
    setSinkMuted(false);
    manager.restoreMute();
    EXPECT_FALSE(sinkMuted()) << "a stop forgets the state it restored";
    // Replaces the section "dev-first" with an empty one, so the two choices below have no place
    // to be stored.
    manager.start(" ");
    ASSERT_FALSE(manager.started());
    manager.setMutePermanent(false);
    manager.muteSystem();
    EXPECT_EQ(settings().getInt("", "keep_mute"), std::nullopt);
    EXPECT_EQ(settings().getInt("", "mute_permanent"), std::nullopt);
    // Returns before the resets, so the fields keep what the two calls above set.
    manager.stop();
    EXPECT_TRUE(manager.keepMute()) << "a stop without a start changes nothing";
    EXPECT_FALSE(manager.mutePermanent());
    manager.start("dev-reset");  // the next test starts from the defaults
    manager.stop();
}

}  // namespace
}  // namespace host
