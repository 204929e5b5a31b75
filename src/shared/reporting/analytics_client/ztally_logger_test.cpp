/*
 * Checks which log calls reach which output and what text arrives. Each test sets up a Logger with
 * a minimum level and an output number, and Captured gathers what the callbacks receive; the last
 * test captures standard output instead.
 */
#include "shared/reporting/analytics_client/ztally_logger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ztally {
namespace {

using ::testing::MatchesRegex;

// The callback holds a pointer to this object, so a Captured must outlive the loggers using it.
struct Captured {
    std::vector<std::pair<int, std::string>> lines;
    Logger::Callback callback() {
        return [this](std::int32_t level, const std::string& text) { lines.emplace_back(level, text); };
    }
};

TEST(ZtallyLoggerTest, LineCallbackGetsTheFullLine) {
    Captured captured;
    Logger logger(kLogWarning, 2, "_DEFAULT_");
    logger.line_callback = captured.callback();
    logger.Log(kLogWarning, "pending_queue_ overflow, dropped", std::uint64_t{5}, "oldest events");
    logger.Log(kLogDebug, "dropped below the minimum");
    // A space goes between arguments, so "attempt=" and 3 give "attempt= 3"; true prints as 1.
    // Level 7 passes the minimum of 2 and is named UNKNOWN, while the debug call at 0 is dropped,
    // leaving three lines.
    logger.Log(kLogError, "config_refresh result=applied attempt=", 3, ", flag", true, std::int64_t{-7});
    logger.Log(7, "odd level");
    ASSERT_EQ(captured.lines.size(), 3u);
    EXPECT_THAT(captured.lines[0].second,
                MatchesRegex(R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}\] \[ZTally\] _DEFAULT_ WARNING: )"
                             R"(pending_queue_ overflow, dropped 5 oldest events)"));
    EXPECT_THAT(captured.lines[1].second, ::testing::EndsWith("ERROR: config_refresh result=applied attempt= 3 , flag 1 -7"));
    EXPECT_THAT(captured.lines[2].second, ::testing::EndsWith("] [ZTally] _DEFAULT_ UNKNOWN: odd level"));

    // With an empty tag, the space that follows a tag goes too.
    logger.tag.clear();
    logger.Log(kLogError, "x");
    EXPECT_THAT(captured.lines.back().second, ::testing::EndsWith("] [ZTally] ERROR: x"));
}

TEST(ZtallyLoggerTest, EachLevelHasItsName) {
    Captured captured;
    Logger logger(kLogDebug, 2, "");
    logger.line_callback = captured.callback();
    for (const std::int32_t level : {kLogDebug, kLogInfo, kLogWarning, kLogError}) logger.Log(level, "x");
    ASSERT_EQ(captured.lines.size(), 4u);
    const char* names[] = {"DEBUG", "INFO", "WARNING", "ERROR"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_THAT(captured.lines[i].second, ::testing::EndsWith(std::string("] [ZTally] ") + names[i] + ": x"));
    }
}

TEST(ZtallyLoggerTest, TextCallbackGetsBareTextAndNeverDebug) {
    Captured captured;
    Logger logger(kLogDebug, 3, "_DEFAULT_");
    logger.text_callback = captured.callback();
    // Level 0 meets the minimum here, so what drops it is the rule for output 3.
    logger.Log(kLogDebug, "debug");
    logger.Log(kLogError, "a", "b");
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0], (std::pair<int, std::string>{kLogError, "a b"}));
}

TEST(ZtallyLoggerTest, MissingCallbackOrOtherOutputWritesNothing) {
    testing::internal::CaptureStdout();
    // Output 2 without a callback and output 0 print nothing, so the captured text must be the one
    // line from output 1.
    Logger noCallback(kLogDebug, 2, "");
    noCallback.Log(kLogError, "lost");
    Logger silent(kLogDebug, 0, "");
    silent.Log(kLogError, "lost");
    Logger out(kLogWarning, 1, "t");
    out.Log(kLogError, "shown");
    const std::string written = testing::internal::GetCapturedStdout();
    EXPECT_THAT(written, MatchesRegex(R"(\[[-0-9: ]{19}\] \[ZTally\] t ERROR: shown
)"));
}

}  // namespace
}  // namespace ztally
