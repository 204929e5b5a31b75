// The controlled side's notices and QoS reports as the protocol model reads
// them.

#include "client_core/video/model/submodel/video_protocol_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
    action.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_SPEAKER_OPENED);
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

TEST(VideoProtocolModelTest, QosReportsAndAudioPolicyAnswersAreLogged) {
    VideoProtocolModel model;
    qz_pb::Message report = qosReport(3, "h264");
    report.mutable_report_qos_stats()->set_fast_bitrate(11);
    report.mutable_report_qos_stats()->set_general_bitrate(12);
    report.mutable_report_qos_stats()->set_hd_bitrate(13);
    report.mutable_report_qos_stats()->set_bluray_bitrate(18446744073709551615ull);
    qz_pb::Message policy;
    policy.mutable_rpc_response()->mutable_response_header()->set_request_id(31);
    auto* answer = policy.mutable_rpc_response()->mutable_virtual_audio_driver_policy_rsp();

    orvo_test::StderrCapture capture;
    model.parseQosStatus(report, false);
    ASSERT_TRUE(model.handleMessage(policy));
    answer->set_error_code(9);
    ASSERT_TRUE(model.handleMessage(policy));
    const std::string log = capture.finish();
    EXPECT_NE(log.find("fast_bitrate:11 general_bitrate:12 hd_bitrate:13 bluray_bitrate:18446744073709551615 "
                       "video_quality:3"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("virtual_audio_policy result=success"), std::string::npos) << log;
    EXPECT_NE(log.find("virtual_audio_policy result=failed code=9"), std::string::npos) << log;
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

// Each field of a reported screen lands in its own member.
TEST(VideoProtocolModelTest, AReportedScreenKeepsEachField) {
    qz_pb::ScreenSources sources;
    sources.set_current_screen_id(12);
    qz_pb::Screen* screen = sources.add_screens();
    screen->set_id(12);
    screen->set_fps(75);
    screen->set_screen_type(qz_pb::ScreenType_Virtual);
    screen->set_is_primary_screen(true);
    screen->set_video_track_index(3);
    screen->set_builtin_screen_type(qz_pb::BS_NOT_BUILTIN);
    screen->set_resolution_type(static_cast<qz_pb::ChooseResolutionType>(2));
    screen->set_display_name("Desk \xc3\xa9");
    auto* current = screen->mutable_current_resolution();
    current->set_left(10);
    current->set_top(20);
    current->set_width(2560);
    current->set_height(1440);
    current->set_pixel_width(1280);
    current->set_pixel_height(720);
    auto* initial = screen->mutable_init_resolution();
    initial->set_width(1920);
    initial->set_height(1080);
    auto* mode = screen->add_resolutions();
    mode->set_width(800);
    mode->set_height(600);
    screen->mutable_dpi_scale()->set_current_dpi(150);
    screen->mutable_dpi_scale()->set_recommended_dpi(125);
    screen->mutable_dpi_scale()->add_dpis(100);
    qz_pb::Screen* other = sources.add_screens();
    other->set_id(13);
    other->set_screen_type(qz_pb::ScreenType_Super);
    other->set_builtin_screen_type(qz_pb::BS_BUILTIN);
    other->set_display_name("\xff");
    sources.add_screens()->set_id(14);  // builtin state unknown

    const ConnectionScreenInfo info = toConnectionScreenInfo(sources);
    ASSERT_EQ(info.screens.size(), 3u);
    EXPECT_TRUE(info.screens[2].isBuiltin) << "unknown counts as built in";
    EXPECT_EQ(info.currentScreenId, 12);
    const auto& s = info.screens[0];
    EXPECT_EQ(s.id, 12);
    EXPECT_EQ(s.fps, 75);
    EXPECT_TRUE(s.isVirtual);
    EXPECT_FALSE(s.isSuperScreen);
    EXPECT_TRUE(s.isPrimary);
    EXPECT_EQ(s.videoTrackIndex, 3);
    EXPECT_FALSE(s.isBuiltin);
    EXPECT_EQ(s.resolutionType, 2);
    EXPECT_EQ(s.identity.displayName, L"Desk \u00e9");
    EXPECT_EQ(s.current, (shared::streaming::ScreenSource::Rect{10, 20, 2560, 1440, 1280, 720}));
    EXPECT_EQ(s.initial, (shared::streaming::ScreenSource::Rect{0, 0, 1920, 1080, 1920, 1080}))
        << "no pixel size: the mode's own size";
    ASSERT_EQ(s.resolutions.size(), 1u);
    EXPECT_EQ(s.resolutions[0], (shared::streaming::ScreenSource::Rect{0, 0, 800, 600, 800, 600}));
    EXPECT_EQ(s.identity.currentDpi, 150);
    EXPECT_EQ(s.identity.recommendedDpi, 125);
    EXPECT_EQ(s.identity.dpis, std::vector<int32_t>{100});
    const auto& o = info.screens[1];
    EXPECT_TRUE(o.isSuperScreen);
    EXPECT_FALSE(o.isVirtual);
    EXPECT_TRUE(o.isBuiltin);
    EXPECT_FALSE(o.isPrimary);
    EXPECT_TRUE(o.identity.displayName.empty()) << "a name that is not UTF-8 is dropped";
    EXPECT_EQ(o.identity.currentDpi, 100) << "no scale reported: the unscaled default";
    EXPECT_EQ(o.identity.recommendedDpi, 100);
}

// Records every answer kind under its own name with what it carries.
struct Answers {
    std::vector<std::string> events;
    static std::string errorsOf(const RpcErrorCode& code) {
        std::string out = std::to_string(code.requestId);
        for (const auto& error : code.errors) out += "," + std::to_string(error.code);
        return out;
    }
    void privacy(const PrivateScreenResponse& r) {
        events.push_back("privacy:" + std::to_string(r.errorCode) + ":" + std::to_string(r.currentType) + ":" +
                         std::to_string(r.requestedType) + ":" + std::to_string(r.requestId));
    }
    void create(const int32_t& code) { events.push_back("create:" + std::to_string(code)); }
    void remove(const RpcErrorCode& code) { events.push_back("remove:" + errorsOf(code)); }
    void quit(const int32_t& code) { events.push_back("quit:" + std::to_string(code)); }
    void enter(const int32_t& code) { events.push_back("enter:" + std::to_string(code)); }
    void mouse(const int32_t& code) { events.push_back("mouse:" + std::to_string(code)); }
    void audio(const RpcErrorCode& code) { events.push_back("audio:" + errorsOf(code)); }
    void capture(const RpcErrorCode& code) { events.push_back("capture:" + errorsOf(code)); }
    void micOpened() { events.push_back("mic_opened"); }
    void micClosed() { events.push_back("mic_closed"); }

    void attach(VideoProtocolModel& m) {
        using utils::makeSignalSlot;
        m.privateScreenResponse.connect(makeSignalSlot<const PrivateScreenResponse>(this, &Answers::privacy));
        m.createVirtualDisplayResponse.connect(makeSignalSlot<const int32_t>(this, &Answers::create));
        m.removeVirtualDisplayResponse.connect(makeSignalSlot<const RpcErrorCode>(this, &Answers::remove));
        m.quitSuperScreenResponse.connect(makeSignalSlot<const int32_t>(this, &Answers::quit));
        m.enterSuperScreenResponse.connect(makeSignalSlot<const int32_t>(this, &Answers::enter));
        m.virtualMouseSwitchResponse.connect(makeSignalSlot<const int32_t>(this, &Answers::mouse));
        m.virtualAudioDriverPolicyResponse.connect(makeSignalSlot<const RpcErrorCode>(this, &Answers::audio));
        m.captureSettingResponse.connect(makeSignalSlot<const RpcErrorCode>(this, &Answers::capture));
        m.microphoneOpened.connect(makeSignalSlot<>(this, &Answers::micOpened));
        m.microphoneClosed.connect(makeSignalSlot<>(this, &Answers::micClosed));
    }
};

qz_pb::Message answerWith(int64_t requestId, const std::function<void(qz_pb::RpcResponse&)>& fill) {
    qz_pb::Message message;
    message.mutable_rpc_response()->mutable_response_header()->set_request_id(requestId);
    fill(*message.mutable_rpc_response());
    return message;
}

// Each answer kind among its siblings reaches its own signal with its own
// code; the privacy types keep to 0..3, anything else reads as -1.
TEST(VideoProtocolModelTest, EachAnswerKindReachesItsOwnSignal) {
    auto privacy = [](int32_t current, int32_t requested) {
        return [=](qz_pb::RpcResponse& r) {
            r.mutable_private_screen_setting()->set_error_code(2);
            r.mutable_private_screen_setting()->set_cur_privacy_type(static_cast<qz_pb::PrivateScreenType>(current));
            r.mutable_private_screen_setting()->set_req_privacy_type(static_cast<qz_pb::PrivateScreenType>(requested));
        };
    };
    const std::vector<std::pair<qz_pb::Message, std::string>> cases = {
        {answerWith(7, privacy(0, 3)), "privacy:2:0:3:7"},
        {answerWith(7, privacy(-1, 4)), "privacy:2:-1:-1:7"},
        {answerWith(7, privacy(3, 0)), "privacy:2:3:0:7"},
        {answerWith(8, [](qz_pb::RpcResponse& r) { r.mutable_create_virtual_display_rsp()->set_error_code(11); }),
         "create:11"},
        {answerWith(9, [](qz_pb::RpcResponse& r) { r.mutable_remove_virtual_display_rsp()->set_error_code(12); }),
         "remove:9,12"},
        {answerWith(1, [](qz_pb::RpcResponse& r) { r.mutable_quit_super_screen()->set_error_code(13); }), "quit:13"},
        {answerWith(1, [](qz_pb::RpcResponse& r) { r.mutable_enter_super_screen_rep()->set_error_code(14); }),
         "enter:14"},
        {answerWith(1, [](qz_pb::RpcResponse& r) { r.mutable_mouse_switch_response()->set_error_code(15); }),
         "mouse:15"},
        {answerWith(3, [](qz_pb::RpcResponse& r) { r.mutable_virtual_audio_driver_policy_rsp()->set_error_code(16); }),
         "audio:3,16"},
    };
    for (const auto& [message, expected] : cases) {
        VideoProtocolModel model;
        Answers answers;
        answers.attach(model);
        EXPECT_TRUE(model.handleMessage(message)) << expected;
        EXPECT_EQ(answers.events, std::vector<std::string>{expected});
    }

    VideoProtocolModel model;
    Answers answers;
    answers.attach(model);
    qz_pb::Message headerless;
    headerless.mutable_rpc_response()->mutable_create_virtual_display_rsp()->set_error_code(1);
    EXPECT_FALSE(model.handleMessage(headerless)) << "an answer without its header";
    EXPECT_FALSE(model.handleMessage(answerWith(1, [](qz_pb::RpcResponse&) {}))) << "an answer of no known kind";
    qz_pb::Message closed;
    closed.mutable_simple_action()->set_action(qz_pb::SimpleAction::ACTION_TYPE_MICROPHONE_CLOSED);
    EXPECT_TRUE(model.handleMessage(closed));
    qz_pb::Message state;
    auto* screen = state.mutable_system_state_change()->mutable_private_screen_state();
    screen->set_error_code(5);
    screen->set_cur_privacy_type(static_cast<qz_pb::PrivateScreenType>(1));
    screen->set_req_privacy_type(static_cast<qz_pb::PrivateScreenType>(2));
    EXPECT_TRUE(model.handleMessage(state));
    EXPECT_FALSE(model.handleMessage(qz_pb::Message())) << "no kind at all";
    EXPECT_EQ(answers.events, (std::vector<std::string>{"mic_closed", "privacy:5:1:2:0"}));
}

// The screens past the 64th of a report are dropped, with one line saying so.
TEST(VideoProtocolModelTest, AScreenReportKeepsItsFirst64Screens) {
    for (int screens : {1, kMaxReportedScreens, kMaxReportedScreens + 1}) {
        SCOPED_TRACE(screens);
        qz_pb::Message report;
        for (int i = 0; i < screens; ++i) report.mutable_screens()->add_screens()->set_id(i + 1);
        report.mutable_screens()->set_current_screen_id(2);
        VideoProtocolModel model;
        Received received;
        model.screensReceived.connect(utils::makeSignalSlot<const ConnectionScreenInfo>(&received, &Received::onScreens));
        orvo_test::StderrCapture capture;
        ASSERT_TRUE(model.handleMessage(report));
        const std::string log = capture.finish();
        ASSERT_EQ(received.screens.size(), 1u);
        const auto& info = received.screens[0];
        ASSERT_EQ(info.screens.size(), std::size_t(std::min(screens, kMaxReportedScreens)));
        EXPECT_EQ(info.screens.back().id, static_cast<decltype(info.screens.back().id)>(info.screens.size()));
        EXPECT_EQ(info.currentScreenId, 2);
        const std::string cut = "screen_info result=truncated screen_count=" + std::to_string(screens) + " kept=64";
        EXPECT_EQ(log.find(cut) != std::string::npos, screens > kMaxReportedScreens) << log;
    }
}

}  // namespace
}  // namespace client_core::video
