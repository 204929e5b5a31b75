#include "server_core/foundation/runtime/feature_ability_config_loader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/manual_clock_loop.h"
#include "server_core/foundation/connection/runtime_test_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/business_exchange.h"
#include "utils/log/log_test_util.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;
using shared::feature_ability::FeatureAbilityConfig;

// The runtime of the test thread with its main loop's delayed tasks held on
// a clock the test moves.
class ManualClockRuntime final : public IRuntimeContext {
public:
    explicit ManualClockRuntime(IRuntimeContext& real) : real_(real), clock_(*real.mainLoop()) {}
    host::testing::ManualClockLoop& clock() { return clock_; }

    utils::thread_runtime::ILoopRunner* mainLoop() override { return &clock_; }
    utils::thread_runtime::IThreadRunner* dispatchRunner() override { return real_.dispatchRunner(); }
    utils::thread_runtime::IThreadRunner* controlRunner() override { return real_.controlRunner(); }
    utils::thread_runtime::IThreadRunner* messageRunner() override { return real_.messageRunner(); }
    utils::thread_runtime::IThreadRunner* ioRunner() override { return real_.ioRunner(); }
    utils::thread_runtime::IThreadRunner* fileRunner() override { return real_.fileRunner(); }
    bool isStopped() const override { return real_.isStopped(); }
    utils::Signal<>& startedSignal() override { return real_.startedSignal(); }
    utils::Signal<>& stoppingSignal() override { return real_.stoppingSignal(); }

private:
    IRuntimeContext& real_;
    host::testing::ManualClockLoop clock_;
};

class FeatureAbilityLoaderTest : public shared::business_api::testing::BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped()) return;
        shared::business_api::BackendSettings settings = shared::business_api::currentBackendSettings();
        settings.productionBaseUrl = backend_->directBaseUrl();
        shared::business_api::setBackendSettings(settings);
        shared::business_api::init(false, "system-id", 0, "4.50.0.7156", "", cache_.path());
    }
    void TearDown() override {
        runtime_.call([this] {
            loader_.stop();
            return 0;
        });
        shared::business_api::stop();
        BackendTest::TearDown();
    }
    // The configuration reply: each role's map (the embedded defaults serve
    // as valid maps), or none when `withController` is false.
    void script(bool withController, int status = 200) {
        const std::string controlled(shared::feature_ability::defaultAbilityText(0));
        const std::string controller(shared::feature_ability::defaultAbilityText(1));
        scriptMaps(controlled.c_str(), withController ? controller.c_str() : nullptr, status);
    }
    // Each role's map text, or none for nullptr.
    void scriptMaps(const char* controlled, const char* controller, int status = 200) {
        auto item = [](const char* text) { return nlohmann::json{{"version", "1"}, {"status", 0}, {"data", text}}; };
        nlohmann::json data = nlohmann::json::object();
        if (controlled) data["controlled_ability_map"] = item(controlled);
        if (controller) data["controller_ability_map"] = item(controller);
        backend_->setRoutes(
            orvo_test::routesJson({{"/api/v1/tool/configures_with_version", status, 0, "ok", data.dump()}}));
    }
    template <typename P>
    bool waitOnMainLoop(P predicate, std::chrono::seconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (runtime_.call(predicate)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    orvo_test::TempDir cache_{"orvo-cache-"};
    host::testing::RuntimeThread runtime_;
    FeatureAbilityConfigLoader loader_{&runtime_.runtime()};
};

TEST_F(FeatureAbilityLoaderTest, AMissingMapSchedulesARetryAndTheNextGoodReplyEndsIt) {
    script(false);
    runtime_.call([this] {
        loader_.start();
        return 0;
    });
    ASSERT_TRUE(waitOnMainLoop([this] { return loader_.retryCount() == 1; }));
    EXPECT_EQ(runtime_.call([] { return FeatureAbilityConfig::instance(1).state(); }),
              FeatureAbilityConfig::kStateDefault);
    // The retry comes after 5 s and finds both maps.
    script(true);
    ASSERT_TRUE(waitOnMainLoop([this] { return loader_.retryCount() == 0; }));
    EXPECT_EQ(runtime_.call([] { return FeatureAbilityConfig::instance(0).state(); }),
              FeatureAbilityConfig::kStateOnline);
    EXPECT_EQ(runtime_.call([] { return FeatureAbilityConfig::instance(1).state(); }),
              FeatureAbilityConfig::kStateOnline);
}

// A reply that carries both maps under a business error code still fills
// both roles; with both online there is nothing left to retry.
TEST_F(FeatureAbilityLoaderTest, AnErrorCodeWithBothMapsTakenEndsTheRetries) {
    script(false);
    orvo_test::StderrCapture log;
    runtime_.call([this] {
        loader_.start();
        return 0;
    });
    ASSERT_TRUE(waitOnMainLoop([this] { return loader_.retryCount() == 1; }));
    const std::string controlled(shared::feature_ability::defaultAbilityText(0));
    const std::string controller(shared::feature_ability::defaultAbilityText(1));
    const nlohmann::json item = {{"version", "1"}, {"status", 0}};
    nlohmann::json data = {{"controlled_ability_map", item}, {"controller_ability_map", item}};
    data["controlled_ability_map"]["data"] = controlled;
    data["controller_ability_map"]["data"] = controller;
    backend_->setRoutes(
        orvo_test::routesJson({{"/api/v1/tool/configures_with_version", 200, 7, "busy", data.dump()}}));
    ASSERT_TRUE(waitOnMainLoop(
        [&] { return log.text().find("feature_config_load result=failed code=7") != std::string::npos; }));
    EXPECT_TRUE(waitOnMainLoop([this] { return loader_.retryCount() == 0; }));
    EXPECT_EQ(runtime_.call([] { return FeatureAbilityConfig::instance(1).state(); }),
              FeatureAbilityConfig::kStateOnline);
    EXPECT_EQ(log.text().find("result=retry attempt=2"), std::string::npos);
}

// Either role's map missing, empty or unreadable, the other good: that role
// keeps its default, the other is taken, and a retry is set.
TEST_F(FeatureAbilityLoaderTest, EachRolesMapMissingOrUnreadableAloneSchedulesARetry) {
    const std::string controlled(shared::feature_ability::defaultAbilityText(0));
    const std::string controller(shared::feature_ability::defaultAbilityText(1));
    struct Case {
        const char* name;
        const char* controlled;
        const char* controller;
        int defaultRole;
    };
    const Case cases[] = {
        {"controlled missing", nullptr, controller.c_str(), 0},
        {"controlled empty", "", controller.c_str(), 0},
        {"controller unreadable", controlled.c_str(), "{not json", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptMaps(c.controlled, c.controller);
        FeatureAbilityConfigLoader loader(&runtime_.runtime());
        orvo_test::StderrCapture log;
        runtime_.call([&] {
            loader.start();
            return 0;
        });
        ASSERT_TRUE(waitOnMainLoop([&] { return loader.retryCount() == 1; }));
        EXPECT_NE(log.text().find("feature_config_load result=failed code=0 update_ok=0"), std::string::npos);
        const int onlineRole = 1 - c.defaultRole;
        EXPECT_EQ(runtime_.call([&] { return FeatureAbilityConfig::instance(c.defaultRole).state(); }),
                  FeatureAbilityConfig::kStateDefault);
        EXPECT_EQ(runtime_.call([&] { return FeatureAbilityConfig::instance(onlineRole).state(); }),
                  FeatureAbilityConfig::kStateOnline);
        runtime_.call([&] {
            loader.stop();
            return 0;
        });
    }
}

// A second start loads again but keeps the one six-hourly refresh.
TEST_F(FeatureAbilityLoaderTest, ASecondStartKeepsTheOneRefresh) {
    script(true);
    ManualClockRuntime held(runtime_.runtime());
    FeatureAbilityConfigLoader loader(&held);
    runtime_.call([&] {
        loader.start();
        loader.start();
        return 0;
    });
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 2));
    const auto delays = runtime_.call([&] { return held.clock().waitingDelays(); });
    EXPECT_EQ(std::count(delays.begin(), delays.end(), std::chrono::hours(6)), 1);
    runtime_.call([&] {
        loader.stop();
        return 0;
    });
}

// Replies that keep lacking a map are retried after 5, 15, 60 and 300 s;
// the fifth failure is the last.
TEST_F(FeatureAbilityLoaderTest, RetriesWaitAlongTheirTableAndStopAfterTheFourth) {
    script(false);
    ManualClockRuntime held(runtime_.runtime());
    FeatureAbilityConfigLoader loader(&held);
    orvo_test::StderrCapture log;
    runtime_.call([&] {
        loader.start();
        return 0;
    });
    const auto waiting = [&](std::chrono::seconds delay) {
        const auto delays = held.clock().waitingDelays();
        return std::find(delays.begin(), delays.end(), delay) != delays.end();
    };
    int attempt = 1;
    for (const std::chrono::seconds delay : {5s, 15s, 60s, 300s}) {
        ASSERT_TRUE(waitOnMainLoop([&] { return loader.retryCount() == attempt && waiting(delay); }))
            << "retry " << attempt << " after " << delay.count() << " s";
        held.clock().advance(delay);
        ++attempt;
    }
    ASSERT_TRUE(orvo_test::waitForRequestCount(*backend_, 5));
    EXPECT_TRUE(waitOnMainLoop(
        [&] { return log.text().find("reason=retry_exhausted attempt=4") != std::string::npos; }));
    EXPECT_EQ(runtime_.call([&] { return loader.retryCount(); }), 4);
    runtime_.call([&] {
        loader.stop();
        return 0;
    });
}

}  // namespace
}  // namespace foundation
