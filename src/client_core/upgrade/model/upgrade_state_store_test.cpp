/*
 * Checks the stored form of the upgrade records against real INI files in a temporary directory.
 * Most tests write file text by hand or through a save function, load it back, and also look at
 * the raw keys, since a removed key and an empty one load alike. The last test needs no file and
 * compares the notice text byte for byte.
 */
#include "client_core/upgrade/model/upgrade_state_store.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace client_core::upgrade {
namespace {

class UpgradeStateStoreTest : public ::testing::Test {
protected:
    // QSettings caches a file by name, size and time: rows written within one
    // second go to files of their own.
    std::unique_ptr<QSettings> open(const std::string& content = "", const std::string& name = "prepared.ini") {
        const std::string file = (dir_ / name).string();
        // Empty content leaves the file alone, so a plain open() in a later step reads what an
        // earlier settings object wrote.
        if (!content.empty()) std::ofstream(file) << content;
        auto settings = std::make_unique<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
        settings->setIniCodec("UTF-8");
        return settings;
    }
    orvo_test::TempDir dir_;
};

TEST_F(UpgradeStateStoreTest, ControllerPlatformsOutsideTheKnownCodesLoadAsZero) {
    // Rows sit next to the accepted codes on purpose: 6, 7 and 10 surround 8 and 9, while 50 and
    // 52 surround 51. "x" covers a failed conversion.
    for (const auto& [stored, loaded] : std::vector<std::pair<std::string, int>>{
             {"7", 0}, {"6", 0}, {"10", 0}, {"50", 0}, {"-1", 0}, {"52", 0}, {"x", 0}, {"51", 51}, {"8", 8},
             {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5}, {"9", 9}}) {
        auto settings = open("[public]\nlastcontrolleddeviceid=dev\nlastcontrolledplatform=" + stored +
                                 "\nlastupgradetaskid=t\n",
                             "platform" + stored + ".ini");
        EXPECT_EQ(loadLastController(*settings), (LastControllerRecord{"dev", loaded, "t"})) << stored;
    }
}

TEST_F(UpgradeStateStoreTest, SavingEmptyRecordsRemovesTheirKeys) {
    auto settings = open();
    saveLastController(*settings, {"dev", 8, "task"});
    // The second save has to delete the task key left by the first, not merely skip writing it.
    saveLastController(*settings, {"dev", 8, ""});
    EXPECT_EQ(loadLastController(*settings), (LastControllerRecord{"dev", 8, ""}));
    EXPECT_FALSE(settings->contains("public/lastupgradetaskid"));
    saveLastController(*settings, {"dev", 8, "task"});
    // Platform and task are given here, yet both must vanish because the device id is empty.
    saveLastController(*settings, {"", 8, "task"});
    EXPECT_FALSE(settings->contains("public/lastcontrolleddeviceid"));
    EXPECT_FALSE(settings->contains("public/lastupgradetaskid"));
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
        // The newer key is present but empty, the same state that consuming leaves behind, so the
        // fallback must go by content.
        auto settings = open("[General]\nstartup_target=2.0.1\n[public]\nlasttargetchangeversion=\n");
        EXPECT_EQ(takeLastTargetVersion(*settings, false), "2.0.1");
        // Gives the same version again, which shows that the call before it consumed nothing.
        EXPECT_EQ(takeLastTargetVersion(*settings, true), "2.0.1");
        // Read while the settings object is still alive: its destructor would write pending
        // changes too and hide a missing sync.
        std::ifstream file((dir_ / "prepared.ini").string());
        const std::string onDisk{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        EXPECT_EQ(onDisk.find("startup_target"), std::string::npos) << "consuming writes through at once";
    }
    auto reopened = open();
    // Consuming empties the newer key but keeps it, unlike the older one, which is gone.
    EXPECT_TRUE(reopened->contains("public/lasttargetchangeversion"));
    EXPECT_EQ(reopened->value("public/lasttargetchangeversion").toString(), "");
    EXPECT_FALSE(reopened->contains("startup_target"));
    saveLastTargetVersion(*reopened, "3.0.0");
    EXPECT_EQ(takeLastTargetVersion(*reopened, false), "3.0.0");
}

TEST_F(UpgradeStateStoreTest, PackagesRoundTripAndReadTheOlderSubtitle) {
    // Holds only the older subtitle key, and a version code that is no number and so must load as
    // 0.
    auto settings = open("[2.1.0]\nurl=https://cdn/p.deb\nmd5=AB\nsub_title=old\nversion_code=x\n"
                         "release_type=beta\nupdate_type=UpdateDaily\nupdate_prompt_type=dialog\n");
    UpgradeCheckInfo info = loadPreparedPackage(*settings, "2.1.0");
    EXPECT_EQ(info.subtitle, "old");
    EXPECT_EQ(info.versionCode, 0);
    EXPECT_EQ(info.url, "https://cdn/p.deb");
    EXPECT_EQ(info.md5, "AB");
    EXPECT_EQ(info.releaseType, "beta");
    EXPECT_EQ(info.updateType, "UpdateDaily");
    EXPECT_EQ(info.updatePromptType, "dialog");
    EXPECT_EQ(info.version, "2.1.0");
    // Changes each saved field except the url, so a field that savePreparedPackage left out would
    // show its old value after reopening.
    info.md5 = "CD";
    info.releaseType = "stable";
    info.updatePromptType = "banner";
    // These two bytes are one accented letter in UTF-8; they come back unchanged only if writing
    // and reading use the same codec.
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
    EXPECT_EQ(loaded.md5, "CD");
    EXPECT_EQ(loaded.releaseType, "stable");
    EXPECT_EQ(loaded.updatePromptType, "banner");
    EXPECT_EQ(loaded.url, "https://cdn/p.deb");
    EXPECT_EQ(reopened->value("2.1.0/sub_title").toString(), "old") << "the older key stays";
    // A version without a group is no error: it loads as a record that offers nothing.
    const UpgradeCheckInfo absent = loadPreparedPackage(*reopened, "9.9.9");
    EXPECT_EQ(absent.versionCode, 0);
    EXPECT_EQ(absent.url, "");
    EXPECT_FALSE(absent.offersPackage());
}

TEST(TerminalUpgradeNoticeTest, IsCompactJsonWithSortedKeys) {
    // The controller's task id "t" is passed in but has no place in the text.
    EXPECT_EQ(terminalUpgradeNotice("me", {"ctl", 8, "t"}, 2),
              R"({"event":"terminal_upgrade","extra_data":{"participants_info":[{"client_id":"ctl","platform":8}],)"
              R"("result":2,"server_id":"me","type":"silent_upgrade","version":1}})");
}

}  // namespace
}  // namespace client_core::upgrade
