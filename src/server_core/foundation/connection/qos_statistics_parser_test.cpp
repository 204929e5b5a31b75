/*
 * Pins down the parser's result codes, its defaults and the mapping from key to field. The first
 * test runs small samples against the expected code, the second looks at the values of one mixed
 * sample, and the last two cover the top-level keys one by one, once with good values and once
 * with bad ones.
 */
#include "server_core/foundation/connection/qos_statistics_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

TEST(QosStatisticsParserTest, TableOfSamples) {
    // Each failing sample has one fault, so the code can be traced to it. 4294967296 is 2^32, one
    // more than 32 bits can hold, and -1 cannot go into the unsigned probe_bps. An object in place
    // of the stream array counts as a bad field, while a number inside the array is a bad item.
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
        {R"({"media_streams":[{"capture_impl":[]}]})", QosParseResult::InvalidField},
        {R"({"media_streams":[{"video_track_index":null,"capture_impl":null}]})", QosParseResult::Ok},
        {R"({"probe_bps":-1,"media_streams":[]})", QosParseResult::InvalidField},
        {"[]", QosParseResult::InvalidPayload},
        {"{", QosParseResult::InvalidPayload},
    };
    for (const Case& c : cases) {
        // A new record per sample, because the parser appends streams to what it is given.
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
    // The sample holds the string "30", which lenient reading converts to a number.
    EXPECT_DOUBLE_EQ(out.maxFps, 30.0);
    EXPECT_EQ(out.remoteIp, L"10.0.0.2");
    EXPECT_EQ(out.autoFrameQuality, 3);
    // The sample has no probe_bps, so the field keeps its default with all 64 bits set, which
    // cannot be confused with a measured 0.
    EXPECT_EQ(out.probeBps, ~uint64_t(0));
    EXPECT_EQ(out.chromaSampling, 0) << "a sample without it names no sampling";
    // ASSERT rather than EXPECT: the lines below index element 0 and must not run on an empty
    // vector.
    ASSERT_EQ(out.mediaStreams.size(), 1u);
    EXPECT_EQ(out.mediaStreams[0].videoTrackIndex, 2);
    EXPECT_TRUE(out.mediaStreams[0].captureImpl.empty());
}

// Every key lands in its own field: each carries a value no other has.
TEST(QosStatisticsParserTest, EachKeyFillsItsOwnField) {
    foundation::ConnectionStatistics s;
    ASSERT_EQ(parseQosStatistics(R"({"current_delay":1,"average_delay":2,"frame_latency":3,"max_delay":4,
        "average_fps":5,"max_fps":6,"local_ip":"l","remote_ip":"r","band_width":7,"protocol":"p",
        "candidate_type":"c","encoder":"e","encoder_impl":"ei","decoder":"d","decoder_impl":"di","codec":"k",
        "capture_impl":"ci","current_packets_lost_rate":8,"probe_bps":9,"auto_frame_quality":10,
        "fast_bitrate":11,"general_bitrate":12,"hd_bitrate":13,"bluray_bitrate":14,"chroma_sampling":15,
        "request_chroma_sampling":16,"media_streams":[]})",
                                 s),
              QosParseResult::Ok);
    // Fields are compared in groups of one type. If the keys of hd_bitrate and bluray_bitrate were
    // swapped, the integer group would read 14, 13 instead of 13, 14 and fail.
    EXPECT_EQ((std::vector<double>{s.currentDelay, s.averageDelay, s.frameLatency, s.maxDelay, s.averageFps, s.maxFps,
                                   s.bandWidth, s.packetsLostRate}),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ((std::vector<std::wstring>{s.localIp, s.remoteIp, s.protocol, s.candidateType, s.encoder, s.encoderImpl,
                                         s.decoder, s.decoderImpl, s.codec, s.captureImpl}),
              (std::vector<std::wstring>{L"l", L"r", L"p", L"c", L"e", L"ei", L"d", L"di", L"k", L"ci"}));
    EXPECT_EQ((std::vector<uint64_t>{s.probeBps, s.fastBitrate, s.generalBitrate, s.hdBitrate, s.blurayBitrate}),
              (std::vector<uint64_t>{9, 11, 12, 13, 14}));
    EXPECT_EQ((std::vector<int32_t>{s.autoFrameQuality, s.chromaSampling, s.requestChromaSampling}),
              (std::vector<int32_t>{10, 15, 16}));
}

// A value of the wrong type under any key refuses the whole sample.
TEST(QosStatisticsParserTest, AMistypedValueUnderAnyKeyIsAnInvalidField) {
    // A key added to the parser's top-level chain needs an entry here as well; nothing links the
    // two lists.
    for (const char* key :
         {"current_delay", "average_delay", "frame_latency", "max_delay", "average_fps", "max_fps", "local_ip",
          "remote_ip", "band_width", "protocol", "candidate_type", "encoder", "encoder_impl", "decoder",
          "decoder_impl", "codec", "capture_impl", "current_packets_lost_rate", "probe_bps", "auto_frame_quality",
          "fast_bitrate", "general_bitrate", "hd_bitrate", "bluray_bitrate", "chroma_sampling",
          "request_chroma_sampling"}) {
        // For max_fps this builds {"media_streams":[],"max_fps":[]}. An empty array converts to
        // neither a number nor a string, and the stream array is valid, so the failure can only
        // come from the key under test.
        const std::string json = std::string(R"({"media_streams":[],")") + key + R"(":[]})";
        foundation::ConnectionStatistics out;
        EXPECT_EQ(parseQosStatistics(json, out), QosParseResult::InvalidField) << key;
    }
}

}  // namespace
}  // namespace host
