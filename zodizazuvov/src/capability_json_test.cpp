// The encoder and decoder capability texts name what this machine's
// libavcodec really has, at sizes the stand-in carries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include <string>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "capability_json.h"
#include "media/tile_codec.h"
#include "media/video_receiver.h"
#include "media/video_sender.h"

namespace zodizazuvov {
namespace {

std::set<std::string> keysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// The widest frame the tile codec carries and, at that width, the tallest
// one within the 35651584 luma samples both codecs' top level allows
// (4352 * 8192 = 35651584 exactly; one row more is past it).
constexpr int kLargestWidth = 8192;
constexpr int kLargestHeight = 4352;

bool lists444(const AVCodec* encoder) {
    if (!encoder || !encoder->pix_fmts) return false;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_YUV444P) return true;
    }
    return false;
}

TEST(CapabilityTexts, NameExactlyTheCodecsLibavcodecHas) {
    const auto encode = nlohmann::json::parse(json_text::encodeCapability());
    std::set<std::string> encoders;
    if (avcodec_find_encoder(AV_CODEC_ID_H264)) encoders.insert("h264");
    if (avcodec_find_encoder(AV_CODEC_ID_HEVC)) encoders.insert("h265");
    EXPECT_EQ(keysOf(encode), encoders);

    const auto decode = nlohmann::json::parse(json_text::decodeCapability());
    std::set<std::string> decoders{"H264"};  // the controller's parser needs this array, empty or not
    if (avcodec_find_decoder(AV_CODEC_ID_HEVC)) decoders.insert("H265");
    EXPECT_EQ(keysOf(decode), decoders);
    EXPECT_EQ(decode["H264"].empty(), avcodec_find_decoder(AV_CODEC_ID_H264) == nullptr);
}

TEST(CapabilityTexts, EntriesFitTheStandInAndOfferTrueColourOnlyWhereTheEncoderHasIt) {
    struct Case {
        const char* key;
        AVCodecID id;
    };
    const auto encode = nlohmann::json::parse(json_text::encodeCapability());
    for (const Case& c : {Case{"h264", AV_CODEC_ID_H264}, Case{"h265", AV_CODEC_ID_HEVC}}) {
        if (!encode.contains(c.key)) continue;
        std::set<int> chroma;
        for (const auto& entry : encode[c.key]) {
            EXPECT_GT(entry["width"].get<int>(), 0) << c.key;
            EXPECT_LE(entry["width"].get<int>(), media::kMaxFrameSide) << c.key;
            EXPECT_GT(entry["height"].get<int>(), 0) << c.key;
            EXPECT_LE(entry["height"].get<int>(), media::kMaxFrameSide) << c.key;
            EXPECT_EQ(entry["width"], kLargestWidth) << c.key;
            EXPECT_EQ(entry["height"], kLargestHeight) << c.key;
            chroma.insert(entry["chroma_sampling"].get<int>());
        }
        EXPECT_TRUE(chroma.count(1)) << c.key << " offers 4:2:0";
        EXPECT_EQ(chroma.count(3) == 1, lists444(avcodec_find_encoder(c.id))) << c.key;
    }
}

TEST(CapabilityTexts, DecoderEntriesAreWholeAndAgreeWithEachCall) {
    const std::string first = json_text::decodeCapability();
    EXPECT_EQ(json_text::decodeCapability(), first);
    EXPECT_EQ(json_text::encodeCapability(), json_text::encodeCapability());
    const auto decode = nlohmann::json::parse(first);  // items() of a temporary would outlive it
    for (const auto& [key, entries] : decode.items()) {
        for (const auto& entry : entries) {
            EXPECT_GT(entry["width"].get<int>(), 0) << key;
            EXPECT_GT(entry["height"].get<int>(), 0) << key;
            EXPECT_EQ(entry["width"], kLargestWidth) << key;
            EXPECT_EQ(entry["height"], kLargestHeight) << key;
            const int chroma = entry["chroma_sampling"].get<int>();
            EXPECT_TRUE(chroma >= 1 && chroma <= 3) << key << " chroma " << chroma;
        }
    }
}

TEST(CapabilityTexts, NegotiationOffersWhatTheEncoderCapabilityNamesAtItsSizes) {
    using Entry = std::tuple<int, int, int, int>;  // codec, chroma, width, height
    std::vector<Entry> encoder;
    const auto encode = nlohmann::json::parse(json_text::encodeCapability());
    for (const auto& [key, entries] : encode.items()) {
        for (const auto& e : entries) {
            encoder.emplace_back(key == "h264" ? 1 : 2, e["chroma_sampling"].get<int>(), e["width"].get<int>(),
                                 e["height"].get<int>());
        }
    }
    // In the encoder capability's order: H.264 (codec 1) before H.265 (2).
    std::vector<Entry> offered;
    const auto negotiation = nlohmann::json::parse(json_text::negotiation());
    for (const auto& c : negotiation["frame_quality_capability"]) {
        EXPECT_EQ(c["result"], 0);
        EXPECT_EQ(c["bit_depth"], 8);
        offered.emplace_back(c["video_codec"].get<int>(), c["chroma_sampling"].get<int>(), c["max_width"].get<int>(),
                             c["max_height"].get<int>());
    }
    EXPECT_EQ(offered, encoder);
    // One local and one remote display: screen 0 at 60 frames a second, no HDR.
    const auto display = nlohmann::json::array({{{"id", 0}, {"fps", 60}, {"hdr", 0}}});
    EXPECT_EQ(negotiation["local_display_info"], display);
    EXPECT_EQ(negotiation["remote_display_info"], display);
}

// The statistics of a controlled side name the bit rate limit in force
// (the caller's, or a custom quality's where it is lower), the automatic
// quality it starts from and the sampling that was asked for.
TEST(CapabilityTexts, ControlledStatisticsNameTheLimitQualityAndSamplingInForce) {
    struct Case {
        const char* name;
        int frameQuality;
        std::uint32_t maxBitrate;
        std::uint32_t customOrStartup;  // the union: custom bit rate at quality 5, startup quality at 0
        int chromaSampling;
        std::uint64_t limit;
        int autoQuality;
        int requestedChroma;
    };
    const Case cases[] = {
        {"fixed level, no limit", 3, 0, 0, 1, 0, -1, 1},
        {"the lowest fixed level is no automatic one", 1, 0, 3, 1, 0, -1, 1},
        {"fixed level, the caller's limit", 3, 6'000'000, 0, 2, 6'000'000, -1, 2},
        {"a bit rate beside a fixed level is no custom one", 4, 0, 4'000'000, 3, 0, -1, 3},
        {"custom, no caller's limit", 5, 0, 4'000'000, 1, 4'000'000, -1, 1},
        {"custom below the caller's limit", 5, 6'000'000, 4'000'000, 1, 4'000'000, -1, 1},
        {"custom above the caller's limit", 5, 3'000'000, 4'000'000, 1, 3'000'000, -1, 1},
        {"custom of 0 keeps the caller's limit", 5, 6'000'000, 0, 1, 6'000'000, -1, 1},
        {"automatic, startup below the levels", 0, 0, 1, 1, 0, 2, 1},
        {"automatic, lowest startup level", 0, 0, 2, 1, 0, 2, 1},
        {"automatic, middle startup level", 0, 0, 3, 1, 0, 3, 1},
        {"automatic, highest startup level", 0, 0, 4, 1, 0, 4, 1},
        {"automatic, startup above the levels", 0, 0, 5, 1, 0, 2, 1},
        {"no sampling asked for", 3, 0, 0, 0, 0, -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Room room;
        StreamerVideoCaptureParam& param = room.videoTracks[0].param;
        param.fps = 24;
        param.frameQuality = c.frameQuality;
        param.maxBitrate = c.maxBitrate;
        param.maxCustomBitrate = c.customOrStartup;
        param.chromaSampling = c.chromaSampling;
        const auto stats = nlohmann::json::parse(json_text::controlledStatistics(room));
        for (const char* key : {"fast_bitrate", "general_bitrate", "hd_bitrate", "bluray_bitrate"}) {
            EXPECT_EQ(stats[key], c.limit) << key;
        }
        EXPECT_EQ(stats["auto_frame_quality"], c.autoQuality);
        EXPECT_EQ(stats["request_chroma_sampling"], c.requestedChroma);
        EXPECT_EQ(stats["chroma_sampling"], 3);
        EXPECT_EQ(stats["max_fps"], 24);
    }
    Room idle;
    const auto stats = nlohmann::json::parse(json_text::controlledStatistics(idle));
    EXPECT_EQ(stats["fast_bitrate"], 0);
    EXPECT_EQ(stats["auto_frame_quality"], -1);
    EXPECT_EQ(stats["chroma_sampling"], 1) << "no track, nothing carried";
    EXPECT_EQ(stats["request_chroma_sampling"], 1);
}

// Quality levels from 4 on trade deflate time for bandwidth; the levels
// below keep the fastest setting.
TEST(CapabilityTexts, SendersDeflateHarderFromQualityFourOn) {
    for (const auto& [quality, level] : {std::pair{3, 1}, std::pair{4, 6}, std::pair{5, 6}}) {
        StreamerVideoCaptureParam param{};
        param.frameQuality = quality;
        EXPECT_EQ(senderSettings(param).compressionLevel, level) << "quality " << quality;
    }
}

// Tracks that capture nothing yet still answer, each by its own index, at
// the delay half a round trip gives.
TEST(CapabilityTexts, StatisticsOfTracksWithoutSendersOrReceivers) {
    Room room;
    room.roundTripMs = 30;
    room.videoTracks[4].param.fps = 30;
    room.videoTracks[9].param.fps = 15;
    const auto controlled = nlohmann::json::parse(json_text::controlledStatistics(room));
    ASSERT_EQ(controlled["media_streams"].size(), 2u);
    EXPECT_EQ(controlled["media_streams"][0]["video_track_index"], 4);
    EXPECT_EQ(controlled["media_streams"][1]["video_track_index"], 9);
    EXPECT_EQ(controlled["media_streams"][0]["capture_impl"], "none");
    EXPECT_EQ(controlled["media_streams"][0]["actual_framerate"], 0);
    EXPECT_DOUBLE_EQ(controlled["current_delay"].get<double>(), 15.0);
    EXPECT_DOUBLE_EQ(controlled["band_width"].get<double>(), 0.0);
    EXPECT_EQ(controlled["max_fps"], 30) << "the first track's rate";
    EXPECT_EQ(controlled["round_trip_ms"], 30);

    Room idle;
    idle.roundTripMs = 8;
    const auto none = nlohmann::json::parse(json_text::controlledStatistics(idle));
    EXPECT_TRUE(none["media_streams"].empty());
    EXPECT_DOUBLE_EQ(none["current_delay"].get<double>(), 4.0);
    EXPECT_EQ(none["max_fps"], 0);
    EXPECT_EQ(none["capture_impl"], "none");

    room.announcedVideoTracks = {2, 7};
    const auto controller = nlohmann::json::parse(json_text::controllerStatistics(room));
    ASSERT_EQ(controller["media_streams"].size(), 2u);
    EXPECT_EQ(controller["media_streams"][0]["video_track_index"], 2);
    EXPECT_EQ(controller["media_streams"][1]["video_track_index"], 7);
    EXPECT_EQ(controller["media_streams"][1]["decoder"], "tile_deflate");
    EXPECT_FALSE(controller["media_streams"][1].contains("received_framerate")) << "nothing received yet";
    EXPECT_EQ(controller["round_trip_ms"], 30);
    EXPECT_EQ(controller["is_lan_connection"], true);

    EXPECT_EQ(json_text::mediaTrack(false, 3), R"({"track_index":3,"type":"audio"})");
    EXPECT_EQ(json_text::malformed("abcdef"), "abc");
    EXPECT_EQ(json_text::malformed("abcde"), "ab");
}

// The controller's statistics give each announced track's figures since the
// last answer, from its receiver's own counts; a track without a receiver
// has only its names, and the next answer counts from this one.
TEST(CapabilityTexts, ControllerStatisticsCountEachTrackSinceTheLastAnswer) {
    Room room;
    room.roundTripMs = 41;
    room.announcedVideoTracks = {0, 1};
    const auto created = std::chrono::steady_clock::now();
    auto receiver = std::make_shared<media::VideoReceiver>([] {});
    room.videoReceivers[0] = receiver;
    media::TileEncoder encoder;
    media::Picture picture;
    picture.resize(64, 64);
    const std::string key = encoder.encode(picture, true, 1).bitstream;
    // A key frame that took its sender 10 s, one that does not follow it,
    // and a key frame again: three received, two decoded, the first one's
    // delay the largest.
    receiver->push(media::videoFramePayload(0, 1, 0, 10'000'000, key).substr(5));
    receiver->push(media::videoFramePayload(0, 3, 2, 0, key).substr(5));
    receiver->push(media::videoFramePayload(0, 4, 0, 0, key).substr(5));
    while (receiver->stats().framesFailed + receiver->stats().delaysMeasured < 3) std::this_thread::yield();
    const auto counts = receiver->stats();
    ASSERT_EQ(counts.framesReceived, 3u);
    ASSERT_EQ(counts.framesDecoded, 2u);
    ASSERT_GE(counts.maxFrameDelayMs, 10'000.0);
    ASSERT_LT(counts.lastFrameDelayMs, counts.maxFrameDelayMs);

    const auto first = nlohmann::json::parse(json_text::controllerStatistics(room));
    const double lived = std::max(1e-3, std::chrono::duration<double>(std::chrono::steady_clock::now() - created).count());
    ASSERT_EQ(first["media_streams"].size(), 2u);
    const auto& stream = first["media_streams"][0];
    EXPECT_GE(stream["received_framerate"].get<int>(), static_cast<int>(3 / lived + 0.5))
        << "three frames over the receiver's life so far, however short";
    EXPECT_EQ(stream["video_track_index"], 0);
    EXPECT_GT(stream["band_width"].get<double>(), 0.0);
    EXPECT_GT(stream["received_framerate"].get<int>(), stream["decode_framerate"].get<int>());
    EXPECT_GT(stream["decode_framerate"].get<int>(), 0);
    EXPECT_EQ(stream["render_framerate"], 0) << "no window painted";
    EXPECT_EQ(stream["actual_framerate"], stream["decode_framerate"]);
    EXPECT_EQ(stream["current_delay"].get<double>(), counts.lastFrameDelayMs);
    EXPECT_EQ(stream["max_delay"].get<double>(), counts.maxFrameDelayMs);
    EXPECT_EQ(stream["average_delay"].get<double>(), counts.frameDelayMsTotal / 2);
    EXPECT_EQ(stream["frame_total_delay"], static_cast<int>(counts.frameDelayMsTotal / 2 + 0.5));
    EXPECT_EQ(stream["frame_network_latency"], 21);
    EXPECT_EQ(stream["decode_ms_interval"], static_cast<int>(counts.decodeMsTotal / 2));
    for (const char* key : {"packet_loss_rate", "current_packet_loss_rate"}) {
        EXPECT_EQ(stream.value(key, nlohmann::json()), 0.0) << key << ": the stand-in loses no packets";
    }
    const auto& silent = first["media_streams"][1];
    EXPECT_EQ(silent["video_track_index"], 1);
    EXPECT_EQ(silent["band_width"], 0.0);
    EXPECT_FALSE(silent.contains("received_framerate"));
    EXPECT_EQ(silent["decoder"], "tile_deflate");
    EXPECT_EQ(first["round_trip_ms"], 41.0);

    const auto next = nlohmann::json::parse(json_text::controllerStatistics(room))["media_streams"][0];
    for (const char* key : {"received_framerate", "decode_framerate", "render_framerate"}) {
        EXPECT_EQ(next[key], 0) << key << ": nothing came since the last answer";
    }
    EXPECT_EQ(next["band_width"], 0.0);
}

}  // namespace
}  // namespace zodizazuvov
