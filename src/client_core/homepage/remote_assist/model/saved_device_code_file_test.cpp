// The saved-device code file against a real gnome-keyring (secrets
// component) on a private session bus: codes are sealed at rest, a plain
// legacy code is read and sealed at the next write, the flags keep the file
// to the devices on either list, and user ids name files only as one plain
// component.

#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "client_core/homepage/remote_assist/model/keyring_for_tests.h"
#include "client_core/homepage/remote_assist/model/saved_code_seal.h"
#include "tests/support/dbus_daemon.h"
#include "tests/support/temp_dir.h"
#include "utils/string/encoding.h"
#include "utils/system/settings_store.h"

namespace client_core::remote_assist {
namespace {

constexpr const char kA[] = "111111111";
constexpr const char kB[] = "222222222";
constexpr const char kC[] = "333333333";

class SavedCodeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = keyring_.start(); !why.empty()) GTEST_SKIP() << why;
    }

    std::filesystem::path data() const { return dir_.path() / "data"; }
    std::string fileText(const std::string& user) const {
        return orvo_test::readFile(savedDeviceCodeFilePath(data(), user));
    }
    std::vector<std::string> groups(const std::string& user) const {
        return utils::SettingsStore(savedDeviceCodeFilePath(data(), user)).childGroups();
    }

    orvo_test::TempDir dir_;
    testing::KeyringForTests keyring_;
};

TEST_F(SavedCodeFileTest, CodesAreSealedPerUserAndDevice) {
    writeFavoriteFlag(data(), "u1", kA, true);
    writeSavedCode(data(), "u1", kA, "4321-secret");
    writeSavedCode(data(), "u2", kA, "other-code");
    EXPECT_EQ(readSavedCodes(data(), "u1", {kA, kB})[kA], "4321-secret");
    EXPECT_EQ(readSavedCodes(data(), "u2", {kA})[kA], "other-code") << "one file per user";
    const std::string text = fileText("u1");
    EXPECT_EQ(text.find("4321"), std::string::npos) << text;
    EXPECT_NE(text.find("sealed1:"), std::string::npos) << text;

    // A sealed value opens only for its own user and its own device.
    utils::SettingsStore u1(savedDeviceCodeFilePath(data(), "u1"));
    const std::string sealed = *u1.getString(kA, "code");
    u1.setString(kB, "code", sealed);
    utils::SettingsStore(savedDeviceCodeFilePath(data(), "u2")).setString(kC, "code", sealed);
    EXPECT_EQ(readSavedCodes(data(), "u1", {kB}).count(kB), 0u) << "moved to another device";
    EXPECT_EQ(readSavedCodes(data(), "u2", {kC}).count(kC), 0u) << "copied to another user";
    EXPECT_FALSE(openSavedCode("u1", kA, sealed.substr(0, sealed.size() - 2)).has_value()) << "damaged";

    writeSavedCode(data(), "u1", kA, "");
    EXPECT_TRUE(readSavedCodes(data(), "u1", {kA}).empty()) << "an empty code removes the saved one";
    EXPECT_EQ(groups("u1"), std::vector<std::string>({kA, kB})) << "A is still a favourite";
}

// The shortest sealed value (an empty code: nonce and tag alone) opens; one
// byte less, or text that is not base64, is refused; only the exact prefix
// marks a value as sealed.
TEST_F(SavedCodeFileTest, SealedValueLengthsAndPrefix) {
    const std::optional<std::string> empty = sealSavedCode("u1", kA, "");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(openSavedCode("u1", kA, *empty), "");
    std::string raw;
    ASSERT_TRUE(utils::string::base64Decode(std::string_view(*empty).substr(8), raw));
    ASSERT_EQ(raw.size(), 28u);
    const std::string shorter = "sealed1:" + utils::string::base64Encode(raw.substr(0, 27), true);
    EXPECT_EQ(openSavedCode("u1", kA, shorter), std::nullopt);
    EXPECT_EQ(openSavedCode("u1", kA, "sealed1:%%%%"), std::nullopt);
    EXPECT_EQ(openSavedCode("u1", kA, "sealed1:"), std::nullopt);
    EXPECT_EQ(openSavedCode("u1", kA, "sealed1"), "sealed1") << "a plain legacy code";
    EXPECT_EQ(openSavedCode("u1", kA, "xsealed1:AAAA"), "xsealed1:AAAA");
    EXPECT_EQ(openSavedCode("nobody", kA, *empty), std::nullopt) << "no key for this user";
}

TEST_F(SavedCodeFileTest, PlainLegacyCodeIsReadAndSealedAtTheNextWrite) {
    std::filesystem::create_directories(data());
    std::ofstream(savedDeviceCodeFilePath(data(), "u1"))
        << "[111111111]\ncode=plain-7788\nis_recent=true\n[222222222]\ncode=plain-9900\nis_favorite=true\n";
    EXPECT_EQ(readSavedCodes(data(), "u1", {kA})[kA], "plain-7788");
    syncRecentFlags(data(), "u1", {kA});
    const std::string text = fileText("u1");
    EXPECT_EQ(text.find("plain-"), std::string::npos) << text;
    const auto codes = readSavedCodes(data(), "u1", {kA, kB});
    EXPECT_EQ(codes.at(kA), "plain-7788");
    EXPECT_EQ(codes.at(kB), "plain-9900");
}

TEST_F(SavedCodeFileTest, FlagsKeepOnlyTheDevicesOfEitherList) {
    writeRecentFlag(data(), "u1", kA, true);
    writeFavoriteFlag(data(), "u1", kB, true);
    writeRecentFlag(data(), "u1", kB, true);
    writeSavedCode(data(), "u1", kC, "c-only");
    EXPECT_EQ(groups("u1"), std::vector<std::string>({kA, kB, kC})) << "a code-only group stays until a sync";
    // A device on no list (its flag written by an older client) goes with its code.
    utils::SettingsStore(savedDeviceCodeFilePath(data(), "u1")).setBool(kC, "is_recent", false);
    writeSavedCode(data(), "u1", kC, "");
    EXPECT_EQ(groups("u1"), std::vector<std::string>({kA, kB}));
    writeSavedCode(data(), "u1", kC, "c-only");

    syncRecentFlags(data(), "u1", {kA, "12345678", "bad"});
    utils::SettingsStore store(savedDeviceCodeFilePath(data(), "u1"));
    EXPECT_EQ(store.childGroups(), std::vector<std::string>({kA, kB})) << "C held only a code";
    EXPECT_EQ(store.getBool(kB, "is_recent"), false);
    EXPECT_EQ(store.getBool(kB, "is_favorite"), true) << "a device on both lists keeps its group";

    writeRecentFlag(data(), "u1", kA, false);
    EXPECT_EQ(groups("u1"), std::vector<std::string>({kB}));
    syncFavoriteFlags(data(), "u1", {});
    EXPECT_TRUE(groups("u1").empty());
}

TEST_F(SavedCodeFileTest, IdsNameFilesOnlyAsOnePlainComponent) {
    struct Case {
        const char* text;
        bool assistId;
    };
    for (const Case& c : {Case{"123456789", true}, Case{"12345678", false}, Case{"1234567890", false},
                          Case{"12345678a", false}, Case{"１23456789", false}, Case{"", false},
                          Case{"12345678:", false}, Case{"/23456789", false}, Case{"000000000", true}}) {
        EXPECT_EQ(isAssistId(c.text), c.assistId) << c.text;
    }
    const std::vector<std::string> users = {"",    ".",   "..", "../x", "a/b", "a\\b", std::string("a\0b", 3),
                                            "a\nb", "a\x1f", "a\x7f", std::string(129, 'u')};
    for (const std::string& user : users) {
        EXPECT_TRUE(savedDeviceCodeFilePath(data(), user).empty()) << user;
        writeSavedCode(data(), user, kA, "x");
        writeRecentFlag(data(), user, kA, true);
    }
    EXPECT_TRUE(savedDeviceCodeFilePath("", "u1").empty());
    const std::string longest(128, 'u');
    EXPECT_EQ(savedDeviceCodeFilePath(data(), longest), data() / ("saved_device_code_" + longest + ".ini"));
    EXPECT_EQ(savedDeviceCodeFilePath(data(), "a b"), data() / "saved_device_code_a b.ini") << "a space is taken";
    EXPECT_FALSE(std::filesystem::exists(data())) << "nothing was written";
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x"));
    writeSavedCode(data(), "u1", "12345678", "x");
    EXPECT_FALSE(std::filesystem::exists(savedDeviceCodeFilePath(data(), "u1")));
}

// Without a keyring no code is written at all, and a plain one is dropped
// rather than kept in clear.
TEST(SavedCodeFileNoKeyringTest, CodesAreNotKeptWithoutAKeyring) {
    orvo_test::DbusDaemon bus(orvo_test::DbusDaemon::Kind::Session);
    if (!bus.ok()) GTEST_SKIP() << bus.error();
    bus.exportAddress();
    orvo_test::TempDir dir;
    const auto data = dir.path() / "data";
    writeFavoriteFlag(data, "u1", kA, true);
    writeSavedCode(data, "u1", kA, "4321-secret");
    EXPECT_EQ(orvo_test::readFile(savedDeviceCodeFilePath(data, "u1")).find("4321"), std::string::npos);
    EXPECT_TRUE(readSavedCodes(data, "u1", {kA}).empty());
    utils::SettingsStore(savedDeviceCodeFilePath(data, "u1")).setString(kA, "code", "plain-1");
    syncFavoriteFlags(data, "u1", {kA});
    EXPECT_EQ(orvo_test::readFile(savedDeviceCodeFilePath(data, "u1")).find("plain-1"), std::string::npos);
}

}  // namespace
}  // namespace client_core::remote_assist
