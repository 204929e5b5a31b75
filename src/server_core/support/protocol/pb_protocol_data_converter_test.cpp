#include "server_core/support/protocol/pb_protocol_data_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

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
    screen.resolutions = {{0, 0, 3840, 2160, 1920, 1080}};
    screen.identity.displayName = L"Écran";
    screen.identity.dpis = {100, 200};
    screen.identity.currentDpi = 150;
    screen.identity.recommendedDpi = 175;
    screen.videoTrackIndex = 3;
    screen.resolutionType = 7;
    const qz_pb::Screen out = pbConvertToScreen(screen);
    EXPECT_EQ(out.id(), 7);
    EXPECT_EQ(out.fps(), 60);
    EXPECT_TRUE(out.is_primary_screen());
    EXPECT_EQ(out.video_track_index(), 3);
    EXPECT_EQ(out.dpi_scale().current_dpi(), 150);
    EXPECT_EQ(out.dpi_scale().recommended_dpi(), 175);
    EXPECT_EQ(out.current_resolution().left(), 1920);
    EXPECT_EQ(out.current_resolution().width(), 3840);
    EXPECT_EQ(out.current_resolution().height(), 2160);
    EXPECT_EQ(out.init_resolution().width(), 1280);
    EXPECT_EQ(out.resolutions(0).pixel_height(), 1080) << "a listed mode keeps its own pixel size";
    EXPECT_EQ(out.resolutions(0).pixel_width(), 1920);
    EXPECT_DOUBLE_EQ(out.dpr(), 2.0);
    EXPECT_EQ(out.display_name(), "\xC3\x89" "cran");
    EXPECT_EQ(out.resolution_type(), qz_pb::ChooseType_FOLLOW_REMOTE);
    EXPECT_EQ(out.screen_type(), qz_pb::ScreenType_Physics);
    EXPECT_EQ(out.current_resolution().pixel_width(), 3840) << "pixel size repeats the size";
    EXPECT_EQ(out.init_resolution().pixel_height(), 720);
    EXPECT_EQ(out.resolutions(0).width(), 3840);
    ASSERT_EQ(out.dpi_scale().dpis_size(), 2);
    EXPECT_EQ(out.dpi_scale().dpis(1), 200);

    screen.current.pixelWidth = 0;
    screen.identity.currentDpi = 125;
    screen.identity.displayName = std::wstring(1, wchar_t(0xD800));
    screen.isPrimary = false;
    screen.isVirtual = true;
    screen.resolutionType = 4;
    const qz_pb::Screen scaled = pbConvertToScreen(screen);
    EXPECT_DOUBLE_EQ(scaled.dpr(), 1.25);
    EXPECT_EQ(scaled.screen_type(), qz_pb::ScreenType_Virtual);
    EXPECT_EQ(scaled.resolution_type(), qz_pb::ChooseType_RESOLUTION);
    EXPECT_EQ(scaled.display_name(), "") << "a name that is not text is left out";
    EXPECT_FALSE(scaled.is_primary_screen());
    screen.current.width = 0;
    screen.current.pixelWidth = 1920;
    EXPECT_DOUBLE_EQ(pbConvertToScreen(screen).dpr(), 1.25) << "no size: the dpi gives the ratio";
    screen.isSuperScreen = true;
    EXPECT_EQ(pbConvertToScreen(screen).screen_type(), qz_pb::ScreenType_Super);
    const std::pair<int, qz_pb::ChooseResolutionType> types[] = {{1, qz_pb::ChooseType_FOLLOW_REMOTE},
                                                                 {2, qz_pb::ChooseType_FOLLOW_LOCAL},
                                                                 {5, qz_pb::ChooseType_FOLLOW_REMOTE}};
    for (auto [in, out] : types) {
        screen.resolutionType = in;
        EXPECT_EQ(pbConvertToScreen(screen).resolution_type(), out) << in;
    }

    const qz_pb::ScreenSources list = pbConvertToScreenSources({screen, screen}, 7);
    EXPECT_EQ(list.screens_size(), 2);
    EXPECT_EQ(list.current_screen_id(), 7);
}

// The size ratio holds down to a one pixel wide screen; a zero on either
// side falls back to the dpi.
TEST(PbConverter, PixelRatioNeedsBothWidthsAndFallsBackToTheDpi) {
    struct Row {
        int width;
        int pixelWidth;
        double dpr;
    };
    const Row rows[] = {{1, 1, 1.0}, {3, 2, 1.5}, {0, 1, 1.25}, {1, 0, 1.25}, {0, 0, 1.25}};
    shared::streaming::ScreenSource screen;
    screen.identity.currentDpi = 125;
    for (const Row& row : rows) {
        screen.current.width = row.width;
        screen.current.pixelWidth = row.pixelWidth;
        EXPECT_DOUBLE_EQ(pbConvertToScreen(screen).dpr(), row.dpr) << row.width << "/" << row.pixelWidth;
    }
}

// Every value of each enumeration and one past each end: a case dropped
// from a switch or a range end moved by one changes a row.
TEST(PbConverter, EnumerationTables) {
    using Row = std::pair<long long, int>;
    struct Table {
        const char* name;
        int (*convert)(long long);
        std::vector<Row> rows;
    };
    const Table tables[] = {
        {"pbReadFps", [](long long v) { return pbReadFps(static_cast<qz_pb::FPS>(v)); },
         {{-1, 30}, {0, 0}, {1, 30}, {2, 60}, {3, 90}, {4, 144}, {5, 30}}},
        {"pbReadVideoQuality", [](long long v) { return pbReadVideoQuality(static_cast<qz_pb::VideoQuality>(v)); },
         {{-1, 2}, {0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {6, 5}, {7, 2}}},
        {"pbConvertToVideoQuality",
         [](long long v) { return int(pbConvertToVideoQuality(static_cast<std::uint32_t>(v))); },
         {{0, 5}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 0}, {0xFFFFFFFFll, 0}}},
        {"pbReadClientType", [](long long v) { return pbReadClientType(static_cast<qz_pb::ClientType>(v)); },
         {{-1, -1}, {0, -1}, {1, 0}, {2, 2}, {3, 3}, {4, 1}, {5, 5}, {6, -1}}},
        {"pbReadCaptureConfigClientType",
         [](long long v) { return pbReadCaptureConfigClientType(static_cast<qz_pb::CaptureConfig::ClientType>(v)); },
         {{-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, -1}, {5, 5}, {6, -1}}},
        {"pbReadCaptureConfigQuality",
         [](long long v) { return pbReadCaptureConfigQuality(static_cast<qz_pb::CaptureConfig::FrameQuality>(v)); },
         {{-1, 2}, {0, 2}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {6, 2}}},
        {"pbReadCaptureConfigFps",
         [](long long v) { return pbReadCaptureConfigFps(static_cast<qz_pb::CaptureConfig::FPSValue>(v)); },
         {{-1, 30}, {0, 30}, {1, 60}, {2, 90}, {3, 144}, {4, 30}, {9, 30}}},
        {"pbReadChormaSampling", [](long long v) { return pbReadChormaSampling(static_cast<qz_pb::ChromaFormat>(v)); },
         {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 1}}},
        {"pbReadCodecType", [](long long v) { return pbReadCodecType(static_cast<qz_pb::CodecType>(v)); },
         {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 0}}},
        {"pbReadAutoFrameQuality",
         [](long long v) { return pbReadAutoFrameQuality(static_cast<qz_pb::VideoQuality>(v)); },
         {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 2}, {6, 2}}},
        {"pbConvertToFps", [](long long v) { return int(pbConvertToFps(static_cast<std::int32_t>(v))); },
         {{0, qz_pb::FPS_60}, {29, qz_pb::FPS_60}, {30, qz_pb::FPS_30}, {45, qz_pb::FPS_60}, {60, qz_pb::FPS_60},
          {90, qz_pb::FPS_90}, {144, qz_pb::FPS_144}, {145, qz_pb::FPS_60}}},
        {"pbReadOrientation", [](long long v) { return int(pbReadOrientation(static_cast<std::uint64_t>(v))); },
         {{0, qz_pb::SO_LANDSCAPE}, {1, qz_pb::SO_PORTRAIT}, {2, qz_pb::SO_LANDSCAPE}, {3, qz_pb::SO_PORTRAIT},
          {4, qz_pb::SO_LANDSCAPE}, {5, qz_pb::SO_LANDSCAPE}}},
        {"pbConvertToChooseResolutionType",
         [](long long v) { return int(pbConvertToChooseResolutionType(static_cast<std::uint32_t>(v))); },
         {{0, qz_pb::ChooseType_FOLLOW_REMOTE}, {1, qz_pb::ChooseType_FOLLOW_REMOTE},
          {2, qz_pb::ChooseType_FOLLOW_LOCAL}, {3, qz_pb::ChooseType_FOLLOW_REMOTE},
          {4, qz_pb::ChooseType_RESOLUTION}, {5, qz_pb::ChooseType_FOLLOW_REMOTE}}},
    };
    for (const Table& table : tables) {
        for (auto [in, out] : table.rows) EXPECT_EQ(table.convert(in), out) << table.name << "(" << in << ")";
    }
}

TEST(PbConverter, CaptureSettingSyncCarriesEveryField) {
    const qz_pb::CaptureSettingSync sync =
        pbConvertToCaptureSettingSync({60, 0, 8000, 3}, {4, 1920, 1080, 125}, 144, 1);
    EXPECT_EQ(sync.fps(), qz_pb::FPS_144) << "the rate sent, not the setting";
    EXPECT_EQ(sync.frame_quality(), qz_pb::VideoQuality_Auto);
    EXPECT_EQ(sync.chroma_format(), qz_pb::ChromaFormat_444);
    EXPECT_EQ(sync.max_custom_bitrate(), 8000);
    EXPECT_EQ(sync.resolution_width(), 1920);
    EXPECT_EQ(sync.resolution_height(), 1080);
    EXPECT_EQ(sync.resolution_type(), qz_pb::ChooseType_RESOLUTION);
    EXPECT_EQ(sync.screen_orientation(), qz_pb::SO_PORTRAIT);
    EXPECT_EQ(sync.dpi_scale(), 125);
    const qz_pb::CaptureSettingSync other = pbConvertToCaptureSettingSync({30, 4, 0, 2}, {2, 800, 600, 100}, 30, 2);
    EXPECT_EQ(other.fps(), qz_pb::FPS_30);
    EXPECT_EQ(other.frame_quality(), qz_pb::VideoQuality_Bluray);
    EXPECT_EQ(other.chroma_format(), qz_pb::ChromaFormat_420) << "only 4:4:4 is announced as such";
    EXPECT_EQ(other.resolution_type(), qz_pb::ChooseType_FOLLOW_LOCAL);
    EXPECT_EQ(other.screen_orientation(), qz_pb::SO_LANDSCAPE);
}

TEST(PbConverter, RequestIdsAreCopiedAndNullTargetsIgnored) {
    qz_pb::RequestHeader request;
    request.set_request_id(41);
    qz_pb::ResponseHeader response;
    pbCopyRequestId(response, request);
    EXPECT_EQ(response.request_id(), 41);
    qz_pb::RpcRequest rpcRequest;
    pbSetRequestId(&rpcRequest, 7);
    EXPECT_EQ(rpcRequest.request_header().request_id(), 7);
    qz_pb::RpcResponse rpcResponse;
    pbSetResponseId(&rpcResponse, 8);
    EXPECT_EQ(rpcResponse.response_header().request_id(), 8);
    pbSetRequestId(nullptr, 1);
    pbSetResponseId(nullptr, 1);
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
    options.add_decoder_cap_list()->set_resolution_height(1080);  // no width: dropped
    qz_pb::DecoderCap* last = options.add_decoder_cap_list();
    last->set_resolution_width(640);
    last->set_resolution_height(480);
    last->set_chroma_format(qz_pb::ChromaFormat_444);
    last->set_fps(30);
    std::vector<DecoderCapability> caps{{9, 9, 9, 9, 9}};
    pbReadDecoderCaps(options, caps);
    ASSERT_EQ(caps.size(), std::size(buckets) + 1);
    for (std::size_t i = 0; i < std::size(buckets); ++i) {
        EXPECT_EQ(caps[i].fps, buckets[i].second) << buckets[i].first;
        EXPECT_EQ(caps[i].codec, 2);
        EXPECT_EQ(caps[i].width, 1920u);
        EXPECT_EQ(caps[i].height, 1080u);
        EXPECT_EQ(caps[i].chromaSampling, 1);
    }
    EXPECT_EQ(caps.back().codec, 0);
    EXPECT_EQ(caps.back().width, 640u);
    EXPECT_EQ(caps.back().height, 480u);
    EXPECT_EQ(caps.back().chromaSampling, 3);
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
        {R"({"action":"text_input","content":5})", false, "JSON field 'content' is not a string", 0},
        {R"({"action":"combination_keys_press"})", false, "JSON field 'input_keys' is missing", 0},
        // A number is read as its text, which is no list.
        {R"({"action":"combination_keys_press","input_keys":5})", false, "JSON root is not an array", 0},
        {R"({"action":"combination_keys_press","input_keys":"[{\"input_device\":\"keyboard\"}]"})", false,
         "JSON field 'input_code' is missing", 0},
        {R"({"action":"combination_keys_press","input_keys":"[{\"input_code\":3}]"})", false,
         "JSON field 'input_device' is missing", 0},
        {R"({"action":"combination_keys_release","input_keys":"[{\"input_device\":7,\"input_code\":3}]"})",
         true, "combination_keys_release", 1},
        {R"({"content":"x"})", false, "JSON field 'action' is missing", 0},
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
