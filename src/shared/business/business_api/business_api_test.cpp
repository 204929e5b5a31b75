#include "shared/business/business_api/business_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace shared::business_api {
namespace {

using testing::BackendTest;
using testing::Delivery;

class BusinessApiTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        NetworkProxyManager::instance().getConfig(true);
        init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
    }
    void TearDown() override {
        stop();
        BackendTest::TearDown();
    }

    nlohmann::json lastRequest() const { return nlohmann::json::parse(backend_->requestLog().back()); }

    orvo_test::TempDir cache_{"orvo-cache-"};
};

TEST_F(BusinessApiTest, RequestBeforeInitGetsFailedReply) {
    stop();
    Delivery<GetUploadFileTokenResponse> reply;
    getUploadFileToken([&reply](const GetUploadFileTokenResponse& r) { reply.set(r); });
    const auto result = reply.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->http_code, -1);
    EXPECT_EQ(result->code, -1);
    EXPECT_TRUE(backend_->requestLog().empty());
}

TEST_F(BusinessApiTest, UploadTokenAndUpload) {
    Delivery<GetUploadFileTokenResponse> token;
    getUploadFileToken([&token](const GetUploadFileTokenResponse& r) { token.set(r); });
    const auto t = token.wait();
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->http_code, 200);
    EXPECT_EQ(t->code, 0);
    EXPECT_EQ(t->ttl, 60u);
    EXPECT_EQ(t->max_size, 0);
    EXPECT_EQ(lastRequest()["path"], "/api/v1/tool/fp/token?filetype=1");

    const auto upload = [&](const std::string& routes) {
        backend_->setRoutes(routes);
        Delivery<UploadToFilepickerResponse> reply;
        uploadToFilepicker({t->token, {'z', 'i', 'p'}, t->req_url},
                           [&reply](const UploadToFilepickerResponse& r) { reply.set(r); });
        return reply.wait().value_or(UploadToFilepickerResponse{});
    };
    const UploadToFilepickerResponse ok = upload("{}");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.fsize, 3u);
    EXPECT_TRUE(ok.rawBody.empty());
    const auto sent = lastRequest();
    EXPECT_EQ(sent["body"], "zip");
    for (const auto& header : sent["headers"]) {
        EXPECT_NE(header[0].get<std::string>().rfind("X-Param-PLAT", 0), 0u) << "bare request";
    }
    EXPECT_EQ(upload(R"({"/fp/upload": {"status": 413, "raw": "too large"}})").rawBody, "too large");
    const auto noMime = upload(R"({"/fp/upload": {"raw": "{\"fsize\":1,\"url\":\"u\",\"md5\":\"m\"}"}})");
    EXPECT_EQ(noMime.status, -1);
    EXPECT_FALSE(noMime.rawBody.empty());
    EXPECT_EQ(upload(R"({"/fp/upload": {"raw": "{\"fsize\":4294967296,\"url\":\"u\",\"md5\":\"m\",\"mime\":\"x\"}"}})")
                  .status,
              -1);
}

TEST_F(BusinessApiTest, PrivacyRequestsDeliverRawReplies) {
    Delivery<CommonResponse> reply;
    savePrivacyScreensaverSelection("dev/../x", "preset", "", [&reply](const CommonResponse& r) { reply.set(r); });
    const auto result = reply.wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->http_code, 200);
    EXPECT_EQ(result->code, -1);
    EXPECT_NE(result->msg.find("\"code\""), std::string::npos);
    const auto sent = lastRequest();
    EXPECT_EQ(sent["method"], "PUT");
    EXPECT_EQ(sent["path"], "/api/v1/device/dev%2F..%2Fx/screensaver") << "the device id stays one path segment";
    EXPECT_EQ(sent["body"], R"({"selected_type":"preset"})");
    EXPECT_TRUE(sent["sign_ok"].get<bool>());

    Delivery<CommonResponse> withPreset;
    savePrivacyScreensaverSelection("dev", "preset", "p-7",
                                    [&withPreset](const CommonResponse& r) { withPreset.set(r); });
    ASSERT_TRUE(withPreset.wait().has_value());
    EXPECT_EQ(lastRequest()["body"], R"({"selected_preset_id":"p-7","selected_type":"preset"})");
}

TEST_F(BusinessApiTest, AuthExpiredCallsOnlyLatestCallback) {
    backend_->setRoutes(R"({"/api/v1/room/notify/user_device/upload_log": {"code": 1120, "msg": "expired"}})");
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    setAuthExpiredCallback([&first] { ++first; });
    setAuthExpiredCallback([&second] { ++second; });
    Delivery<CommonResponse> reply;
    queryNotifyUploadLog("c1", [&reply](const CommonResponse& r) { reply.set(r); });
    ASSERT_TRUE(reply.wait().has_value());
    EXPECT_EQ(reply.wait()->code, 1120);
    EXPECT_EQ(first.load(), 0);
    EXPECT_EQ(second.load(), 1);
    EXPECT_EQ(lastRequest()["body"], R"({"collect_id":"c1"})");
}

// The user's device id joins the upload-log report only when there is one.
TEST_F(BusinessApiTest, UploadLogReportCarriesTheUserDeviceIdWhenGiven) {
    auto& entry = ZrbBusinessEntry::instance();
    entry.takeReportQueue();
    reportClientUploadLog("c1", "ud-2", "d-3", "u");
    reportClientUploadLog("c4", "", "d-5", "v");
    const auto items = entry.takeReportQueue();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], R"({"error":{"code":0,"msg":"ok"},"event":"client_upload_log","extra":)"
                        R"({"collect_id":"c1","device_id":"d-3","url":"u","user_device_id":"ud-2"}})");
    EXPECT_EQ(items[1], R"({"error":{"code":0,"msg":"ok"},"event":"client_upload_log","extra":)"
                        R"({"collect_id":"c4","device_id":"d-5","url":"v"}})");
}

TEST_F(BusinessApiTest, ReportQueueBatchesValidItemsInOrder) {
    auto& entry = ZrbBusinessEntry::instance();
    entry.takeReportQueue();
    reportEvent("e", 3, "m", {{{"k", "v"}}, {}, {{"a", "1"}}});
    auto items = entry.takeReportQueue();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], R"({"error":{"code":3,"msg":"m"},"event":"e","extra":{"k":"v"}})");
    EXPECT_EQ(items[1], R"({"error":{"code":3,"msg":"m"},"event":"e"})");
    EXPECT_TRUE(entry.takeReportQueue().empty());

    entry.enqueueReportItem(R"({"event":"one"})");
    entry.enqueueReportItem("not json");
    entry.enqueueReportItem(R"({"event":"two"})");
    entry.consumeReportQueue();
    std::string body;
    for (int i = 0; i < 200 && body.empty(); ++i) {
        for (const std::string& line : backend_->requestLog()) {
            const auto request = nlohmann::json::parse(line);
            if (request["path"] == "/api/v1/event/report/batch") {
                body = request["body"].get<std::string>();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(body, R"([{"event":"one"},{"event":"two"}])");

    stop();
    reportEvent("late", 0, "ok", {{}});
    EXPECT_TRUE(entry.takeReportQueue().empty()) << "nothing is queued after stop";
}

}  // namespace
}  // namespace shared::business_api
