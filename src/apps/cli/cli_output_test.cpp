#include "cli_output.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

TEST(CliOutput, ErrorEnvelopeLayout) {
    const std::string text = formatErrorEnvelope(2, "term requires -d/--device");
    const std::string expectedStart =
        "{\n    \"success\": false,\n    \"error\": {\n        \"code\": 2,\n"
        "        \"message\": \"term requires -d/--device\"\n    },\n    \"timestamp\": \"";
    ASSERT_EQ(text.substr(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(text.size(), expectedStart.size() + 20 + 3);  // timestamp, quote, "\n}"
    EXPECT_NE(formatErrorEnvelope(1, "终端").find("终端"), std::string::npos);

    const std::string success = formatSuccessEnvelope(Json::parse(R"({"z":1,"a":2})"));
    EXPECT_LT(success.find("\"z\""), success.find("\"a\"")) << "member order is kept";
    EXPECT_LT(success.find("\"data\""), success.find("\"error\": null"));
}

TEST(CliOutput, TimestampsAndPlaceholders) {
    EXPECT_EQ(formatUtcTimestamp(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(formatUtcTimestamp(1500), "1970-01-01T00:00:01Z");
    EXPECT_EQ(formatUtcTimestamp(32535216000000ull - 1), "3000-12-31T23:59:59Z");
    EXPECT_FALSE(formatUtcTimestamp(32535216000000ull));
    EXPECT_EQ(currentUtcTimestamp().size(), 20u);

    EXPECT_EQ(fillTemplate("%1 and %1", "x"), "x and x");
    EXPECT_EQ(fillTemplate("%1", "%1"), "%1");
    EXPECT_EQ(fillTemplate("%1\t%2\t%3", "a", 2, static_cast<const char*>(nullptr)), "a\t2\t");
}

}  // namespace
}  // namespace cli
