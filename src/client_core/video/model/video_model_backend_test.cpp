// The session model's backend requests against the local business backend
// stand-in: the controlled device's update, the update prompt delay and the
// bitrate limit of international connections.

#include <string>

#include <gtest/gtest.h>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "client_core/video/model/submodel/video_negotiation_model.h"
#include "client_core/video/model/submodel/video_runtime_feature_model.h"
#include "client_core/video/model/video_model_fixture.h"
#include "shared/business/business_api/zrb_request_test_fixture.h"
#include "shared/business/feature/feature_ability_config.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace client_core::video {
namespace {

using shared::business_api::testing::Delivery;
using shared::business_api::testing::RequestTest;

// A versioned configuration reply carrying `data` for `name`.
orvo_test::ScriptedReply configureReply(const std::string& name, const std::string& data, int code = 0) {
    orvo_test::ScriptedReply reply;
    reply.path = "/api/v1/tool/configures_with_version";
    reply.code = code;
    reply.dataJson = "{\"" + name + "\":{\"version\":\"1\",\"status\":0,\"data\":" + data + "}}";
    return reply;
}

class VideoBackendTest : public RequestTest {};

TEST_F(VideoBackendTest, UpgradePromptDelayComesFromTheConfiguration) {
    struct Case {
        const char* data;
        int code;
        int32_t ms;
    };
    const Case cases[] = {{R"({"delay_sec":30})", 0, 30000}, {R"({"delay_sec":30})", 7, 120000}};
    for (const Case& c : cases) {
        script({configureReply("ctrl_update_delay", c.data, c.code)});
        VideoRuntimeFeatureModel model("dev-1");
        auto delivered = std::make_shared<Delivery<int32_t>>();
        model.queryControlledUpgradePromptDelay([delivered](int32_t ms) { delivered->set(ms); });
        EXPECT_EQ(delivered->wait(), c.ms) << c.code;
    }
    const auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_NE(sent.body.find("\"name\":\"ctrl_update_delay\""), std::string::npos) << sent.body;
}

TEST_F(VideoBackendTest, InternationalBitrateLimitComesFromTheConfiguration) {
    script({configureReply("custom_bitrate_limit", R"({"enable":true,"bitrate_limit":23})")});
    VideoNegotiationModel model;
    auto delivered = std::make_shared<Delivery<int32_t>>();
    struct Sink {
        std::shared_ptr<Delivery<int32_t>> out;
        void on(const int32_t& mbps) { out->set(mbps); }
    } sink{delivered};
    model.bitrateLimitChanged.connect(utils::makeSignalSlot<const int32_t>(&sink, &Sink::on));
    model.setInternationalConnect(true);
    EXPECT_EQ(delivered->wait(), 20);
    EXPECT_EQ(model.internationalBitrateLimit().mbps, 20);
    const auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_NE(sent.body.find("\"name\":\"custom_bitrate_limit\""), std::string::npos) << sent.body;
}

// The session model gives the limit only once the configuration named it;
// the reply is applied on the GUI thread.
TEST_F(VideoBackendTest, TheModelGivesTheInternationalLimitOnceConfigured) {
    script({configureReply("custom_bitrate_limit", R"({"enable":true,"bitrate_limit":23})")});
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<ClientCore>(&gui); });
    auto f = gui.run([] { return std::make_unique<testing::ModelFixture>(); });
    const auto limit = [&] { return gui.run([&] { return f->model->internationalBitrateLimit(); }); };
    EXPECT_EQ(limit(), std::nullopt) << "a domestic connection has none";
    gui.run([&] { f->model->onInternationalConnectChanged(true); });
    EXPECT_TRUE(orvo_test::waitFor([&] { return limit().has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(limit(), std::optional<int32_t>(20));

    // The first render configuration of a session keeps a custom bitrate under it.
    const int64_t sent = gui.run([&] {
        qz_pb::FeatureFlag flags;
        flags.set_ff_capture_setting(1);
        f->peer->setPeerFlags(flags);
        auto state = std::make_unique<VideoScreenState>(ScreenLabelTexts{}, L"", 1, "dev-1", nullptr, nullptr, nullptr);
        shared::streaming::ScreenSource screen;
        screen.id = 6;
        screen.isPrimary = true;
        state->mergeScreenState({screen});
        state->setCurrentVideoQualityBitrate(5, 50000000);
        f->model->setScreenState(std::move(state));
        f->model->refreshScreens();
        f->model->onPbConnected();
        return f->peer->messages.empty()
                   ? int64_t{-1}
                   : int64_t{f->peer->messages.back().rpc_request().capture_setting().max_custom_bitrate()};
    });
    EXPECT_EQ(sent, 20000000);

    // A connection that is international when the model is made asks at once.
    script({configureReply("custom_bitrate_limit", R"({"enable":true,"bitrate_limit":23})")});
    auto peer = std::make_shared<testing::RecordingSessionPeer>();
    peer->international = true;
    auto international = gui.run([&] { return std::make_unique<VideoModel>("dev-2", false, peer); });
    EXPECT_TRUE(orvo_test::waitFor([&] { return gui.run([&] { return international->internationalBitrateLimit().has_value(); }); },
                                   std::chrono::seconds(30)));
    gui.run([&] {
        international.reset();
        f.reset();
        core.reset();
        return 0;
    });
}

TEST_F(VideoBackendTest, ControlledUpdateAnswersBecomeResults) {
    shared::feature_ability::FeatureAbilityConfig::instance(0).loadDefault();
    struct Case {
        int status;
        int code;
        const char* data;
        ControlledVersionResult expected;
    };
    const Case cases[] = {
        {500, 0, R"({"update_type":"UpdateForce","version_name":"4.2.1"})", {-1, "", ""}},
        {300, 0, R"({"update_type":"UpdateForce","version_name":"4.2.1"})", {-1, "", ""}},
        {299, 0, R"({"update_type":"UpdateForce","version_name":"4.2.1"})", {1, "UpdateForce", "4.2.1"}},
        {200, 3, R"({"update_type":"UpdateForce","version_name":"4.2.1"})", {-2, "", ""}},
        {200, 0, R"({"update_type":"UpdateForce","version_name":""})", {-2, "", ""}},
        {200, 0, R"({"update_type":"UpdateRemind","version_name":"4.2.1"})", {1, "UpdateRemind", "4.2.1"}},
        {200, 0, R"({"version_name":"4.2.1"})", {1, "UpdateDaily", "4.2.1"}},
    };
    for (const Case& c : cases) {
        orvo_test::ScriptedReply reply;
        reply.path = "/api/v1/release/fetch/update/dev-1";
        reply.status = c.status;
        reply.code = c.code;
        reply.dataJson = c.data;
        script({reply});
        testing::ModelFixture f;
        auto delivered = std::make_shared<Delivery<ControlledVersionResult>>();
        struct Sink {
            std::shared_ptr<Delivery<ControlledVersionResult>> out;
            void on(const ControlledVersionResult& r) { out->set(r); }
        } sink{delivered};
        f.model->controlled_version_result_signal_.connect(
            utils::makeSignalSlot<const ControlledVersionResult>(&sink, &Sink::on));
        ASSERT_TRUE(f.model->queryControlledUpdateInfo(1, "4.50.0.0"));
        const auto result = delivered->wait();
        ASSERT_TRUE(result.has_value()) << c.data;
        EXPECT_EQ(result->code, c.expected.code) << c.status << " " << c.code << " " << c.data;
        EXPECT_EQ(result->update_type, c.expected.update_type) << c.data;
        EXPECT_EQ(result->version_name, c.expected.version_name) << c.data;
    }
    const auto sent = orvo_test::recordedRequests(*backend_).back();
    EXPECT_EQ(sent.path, "/api/v1/release/fetch/update/dev-1?platform=1&version_name=4.50.0.0");

    const size_t before = orvo_test::recordedRequests(*backend_).size();
    testing::ModelFixture f;
    EXPECT_FALSE(f.model->queryControlledUpdateInfo(1, ""));
    orvo_test::StderrCapture log;
    EXPECT_FALSE(f.model->queryControlledUpdateInfo(8, "4.50.0.0")) << "Linux devices take no updates this way";
    EXPECT_NE(log.finish().find("controlled_update_query result=skipped reason=upgrade_unsupported platform=Linux"),
              std::string::npos);
    EXPECT_EQ(orvo_test::recordedRequests(*backend_).size(), before);
}

}  // namespace
}  // namespace client_core::video
