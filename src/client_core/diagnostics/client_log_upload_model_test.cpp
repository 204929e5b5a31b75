#include "client_core/diagnostics/client_log_upload_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace client_core::diagnostics {
namespace {

struct Recorder {
    std::vector<std::string> calls;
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
    const Case cases[] = {
        {ClientLogUploadTrigger::Local, {"upload:c", "notify:c"}},
        {ClientLogUploadTrigger::ServerPush, {"upload:c"}},
        {ClientLogUploadTrigger::Feedback, {"notify:c"}},
        {static_cast<ClientLogUploadTrigger>(7), {"upload:c"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        ClientLogUploadModel model(recorder.dependencies());
        model.requestUpload({"c", "", "d", c.trigger});
        EXPECT_EQ(recorder.calls, c.expected) << triggerText(c.trigger);
    }
    EXPECT_STREQ(triggerText(static_cast<ClientLogUploadTrigger>(7)), "unknown");
}

TEST(ClientLogUploadModelTest, StopCancelsRunningUploadsAndDropsRequests) {
    Recorder recorder;
    ClientLogUploadModel model(recorder.dependencies());
    model.requestUpload({"c", "", "d", ClientLogUploadTrigger::ServerPush});
    ASSERT_TRUE(recorder.lastCheck);
    EXPECT_TRUE(recorder.lastCheck());
    model.stop();
    EXPECT_FALSE(recorder.lastCheck()) << "the running upload ends at its next checkpoint";
    model.requestUpload({"c2", "", "d", ClientLogUploadTrigger::Local});
    model.requestUpload({"c3", "", "d", ClientLogUploadTrigger::Local});
    EXPECT_EQ(recorder.calls.size(), 1u);
    model.stop();
}

// A stop during the upload of a local request leaves the server unnotified.
TEST(ClientLogUploadModelTest, AStopDuringTheUploadSkipsTheNotice) {
    std::vector<std::string> calls;
    ClientLogUploadModel* running = nullptr;
    ClientLogUploadModel model({[&](ClientLogUploadRequest, std::function<bool()>) {
                                    calls.push_back("upload");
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
    EXPECT_FALSE(recorder.lastCheck());
}

}  // namespace
}  // namespace client_core::diagnostics
