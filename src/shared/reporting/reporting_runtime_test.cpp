/*
 * Drives the public reporting calls and checks what reaches a fake client and what is logged to
 * stderr. The fixture installs a factory whose clients all write into one shared record, so the
 * record can be read after the runtime has destroyed its client. Except for the cleanup kind,
 * reports are handed over on a runner thread, so a test first calls testing::flush or uninit and
 * only then reads the record. The runtime, hooks and configuration are process-wide, so the
 * fixture sets them up before a test and takes them down after it. The exit test needs a process
 * of its own and forks a child.
 */
#include "shared/reporting/reporting_runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "shared/reporting/analytics_settings.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace shared::reporting {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Records every call with the thread that made it.
struct ClientRecord {
    std::mutex mutex;
    // calls, fields and threads grow together in add(), so one index describes one call: fields[1]
    // holds the fields of calls[1]. A call without fields still adds an empty entry to keep them
    // aligned.
    std::vector<std::string> calls;
    std::vector<detail::ClientFields> fields;
    std::vector<std::thread::id> threads;
    detail::ClientOptions options;
    bool initializeResult = true;
    // Both callbacks run on the thread that called the client and without the mutex held, so they
    // may block, throw or call back into the runtime.
    std::function<void()> onInitialize;
    std::function<void()> onFlush;

    void add(std::string call, detail::ClientFields f = {}) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        fields.push_back(std::move(f));
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy, so a test can go on comparing it while the runner adds further calls.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class FakeClient : public detail::ZTallyClient {
public:
    explicit FakeClient(std::shared_ptr<ClientRecord> record) : record_(std::move(record)) {}
    bool initialize(const detail::ClientOptions& options, const detail::ClientFields& context) override {
        // The callback comes first, so when it throws, neither the options nor an "initialize"
        // call is recorded and initializeResult plays no part.
        if (record_->onInitialize) record_->onInitialize();
        record_->options = options;
        record_->add("initialize", context);
        return record_->initializeResult;
    }
    void updateContext(const detail::ClientFields& context) override { record_->add("updateContext", context); }
    bool changeUser(const std::string& userId) override {
        record_->add("changeUser:" + userId);
        return true;
    }
    bool logEvent(const std::string& name, const detail::ClientFields& fields) override {
        record_->add("logEvent:" + name, fields);
        return true;
    }
    bool logRawEvent(const std::string& name, const std::string& json) override {
        record_->add("logRawEvent:" + name + ":" + json);
        return true;
    }
    bool flush() override {
        record_->add("flush");
        // Runs after the flush is recorded, so the callback already finds this flush in the
        // record.
        if (record_->onFlush) record_->onFlush();
        return true;
    }

private:
    std::shared_ptr<ClientRecord> record_;
};

class ReportingRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        logRootVariable_.emplace("ZRB_LOG_ROOT", logRoot_.path().string());
        testing::setReportingConfigRoot(configRoot_.path());
        testing::reloadReportingConfigs();
        // Pins the production key, so that the key a test sees does not depend on the environment
        // of the machine.
        testing::setReportTestEnvironmentOverride(false);
        // The factory holds its own reference to the record, and every client made in one test
        // writes into that same record.
        testing::setClientFactory([record = record_] { return std::make_unique<FakeClient>(record); });
    }
    void TearDown() override {
        // The runtime goes first, while the factory, the configuration root and the log root it
        // was started with are still in place.
        testing::resetRuntime();
        testing::clearReportCallHook();
        testing::clearClientFactory();
        testing::clearReportTestEnvironmentOverride();
        testing::clearReportingConfigRoot();
        // Reloads after the root is cleared, otherwise limits read from this test's directory
        // would stay loaded for the next test.
        testing::reloadReportingConfigs();
        logRootVariable_.reset();
    }
    static InitOptions options(ProcessKind kind, std::string source = "test") {
        InitOptions o;
        o.processKind = kind;
        o.appStartSource = std::move(source);
        o.context = ReportContext{"1.2.3", "ch", "last", "device", "user", "guest", {}};
        return o;
    }

    orvo_test::TempDir logRoot_;
    orvo_test::TempDir configRoot_;
    std::optional<orvo_test::ScopedEnvironment> logRootVariable_;
    std::shared_ptr<ClientRecord> record_ = std::make_shared<ClientRecord>();
};

TEST_F(ReportingRuntimeTest, ReportsReachTheClientOnTheRunnerInOrder) {
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(init(options(ProcessKind::Healthd)));
    EXPECT_TRUE(isRunning());
    EXPECT_EQ(record_->options.appKey, defaultAnalyticsSettings().productionAppKey);
    EXPECT_EQ(record_->options.dataFilePath, logRoot_.path() / "healthd" / "ztally.data");
    EXPECT_EQ(record_->options.deviceId, "device");

    // The second add under the same name replaces the first, even with another type: the integer 1
    // gives way to "x" and one field is left.
    reportFields("opened", ReportFields{}.add("a", 1).add("a", std::string("x")));
    reportRawJson("raw", R"({"k":1})");
    testing::flush();
    uninit();
    EXPECT_FALSE(isRunning());
    reportFields("late");
    reportRawJson("late_raw", "{}");

    const auto calls = record_->snapshot();
    // Each report is followed by a flush of its own, which gives the first two flushes. The third
    // comes from testing::flush and the last from uninit. The two late reports add nothing.
    const std::vector<std::string> expected = {"initialize", "logEvent:opened", "flush", "logRawEvent:raw:{\"k\":1}",
                                               "flush", "flush", "flush"};
    EXPECT_EQ(calls, expected);
    // The client lives on one thread from start-up to the final flush, and that thread is not the
    // caller's.
    EXPECT_NE(record_->threads[0], std::this_thread::get_id());
    for (auto id : record_->threads) EXPECT_EQ(id, record_->threads[0]);
    ASSERT_EQ(record_->fields[1].size(), 1u);
    EXPECT_EQ(std::get<std::string>(record_->fields[1][0].value), "x");

    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("reporting_init result=success process=Healthd"));
    EXPECT_THAT(log, HasSubstr("reporting_close result=success"));
    EXPECT_THAT(log, HasSubstr("reporting_event result=dropped reason=not_running"));
    EXPECT_THAT(log, HasSubstr("reporting_raw_json result=dropped reason=not_running"));
}

TEST_F(ReportingRuntimeTest, DuringTheFinalFlushTheRuntimeIsClosingAndTakesNoReport) {
    // On the runner, and on the caller's thread for the cleanup process.
    for (const ProcessKind kind : {ProcessKind::Healthd, ProcessKind::Cleanup}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(init(options(kind)));
        std::vector<bool> runningAtFlush;
        std::atomic<bool> closing{false};
        // The callback refers to locals of this loop pass, so it is set after init and removed
        // before they go out of scope.
        record_->onFlush = [&] {
            runningAtFlush.push_back(isRunning());
            // The exchange lets only the first flush after closing is set send a report. Were that
            // report accepted, its own flush would not send another.
            if (closing.exchange(false)) reportFields("during_close");
        };
        testing::flush();
        closing = true;
        uninit();
        record_->onFlush = nullptr;

        // The flush asked for by testing::flush still sees a running runtime; the one made by
        // uninit already sees it stopped, which is why the report sent from there is dropped.
        EXPECT_EQ(runningAtFlush, (std::vector<bool>{true, false}));
        const auto calls = record_->snapshot();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "logEvent:during_close"), 0);
    }
}

TEST_F(ReportingRuntimeTest, RepeatedInitAndFailures) {
    orvo_test::StderrCapture capture;
    ASSERT_TRUE(init(options(ProcessKind::Healthd)));
    // Repeating init with the same kind and start source succeeds without a restart. A difference
    // in either one is a conflict, and the running runtime is left as it was.
    EXPECT_TRUE(init(options(ProcessKind::Healthd)));
    EXPECT_FALSE(init(options(ProcessKind::Server, "other")));
    EXPECT_FALSE(init(options(ProcessKind::Healthd, "other"))) << "the same kind from another start source";
    EXPECT_FALSE(init(options(ProcessKind::Server))) << "another kind from the same start source";
    EXPECT_TRUE(isRunning());
    testing::resetRuntime();
    EXPECT_FALSE(isRunning());

    // Three ways for start-up to fail follow: the client refuses, the client throws, and the
    // factory yields no client. After each of them init must be possible again, so the next
    // attempt fails for its own reason and not as a conflict.
    record_->initializeResult = false;
    EXPECT_FALSE(init(options(ProcessKind::Client)));
    EXPECT_FALSE(isRunning());
    reportFields("dropped");

    // A failure's text is kept up to 256 characters: one more is cut.
    const std::string kept = std::string(255, 'a') + "Z";
    record_->onInitialize = [&kept] { throw std::runtime_error(kept + "b"); };
    EXPECT_FALSE(init(options(ProcessKind::Client)));
    EXPECT_FALSE(isRunning());
    record_->onInitialize = nullptr;

    testing::setClientFactory([] { return std::unique_ptr<detail::ZTallyClient>(); });
    EXPECT_FALSE(init(options(ProcessKind::Client)));
    uninit();  // without init: nothing

    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("reporting_init result=failed reason=conflict old_process=Healthd new_process=Server"));
    EXPECT_THAT(log, HasSubstr("reporting_init result=failed stage=sdk_init process=Client"));
    EXPECT_THAT(log, HasSubstr("reporting_init result=failed reason=client_unavailable"));
    // The thrown text is 257 characters: 255 times a, then Z, then b. Finding " (@" directly after
    // Z shows that Z, the 256th, was kept and b was cut.
    EXPECT_THAT(log, HasSubstr("reason=exception error=" + kept + " (@"));
    // Neither resetRuntime nor an uninit with nothing running logs a close, so the text must be
    // absent from the whole capture.
    EXPECT_THAT(log, Not(HasSubstr("reporting_close")));
    const auto calls = record_->snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "logEvent:dropped"), 0);
}

TEST_F(ReportingRuntimeTest, PageViewNameOverridesCallerField) {
    ASSERT_TRUE(init(options(ProcessKind::Healthd)));
    reportPageView("home", ReportFields{}.add("page_name", std::string("x")).add("a", 1));
    testing::flush();
    const auto calls = record_->snapshot();
    // Index 0 is the initialize call, so the page view and its fields are at index 1.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "logEvent:BRANTOL_page_view");
    const auto& fields = record_->fields[1];
    // Two fields, not three: the name passed to reportPageView takes the place of the caller's
    // page_name value, and the other field survives.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "page_name");
    EXPECT_EQ(std::get<std::string>(fields[0].value), "home");
    EXPECT_EQ(std::get<std::int32_t>(fields[1].value), 1);
}

// The client and the server keep to the daily limits (each counting its own
// day), for events, raw events and page views alike, unless a call bypasses
// them; the health daemon reports the same names without limits.
TEST_F(ReportingRuntimeTest, ClientAndServerApplyDailyLimitsUnlessBypassed) {
    // Allows one "capped" event a day. The file must be written before the reload, which is what
    // makes the runtime see it.
    configRoot_.writeFile("config/sensor/client/sensor_config.ini", "[General]\ncapped=1\n[AppViewLimit]\nhome=-1\n");
    testing::reloadReportingConfigs();
    const struct {
        ProcessKind kind;
        long events, rawEvents, pageViews;
    } cases[] = {
        {ProcessKind::Client, 2, 2, 3},
        {ProcessKind::Server, 2, 2, 3},
        {ProcessKind::Healthd, 3, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        {
            std::lock_guard lock(record_->mutex);
            // Only calls is cleared, since only calls is counted here. The fields and threads of
            // earlier passes stay, so indexes no longer match between the three lists.
            record_->calls.clear();
        }
        ASSERT_TRUE(init(options(c.kind)));
        reportFields("capped");
        reportFields("capped");
        reportFields("capped", true);
        // Events and raw events of one name share a count: the first reportFields has used up the
        // single "capped" of the day, so for client and server this raw event is dropped and only
        // the two bypassing ones arrive, giving 2. The health daemon sends all 3.
        reportRawJson("capped", "{}");
        reportRawJson("capped", "{}", true);
        reportRawJson("capped", "{}", true);
        reportRawJson("unlisted", "{}");
        reportPageView("home");
        reportPageView("unlisted");
        reportPageView("unlisted", true);
        // Two of the four page views bypass the limits. For client and server one of the other two
        // is held back, giving 3, while the health daemon sends all 4.
        reportPageView("unlisted", true);
        testing::flush();
        const auto calls = record_->snapshot();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "logEvent:capped"), c.events);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "logRawEvent:capped:{}"), c.rawEvents);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "logRawEvent:unlisted:{}"), 1) << "an event without a limit";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "logEvent:BRANTOL_page_view"), c.pageViews);
        // Without this the init of the next kind would be refused as a conflict.
        testing::resetRuntime();
    }
}

TEST_F(ReportingRuntimeTest, HookTakesCallsInsteadOfTheRuntime) {
    orvo_test::StderrCapture capture;
    std::vector<testing::ReportCall> seen;
    EXPECT_TRUE(testing::setReportCallHook([&seen](testing::ReportCall call) { seen.push_back(std::move(call)); }));
    // The slot holds one hook. A second one is refused and the first stays in place; an empty
    // function is refused as well.
    EXPECT_FALSE(testing::setReportCallHook([](testing::ReportCall) {}));
    EXPECT_FALSE(testing::setReportCallHook(nullptr));

    reportFields("e", ReportFields{}.add("k", 2), true);
    reportRawJson("r", "{}");
    reportPageView("p");
    reportFields("");
    reportPageView("");
    reportRawJson("", "{}");
    ASSERT_EQ(seen.size(), 3u) << "an empty name of any kind is refused before the hook";
    EXPECT_EQ(seen[0].kind, testing::ReportCallKind::Event);
    EXPECT_EQ(seen[0].name, "e");
    EXPECT_TRUE(seen[0].bypassLimits);
    ASSERT_EQ(seen[0].fields.size(), 1u);
    EXPECT_EQ(seen[1].kind, testing::ReportCallKind::RawJson);
    EXPECT_EQ(seen[1].rawJson, "{}");
    EXPECT_EQ(seen[2].kind, testing::ReportCallKind::PageView);
    EXPECT_EQ(seen[2].name, "p");
    // The runtime was never started here, yet the hook received the calls: it is asked before the
    // runtime is, and a call it takes goes no further.
    EXPECT_TRUE(record_->snapshot().empty());
    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("reporting_event result=rejected reason=empty_name"));
    EXPECT_THAT(log, HasSubstr("reporting_raw_json result=rejected reason=empty_name"));
}

TEST_F(ReportingRuntimeTest, EmptyNameWarningIsCountedPerThread) {
    orvo_test::StderrCapture capture;
    // Threads of their own: the counts of the test's thread carry over from earlier tests.
    std::thread([] {
        for (int i = 0; i < 200; ++i) reportPageView("");
    }).join();
    std::thread([] { reportPageView(""); }).join();
    const std::string log = capture.finish();
    const std::string line = "reporting_page_view result=rejected reason=empty_name";
    EXPECT_THAT(log, HasSubstr(line + " [n=100]"));
    EXPECT_THAT(log, HasSubstr(line + " [n=200]"));
    std::size_t count = 0;
    // Restarting one character past each match counts every warning line, whether or not it ends
    // in a count.
    for (std::size_t pos = log.find(line); pos != std::string::npos; pos = log.find(line, pos + 1)) ++count;
    EXPECT_EQ(count, 4u) << "first, 100th and 200th on one thread, first on the other";
}

TEST_F(ReportingRuntimeTest, CleanupKindWorksOnTheCallingThread) {
    ASSERT_TRUE(init(options(ProcessKind::Cleanup)));
    reportFields("now");
    auto calls = record_->snapshot();
    // No testing::flush is needed for this kind. The three calls are initialize, the event and its
    // flush; each further report adds two, hence 5 and 7 below.
    ASSERT_EQ(calls.size(), 3u) << "sent before reportFields returned";
    EXPECT_EQ(calls[1], "logEvent:now");
    reportPageView("home");
    calls = record_->snapshot();
    ASSERT_EQ(calls.size(), 5u) << "sent before reportPageView returned";
    EXPECT_EQ(calls[3], "logEvent:BRANTOL_page_view");
    reportRawJson("raw", R"({"k":1})");
    calls = record_->snapshot();
    ASSERT_EQ(calls.size(), 7u) << "sent before reportRawJson returned";
    EXPECT_EQ(calls[5], "logRawEvent:raw:{\"k\":1}");
    for (auto id : record_->threads) EXPECT_EQ(id, std::this_thread::get_id());
    refreshContext(ReportContext{});
    uninit();
    calls = record_->snapshot();
    EXPECT_EQ(calls.back(), "flush");
    // The seven calls so far plus the flush of uninit make 8, so refreshContext reached neither
    // updateContext nor changeUser.
    EXPECT_EQ(calls.size(), 8u) << "refresh skipped, final flush made";
}

TEST_F(ReportingRuntimeTest, RefreshContextUpdatesFieldsAndUser) {
    orvo_test::StderrCapture capture;
    // The skip is logged once per hundred, counted over the whole program:
    // a hundred skips in a row hold one line whichever test came first.
    for (int i = 0; i < 100; ++i) refreshContext(ReportContext{});
    ASSERT_TRUE(init(options(ProcessKind::Server, "MarrowServer")));
    // The empty device id is deliberate input for the "incomplete" warning checked at the end; the
    // refresh is still carried out.
    ReportContext next{"1.2.3", "ch", "last", "", "new-user", "", {}};
    refreshContext(next);
    testing::flush();
    const auto calls = record_->snapshot();
    ASSERT_GE(calls.size(), 3u);
    // The context fields are updated before the user is changed, and the new user id is present in
    // both calls.
    EXPECT_EQ(calls[1], "updateContext");
    EXPECT_EQ(calls[2], "changeUser:new-user");
    const auto& fields = record_->fields[1];
    auto user = std::find_if(fields.begin(), fields.end(), [](const auto& f) { return f.name == "zrb_user_id"; });
    ASSERT_NE(user, fields.end());
    EXPECT_EQ(std::get<std::string>(user->value), "new-user");
    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("reporting_context_refresh result=skipped reason=not_running"));
    EXPECT_THAT(log, HasSubstr("reporting_context result=incomplete field=device_id"));
}

TEST_F(ReportingRuntimeTest, TestEnvironmentOverrideChoosesTheTestKey) {
    // Set before init, because the key is part of the options handed to the client at start-up.
    testing::setReportTestEnvironmentOverride(true);
    ASSERT_TRUE(init(options(ProcessKind::Healthd)));
    EXPECT_EQ(record_->options.appKey, defaultAnalyticsSettings().testAppKey);
}

TEST_F(ReportingRuntimeTest, InitDuringInitIsBusyAndUninitWaitsForIt) {
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be copied, which std::function requires of the lambda that captures it;
    // a plain future could not be.
    auto releaseFuture = release.get_future().share();
    record_->onInitialize = [&entered, releaseFuture] {
        entered.set_value();
        releaseFuture.wait();
    };
    orvo_test::StderrCapture capture;
    auto first = std::async(std::launch::async, [] { return init(options(ProcessKind::Healthd)); });
    // From here on the first init is certain to be inside the client's initialize, so the second
    // one meets a start-up in progress and not a finished one. With the same kind and source it
    // would otherwise return true.
    entered.get_future().wait();
    EXPECT_FALSE(init(options(ProcessKind::Healthd)));
    auto closer = std::async(std::launch::async, [] { uninit(); });
    // uninit must still be blocked after 50 ms, as the start-up cannot end before release is set.
    EXPECT_EQ(closer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(first.get());
    closer.get();
    // The waiting uninit then closes the runtime that the first init brought up, instead of
    // finding nothing to do.
    EXPECT_FALSE(isRunning());
    const std::string log = capture.finish();
    EXPECT_THAT(log, HasSubstr("reporting_init result=skipped reason=busy"));
    EXPECT_THAT(log, HasSubstr("reporting_close result=success"));
}

// A program that exits without uninit while its runner is inside a limit
// check: the runner is joined only when the runtime goes away at exit, so
// the limits it is reading must still be there.
TEST(ReportingRuntimeExitTest, ExitDuringALimitCheckIsClean) {
    orvo_test::TempDir logRoot;
    orvo_test::TempDir configRoot;
    // The exit has to happen in a child process, because std::exit would end the whole test
    // program.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("ZRB_LOG_ROOT", logRoot.path().c_str(), 1);
        testing::setReportingConfigRoot(configRoot.path());
        auto record = std::make_shared<ClientRecord>();
        testing::setClientFactory([record] { return std::make_unique<FakeClient>(record); });
        // exit() leaves this frame alone, so the clock may refer to it.
        std::promise<void> inCheck;
        std::atomic<bool> entered{false};
        testing::setReportingClock([&] {
            // Only the first reading of the clock signals and sleeps. The 200 ms keep the runner
            // inside the check while the main thread goes on to exit, and a second set_value would
            // throw.
            if (!entered.exchange(true)) {
                inCheck.set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            return std::chrono::system_clock::now();
        });
        InitOptions o;
        // The client kind is needed here: the health daemon reports without limits, so its runner
        // would not enter the check.
        o.processKind = ProcessKind::Client;
        o.appStartSource = "test";
        o.context = ReportContext{"1.2.3", "ch", "last", "device", "user", "guest", {}};
        // _exit skips the exit-time destructors, so a failed start shows up as status 3 and is not
        // mixed up with a failure during exit.
        if (!init(o)) ::_exit(3);
        reportFields("during_exit");
        inCheck.get_future().wait();
        // Runs the destructors of static objects, which is the part under test, but not those of
        // this frame. The temporary directories are therefore left for the parent to remove.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal during exit has no exit status, so WIFEXITED is checked before
    // the value.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
}  // namespace shared::reporting
