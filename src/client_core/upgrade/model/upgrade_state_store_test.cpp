#include "client_core/upgrade/model/upgrade_state_store.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

class UpgradeStateStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<QSettings> open(const std::string& content = "") {
        if (!content.empty()) std::ofstream(path()) << content;
        auto settings = std::make_unique<QSettings>(QString::fromStdString(path()), QSettings::IniFormat);
        settings->setIniCodec("UTF-8");
        return settings;
    }
    std::string path() const { return (dir_ / "prepared.ini").string(); }
    orvo_test::TempDir dir_;
};

TEST_F(UpgradeStateStoreTest, ControllerPlatformsOutsideTheKnownCodesLoadAsZero) {
    for (const auto& [stored, loaded] : std::vector<std::pair<std::string, int>>{
             {"7", 0}, {"6", 0}, {"10", 0}, {"50", 0}, {"-1", 0}, {"52", 0}, {"x", 0}, {"51", 51}, {"8", 8}}) {
        auto settings = open("[public]\nlastcontrolleddeviceid=dev\nlastcontrolledplatform=" + stored +
                             "\nlastupgradetaskid=t\n");
        EXPECT_EQ(loadLastController(*settings), (LastControllerRecord{"dev", loaded, "t"})) << stored;
    }
}

TEST_F(UpgradeStateStoreTest, SavingEmptyRecordsRemovesTheirKeys) {
    auto settings = open();
    saveLastController(*settings, {"dev", 8, "task"});
    saveLastController(*settings, {"dev", 8, ""});
    EXPECT_EQ(loadLastController(*settings), (LastControllerRecord{"dev", 8, ""}));
    EXPECT_FALSE(settings->contains("public/lastupgradetaskid"));
    saveLastController(*settings, {"", 8, "task"});
    EXPECT_FALSE(settings->contains("public/lastcontrolleddeviceid"));
    EXPECT_FALSE(settings->contains("public/lastcontrolledplatform"));

    saveLocalResult(*settings, {"2.0.0", "abc"});
    EXPECT_EQ(loadLocalResult(*settings), (LocalResultRecord{"2.0.0", "abc"}));
    saveLocalResult(*settings, {"2.0.0", ""});
    EXPECT_FALSE(settings->childGroups().contains("local_result"));
    settings->sync();
    EXPECT_EQ(settings->status(), QSettings::NoError);
}

TEST_F(UpgradeStateStoreTest, TargetVersionFallsBackToTheOlderKeyAndIsConsumed) {
    {
        auto settings = open("[General]\nstartup_target=2.0.1\n[public]\nlasttargetchangeversion=\n");
        EXPECT_EQ(takeLastTargetVersion(*settings, false), "2.0.1");
        EXPECT_EQ(takeLastTargetVersion(*settings, true), "2.0.1");
    }
    auto reopened = open();
    EXPECT_TRUE(reopened->contains("public/lasttargetchangeversion"));
    EXPECT_EQ(reopened->value("public/lasttargetchangeversion").toString(), "");
    EXPECT_FALSE(reopened->contains("startup_target"));
    saveLastTargetVersion(*reopened, "3.0.0");
    EXPECT_EQ(takeLastTargetVersion(*reopened, false), "3.0.0");
}

TEST_F(UpgradeStateStoreTest, PackagesRoundTripAndReadTheOlderSubtitle) {
    auto settings = open("[2.1.0]\nurl=https://cdn/p.deb\nmd5=AB\nsub_title=old\nversion_code=x\n");
    UpgradeCheckInfo info = loadPreparedPackage(*settings, "2.1.0");
    EXPECT_EQ(info.subtitle, "old");
    EXPECT_EQ(info.versionCode, 0);
    EXPECT_EQ(info.url, "https://cdn/p.deb");
    info.subtitle = "n\xc3\xa9w";
    info.versionCode = 21;
    info.updateType = "UpdateForce";
    savePreparedPackage(*settings, info);
    settings->sync();
    auto reopened = open();
    const UpgradeCheckInfo loaded = loadPreparedPackage(*reopened, "2.1.0");
    EXPECT_EQ(loaded.subtitle, "n\xc3\xa9w");
    EXPECT_EQ(loaded.versionCode, 21);
    EXPECT_EQ(loaded.updateType, "UpdateForce");
    EXPECT_EQ(reopened->value("2.1.0/sub_title").toString(), "old") << "the older key stays";
}

TEST(TerminalUpgradeNoticeTest, IsCompactJsonWithSortedKeys) {
    EXPECT_EQ(terminalUpgradeNotice("me", {"ctl", 8, "t"}, 2),
              R"({"event":"terminal_upgrade","extra_data":{"participants_info":[{"client_id":"ctl","platform":8}],)"
              R"("result":2,"server_id":"me","type":"silent_upgrade","version":1}})");
}

}  // namespace
}  // namespace client_core::upgrade
