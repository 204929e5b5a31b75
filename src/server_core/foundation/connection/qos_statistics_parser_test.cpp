#include "server_core/foundation/connection/qos_statistics_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace host {
namespace {

TEST(QosStatisticsParserTest, TableOfSamples) {
    struct Case {
        std::string json;
        QosParseResult result;
    } cases[] = {
        {R"({"media_streams":[]})", QosParseResult::Ok},
        {R"({"max_fps":"30","media_streams":[{"video_track_index":1,"capture_impl":"xshm"}]})", QosParseResult::Ok},
        {R"({"current_delay":5})", QosParseResult::InvalidField},
        {R"({"chroma_sampling":4294967296,"media_streams":[]})", QosParseResult::InvalidField},
        {R"({"media_streams":{}})", QosParseResult::InvalidField},
        {R"({"media_streams":[1]})", QosParseResult::InvalidStreamItem},
        {R"({"media_streams":[{"video_track_index":"x"}]})", QosParseResult::InvalidField},
        {"[]", QosParseResult::InvalidPayload},
        {"{", QosParseResult::InvalidPayload},
    };
    for (const Case& c : cases) {
        foundation::ConnectionStatistics out;
        EXPECT_EQ(parseQosStatistics(c.json, out), c.result) << c.json;
    }
}

TEST(QosStatisticsParserTest, ReadsFieldsLenientlyAndKeepsDefaults) {
    foundation::ConnectionStatistics out;
    ASSERT_EQ(parseQosStatistics(R"({"max_fps":"30","remote_ip":"10.0.0.2","auto_frame_quality":3,
        "media_streams":[{"video_track_index":2,"capture_impl":null}]})",
                                 out),
              QosParseResult::Ok);
    EXPECT_DOUBLE_EQ(out.maxFps, 30.0);
    EXPECT_EQ(out.remoteIp, L"10.0.0.2");
    EXPECT_EQ(out.autoFrameQuality, 3);
    EXPECT_EQ(out.probeBps, ~uint64_t(0));
    ASSERT_EQ(out.mediaStreams.size(), 1u);
    EXPECT_EQ(out.mediaStreams[0].videoTrackIndex, 2);
    EXPECT_TRUE(out.mediaStreams[0].captureImpl.empty());
}

}  // namespace
}  // namespace host
