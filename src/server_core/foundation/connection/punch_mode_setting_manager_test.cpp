/*
 * Checks how the stored number turns into the enabled flag and how a change survives into a new
 * manager. The fixture points the machine data directory at a temporary one, so the manager's own
 * path lookup leads to a file the test can write, remove and read back.
 */
#include "server_core/foundation/connection/punch_mode_setting_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

class PunchModeSettingTest : public ::testing::Test {
protected:
    // The override has to be in place before load(), which looks the directory up at that moment.
    void SetUp() override { shared::business_state::setMachineDataDirectoryOverride(machine_.path()); }
    // An empty path ends the override, so later tests in the process do not see this directory.
    void TearDown() override { shared::business_state::setMachineDataDirectoryOverride({}); }

    std::filesystem::path settingsFile() const { return machine_ / "user_setting.ini"; }

    orvo_test::TempDir machine_{"orvo-punch-"};
};

// Lite punching is on unless the machine's setting holds exactly 0.
TEST_F(PunchModeSettingTest, OnlyAStoredZeroTurnsLitePunchingOff) {
    struct Case {
        const char* file;  // nullptr: no setting file
        bool enabled;
    };
    const Case cases[] = {
        {nullptr, true},
        {"[global]\nlite_punch_enabled=0\n", false},
        {"[global]\nlite_punch_enabled=1\n", true},
        {"[global]\nlite_punch_enabled=2\n", true},
        {"[global]\nlite_punch_enabled=-1\n", true},
        {"[global]\nother=0\n", true},
        {"[network]\nlite_punch_enabled=0\n", true},
    };
    for (const Case& c : cases) {
        // Removes the previous case's file, so that the nullptr case really starts without one.
        std::filesystem::remove(settingsFile());
        if (c.file) machine_.writeFile("user_setting.ini", c.file);
        PunchModeSettingManager manager;
        EXPECT_FALSE(manager.loaded());
        manager.load();
        EXPECT_TRUE(manager.loaded());
        EXPECT_EQ(manager.enabled(), c.enabled) << (c.file ? c.file : "no file");
    }
}

// A change is stored once the file was loaded and read back at the next start;
// before loading it is kept in memory only.
TEST_F(PunchModeSettingTest, AChangeAfterLoadingIsKeptForTheNextStart) {
    PunchModeSettingManager unloaded;
    unloaded.setLitePunchEnabled(false);
    EXPECT_TRUE(unloaded.loaded());
    EXPECT_FALSE(unloaded.enabled());
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));

    // Both values are tried because true is also the default: only the false round proves that the
    // stored value was read back.
    for (const bool enabled : {false, true}) {
        PunchModeSettingManager first;
        first.load();
        first.setLitePunchEnabled(enabled);
        EXPECT_EQ(first.enabled(), enabled);
        // Reads through a separate file object, so the value must have reached the disk and not
        // only the manager's memory.
        EXPECT_EQ(utils::IniSettingsFile(settingsFile()).getInt("global", "lite_punch_enabled"), enabled ? 1 : 0);
        PunchModeSettingManager next;
        next.load();
        EXPECT_EQ(next.enabled(), enabled);
    }
}

}  // namespace
}  // namespace host
