// A test run shortens the tool's waits through the environment; anything but
// a plain non-negative number keeps the full wait.
#include "cli_wait_setting.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/scoped_environment.h"

namespace cli {
namespace {

using std::chrono::milliseconds;

TEST(CliWaitSetting, OnlyAPlainNumberBelowTheLongestShortensTheWait) {
    constexpr const char* kName = "ORVO_CLI_WAIT_SETTING_TEST_MS";
    const milliseconds longest{700};
    {
        const orvo_test::ScopedEnvironment unset(kName, std::nullopt);
        EXPECT_EQ(waitShortenedBy(kName, longest), longest);
    }
    const struct {
        const char* text;
        milliseconds wait;
    } cases[] = {
        {"0", milliseconds{0}},    {"25", milliseconds{25}},   {"699", milliseconds{699}}, {"700", longest},
        {"701", longest},          {"-1", longest},            {"25x", longest},           {"", longest},
        {" 25", longest},          {"99999999999999999999", longest},
    };
    for (const auto& c : cases) {
        const orvo_test::ScopedEnvironment setting(kName, c.text);
        EXPECT_EQ(waitShortenedBy(kName, longest), c.wait) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace cli
