#include "client_core/connection/statistics_parser.h"

#include <gtest/gtest.h>

#include "utils/log/log_test_util.h"

namespace {

TEST(StatisticsParserTest, ReadsOptionalMembersAndRejectsWholeReports) {
    struct Case {
        const char* name;
        const char* json;
        bool ok;
        const char* logged;
    };
    const Case cases[] = {
        {"only streams", R"({"media_streams":[]})", true, nullptr},
        {"no streams", R"({"candidate_type":"relay"})", false, "reason=invalid_media_streams handle=7"},
        {"lan as number", R"({"is_lan_connection":1,"media_streams":[]})", true, nullptr},
        {"lan as yes", R"({"is_lan_connection":"yes","media_streams":[]})", false, "reason=invalid_field handle=7"},
        {"jank too large", R"({"media_streams":[{"jank":3000000000}]})", false,
         "reason=invalid_media_field handle=7 error=JSON field 'jank' is outside the target integer range"},
        {"stream as number", R"({"media_streams":[5]})", false, "reason=invalid_media_stream_item handle=7"},
        {"not json", "{", false, "reason=invalid_json handle=7"},
        {"two bad members", R"({"local_ip":[],"network_type":{},"media_streams":[]})", false,
         "reason=invalid_field handle=7 error=JSON field 'local_ip' "},
        {"two bad stream members", R"({"media_streams":[{"codec":[],"decoder":{}}]})", false,
         "reason=invalid_media_field handle=7 error=JSON field 'codec' "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionStatistics record;
        orvo_test::StderrCapture capture;
        EXPECT_EQ(parseConnectionStatistics(7, c.json, record), c.ok);
        const std::string logged = capture.finish();
        if (c.logged) { EXPECT_NE(logged.find(c.logged), std::string::npos) << logged; }
    }
    ConnectionStatistics record;
    ASSERT_TRUE(parseConnectionStatistics(
        3,
        R"({"candidate_type":"host","is_lan_connection":"1","audio_level":0.5,"media_streams":[)"
        R"({"video_track_index":null,"codec":264,"band_width":1.5,"render_framerate":60}]})",
        record));
    EXPECT_EQ(record.handle, 3u);
    EXPECT_EQ(record.candidate_type, L"host");
    EXPECT_TRUE(record.is_lan_connection);
    EXPECT_FLOAT_EQ(record.audio_level, 0.5f);
    ASSERT_EQ(record.media_streams.size(), 1u);
    EXPECT_EQ(record.media_streams[0].video_track_index, 0);
    EXPECT_EQ(record.media_streams[0].screen_index, -1);
    EXPECT_EQ(record.media_streams[0].codec, L"264");
    EXPECT_EQ(record.media_streams[0].render_framerate, 60);

    ASSERT_TRUE(parseConnectionStatistics(4, R"({"media_streams":[]})", record));
    EXPECT_TRUE(record.media_streams.empty()) << "a record read again starts empty";
    EXPECT_EQ(record.candidate_type, L"");
    EXPECT_EQ(record.handle, 4u);
}

// Every member a value of its own, so that a member read into its
// neighbour's place shows.
TEST(StatisticsParserTest, EveryMemberLandsInItsOwnField) {
    ConnectionStatistics r;
    ASSERT_TRUE(parseConnectionStatistics(
        9,
        R"({"candidate_type":"t1","local_ip":"t2","protocol":"t3","remote_ip":"t4","network_type":"t5",)"
        R"("is_capturing_performance":6,"is_lan_connection":true,"audio_level":0.25,"media_streams":[{)"
        R"("video_track_index":1,"band_width":2.5,"average_delay":3.5,"codec":"s1","sending_delay_interval":4,)"
        R"("current_packet_loss_rate":5.5,"max_delay":6.5,"frame_total_delay":7,"current_delay":8.5,)"
        R"("packet_loss_rate":9.5,"decode_ms_interval":10,"delay_ms_interval":11,"chroma_sampling":12,)"
        R"("actual_framerate":13,"jank":14,"decode_framerate":15,"render_framerate":16,"received_framerate":17,)"
        R"("frame_network_latency":18,"abnormal_analyze":"s2","decoder":"s3","decoder_impl":"s4","encoder":"s5",)"
        R"("encoder_impl":"s6","capture_impl":"s7"},{"jank":-1}]})",
        r));
    EXPECT_EQ(r.handle, 9u);
    EXPECT_EQ(r.candidate_type, L"t1");
    EXPECT_EQ(r.local_ip, L"t2");
    EXPECT_EQ(r.protocol, L"t3");
    EXPECT_EQ(r.remote_ip, L"t4");
    EXPECT_EQ(r.network_type, L"t5");
    EXPECT_EQ(r.is_capturing_performance, 6);
    EXPECT_TRUE(r.is_lan_connection);
    EXPECT_FLOAT_EQ(r.audio_level, 0.25f);
    ASSERT_EQ(r.media_streams.size(), 2u);
    const MediaStreamStatistics& s = r.media_streams[0];
    EXPECT_EQ(s.video_track_index, 1);
    EXPECT_DOUBLE_EQ(s.band_width, 2.5);
    EXPECT_DOUBLE_EQ(s.average_delay, 3.5);
    EXPECT_EQ(s.codec, L"s1");
    EXPECT_EQ(s.sending_delay_interval, 4);
    EXPECT_DOUBLE_EQ(s.current_packet_loss_rate, 5.5);
    EXPECT_DOUBLE_EQ(s.max_delay, 6.5);
    EXPECT_EQ(s.frame_total_delay, 7);
    EXPECT_DOUBLE_EQ(s.current_delay, 8.5);
    EXPECT_DOUBLE_EQ(s.packet_loss_rate, 9.5);
    EXPECT_EQ(s.decode_ms_interval, 10);
    EXPECT_EQ(s.delay_ms_interval, 11);
    EXPECT_EQ(s.chroma_sampling, 12);
    EXPECT_EQ(s.actual_framerate, 13);
    EXPECT_EQ(s.jank, 14);
    EXPECT_EQ(s.decode_framerate, 15);
    EXPECT_EQ(s.render_framerate, 16);
    EXPECT_EQ(s.received_framerate, 17);
    EXPECT_EQ(s.frame_network_latency, 18);
    EXPECT_EQ(s.abnormal_analyze, L"s2");
    EXPECT_EQ(s.decoder, L"s3");
    EXPECT_EQ(s.decoder_impl, L"s4");
    EXPECT_EQ(s.encoder, L"s5");
    EXPECT_EQ(s.encoder_impl, L"s6");
    EXPECT_EQ(s.capture_impl, L"s7");
    EXPECT_EQ(r.media_streams[1].jank, -1);
    EXPECT_EQ(r.media_streams[1].codec, L"") << "each stream starts empty";
}

// Integers are read strictly, texts and the LAN flag leniently.
TEST(StatisticsParserTest, AMistypedMemberRefusesTheWholeReport) {
    for (const char* json : {
             R"({"is_capturing_performance":"6","media_streams":[]})",
             R"({"audio_level":"0.5","media_streams":[]})",
             R"({"candidate_type":{},"media_streams":[]})",
             R"({"media_streams":[{"render_framerate":"60"}]})",
             R"({"media_streams":[{"render_framerate":60.5}]})",
             R"({"media_streams":[{"band_width":"1.5"}]})",
             R"({"media_streams":[{"decoder":[]}]})",
             R"({"media_streams":[{"jank":-2147483649}]})",
             R"({"media_streams":{}})",
         }) {
        ConnectionStatistics record;
        orvo_test::StderrCapture capture;
        EXPECT_FALSE(parseConnectionStatistics(7, json, record)) << json;
        EXPECT_NE(capture.finish().find("qos_stats_parse result=failed"), std::string::npos) << json;
    }
    for (const char* json : {
             R"({"candidate_type":5,"media_streams":[{"jank":2147483647,"codec":true}]})",
             R"({"is_lan_connection":0,"media_streams":[{"jank":-2147483648}]})",
         }) {
        ConnectionStatistics record;
        EXPECT_TRUE(parseConnectionStatistics(7, json, record)) << json;
    }
}

}  // namespace
