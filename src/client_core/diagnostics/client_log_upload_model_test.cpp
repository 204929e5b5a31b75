/*
 * Tests the upload model at two levels. The first tests inject functions that record calls, and so
 * pin down which trigger leads to which call, in what order, and what a stop or destruction does
 * to a running upload. The DefaultLogUploadTest cases use the model's own dependencies against a
 * local backend and look at the requests that arrive and at the log lines written. Those requests
 * are asynchronous, so these tests poll with a time limit.
 */
#include "client_core/diagnostics/client_log_upload_model.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "tests/support/scoped_environment.h"
#include "utils/log/log_test_util.h"

namespace client_core::diagnostics {
namespace {

// Notes each dependency call as "upload:<id>" or "notify:<id>". The functions capture this, so a
// Recorder must be declared before the model that uses it and must stay in place.
struct Recorder {
    std::vector<std::string> calls;
    // The continue check of the latest upload, kept so that a test can ask it later, as a long
    // upload would at its checkpoints.
    std::function<bool()> lastCheck;

    ClientLogUploadModelDependencies dependencies() {
        return {[this](ClientLogUploadRequest request, std::function<bool()> check) {
                    calls.push_back("upload:" + request.collect_id);
                    lastCheck = std::move(check);
                },
                [this](const ClientLogUploadRequest& request) { calls.push_back("notify:" + request.collect_id); }};
    }
};

TEST(ClientLogUploadModelTest, TriggerDecidesUploadAndNotify) {
    struct Case {
        ClientLogUploadTrigger trigger;
        std::vector<std::string> expected;
    };
    // The order within a row counts: a Local request uploads first and notifies second. The value
    // 7 is no enumerator; it is neither Feedback nor Local, so it uploads and sends no notice.
    const Case cases[] = {
        {ClientLogUploadTrigger::Local, {"upload:c", "notify:c"}},
        {ClientLogUploadTrigger::ServerPush, {"upload:c"}},
        {ClientLogUploadTrigger::Feedback, {"notify:c"}},
        {static_cast<ClientLogUploadTrigger>(7), {"upload:c"}},
    };
    for (const Case& c : cases) {
        // A fresh recorder and model per row keep the calls of one trigger out of the next
        // comparison.
        Recorder recorder;
        ClientLogUploadModel model(recorder.dependencies());
        model.requestUpload({"c", "", "d", c.trigger});
        EXPECT_EQ(recorder.calls, c.expected) << triggerText(c.trigger);
    }
    EXPECT_STREQ(triggerText(ClientLogUploadTrigger::Local), "local");
    EXPECT_STREQ(triggerText(ClientLogUploadTrigger::ServerPush), "server_push");
    EXPECT_STREQ(triggerText(ClientLogUploadTrigger::Feedback), "feedback");
    EXPECT_STREQ(triggerText(static_cast<ClientLogUploadTrigger>(7)), "unknown");
}

TEST(ClientLogUploadModelTest, StopCancelsRunningUploadsAndDropsRequests) {
    Recorder recorder;
    ClientLogUploadModel model(recorder.dependencies());
    model.requestUpload({"c", "", "d", ClientLogUploadTrigger::ServerPush});
    // Calling an empty std::function throws, so the test ends here if no check was handed over.
    ASSERT_TRUE(recorder.lastCheck);
    EXPECT_TRUE(recorder.lastCheck());
    model.stop();
    EXPECT_FALSE(recorder.lastCheck()) << "the running upload ends at its next checkpoint";
    model.requestUpload({"c2", "", "d", ClientLogUploadTrigger::Local});
    model.requestUpload({"c3", "", "d", ClientLogUploadTrigger::Local});
    // Just the upload of "c" is on record; "c2" and "c3" came after the stop and reached neither
    // function.
    EXPECT_EQ(recorder.calls.size(), 1u);
    // A second stop has to be harmless, and so does the destructor that follows it.
    model.stop();
}

// A stop during the upload of a local request leaves the server unnotified.
TEST(ClientLogUploadModelTest, AStopDuringTheUploadSkipsTheNotice) {
    std::vector<std::string> calls;
    // The upload function needs the model before the model exists, so it goes through a pointer
    // that is set once construction is done.
    ClientLogUploadModel* running = nullptr;
    ClientLogUploadModel model({[&](ClientLogUploadRequest, std::function<bool()>) {
                                    calls.push_back("upload");
                                    // Stops the model from inside its own upload call. The guard
                                    // taken at the start of the request dies here, so the check
                                    // before the notice fails.
                                    running->stop();
                                },
                                [&](const ClientLogUploadRequest&) { calls.push_back("notify"); }});
    running = &model;
    model.requestUpload({"c", "", "d", ClientLogUploadTrigger::Local});
    EXPECT_EQ(calls, std::vector<std::string>{"upload"});
}

TEST(ClientLogUploadModelTest, DestructionCancelsToo) {
    Recorder recorder;
    {
        ClientLogUploadModel model(recorder.dependencies());
        model.requestUpload({"c", "", "d", ClientLogUploadTrigger::ServerPush});
    }
    // The check holds a guard and not the model, so it can be asked after the model's destruction.
    EXPECT_FALSE(recorder.lastCheck());
}

// The model's own upload and notice, against the backend stand-in.
class DefaultLogUploadTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to leave by
        // itself.
        if (IsSkipped()) return;
        shared::business_api::NetworkProxyManager::instance().getConfig(true);
        environment_.set("ZRB_LOG_ROOT", logRoot_.path().string());
        environment_.set("TMPDIR", tmp_.path().string());
        // Gives the upload one log file to find under the temporary root.
        logRoot_.writeFile("client/log/client.log", "client line\n");
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "test", cache_.path());
        shared::business_api::setDeviceIdentity("client-uuid", "device-1");
    }
    void TearDown() override {
        // The business API is stopped while the environment and the backend are still in place,
        // then both are undone in reverse order of SetUp.
        shared::business_api::stop();
        environment_.restore();
        BackendTest::TearDown();
    }

    // The first request to path, waiting for it to arrive.
    nlohmann::json waitForRequest(const std::string& path) {
        // Up to 500 rounds with a pause of 20 ms, so about 10 seconds before giving up.
        for (int i = 0; i < 500; ++i) {
            for (const std::string& line : backend_->requestLog()) {
                const auto entry = nlohmann::json::parse(line);
                if (entry["path"] == path) return entry;
            }
            // Report events wait in a queue, so each round pushes it along instead of relying on
            // something else to drain it.
            shared::business_api::ZrbBusinessEntry::instance().consumeReportQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A null JSON value stands for a timeout; callers test it with is_null().
        return {};
    }

    orvo_test::TempDir logRoot_{"orvo-logs-"};
    orvo_test::TempDir tmp_{"orvo-tmp-"};
    orvo_test::TempDir cache_{"orvo-cache-"};
    orvo_test::ScopedEnvironments environment_;
};

TEST_F(DefaultLogUploadTest, LocalRequestUploadsWithItsIdsAndNotifiesTheBackend) {
    ClientLogUploadModel model;
    model.requestUpload({"collect-7", "user-device-3", "device-1", ClientLogUploadTrigger::Local});
    const auto notice = waitForRequest("/api/v1/room/notify/user_device/upload_log");
    ASSERT_FALSE(notice.is_null());
    // A substring search keeps the test independent of how the body is laid out.
    EXPECT_NE(notice["body"].get<std::string>().find("collect-7"), std::string::npos);

    const auto batch = waitForRequest("/api/v1/event/report/batch");
    ASSERT_FALSE(batch.is_null());
    // The log entry holds the body as a string that is itself JSON, so it needs a second parse.
    const auto items = nlohmann::json::parse(batch["body"].get<std::string>());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["extra"]["collect_id"], "collect-7");
    EXPECT_EQ(items[0]["extra"]["user_device_id"], "user-device-3");
    EXPECT_EQ(items[0]["extra"]["device_id"], "device-1");
    model.stop();
}

// Uses the Feedback trigger, which sends the notice alone, so no upload takes part. One case is
// refused by the business code inside an HTTP 200, the other fails by HTTP status, and both must
// give a warning.
TEST_F(DefaultLogUploadTest, RefusedOrFailedNoticeIsLogged) {
    const std::string path = "/api/v1/room/notify/user_device/upload_log";
    struct Case {
        const char* name;
        std::string routes;
        std::string faults;
        const char* line;
    };
    const Case cases[] = {
        {"refused", R"({")" + path + R"(": {"code": 1006, "msg": "no permission"}})", "{}",
         "log_upload_notify result=failed http_code=200 code=1006"},
        {"server error", "{}", R"({")" + path + R"(": {"kind": "status", "status": 503}})",
         "log_upload_notify result=failed http_code=503"},
    };
    for (const Case& c : cases) {
        // Routes and faults are both set in every round, which replaces what the previous case
        // left behind.
        backend_->setRoutes(c.routes);
        backend_->setFaults(c.faults);
        // Capturing starts before the request, so the warning cannot be missed however soon the
        // reply comes.
        orvo_test::StderrCapture capture;
        ClientLogUploadModel model;
        model.requestUpload({"collect-8", "", "device-1", ClientLogUploadTrigger::Feedback});
        // The warning is written when the reply arrives, so the captured text is polled for up to
        // about 10 seconds.
        for (int i = 0; i < 500 && capture.text().find("log_upload_notify") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string log = capture.finish();
        EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
        model.stop();
    }
}

}  // namespace
}  // namespace client_core::diagnostics
