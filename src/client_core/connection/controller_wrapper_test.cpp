#include "client_core/connection/controller_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "client_core/main/client_core.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/business/feature/feature_flag_helper.h"
#include "utils/log/log_test_util.h"

namespace {

TEST(SessionStartOptionsTest, ChannelKindsFrameRateAndResolutionChoice) {
    for (int32_t kind : {0, 3, 4, 9, 17, 24}) {
        SessionStartRequest request;
        request.channelKind = kind;
        EXPECT_FALSE(buildConnectOptions(request, {}, nullptr).has_value()) << kind;
    }
    struct Case {
        int32_t kind;
        qz_pb::ConnectOptions::Type capture;
        int32_t fps;
        int32_t displayRate;
        int32_t applied;
    };
    const std::vector<Case> cases = {
        {1, qz_pb::ConnectOptions::CT_DESKTOP, 2, 50, 50},
        {1, qz_pb::ConnectOptions::CT_DESKTOP, 1, 144, 30},
        {1, qz_pb::ConnectOptions::CT_DESKTOP, 3, 144, 90},
        {2, qz_pb::ConnectOptions::CT_FILETRANSFER, 0, 144, 60},
        {8, qz_pb::ConnectOptions::CT_TERMINAL, 4, 144, 144},
        {16, qz_pb::ConnectOptions::CT_PORTMAPPING, 1, 30, 30},
    };
    for (const Case& c : cases) {
        SessionStartRequest request;
        request.channelKind = c.kind;
        request.fps = c.fps;
        ConnectOptionsContext context;
        context.maxDisplayRefreshRate = c.displayRate;
        const auto options = buildConnectOptions(request, context, nullptr);
        ASSERT_TRUE(options) << c.kind;
        EXPECT_EQ(options->capture_type(), c.capture);
        EXPECT_EQ(options->capture_params().fpscount(), c.applied) << c.kind;
    }

    SessionStartRequest remote;
    remote.resolutionWidth = -1;
    remote.localWidth = 2560;
    remote.localHeight = 1440;
    remote.trueColor = true;
    remote.remoteAssist = true;
    ConnectOptionsContext context;
    context.deviceId = "local-device";
    context.decoders.resize(2);
    context.decoders[1].set_chroma_format(qz_pb::ChromaFormat_444);
    const auto options = buildConnectOptions(remote, context, nullptr);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->capture_params().choose_resolution_type(), qz_pb::ChooseType_FOLLOW_REMOTE);
    EXPECT_EQ(options->virtual_display_init_resolution().width(), 1920);
    EXPECT_EQ(options->virtual_display_init_resolution().height(), 1080);
    EXPECT_EQ(options->capture_params().local_resolution().width(), 2560);
    EXPECT_EQ(options->capture_params().chroma_format(), qz_pb::ChromaFormat_444);
    EXPECT_EQ(options->device_id(), "local-device");
    EXPECT_EQ(options->control_connect_type(), qz_pb::ControlConnectType_Assistance);
    ASSERT_EQ(options->decoder_cap_list_size(), 2);
    EXPECT_EQ(options->decoder_cap_list(1).chroma_format(), qz_pb::ChromaFormat_444);
    ASSERT_EQ(options->virtual_display_modes_size(), 1);
    EXPECT_EQ(options->virtual_display_modes(0).vsync(), 60);

    SessionStartRequest chosen;
    chosen.resolutionWidth = 1280;
    chosen.resolutionHeight = 720;
    const auto fixed = buildConnectOptions(chosen, {}, nullptr);
    EXPECT_EQ(fixed->capture_params().choose_resolution_type(), qz_pb::ChooseType_RESOLUTION);
    EXPECT_EQ(fixed->virtual_display_init_resolution().width(), 1280);
    EXPECT_EQ(fixed->capture_params().choose_resolution().height(), 720);
}

// Each field of the request reaches its own option, none its sibling's.
TEST(SessionStartOptionsTest, EachRequestFieldReachesItsOwnOption) {
    SessionStartRequest request;
    request.fps = 3;
    request.videoQuality = 4;
    request.autoFrameQuality = 2;
    request.cursorCapture = true;
    request.enableHdr = false;
    request.maxCustomBitrate = 12000;
    request.localWidth = 3000;
    request.localHeight = 2000;
    request.resolutionWidth = 0;
    request.clientVersion = "4.2.1";
    const shared::feature_flags::FeatureHelper features;
    const auto options = buildConnectOptions(request, {}, &features);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->type_value(), -1);
    EXPECT_EQ(options->client_type(), qz_pb::Client_LINUX);
    EXPECT_FALSE(options->force_virtual_display());
    const qz_pb::CaptureParams& capture = options->capture_params();
    EXPECT_EQ(capture.fps(), qz_pb::FPS_90);
    EXPECT_EQ(capture.video_quality(), qz_pb::VideoQuality_Bluray);
    EXPECT_EQ(capture.auto_frame_quality(), qz_pb::VideoQuality_General);
    EXPECT_TRUE(capture.cursor_capture());
    EXPECT_FALSE(capture.enable_hdr());
    EXPECT_EQ(capture.max_custom_bitrate(), 12000);
    EXPECT_EQ(capture.chroma_format(), qz_pb::ChromaFormat_420);
    EXPECT_EQ(capture.local_resolution().width(), 3000);
    EXPECT_EQ(capture.local_resolution().height(), 2000);
    EXPECT_EQ(capture.choose_resolution_type(), qz_pb::ChooseType_FOLLOW_LOCAL) << "0 follows this machine";
    EXPECT_EQ(options->virtual_display_init_resolution().width(), 3000);
    EXPECT_EQ(options->virtual_display_init_resolution().height(), 2000);
    EXPECT_EQ(options->control_connect_type(), qz_pb::ControlConnectType_Normal);
    EXPECT_EQ(options->client_version(), "4.2.1");
    EXPECT_EQ(options->feature_flag().ff_clipboard(), qz_pb::FF_CLIPBOARD_SUPPORT_TEXT_CHANGE);
    ASSERT_EQ(options->virtual_display_modes_size(), 1);
    EXPECT_EQ(options->virtual_display_modes(0).width(), 1920);
    EXPECT_EQ(options->virtual_display_modes(0).height(), 1080);

    request.cursorCapture = false;
    request.enableHdr = true;
    request.resolutionWidth = 1;  // a chosen width, however small
    request.resolutionHeight = 2;
    const auto chosen = buildConnectOptions(request, {}, nullptr);
    ASSERT_TRUE(chosen);
    EXPECT_FALSE(chosen->capture_params().cursor_capture());
    EXPECT_TRUE(chosen->capture_params().enable_hdr());
    EXPECT_EQ(chosen->capture_params().choose_resolution_type(), qz_pb::ChooseType_RESOLUTION);
    EXPECT_EQ(chosen->capture_params().choose_resolution().width(), 1);
    EXPECT_EQ(chosen->virtual_display_init_resolution().height(), 2);
    EXPECT_FALSE(chosen->has_feature_flag()) << "no features, no flags";
}

TEST(SessionStartOptionsTest, FrameRectanglesAreTruncatedTowardZero) {
    ViewPort view{10.9f, -0.5f, -3.7f, 1080.2f, 1e12f, NAN, 0.5f, 1.25f};
    const ConnectionFrameRectWithTrack rect = frameRectFromViewPort(3, 2, view);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.width, -3);
    EXPECT_EQ(rect.height, 1080);
    EXPECT_EQ(rect.width_offset, 0) << "beyond 32 bits";
    EXPECT_EQ(rect.height_offset, 0) << "not a number";
    EXPECT_FLOAT_EQ(rect.x_scale, 0.5f);
    EXPECT_FLOAT_EQ(rect.y_scale, 1.25f);
    EXPECT_EQ(rect.trackIndex, 2u);
    EXPECT_EQ(rect.handle, 3u);
    EXPECT_EQ(frameRectFromViewPort(3, 2, ViewPort{-3e9f, 0, 0, 0, 0, 0, 1, 1}).left, 0) << "below 32 bits";
    // The floats next to the int32 limits: the last one below 2^31 is kept,
    // and so is -2^31, which a float holds exactly; the floats beyond are not.
    const auto left = [](float value) { return frameRectFromViewPort(3, 2, ViewPort{value, 0, 0, 0, 0, 0, 1, 1}).left; };
    EXPECT_EQ(left(2147483520.0f), 2147483520);
    EXPECT_EQ(left(2147483648.0f), 0);
    EXPECT_EQ(left(-2147483520.0f), -2147483520);
    EXPECT_EQ(left(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(left(-2147483904.0f), 0);
}

// The engine's own decoder text at session start: a malformed one leaves
// the start going on without decoders and clears the true-colour flag.
TEST(SessionStartOptionsTest, EngineDecoderQueryFeedsTheSessionStart) {
    client_core::testing::TestGuiThread gui;
    auto core = gui.run([&] { return std::make_unique<client_core::ClientCore>(&gui); });
    ControllerWrapper& wrapper = *core->streamerController();
    ASSERT_EQ(wrapper.init(L"", L"test"), 0);
    wrapper.setDisplayRefreshRateQuery([] { return 50; });
    SessionStartRequest request;
    request.handle = 4242;  // unknown to the engine: the start itself fails
    {
        orvo_test::StderrCapture log;
        EXPECT_FALSE(wrapper.connect(request, nullptr));
        const std::string logged = log.finish();
        EXPECT_NE(logged.find("decode_capability result=accepted refresh_rate=60"), std::string::npos) << logged;
        EXPECT_NE(logged.find("capture_frame_rate result=configured requested=2 applied=50"), std::string::npos);
        EXPECT_NE(logged.find("system_timezone result=unavailable"), std::string::npos);
        EXPECT_NE(logged.find("home_control_session_start result=failed code="), std::string::npos);
    }
    ASSERT_EQ(ZodizazuvovTestCommand("malformed capability"), 0);
    {
        orvo_test::StderrCapture log;
        request.timeZone = "Europe/Berlin";
        EXPECT_FALSE(wrapper.connect(request, nullptr));
        const std::string logged = log.finish();
        EXPECT_NE(logged.find("decoder_capabilities_parse result=failed reason=invalid_json"), std::string::npos);
        EXPECT_NE(logged.find("system_timezone result=resolved name=Europe/Berlin"), std::string::npos);
        EXPECT_NE(logged.find("home_control_session_start result=failed code="), std::string::npos)
            << "the start still goes out";
        EXPECT_FALSE(wrapper.isTrueColorSupported());
    }
    ZodizazuvovTestCommand("reset");
    gui.run([&] {
        core.reset();
        return 0;
    });
}

}  // namespace
