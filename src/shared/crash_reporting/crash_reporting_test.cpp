/*
 * Drives the crash-reporting module from init through capture to close and checks it in two
 * places: the JSON lines the SDK appends to captured-events.jsonl, and the result lines logged to
 * stderr. The fixture gives its tests a fresh folder and closes the module afterwards, because the
 * started state, the tags and the user belong to the whole process. Warning counts outlive even a
 * close, so the test that needs them to begin at 1 runs in a child process. Where stderr is
 * checked, the capture object is created before the calls it watches and finish() is read after
 * them.
 */
#include "shared/crash_reporting/crash_reporting.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/crash_reporting/sentry/sentry.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace shared::crash_reporting {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// As root every level of the database path must be root-owned and not
// group/other-writable, which rules out /tmp and any checkout below it; root
// tests work below /run (root's own, mode 0755) instead.
std::filesystem::path scratchRoot() {
    if (::geteuid() != 0) return std::filesystem::path(ORVO_BINARY_DIR) / "test-scratch";
    const std::filesystem::path root = "/run/orvo-test-scratch";
    // A folder left by an earlier run is accepted here. The mode is set separately because the
    // umask trims what a newly made directory gets.
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    return root;
}

class CrashReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Shared by all tests of the process. Together with the pid it keeps names apart both
        // within one run and between programs running at once: process 4242 uses crash-4242-0,
        // then crash-4242-1.
        static std::atomic<int> counter{0};
        base_ = scratchRoot() / ("crash-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(base_);
        ::chmod(base_.c_str(), 0755);
        handler_ = base_ / "crashpad_handler";
        // The temporary stream is destroyed at the end of the statement, so the file is closed
        // before the test body starts. It is there so that init finds something at the handler
        // path.
        std::ofstream(handler_) << "#!/bin/sh\n";
    }
    void TearDown() override {
        // Must come before the folder is removed, and must run even when a test failed halfway: a
        // module left started would make the next test's init return AlreadyStarted.
        close();
        std::filesystem::remove_all(base_);
    }
    // A complete set that init accepts; tests alter a copy, so one changed field explains a
    // refusal. The database folder is only named here, and init creates it.
    CrashReportingOptions options() const {
        CrashReportingOptions o;
        o.dsn = defaultDsn();
        o.release = "1.2.3";
        o.environment = "orvo_test";
        o.handlerPath = handler_;
        o.databasePath = base_ / "db";
        return o;
    }
    // Reads one JSON document per line. A file that does not exist gives an empty list, and a
    // malformed line throws and so fails the test. Reading while the module is still started works
    // because the SDK closes the file after each event.
    std::vector<nlohmann::json> recorded() const {
        std::vector<nlohmann::json> out;
        std::ifstream in(base_ / "db" / "captured-events.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    std::filesystem::path base_;
    std::filesystem::path handler_;
};

TEST(CrashReportingAttachments, ALogComesWithItsTenRotatedNames) {
    CrashReportingOptions options;
    options.attachments = {"/var/log/orvo/dump.dmp"};
    addLogAttachments(options, "/var/log/orvo/server.log");
    std::vector<std::filesystem::path> expected = {"/var/log/orvo/dump.dmp", "/var/log/orvo/server.log"};
    // The number goes between stem and extension: n = 1 gives server.1.log, n = 10 gives
    // server.10.log. Comparing whole vectors also fixes the order: the 12 paths are the attachment
    // already present, the current log, then the rotated names.
    for (int n = 1; n <= 10; ++n) expected.push_back("/var/log/orvo/server." + std::to_string(n) + ".log");
    EXPECT_EQ(options.attachments, expected);
}

TEST_F(CrashReportingTest, InitRefusesIncompleteOptionsInOrder) {
    struct Case {
        const char* label;
        std::function<void(CrashReportingOptions&)> change;
        const char* line;
    };
    // The order of the checks shows because the early cases break later fields too: with
    // everything empty only the DSN may be named, and with release and environment both cleared
    // the release must be.
    const std::vector<Case> cases = {
        {"everything empty", [](auto& o) { o = CrashReportingOptions{}; }, "reason=dsn_missing"},
        {"release", [](auto& o) { o.release.clear(); o.environment.clear(); }, "reason=release_missing"},
        {"environment", [](auto& o) { o.environment.clear(); }, "reason=environment_missing"},
        // Names the scratch folder as seen from "/": taken as it stands it
        // would be made there, never anywhere outside it.
        {"relative database", [this](auto& o) { o.databasePath = (base_ / "db").relative_path(); },
         "reason=database_unavailable"},
        {"dot-dot component", [this](auto& o) { o.databasePath = base_ / "made" / ".." / "db"; },
         "reason=database_unavailable"},
        {"symbolic link", [this](auto& o) {
             // The link points back at base_, so base_/link/db and base_/db are the same folder.
             // Only the link in the path can be the cause of the refusal.
             std::filesystem::create_directory_symlink(base_, base_ / "link");
             o.databasePath = base_ / "link" / "db";
         }, "reason=database_unavailable"},
        {"missing handler", [this](auto& o) { o.handlerPath = base_ / "absent"; }, "reason=handler_unavailable"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one case's change does not carry over into the next.
        CrashReportingOptions o = options();
        c.change(o);
        orvo_test::StderrCapture capture;
        EXPECT_EQ(init(o), InitResult::Failed) << c.label;
        EXPECT_THAT(capture.finish(), HasSubstr(std::string("crash_reporting_init result=failed ") + c.line)) << c.label;
        // A refused init must leave nothing started, or the next case would see AlreadyStarted
        // instead of Failed.
        EXPECT_FALSE(isInitialized());
    }
    EXPECT_TRUE(std::filesystem::is_directory(base_ / "made")) << "components before '..' were created";
    EXPECT_TRUE(std::filesystem::is_directory(base_ / "db")) << "the database exists before the handler check";
}

TEST_F(CrashReportingTest, RootRefusesGroupWritableParent) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    std::filesystem::create_directories(base_ / "shared");
    ::chmod((base_ / "shared").c_str(), 0775);
    CrashReportingOptions o = options();
    // The same path is tried twice, first below a parent of mode 0775 and then 0755. The group
    // write bit is the only difference, so it alone decides between Failed and Started.
    o.databasePath = base_ / "shared" / "db";
    EXPECT_EQ(init(o), InitResult::Failed);
    ::chmod((base_ / "shared").c_str(), 0755);
    EXPECT_EQ(init(o), InitResult::Started);
}

TEST_F(CrashReportingTest, StartsOnceAndRecordsCapturedEvents) {
    CrashReportingOptions o = options();
    o.attachments = {base_ / "a.log", "", base_ / "b.log"};
    // The empty path above and the empty key here do not make init fail; each is dropped with a
    // log line of its own, checked at the end.
    o.tags = {{"device_id", "dev"}, {"", "skipped"}};
    o.userId = "user-1";
    orvo_test::StderrCapture stderrCapture;
    ASSERT_EQ(init(o), InitResult::Started);
    EXPECT_EQ(init(o), InitResult::AlreadyStarted);
    for (const auto& entry : std::filesystem::directory_iterator(base_ / "db")) {
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("write_test"))) << "probe left behind";
    }

    CrashEvent event;
    // Beyond the highest named level. The event is still accepted and is recorded as info.
    event.level = 7;
    event.message = "main loop stalled";
    event.extras = {{"stall_ms", "5000"}, {"", "x"}};
    event.tags = {{"area", "server"}};
    const auto first = capture(event);
    ASSERT_TRUE(first);
    EXPECT_THAT(*first, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
        << "a random (version 4) id in its usual groups";
    // Affects later events only: the first one is already written and keeps user-1, while the
    // second has no user.
    setUser(std::nullopt);
    setTag("streamer_version", "9");
    // The event object is reused, so its extras and tags go out again; only the level and the
    // logger differ.
    event.level = static_cast<std::uint32_t>(CrashEventLevel::Fatal);
    event.logger = "healthd";
    ASSERT_TRUE(capture(event));
    event.message.clear();
    EXPECT_FALSE(capture(event));
    EXPECT_TRUE(flush(100));

    const auto events = recorded();
    // Three captures were tried, but the one with the empty message leaves no line.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event_id"], *first);
    EXPECT_EQ(events[0]["level"], "info");
    // The first event named no logger, so this is the default.
    EXPECT_EQ(events[0]["logger"], "custom");
    EXPECT_EQ(events[0]["message"]["formatted"], "main loop stalled");
    EXPECT_EQ(events[0]["extra"], nlohmann::json({{"stall_ms", "5000"}}));
    // The tag given to init and the event's own tag end up in one object; the entry with the empty
    // key is missing.
    EXPECT_EQ(events[0]["tags"], nlohmann::json({{"area", "server"}, {"device_id", "dev"}}));
    EXPECT_EQ(events[0]["user"], nlohmann::json({{"id", "user-1"}}));
    EXPECT_EQ(events[0]["release"], "1.2.3");
    EXPECT_EQ(events[0]["environment"], "orvo_test");
    EXPECT_EQ(events[1]["level"], "fatal");
    EXPECT_EQ(events[1]["logger"], "healthd");
    EXPECT_FALSE(events[1].contains("user"));
    EXPECT_EQ(events[1]["tags"]["streamer_version"], "9");

    close();
    EXPECT_FALSE(isInitialized());
    // The message is still empty here, yet the reason expected below is not_initialized, so the
    // started check has to come before the message check.
    EXPECT_FALSE(capture(event));
    const std::string log = stderrCapture.finish();
    EXPECT_THAT(log, HasSubstr("crash_attachment result=skipped reason=empty_path"));
    // Counts the list as it was given, a.log, the empty path and b.log, so the skipped entry is
    // included.
    EXPECT_THAT(log, HasSubstr("crash_reporting_init result=success debug=0 attachment_count=3"));
    EXPECT_THAT(log, HasSubstr("crash_tag result=skipped reason=empty_key"));
    EXPECT_THAT(log, HasSubstr("crash_extra result=skipped reason=empty_key"));
    EXPECT_THAT(log, HasSubstr("crash_capture result=rejected reason=empty_message"));
    EXPECT_THAT(log, HasSubstr("crash_reporting_close result=success"));
    EXPECT_THAT(log, HasSubstr("crash_capture result=skipped reason=not_initialized"));
}

// A user given before the start is refused, not kept for the events after it.
TEST_F(CrashReportingTest, AUserSetBeforeTheStartIsNotKept) {
    orvo_test::StderrCapture stderrCapture;
    setUser(std::string("too-early"));
    ASSERT_EQ(init(options()), InitResult::Started);
    CrashEvent event;
    event.message = "after the start";
    ASSERT_TRUE(capture(event));
    close();
    EXPECT_THAT(stderrCapture.finish(), HasSubstr("crash_user result=skipped reason=not_initialized"));
    const auto events = recorded();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].contains("user")) << events[0].dump();
}

// Each event level among its neighbours, and the keys and users that are
// set or left out after the start.
TEST_F(CrashReportingTest, EachLevelTagAndUserAfterTheStart) {
    orvo_test::StderrCapture stderrCapture;
    ASSERT_EQ(init(options()), InitResult::Started);
    // Indexed by the level passed to capture: 0 to 4 are the named levels and 5, one past them,
    // falls back to info. The SDK's own numbers start at -1, so level 0 has to be shifted to
    // arrive as debug.
    const char* names[] = {"debug", "info", "warning", "error", "fatal", "info"};
    for (std::uint32_t level = 0; level < 6; ++level) {
        CrashEvent event;
        event.level = level;
        event.message = "level " + std::to_string(level);
        ASSERT_TRUE(capture(event)) << level;
    }
    setTag("", "dropped");
    setTag("kept", "1");
    setUser(std::string());
    CrashEvent tagged;
    tagged.message = "tagged";
    tagged.tags = {{"", "y"}, {"area", "a"}};
    ASSERT_TRUE(capture(tagged));
    setUser(std::string("user-2"));
    ASSERT_TRUE(capture(tagged));
    EXPECT_TRUE(flush(100));

    const auto events = recorded();
    // Six level events and two tagged ones. Index 6 was captured before user-2 was set and index 7
    // after it.
    ASSERT_EQ(events.size(), 8u);
    for (std::size_t level = 0; level < 6; ++level) EXPECT_EQ(events[level]["level"], names[level]) << level;
    EXPECT_EQ(events[6]["tags"], nlohmann::json({{"area", "a"}, {"kept", "1"}}));
    EXPECT_FALSE(events[6].contains("user")) << "an empty user id removes the user";
    EXPECT_EQ(events[7]["user"], nlohmann::json({{"id", "user-2"}}));
    const std::string log = stderrCapture.finish();
    // An empty key inside an event is logged under a different name from one passed to setTag,
    // which writes crash_tag.
    EXPECT_THAT(log, HasSubstr("crash_capture_tag result=skipped reason=empty_key"));
}

// A restart begins from nothing: the tags and the user set before the close
// are gone.
TEST_F(CrashReportingTest, CloseForgetsTagsAndUser) {
    CrashReportingOptions o = options();
    o.tags = {{"device_id", "dev"}};
    o.userId = "user-1";
    ASSERT_EQ(init(o), InitResult::Started);
    setTag("kept", "1");
    close();
    ASSERT_EQ(init(options()), InitResult::Started);
    CrashEvent event;
    event.message = "after restart";
    ASSERT_TRUE(capture(event));
    // Both starts use the same database folder, but nothing was captured before the close, so the
    // file holds just the one event.
    const auto events = recorded();
    ASSERT_EQ(events.size(), 1u);
    // The key is absent altogether, not an empty object, because the SDK writes tags only when
    // there are some.
    EXPECT_FALSE(events[0].contains("tags")) << events[0].dump();
    EXPECT_FALSE(events[0].contains("user")) << events[0].dump();
}

// An event that cannot be written is not reported as captured.
TEST_F(CrashReportingTest, AnUnwrittenEventHasNoId) {
    ASSERT_EQ(init(options()), InitResult::Started);
    // Takes the folder away under the started module. Opening the event file can create the file
    // but not its missing parent, so the append fails and capture has no id to return.
    std::filesystem::remove_all(base_ / "db");
    CrashEvent event;
    event.message = "lost";
    EXPECT_EQ(capture(event), std::nullopt);
}

// Each count is process-wide and the tests before this one may have moved it
// on, so the calls are made in the test program started again for this test
// alone, where every count starts from nothing.
TEST_F(CrashReportingTest, CallsBeforeInitAreCountedWarnings) {
    // The flag is global to the test program, so the old value is put back at the end for the
    // tests that follow.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string line = "crash_flush result=skipped reason=not_initialized";
    // The child runs SetUp again under its own pid, so the base_ it removes is its own and not the
    // parent's. Of its 200 refused flushes the 1st, 100th and 200th are logged. The closing
    // bracket in the patterns matters: without it "[n=2" would also match "[n=200]". Exit code 3
    // means that some flush was accepted.
    EXPECT_EXIT(
        {
            int refused = 0;
            for (int i = 0; i < 200; ++i) refused += flush(10) ? 0 : 1;
            setTag("k", "v");
            setUser(std::string("u"));
            // This child never reaches TearDown.
            std::error_code ignored;
            std::filesystem::remove_all(base_, ignored);
            std::fflush(stderr);
            std::_Exit(refused == 200 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(HasSubstr(line + " [n=1]"), HasSubstr(line + " [n=100]"), HasSubstr(line + " [n=200]"),
                         Not(HasSubstr(line + " [n=2]")),
                         HasSubstr("crash_tag result=skipped reason=not_initialized"),
                         HasSubstr("crash_user result=skipped reason=not_initialized")));
    GTEST_FLAG_SET(death_test_style, style);
}

// The counts written for one counted line, in the order written.
std::vector<unsigned long> writtenCounts(const std::string& log, const std::string& line) {
    std::vector<unsigned long> counts;
    const std::string marker = line + " [n=";
    for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        // stoul stops at the closing bracket, so "[n=100]" gives 100.
        counts.push_back(std::stoul(log.substr(at + marker.size())));
    }
    return counts;
}

// The count is process-wide, so earlier tests in this process may have moved
// it on: 100 calls from four threads still write exactly one 100th line, and
// no count twice (a per-thread count would write four first lines instead).
TEST_F(CrashReportingTest, CountedWarningsAreCountedAcrossThreads) {
    orvo_test::StderrCapture stderrCapture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 25; ++i) flush(10);
        });
    }
    // All threads must be done before the captured text is read, or late lines would be missed.
    for (auto& thread : threads) thread.join();
    auto counts = writtenCounts(stderrCapture.finish(), "crash_flush result=skipped reason=not_initialized");
    // Sorting puts equal counts next to each other, which adjacent_find needs in order to see a
    // duplicate.
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end()) << "no count written twice";
    // Any 100 consecutive counts hold exactly one multiple of 100, wherever they begin: after 37
    // earlier calls they run from 38 to 137 and include 100.
    EXPECT_EQ(std::count_if(counts.begin(), counts.end(), [](unsigned long n) { return n % 100 == 0; }), 1);
    // At most one, not exactly one, since an earlier test may already have used up count 1.
    EXPECT_LE(std::count(counts.begin(), counts.end(), 1ul), 1);
}

// Only the SDK's errors (and worse) and warnings become lines. Each line is
// counted process-wide, so each one is seen once here, at its first call.
TEST(CrashReportingSdkLogTest, ErrorsAndWarningsBecomeLines) {
    struct Case {
        sentry_level_t level;
        const char* line;  // nullptr: nothing written
    };
    const Case cases[] = {
        {SENTRY_LEVEL_DEBUG, nullptr},
        {SENTRY_LEVEL_INFO, nullptr},
        {SENTRY_LEVEL_WARNING, "crash_sdk_log level=warning"},
        {SENTRY_LEVEL_ERROR, "crash_sdk_log level=error"},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        // Calls the callback directly, so no init is needed. The message text is passed in to
        // prove that it stays out of the log and only the level is written.
        sdkLogCallback(static_cast<std::int32_t>(c.level), "secret text");
        const std::string log = capture.finish();
        if (c.line) {
            EXPECT_THAT(log, HasSubstr(c.line)) << c.level;
            EXPECT_THAT(log, Not(HasSubstr("secret text"))) << c.level;
        } else {
            EXPECT_THAT(log, Not(HasSubstr("crash_sdk_log"))) << c.level;
        }
    }
}

TEST(CrashReportingDefaultsTest, HandlerBesideTheProgramAndReplaceableDsn) {
    EXPECT_EQ(defaultHandlerPath().filename(), "crashpad_handler");
    EXPECT_TRUE(defaultHandlerPath().is_absolute());
    const std::string builtIn = defaultDsn();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(builtIn.rfind("https://", 0), 0u);
    // The replacement holds for the whole process and options() reads defaultDsn(), so it has to
    // be undone before the test ends.
    setDsn("https://0123456789abcdef0123456789abcdef@crash.example/7");
    EXPECT_EQ(defaultDsn(), "https://0123456789abcdef0123456789abcdef@crash.example/7");
    setDsn("");
    EXPECT_EQ(defaultDsn(), builtIn);
}

}  // namespace
}  // namespace shared::crash_reporting
