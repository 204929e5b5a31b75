#include "server_core/foundation/runtime/feature_ability_config_loader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/runtime_test_thread.h"
#include "shared/business/business_api/backend_settings.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/business_test_fixture.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/business_exchange.h"

namespace foundation {
namespace {

using namespace std::chrono_literals;
using shared::feature_ability::FeatureAbilityConfig;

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
        auto item = [](int role) {
            return nlohmann::json{{"version", "1"},
                                  {"status", 0},
                                  {"data", std::string(shared::feature_ability::defaultAbilityText(role))}};
        };
        nlohmann::json data{{"controlled_ability_map", item(0)}};
        if (withController) data["controller_ability_map"] = item(1);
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

}  // namespace
}  // namespace foundation
