// The controlled side's notices and QoS reports as the protocol model reads
// them.

#include "client_core/video/model/submodel/video_protocol_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "utils/log/log_test_util.h"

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

struct Received {
    std::vector<ConnectionScreenInfo> screens;
    std::vector<RpcErrorCode> answers;
    void onScreens(const ConnectionScreenInfo& info) { screens.push_back(info); }
    void onAnswer(const RpcErrorCode& code) { answers.push_back(code); }
};

TEST(VideoProtocolModelTest, LongListsOfAScreenReportOrAnAnswerAreCut) {
    struct Case {
        const char* name;
        int modes, scales, errors;
        bool logged;  // the one line of a cut screen report
    } cases[] = {
        {"ordinary", 40, 8, 2, false},
        {"at the limits", kMaxReportedModes, kMaxReportedScales, 16, false},
        {"past them", kMaxReportedModes + 1, kMaxReportedScales + 1, 17, true},
        {"the most a small message holds", 480000, 480000, 480000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz_pb::Message report;
        qz_pb::Screen* screen = report.mutable_screens()->add_screens();
        for (int i = 0; i < c.modes; ++i) screen->add_resolutions()->set_width(i + 1);
        for (int i = 0; i < c.scales; ++i) screen->mutable_dpi_scale()->add_dpis(100 + i);
        VideoProtocolModel model;
        Received received;
        model.screensReceived.connect(utils::makeSignalSlot<const ConnectionScreenInfo>(&received, &Received::onScreens));
        model.captureSettingResponse.connect(utils::makeSignalSlot<const RpcErrorCode>(&received, &Received::onAnswer));
        orvo_test::StderrCapture capture;
        ASSERT_TRUE(model.handleMessage(report));
        const std::string log = capture.finish();
        ASSERT_EQ(received.screens.size(), 1u);
        const auto& kept = received.screens[0].screens.at(0);
        EXPECT_EQ(kept.resolutions.size(), std::size_t(std::min(c.modes, kMaxReportedModes)));
        EXPECT_EQ(kept.resolutions.front().width, 1) << "the first ones, in order";
        EXPECT_EQ(kept.identity.dpis.size(), std::size_t(std::min(c.scales, kMaxReportedScales)));
        EXPECT_EQ(log.find("screen_info result=truncated reason=modes screens=1") != std::string::npos, c.logged);
        EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 3);

        qz_pb::Message answer;
        answer.mutable_rpc_response()->mutable_response_header()->set_request_id(5);
        for (int i = 0; i < c.errors; ++i) answer.mutable_rpc_response()->mutable_capture_setting()->add_errors();
        ASSERT_TRUE(model.handleMessage(answer));
        ASSERT_EQ(received.answers.size(), 1u);
        EXPECT_EQ(received.answers[0].errors.size(), std::size_t(std::min(c.errors, 16)));
    }
}

}  // namespace
}  // namespace client_core::video
