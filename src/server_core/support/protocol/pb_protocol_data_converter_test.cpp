#include "server_core/support/protocol/pb_protocol_data_converter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "utils/log/log_test_util.h"

namespace support::protocol {
namespace {

TEST(PbConverter, ScreenRecordBecomesProtocolScreen) {
    shared::streaming::ScreenSource screen;
    screen.id = 7;
    screen.fps = 60;
    screen.isPrimary = true;
    screen.current = {1920, 0, 3840, 2160, 1920, 1080};
    screen.initial = {0, 0, 1280, 720, 9, 9};
    screen.resolutions = {{0, 0, 3840, 2160, 3840, 2160}};
    screen.identity.displayName = L"Écran";
    screen.identity.dpis = {100, 200};
    screen.resolutionType = 7;
    const qz_pb::Screen out = pbConvertToScreen(screen);
    EXPECT_EQ(out.id(), 7);
    EXPECT_DOUBLE_EQ(out.dpr(), 2.0);
    EXPECT_EQ(out.display_name(), "\xC3\x89" "cran");
    EXPECT_EQ(out.resolution_type(), qz_pb::ChooseType_FOLLOW_REMOTE);
    EXPECT_EQ(out.screen_type(), qz_pb::ScreenType_Physics);
    EXPECT_EQ(out.current_resolution().pixel_width(), 3840) << "pixel size repeats the size";
    EXPECT_EQ(out.init_resolution().pixel_height(), 720);
    EXPECT_EQ(out.resolutions(0).pixel_width(), 3840);
    EXPECT_EQ(out.dpi_scale().dpis_size(), 2);

    screen.current.pixelWidth = 0;
    screen.identity.currentDpi = 125;
    screen.isVirtual = true;
    screen.resolutionType = 4;
    const qz_pb::Screen scaled = pbConvertToScreen(screen);
    EXPECT_DOUBLE_EQ(scaled.dpr(), 1.25);
    EXPECT_EQ(scaled.screen_type(), qz_pb::ScreenType_Virtual);
    EXPECT_EQ(scaled.resolution_type(), qz_pb::ChooseType_RESOLUTION);
    screen.isSuperScreen = true;
    EXPECT_EQ(pbConvertToScreen(screen).screen_type(), qz_pb::ScreenType_Super);

    const qz_pb::ScreenSources list = pbConvertToScreenSources({screen, screen}, 7);
    EXPECT_EQ(list.screens_size(), 2);
    EXPECT_EQ(list.current_screen_id(), 7);
}

TEST(PbConverter, EnumerationTables) {
    const std::pair<int, int> fps[] = {{0, 0}, {1, 30}, {2, 60}, {3, 90}, {4, 144}, {5, 30}, {-1, 30}};
    for (auto [in, out] : fps) EXPECT_EQ(pbReadFps(static_cast<qz_pb::FPS>(in)), out) << in;
    const std::pair<int, int> quality[] = {{0, 2}, {1, 1}, {5, 0}, {6, 5}, {7, 2}};
    for (auto [in, out] : quality) EXPECT_EQ(pbReadVideoQuality(static_cast<qz_pb::VideoQuality>(in)), out) << in;
    const std::pair<unsigned, int> toQuality[] = {{0, 5}, {2, 2}, {5, 6}, {6, 0}, {0xFFFFFFFFu, 0}};
    for (auto [in, out] : toQuality) EXPECT_EQ(pbConvertToVideoQuality(in), out) << in;
    const std::pair<int, int> client[] = {{0, -1}, {1, 0}, {4, 1}, {5, 5}, {6, -1}};
    for (auto [in, out] : client) EXPECT_EQ(pbReadClientType(static_cast<qz_pb::ClientType>(in)), out) << in;
    const std::pair<int, int> configClient[] = {{0, 0}, {1, 1}, {4, -1}, {5, 5}, {6, -1}, {-1, -1}};
    for (auto [in, out] : configClient) {
        EXPECT_EQ(pbReadCaptureConfigClientType(static_cast<qz_pb::CaptureConfig::ClientType>(in)), out) << in;
    }
    const std::pair<int, int> configQuality[] = {{0, 2}, {1, 1}, {4, 4}, {5, 0}, {6, 2}};
    for (auto [in, out] : configQuality) {
        EXPECT_EQ(pbReadCaptureConfigQuality(static_cast<qz_pb::CaptureConfig::FrameQuality>(in)), out) << in;
    }
    EXPECT_EQ(pbReadCaptureConfigFps(static_cast<qz_pb::CaptureConfig::FPSValue>(3)), 144);
    EXPECT_EQ(pbReadCaptureConfigFps(static_cast<qz_pb::CaptureConfig::FPSValue>(9)), 30);
    EXPECT_EQ(pbReadChormaSampling(static_cast<qz_pb::ChromaFormat>(0)), 1);
    EXPECT_EQ(pbReadChormaSampling(static_cast<qz_pb::ChromaFormat>(4)), 4);
    EXPECT_EQ(pbReadChormaSampling(static_cast<qz_pb::ChromaFormat>(5)), 1);
    EXPECT_EQ(pbReadAutoFrameQuality(qz_pb::VideoQuality_Bluray), 4);
    EXPECT_EQ(pbReadAutoFrameQuality(qz_pb::VideoQuality_Fast), 2);
    EXPECT_EQ(pbConvertToFps(90), qz_pb::FPS_90);
    EXPECT_EQ(pbConvertToFps(45), qz_pb::FPS_60);
    EXPECT_EQ(pbReadOrientation(3), qz_pb::SO_PORTRAIT);
    EXPECT_EQ(pbReadOrientation(4), qz_pb::SO_LANDSCAPE);
    EXPECT_EQ(pbConvertToChooseResolutionType(1), qz_pb::ChooseType_FOLLOW_REMOTE);

    const qz_pb::CaptureSettingSync sync =
        pbConvertToCaptureSettingSync({60, 0, 8000, 3}, {4, 1920, 1080, 125}, 144, 1);
    EXPECT_EQ(sync.fps(), qz_pb::FPS_144);
    EXPECT_EQ(sync.frame_quality(), qz_pb::VideoQuality_Auto);
    EXPECT_EQ(sync.chroma_format(), qz_pb::ChromaFormat_444);
    EXPECT_EQ(sync.screen_orientation(), qz_pb::SO_PORTRAIT);
    EXPECT_EQ(sync.dpi_scale(), 125);
}

TEST(PbConverter, DecoderCapabilitiesBucketTheFrameRate) {
    qz_pb::ConnectOptions options;
    const std::pair<int, int> buckets[] = {{44, 30}, {45, 60}, {74, 60}, {75, 90}, {116, 90}, {117, 144}, {-1, 144}};
    for (auto [fps, bucket] : buckets) {
        qz_pb::DecoderCap* cap = options.add_decoder_cap_list();
        cap->set_fps(fps);
        cap->set_codec_type(qz_pb::CodecType_H265);
        cap->set_resolution_width(1920);
        cap->set_resolution_height(1080);
    }
    options.add_decoder_cap_list()->set_resolution_width(1920);  // no height: dropped
    std::vector<DecoderCapability> caps{{9, 9, 9, 9, 9}};
    pbReadDecoderCaps(options, caps);
    ASSERT_EQ(caps.size(), std::size(buckets));
    for (std::size_t i = 0; i < caps.size(); ++i) {
        EXPECT_EQ(caps[i].fps, buckets[i].second) << buckets[i].first;
        EXPECT_EQ(caps[i].codec, 2);
        EXPECT_EQ(caps[i].chromaSampling, 1);
    }
}

TEST(PbConverter, DecoderCapabilitiesAreBoundedWithOneLineForTheRest) {
    struct Case {
        const char* name;
        int listed;
        std::size_t kept;
        bool truncated;
    } cases[] = {
        {"as many as are read", kMaxDecoderCaps, std::size_t(kMaxDecoderCaps), false},
        {"one more", kMaxDecoderCaps + 1, std::size_t(kMaxDecoderCaps), true},
        {"the most a small message holds", 500000, std::size_t(kMaxDecoderCaps), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qz_pb::ConnectOptions options;
        for (int i = 0; i < c.listed; ++i) {
            qz_pb::DecoderCap* cap = options.add_decoder_cap_list();
            cap->set_resolution_width(1920 + i);
            cap->set_resolution_height(1080);
        }
        std::vector<DecoderCapability> caps;
        orvo_test::StderrCapture capture;
        pbReadDecoderCaps(options, caps);
        const std::string log = capture.finish();
        ASSERT_EQ(caps.size(), c.kept);
        EXPECT_EQ(caps.back().width, 1920u + c.kept - 1) << "the first ones are kept, in order";
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(c.kept + (c.truncated ? 1 : 0)));
        EXPECT_EQ(log.find("decoder_caps result=truncated count=" + std::to_string(c.listed)) != std::string::npos,
                  c.truncated);
    }
}

TEST(PbConverter, InputCommands) {
    struct Case {
        const char* json;
        bool ok;
        const char* errorOrAction;
        std::size_t keys;
    };
    const Case cases[] = {
        {R"({"action":"text_input","content":""})", true, "text_input", 0},
        {R"({"action":"text_input","content":"a\u0000b"})", false, "JSON field 'content' is not valid UTF-8 text", 0},
        {"{\"action\":\"text_input\",\"content\":\"caf\xC3\xA9\"}", true, "text_input", 0},
        // Bytes that are not UTF-8 are refused by the parser before the content is read.
        {"{\"action\":\"text_input\",\"content\":\"caf\xC3\"}", false, "Failed to parse JSON", 0},
        {R"({"action":"text_input"})", false, "JSON field 'content' is missing", 0},
        {R"({"action":"combination_keys_press","input_keys":[]})", false,
         "JSON field 'input_keys' is not a string", 0},
        {R"({"action":"combination_keys_press","input_keys":""})", true, "combination_keys_press", 0},
        {R"({"action":"combination_keys_press","input_keys":"[null,{\"input_device\":\"keyboard\",\"input_code\":\"42\"},{\"input_device\":\"mouse\",\"input_code\":42.9}]"})",
         true, "combination_keys_press", 2},
        {R"({"action":"combination_keys_release","input_keys":"[{\"input_device\":\"keyboard\",\"input_code\":2147483648}]"})",
         false, "JSON field 'input_code' is outside the target integer range", 0},
        {R"({"action":"combination_keys_release","input_keys":"[1]"})", false,
         "JSON combination key item is not an object", 0},
        {R"({"action":"whatever"})", true, "whatever", 0},
        {nullptr, true, "combination_keys_press", kMaxCombinationKeys},
        {nullptr, false, "JSON combination key list is too long", kMaxCombinationKeys + 1},
        {nullptr, false, "JSON combination key list is too long", 90000},
        {R"({"action":3})", false, "JSON field 'action' is not a string", 0},
        {R"([1])", false, "JSON root is not an object", 0},
    };
    // A combination of `count` keys, or nulls past the limit: those too are counted.
    auto combination = [](std::size_t count) {
        std::string keys;
        for (std::size_t i = 0; i < count; ++i) {
            keys += i == 0 ? "[" : ",";
            keys += i < kMaxCombinationKeys ? R"({\"input_device\":\"keyboard\",\"input_code\":17})" : "null";
        }
        return R"({"action":"combination_keys_press","input_keys":")" + keys + R"(]"})";
    };
    for (const Case& row : cases) {
        const std::string json = row.json ? std::string(row.json) : combination(row.keys);
        Case c = row;
        c.json = json.c_str();
        if (row.json == nullptr && !row.ok) c.keys = 0;
        InputCommand command;
        std::string error;
        EXPECT_EQ(parseInputCommand(c.json, command, error), c.ok) << json.substr(0, 200);
        EXPECT_EQ(c.ok ? command.action : error, c.errorOrAction) << json.substr(0, 200);
        EXPECT_EQ(command.keys.size(), c.keys) << json.substr(0, 200);
        if (c.keys == 2) {
            EXPECT_EQ(command.keys[0].inputCode, 42);
            EXPECT_EQ(command.keys[1].inputCode, 42);
            EXPECT_EQ(command.keys[1].inputDevice, "mouse");
        }
    }
}

}  // namespace
}  // namespace support::protocol
