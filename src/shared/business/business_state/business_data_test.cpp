#include "shared/business/business_state/business_data.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_storage_test_server.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_settings_file.h"

namespace shared::business_state {
namespace {

class BusinessDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "protected values need the root storage service";
        }
        ASSERT_TRUE(storage_.ok());
        setMachineDataDirectoryOverride(dir_.path());
    }
    void TearDown() override { setMachineDataDirectoryOverride({}); }

    std::optional<std::string> userInfo(const std::string& key) const {
        return utils::IniSettingsFile(dir_.path() / "user_info.ini").getValue("General", key);
    }

    orvo_test::TempDir dir_{"orvo-machine-"};
    testing::MachineStorageTestServer storage_;
};

TEST_F(BusinessDataTest, IdentitySurvivesRestartAndIsNeverStoredInClear) {
    // The first run is another process, as after a restart of the program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BusinessData data;
        data.setDeviceId("device-42");
        data.setUserId("7");  // the shortest value is sealed too
        data.setToken("token-secret");
        const std::string uuid = data.loadDeviceUuid(false);
        const bool ok = uuid.size() == 36 && data.loadDeviceUuid(false) == uuid;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string file = orvo_test::readFile(dir_.path() / "user_info.ini");
    EXPECT_EQ(file.find("token-secret"), std::string::npos);
    EXPECT_EQ(file.find("device-42"), std::string::npos);
    EXPECT_TRUE(userInfo("token_v2").has_value());
    const auto uuid = utils::IniSettingsFile(dir_.path() / "config.ini").getValue("General", "uuid");
    ASSERT_TRUE(uuid.has_value());

    BusinessData restarted;
    EXPECT_EQ(restarted.getDeviceId(false), "device-42");
    EXPECT_EQ(restarted.getUserId(), "7");
    EXPECT_EQ(restarted.getToken(), "token-secret");
    EXPECT_EQ(restarted.loadDeviceUuid(false), *uuid);
    EXPECT_EQ(restarted.getGuestId(), "");
}

TEST_F(BusinessDataTest, LegacyPlainValueMigratesOnFirstRead) {
    utils::IniSettingsFile(dir_.path() / "user_info.ini").setValue("General", "userId", "legacy-user");
    BusinessData data;
    EXPECT_EQ(data.getUserId(), "legacy-user");
    EXPECT_FALSE(userInfo("userId").has_value());
    EXPECT_TRUE(userInfo("userId_v2").has_value());
    EXPECT_EQ(data.getUserId(), "legacy-user");
}

TEST_F(BusinessDataTest, FailedVerificationKeepsLegacyKey) {
    utils::IniSettingsFile(dir_.path() / "user_info.ini").setValue("General", "token", "old");
    storage_.setMode(testing::MachineStorageTestServer::Mode::CorruptDecrypt);
    BusinessSettings settings(dir_.path() / "user_info.ini", true);
    EXPECT_FALSE(settings.setProtectedValue("token", "new"));
    EXPECT_EQ(userInfo("token"), "old");

    storage_.setMode(testing::MachineStorageTestServer::Mode::Refuse);
    BusinessData data;
    const int requestsBefore = storage_.requestCount();
    data.setToken("");
    EXPECT_EQ(userInfo("token_v2"), "");
    EXPECT_EQ(storage_.requestCount(), requestsBefore) << "an empty value needs no service";
    EXPECT_FALSE(userInfo("token").has_value());
}

TEST_F(BusinessDataTest, RefusedEncryptionWritesNothingAndKeepsLegacyKey) {
    utils::IniSettingsFile(dir_.path() / "user_info.ini").setValue("General", "token", "old");
    storage_.setMode(testing::MachineStorageTestServer::Mode::Refuse);
    BusinessSettings settings(dir_.path() / "user_info.ini", true);
    EXPECT_FALSE(settings.setProtectedValue("token", "new"));
    EXPECT_EQ(userInfo("token"), "old");
    EXPECT_FALSE(userInfo("token_v2").has_value());
}

TEST_F(BusinessDataTest, OnlyIdentityKeysAreSealedAndOnlyInTheUserScope) {
    const std::pair<const char*, bool> keys[] = {
        {"deviceId", true}, {"userId", true}, {"token", true}, {"guestId", false}, {"tokens", false}, {"user", false},
    };
    BusinessSettings settings(dir_.path() / "user_info.ini", true);
    for (const auto& [key, sealed] : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(BusinessSettings::isProtectedKey(key), sealed);
        settings.setValue(key, "value-of-" + std::string(key));
        EXPECT_EQ(settings.getValue(key), "value-of-" + std::string(key));
        EXPECT_EQ(userInfo(key).has_value(), !sealed);
        EXPECT_EQ(userInfo(std::string(key) + "_v2").has_value(), sealed);
    }
    // Scope 1 cannot open what the user scope sealed.
    BusinessSettings otherScope(dir_.path() / "user_info.ini", false);
    EXPECT_EQ(otherScope.getValue("token"), "");
    EXPECT_EQ(settings.getValue("token"), "value-of-token");
}

// What a read of a protected key gives for each state the file can be in;
// nullptr stands for an absent key.
TEST_F(BusinessDataTest, ProtectedReadFallsBackToLegacyOnlyWithoutAReadableValue) {
    struct Case {
        const char* label;
        const char* sealed;  // token_v2 as stored
        const char* legacy;  // token as stored
        const char* read;
        const char* sealedAfter;
        const char* legacyAfter;
    };
    const Case cases[] = {
        {"cleared value wins over a leftover legacy key", "", "old", "", "", "old"},
        {"unreadable sealed value falls back to legacy", "bm90LXNlYWxlZA==", "old", "old", "(sealed)", nullptr},
        {"empty legacy value is left alone", nullptr, "", "", nullptr, ""},
        {"nothing stored", nullptr, nullptr, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::filesystem::path path = dir_.path() / "user_info.ini";
        std::filesystem::remove(path);
        {
            utils::IniSettingsFile file(path);
            if (c.sealed != nullptr) file.setValue("General", "token_v2", c.sealed);
            if (c.legacy != nullptr) file.setValue("General", "token", c.legacy);
        }
        BusinessSettings settings(path, true);
        EXPECT_EQ(settings.getValue("token"), c.read);
        const auto sealedAfter = userInfo("token_v2");
        if (c.sealedAfter == nullptr) {
            EXPECT_FALSE(sealedAfter.has_value());
        } else if (std::string(c.sealedAfter) == "(sealed)") {
            ASSERT_TRUE(sealedAfter.has_value());
            EXPECT_NE(*sealedAfter, c.sealed) << "migrated anew";
            EXPECT_EQ(settings.getValue("token"), c.read);
        } else {
            EXPECT_EQ(sealedAfter, c.sealedAfter);
        }
        const auto legacyAfter = userInfo("token");
        if (c.legacyAfter == nullptr) {
            EXPECT_FALSE(legacyAfter.has_value());
        } else {
            EXPECT_EQ(legacyAfter, c.legacyAfter);
        }
    }
}

TEST_F(BusinessDataTest, UserAndGuestExcludeEachOther) {
    BusinessData data;
    data.setUserId("u1");
    data.setGuestId("g1");
    EXPECT_EQ(data.getUserId(), "");
    EXPECT_EQ(data.getGuestId(), "g1");
    data.setUserId("u2");
    EXPECT_EQ(data.getGuestId(), "");

    data.setGuestId("");
    EXPECT_EQ(data.getUserId(), "u2") << "clearing the guest keeps the user";
    data.setGuestId("g2");
    data.setUserId("");
    EXPECT_EQ(data.getGuestId(), "g2") << "clearing the user keeps the guest";
}

TEST_F(BusinessDataTest, PlainDeviceSettings) {
    BusinessData data;
    EXPECT_FALSE(data.getAutoRun());
    data.setAutoRun(true);
    EXPECT_TRUE(data.getAutoRun());
    utils::IniSettingsFile(dir_.path() / "config.ini").setValue("General", "auto_run", "yes");
    EXPECT_FALSE(data.getAutoRun());
    data.setWallpaperMd5("abc");
    EXPECT_EQ(data.getWallpaperMd5(), "abc");
}

TEST_F(BusinessDataTest, ReadDeviceUuidDoesNotPersist) {
    BusinessData data;
    const std::string uuid = data.readDeviceUuid();
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_FALSE(utils::IniSettingsFile(dir_.path() / "config.ini").getValue("General", "uuid").has_value());
    EXPECT_EQ(data.readDeviceUuid(), uuid) << "kept for the process";
}

TEST_F(BusinessDataTest, DeviceUuidComesFromTheFileUntilARefreshRereadsIt) {
    utils::IniSettingsFile config(dir_.path() / "config.ini");
    const std::string first = "11111111-1111-1111-1111-111111111111";
    const std::string second = "22222222-2222-2222-2222-222222222222";
    config.setValue("General", "uuid", first);
    BusinessData data;
    EXPECT_EQ(data.readDeviceUuid(), first);
    EXPECT_EQ(data.loadDeviceUuid(false), first);
    config.setValue("General", "uuid", second);
    EXPECT_EQ(data.loadDeviceUuid(false), first) << "no refresh keeps the loaded value";
    EXPECT_EQ(data.readDeviceUuid(), first);
    EXPECT_EQ(data.loadDeviceUuid(true), second);

    config.setValue("General", "uuid", "");
    const std::string created = data.loadDeviceUuid(true);
    EXPECT_EQ(created.size(), 36u);
    EXPECT_NE(created, second);
    EXPECT_EQ(config.getValue("General", "uuid"), created) << "a created uuid is stored";
}

TEST_F(BusinessDataTest, ResetDeviceUuidStoresAFreshOne) {
    utils::IniSettingsFile config(dir_.path() / "config.ini");
    const std::string old = "11111111-1111-1111-1111-111111111111";
    config.setValue("General", "uuid", old);
    BusinessData data;
    ASSERT_EQ(data.loadDeviceUuid(false), old);
    data.resetDeviceUuid();
    const std::string fresh = data.readDeviceUuid();
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(data.loadDeviceUuid(false), fresh);
    EXPECT_EQ(config.getValue("General", "uuid"), fresh);
}

}  // namespace
}  // namespace shared::business_state
