#include "capability_json.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "media/host_codecs.h"
#include "media/tile_codec.h"

namespace zodizazuvov::json_text {

namespace {
using nlohmann::json;

// The largest frame the stand-in carries: its tile codec's widest side, and
// at that width the tallest frame its picture limit allows.
constexpr int kMaxLumaSamples = media::kMaxFramePixels;
constexpr int kFullColour = 3;  // chroma sampling 4:4:4
constexpr int kMaxWidth = media::kMaxFrameSide;
constexpr int kMaxHeight = std::min(media::kMaxFrameSide, kMaxLumaSamples / kMaxWidth);

// One entry per chroma sampling libavcodec handles for the codec.
json sizes(media::VideoCodec codec, media::CodecDirection direction) {
    json list = json::array();
    for (int chroma : media::hostChromaSamplings(codec, direction)) {
        list.push_back({{"width", kMaxWidth}, {"height", kMaxHeight}, {"chroma_sampling", chroma}});
    }
    return list;
}

// A codec libavcodec lacks is left out; the decoder text still needs its
// "H264" array, empty then.
json capabilities(media::CodecDirection direction, const char* h264Key, const char* h265Key, bool h264Required) {
    json text = json::object();
    json h264 = sizes(media::VideoCodec::kH264, direction);
    json h265 = sizes(media::VideoCodec::kH265, direction);
    if (!h264.empty() || h264Required) text[h264Key] = std::move(h264);
    if (!h265.empty()) text[h265Key] = std::move(h265);
    return text;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point at, Clock::time_point now) {
    return std::max(1e-3, std::chrono::duration<double>(now - at).count());
}

std::string codecName(const StreamerVideoCaptureParam&) { return "tile_deflate"; }

// One controlled track: what its capture thread measured since the last answer.
struct SentFigures {
    double fps = 0;
    double bitsPerSecond = 0;
    double encodeMs = 0;
    std::string captureImpl = "none";
};

SentFigures sentFigures(Room& room, int track, const VideoTrack& video, Clock::time_point now) {
    SentFigures f;
    if (!video.sender) return f;
    const auto stats = video.sender->stats();
    auto [mark, fresh] = room.rateMarks.try_emplace(track);
    if (fresh) mark->second.at = video.startedAt;
    const double seconds = secondsSince(mark->second.at, now);
    f.fps = static_cast<double>(stats.framesSent - mark->second.frames) / seconds;
    f.bitsPerSecond = static_cast<double>(stats.bytesSent - mark->second.bytes) * 8 / seconds;
    f.encodeMs = stats.framesSent ? stats.encodeMsTotal / static_cast<double>(stats.framesSent) : 0;
    f.captureImpl = video.sender->captureImpl();
    mark->second = {now, stats.framesSent, stats.bytesSent, 0, 0};
    return f;
}

json controlledStreams(Room& room, Clock::time_point now) {
    json streams = json::array();
    for (const auto& [track, video] : room.videoTracks) {
        const auto f = sentFigures(room, static_cast<int>(track), video, now);
        streams.push_back({{"video_track_index", track},
                           {"band_width", f.bitsPerSecond},
                           {"actual_framerate", static_cast<int>(f.fps + 0.5)},
                           {"encoder", codecName(video.param)},
                           {"encoder_impl", "standin_cpu"},
                           {"codec", codecName(video.param)},
                           {"capture_impl", f.captureImpl},
                           {"average_delay", room.roundTripMs / 2 + f.encodeMs},
                           {"current_delay", room.roundTripMs / 2 + f.encodeMs},
                           {"abnormal_analyze", "abnormal_none"}});
    }
    return streams;
}

json controllerStreams(Room& room, Clock::time_point now) {
    json streams = json::array();
    for (int track : room.announcedVideoTracks) {
        // This side captures nothing: the capture is the controlled side's
        // and is reported there.
        json stream = {{"video_track_index", track},   {"band_width", 0.0},         {"codec", "tile_deflate"},
                       {"decoder", "tile_deflate"},     {"decoder_impl", "standin_cpu"},
                       {"encoder", "tile_deflate"},     {"encoder_impl", "standin_cpu"},
                       {"capture_impl", ""},            {"abnormal_analyze", "abnormal_none"}};
        auto it = room.videoReceivers.find(track);
        if (it != room.videoReceivers.end()) {
            const auto stats = it->second->stats();
            auto [mark, fresh] = room.rateMarks.try_emplace(track);
            if (fresh) mark->second.at = it->second->createdAt();
            const double seconds = secondsSince(mark->second.at, now);
            auto rate = [&](std::uint64_t value, std::uint64_t before) {
                return static_cast<int>(static_cast<double>(value - before) / seconds + 0.5);
            };
            const double meanDelay =
                stats.delaysMeasured ? stats.frameDelayMsTotal / static_cast<double>(stats.delaysMeasured) : 0;
            stream["band_width"] = static_cast<double>(stats.bytesReceived - mark->second.bytes) * 8 / seconds;
            stream["received_framerate"] = rate(stats.framesReceived, mark->second.frames);
            stream["decode_framerate"] = rate(stats.framesDecoded, mark->second.decoded);
            stream["render_framerate"] = rate(stats.framesRendered, mark->second.rendered);
            stream["actual_framerate"] = stream["decode_framerate"];
            stream["current_delay"] = stats.lastFrameDelayMs;
            stream["average_delay"] = meanDelay;
            stream["max_delay"] = stats.maxFrameDelayMs;
            stream["frame_total_delay"] = static_cast<int>(meanDelay + 0.5);
            stream["frame_network_latency"] = static_cast<int>(room.roundTripMs / 2 + 0.5);
            stream["decode_ms_interval"] =
                static_cast<int>(stats.framesDecoded ? stats.decodeMsTotal / static_cast<double>(stats.framesDecoded) : 0);
            stream["packet_loss_rate"] = 0.0;
            stream["current_packet_loss_rate"] = 0.0;
            mark->second = {now, stats.framesReceived, stats.bytesReceived, stats.framesDecoded, stats.framesRendered};
        }
        streams.push_back(std::move(stream));
    }
    return streams;
}
}  // namespace

std::string encodeCapability() { return capabilities(media::CodecDirection::kEncode, "h264", "h265", false).dump(); }

std::string decodeCapability() { return capabilities(media::CodecDirection::kDecode, "H264", "H265", true).dump(); }

std::string negotiation() {
    // Whatever the program picks among these travels losslessly in the tile
    // codec; the entries offer the codec numbers and samplings the encoder
    // capability names, at the largest frame the stand-in carries.
    json candidates = json::array();
    const json encoders = capabilities(media::CodecDirection::kEncode, "h264", "h265", false);
    for (const auto& [key, entries] : encoders.items()) {
        for (const auto& entry : entries) {
            candidates.push_back({{"chroma_sampling", entry["chroma_sampling"]},
                                  {"max_frame_quality", 4},
                                  {"result", 0},
                                  {"bit_depth", 8},
                                  {"video_codec", key == "h264" ? 1 : 2},
                                  {"max_width", entry["width"]},
                                  {"max_height", entry["height"]}});
        }
    }
    const json display = json::array({{{"id", 0}, {"fps", 60}, {"hdr", 0}}});
    return json{{"frame_quality_capability", candidates}, {"local_display_info", display}, {"remote_display_info", display}}
        .dump();
}

std::string controlledStatistics(Room& room) {
    int fps = 0;
    int chroma = 1;
    int requestedChroma = 1;
    int autoQuality = -1;  // -1: no automatic quality in use
    std::uint64_t bitLimit = 0;  // 0: none; a lossless stream has no target rate of its own
    std::string codec = "tile_deflate";
    if (!room.videoTracks.empty()) {
        const auto& param = room.videoTracks.begin()->second.param;
        fps = param.fps;
        // The tiles carry every pixel's own colour, whatever was asked for.
        chroma = kFullColour;
        requestedChroma = param.chromaSampling > 0 ? param.chromaSampling : 1;
        bitLimit = senderSettings(param).maxBitsPerSecond;
        if (param.frameQuality == 0) {
            autoQuality = param.startupQuality >= 2 && param.startupQuality <= 4 ? param.startupQuality : 2;
        }
    }
    const auto streams = controlledStreams(room, Clock::now());
    double bits = 0;
    double sentFps = 0;
    double delay = room.roundTripMs / 2;
    std::string capture = "none";
    for (const auto& stream : streams) bits += stream["band_width"].get<double>();
    if (!streams.empty()) {
        sentFps = streams[0]["actual_framerate"].get<double>();
        delay = streams[0]["current_delay"].get<double>();
        capture = streams[0]["capture_impl"].get<std::string>();
    }
    return json{{"current_delay", delay},
                {"average_delay", delay},
                {"frame_latency", delay},
                {"max_delay", delay},
                {"average_fps", sentFps},
                {"max_fps", fps},
                {"local_ip", "127.0.0.1"},
                {"remote_ip", "127.0.0.1"},
                {"band_width", bits},
                {"round_trip_ms", room.roundTripMs},
                {"protocol", "tcp"},
                {"candidate_type", "relay"},
                {"encoder", codec},
                {"encoder_impl", "standin_cpu"},
                {"decoder", ""},
                {"decoder_impl", ""},
                {"codec", codec},
                {"capture_impl", capture},
                {"current_packets_lost_rate", 0.0},
                {"probe_bps", 100000000},  // what a loopback link would probe
                {"auto_frame_quality", autoQuality},
                {"fast_bitrate", bitLimit},
                {"general_bitrate", bitLimit},
                {"hd_bitrate", bitLimit},
                {"bluray_bitrate", bitLimit},
                {"chroma_sampling", chroma},
                {"request_chroma_sampling", requestedChroma},
                {"media_streams", streams}}
        .dump();
}

std::string controllerStatistics(Room& room) {
    return json{{"candidate_type", "relay"},
                {"local_ip", "127.0.0.1"},
                {"protocol", "tcp"},
                {"remote_ip", "127.0.0.1"},
                {"network_type", "loopback"},
                {"is_capturing_performance", 0},
                {"is_lan_connection", true},
                {"audio_level", 0.0},
                {"round_trip_ms", room.roundTripMs},
                {"media_streams", controllerStreams(room, Clock::now())}}
        .dump();
}

std::string mediaTrack(bool video, int track) {
    return json{{"type", video ? "video" : "audio"}, {"track_index", track}}.dump();
}

std::string malformed(const std::string& text) { return text.substr(0, text.size() / 2); }

}  // namespace zodizazuvov::json_text
