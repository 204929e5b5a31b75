/*
 * Feeds hand-written and altered JSON bodies to ReadProjectConfigReply and checks the fields it
 * returns or that it throws. replyWith supplies a body whose interval, and if wanted an extra
 * member, the tests vary. The good cases pin down the string mapping and the conversion to
 * milliseconds; the bad ones break a single member or the shape of the whole body.
 */
#include "shared/reporting/analytics_client/ztally_project_config.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace ztally {
namespace {

// The interval is pasted in as raw JSON: 30 is a number, "30" with its quotes a string. A
// non-empty `more` must begin with a comma, as it follows a complete member.
std::string replyWith(const std::string& interval, const std::string& more = "") {
    return R"({"data":{"project_name":"p","project_secret":"s","tessaly_auth_token":"t","tessaly_auth_user":"u",)"
           R"("tessaly_url":"https://x")" +
           more + R"(,"session_continue_interval":)" + interval + "}}";
}

TEST(ZtallyProjectConfigTest, ReadsTheFiveTextsAndTheOptionalAbTestAddress) {
    const ProjectConfigReply read = ReadProjectConfigReply(replyWith("30"));
    // The values differ, so two fields swapped in the reader would show; abtestUrl stays empty
    // when the member is absent.
    EXPECT_EQ(read.config, (ProjectConfig{"p", "s", "t", "u", "https://x", ""}));
    EXPECT_EQ(ReadProjectConfigReply(replyWith("30", R"(,"abtest_url":"https://ab")")).config.abtestUrl,
              "https://ab");
}

// Seconds become milliseconds; a boolean counts as 0 or 1, a fraction is
// cut, and whatever would leave the int64 range stops at its edge.
TEST(ZtallyProjectConfigTest, IntervalSecondsBecomeMillisecondsWithinTheInt64Range) {
    constexpr std::int64_t kEdgeSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
    constexpr std::int64_t kEdge = kEdgeSeconds * 1000;
    // Whole numbers and numbers with a decimal point take different paths in the reader, so both
    // are tried near the edge. 9223372036854774.0 has an exact double and stays below it;
    // 9223372036854775.0 is rounded up to 9223372036854776 and is clamped. 18446744073709551615 is
    // the largest uint64 and must not wrap to a negative value.
    const struct {
        std::string interval;
        std::int64_t ms;
    } cases[] = {
        {"true", 1000},
        {"false", 0},
        {"30", 30000},
        {"0", 0},
        {"-2", -2000},
        {"1.9", 1000},
        {"-1.9", -1000},
        {std::to_string(kEdgeSeconds), kEdge},
        {std::to_string(kEdgeSeconds + 1), kEdge},
        {std::to_string(-kEdgeSeconds), -kEdge},
        {std::to_string(-kEdgeSeconds - 1), -kEdge},
        {"18446744073709551615", kEdge},
        {"9223372036854774.0", 9223372036854774000},
        {"9223372036854775.0", kEdge},
        {"-9223372036854774.0", -9223372036854774000},
        {"-9223372036854775.0", -kEdge},
        {"1e300", kEdge},
        {"-1e300", -kEdge},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadProjectConfigReply(replyWith(c.interval)).sessionContinueMs, c.ms) << c.interval;
    }
}

TEST(ZtallyProjectConfigTest, AMissingOrMistypedMemberIsRefused) {
    // The quoted "30" tests that a number in text is not converted, and the null abtest_url that
    // an optional member must still be a string when present.
    const std::string cases[] = {
        replyWith(R"("30")"),
        replyWith("null"),
        replyWith("[30]"),
        replyWith("30", R"(,"abtest_url":5)"),
        replyWith("30", R"(,"abtest_url":null)"),
        R"({"data":{"project_name":"p","project_secret":"s","tessaly_auth_token":"t","tessaly_auth_user":"u",)"
        R"("session_continue_interval":1}})",
        R"({"data":{"project_name":"p","project_secret":7,"tessaly_auth_token":"t","tessaly_auth_user":"u",)"
        R"("tessaly_url":"x","session_continue_interval":1}})",
        R"({"data":{"project_name":"p","project_secret":"s","tessaly_auth_token":"t","tessaly_auth_user":"u",)"
        R"("tessaly_url":"x"}})",
        R"({"data":[]})",
        R"({"data":"x"})",
        R"({})",
        "[]",
        "not json",
    };
    for (const std::string& body : cases) {
        EXPECT_THROW(ReadProjectConfigReply(body), std::exception) << body;
    }
}

// Each required member left out alone, or of another type, or null.
TEST(ZtallyProjectConfigTest, EachRequiredMemberMissingOrMistypedAloneIsRefused) {
    const nlohmann::json good = nlohmann::json::parse(replyWith("30"));
    // Shows that the unaltered body is accepted, so a throw below comes from the one change made
    // to it.
    ASSERT_NO_THROW(ReadProjectConfigReply(good.dump()));
    for (const char* key : {"project_name", "project_secret", "tessaly_auth_token", "tessaly_auth_user", "tessaly_url",
                            "session_continue_interval"}) {
        nlohmann::json missing = good;
        missing["data"].erase(key);
        EXPECT_THROW(ReadProjectConfigReply(missing.dump()), std::exception) << "without " << key;
        nlohmann::json null = good;
        null["data"][key] = nullptr;
        EXPECT_THROW(ReadProjectConfigReply(null.dump()), std::exception) << key << " null";
        nlohmann::json mistyped = good;
        // An array is neither a string nor a number, so one wrong value serves both kinds of
        // member.
        mistyped["data"][key] = nlohmann::json::array();
        EXPECT_THROW(ReadProjectConfigReply(mistyped.dump()), std::exception) << key << " an array";
    }
}

}  // namespace
}  // namespace ztally
