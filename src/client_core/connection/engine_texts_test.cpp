#include "client_core/connection/engine_texts.h"

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace {

struct Cap {
    int32_t codec;
    int32_t width;
    int32_t height;
    int32_t chroma;
    bool operator==(const Cap&) const = default;
};

std::vector<Cap> summary(const std::vector<qz_pb::DecoderCap>& list) {
    std::vector<Cap> out;
    for (const auto& cap : list) {
        out.push_back({cap.codec_type(), cap.resolution_width(), cap.resolution_height(), cap.chroma_format()});
    }
    return out;
}

TEST(DecoderCapabilitiesTest, ParsesBothCodecsAndTheTrueColourFlag) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<Cap> caps;  // what the list holds afterwards, also on failure
        bool trueColor;
        const char* reason;  // logged on failure
    };
    const std::vector<Case> cases = {
        {"H264 only",
         R"({"H264":[{"width":1920,"height":1080,"chroma_sampling":1}]})",
         true,
         {{1, 1920, 1080, 1}},
         false,
         nullptr},
        {"both, 4:4:4 in H265",
         R"({"H264":[{"width":640,"height":480,"chroma_sampling":1}],"H265":[{"width":3840,"height":2160,"chroma_sampling":3}]})",
         true,
         {{1, 640, 480, 1}, {2, 3840, 2160, 3}},
         true,
         nullptr},
        {"H265 null", R"({"H264":[],"H265":null})", true, {}, false, nullptr},
        {"width 0 skipped, chroma 7 kept as 0",
         R"({"H264":[{"width":0,"height":1080,"chroma_sampling":3},{"width":"800","height":600,"chroma_sampling":7}]})",
         true,
         {{1, 800, 600, 0}},
         false,
         nullptr},
        {"each chroma format kept, its neighbours read as unknown",
         R"({"H264":[{"width":1,"height":2,"chroma_sampling":0},{"width":3,"height":4,"chroma_sampling":2},)"
         R"({"width":5,"height":6,"chroma_sampling":4},{"width":7,"height":8,"chroma_sampling":5},)"
         R"({"width":9,"height":10,"chroma_sampling":-1}]})",
         true,
         {{1, 1, 2, 0}, {1, 3, 4, 2}, {1, 5, 6, 4}, {1, 7, 8, 0}, {1, 9, 10, 0}},
         false,
         nullptr},
        {"height 0 and negative sizes skipped, 1 x 1 kept",
         R"({"H264":[{"width":8,"height":0,"chroma_sampling":3},{"width":-8,"height":8,"chroma_sampling":3},)"
         R"({"width":8,"height":-1,"chroma_sampling":3},{"width":1,"height":1,"chroma_sampling":1}]})",
         true,
         {{1, 1, 1, 1}},
         false,
         nullptr},
        {"H264 item without chroma", R"({"H264":[{"width":5,"height":5}]})", false, {}, false, "invalid_h264_item"},
        {"H264 item without width",
         R"({"H264":[{"height":5,"chroma_sampling":1}]})",
         false,
         {},
         false,
         "invalid_h264_item"},
        {"H264 null", R"({"H264":null,"H265":[]})", false, {}, false, "invalid_h264"},
        {"H264 an object", R"({"H264":{},"H265":[]})", false, {}, false, "invalid_h264"},
        {"not JSON", "{\"H264\":", false, {}, false, "invalid_json"},
        {"H264 missing", R"({"H265":[]})", false, {}, false, "invalid_h264"},
        {"H264 item not an object", R"({"H264":[5]})", false, {}, false, "invalid_h264_item"},
        {"H264 item without height",
         R"({"H264":[{"width":5,"chroma_sampling":1}]})",
         false,
         {},
         false,
         "invalid_h264_item"},
        {"width beyond 32 bits",
         R"({"H264":[{"width":4294967296,"height":5,"chroma_sampling":1}]})",
         false,
         {},
         false,
         "invalid_h264_item"},
        {"H265 an object",
         R"({"H264":[{"width":8,"height":8,"chroma_sampling":3}],"H265":{}})",
         false,
         {{1, 8, 8, 3}},
         true,
         "invalid_h265"},
        {"bad H265 item after a 4:4:4 one",
         R"({"H264":[],"H265":[{"width":8,"height":8,"chroma_sampling":3},{"width":true}]})",
         false,
         {{2, 8, 8, 3}},
         true,
         "invalid_h265_item"},
    };
    for (const Case& c : cases) {
        std::vector<qz_pb::DecoderCap> list;
        bool trueColor = true;  // cleared by every parse
        orvo_test::StderrCapture log;
        EXPECT_EQ(parseDecoderCapabilities(c.text, 75, list, trueColor), c.ok) << c.name;
        const std::string logged = log.finish();
        EXPECT_EQ(summary(list), c.caps) << c.name;
        EXPECT_EQ(trueColor, c.trueColor) << c.name;
        for (const auto& cap : list) EXPECT_EQ(cap.fps(), 75) << c.name;
        if (c.reason) {
            EXPECT_NE(logged.find(std::string("decoder_capabilities_parse result=failed reason=") + c.reason + " "),
                      std::string::npos)
                << c.name << ": " << logged;
        }
    }
}

TEST(MediaTrackTest, AnnouncesVideoAndAudioTracksOnly) {
    struct Case {
        const char* text;
        std::optional<int32_t> video;
        std::optional<int32_t> audio;
    };
    const std::vector<Case> cases = {
        {R"({"type":"video","track_index":2})", 2, std::nullopt},
        {R"({"type":"video"})", -1, std::nullopt},
        {R"({"type":"audio","track_index":0})", std::nullopt, 0},
        {R"({"type":"video","track_index":4294967296})", std::nullopt, std::nullopt},
        {R"({"type":"video","track_index":"x"})", std::nullopt, std::nullopt},
        {R"({"type":"video","track_index":"2"})", std::nullopt, std::nullopt},
        {R"({"type":"audio","track_index":null})", std::nullopt, std::nullopt},
        {R"({"type":"data","track_index":1})", std::nullopt, std::nullopt},
        {R"({"track_index":1})", std::nullopt, std::nullopt},
        {R"(["video"])", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto event = parseMediaTrack(9, c.text);
        const auto* video = event ? std::get_if<ConnectionVideo>(&*event) : nullptr;
        const auto* audio = event ? std::get_if<ConnectionAudio>(&*event) : nullptr;
        EXPECT_EQ(video ? std::optional(video->trackIndex) : std::nullopt, c.video) << c.text;
        EXPECT_EQ(audio ? std::optional(audio->trackIndex) : std::nullopt, c.audio) << c.text;
        if (video) { EXPECT_EQ(video->handle, 9u); }
        if (audio) {
            EXPECT_EQ(audio->handle, 9u);
            EXPECT_TRUE(audio->text.empty());
        }
    }
}

}  // namespace
