#include "shared/reporting/reporting_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/process_self.h"
#include "tests/support/temp_dir.h"
#include "utils/system/ini_settings_file.h"

namespace shared::reporting {
namespace {

using namespace std::chrono;

system_clock::time_point utc(int day, int hour, int minute, int second) {
    return sys_days{year{2026} / December / day} + hours(hour) + minutes(minute) + seconds(second);
}

// Each test gets its own configuration root and clock; the two process-wide
// configurations are reloaded from it.
class ReportingConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::setReportingConfigRoot(root_.path());
        setNow(utc(15, 12, 0, 0));
        testing::reloadReportingConfigs();
    }
    void TearDown() override {
        testing::clearReportingClock();
        testing::clearReportingConfigRoot();
        testing::reloadReportingConfigs();
    }
    void setNow(system_clock::time_point now) {
        now_ = now;
        testing::setReportingClock([this] { return now_; });
    }
    std::filesystem::path sensor() const { return root_.path() / "config" / "sensor"; }
    void writeLimits(const std::string& text) {
        root_.writeFile("config/sensor/client/sensor_config.ini", text);
        testing::reloadReportingConfigs();
    }
    std::optional<int> count(const std::string& file, const std::string& section, const std::string& key) {
        return utils::IniSettingsFile(sensor() / file).getInt(section, key);
    }

    orvo_test::TempDir root_;
    system_clock::time_point now_;
};

TEST_F(ReportingConfigTest, DayKeySwitchesAtSixteenUtc) {
    EXPECT_EQ(reportingDayKey(utc(15, 15, 59, 59)), "20261215");
    EXPECT_EQ(reportingDayKey(utc(15, 16, 0, 0)), "20261216");
    EXPECT_EQ(reportingDayKey(utc(31, 16, 0, 0)), "20270101");
}

TEST_F(ReportingConfigTest, EventLimitCountsPerDayAndStartsAgainAtDayChange) {
    writeLimits("[General]\nopen=2\nblocked=0\nnever=-1\nfree=2147483647\nbad=x\n");
    auto& client = reportingConfigFor(0);
    EXPECT_EQ(client->eventLimits().at("bad"), 0);
    setNow(utc(15, 15, 59, 59));
    EXPECT_TRUE(checkEventLimit(client, "open", true));
    EXPECT_TRUE(checkEventLimit(client, "open", true));
    EXPECT_FALSE(checkEventLimit(client, "open", true));
    EXPECT_EQ(count("client/client_reported_20261215.ini", "General", "open"), 2);
    EXPECT_FALSE(checkEventLimit(client, "open", false));
    setNow(utc(15, 16, 0, 0));
    EXPECT_TRUE(checkEventLimit(client, "open", false));
    EXPECT_FALSE(std::filesystem::exists(sensor() / "client/client_reported_20261216.ini")) << "count=false writes nothing";
}

TEST_F(ReportingConfigTest, LimitTable) {
    writeLimits("[General]\nopen=2\nblocked=0\nnever=-1\nfree=2147483647\n"
                "[AppViewLimit]\nhome=-1\nsettings=1\nclosed=0\n");
    auto& client = reportingConfigFor(0);
    struct Case {
        const char* name;
        bool page;
        std::vector<bool> answers;
        std::optional<int> counted;
    };
    const std::vector<Case> cases = {
        {"blocked", false, {false, false}, std::nullopt},
        {"never", false, {false}, std::nullopt},
        {"free", false, {true, true, true}, std::nullopt},
        {"unlisted", false, {true, true}, std::nullopt},
        {"home", true, {true, true, true}, 3},
        {"settings", true, {true, false}, 1},
        {"closed", true, {false}, std::nullopt},
        {"unlisted_page", true, {false}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (bool expected : c.answers) {
            const bool got = c.page ? checkPageViewLimit(client, c.name, true) : checkEventLimit(client, c.name, true);
            EXPECT_EQ(got, expected) << c.name;
        }
        EXPECT_EQ(count("client/client_reported_20261215.ini", c.page ? "AppViewLimit" : "General", c.name),
                  c.counted)
            << c.name;
    }
}

TEST_F(ReportingConfigTest, NewDayStartsCountsAgain) {
    writeLimits("[General]\nopen=1\n");
    auto& client = reportingConfigFor(0);
    setNow(utc(15, 15, 59, 59));
    EXPECT_TRUE(checkEventLimit(client, "open", true));
    EXPECT_FALSE(checkEventLimit(client, "open", true));
    setNow(utc(15, 16, 0, 0));
    EXPECT_TRUE(checkEventLimit(client, "open", true));
    EXPECT_EQ(count("client/client_reported_20261216.ini", "General", "open"), 1);
}

TEST_F(ReportingConfigTest, NonNumericPageCountReadsAsZero) {
    writeLimits("[AppViewLimit]\nhome=3\n");
    root_.writeFile("config/sensor/client/client_reported_20261215.ini", "[AppViewLimit]\nhome=abc\n");
    EXPECT_TRUE(checkPageViewLimit(reportingConfigFor(0), "home", true));
    EXPECT_EQ(count("client/client_reported_20261215.ini", "AppViewLimit", "home"), 1);
}

TEST_F(ReportingConfigTest, ServerCountsInItsOwnFolderAndKeepsRunTimeLimitsInMemory) {
    writeLimits("[General]\nopen=5\n");
    auto& server = reportingConfigFor(1);
    EXPECT_EQ(server->eventLimits().at("open"), 5);
    setEventLimits(server, R"({"open": 1})");
    EXPECT_TRUE(checkEventLimit(server, "open", true));
    EXPECT_FALSE(checkEventLimit(server, "open", true));
    EXPECT_EQ(count("server/server_reported_20261215.ini", "General", "open"), 1);
    EXPECT_EQ(utils::IniSettingsFile(sensor() / "client/sensor_config.ini").getInt("General", "open"), 5);
}

TEST_F(ReportingConfigTest, ClientSetterRewritesLimitsFile) {
    writeLimits("[General]\nold=5\n");
    auto& client = reportingConfigFor(0);
    setEventLimits(client, R"({"new": 3})");
    utils::IniSettingsFile file(sensor() / "client/sensor_config.ini");
    EXPECT_EQ(file.listKeys("General"), std::vector<std::string>{"new"});
    setEventLimits(client, "{}");
    EXPECT_TRUE(file.listKeys("General").empty());
    EXPECT_TRUE(checkEventLimit(client, "new", true));
    setEventLimits(client, "[1,2]");
    setEventLimits(client, "{");
    EXPECT_TRUE(client->eventLimits().empty());
}

TEST_F(ReportingConfigTest, PageViewLimitsAreSetLikeEventLimits) {
    writeLimits("[AppViewLimit]\nold=5\n");
    auto& client = reportingConfigFor(0);
    setPageViewLimits(client, R"({"settings": 1, "home": "-1"})");
    EXPECT_EQ(client->pageViewLimits(), (LimitMap{{"settings", 1}, {"home", -1}}));
    utils::IniSettingsFile file(sensor() / "client/sensor_config.ini");
    EXPECT_EQ(file.listKeys("AppViewLimit"), (std::vector<std::string>{"home", "settings"}));
    EXPECT_TRUE(file.listKeys("General").empty()) << "event limits untouched";
    EXPECT_TRUE(checkPageViewLimit(client, "settings", true));
    EXPECT_FALSE(checkPageViewLimit(client, "settings", true));
    EXPECT_FALSE(checkPageViewLimit(client, "old", true));
    setPageViewLimits(client, "[1]");
    EXPECT_EQ(client->pageViewLimits().size(), 2u) << "a refused text keeps the limits";

    std::unique_ptr<ReportingConfig> none;
    setPageViewLimits(none, R"({"a": 1})");
    setEventLimits(none, R"({"a": 1})");
    EXPECT_FALSE(checkPageViewLimit(none, "a", true));
    EXPECT_FALSE(checkEventLimit(none, "a", true));
}

// An unlimited page is counted up to the int32 maximum and stays there.
TEST_F(ReportingConfigTest, AnUnlimitedPageCountStopsAtTheInt32Maximum) {
    writeLimits("[AppViewLimit]\nhome=-1\n");
    root_.writeFile("config/sensor/client/client_reported_20261215.ini", "[AppViewLimit]\nhome=2147483646\n");
    auto& client = reportingConfigFor(0);
    EXPECT_TRUE(checkPageViewLimit(client, "home", true));
    EXPECT_EQ(count("client/client_reported_20261215.ini", "AppViewLimit", "home"), INT32_MAX);
    EXPECT_TRUE(checkPageViewLimit(client, "home", true));
    EXPECT_EQ(count("client/client_reported_20261215.ini", "AppViewLimit", "home"), INT32_MAX);
    EXPECT_TRUE(checkPageViewLimit(client, "home", false));
}

TEST(ReportingLimitJsonTest, AcceptsIntegersAndWholeDecimalStrings) {
    auto parsed = parseLimitJson(R"({"a":5,"b":"7","c":5.5,"d":-1,"e":"7 ","f":" -3","g":true,"h":null,)"
                                 R"("i":"","j":4294967297,"k":"99999999999","l":[1],"m":"+4","n":"+-5","o":"-+5"})");
    ASSERT_TRUE(parsed);
    const LimitMap expected{{"a", 5}, {"b", 7}, {"d", -1}, {"f", -3}, {"j", 1}, {"m", 4}};
    EXPECT_EQ(*parsed, expected);
    // The int32 range to its ends, as integers (their low 32 bits) and as text.
    auto ends = parseLimitJson(R"({"max":"2147483647","past":"2147483648","min":"-2147483648","below":"-2147483649",)"
                               R"("u64":18446744073709551615,"i64":-4294967295})");
    ASSERT_TRUE(ends);
    EXPECT_EQ(*ends, (LimitMap{{"max", INT32_MAX}, {"min", INT32_MIN}, {"u64", -1}, {"i64", 1}}));
    EXPECT_FALSE(parseLimitJson("[1,2]"));
    EXPECT_FALSE(parseLimitJson(""));
    EXPECT_FALSE(parseLimitJson("{} x"));
    EXPECT_FALSE(parseLimitJson("{/*c*/}"));
}

TEST_F(ReportingConfigTest, CleanupRemovesOnlyPastDayCountFiles) {
    setNow(utc(16, 1, 0, 0));  // 16 December at UTC+8
    const std::vector<std::pair<std::string, bool>> files = {
        {"client/client_reported_20261215.ini", false}, {"client/client_reported_20261216.ini", true},
        {"client/client_reported_20261217.ini", true},  {"client/client_reported_2026121.ini", true},
        {"client/client_reported_2026121a.ini", true},  {"client/client_reported_20261201.INI", true},
        {"client/server_reported_20261201.ini", true},  {"server/server_reported_20261201.ini", false},
        {"client/sensor_config.ini", true},
    };
    for (const auto& [name, kept] : files) root_.writeFile("config/sensor/" + name, "[General]\n");
    const auto target = root_.writeFile("elsewhere/client_reported_20261101.ini", "x");
    std::filesystem::create_symlink(target, sensor() / "client/client_reported_20261102.ini");
    root_.writeFile("linked.ini", "x");
    ASSERT_EQ(::link((root_.path() / "linked.ini").c_str(), (sensor() / "client/client_reported_20261103.ini").c_str()), 0);

    removeOldReportedFiles(root_.path());
    for (const auto& [name, kept] : files) EXPECT_EQ(std::filesystem::exists(sensor() / name), kept) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(sensor() / "client/client_reported_20261102.ini"));
    EXPECT_TRUE(std::filesystem::exists(sensor() / "client/client_reported_20261103.ini"));
}

// The cleanup the programs call works in the configured folder.
TEST_F(ReportingConfigTest, CleanupOfTheConfiguredFolderRemovesPastDays) {
    setNow(utc(16, 1, 0, 0));
    const auto past = root_.writeFile("config/sensor/client/client_reported_20261215.ini", "[General]\n");
    const auto today = root_.writeFile("config/sensor/server/server_reported_20261216.ini", "[General]\n");
    cleanupReportedFiles();
    EXPECT_FALSE(std::filesystem::exists(past));
    EXPECT_TRUE(std::filesystem::exists(today));
}

TEST_F(ReportingConfigTest, CleanupWalksNoLinkOrDotComponent) {
    setNow(utc(16, 1, 0, 0));
    root_.writeFile("real/config/sensor/client/client_reported_20261201.ini", "x");
    std::filesystem::create_directory_symlink(root_.path() / "real", root_.path() / "link");
    removeOldReportedFiles(root_.path() / "link");
    removeOldReportedFiles(root_.path() / "real" / ".." / "real");
    removeOldReportedFiles(root_.path() / "real" / ".");
    EXPECT_TRUE(std::filesystem::exists(root_.path() / "real/config/sensor/client/client_reported_20261201.ini"));
    removeOldReportedFiles(root_.path() / "real");
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "real/config/sensor/client/client_reported_20261201.ini"));

    // A folder named with a trailing slash is the same folder.
    root_.writeFile("config/sensor/server/server_reported_20261201.ini", "x");
    removeOldReportedFilesInDirectory(sensor().string() + "/");
    EXPECT_FALSE(std::filesystem::exists(sensor() / "server/server_reported_20261201.ini"));
}

// Without an override the folder lies beside the program's own folder.
TEST(ReportingConfigDirectoryTest, DefaultsToTheConfigFolderNextToTheProgramFolder) {
    testing::clearReportingConfigRoot();
    EXPECT_EQ(resolveReportingConfigDirectory(), platform::executableDirectory().parent_path() / "config" / "sensor");
}

}  // namespace
}  // namespace shared::reporting
