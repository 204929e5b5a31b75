/*
 * Checks how an INI file is laid over settings that are already in place. Each test starts from
 * four known values stored through the public setter, applies a file or a bad path, and reads the
 * result back through the getter. The settings are shared by the whole process, so the fixture
 * puts the defaults back afterwards.
 */
#include "shared/reporting/analytics_settings.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace shared::reporting {
namespace {

class AnalyticsSettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Four distinct values that differ from the defaults and from the file's, so a key applied
        // to the wrong field, or a reset to the defaults, shows up in the comparisons.
        start.productionAppKey = "prod-start";
        start.testAppKey = "test-start";
        start.apiBaseUrl = "https://start.example";
        start.caBundle = "/start/ca.pem";
        setAnalyticsSettings(start);
    }
    // Without this the start values would leak into whatever test runs next in the same process.
    void TearDown() override { setAnalyticsSettings(defaultAnalyticsSettings()); }

    AnalyticsSettings start;
    orvo_test::TempDir dir;
};

TEST_F(AnalyticsSettingsFileTest, EachKeyReplacesItsOwnValue) {
    const auto file = dir.writeFile("analytics.ini",
                                    "[Analytics]\nproduction_app_key=prod-file\ntest_app_key=test-file\n"
                                    "api_base_url=https://file.example\nca_bundle=/file/ca.pem\n");
    ASSERT_TRUE(applyAnalyticsSettingsFile(file));
    const AnalyticsSettings now = currentAnalyticsSettings();
    EXPECT_EQ(now.productionAppKey, "prod-file");
    EXPECT_EQ(now.testAppKey, "test-file");
    EXPECT_EQ(now.apiBaseUrl, "https://file.example");
    EXPECT_EQ(now.caBundle, "/file/ca.pem");
}

// Keys the file leaves out, or names in another section, keep their values.
TEST_F(AnalyticsSettingsFileTest, KeysTheFileDoesNotNameStay) {
    const auto file = dir.writeFile("analytics.ini",
                                    "[Other]\nproduction_app_key=elsewhere\n[Analytics]\ntest_app_key=test-file\n");
    ASSERT_TRUE(applyAnalyticsSettingsFile(file));
    const AnalyticsSettings now = currentAnalyticsSettings();
    EXPECT_EQ(now.productionAppKey, "prod-start");
    EXPECT_EQ(now.testAppKey, "test-file");
    EXPECT_EQ(now.apiBaseUrl, "https://start.example");
    EXPECT_EQ(now.caBundle, "/start/ca.pem");
}

TEST_F(AnalyticsSettingsFileTest, AMissingFileOrAFolderChangesNothing) {
    EXPECT_FALSE(applyAnalyticsSettingsFile(dir.path() / "missing.ini"));
    // The folder exists, so this covers the regular-file check and not just the missing path.
    EXPECT_FALSE(applyAnalyticsSettingsFile(dir.path()));
    const AnalyticsSettings now = currentAnalyticsSettings();
    EXPECT_EQ(now.productionAppKey, "prod-start");
    EXPECT_EQ(now.testAppKey, "test-start");
    EXPECT_EQ(now.apiBaseUrl, "https://start.example");
    EXPECT_EQ(now.caBundle, "/start/ca.pem");
}

}  // namespace
}  // namespace shared::reporting
