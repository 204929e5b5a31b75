// The client's reading of the identity file against what orvo_server's
// identity store writes there, opened by the real machine storage service
// (in this process, as root, in temporary folders).

#include "client_core/login/model/login_identity_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "server_core/foundation/environment/machine_storage_runtime_linux.h"
#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/business_settings.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"
#include "utils/system/ini_settings_file.h"

namespace {

namespace fs = std::filesystem;

class IdentityStoreServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the machine storage service runs as root";
        for (const char* folder : {"run", "machine"}) fs::create_directories(root_.path() / folder);
        ::chmod(root_.path().c_str(), 0755);
        ::chmod((root_.path() / "run").c_str(), 0755);
        server::MachineStorageLocations locations;
        locations.socketPath = root_.path() / "run" / "storage.sock";
        locations.machineDataDirectory = machine();
        locations.installDirectory = root_.path() / "install";
        locations.executableDirectory = root_.path() / "bin";
        locations.desktopUser = [] { return std::optional<uid_t>(); };
        std::error_code error;
        ASSERT_TRUE(server::startMachineStorageRuntime(locations, error)) << error.message();
        started_ = true;
        shared::business_state::setMachineStorageSocketPath(locations.socketPath);
        shared::business_state::setMachineDataDirectoryOverride(machine());
    }
    void TearDown() override {
        if (!started_) return;
        server::stopMachineStorageRuntime();
        shared::business_state::setMachineStorageSocketPath("/run/orvo-server-storage.sock");
        shared::business_state::setMachineDataDirectoryOverride({});
    }
    fs::path machine() const { return root_.path() / "machine"; }

    orvo_test::TempDir root_;
    bool started_ = false;
};

// A signed-out machine: the server keeps an empty protected user id and
// token. Reading them is no failure, and a plain value left beside an empty
// protected one is as stale to the client as it is to the server.
TEST_F(IdentityStoreServiceTest, ReadsWhatTheServerStored) {
    shared::business_state::BusinessSettings server(machine() / "user_info.ini", true);
    server.setValue("deviceId", "device-1");
    server.setValue("userId", "");
    server.setValue("token", "");
    utils::IniSettingsFile(machine() / "user_info.ini").setValue("General", "token", "token-stale");

    struct Case {
        const char* key;
        const char* value;
    };
    for (const Case& item : {Case{"deviceId", "device-1"}, Case{"userId", ""}, Case{"token", ""}}) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(readLoginIdentityValue(item.key), item.value) << item.key;
        EXPECT_EQ(capture.finish().find("login_identity_store result=failed"), std::string::npos) << item.key;
    }
}

// A sealed value altered on disk no longer opens: the plain one is read,
// with the warning.
TEST_F(IdentityStoreServiceTest, AlteredValueFallsBackToThePlainOne) {
    shared::business_state::BusinessSettings server(machine() / "user_info.ini", true);
    std::string sealed = server.encryptValue("device-1");
    ASSERT_FALSE(sealed.empty());
    const size_t middle = sealed.size() / 2;
    sealed[middle] = sealed[middle] == 'A' ? 'B' : 'A';
    utils::IniSettingsFile file(machine() / "user_info.ini");
    file.setValue("General", "deviceId_v2", sealed);
    file.setValue("General", "deviceId", "device-plain");

    orvo_test::StderrCapture capture;
    EXPECT_EQ(readLoginIdentityValue("deviceId"), "device-plain");
    EXPECT_NE(capture.finish().find("login_identity_store result=failed reason=decrypt"), std::string::npos);
}

// A recent phone's time is a plain decimal integer of 64 bits.
TEST(RecentPhoneTimeTest, DecimalIntegersOnly) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"0", 0},
        {"9", 9},
        {"-9", -9},
        {"0190", 190},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"--1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"/", std::nullopt},
        {":", std::nullopt},
        {"1-", std::nullopt},
    };
    for (const auto& [text, time] : cases) EXPECT_EQ(parseRecentPhoneTime(text), time) << text;
}

}  // namespace
