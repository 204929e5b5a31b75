#include "server_core/business/log_upload/log_upload_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "server_core/foundation/messaging/envelope_routing.h"

namespace host::business::log_upload {
namespace {

// Uploads that end only when the test says so, possibly from another thread.
class HeldUploads {
public:
    LogUploadModule::Uploader uploader() {
        return [this](const shared::log_upload::Request& request, std::function<void()> done) {
            std::lock_guard<std::mutex> lock(mutex_);
            started_.push_back(request.collect_id);
            requests_.push_back(request);
            completions_.push_back(std::move(done));
        };
    }
    void completeOldest() {
        std::function<void()> done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = std::move(completions_.front());
            completions_.erase(completions_.begin());
        }
        done();
    }
    std::vector<std::string> started() {
        std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    std::vector<shared::log_upload::Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> started_;
    std::vector<shared::log_upload::Request> requests_;
    std::vector<std::function<void()>> completions_;
};

foundation::PushMessage push(const std::string& text) {
    return {foundation::pushTypeCode("trigger_upload_log"), text, true};
}

std::string collectPush(const std::string& type, const std::string& id) {
    return R"({"type":")" + type + R"(","data":{"collect_id":")" + id + R"("}})";
}

TEST(LogUploadModuleTest, OneUploadRunsAndOnlyTheNewestWaitingRequestFollows) {
    HeldUploads uploads;
    LogUploadModule module(std::make_shared<UploadGate>(), uploads.uploader());
    for (const char* id : {"first", "second", "third"}) {
        foundation::PushMessage message = push(collectPush("trigger_upload_log", id));
        EXPECT_TRUE(module.onPushMessage(message));
        EXPECT_FALSE(message.forwardToGui);
    }
    EXPECT_EQ(uploads.started(), std::vector<std::string>{"first"});
    uploads.completeOldest();
    EXPECT_EQ(uploads.started(), (std::vector<std::string>{"first", "third"}));
    uploads.completeOldest();
    // Nothing waited: the gate is free and the next push starts at once.
    foundation::PushMessage again = push(collectPush("trigger_upload_log", "again"));
    EXPECT_TRUE(module.onPushMessage(again));
    EXPECT_EQ(uploads.started(), (std::vector<std::string>{"first", "third", "again"}));
    uploads.completeOldest();

    // Idle again: the next push starts at once, also after the module is gone.
    auto gate = std::make_shared<UploadGate>();
    {
        LogUploadModule second(gate, uploads.uploader());
        foundation::PushMessage a = push(collectPush("performer_log_end", "fourth"));
        foundation::PushMessage b = push(collectPush("performer_log_end", "fifth"));
        second.onPushMessage(a);
        second.onPushMessage(b);
    }
    uploads.completeOldest();
    EXPECT_EQ(uploads.started(), (std::vector<std::string>{"first", "third", "again", "fourth", "fifth"}));
}

// Without a shared gate the module serializes its own uploads.
TEST(LogUploadModuleTest, WithoutAGateTheModuleKeepsItsOwn) {
    HeldUploads uploads;
    LogUploadModule module(nullptr, uploads.uploader());
    for (const char* id : {"first", "second"}) {
        foundation::PushMessage message = push(collectPush("trigger_upload_log", id));
        EXPECT_TRUE(module.onPushMessage(message));
    }
    EXPECT_EQ(uploads.started(), std::vector<std::string>{"first"});
    uploads.completeOldest();
    EXPECT_EQ(uploads.started(), (std::vector<std::string>{"first", "second"}));
    uploads.completeOldest();
}

// Each id of the push reaches the upload in its own field, also for a
// request that waited behind a running upload.
TEST(LogUploadModuleTest, TheUploadGetsEachIdInItsOwnField) {
    HeldUploads uploads;
    LogUploadModule module(std::make_shared<UploadGate>(), uploads.uploader());
    for (const char* suffix : {"1", "2"}) {
        const std::string s(suffix);
        foundation::PushMessage message = push(R"({"type":"performer_log_end","data":{"collect_id":"c)" + s +
                                               R"(","user_device_id":"u)" + s + R"(","device_id":"d)" + s + R"("}})");
        ASSERT_TRUE(module.onPushMessage(message));
    }
    uploads.completeOldest();
    const auto requests = uploads.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(requests[i].collect_id, "c" + n);
        EXPECT_EQ(requests[i].user_device_id, "u" + n);
        EXPECT_EQ(requests[i].device_id, "d" + n);
    }
    uploads.completeOldest();
}

TEST(LogUploadModuleTest, AcceptsPushesWithoutUsableDataAndRefusesOthers) {
    struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {R"({"type":"trigger_upload_log"})", true},
        {R"({"type":"trigger_upload_log","data":"not an object"})", true},
        {R"({"type":"device_reboot","data":{}})", false},
        {R"({"type":7})", false},
        {"{", false},
    };
    for (const Case& c : cases) {
        HeldUploads uploads;
        LogUploadModule module(std::make_shared<UploadGate>(), uploads.uploader());
        foundation::PushMessage message = push(c.text);
        EXPECT_EQ(module.onPushMessage(message), c.accepted) << c.text;
        EXPECT_EQ(message.forwardToGui, !c.accepted) << c.text;
        EXPECT_EQ(uploads.started().size(), c.accepted ? 1u : 0u) << c.text;
        if (c.accepted) { EXPECT_EQ(uploads.started()[0], "") << c.text; }
    }
}

TEST(LogUploadModuleTest, ListensForBothPushTypes) {
    LogUploadModule module(std::make_shared<UploadGate>(), {});
    const std::span<const int32_t> codes = module.pushMessageTypes();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(static_cast<uint32_t>(codes[0]), foundation::pushTypeCode("trigger_upload_log"));
    EXPECT_EQ(static_cast<uint32_t>(codes[1]), foundation::pushTypeCode("performer_log_end"));
}

}  // namespace
}  // namespace host::business::log_upload
