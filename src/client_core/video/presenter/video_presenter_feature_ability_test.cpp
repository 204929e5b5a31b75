// A control session made while the home frame model is there brings the
// peers' feature ability maps from the backend stand-in when they were
// never loaded, so the session's features follow the backend's maps.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/remote_assist/model/client_core_backend_test.h"
#include "client_core/model/model_context.h"
#include "client_core/video/presenter/video_presenter.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/business_exchange.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace {

using shared::feature_ability::FeatureAbilityConfig;

// The ability maps are process-wide and other tests in this program load
// them (a loaded map is not due again for hours), so each role starts here
// as it does in a fresh process, built on the GUI thread that uses it, and
// what was there before is put back at the end.
class PresenterFeatureAbilityTest : public client_core::remote_assist::testing::ClientCoreBackendTest {
protected:
    static constexpr int32_t kRoles[] = {FeatureAbilityConfig::kRoleControlled, FeatureAbilityConfig::kRoleController};

    void SetUp() override {
        ClientCoreBackendTest::SetUp();
        if (IsSkipped()) return;
        gui_.run([this] {
            for (const int32_t role : kRoles) {
                saved_.push_back(FeatureAbilityConfig::instance(role));
                FeatureAbilityConfig::instance(role) = FeatureAbilityConfig(role);
            }
            return 0;
        });
    }
    void TearDown() override {
        ClientCoreBackendTest::TearDown();
        for (std::size_t i = 0; i < saved_.size(); ++i) FeatureAbilityConfig::instance(kRoles[i]) = saved_[i];
    }
    void releaseModels() override {
        presenter_.reset();
        connection_.reset();
    }

    std::vector<FeatureAbilityConfig> saved_;
    std::shared_ptr<ControlConnectionModel> connection_;
    std::shared_ptr<VideoPresenter> presenter_;
};

TEST_F(PresenterFeatureAbilityTest, AControlSessionLoadsTheAbilityMapsNeverLoaded) {
    orvo_test::ScriptedReply reply;
    reply.path = "/api/v1/tool/configures_with_version";
    reply.dataJson = R"({"controlled_ability_map":{"version":"1","status":0,"data":)"
                     R"([{"platform":8,"abilitys":[{"feature":"session_probe","original_version":"1.0.0",)"
                     R"("final_version":""}]}]}})";
    backend_->setRoutes(orvo_test::routesJson({reply}));
    orvo_test::StderrCapture log;
    gui_.run([&] {
        core_->modelContext()->createModels();
        connection_ = core_->modelContext()->ensureControlConnectionModel("dev-1", 8, "Office PC").lock();
        presenter_ = VideoPresenter::create("dev-1", "Office PC", false);
        if (!presenter_) ADD_FAILURE() << "the device's connection model is live";
        return 0;
    });
    const auto loaded = [&] {
        return gui_.run([] {
            auto& controlled = FeatureAbilityConfig::instance(FeatureAbilityConfig::kRoleControlled);
            return controlled.state() == FeatureAbilityConfig::kStateOnline && controlled.hasFeature(8, "session_probe");
        });
    };
    EXPECT_TRUE(orvo_test::waitFor(loaded, std::chrono::seconds(20))) << "the backend's map is in use";
    const std::string text = log.finish();
    EXPECT_NE(text.find("feature_ability_config_query result=requested trigger=video_session_create"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("reason=home_frame_model_unavailable"), std::string::npos);
}

}  // namespace
