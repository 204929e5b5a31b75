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
}

}  // namespace
