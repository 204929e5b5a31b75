#include "server_core/business/video/settings/video_capture_settings.h"

#include <gtest/gtest.h>

#include "server_core/business/video/video_test_fakes.h"
#include "server_core/foundation/streaming_events.h"
#include "shared/protocols/qz_pb/connect.pb.h"

namespace host {
namespace {

using Caps = std::vector<CodecCapability>;

TEST(EncoderCapabilityJson, ReadsWhatItCanAndStopsWhereTheTextIsBroken) {
    struct Case {
        const char* name;
        const char* json;
        Caps expected;
    };
    const Case cases[] = {
        {"two codecs, sorted by name",
         R"({"h265":[{"width":3840,"height":2160,"chroma_sampling":3}],"h264":[{"width":1920,"height":1080,"chroma_sampling":1}]})",
         {{1, 1920, 1080, 0, 1}, {2, 3840, 2160, 0, 3}}},
        {"codec value not an array stops",
         R"({"h264":{"a":{"width":1,"height":1,"chroma_sampling":1}},"h265":[{"width":2,"height":2,"chroma_sampling":1}]})",
         {}},
        {"unknown codec skipped", R"({"av1":[{"width":1,"height":1,"chroma_sampling":1}],"h264":[{"width":640,"height":480,"chroma_sampling":1}]})",
         {{1, 640, 480, 0, 1}}},
        {"numbers as strings", R"({"h264":[{"width":"1920","height":"1080","chroma_sampling":"3"}]})",
         {{1, 1920, 1080, 0, 3}}},
        {"missing chroma stops", R"({"h264":[{"width":800,"height":600,"chroma_sampling":1},{"width":1920,"height":1080}],"h265":[{"width":1,"height":1,"chroma_sampling":1}]})",
         {{1, 800, 600, 0, 1}}},
        {"zero size dropped", R"({"h264":[{"width":0,"height":1080,"chroma_sampling":1}]})", {}},
        {"odd chroma becomes 4:2:0",
         R"({"h264":[{"width":10,"height":10,"chroma_sampling":0},{"width":20,"height":20,"chroma_sampling":5},{"width":30,"height":30,"chroma_sampling":-1},{"width":40,"height":40,"chroma_sampling":4}]})",
         {{1, 10, 10, 0, 1}, {1, 20, 20, 0, 1}, {1, 30, 30, 0, 1}, {1, 40, 40, 0, 4}}},
        {"width out of range stops", R"({"h264":[{"width":4294967296,"height":1080,"chroma_sampling":1}]})", {}},
        {"height 0 dropped", R"({"h264":[{"width":1920,"height":0,"chroma_sampling":1}]})", {}},
        {"element not an object skipped",
         R"({"h264":[7,{"height":1},{"width":1},{"width":2,"height":2,"chroma_sampling":2}]})",
         {{1, 2, 2, 0, 2}}},
        {"no object", "[1,2]", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parseEncoderCapabilityJson(c.json), c.expected) << c.name;
}

class CaptureSettingsTest : public ::testing::Test {
protected:
    void combine(const std::string& encoder, const Caps& decoder) {
        streaming_.encodeCapability_ = encoder;
        settings_.updateCodecCapabilities(streaming_, decoder);
    }

    business::video::testing::FakeStreamingServices streaming_;
    VideoCaptureSettings settings_;
};

TEST_F(CaptureSettingsTest, CombinesEncoderAndDecoderCapabilities) {
    const std::string big = R"({"h264":[{"width":3840,"height":2160,"chroma_sampling":1}]})";
    const std::string small = R"({"h264":[{"width":1280,"height":720,"chroma_sampling":1}]})";
    combine(big, {{1, 1920, 1080, 60, 1}, {1, 1920, 1080, 60, 1}, {1, 3840, 2160, 60, 3}});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{1, 1920, 1080, 60, 1}})) << "one entry for two equal ones";
    EXPECT_FALSE(settings_.encoderSupportsTrueColor());
    combine(small, {{1, 1920, 1080, 60, 1}});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{1, 1280, 720, 60, 1}}));
    combine(R"({"h265":[{"width":3840,"height":2160,"chroma_sampling":3}]})", {});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{2, 3840, 2160, 0, 3}})) << "no decoder caps: the encoder's";
    EXPECT_TRUE(settings_.encoderSupportsTrueColor());
    combine(big, {{1, 2160, 3840, 60, 1}});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{1, 3840, 2160, 60, 1}})) << "as large: the encoder's shape";
    combine(big, {{1, 1000, 4000, 60, 1}});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{1, 3840, 2160, 60, 1}}))
        << "a narrower but longer decoder: the longer side decides";
}

TEST_F(CaptureSettingsTest, FrameRateForADisplay) {
    struct Case {
        int refresh;
        int requested;
        int expected;
        bool degraded;
    };
    const Case cases[] = {
        {59, 144, 60, true}, {75, 144, 90, true},  {74, 144, 60, true},    {117, 144, 144, false}, {116, 144, 90, true},
        {45, 144, 60, true}, {44, 144, 30, true},  {50, 60, 60, false},    {60, 0, 30, false},
    };
    for (const Case& c : cases) {
        shared::streaming::ScreenSource screen;
        screen.fps = c.refresh;
        int fps = c.requested;
        bool degraded = false;
        ASSERT_TRUE(settings_.adjustFpsForScreen(&screen, fps, &degraded));
        EXPECT_EQ(fps, c.expected) << c.refresh << " Hz, " << c.requested;
        EXPECT_EQ(degraded, c.degraded) << c.refresh << " Hz, " << c.requested;
    }
    int fps = 60;
    EXPECT_FALSE(settings_.adjustFpsForScreen(nullptr, fps));
    combine(R"({"h264":[{"width":1920,"height":1080,"chroma_sampling":1}]})",
            {{1, 1920, 1080, 30, 1}, {1, 1280, 720, 60, 1}});
    shared::streaming::ScreenSource screen;
    screen.fps = 60;
    fps = 60;
    settings_.adjustFpsForScreen(&screen, fps);
    EXPECT_EQ(fps, 30) << "one slower capability lowers the rate";
    combine(R"({"h264":[{"width":1920,"height":1080,"chroma_sampling":1}]})",
            {{1, 1920, 1080, 30, 1}, {1, 1600, 900, 45, 1}, {1, 1280, 720, 60, 1}});
    fps = 60;
    settings_.adjustFpsForScreen(&screen, fps);
    EXPECT_EQ(fps, 45) << "the fastest of the slower capabilities";
}

TEST_F(CaptureSettingsTest, ErrorDetailsOfAColourRequest) {
    struct Case {
        const char* name;
        bool trueColorEncoder;
        uint32_t requested;
        uint32_t negotiated;
        int32_t start;
        bool adjusted;
        uint32_t previous;
        std::vector<std::pair<int32_t, std::string>> expected;
    };
    const Case cases[] = {
        {"4:4:4 refused, encoder could", true, 3, 1, 0, true, 1, {{-6, R"({"error_code":2})"}, {-3, ""}}},
        {"4:4:4 refused, encoder could not", false, 3, 1, 0, false, 1, {{-6, R"({"error_code":1})"}}},
        {"4:4:4 unchanged", true, 3, 3, -100, false, 3, {{-6, R"({"error_code":3})"}, {-4, ""}}},
        {"4:4:4 granted late", true, 3, 3, -100, false, 1, {{-6, R"({"error_code":4})"}, {-4, ""}}},
        {"4:4:4 granted", true, 3, 3, 0, false, 1, {{-6, R"({"error_code":0})"}}},
        {"4:4:4 kept", true, 3, 3, 0, false, 3, {{0, ""}}},
        {"back from 4:4:4", true, 1, 1, 0, false, 3, {{-6, R"({"error_code":5})"}}},
        {"nothing to say", false, 1, 1, 0, false, 1, {{0, ""}}},
    };
    for (const Case& c : cases) {
        combine(c.trueColorEncoder ? R"({"h264":[{"width":64,"height":64,"chroma_sampling":3}]})" : "", {});
        VideoCaptureConfig negotiated;
        negotiated.chroma_sampling = c.negotiated;
        VideoCaptureConfig previous;
        previous.chroma_sampling = c.previous;
        std::vector<CaptureConfigError> errors;
        settings_.collectErrorDetails(c.requested, c.start, c.adjusted, negotiated, previous, errors);
        std::vector<std::pair<int32_t, std::string>> got;
        for (const auto& e : errors) got.emplace_back(e.error_code, e.error_detail);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(CaptureSettingsTest, ChromaErrorIsReportedOnceFromTheTenthRequest) {
    foundation::ConnectionStatistics stats;
    stats.requestChromaSampling = 3;
    stats.chromaSampling = 1;
    for (int i = 0; i < 9; ++i) settings_.reportChromaSamplingError(stats);
    EXPECT_FALSE(settings_.chromaErrorReported());
    settings_.reportChromaSamplingError(stats);
    EXPECT_TRUE(settings_.chromaErrorReported());
    settings_.reset();
    EXPECT_FALSE(settings_.chromaErrorReported());
    // A 4:4:4 sample in between starts the count again.
    for (int i = 0; i < 9; ++i) settings_.reportChromaSamplingError(stats);
    stats.requestChromaSampling = 1;
    settings_.reportChromaSamplingError(stats);
    stats.requestChromaSampling = 3;
    settings_.reportChromaSamplingError(stats);
    EXPECT_FALSE(settings_.chromaErrorReported());
}

TEST_F(CaptureSettingsTest, AdaptedAutoQualityOnlyInAutoMode) {
    settings_.syncAdaptedAutoQuality(3);
    EXPECT_EQ(settings_.currentConfig().auto_frame_quality, 2);
    settings_.currentConfig().frame_quality = 0;
    settings_.syncAdaptedAutoQuality(-1);
    EXPECT_EQ(settings_.currentConfig().auto_frame_quality, 2);
    settings_.syncAdaptedAutoQuality(3);
    EXPECT_EQ(settings_.buildCaptureParams(30, 0, false, std::nullopt).startupQuality, 3);
}

TEST_F(CaptureSettingsTest, CaptureParametersByQuality) {
    VideoCaptureConfig& config = settings_.currentConfig();
    config.frame_quality = 5;
    config.max_custom_bitrate = 8000;
    VideoCaptureParams params = settings_.buildCaptureParams(0, 1, true, 500'000'000u);
    EXPECT_EQ(params.fps, 30) << "no rate: 30";
    EXPECT_EQ(settings_.buildCaptureParams(1, 1, true, std::nullopt).fps, 1);
    EXPECT_EQ(params.maxCustomBitrate, 8000u);
    EXPECT_EQ(params.highestQuality, 4);
    EXPECT_EQ(params.maxBitrate, 500'000'000u);
    EXPECT_EQ(params.videoTrackIndex, 1u);
    EXPECT_TRUE(params.cursorCapture);
    config.frame_quality = 3;
    config.codec = 7;
    config.chroma_sampling = 2;
    config.enable_hdr = true;
    config.max_scale_width = 1280;
    config.max_scale_height = 720;
    params = settings_.buildCaptureParams(60, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 2);
    EXPECT_EQ(params.codec, 2);
    EXPECT_EQ(params.maxBitrate, 0u);
    EXPECT_EQ(params.frameQuality, 3);
    EXPECT_EQ(params.chromaSampling, 2);
    EXPECT_TRUE(params.hdr);
    EXPECT_EQ(std::make_pair(params.maxScaleWidth, params.maxScaleHeight), std::make_pair(1280u, 720u));
}

// Each field of a controller's request lands in its own place; the two
// flags are set opposite ways so that one read for the other shows.
TEST_F(CaptureSettingsTest, ARequestSetsEachFieldFromItsOwn) {
    for (const bool cursor : {true, false}) {
        VideoCaptureConfig requested;
        requested.frame_quality = 3;
        requested.auto_frame_quality = 4;
        requested.cursor_capture = cursor;
        requested.enable_hdr = !cursor;
        requested.chroma_sampling = 2;
        requested.max_custom_bitrate = 7000;
        requested.codec = 1;
        requested.fps = 90;
        requested.fps_count = 5;
        requested.client_type = cursor ? 3 : -1;
        settings_.currentConfig().client_type = 2;
        settings_.applyConfig(requested);
        const VideoCaptureConfig& config = settings_.currentConfig();
        EXPECT_EQ(config.cursor_capture, cursor);
        EXPECT_EQ(config.enable_hdr, !cursor);
        EXPECT_EQ(config.frame_quality, 3);
        EXPECT_EQ(config.auto_frame_quality, 4);
        EXPECT_EQ(config.chroma_sampling, 2u);
        EXPECT_EQ(config.max_custom_bitrate, 7000);
        EXPECT_EQ(config.codec, 1u);
        EXPECT_EQ(config.fps, 90);
        EXPECT_EQ(config.fps_count, 5);
        EXPECT_EQ(config.client_type, cursor ? 3 : 2) << "an unknown client type (-1) keeps the one known";

        qz_pb::CaptureParams params;
        params.set_cursor_capture(cursor);
        params.set_enable_hdr(!cursor);
        params.set_fps(cursor ? qz_pb::FPS(3) : qz_pb::FPS(0));
        params.set_video_quality(qz_pb::VideoQuality(6));
        params.set_auto_frame_quality(qz_pb::VideoQuality(4));
        params.set_max_custom_bitrate(9000);
        params.set_fpscount(7);
        settings_.applyCaptureParams(params);
        EXPECT_EQ(config.cursor_capture, cursor);
        EXPECT_EQ(config.enable_hdr, !cursor);
        EXPECT_EQ(config.fps, cursor ? 90 : 30) << "no rate asked: 30";
        EXPECT_EQ(config.frame_quality, 5);
        EXPECT_EQ(config.auto_frame_quality, 4);
        EXPECT_EQ(config.max_custom_bitrate, 9000);
        EXPECT_EQ(config.fps_count, 7);
    }
}

TEST_F(CaptureSettingsTest, ResetForgetsTheLastController) {
    VideoCaptureConfig& config = settings_.currentConfig();
    config = {"d", 1, 2, 3, 4, 4, true, true, 640, 480, 3, 8000, 1, true, "v", 9, 144};
    settings_.reset();
    EXPECT_EQ(config.control_connect_type, 0);
    EXPECT_EQ(config.capture_type, 0);
    EXPECT_EQ(config.client_type, -1);
    EXPECT_EQ(config.frame_quality, 2);
    EXPECT_EQ(config.auto_frame_quality, 2);
    EXPECT_FALSE(config.cursor_capture);
    EXPECT_FALSE(config.enable_hdr);
    EXPECT_EQ(config.max_scale_width, 0u);
    EXPECT_EQ(config.max_scale_height, 0u);
    EXPECT_EQ(config.max_custom_bitrate, 0);
    EXPECT_EQ(config.fps_count, 0);
    EXPECT_EQ(config.fps, 30);
}

// The engine's report of what the stream reaches caps a fixed quality level
// and sets codec, depth and size; auto and custom quality stay as asked.
TEST_F(CaptureSettingsTest, TheStreamsCapabilityShapesARequest) {
    struct Case {
        const char* name;
        const char* report;
        std::int32_t quality;
        std::int32_t expectedQuality;
        bool hdr;
        std::uint32_t codec;
        std::uint32_t width;
    };
    const char* h264TenBit =
        R"({"frame_quality_capability":[{"chroma_sampling":3,"max_frame_quality":3,"result":0,"bit_depth":10,)"
        R"("video_codec":1,"max_width":2560,"max_height":1440}]})";
    const char* h265EightBit =
        R"({"frame_quality_capability":[{"chroma_sampling":3,"max_frame_quality":3,"result":0,"bit_depth":8,)"
        R"("video_codec":2,"max_width":2560,"max_height":1440}]})";
    const char* refused =
        R"({"frame_quality_capability":[{"chroma_sampling":3,"max_frame_quality":3,"result":-1,"bit_depth":10,)"
        R"("video_codec":1,"max_width":2560,"max_height":1440}]})";
    const auto reaching = [](int quality) {
        return R"({"frame_quality_capability":[{"chroma_sampling":3,"max_frame_quality":)" + std::to_string(quality) +
               R"(,"result":0,"bit_depth":10,"video_codec":1,"max_width":2560,"max_height":1440}]})";
    };
    const std::string unknownQuality = reaching(9);
    const std::string noQuality = reaching(0);
    const char* negativeSize =
        R"({"frame_quality_capability":[{"chroma_sampling":3,"max_frame_quality":3,"result":0,"bit_depth":10,)"
        R"("video_codec":1,"max_width":-1,"max_height":-1}]})";
    const Case cases[] = {
        {"fixed level capped", h264TenBit, 4, 3, true, 1, 2560},
        {"a quality out of range caps nothing", unknownQuality.c_str(), 4, 4, true, 1, 2560},
        {"no quality caps nothing", noQuality.c_str(), 4, 4, true, 1, 2560},
        {"fixed level below the cap", h264TenBit, 2, 2, true, 1, 2560},
        {"auto kept", h264TenBit, 0, 0, true, 1, 2560},
        {"custom kept", h264TenBit, 5, 5, true, 1, 2560},
        {"H.265 without depth", h265EightBit, 4, 3, false, 2, 2560},
        {"a refused stream changes nothing", refused, 4, 4, true, 7, 0},
        {"a negative size caps no size", negativeSize, 4, 3, true, 1, 0},
    };
    for (const Case& c : cases) {
        VideoCaptureSettings settings;
        settings.parseNegotiation(c.report);
        VideoCaptureConfig requested;
        requested.frame_quality = c.quality;
        requested.chroma_sampling = 3;
        requested.enable_hdr = true;
        requested.codec = 7;
        settings.applyConfig(requested);
        const VideoCaptureConfig& config = settings.currentConfig();
        EXPECT_EQ(config.frame_quality, c.expectedQuality) << c.name;
        EXPECT_EQ(config.enable_hdr, c.hdr) << c.name;
        EXPECT_EQ(config.codec, c.codec) << c.name;
        EXPECT_EQ(config.chroma_sampling, 3u) << c.name;
        EXPECT_EQ(config.max_scale_width, c.width) << c.name;
        EXPECT_EQ(config.max_scale_height, c.width ? 1440u : 0u) << c.name;
    }
}

TEST_F(CaptureSettingsTest, AutoQualityStartsAndStopsWhereTheMatchingStreamReaches) {
    settings_.parseNegotiation(
        R"({"frame_quality_capability":[{"chroma_sampling":1,"max_frame_quality":3,"result":0,"bit_depth":8,)"
        R"("video_codec":1,"max_width":1920,"max_height":1080}]})");
    VideoCaptureConfig& config = settings_.currentConfig();
    config.frame_quality = 0;
    config.auto_frame_quality = 4;
    config.chroma_sampling = 1;
    config.codec = 1;
    VideoCaptureParams params = settings_.buildCaptureParams(30, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 3);
    EXPECT_EQ(params.highestQuality, 3);
    config.auto_frame_quality = 2;
    params = settings_.buildCaptureParams(30, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 2);
    EXPECT_EQ(params.highestQuality, 3) << "the highest level is the stream's, not the start's";
    config.auto_frame_quality = 3;
    config.codec = 2;
    params = settings_.buildCaptureParams(30, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 3) << "no stream of that codec: the controller's level";
    EXPECT_EQ(params.highestQuality, 4);
    config.frame_quality = 2;
    config.codec = 1;
    params = settings_.buildCaptureParams(30, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 2) << "a fixed level starts at the default";
    EXPECT_EQ(params.highestQuality, 4);
}

// A requested size of its own wins over the negotiated one only when both
// sides are given.
TEST_F(CaptureSettingsTest, ARequestedSizeIsKeptWhenBothSidesAreGiven) {
    combine(R"({"h264":[{"width":1920,"height":1080,"chroma_sampling":1}]})", {{1, 1920, 1080, 60, 1}});
    struct Case {
        std::uint32_t width, height;
        std::uint32_t expectedWidth, expectedHeight;
    };
    const Case cases[] = {{0, 0, 1920, 1080}, {1280, 720, 1280, 720}, {1280, 0, 1920, 1080}, {0, 720, 1920, 1080}};
    for (const Case& c : cases) {
        VideoCaptureConfig requested;
        requested.chroma_sampling = 1;
        requested.codec = 1;
        requested.max_scale_width = c.width;
        requested.max_scale_height = c.height;
        EXPECT_EQ(settings_.negotiateConfigFps(requested, 60), 1u);
        EXPECT_EQ(requested.fps, 60);
        EXPECT_EQ(requested.max_scale_width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(requested.max_scale_height, c.expectedHeight) << c.width << "x" << c.height;
    }
    // With a size of its own the request keeps its colour and codec too,
    // though the capabilities know only H.264 4:2:0.
    for (const bool sized : {false, true}) {
        VideoCaptureConfig requested;
        requested.chroma_sampling = 3;
        requested.codec = 2;
        requested.max_scale_width = sized ? 1280 : 0;
        requested.max_scale_height = sized ? 720 : 0;
        EXPECT_EQ(settings_.negotiateConfigFps(requested, 60), 3u);
        EXPECT_EQ(requested.chroma_sampling, sized ? 3u : 1u) << sized;
        EXPECT_EQ(requested.codec, sized ? 2u : 1u) << sized;
    }
    VideoCaptureConfig negative;
    negative.chroma_sampling = 1;
    negative.codec = 1;
    settings_.negotiateConfigFps(negative, -5);
    EXPECT_EQ(negative.fps, 30) << "a negative rate is negotiated as no rate: the default one";
}

// With no capability to negotiate against, a controller's request leaves
// the size it had alone.
TEST_F(CaptureSettingsTest, ARequestWithoutCapabilitiesKeepsTheSize) {
    VideoCaptureConfig& config = settings_.currentConfig();
    config.max_scale_width = 1280;
    config.max_scale_height = 720;
    qz_pb::CaptureParams params;
    params.set_fps(qz_pb::FPS(3));
    settings_.applyCaptureParams(params);
    EXPECT_EQ(std::make_pair(config.max_scale_width, config.max_scale_height), std::make_pair(1280u, 720u));
}

TEST_F(CaptureSettingsTest, TrueColourSamplesInBetweenRestartTheChromaErrorCount) {
    foundation::ConnectionStatistics stats;
    stats.requestChromaSampling = 3;
    stats.chromaSampling = 3;
    for (int i = 0; i < 10; ++i) settings_.reportChromaSamplingError(stats);
    stats.chromaSampling = 1;
    settings_.reportChromaSamplingError(stats);
    EXPECT_FALSE(settings_.chromaErrorReported()) << "the tenth 4:4:4 sample restarted the count";
}

// A sample that leaves out the sampling it streams with says nothing of it:
// however long 4:4:4 has been asked for, no error is raised from it.
TEST_F(CaptureSettingsTest, SamplesWithoutTheirChromaSamplingRaiseNoChromaError) {
    foundation::ConnectionStatistics stats;
    stats.requestChromaSampling = 3;
    for (int i = 0; i < 20; ++i) settings_.reportChromaSamplingError(stats);
    EXPECT_FALSE(settings_.chromaErrorReported());
}

TEST_F(CaptureSettingsTest, CapabilitiesWithoutARateOrOfAnotherKindLowerNothing) {
    combine(R"({"h264":[{"width":1920,"height":1080,"chroma_sampling":1}]})",
            {{1, 1920, 1080, 0, 1}, {2, 1280, 720, 30, 1}, {1, 1280, 720, 30, 3}});
    EXPECT_EQ(settings_.combinedCapabilities(), (Caps{{1, 1920, 1080, 0, 1}}))
        << "another codec or chroma combines with nothing";
    shared::streaming::ScreenSource screen;
    screen.fps = 60;
    int fps = 60;
    bool degraded = false;
    ASSERT_TRUE(settings_.adjustFpsForScreen(&screen, fps, &degraded));
    EXPECT_EQ(fps, 60);
    EXPECT_FALSE(degraded);
    fps = 144;
    ASSERT_TRUE(settings_.adjustFpsForScreen(&screen, fps));
    EXPECT_EQ(fps, 60) << "snapped to the screen without a flag to set";
}

}  // namespace
}  // namespace host
