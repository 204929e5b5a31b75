/*
 * Tests the adapter at two levels: the conversion of fields to parameters by itself, and whole
 * reports sent through init and the runtime to a local test backend. The backend tests point the
 * process-wide analytics settings, the app key choice and the log root at temporary values, run,
 * and put them back before they check the results. They skip when the backend cannot start.
 */
#include "shared/reporting/ztally_sdk_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_settings.h"
#include "shared/reporting/reporting_runtime.h"
#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/analytics_backend.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace shared::reporting {
namespace {

using nlohmann::json;

// The second "n" must replace the first, and 5000000000 does not fit in 32 bits, so the case also
// shows that 64-bit values are not cut.
TEST(ZTallySdkClientTest, FieldsBecomeParameters) {
    detail::ClientFields fields = {
        {"", std::string("dropped")},
        {"a", std::vector<std::string>{}},
        {"b", std::vector<std::string>{"x"}},
        {"n", std::int32_t{1}},
        {"n", std::int64_t{5000000000}},
        {"d", 0.5},
        {"f", false},
    };
    // Parsed before comparing, so the order of the keys in the dumped text does not matter.
    EXPECT_EQ(json::parse(detail::toEventParams(fields).Dump()),
              json::parse(R"({"b":["x"],"d":0.5,"f":false,"n":5000000000})"));
    EXPECT_EQ(detail::toEventParams({}).Dump(), "{}");
}

// The whole road: report call, runner, limits skipped for the health
// daemon, adapter, analytics client, gzip batch, backend.
TEST(ZTallySdkClientTest, ReportReachesTheBackendWithContextFields) {
    const AnalyticsSettings defaults = defaultAnalyticsSettings();
    orvo_test::AnalyticsBackend backend(defaults.productionAppKey);
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir logRoot;
    // Held in an optional so that the variable can be restored by reset() in the middle of the
    // test, after uninit and before the checks.
    std::optional<orvo_test::ScopedEnvironment> logRootVariable(std::in_place, "ZRB_LOG_ROOT",
                                                                 logRoot.path().string());
    AnalyticsSettings settings = defaults;
    settings.apiBaseUrl = backend.baseUrl();
    settings.caBundle = backend.certificate().string();
    setAnalyticsSettings(settings);
    // false selects the production key, the one the backend above was built with.
    testing::setReportTestEnvironmentOverride(false);

    InitOptions options;
    options.processKind = ProcessKind::Healthd;
    options.appStartSource = "orvo_healthd";
    options.context = ReportContext{"1.2.3", "ch", "last", "device-9", "user-9", "", {}};
    ASSERT_TRUE(init(options));
    reportFields("healthd_started", ReportFields{}.add("reason", std::string("boot")).add("n", 3));

    json found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Delivery is asynchronous here, so the test polls every 50 ms for up to 20 seconds. Each pass
    // parses the received events again and picks the one by name, since others may arrive beside
    // it.
    while (found.is_null() && std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : backend.receivedEvents()) {
            json event = json::parse(line);
            if (event.value("event", "") == "healthd_started") found = event;
        }
        if (found.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The runtime is stopped first, while the log root and the settings it was started with still
    // hold; only then are they restored.
    uninit();
    logRootVariable.reset();
    setAnalyticsSettings(defaults);
    testing::clearReportTestEnvironmentOverride();

    // A failed ASSERT leaves the test at once, so this one waits until the global state is back.
    ASSERT_FALSE(found.is_null()) << "event not received";
    EXPECT_EQ(found["reason"], "boot");
    EXPECT_EQ(found["n"], 3);
    // The report itself carried only "reason" and "n"; the fields from here on were added on the
    // way from the process kind, the start source and the context.
    EXPECT_EQ(found["app_name"], "orvo_healthd");
    EXPECT_EQ(found["zrb_device_id"], "device-9");
    EXPECT_EQ(found["zrb_app_start_source"], "orvo_healthd");
    EXPECT_EQ(found["uid"], "user-9");
    EXPECT_EQ(found["__device_id"], "device-9");
    EXPECT_EQ(found["project"], "orvo-test");
    EXPECT_EQ(found["__app_version_code"], "1.2.3");
    // The data file lies in a folder for the process kind under the log root, which shows that the
    // variable was honoured.
    EXPECT_TRUE(std::filesystem::exists(logRoot.path() / "healthd" / "ztally.data"));
}

// The cleanup process sends on the caller's thread: a raw event is at the
// backend when the call returns, and no launch event comes before it.
TEST(ZTallySdkClientTest, CleanupSendsRawEventsBeforeTheCallReturns) {
    const AnalyticsSettings defaults = defaultAnalyticsSettings();
    orvo_test::AnalyticsBackend backend(defaults.productionAppKey);
    if (!backend.ok()) GTEST_SKIP() << backend.error();
    orvo_test::TempDir logRoot;
    std::optional<orvo_test::ScopedEnvironment> logRootVariable(std::in_place, "ZRB_LOG_ROOT",
                                                                 logRoot.path().string());
    AnalyticsSettings settings = defaults;
    settings.apiBaseUrl = backend.baseUrl();
    settings.caBundle = backend.certificate().string();
    setAnalyticsSettings(settings);
    testing::setReportTestEnvironmentOverride(false);

    InitOptions options;
    options.processKind = ProcessKind::Cleanup;
    options.appStartSource = "orvo_cleanup";
    options.context = ReportContext{"1.2.3", "ch", "last", "device-7", "user-7", "", {}};
    const bool started = init(options);
    // A failed init is only remembered here and asserted after the restoring steps, so that it
    // cannot leave changed settings to later tests.
    if (started) reportRawJson("cleanup_done", R"({"removed":2})");
    // Taken at once, without polling and before uninit: an event sent only by a later flush or at
    // shutdown would be missing from this copy and fail the test.
    const std::vector<std::string> received = backend.receivedEvents();
    uninit();
    logRootVariable.reset();
    setAnalyticsSettings(defaults);
    testing::clearReportTestEnvironmentOverride();

    ASSERT_TRUE(started);
    std::vector<json> events;
    for (const auto& line : received) events.push_back(json::parse(line));
    ASSERT_FALSE(events.empty()) << "nothing sent before reportRawJson returned";
    for (const json& event : events) EXPECT_NE(event.value("event", ""), "BRANTOL_launch_app") << event.dump();
    // Only the last event is fixed, so other events may come before it as long as none is the
    // launch event.
    const json& last = events.back();
    EXPECT_EQ(last.value("event", ""), "cleanup_done");
    EXPECT_EQ(last.value("removed", 0), 2) << last.dump();
    // The raw JSON held only "removed", so the user and device ids show that context fields are
    // merged into raw events too.
    EXPECT_EQ(last.value("uid", ""), "user-7");
    EXPECT_EQ(last.value("__device_id", ""), "device-7");
}

}  // namespace
}  // namespace shared::reporting
