#include "cli_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/wait_for.h"
#include "utils/string/json_utils.h"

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
    EXPECT_EQ(success.rfind("{\n    \"success\": true,\n    \"data\": {\n        \"z\": 1,", 0), 0u) << success;
    EXPECT_LT(success.find("\"z\""), success.find("\"a\"")) << "member order is kept";
    ASSERT_NE(success.find("\"error\": null"), std::string::npos) << success;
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

TEST(CliOutput, ParsesOnlyObjectsWithinTheDepthLimit) {
    const auto nested = [](std::size_t depth) {
        return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    struct Case {
        std::string text;
        bool parsed;
    };
    const Case cases[] = {
        {R"({"k":"v"})", true},  {"{}", true},   {"[1]", false},  {"\"text\"", false},
        {"null", false},          {"{", false},   {"", false},     {nested(utils::json::kMaxDepth), true},
        {nested(utils::json::kMaxDepth + 1), false},
    };
    for (const Case& c : cases) {
        Json out = Json{{"kept", 1}};
        EXPECT_EQ(parseJsonObjectQuietly(c.text, out), c.parsed) << c.text.substr(0, 20);
        if (c.parsed) {
            EXPECT_EQ(out, Json::parse(c.text)) << c.text.substr(0, 20);
        } else {
            EXPECT_EQ(out, (Json{{"kept", 1}})) << c.text.substr(0, 20);
        }
    }
}

TEST(CliOutput, DisplayValueShowsStringsBareAndOtherValuesAsJson) {
    const std::pair<Json, std::string> cases[] = {
        {"plain \"text\"", "plain \"text\""}, {3, "3"},          {true, "true"},
        {nullptr, "null"},                       {Json{{"a", 1}}, R"({"a":1})"}, {Json::array({1, "x"}), R"([1,"x"])"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(displayValue(value), shown) << shown;
}

// A standard output that fails (full, or closed) makes the writers give up:
// run in a child so that one that retries for ever fails the test.
TEST(CliOutput, WritersGiveUpWhenTheirOutputFails) {
    const struct {
        const char* name;
        bool closed;
        void (*write)();
    } cases[] = {
        {"stdout full", false, [] { writeAllToStdout("payload", 7); }},
        {"stdout closed", true, [] { writeAllToStdout("payload", 7); }},
        {"stderr full", false, [] { writeStderr("payload"); }},
        {"stderr closed", true, [] { writeStderr("payload"); }},
    };
    for (const auto& c : cases) {
        const int target = std::string_view(c.name).starts_with("stdout") ? 1 : 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.closed) {
                ::close(target);
            } else {
                const int full = ::open("/dev/full", O_WRONLY);
                if (full < 0 || ::dup2(full, target) < 0) ::_exit(3);
            }
            c.write();
            ::_exit(0);
        }
        const int status = orvo_test::waitExit(child, std::chrono::seconds(20));
        if (status == -1) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_EQ(status, 0) << c.name << ": -1 means the write never gave up";
    }
}

}  // namespace
}  // namespace cli
