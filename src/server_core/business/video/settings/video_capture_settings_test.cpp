#include "server_core/business/video/settings/video_capture_settings.h"

#include <gtest/gtest.h>

#include "server_core/business/video/video_test_fakes.h"
#include "server_core/foundation/streaming_events.h"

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
        {"codec value not an array", R"({"h264":{}})", {}},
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
        {"element not an object skipped", R"({"h264":[7,{"height":1},{"width":2,"height":2,"chroma_sampling":2}]})",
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
    EXPECT_EQ(params.fps, 30);
    EXPECT_EQ(params.maxCustomBitrate, 8000u);
    EXPECT_EQ(params.highestQuality, 4);
    EXPECT_EQ(params.maxBitrate, 500'000'000u);
    EXPECT_EQ(params.videoTrackIndex, 1u);
    EXPECT_TRUE(params.cursorCapture);
    config.frame_quality = 3;
    config.codec = 7;
    params = settings_.buildCaptureParams(60, 0, false, std::nullopt);
    EXPECT_EQ(params.startupQuality, 2);
    EXPECT_EQ(params.codec, 2);
    EXPECT_EQ(params.maxBitrate, 0u);
}

}  // namespace
}  // namespace host
