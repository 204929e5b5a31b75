/*
 * Drives the logging macros, LogLine and the registry end to end and checks the text that reaches
 * stderr or a string sink. The logging state is process-wide, so the fixture resets it on both
 * sides of each test. Most bodies follow one path: start a capture, log through a macro, then read
 * the captured lines and compare them. Reading with lines() also ends the capture, so all logging
 * a test wants to check has to come before it.
 */
#include "utils/log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "utils/log/log_registry_state.h"
#include "utils/log/log_test_util.h"

namespace {

constexpr const char* kTag = "Test.Log";

class LogLineTest : public ::testing::Test {
protected:
    void SetUp() override { utils::detail::resetLoggingForTesting(); }
    void TearDown() override { utils::detail::resetLoggingForTesting(); }
};

// Each helper holds a single macro statement, so repeated calls add to the count of that one
// statement. The reset in the fixture clears the registry and the level but not these counts, so a
// second test that used the same helper could not expect to start again at 1.
void writeLimited() { ORVO_LOG_LIMITED(utils::kLogInfo, kTag, 3) << "limited"; }
void writeCounted() { ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "counted"; }
void writeCountedInfo() { ORVO_LOG_EVERY(utils::kLogInfo, kTag, 100) << "counted_info"; }

TEST_F(LogLineTest, ComposesMessageText) {
    struct Case {
        const char* tag;
        const char* file;
        int line;
        bool limit;
        uint32_t occurrence;
        const char* expected;
    };
    // The rows fix the order of the parts: tag, text, limit notice or count, then location. An
    // occurrence of 0 leaves out the [n=] part. A null file, or a path such as "dir/" with nothing
    // after the slash, drops the whole location together with its line number, while a negative
    // line number is printed as it is.
    const Case cases[] = {
        {"Utils.Pool", "a/b/c/pool.ext", 57, false, 0, "Utils.Pool: x=1 (@ pool.ext:57)"},
        {"T", "dir\\sub\\file.ext", 8, false, 0, "T: x=1 (@ file.ext:8)"},
        {"T", "dir/", 8, false, 0, "T: x=1"},
        {"T", nullptr, 8, false, 0, "T: x=1"},
        {nullptr, nullptr, 0, false, 0, ": x=1"},
        {"T", "f.cpp", -3, true, 0, "T: x=1 [thread log limit reached; suppressed in current thread] (@ f.cpp:-3)"},
        {"T", "plain", 1, false, 200, "T: x=1 [n=200] (@ plain:1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utils::detail::composeLogMessage(c.tag, "x=1", c.limit, c.occurrence, c.file, c.line), c.expected);
    }
}

TEST_F(LogLineTest, WritesPrefixedLineToStderr) {
    orvo_test::StderrCapture capture;
    // The braces in the text show that a streamed message is not used as a format string.
    ORVO_LOG_WARN(kTag) << "event result=ok braces={} count=" << 3;
    // This has to stay directly below the logging statement, since the expected location is worked
    // out as one line above this one.
    const int line = __LINE__ - 1;
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Six columns are enough for the id because Linux thread ids stay at or below 0x400000.
    const std::regex pattern(R"(^\[\d\d:\d\d:\d\d\.\d\d\d W ([ 0-9a-f]{6})\] (.*)$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];
    EXPECT_EQ(match[1].str(), utils::formatThreadIdHex(static_cast<uint64_t>(::syscall(SYS_gettid))));
    EXPECT_EQ(match[2].str(), std::string(kTag) + ": event result=ok braces={} count=3 (@ log_line_test.cpp:" +
                                  std::to_string(line) + ")");
}

TEST_F(LogLineTest, LevelGateAndLetters) {
    orvo_test::StderrCapture capture;
    utils::setLogLevel(utils::kLogWarn);
    EXPECT_TRUE(utils::isLogEnabled(3));
    EXPECT_FALSE(utils::isLogEnabled(2));
    ORVO_LOG_INFO(kTag) << "hidden";
    // The call is dropped by the warn level, and the [n=1] expected further down proves that it
    // did not use up a count.
    writeCountedInfo();  // disabled: not counted
    utils::setLogLevel(utils::kLogInfo);
    // Level 9 is outside the known range and is treated as 2, so the line passes the info gate and
    // carries the letter I.
    ORVO_LOG(9, kTag) << "odd_level";
    ORVO_LOG_ERROR(kTag) << "error_line";
    writeCountedInfo();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr(" I "));
    EXPECT_THAT(lines[0], ::testing::HasSubstr("odd_level"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr(" E "));
    EXPECT_THAT(lines[2], ::testing::HasSubstr("counted_info [n=1]"));
}

// Each form is one statement: under a caller's if without braces the
// caller's else stays the caller's, and a disabled line evaluates nothing.
TEST_F(LogLineTest, EveryFormIsOneStatementUnderTheCallersIf) {
    orvo_test::StderrCapture capture;
    int evaluated = 0;
    auto count = [&evaluated] { return ++evaluated; };
    std::vector<std::string> elses;
    // The pass with true runs the three logging statements and the pass with false runs the three
    // else branches. A macro that expanded to an open if would capture the else, and the list of
    // elses would then differ.
    for (bool log : {true, false}) {
        if (log)
            ORVO_LOG_WARN(kTag) << "plain " << count();
        else
            elses.push_back("plain");
        if (log)
            ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3) << "limited " << count();
        else
            elses.push_back("limited");
        if (log)
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 10) << "every " << count();
        else
            elses.push_back("every");
    }
    EXPECT_EQ(elses, (std::vector<std::string>{"plain", "limited", "every"}));
    utils::setLogLevel(utils::kLogError);
    ORVO_LOG_WARN(kTag) << count();
    ORVO_LOG_LIMITED(utils::kLogWarn, kTag, 3) << count();
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 10) << count();
    // The three evaluations come from the pass with true; the statements below the error level
    // must add none.
    EXPECT_EQ(evaluated, 3) << "a disabled line evaluated its arguments";
    EXPECT_EQ(capture.lines().size(), 3u);
}

TEST_F(LogLineTest, SetLogLevelAppliesToExistingLoggers) {
    orvo_test::StderrCapture capture;
    ORVO_LOG_INFO(kTag) << "before";
    // The logger for kTag already exists here and has to be updated in place, whereas "Other.Tag"
    // has no logger yet and must be held back by the new level as well.
    utils::setLogLevel(utils::kLogError);
    EXPECT_EQ(utils::getLogLevel(), utils::kLogError);
    ORVO_LOG_WARN(kTag) << "warn_hidden";
    ORVO_LOG_INFO("Other.Tag") << "info_hidden";
    ORVO_LOG_ERROR(kTag) << "shown";
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], ::testing::HasSubstr("shown"));
}

// With a limit of 3, calls 1 and 2 write plain lines, call 3 adds the notice, and calls 4 and 5
// write nothing. The second thread starts its own count, which gives 3 + 3 = 6 lines with the
// notice at indexes 2 and 5.
TEST_F(LogLineTest, LimitedStatementIsPerThread) {
    orvo_test::StderrCapture capture;
    for (int i = 0; i < 5; ++i) writeLimited();
    std::thread([] {
        // Joining at once keeps the two groups of lines in a fixed order, which the index checks
        // rely on.
        for (int i = 0; i < 5; ++i) writeLimited();
    }).join();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_THAT(lines[i], ::testing::Not(::testing::HasSubstr("limit reached")));
    for (size_t i : {2u, 5u}) {
        EXPECT_THAT(lines[i], ::testing::HasSubstr(
                                  "limited [thread log limit reached; suppressed in current thread] (@ log_line_test"));
    }
}

TEST_F(LogLineTest, CountedStatementWritesFirstAndEveryKth) {
    orvo_test::StderrCapture capture;
    // Of the 250 calls, numbers 1, 100 and 200 are written; 201 to 250 stay silent because 300 is
    // not reached.
    for (int i = 0; i < 250; ++i) writeCounted();
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("counted [n=1] (@"));
    EXPECT_THAT(lines[1], ::testing::HasSubstr("counted [n=100] (@"));
    EXPECT_THAT(lines[2], ::testing::HasSubstr("counted [n=200] (@"));
}

TEST_F(LogLineTest, MovedLineWritesOnceAndWideTextConverts) {
    orvo_test::StderrCapture capture;
    {
        // The inner blocks matter: a LogLine writes when it is destroyed, so both blocks must
        // close before the capture is read.
        utils::LogLine first(utils::kLogInfo, kTag, false);
        first << "moved " << L"wide\u00e9";
        utils::LogLine second(std::move(first));
        // The lone surrogate makes the whole wide string unconvertible, so its leading x is
        // missing from the expected text too, while the narrow text after it still arrives.
        second << std::wstring{L'x', wchar_t(0xD800)} << " end";
        // After the move the line belongs to the second object, so text sent to the first is
        // dropped and its destructor writes nothing.
        first << "lost";
    }
    {
        utils::LogLine nullText(utils::kLogInfo, kTag, false);
        // A null C string ends the useful part of the line: "a" is kept and the later "b" is not.
        nullText << "a" << static_cast<const char*>(nullptr) << "b";
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::EndsWith(": moved wide\xC3\xA9 end"));
    EXPECT_THAT(lines[1], ::testing::EndsWith(": a"));
}

// loggerForTag holds one lock from lookup to insertion, so whichever thread comes second finds the
// logger the first one stored. The results are compared after both joins, when no thread writes to
// them any more.
TEST_F(LogLineTest, ConcurrentFirstUseMakesOneLogger) {
    std::shared_ptr<spdlog::logger> a;
    std::shared_ptr<spdlog::logger> b;
    std::thread t1([&] { a = utils::detail::loggerForTag("Fresh.Tag"); });
    std::thread t2([&] { b = utils::detail::loggerForTag("Fresh.Tag"); });
    t1.join();
    t2.join();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
}

// A new logger puts the line pattern back on every shared sink, also on
// those the session header left with its bare pattern.
TEST_F(LogLineTest, NewLoggerPrefixesLinesOnEverySharedSink) {
    std::ostringstream first;
    std::ostringstream second;
    {
        utils::detail::LogRegistry& registry = utils::detail::logRegistry();
        // The guard must be released before the logging statement below, because loggerForTag
        // takes the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(registry.lock);
        // Two sinks are the smallest number that covers both ways loggerForTag hands out its
        // formatter, a clone for the first and the original for the last. As the list is no longer
        // empty, no stderr sink is added.
        for (std::ostringstream* out : {&first, &second}) {
            auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out);
            sink->set_pattern("%v");
            registry.sinks.push_back(std::move(sink));
        }
    }
    ORVO_LOG_WARN(kTag) << "to_both";
    // The sinks hold references to the two local streams, so they are taken out of the registry
    // before those streams go out of scope.
    utils::detail::resetLoggingForTesting();
    const std::regex pattern(
        R"(\[\d\d:\d\d:\d\d\.\d\d\d W [ 0-9a-f]{6}\] Test\.Log: to_both \(@ log_line_test\.cpp:\d+\)\n)");
    for (const std::ostringstream* out : {&first, &second}) {
        // regex_match must cover the whole text, so this also proves that each sink got exactly
        // one line.
        EXPECT_TRUE(std::regex_match(out->str(), pattern)) << out->str();
    }
}

TEST(LogTextHelpersTest, ThreadIdLevelNamesAndWideFallback) {
    // Short ids are padded on the left to six columns, and longer ones are written in full, not
    // cut.
    EXPECT_EQ(utils::formatThreadIdHex(0x1f3a), "  1f3a");
    EXPECT_EQ(utils::formatThreadIdHex(0x12345678), "12345678");
    EXPECT_EQ(utils::logLevelName(0), std::string("trace"));
    EXPECT_EQ(utils::logLevelName(5), std::string("fatal"));
    EXPECT_EQ(utils::logLevelName(6), std::string("off"));
    EXPECT_EQ(utils::logLevelName(7), std::string("unknown"));
    EXPECT_EQ(utils::logLevelName(-1), std::string("unknown"));
    // Levels 0 to 6 pass through unchanged; values on either side, such as 9 and -1, become 2,
    // which is info.
    EXPECT_EQ(utils::detail::toLoggerLevel(9), 2);
    EXPECT_EQ(utils::detail::toLoggerLevel(6), 6);
    EXPECT_EQ(utils::detail::toLoggerLevel(0), 0);
    EXPECT_EQ(utils::detail::toLoggerLevel(-1), 2);
    EXPECT_EQ(utils::buildConfigName(), "Release");
    EXPECT_EQ(utils::wideToUtf8OrUnknown(L""), "unknown");
    EXPECT_EQ(utils::wideToUtf8OrUnknown(std::wstring{wchar_t(0xDFFF)}), "unknown");
    EXPECT_EQ(utils::wideToUtf8OrUnknown(L"log_1.slog"), "log_1.slog");
}

}  // namespace
