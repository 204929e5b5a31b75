/*
 * Runs the analytics client against a local test backend and checks what arrives there, what stays
 * queued or staged, and what is logged. A test takes the fixture's options, changes the few that
 * matter to it, sets the backend's faults, then drives the client through Init, LogEvent and
 * Flush. Clients in one test share the data and staging files of its temporary directory, so
 * leaving a block destroys one client and the next picks up what it staged. Log lines gather in
 * the fixture under a mutex because the client also logs from threads of its own. Where work runs
 * in the background, tests wait for a visible state before they go on.
 */
#include "shared/reporting/analytics_client/ztally_sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "shared/reporting/analytics_client/ztally_data_file.h"
#include "tests/support/analytics_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace ztally {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;

// The backend is built with this key and options() hands the same one to the client, so the two
// sides agree.
constexpr const char* kAppKey = "EG5ewn6piSKbK3NwuPVxoMBa";

// json::parse throws on a line that is not JSON, so a malformed event fails the test that asked
// for it.
std::vector<json> parsed(const std::vector<std::string>& lines) {
    std::vector<json> out;
    for (const auto& line : lines) out.push_back(json::parse(line));
    return out;
}

// An object without an "event" member yields an empty name, which shows up in the comparison
// instead of throwing.
std::vector<std::string> eventNames(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& event : parsed(lines)) out.push_back(event.value("event", ""));
    return out;
}

// A backend and the options of a client that talks to it synchronously
// (no timer, no detached first fetch) and logs into `log`.
class ZtallySdkTest : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so a machine where the backend
    // cannot start reports skips and not failures.
    void SetUp() override {
        if (!backend_.ok()) GTEST_SKIP() << backend_.error();
    }
    SdkOptions options() {
        SdkOptions o(kAppKey, "1.2.3");
        // The extra slashes make the tests cover a base address that ends in them; the backend
        // still counts the requests under their plain paths.
        o.sdk_api_url = backend_.baseUrl() + "//";
        o.ca_file = backend_.certificate().string();
        o.async_init = false;
        o.enable_timer = false;
        o.device_id = "device-1";
        o.log_output = 2;
        o.log_level = kLogDebug;
        // The callback holds the fixture's address, which stays valid because the clients are
        // locals of the test body and are destroyed before the fixture.
        o.log_line_callback = [this](std::int32_t, const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_ += line + "\n";
        };
        o.data_file_path = (dir_.path() / "ztally.data").string();
        o.staging_file_path = (dir_.path() / "ztally.staging").string();
        return o;
    }
    // Returns a copy made under the lock. A test that compares two positions in the text should
    // keep one copy, as the client may add lines between two calls.
    std::string log() {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    orvo_test::AnalyticsBackend backend_{kAppKey};
    orvo_test::TempDir dir_;
    std::mutex logMutex_;
    std::string log_;
};

TEST_F(ZtallySdkTest, EventsReachTheBackendInAGzipBatch) {
    Sdk sdk;
    auto o = options();
    // A user id given at the start makes Init log a change-user event, which is why two events are
    // queued further down.
    o.user_id = "user-1";
    ASSERT_TRUE(sdk.Init(o));
    EXPECT_EQ(sdk.GetConfigState(), kReady);
    // The reply gives the interval in seconds and the client keeps milliseconds, so 1800000 is
    // half an hour.
    EXPECT_EQ(sdk.SessionContinueMs(), 1800000);
    // Set after Init on purpose: the change-user event is already built by then and must keep its
    // default source, while the next event takes the overridden one.
    sdk.SetGlobalParams(json{{"zrb_platform", 8}, {"source", "overridden"}});
    ASSERT_TRUE(sdk.LogEvent("opened", R"({"k":"v"})"));
    EXPECT_EQ(sdk.SendQueueSize(), 2u) << "change-user event and ours";
    ASSERT_TRUE(sdk.Flush());

    const auto events = parsed(backend_.receivedEvents());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "BRANTOL_change_user");
    EXPECT_EQ(events[0]["source"], "app") << "logged before the global parameters: the default source";
    const json& e = events[1];
    EXPECT_EQ(e["event"], "opened");
    EXPECT_EQ(e["k"], "v");
    EXPECT_EQ(e["project"], "orvo-test");
    EXPECT_EQ(e["secret"], "test-secret");
    EXPECT_EQ(e["source"], "overridden");
    EXPECT_EQ(e["zrb_platform"], 8);
    EXPECT_EQ(e["uid"], "user-1");
    EXPECT_EQ(e["__device_id"], "device-1");
    EXPECT_EQ(e["__system_type"], "Linux");
    EXPECT_EQ(e["__app_version_code"], "1.2.3");
    EXPECT_EQ(e["session_id"], sdk.SessionId());
    EXPECT_EQ(e["unique_id"].get<std::string>().size(), 36u);
    EXPECT_GT(e["__init_timestamp"].get<std::int64_t>(), 0);
    EXPECT_FALSE(e.contains("__app_version")) << "no numeric version was given";
    EXPECT_EQ(backend_.requestCount("/upload"), 1u);
    // The upload is the last request the backend saw, so the final log entry is the one that must
    // carry the header.
    EXPECT_THAT(backend_.requestLog().back(), HasSubstr(R"(["X-Content-Encoding", "gzip"])"));
    EXPECT_THAT(log(), HasSubstr("config_refresh result=applied attempt= 1"));
    // The fixture logs at debug level, so this covers the detailed lines as well.
    EXPECT_THAT(log(), ::testing::Not(HasSubstr("test-secret")));
}

TEST_F(ZtallySdkTest, PlainBatchWithoutGzip) {
    Sdk sdk;
    auto o = options();
    o.gzip_enabled = false;
    // A numeric version adds "__app_version" to the event; the test before this one checks that
    // the member is absent without it.
    o.app_version = 10203;
    ASSERT_TRUE(sdk.Init(o));
    sdk.LogEvent("plain");
    ASSERT_TRUE(sdk.Flush());
    EXPECT_EQ(eventNames(backend_.receivedEvents()), std::vector<std::string>{"plain"});
    EXPECT_EQ(parsed(backend_.receivedEvents()).at(0)["__app_version"], 10203);
    EXPECT_THAT(backend_.requestLog().back(), ::testing::Not(HasSubstr("X-Content-Encoding")));
    // With nothing queued, Flush succeeds without a request, so the upload count below stays at 1.
    EXPECT_TRUE(sdk.Flush()) << "empty queue";
    EXPECT_EQ(backend_.requestCount("/upload"), 1u);
}

TEST_F(ZtallySdkTest, UnsentEventsSurviveAnExitAndAreSentAtTheNextStart) {
    backend_.setFaults(R"({"config_status": 500})");
    {
        Sdk first;
        auto o = options();
        // Init asks for the configuration this many times before it gives up, which the request
        // count confirms.
        o.config_attempts = 2;
        o.throttle_interval_ms = 3600000;
        EXPECT_FALSE(first.Init(o));
        EXPECT_EQ(backend_.requestCount("/sdk/project_config"), 2u);
        // With no configuration these events wait in the pending queue, without project or secret.
        for (const char* name : {"one", "two", "three"}) first.LogEvent(name);
        EXPECT_EQ(first.PendingQueueSize(), 3u);
    }
    // The first client was destroyed at the end of the block above, and that wrote the file. Its
    // first line must be the oldest event.
    const std::string staged = orvo_test::readFile(dir_.path() / "ztally.staging");
    EXPECT_EQ(eventNames(std::vector<std::string>{staged.substr(0, staged.find('\n'))}),
              std::vector<std::string>{"one"});
    // Pending events have not been given the secret yet, so not even the member's name may appear
    // in the file.
    EXPECT_THAT(staged, ::testing::Not(HasSubstr("secret")));

    backend_.setFaults("{}");
    Sdk second;
    auto o = options();
    ASSERT_TRUE(second.Init(o));
    // Init has to empty the file once it has taken the records, or a third start would send them
    // again.
    EXPECT_TRUE(orvo_test::readFile(dir_.path() / "ztally.staging").empty());
    ASSERT_TRUE(second.Flush());
    const auto events = parsed(backend_.receivedEvents());
    ASSERT_EQ(events.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i]["event"], std::vector<std::string>({"one", "two", "three"})[i]);
        // The secret comes from the second client's configuration, added while the pending events
        // moved to the send queue.
        EXPECT_EQ(events[i]["secret"], "test-secret");
    }
}

// A staged record that is no JSON is dropped, blank lines are skipped, and
// past the pending bound in force while the file is read (the default: the
// options' bound is applied after it) the oldest records go.
TEST_F(ZtallySdkTest, StagedRecordsAreCheckedAndHeldToThePendingBound) {
    // One invalid record and one blank line come first, followed by 1001 valid records, e0 to
    // e1000.
    std::string staged = "not json\n\n";
    for (int i = 0; i <= 1000; ++i) staged += R"({"event":"e)" + std::to_string(i) + "\"}\n";
    dir_.writeFile("ztally.staging", staged);
    Sdk sdk;
    auto o = options();
    // If this bound were already in force during the load, 2 events would be left and not 1000.
    o.max_pending_queue = 2;
    ASSERT_TRUE(sdk.Init(o));
    EXPECT_TRUE(orvo_test::readFile(dir_.path() / "ztally.staging").empty());
    // Of the 1001 valid records, one is beyond the default bound of 1000, so e0 goes and e1
    // becomes the first one sent.
    EXPECT_EQ(sdk.SendQueueSize(), 1000u);
    ASSERT_TRUE(sdk.Flush());
    const std::vector<std::string> names = eventNames(backend_.receivedEvents());
    ASSERT_EQ(names.size(), 1000u);
    EXPECT_EQ(names.front(), "e1");
    EXPECT_EQ(names.back(), "e1000");
    const std::string text = log();
    const std::string invalid = "LoadQueueFromDisk: drop invalid record:";
    EXPECT_THAT(text, HasSubstr(invalid));
    // The first and last match are at the same place just when the text occurs once, so this
    // proves a single warning.
    EXPECT_EQ(text.find(invalid), text.rfind(invalid)) << "the blank line is no record";
    const std::string overflow = "LoadQueueFromDisk: pending_queue_ overflow, dropped oldest";
    EXPECT_THAT(text, HasSubstr(overflow));
    EXPECT_EQ(text.find(overflow), text.rfind(overflow));
}

// Asks the kernel to start the peak resident size (VmHWM) again from now.
bool resetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    // The flush forces the write to happen here; without it a refusal by the kernel would come too
    // late to show in the result.
    return static_cast<bool>(clear << "5" << std::flush);
}

// One kB figure of /proc/self/status (VmRSS, VmHWM); -1 when it is missing.
std::int64_t residentMemoryKb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon makes the whole field name match and not just its beginning. stoll skips the
        // blanks before the number and stops at the unit: "VmRSS:   1234 kB" gives 1234.
        if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
    }
    return -1;
}

// A staging file far longer than the pending bound is read with no more
// memory than the bound's worth of records; the newest ones are kept.
TEST_F(ZtallySdkTest, AStagingFileLongerThanTheBoundIsReadInBoundedMemory) {
    // Each record is a little over 1000 bytes, so the file comes to about 60 MB, while the 1000
    // records that may be kept need about 1 MB.
    constexpr int kRecords = 60000;
    const std::string padding(1000, 'x');
    {
        // The block closes the stream, so the whole file is written before the client reads it.
        std::ofstream staged(dir_.path() / "ztally.staging", std::ios::binary);
        for (int i = 0; i < kRecords; ++i) {
            staged << R"({"event":"e)" << i << R"(","pad":")" << padding << "\"}\n";
        }
    }
    // Without a reset, a higher peak from earlier in the process would be counted against the
    // client.
    if (!resetPeakResidentMemory()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    const std::int64_t before = residentMemoryKb("VmRSS");
    Sdk sdk;
    auto o = options();
    // Debug lines are left out because the fixture stores what it is given: a line for each queued
    // event would add to the memory being measured.
    o.log_level = kLogInfo;
    ASSERT_TRUE(sdk.Init(o));
    // Taken right after Init, before the upload and the parsing of the received events can raise
    // the peak.
    const std::int64_t peak = residentMemoryKb("VmHWM");
    // residentMemoryKb gives -1 when the field is missing, and a difference from that would mean
    // nothing.
    ASSERT_GT(before, 0);
    // The figures are in kB, so the limit is 24 MB: well above the records kept, well below the
    // size of the file.
    EXPECT_LT(peak - before, 24 * 1024) << "a 60 MB staging file was held whole";
    EXPECT_EQ(sdk.SendQueueSize(), 1000u);
    ASSERT_TRUE(sdk.Flush());
    const std::vector<std::string> names = eventNames(backend_.receivedEvents());
    ASSERT_EQ(names.size(), 1000u);
    // The newest 1000 of 60000 records are e59000 to e59999.
    EXPECT_EQ(names.front(), "e" + std::to_string(kRecords - 1000));
    EXPECT_EQ(names.back(), "e" + std::to_string(kRecords - 1));
    EXPECT_TRUE(orvo_test::readFile(dir_.path() / "ztally.staging").empty());
    const std::string text = log();
    const std::string overflow = "LoadQueueFromDisk: pending_queue_ overflow, dropped oldest " +
                                 std::to_string(kRecords - 1000);
    // The number of drops follows the text, so one line has to account for all 59000 records.
    EXPECT_THAT(text, HasSubstr(overflow));
    EXPECT_EQ(text.find(overflow), text.rfind(overflow)) << "one line for all the records dropped";
}

TEST_F(ZtallySdkTest, FailedBatchKeepsItsOrderAndBacksOff) {
    Sdk sdk;
    auto o = options();
    o.upload_backoff_initial_ms = 200;
    ASSERT_TRUE(sdk.Init(o));
    // Set after Init, so the start itself succeeds and just the uploads fail.
    backend_.setFaults(R"({"upload_status": 503})");
    for (const char* name : {"e1", "e2", "e3"}) sdk.LogEvent(name);
    // The batch of three is refused and goes back to the queue, and the pause of 200 ms begins.
    EXPECT_FALSE(sdk.Flush());
    // Its policy asks for sending at once, yet the pause holds: the event is queued behind the
    // three and the upload count stays at 1.
    sdk.LogEvent("e4", "", 1);  // asks for an immediate flush
    EXPECT_FALSE(sdk.Flush());
    EXPECT_EQ(backend_.requestCount("/upload"), 1u) << "no retry during the back-off";
    EXPECT_EQ(sdk.SendQueueSize(), 4u);
    EXPECT_THAT(log(), HasSubstr("send events error, cnt: 3 , http_code: 503"));

    backend_.setFaults("{}");
    // Longer than the 200 ms pause, so the next Flush may upload again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(sdk.Flush());
    // e4 comes last, which shows that the refused batch went back in front of the event logged
    // after it.
    EXPECT_EQ(eventNames(backend_.receivedEvents()), (std::vector<std::string>{"e1", "e2", "e3", "e4"}));
}

// Any 2xx answer takes the batch; the first code past that range keeps it.
TEST_F(ZtallySdkTest, OnlyATwoHundredsAnswerTakesTheBatch) {
    const struct {
        int status;
        // 299 and 300 sit on either side of the boundary, and 404 stands for a plain refusal.
        bool taken;
    } cases[] = {{200, true}, {299, true}, {300, false}, {404, false}};
    for (const auto& c : cases) {
        Sdk sdk;
        auto o = options();
        o.upload_backoff_initial_ms = 0;
        o.data_file_path = (dir_.path() / ("data-" + std::to_string(c.status))).string();
        // Each client gets a staging file of its own. With a shared one, the event kept after the
        // 300 answer would be loaded by the 404 client, whose queue would then hold 2.
        o.staging_file_path = (dir_.path() / ("staging-" + std::to_string(c.status))).string();
        ASSERT_TRUE(sdk.Init(o));
        backend_.setFaults(json{{"upload_status", c.status}}.dump());
        sdk.LogEvent("batch");
        EXPECT_EQ(sdk.Flush(), c.taken) << c.status;
        EXPECT_EQ(sdk.SendQueueSize(), c.taken ? 0u : 1u) << c.status;
        backend_.setFaults("{}");
    }
}

TEST_F(ZtallySdkTest, SendQueueLimitDropsTheOldestAfterAFailedBatch) {
    Sdk sdk;
    auto o = options();
    o.max_send_queue = 3;
    // No pause after a failure, so the second Flush uploads straight away.
    o.upload_backoff_initial_ms = 0;
    ASSERT_TRUE(sdk.Init(o));
    backend_.setFaults(R"({"upload_status": 500})");
    for (const char* name : {"a", "b", "c"}) sdk.LogEvent(name);
    EXPECT_FALSE(sdk.Flush());
    // The refused batch has filled the queue to its limit of 3, so this event pushes out "a".
    sdk.LogEvent("newer");
    EXPECT_EQ(sdk.SendQueueSize(), 3u);
    backend_.setFaults("{}");
    ASSERT_TRUE(sdk.Flush());
    EXPECT_EQ(eventNames(backend_.receivedEvents()), (std::vector<std::string>{"b", "c", "newer"}));
}

// Each failure doubles the pause before the next upload, up to its limit:
// with a 4 ms limit a run of failures keeps retrying at once, where an
// unbounded doubling would have paused for hours by the last of them.
TEST_F(ZtallySdkTest, RepeatedFailuresDoubleThePauseOnlyUpToItsLimit) {
    Sdk sdk;
    auto o = options();
    o.upload_backoff_initial_ms = 1;
    // The pauses run 1, 2, 4, 4 ms and so on, so 20 failures fit easily into the time allowed
    // below.
    o.upload_backoff_max_ms = 4;
    ASSERT_TRUE(sdk.Init(o));
    backend_.setFaults(R"({"upload_status": 503})");
    sdk.LogEvent("kept");
    constexpr std::size_t kFailures = 20;
    EXPECT_TRUE(orvo_test::waitFor(
        [&] {
            sdk.Flush();
            return backend_.requestCount("/upload") >= kFailures;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(1)))
        << backend_.requestCount("/upload") << " uploads tried";
    // After all these refusals the event must still be queued, once.
    EXPECT_EQ(sdk.SendQueueSize(), 1u);
}

TEST_F(ZtallySdkTest, ConfigurationAttemptsAndReplies) {
    // `requests` is how many configuration fetches Init should make, which can be fewer than
    // `attempts` when one succeeds early.
    struct Case {
        const char* label;
        std::string faults;
        std::int32_t attempts;
        bool ok;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"500 with a valid body is applied",
         R"({"config_status": 500, "config_body": "{\"data\":{\"project_name\":\"p\",\"project_secret\":\"s\",)"
         R"(\"tessaly_auth_token\":\"t\",\"tessaly_auth_user\":\"u\",\"tessaly_url\":\"x\",)"
         R"(\"session_continue_interval\":true}}"})",
         4, true, 1},
        {"missing upload address fails every attempt",
         R"({"config_status": 200, "config_body": "{\"data\":{\"project_name\":\"p\"}}"})", 4, false, 4},
        {"zero attempts still tries once", R"({"config_status": 502})", 0, false, 1},
    };
    for (const auto& c : cases) {
        backend_.setFaults(c.faults);
        // The backend's counter runs on across the cases, so each case is judged by the
        // difference.
        const std::size_t before = backend_.requestCount("/sdk/project_config");
        Sdk sdk;
        auto o = options();
        o.config_attempts = c.attempts;
        // No staging file, so nothing is carried from one case to the next.
        o.staging_file_path.clear();
        EXPECT_EQ(sdk.Init(o), c.ok) << c.label;
        EXPECT_EQ(backend_.requestCount("/sdk/project_config") - before, c.requests) << c.label;
        if (c.ok) {
            // The reply gives the interval as true, which is taken as 1 second and so becomes 1000
            // ms.
            EXPECT_EQ(sdk.SessionContinueMs(), 1000) << c.label;
        }
    }
}

TEST_F(ZtallySdkTest, AppKeyRegionDecidesTheBaseAddress) {
    struct Case {
        const char* key;
        const char* line;
    };
    for (const Case& c : {Case{"AgAA", "decode app_key failed, e: [ztally] decode app_key error"},
                          Case{"-AAA", "app_key decode result is empty"}}) {
        Sdk sdk;
        auto o = options();
        o.app_key = c.key;
        // With no address in the options, the client has to derive it from the app key, which is
        // the step these keys make fail.
        o.sdk_api_url.clear();
        o.staging_file_path.clear();
        EXPECT_FALSE(sdk.Init(o));
        EXPECT_THAT(log(), HasSubstr(c.line));
    }
    // Both starts fail while the address is being worked out, so no request may have been made.
    EXPECT_EQ(backend_.requestCount("/sdk/project_config"), 0u);
    // Three regions have a base address. The others are neighbours of those values and the largest
    // byte, and nullptr says they have none.
    const struct {
        unsigned char region;
        const char* base;
    } regions[] = {{0, kDomesticApiBase}, {1, kOverseasApiBase}, {16, kTestApiBase}, {2, nullptr},
                   {15, nullptr},         {17, nullptr},         {255, nullptr}};
    // The braces turn the byte into an int, since an unsigned char would be printed as a character
    // in a failure message.
    for (const auto& r : regions) EXPECT_EQ(RegionApiBase(r.region), r.base) << int{r.region};
}

// Parameters follow the rules of a JSON merge patch: null removes a member, a value replaces one,
// and a patch that is no object replaces the whole event.
TEST_F(ZtallySdkTest, EventJsonMergesParametersAsPatches) {
    Sdk sdk;
    auto o = options();
    o.user_id = "u";
    ASSERT_TRUE(sdk.Init(o));
    struct Case {
        const char* params;
        std::function<void(const json&)> check;
    };
    const std::vector<Case> cases = {
        {R"({"uid":null})", [](const json& e) { EXPECT_FALSE(e.contains("uid")); }},
        {R"({"event":"renamed"})", [](const json& e) { EXPECT_EQ(e["event"], "renamed"); }},
        {R"([1,2])", [](const json& e) { EXPECT_EQ(e, json::parse("[1,2]")); }},
        {R"({"nested":{"a":1}})", [](const json& e) { EXPECT_EQ(e["nested"]["a"], 1); }},
    };
    for (const auto& c : cases) {
        std::string text;
        std::string id;
        // The first flag puts the parameters under "__properties" instead of merging them, and the
        // second adds the project, as the calls after the loop show.
        ASSERT_TRUE(sdk.BuildEventJson("e", c.params, false, true, text, id)) << c.params;
        c.check(json::parse(text));
    }
    std::string text;
    std::string id;
    // Parameters that go under "__properties" must be JSON, so an empty string fails here, while
    // "{}" gives an empty object.
    EXPECT_FALSE(sdk.BuildEventJson("e", "", true, true, text, id));
    ASSERT_TRUE(sdk.BuildEventJson("e", "{}", true, false, text, id));
    EXPECT_EQ(json::parse(text)["__properties"], json::object());
    EXPECT_FALSE(json::parse(text).contains("project"));
    // Members come out sorted by name.
    ASSERT_TRUE(sdk.BuildEventJson("e", R"({"zz":1,"aa":2})", false, true, text, id));
    // The json type keeps its members in key order, so "aa" from the parameters comes before the
    // client's own "event".
    EXPECT_LT(text.find("\"aa\""), text.find("\"event\""));
}

// A bad event name or parameter key is logged as a warning and the event is queued all the same;
// bad item arguments are refused outright.
TEST_F(ZtallySdkTest, NameRulesOnlyWarn) {
    Sdk sdk;
    ASSERT_TRUE(sdk.Init(*std::make_unique<SdkOptions>(options())));
    EXPECT_TRUE(sdk.LogEvent("1bad"));
    EXPECT_TRUE(sdk.LogEvent("brantol_x"));
    EXPECT_TRUE(sdk.LogEvent("brantolx"));
    EXPECT_TRUE(sdk.LogEvent("BRANTOL_anything-goes"));
    EXPECT_TRUE(sdk.LogEvent("ok", R"({"__x-y":1,"bad-key":2})"));
    EXPECT_TRUE(sdk.LogEvent("ok", R"({"__":1,"_":2})"));  // the bare prefix passes; one underscore does not
    EXPECT_FALSE(sdk.SetItem("t", "i", "{}"));
    EXPECT_FALSE(sdk.SetItem("t", "i", "[1]"));
    EXPECT_FALSE(sdk.DeleteItem("", "i"));
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Event name '1bad' should match re '^[a-zA-Z][a-zA-Z0-9_]{0,99}$'"));
    EXPECT_THAT(text, HasSubstr("Event name 'brantol_x' should not starts with 'brantol_'"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("BRANTOL_anything-goes' should")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("'brantolx' should"))) << "only the prefix with its underscore is reserved";
    EXPECT_THAT(text, HasSubstr("Parameter key 'bad-key' should match"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Parameter key '__x-y'")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Parameter key '__'")));
    EXPECT_THAT(text, HasSubstr("Parameter key '_' should match"));
    // Six LogEvent calls were queued, and the three refused item calls added nothing.
    EXPECT_EQ(sdk.SendQueueSize(), 6u);
}

TEST_F(ZtallySdkTest, PendingQueueOverflowDropsOldestAndWarnsOnce) {
    backend_.setFaults(R"({"config_status": 500})");
    Sdk sdk;
    auto o = options();
    o.config_attempts = 1;
    o.max_pending_queue = 3;
    // The interval can never pass, so a second warning could come only from a mistake in the
    // throttle. The first overflow is still reported because no warning was given before it.
    o.throttle_interval_ms = std::numeric_limits<std::int64_t>::max();  // only the first overflow is due
    o.staging_file_path.clear();
    EXPECT_FALSE(sdk.Init(o));
    // e3 pushes out e0 and warns with 1 drop; e4 pushes out e1 and is merely counted.
    for (int i = 0; i < 5; ++i) sdk.LogEvent("e" + std::to_string(i));
    EXPECT_EQ(sdk.PendingQueueSize(), 3u);
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("pending_queue_ overflow, dropped 1 oldest events"));
    EXPECT_EQ(text.find("pending_queue_ overflow"), text.rfind("pending_queue_ overflow"));
}

// With no throttle each overflow warns with the drops since the last warning.
TEST_F(ZtallySdkTest, EachUnthrottledOverflowWarnsWithItsOwnDrops) {
    backend_.setFaults(R"({"config_status": 500})");
    Sdk sdk;
    auto o = options();
    o.config_attempts = 1;
    o.max_pending_queue = 3;
    // Zero milliseconds have passed at any time, so each overflow is due for a warning.
    o.throttle_interval_ms = 0;
    o.staging_file_path.clear();
    EXPECT_FALSE(sdk.Init(o));
    for (int i = 0; i < 5; ++i) sdk.LogEvent("e" + std::to_string(i));
    EXPECT_EQ(sdk.PendingQueueSize(), 3u);
    const std::string text = log();
    const std::string warning = "pending_queue_ overflow, dropped 1 oldest events";
    ASSERT_THAT(text, HasSubstr(warning));
    // Different positions mean the warning appears at least twice, for e3 and for e4.
    EXPECT_NE(text.find(warning), text.rfind(warning)) << "one warning per overflow:\n" << text;
    // A count that was not reset after the first warning would make the second one report 2.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("dropped 2 oldest events")));
}

// A staging file that cannot be made is an error, not a save.
TEST_F(ZtallySdkTest, AStagingFileThatCannotBeOpenedIsReportedNotSaved) {
    backend_.setFaults(R"({"config_status": 500})");
    {
        Sdk sdk;
        auto o = options();
        o.config_attempts = 1;
        // The directory "missing" does not exist, and opening a file for writing does not create
        // it.
        o.staging_file_path = (dir_.path() / "missing" / "ztally.staging").string();
        EXPECT_FALSE(sdk.Init(o));
        sdk.LogEvent("kept");
    }
    // Read after the block, because the attempt to save is made when the client is destroyed.
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("DumpQueueToDisk: open staging file failed:"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("DumpQueueToDisk: saved")));
}

// Online log output: warnings and errors as JSON with the user and device
// each under its own name; debug lines never.
TEST_F(ZtallySdkTest, OnlineLogCarriesUserAndDeviceApart) {
    // Declared before the client, so it still exists if the client logs while it is being
    // destroyed.
    std::vector<json> payloads;
    Sdk sdk;
    auto o = options();
    o.user_id = "user-7";
    o.device_id = "device-3";
    o.log_output = 3;
    o.online_log_callback = [&payloads](const std::string& payload) { payloads.push_back(json::parse(payload)); };
    ASSERT_TRUE(sdk.Init(o));
    // Init may have logged lines of its own; dropping them lets the count below cover LogEvent
    // alone.
    payloads.clear();
    sdk.LogEvent("brantol_x");
    ASSERT_EQ(payloads.size(), 1u);
    const json& p = payloads[0];
    EXPECT_EQ(p["level"], "WARNING");
    EXPECT_EQ(p["source"], "ztally-sdk");
    EXPECT_EQ(p["message"], "Event name 'brantol_x' should not starts with 'brantol_'");
    EXPECT_EQ(p["extra"]["uid"], "user-7");
    EXPECT_EQ(p["extra"]["device_id"], "device-3");
    EXPECT_EQ(p["extra"]["sdk_version"], "2.8.0");
}

// The online log names the level of each line, and leaves out a user or a
// device that is not known.
TEST_F(ZtallySdkTest, OnlineLogNamesEachLevelAndLeavesOutAnUnknownIdentity) {
    std::vector<json> payloads;
    Sdk sdk;
    auto o = options();
    o.log_output = 3;
    o.online_log_callback = [&payloads](const std::string& payload) { payloads.push_back(json::parse(payload)); };
    ASSERT_TRUE(sdk.Init(o));
    // An empty id replaces the one from the options, and no user was set, so neither is known from
    // here on.
    sdk.SetDeviceId("");
    const std::pair<std::int32_t, const char*> cases[] = {
        {kLogInfo, "INFO"}, {kLogWarning, "WARNING"}, {kLogError, "ERROR"}};
    for (const auto& [level, name] : cases) {
        // Cleared for each level, so exactly one payload belongs to the line just written.
        payloads.clear();
        sdk.WriteLog(level, "line");
        ASSERT_EQ(payloads.size(), 1u) << name;
        EXPECT_EQ(payloads[0]["level"], name);
        EXPECT_EQ(payloads[0]["message"], "line");
        EXPECT_FALSE(payloads[0]["extra"].contains("uid")) << name;
        EXPECT_FALSE(payloads[0]["extra"].contains("device_id")) << name;
    }
    payloads.clear();
    sdk.WriteLog(kLogDebug, "line");
    EXPECT_TRUE(payloads.empty()) << "debug lines stay local";
}

TEST_F(ZtallySdkTest, DataFileKeepsDeviceIdAndFirstStartTime) {
    const std::string dataFile = (dir_.path() / "ztally.data").string();
    std::int64_t stamp = 0;
    {
        Sdk sdk;
        auto o = options();
        // With no id in the options the client has to find one itself and store it in the data
        // file.
        o.device_id.clear();
        ASSERT_TRUE(sdk.Init(o));
        EXPECT_FALSE(sdk.DeviceId().empty());
        EXPECT_EQ(ReadIniValue(dataFile, "runtime_data", "device_id", ""), sdk.DeviceId());
        stamp = sdk.InitTimestamp();
        EXPECT_GT(stamp, 0);
    }
    Sdk again;
    auto o = options();
    // The second start is given no id either, so it takes the stored one. SetDeviceId then finds
    // no difference and leaves the start time alone.
    o.device_id.clear();
    ASSERT_TRUE(again.Init(o));
    EXPECT_EQ(again.InitTimestamp(), stamp);
    EXPECT_EQ(ReadIniValue(dataFile, "runtime_data", "device_id", ""), again.DeviceId());
}

// Events already in the send queue are staged without their secret too.
TEST_F(ZtallySdkTest, StagedSendQueueEventsLoseTheirSecret) {
    {
        Sdk sdk;
        auto o = options();
        ASSERT_TRUE(sdk.Init(o));
        // The configuration is in place, so the events carry the secret in memory; the failed
        // upload keeps them in the send queue until the client is destroyed.
        backend_.setFaults(R"({"upload_status": 500})");
        for (const char* name : {"x", "y"}) sdk.LogEvent(name);
        EXPECT_FALSE(sdk.Flush());
        ASSERT_EQ(sdk.SendQueueSize(), 2u);
    }
    std::vector<std::string> lines;
    std::istringstream text(orvo_test::readFile(dir_.path() / "ztally.staging"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::vector<json> staged = parsed(lines);
    ASSERT_EQ(staged.size(), 2u);
    for (const json& event : staged) {
        EXPECT_FALSE(event.contains("secret")) << event;
        // Just the secret is taken out; the project name stays in the staged record.
        EXPECT_TRUE(event.contains("project")) << event;
    }
}

// A first-start time that is not wholly a number is not taken.
TEST_F(ZtallySdkTest, AFirstStartTimeWithTrailingTextIsIgnored) {
    // The id equals the one in options(), so SetDeviceId does not overwrite the start time and has
    // to deal with "123abc" as it stands.
    const auto path = dir_.writeFile("ztally.data", "[runtime_data]\ndevice_id=device-1\ninit_timestamp=123abc\n");
    Sdk sdk;
    auto o = options();
    ASSERT_TRUE(sdk.Init(o));
    EXPECT_EQ(sdk.InitTimestamp(), 0);
    EXPECT_EQ(ReadIniValue(path, "runtime_data", "init_timestamp", ""), "123abc");
    ASSERT_TRUE(sdk.LogEvent("stampless"));
    ASSERT_TRUE(sdk.Flush());
    const auto events = parsed(backend_.receivedEvents());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "stampless");
    // An event built without a known start time leaves the member out and does not send 0.
    EXPECT_FALSE(events.back().contains("__init_timestamp")) << events.back();
}

TEST_F(ZtallySdkTest, ItemAndUserEventsAreCheckedBeforeTheyAreQueued) {
    Sdk sdk;
    // Before Init the call is refused, as LogEvent is in EventsBeforeInitAreDropped.
    EXPECT_FALSE(sdk.LogUserProfileEvent("profile", "{}"));
    auto o = options();
    o.user_id = "u";
    ASSERT_TRUE(sdk.Init(o));
    // The user id makes Init queue an event, so later counts and positions are taken from this
    // number.
    const std::size_t before = sdk.SendQueueSize();  // the start's own events
    EXPECT_FALSE(sdk.SetItem("", "id", R"({"a":1})"));
    EXPECT_FALSE(sdk.SetItem("type", "", R"({"a":1})"));
    // In turn: no JSON, an array, an empty object and a number. The properties must be an object
    // with at least one member.
    for (const char* properties : {"x", "[]", "{}", "5"}) EXPECT_FALSE(sdk.SetItem("type", "id", properties)) << properties;
    EXPECT_FALSE(sdk.DeleteItem("", "id"));
    EXPECT_FALSE(sdk.DeleteItem("type", ""));
    EXPECT_EQ(sdk.SendQueueSize(), before);

    EXPECT_TRUE(sdk.SetItem("type", "id", R"({"a":1})"));
    EXPECT_TRUE(sdk.DeleteItem("type", "id"));
    EXPECT_TRUE(sdk.LogLaunchAppEvent());
    EXPECT_TRUE(sdk.ClearUser());
    EXPECT_TRUE(sdk.ClearUser()) << "no user left: nothing logged";
    EXPECT_TRUE(sdk.LogPageViewEvent("home"));
    ASSERT_TRUE(sdk.Flush());
    const auto all = parsed(backend_.receivedEvents());
    // Five events are added: set item, delete item, launch, change user and page view. The second
    // ClearUser succeeds but logs nothing.
    ASSERT_EQ(all.size(), before + 5);
    const std::vector<json> events(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(events[0]["event"], "BRANTOL_set_item");
    EXPECT_EQ(events[0]["__properties"]["item_type"], "type");
    EXPECT_EQ(events[0]["__properties"]["item_id"], "id");
    EXPECT_EQ(events[0]["__properties"]["properties"]["a"], 1);
    EXPECT_EQ(events[1]["event"], "BRANTOL_delete_item");
    EXPECT_EQ(events[1]["__properties"]["item_id"], "id");
    EXPECT_EQ(events[2]["event"], "BRANTOL_launch_app");
    EXPECT_EQ(events[3]["event"], "BRANTOL_change_user");
    EXPECT_FALSE(events[3].contains("uid")) << "the user is cleared";
    EXPECT_EQ(events[4]["event"], "BRANTOL_page_view");
    EXPECT_EQ(events[4]["page_name"], "home");
    // The launch event was logged before ClearUser, so it still carries the user, while the
    // change-user event after it does not.
    EXPECT_EQ(events[2]["uid"], "u");
    const std::string text = log();
    EXPECT_THAT(text, HasSubstr("Sdk::SetItem() dropped: item_type/item_id must not be empty"));
    EXPECT_THAT(text, HasSubstr("Sdk::SetItem() dropped: properties parse error:"));
    EXPECT_THAT(text, HasSubstr("Sdk::SetItem() dropped: properties must be a non-empty json object"));
    EXPECT_THAT(text, HasSubstr("Sdk::DeleteItem() dropped: item_type/item_id must not be empty"));
}

// A suspended session goes on when it is resumed within the continue
// interval; past it, resuming starts a new one and an event logged first
// carries no session.
TEST_F(ZtallySdkTest, ASuspendedSessionLapsesAfterTheContinueInterval) {
    // The backend's own reply, with an interval of one second.
    const json data = {{"project_name", "orvo-test"},
                       {"project_secret", "test-secret"},
                       {"tessaly_auth_token", "tally-test-token"},
                       {"tessaly_auth_user", "tally-test-user"},
                       {"tessaly_url", backend_.baseUrl() + "/upload"},
                       {"session_continue_interval", 1}};
    // config_body is a string that itself holds JSON, hence the inner dump before the outer one.
    backend_.setFaults(json{{"config_status", 200}, {"config_body", json{{"data", data}}.dump()}}.dump());
    Sdk sdk;
    auto o = options();
    o.staging_file_path.clear();
    ASSERT_TRUE(sdk.Init(o));
    ASSERT_EQ(sdk.SessionContinueMs(), 1000);
    const std::string first = sdk.SessionId();
    ASSERT_FALSE(first.empty());
    // Sleeps 1050 ms for an interval of 1000, so the session has surely lapsed afterwards.
    const auto lapse = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(sdk.SessionContinueMs() + 50)); };

    sdk.SuspendSession();
    sdk.ResumeSession();
    EXPECT_EQ(sdk.SessionId(), first);

    sdk.SuspendSession();
    lapse();
    sdk.ResumeSession();
    const std::string second = sdk.SessionId();
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, first);

    sdk.SuspendSession();
    lapse();
    // The negative policy leaves the event queued, so the session is checked before anything is
    // uploaded.
    ASSERT_TRUE(sdk.LogEvent("late", std::string(), -1));
    // Logging an event ends a lapsed session but does not start another; here that takes
    // ResumeSession.
    EXPECT_EQ(sdk.SessionId(), "");
    ASSERT_TRUE(sdk.Flush());
    const auto events = parsed(backend_.receivedEvents());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "late");
    // The member is present with the value null, not left out.
    EXPECT_TRUE(events.back()["session_id"].is_null()) << events.back().dump();
    EXPECT_THAT(log(), HasSubstr("Sdk::SuspendSession()"));
    EXPECT_THAT(log(), HasSubstr("Sdk::ResumeSession()"));
}

// A continue interval as long as the reply can make it keeps a suspended
// session alive instead of wrapping the deadline into the past.
TEST_F(ZtallySdkTest, AVeryLongContinueIntervalKeepsASuspendedSession) {
    const json data = {{"project_name", "orvo-test"},
                       {"project_secret", "test-secret"},
                       {"tessaly_auth_token", "tally-test-token"},
                       {"tessaly_auth_user", "tally-test-user"},
                       {"tessaly_url", backend_.baseUrl() + "/upload"},
                       {"session_continue_interval", std::numeric_limits<std::int64_t>::max()}};
    backend_.setFaults(json{{"config_status", 200}, {"config_body", json{{"data", data}}.dump()}}.dump());
    Sdk sdk;
    auto o = options();
    o.staging_file_path.clear();
    ASSERT_TRUE(sdk.Init(o));
    const std::string first = sdk.SessionId();
    ASSERT_FALSE(first.empty());
    sdk.SuspendSession();
    // Logging is what checks the deadline; one wrapped into the past would end the session here,
    // as in the test above.
    ASSERT_TRUE(sdk.LogEvent("still_here", std::string(), -1));
    EXPECT_EQ(sdk.SessionId(), first);
}

// A client whose first configuration failed fetches it again in the
// background when an event comes; once it has it, the pending events go to
// the send queue, and later events are queued on threads of their own.
TEST_F(ZtallySdkTest, ConfigurationFetchedLaterSendsThePendingEvents) {
    backend_.setFaults(R"({"config_status": 500})");
    Sdk sdk;
    auto o = options();
    o.config_attempts = 1;
    o.throttle_interval_ms = 0;
    o.async_enqueue = true;
    o.staging_file_path.clear();
    ASSERT_FALSE(sdk.Init(o));
    sdk.LogEvent("early");
    // Waits for the background fetch started by "early" to fail. Clearing the fault sooner could
    // let that fetch succeed and spoil the check below.
    ASSERT_TRUE(orvo_test::waitFor([&] { return log().find("GetProjectConfig retry failed") != std::string::npos; }));
    EXPECT_NE(sdk.GetConfigState(), kReady);

    backend_.setFaults("{}");
    // This event starts another fetch, which now succeeds and drains both events. The negative
    // policy keeps them from being sent yet.
    sdk.LogEvent("later", std::string(), -1);
    // Both conditions are needed, since the state can be ready before the pending queue has been
    // drained.
    ASSERT_TRUE(orvo_test::waitFor([&] { return sdk.GetConfigState() == kReady && sdk.PendingQueueSize() == 0; }));
    EXPECT_FALSE(sdk.SessionId().empty());

    sdk.LogEvent("queued_apart", std::string(), -1);
    // The pending queue is emptied before its events reach the send queue, and this last event is
    // queued on its own thread, so all three have to be waited for.
    ASSERT_TRUE(orvo_test::waitFor([&] { return sdk.SendQueueSize() == 3; }));
    // The log holds the thread's id as text, so the caller's id is turned into text in the same
    // way to compare them.
    std::ostringstream caller;
    caller << std::this_thread::get_id();
    const std::string text = log();
    const std::string marker = "Sdk::EventEnqueue() ";
    const std::size_t last = text.rfind(marker);
    ASSERT_NE(last, std::string::npos);
    const std::size_t start = last + marker.size();
    EXPECT_NE(text.substr(start, text.find('\n', start) - start), caller.str()) << "queued on the caller's thread";
    ASSERT_TRUE(sdk.Flush());
    EXPECT_EQ(eventNames(backend_.receivedEvents()), (std::vector<std::string>{"early", "later", "queued_apart"}));
}

// An event built while the configuration was still missing, and filed just
// after a refresh made it ready, still gets the project and secret before it
// is sent. The refresh is run from the log line written between building and
// filing, so the interleaving is the same on every run.
TEST_F(ZtallySdkTest, AnEventBuiltBeforeTheConfigurationArrivesIsSentWithTheProject) {
    struct Case {
        const char* name;
        std::function<void(Sdk&)> log;
    };
    // Both ways of building an event are covered, plain and user profile, each with a negative
    // policy so the event stays queued until Flush.
    const Case cases[] = {
        {"racer", [](Sdk& sdk) { sdk.LogEvent("racer", std::string(), -1); }},
        {"profile_racer", [](Sdk& sdk) { sdk.LogUserProfileEvent("profile_racer", R"({"k":1})", -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend_.setFaults(R"({"config_status": 500})");
        // Makes the refresh run once, even if a line with the marker is logged again.
        std::atomic<bool> refreshed{false};
        Sdk sdk;
        auto o = options();
        o.config_attempts = 1;
        o.throttle_interval_ms = 0;
        o.staging_file_path.clear();
        const std::string marker = std::string("event_name: ") + c.name + " , pending";
        // Replaces the fixture's callback, so it has to collect the lines itself for log() to keep
        // working.
        o.log_line_callback = [this, &sdk, &refreshed, marker](std::int32_t, const std::string& line) {
            {
                // The lock covers the append alone. The wait below needs it free, because the
                // refreshing thread logs through this same callback and would otherwise block for
                // good.
                std::lock_guard lock(logMutex_);
                log_ += line + "\n";
            }
            if (line.find(marker) == std::string::npos || refreshed.exchange(true)) return;
            sdk.TryRefreshConfigAsync();
            // Returning once the state is ready puts the client in the case under test: an event
            // built without the project, filed while the configuration is ready.
            orvo_test::waitFor([&] { return sdk.GetConfigState() == kReady; });
        };
        ASSERT_FALSE(sdk.Init(o));
        backend_.setFaults("{}");
        c.log(sdk);
        ASSERT_TRUE(refreshed.load());
        // The refresh's own drain may run at the same moment on another thread, so the event is
        // waited for.
        ASSERT_TRUE(orvo_test::waitFor([&] { return sdk.SendQueueSize() == 1; }));
        ASSERT_TRUE(sdk.Flush());
        const auto events = parsed(backend_.receivedEvents());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["event"], c.name);
        EXPECT_EQ(events.back().value("project", ""), "orvo-test") << events.back().dump();
        EXPECT_EQ(events.back().value("secret", ""), "test-secret");
    }
}

TEST(EventParamsTest, RemoveDropsOnlyTheKeyNamed) {
    EventParams params;
    // Removing a key that is not there changes nothing, and the calls can go on being chained
    // after it.
    params.Set("a", 1).Set("b", "x").Remove("a").Remove("missing").Set("c", true);
    EXPECT_EQ(params.Dump(), R"({"b":"x","c":true})");
}

TEST_F(ZtallySdkTest, EventsBeforeInitAreDropped) {
    Sdk sdk;
    EXPECT_FALSE(sdk.LogEvent("early"));
    // Nothing was queued, so there is nothing to send and Flush still reports success.
    EXPECT_TRUE(sdk.Flush());
}

// An event's send policy (its own, or the client's default when it passes 0):
// zero or more sends the batch at once, a negative one leaves it queued. The
// plain, user profile and item events each follow it.
TEST_F(ZtallySdkTest, SendPolicyDecidesWhetherAnEventIsSentAtOnce) {
    struct Case {
        std::int16_t defaultPolicy;
        std::int16_t eventPolicy;
        bool sentAtOnce;
    };
    using LogCall = bool (Sdk::*)(const std::string&, const std::string&, std::int16_t);
    // LogEvent has several overloads, so the cast picks the one with the signature of LogCall; the
    // other two need none.
    const std::pair<const char*, LogCall> calls[] = {
        {"event", static_cast<LogCall>(&Sdk::LogEvent)},
        {"user profile", &Sdk::LogUserProfileEvent},
        {"item", &Sdk::LogItemEvent},
    };
    for (const auto& [kind, call] : calls) {
        // The first two cases pass 0 and follow the client's default; in the last two the event's
        // own policy overrides an opposite default.
        for (const Case& c : {Case{0, 0, true}, Case{-1, 0, false}, Case{-1, 1, true}, Case{0, -1, false}}) {
            SCOPED_TRACE(testing::Message() << kind << ": default " << c.defaultPolicy << ", event " << c.eventPolicy);
            Sdk sdk;
            auto o = options();
            o.default_send_now = c.defaultPolicy;
            ASSERT_TRUE(sdk.Init(o));
            // The backend keeps its events across all the clients of this test, so the new ones
            // are counted from here.
            const std::size_t before = backend_.receivedEvents().size();
            ASSERT_TRUE((sdk.*call)("opened", R"({"k":"v"})", c.eventPolicy));
            EXPECT_EQ(sdk.SendQueueSize(), c.sentAtOnce ? 0u : 1u);
            EXPECT_EQ(backend_.receivedEvents().size() - before, c.sentAtOnce ? 1u : 0u);
            // Sends what a negative policy left queued. Otherwise it would be staged when this
            // client is destroyed, and the next one would start with an extra event.
            EXPECT_TRUE(sdk.Flush());
        }
    }
}

}  // namespace
}  // namespace ztally
