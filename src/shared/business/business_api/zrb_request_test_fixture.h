#pragma once

// Fixture of the request tests: the business entry started against a fresh
// backend stand-in, a signed-in user, and helpers that send one request,
// wait for its callback and return what went over the wire.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"
#include "tests/support/business_exchange.h"

namespace shared::business_api::testing {

using Done = std::function<void(const CommonResponse&)>;

// A callback of record type R that hands the record's head to `done`.
template <typename R>
std::function<void(const R&)> as(Done done) {
    return [done](const R& record) { done(record); };
}

// How a request must look on the wire.
struct WireCase {
    const char* name;
    std::function<void(Done)> send;
    std::string method;
    std::string path;
    std::optional<std::string> body;  // unchecked when absent
    bool identity = true;             // "X-Param-client-id" ...
    bool login = true;                // "Authorization" of the signed-in user
    bool nonce = false;
    bool answered = true;  // false: the operation takes no callback
};

class RequestTest : public BackendTest {
protected:
    static constexpr const char* kToken = "user-token";
    static constexpr const char* kUserId = "user-1";

    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Whole production addresses (uninstall sign-out) need no name lookup.
        BackendSettings settings = currentBackendSettings();
        settings.productionBaseUrl = backend_->directBaseUrl();
        setBackendSettings(settings);
        NetworkProxyManager::instance().getConfig(true);
        entry().init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
        entry().setDeviceIdentity("client-id", "device-id");
        login().setUserIdentity(kToken, kUserId);
    }
    void TearDown() override {
        entry().stop();
        entry().setAuthExpiredCallback({});
        BackendTest::TearDown();
    }

    static ZrbBusinessEntry& entry() { return ZrbBusinessEntry::instance(); }
    static ZrbLogin& login() { return entry().login(); }
    static ZrbDevice& device() { return entry().device(); }

    void script(const std::vector<orvo_test::ScriptedReply>& replies) {
        backend_->setRoutes(orvo_test::routesJson(replies));
    }

    // Sends through `send` and returns the record its callback received.
    template <typename R, typename Send>
    R call(Send send) {
        auto delivery = std::make_shared<Delivery<R>>();
        send([delivery](const R& record) { delivery->set(record); });
        std::optional<R> result = delivery->wait();
        EXPECT_TRUE(result.has_value()) << "no callback";
        return result.value_or(R{});
    }

    // Sends one request and returns it as the backend saw it.
    std::optional<orvo_test::RecordedRequest> exchange(const std::function<void(Done)>& send, bool answered = true) {
        const std::size_t before = orvo_test::recordedRequests(*backend_).size();
        auto delivery = std::make_shared<Delivery<CommonResponse>>();
        send([delivery](const CommonResponse& record) { delivery->set(record); });
        if (answered) {
            EXPECT_TRUE(delivery->wait().has_value()) << "no callback";
        }
        return orvo_test::waitForRequestCount(*backend_, before + 1);
    }

    void checkWire(const std::vector<WireCase>& cases) {
        for (const WireCase& wire : cases) {
            SCOPED_TRACE(wire.name);
            const auto sent = exchange(wire.send, wire.answered);
            ASSERT_TRUE(sent.has_value());
            EXPECT_EQ(sent->method, wire.method);
            EXPECT_EQ(sent->path, wire.path);
            if (wire.body.has_value()) {
                EXPECT_EQ(sent->body, *wire.body);
            }
            EXPECT_TRUE(sent->signOk);
            EXPECT_EQ(sent->hasHeader("X-Param-client-id"), wire.identity);
            EXPECT_EQ(sent->header("Authorization") == std::string("Bearer ") + kToken, wire.login);
            EXPECT_EQ(sent->hasHeader("X-Param-Nonce"), wire.nonce);
        }
    }

    // Counts calls of the token-expired handler.
    std::shared_ptr<std::atomic<int>> countTokenExpiry() {
        auto count = std::make_shared<std::atomic<int>>(0);
        entry().setAuthExpiredCallback([count] { ++*count; });
        return count;
    }

    orvo_test::TempDir cache_{"orvo-cache-"};
};

}  // namespace shared::business_api::testing
