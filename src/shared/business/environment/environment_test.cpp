#include "shared/business/environment/environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "shared/business/business_state/business_data_paths.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_settings_file.h"

namespace shared::environment {
namespace {

using shared::business_state::getBusinessDataPaths;

// A variable's value, or none for nullptr.
std::optional<std::string> valueOrUnset(const char* value) {
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(EnvironmentTest, DataDirectories) {
    orvo_test::ScopedEnvironments environment;
    struct Case {
        const char* xdgDataHome;  // nullptr: unset
        const char* home;         // nullptr: unset
        const char* userDataDirectory;
    };
    const Case cases[] = {
        {"relative/data", "/home/alice", "/home/alice/.local/share/Hollin/orvo"},
        {"", "/home/alice", "/home/alice/.local/share/Hollin/orvo"},
        {nullptr, "/home/alice", "/home/alice/.local/share/Hollin/orvo"},
        {"/data", "/home/alice", "/data/Hollin/orvo"},
        {"/data", nullptr, "/data/Hollin/orvo"},
        {nullptr, "relative", ""},
        {nullptr, "", ""},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdgDataHome ? c.xdgDataHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        environment.set("XDG_DATA_HOME", valueOrUnset(c.xdgDataHome));
        environment.set("HOME", valueOrUnset(c.home));
        EXPECT_EQ(getBusinessDataPaths().userDataDirectory, c.userDataDirectory);
    }
    environment.set("XDG_DATA_HOME", std::nullopt);
    const auto paths = getBusinessDataPaths();
    EXPECT_EQ(paths.machineDataDirectory, "/var/lib/Hollin/orvo");
    EXPECT_FALSE(paths.executableDirectory.empty());
    EXPECT_EQ(paths.installDirectory, paths.executableDirectory.parent_path());
    shared::business_state::setMachineDataDirectoryOverride("/srv/machine");
    EXPECT_EQ(getBusinessDataPaths().machineDataDirectory, "/srv/machine");
    shared::business_state::setMachineDataDirectoryOverride({});
    EXPECT_EQ(getBusinessDataPaths().machineDataDirectory, "/var/lib/Hollin/orvo");
    EXPECT_EQ(shared::business_state::getShortAppVersion(), "4.50.0");
}

TEST(EnvironmentTest, InstallValuesAreReadOncePerProcess) {
    orvo_test::TempDir machine;
    shared::business_state::setMachineDataDirectoryOverride(machine.path());
    utils::IniSettingsFile install(machine / "install_config.ini");
    install.setValue("Install", "Channel", "store");
    install.setValue("Install", "report_test_env", "True");
    EXPECT_EQ(getInstallChannel(), "store");
    EXPECT_EQ(getLastInstallChannel(), "nochannel");
    EXPECT_FALSE(isReportTestEnvironment());
    install.setValue("Install", "Channel", "changed");
    EXPECT_EQ(getInstallChannel(), "store");

    utils::IniSettingsFile global(machine / "global_config.ini");
    global.setValue("General", "global_language", "2");
    EXPECT_FALSE(isGlobalLanguage());
    setGlobalLanguage(true);
    EXPECT_TRUE(isGlobalLanguage());
    EXPECT_EQ(brandLogoResource(), "brand/ic_main_logo_en");
    setLanguageOption(9);
    EXPECT_EQ(getLanguageOption(), 0);
    setLanguageOption(3);
    EXPECT_EQ(getLanguageOption(), 3);
    setLanguageOption(4);
    EXPECT_EQ(getLanguageOption(), 4);
    setLanguageOption(5);
    EXPECT_EQ(getLanguageOption(), 4) << "an option past 4 is not stored";
    for (const auto& [stored, option] : {std::pair{"0", 0}, std::pair{"1", 1}, std::pair{"4", 4}, std::pair{"5", 0},
                                         std::pair{"/", 0}, std::pair{":", 0}, std::pair{"12", 0}, std::pair{"", 0}}) {
        global.setValue("General", "LanguageOption", stored);
        EXPECT_EQ(getLanguageOption(), option) << stored;
    }
    setGlobalLanguage(false);
    EXPECT_FALSE(isGlobalLanguage());
    EXPECT_EQ(brandLogoResource(), "brand/main_logo");
    shared::business_state::setMachineDataDirectoryOverride({});
}

TEST(EnvironmentTest, OpsChannels) {
    const std::pair<const char*, bool> cases[] = {
        {"support", true}, {"support123", true}, {"support1a", false}, {"suppor", false},
        {"morvane_cpa_dev", true}, {"xmorvane_cpa_dev", true}, {"", false}, {"store", false},
        {"support/", false}, {"support:", false}, {"support0", true}, {"support9", true},
        {"xsupport1", false}, {"morvane_cpa_devx", false}, {"orvane_cpa_dev", false},
    };
    for (const auto& [channel, expected] : cases) {
        EXPECT_EQ(isOpsChannel(channel), expected) << channel;
    }
}

TEST(TestEnvironmentTest, VariableOrMarkerOfOwnConfiguration) {
    orvo_test::ScopedEnvironments environment;
    for (const char* name : {"TEST_SERVER_IP", "XDG_SESSION_ID", "ORVO_LOGIND_CREATED_MONOTONIC"}) {
        environment.set(name, std::nullopt);
    }
    orvo_test::TempDir config;
    environment.set("XDG_CONFIG_HOME", config.path().string());
    EXPECT_FALSE(isTestEnvironment());
    std::filesystem::create_directories(config / "Hollin/orvo/test_environment");
    EXPECT_FALSE(isTestEnvironment()) << "a directory is no marker";
    std::filesystem::remove(config / "Hollin/orvo/test_environment");
    config.writeFile("Hollin/orvo/test_environment", "");
    EXPECT_TRUE(isTestEnvironment());

    // Without XDG_CONFIG_HOME (unset or empty) the marker lies below $HOME/.config.
    orvo_test::TempDir homeDirectory;
    for (const char* xdg : {"", "unset"}) {
        SCOPED_TRACE(xdg);
        environment.set("XDG_CONFIG_HOME",
                        std::string(xdg) == "unset" ? std::nullopt : std::optional<std::string>(xdg));
        environment.set("HOME", homeDirectory.path().string());
        EXPECT_FALSE(isTestEnvironment());
        homeDirectory.writeFile(".config/Hollin/orvo/test_environment", "");
        EXPECT_TRUE(isTestEnvironment());
        environment.set("HOME", "");
        EXPECT_FALSE(isTestEnvironment()) << "an empty HOME names no configuration";
        environment.set("HOME", std::nullopt);
        EXPECT_FALSE(isTestEnvironment());
        std::filesystem::remove(homeDirectory / ".config/Hollin/orvo/test_environment");
    }

    environment.set("XDG_CONFIG_HOME", "/nonexistent");
    environment.set("TEST_SERVER_IP", "");
    EXPECT_TRUE(isTestEnvironment()) << "set, even empty";
}

TEST(TestEnvironmentTest, SessionProcessWithoutDesktopIdentityIsProduction) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "the session rule applies to root processes";
    }
    orvo_test::ScopedEnvironments environment;
    environment.set("TEST_SERVER_IP", std::nullopt);
    orvo_test::TempDir config;
    config.writeFile("Hollin/orvo/test_environment", "");
    environment.set("XDG_CONFIG_HOME", config.path().string());
    environment.set("XDG_SESSION_ID", "c1");
    environment.set("ORVO_LOGIND_CREATED_MONOTONIC", "123");
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_FALSE(isTestEnvironment()) << "root's own marker does not count for a session process";
    environment.set("ORVO_LOGIND_CREATED_MONOTONIC", "");
    EXPECT_TRUE(isTestEnvironment()) << "an empty creation time makes no session process";
    environment.set("ORVO_LOGIND_CREATED_MONOTONIC", "123");
    environment.set("XDG_SESSION_ID", "");
    EXPECT_TRUE(isTestEnvironment()) << "an empty session id makes no session process";
    environment.set("XDG_SESSION_ID", std::nullopt);
    EXPECT_TRUE(isTestEnvironment()) << "without a session id root follows its own configuration";
    // The session rule is root's: any other user follows its own marker.
    environment.set("XDG_SESSION_ID", "c1");
    ASSERT_EQ(::chmod(config.path().c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(2);
            ::_exit(isTestEnvironment() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace shared::environment
