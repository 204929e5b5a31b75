#include "shared/business/feature/feature_ability_config.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace shared::feature_ability {
namespace {

constexpr int32_t kWindows = 1;
constexpr int32_t kMac = 4;
constexpr int32_t kLinux = 8;

TEST(FeatureAbilityConfigTest, DefaultTablesHoldEveryPlatformAndFeature) {
    FeatureAbilityConfig controlled(FeatureAbilityConfig::kRoleControlled);
    ASSERT_TRUE(controlled.loadDefault());
    // Counts per platform in the embedded text: 59, 35, 36 and 16.
    struct Count { int32_t platform; const char* first; const char* last; };
    for (const Count& c : {Count{1, "full_screen", "annotation_v2"}, Count{4, "voice_setting", "controlled_update"},
                           Count{51, "full_screen", "remote_clipboard_v5"}, Count{8, "remote_clipboard_v5",
                                                                                  "remote_connection_cli_v2"}}) {
        EXPECT_TRUE(controlled.hasFeature(c.platform, c.first)) << c.platform;
        EXPECT_TRUE(controlled.hasFeature(c.platform, c.last)) << c.platform;
    }
    EXPECT_TRUE(controlled.isFeatureSupported(kLinux, "0.0.0", "annotation_v2"));
    EXPECT_FALSE(controlled.isFeatureSupported(kLinux, "4.35.9", "port_mapping"));
    FeatureAbilityConfig controller(FeatureAbilityConfig::kRoleController);
    EXPECT_TRUE(controller.isFeatureSupported(3, "4.38.8", "remote_connection_cli_v2"));
    EXPECT_FALSE(controller.hasFeature(kLinux, "hidpi"));
    EXPECT_EQ(controller.state(), FeatureAbilityConfig::kStateDefault) << "a query in state 0 loads the default";
    FeatureAbilityConfig other(7);
    EXPECT_FALSE(other.loadDefault());
    EXPECT_FALSE(other.hasFeature(kLinux, "remote_clipboard_v5"));
    EXPECT_EQ(other.state(), FeatureAbilityConfig::kStateCreated);
}

TEST(FeatureAbilityConfigTest, VersionRangesIncludeBothEnds) {
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleControlled);
    struct Case {
        int32_t platform;
        const char* version;
        const char* feature;
        bool supported;
    };
    const Case cases[] = {
        {kWindows, "2.5.0", "file_trans_v1", true},       {kWindows, "2.6.1", "file_trans_v1", true},
        {kWindows, "2.6.2", "file_trans_v1", false},      {kWindows, "2.4.9", "file_trans_v1", false},
        {kWindows, "4.50.0.7156", "port_mapping", true},  {kWindows, "255.255.255.255", "port_mapping", true},
        {kWindows, "", "port_mapping", true},             {kWindows, "", "simulate_mouse", false},
        {kWindows, "4.x", "port_mapping", false},         {kLinux, "4.x", "remote_mute", true},
        {kLinux, "1.2", "remote_mute", true},             {kLinux, "1.2.3.4.5", "port_mapping", false},
        {kLinux, "1..2.3", "remote_mute", true},          {kWindows, "4.21.00", "port_mapping", true},
        {kWindows, "4.8.1.1", "simulate_mouse", false},   {kWindows, "not listed", "no_such_feature", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(config.isFeatureSupported(c.platform, c.version, c.feature), c.supported)
            << c.platform << " " << c.version << " " << c.feature;
    }
    ASSERT_TRUE(config.update(R"([{"platform":1,"abilitys":[{"feature":"hidpi","original_version":"4.6.120",
        "final_version":"4.6.121"}]}])"));
    EXPECT_TRUE(config.isFeatureSupported(kWindows, "4.6.120.1", "hidpi"));
    EXPECT_FALSE(config.isFeatureSupported(kWindows, "4.6.119.9", "hidpi"));
    EXPECT_FALSE(config.isFeatureSupported(kWindows, "4.6.121.1", "hidpi"));
}

TEST(FeatureAbilityConfigTest, OnlineTextReplacesTheTable) {
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleControlled);
    orvo_test::StderrCapture capture;
    EXPECT_FALSE(config.update(""));
    EXPECT_FALSE(config.update("[{"));
    EXPECT_EQ(config.state(), FeatureAbilityConfig::kStateCreated);
    ASSERT_TRUE(config.update(R"([
        {"platform":8,"abilitys":[{"feature":"a","original_version":"1.0.0"}]},
        {"platform":8,"abilitys":[{"feature":"b","original_version":"2.0.0"},
                                  {"feature":"b","original_version":"9.0.0"},
                                  {"feature":"","original_version":"1.0.0"},
                                  {"feature":"c"}, 5,
                                  {"feature":"g","original_version":"1.0.0"}]},
        {"platform":0,"abilitys":[{"feature":"d","original_version":"1.0.0"}]},
        {"platform":4,"abilitys":[]}, "x",
        {"platform":1,"abilitys":[{"feature":"e","original_version":"1.0.0"}]}])"));
    EXPECT_EQ(config.state(), FeatureAbilityConfig::kStateOnline);
    EXPECT_FALSE(config.hasFeature(kLinux, "a")) << "a later element replaces the platform entirely";
    EXPECT_TRUE(config.isFeatureSupported(kLinux, "2.0.0", "b")) << "the first ability of a name stays";
    EXPECT_FALSE(config.hasFeature(kLinux, "c"));
    EXPECT_TRUE(config.hasFeature(kLinux, "g")) << "a malformed ability is skipped, the next one read";
    EXPECT_TRUE(config.hasFeature(kWindows, "e")) << "a skipped element does not end the table";
    EXPECT_FALSE(config.isAnyFeatureSupported(kMac, "1.0.0", {"a"}));
    EXPECT_FALSE(config.hasFeature(0, "d"));
    EXPECT_FALSE(config.hasFeature(-1, "d"));
    EXPECT_TRUE(config.areAllFeaturesSupported(kLinux, "2.0.0", {}));
    EXPECT_FALSE(config.isAnyFeatureSupported(kLinux, "2.0.0", {}));
    EXPECT_TRUE(config.isAnyFeatureSupported(kLinux, "2.0.0", {"zz", "b"}));
    EXPECT_TRUE(config.isAnyFeatureSupported(kLinux, "2.0.0", {"b"}));
    EXPECT_FALSE(config.isAnyFeatureSupported(kLinux, "2.0.0", {"zz", "c"}));
    EXPECT_FALSE(config.isFeatureSupported(kMac, "2.0.0", "b")) << "a platform without an entry";
    EXPECT_FALSE(config.areAllFeaturesSupported(kLinux, "2.0.0", {"zz", "b"}));
    EXPECT_FALSE(config.areAllFeaturesSupported(kMac, "2.0.0", {"zz", "b"}));
    EXPECT_FALSE(config.update("[{"));
    EXPECT_EQ(config.state(), FeatureAbilityConfig::kStateOnline);
    EXPECT_TRUE(config.hasFeature(kLinux, "b")) << "a text that does not parse keeps the table";
    EXPECT_TRUE(config.update("{}"));
    EXPECT_FALSE(config.hasFeature(kLinux, "b"));
    const std::string logged = capture.finish();
    for (const char* line : {"feature_config_update result=rejected reason=empty_payload",
                             "feature_config_parse result=failed reason=invalid_json",
                             "feature_config_update result=failed reason=parse_error",
                             "feature_config_update result=success role=0 previous_state=0 item_count=2",
                             "feature_config_item result=skipped reason=invalid_platform code=0",
                             "feature_config_item result=skipped reason=invalid_ability",
                             "feature_query result=rejected reason=invalid_platform platform=0 feature=d",
                             "feature_query result=unsupported reason=platform_missing role=0 platform=4 state=3 "
                             "feature_count=1 target_version=1.0.0",
                             "feature_query result=unsupported reason=platform_missing role=0 platform=4 state=3 "
                             "feature_count=2 target_version=2.0.0",
                             "feature_config_update result=success role=0 previous_state=3 item_count=0"}) {
        EXPECT_NE(logged.find(line), std::string::npos) << line;
    }
}

// The platform of an element: a JSON integer taken as int32 and above 0;
// abilities only from an array.
TEST(FeatureAbilityConfigTest, EachPlatformAndAbilityShapeOfAnElement) {
    const struct {
        const char* element;
        int32_t platform;  // where the ability "f" is found; 0: nowhere
    } cases[] = {
        {R"({"platform":8,"abilitys":[{"feature":"f","original_version":"1.0"}]})", kLinux},
        {R"({"platform":1,"abilitys":[{"feature":"f","original_version":"1.0"}]})", kWindows},
        {R"({"platform":4294967304,"abilitys":[{"feature":"f","original_version":"1.0"}]})", kLinux},
        {R"({"platform":"8","abilitys":[{"feature":"f","original_version":"1.0"}]})", 0},
        {R"({"platform":-3,"abilitys":[{"feature":"f","original_version":"1.0"}]})", 0},
        {R"({"platform":8.0,"abilitys":[{"feature":"f","original_version":"1.0"}]})", 0},
        {R"({"abilitys":[{"feature":"f","original_version":"1.0"}]})", 0},
        {R"({"platform":8,"abilitys":{"x":{"feature":"f","original_version":"1.0"}}})", 0},
        {R"({"platform":8,"abilitys":[{"feature":5,"original_version":"1.0"}]})", 0},
        {R"({"platform":8,"abilitys":[{"feature":"f","original_version":1.0}]})", 0},
        {R"({"platform":8,"abilitys":[5,"x",{"feature":"f","original_version":"1.0"}]})", kLinux},
    };
    for (const auto& c : cases) {
        FeatureAbilityConfig config(FeatureAbilityConfig::kRoleControlled);
        ASSERT_TRUE(config.update(std::string("[") + c.element + "]")) << c.element;
        for (const int32_t platform : {kWindows, kLinux}) {
            EXPECT_EQ(config.hasFeature(platform, "f"), platform == c.platform) << c.element << " on " << platform;
        }
    }
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleControlled);
    ASSERT_TRUE(config.update(R"([{"platform":8,"abilitys":[{"feature":"f","original_version":"2.0.0",
        "final_version":7}]}])"));
    EXPECT_TRUE(config.isFeatureSupported(kLinux, "255.255.255.255", "f")) << "a final version of another type: no end";
    EXPECT_FALSE(config.isFeatureSupported(kLinux, "1.9.9", "f"));
}

TEST(FeatureAbilityConfigTest, ReloadIsDueEverySixHoursUntilAnOnlineLoad) {
    constexpr int64_t kSixHours = 6 * 3600;
    int64_t now = 1'000'000;
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleController, [&] { return now; });
    EXPECT_TRUE(config.needsReload());
    ASSERT_TRUE(config.loadDefault());
    EXPECT_EQ(config.lastLoadTime(), now);
    EXPECT_FALSE(config.needsReload());
    now += kSixHours - 1;
    EXPECT_FALSE(config.needsReload());
    now += 1;
    EXPECT_TRUE(config.needsReload());
    ASSERT_TRUE(config.loadDefault());
    EXPECT_TRUE(config.needsReload()) << "loading the default again does not put the reload off";
    now -= 2 * kSixHours - 1;
    EXPECT_FALSE(config.needsReload());
    now -= 1;
    EXPECT_TRUE(config.needsReload()) << "a clock set back as far is due as well";
    ASSERT_TRUE(config.update("[]"));
    now += 10 * kSixHours;
    EXPECT_FALSE(config.needsReload());
    ASSERT_TRUE(config.loadDefault());
    EXPECT_EQ(config.state(), FeatureAbilityConfig::kStateDefault);
    EXPECT_TRUE(config.hasFeature(kWindows, "hidpi"));
}

TEST(FeatureAbilityConfigTest, WithoutAClockLoadsAreTimedInSecondsOfTheSystemClock) {
    const auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    FeatureAbilityConfig config(FeatureAbilityConfig::kRoleController);
    const int64_t before = seconds();
    ASSERT_TRUE(config.loadDefault());
    EXPECT_GE(config.lastLoadTime(), before);
    EXPECT_LE(config.lastLoadTime(), seconds());
}

TEST(FeatureAbilityConfigTest, CallsFromAnotherThreadAreLoggedAndCarriedOut) {
    FeatureAbilityConfig& first = FeatureAbilityConfig::instance(1);
    EXPECT_EQ(&first, &FeatureAbilityConfig::instance(5)) << "every role but 0 shares one object";
    EXPECT_NE(&first, &FeatureAbilityConfig::instance(0));
    EXPECT_EQ(first.role(), 1);
    orvo_test::StderrCapture capture;
    bool supported = false;
    std::thread([&] { supported = first.isFeatureSupported(kLinux, "1.0.0", "remote_clipboard_v5"); }).join();
    EXPECT_TRUE(supported);
    EXPECT_NE(capture.finish().find("feature_config_thread result=invalid reason=not_owner_thread"),
              std::string::npos);
}

}  // namespace
}  // namespace shared::feature_ability
