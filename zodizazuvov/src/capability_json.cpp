#include "capability_json.h"

#include <nlohmann/json.hpp>

namespace zodizazuvov::json_text {

namespace {
using nlohmann::json;

// What the stand-in claims to encode and decode: 4K in H.264 and H.265,
// 4:2:0 everywhere and 4:4:4 in H.264.
json sizes(bool withTrueColor) {
    json list = json::array({{{"width", 3840}, {"height", 2160}, {"chroma_sampling", 1}}});
    if (withTrueColor) list.push_back({{"width", 3840}, {"height", 2160}, {"chroma_sampling", 3}});
    return list;
}

json mediaStreams(const Room& room) {
    json streams = json::array();
    for (const auto& [track, video] : room.videoTracks) {
        streams.push_back({{"video_track_index", track}, {"capture_impl", "standin"}});
    }
    for (int track : room.announcedVideoTracks) {
        streams.push_back({{"video_track_index", track},
                           {"band_width", 0.0},
                           {"codec", "h264"},
                           {"decoder", "none"},
                           {"decoder_impl", "standin"},
                           {"capture_impl", "standin"},
                           {"abnormal_analyze", "abnormal_none"}});
    }
    return streams;
}
}  // namespace

std::string encodeCapability() { return json{{"h264", sizes(true)}, {"h265", sizes(false)}}.dump(); }

std::string decodeCapability() { return json{{"H264", sizes(true)}, {"H265", sizes(false)}}.dump(); }

std::string negotiation() {
    json candidates = json::array();
    auto add = [&](int chroma, int codec) {
        candidates.push_back({{"chroma_sampling", chroma},
                              {"max_frame_quality", 4},
                              {"result", 0},
                              {"bit_depth", 8},
                              {"video_codec", codec},
                              {"max_width", 3840},
                              {"max_height", 2160}});
    };
    add(1, 1);
    add(3, 1);
    add(1, 2);
    const json display = json::array({{{"id", 0}, {"fps", 60}, {"hdr", 0}}});
    return json{{"frame_quality_capability", candidates}, {"local_display_info", display}, {"remote_display_info", display}}
        .dump();
}

std::string controlledStatistics(const Room& room) {
    int fps = 0;
    int chroma = 1;
    int codec = 1;
    int autoQuality = -1;  // -1: no automatic quality in use
    if (!room.videoTracks.empty()) {
        const auto& param = room.videoTracks.begin()->second.param;
        fps = param.fps;
        chroma = param.chromaSampling > 0 ? param.chromaSampling : 1;
        codec = param.codec == 2 ? 2 : 1;
        if (param.frameQuality == 0) {
            autoQuality = param.startupQuality >= 2 && param.startupQuality <= 4 ? param.startupQuality : 2;
        }
    }
    return json{{"current_delay", 1.0},
                {"average_delay", 1.0},
                {"frame_latency", 0.0},
                {"max_delay", 1.0},
                {"average_fps", fps},
                {"max_fps", fps},
                {"local_ip", "127.0.0.1"},
                {"remote_ip", "127.0.0.1"},
                {"band_width", static_cast<double>(room.bytesSent)},
                {"protocol", "tcp"},
                {"candidate_type", "relay"},
                {"encoder", codec == 2 ? "h265" : "h264"},
                {"encoder_impl", "standin"},
                {"decoder", ""},
                {"decoder_impl", ""},
                {"codec", codec == 2 ? "h265" : "h264"},
                {"capture_impl", "standin"},
                {"current_packets_lost_rate", 0.0},
                {"probe_bps", 100000000},  // what a loopback link would probe
                {"auto_frame_quality", autoQuality},
                {"fast_bitrate", 2000000},
                {"general_bitrate", 4000000},
                {"hd_bitrate", 8000000},
                {"bluray_bitrate", 16000000},
                {"chroma_sampling", chroma},
                {"request_chroma_sampling", chroma},
                {"media_streams", mediaStreams(room)}}
        .dump();
}

std::string controllerStatistics(const Room& room) {
    return json{{"candidate_type", "relay"},
                {"local_ip", "127.0.0.1"},
                {"protocol", "tcp"},
                {"remote_ip", "127.0.0.1"},
                {"network_type", "loopback"},
                {"is_capturing_performance", 0},
                {"is_lan_connection", true},
                {"audio_level", 0.0},
                {"media_streams", mediaStreams(room)}}
        .dump();
}

std::string mediaTrack(bool video, int track) {
    return json{{"type", video ? "video" : "audio"}, {"track_index", track}}.dump();
}

std::string malformed(const std::string& text) { return text.substr(0, text.size() / 2); }

}  // namespace zodizazuvov::json_text
