// The controlled side's notices and QoS reports as the protocol model reads
// them.

#include "client_core/video/model/submodel/video_protocol_model.h"

#include <gtest/gtest.h>

#include "shared/protocols/qz_pb/main.pb.h"

namespace client_core::video {
namespace {

struct Notices {
    int microphoneOpened = 0;
    int restarts = 0;
    std::vector<bool> uiReady;
    std::vector<RpcErrorCode> audioPolicies;
    void onMicrophone() { ++microphoneOpened; }
    void onRestart() { ++restarts; }
    void onUiReady(const bool& ready) { uiReady.push_back(ready); }
    void onAudioPolicy(const RpcErrorCode& code) { audioPolicies.push_back(code); }
};

qz_pb::Message qosReport(int quality, const std::string& encoder) {
    qz_pb::Message message;
    auto* report = message.mutable_report_qos_stats();
    report->set_video_quality(static_cast<qz_pb::VideoQuality>(quality));
    report->set_encoder_type(encoder);
    return message;
}

TEST(VideoProtocolModelTest, QosReportsGiveTheClientQualityLevel) {
    struct Case {
        int wire;
        int level;
    };
    const Case cases[] = {{0, -1}, {1, 1}, {2, 0}, {3, 2}, {6, 5}};
    VideoProtocolModel model;
    for (const Case& c : cases) EXPECT_EQ(model.parseQosStatus(qosReport(c.wire, "h265"), false), c.level) << c.wire;
    EXPECT_EQ(model.encoderType(), "h265");
    model.parseQosStatus(qosReport(2, "h264"), true);
    EXPECT_EQ(model.encoderType(), "h265") << "skipped";
    EXPECT_EQ(model.parseQosStatus(qz_pb::Message(), false), -1) << "not a QoS report";
}

TEST(VideoProtocolModelTest, AudioAndUiNoticesReachTheirSignals) {
    VideoProtocolModel model;
    Notices seen;
    model.microphoneOpened.connect(utils::makeSignalSlot<>(&seen, &Notices::onMicrophone));
    model.audioRestartRequired.connect(utils::makeSignalSlot<>(&seen, &Notices::onRestart));
    model.clientUiReady.connect(utils::makeSignalSlot<const bool>(&seen, &Notices::onUiReady));
    model.virtualAudioDriverPolicyResponse.connect(
        utils::makeSignalSlot<const RpcErrorCode>(&seen, &Notices::onAudioPolicy));

    qz_pb::Message action;
    action.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_MICROPHONE_OPENED);
    EXPECT_TRUE(model.handleMessage(action));
    action.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_SPEAKER_CLOSED);
    EXPECT_TRUE(model.handleMessage(action));
    action.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_NEED_RESTART_USERAPP);
    EXPECT_TRUE(model.handleMessage(action));
    action.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_CAPTURE_DESKTOP);
    EXPECT_FALSE(model.handleMessage(action));

    qz_pb::Message state;
    state.mutable_system_state_change()->mutable_client_ui_ready_state()->set_is_ready(true);
    EXPECT_TRUE(model.handleMessage(state));

    qz_pb::Message policy;
    policy.mutable_rpc_response()->mutable_response_header()->set_request_id(31);
    policy.mutable_rpc_response()->mutable_virtual_audio_driver_policy_rsp()->set_error_code(4);
    EXPECT_TRUE(model.handleMessage(policy));

    EXPECT_EQ(seen.microphoneOpened, 1);
    EXPECT_EQ(seen.restarts, 1);
    EXPECT_EQ(seen.uiReady, std::vector<bool>{true});
    ASSERT_EQ(seen.audioPolicies.size(), 1u);
    EXPECT_EQ(seen.audioPolicies[0].requestId, 31);
    ASSERT_EQ(seen.audioPolicies[0].errors.size(), 1u);
    EXPECT_EQ(seen.audioPolicies[0].errors[0].code, 4);
}

}  // namespace
}  // namespace client_core::video
