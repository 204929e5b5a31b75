/*
 * Turns one statistics sample into a typed record in two passes: the flat top-level fields first,
 * then one entry for each element of the stream array. Small readers share one contract, true for
 * absent or converted and false for unusable, which lets the field list be a single chain of &&
 * that stops at the first bad value. The record is filled in place, so after any result but Ok it
 * may be half written and should be dropped.
 */
#include "server_core/foundation/connection/qos_statistics_parser.h"

#include <nlohmann/json.hpp>

#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace host {
namespace {

using utils::json::ReadMode;

// Each reader leaves the target alone when the key is absent and fails when
// a present value does not convert.
bool readDouble(const nlohmann::json& object, const char* key, double& out) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    if (!member) return true;
    std::string error;
    return utils::json::readNumber(*member, out, error, ReadMode::Lenient);
}

// The target's own type sets the range: 4294967296 fails for a 32-bit field and -1 fails for an
// unsigned one, instead of wrapping round.
template <typename Integer>
bool readInt(const nlohmann::json& object, const char* key, Integer& out) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    if (!member) return true;
    std::string error;
    return utils::json::readInteger(*member, out, error, ReadMode::Lenient);
}

// Two steps can fail here: the value may not read as a string, or its bytes may not convert from
// UTF-8 to wide text.
bool readWide(const nlohmann::json& object, const char* key, std::wstring& out) {
    const nlohmann::json* member = utils::json::findMember(object, key);
    if (!member) return true;
    std::string text;
    std::string error;
    if (!utils::json::readString(*member, text, error, ReadMode::Lenient)) return false;
    return utils::string::utf8ToWide(text, out);
}

// To add a field, add one link to this chain. Fields before the failing one have already been
// written when it returns false.
bool readTopLevel(const nlohmann::json& root, foundation::ConnectionStatistics& s) {
    return readDouble(root, "current_delay", s.currentDelay) && readDouble(root, "average_delay", s.averageDelay) &&
           readDouble(root, "frame_latency", s.frameLatency) && readDouble(root, "max_delay", s.maxDelay) &&
           readDouble(root, "average_fps", s.averageFps) && readDouble(root, "max_fps", s.maxFps) &&
           readWide(root, "local_ip", s.localIp) && readWide(root, "remote_ip", s.remoteIp) &&
           readDouble(root, "band_width", s.bandWidth) && readWide(root, "protocol", s.protocol) &&
           readWide(root, "candidate_type", s.candidateType) && readWide(root, "encoder", s.encoder) &&
           readWide(root, "encoder_impl", s.encoderImpl) && readWide(root, "decoder", s.decoder) &&
           readWide(root, "decoder_impl", s.decoderImpl) && readWide(root, "codec", s.codec) &&
           readWide(root, "capture_impl", s.captureImpl) &&
           readDouble(root, "current_packets_lost_rate", s.packetsLostRate) && readInt(root, "probe_bps", s.probeBps) &&
           readInt(root, "auto_frame_quality", s.autoFrameQuality) && readInt(root, "fast_bitrate", s.fastBitrate) &&
           readInt(root, "general_bitrate", s.generalBitrate) && readInt(root, "hd_bitrate", s.hdBitrate) &&
           readInt(root, "bluray_bitrate", s.blurayBitrate) && readInt(root, "chroma_sampling", s.chromaSampling) &&
           readInt(root, "request_chroma_sampling", s.requestChromaSampling);
}

// Unlike the top-level fields, a null here counts as absent, so {"video_track_index":null} passes
// and leaves the default track index.
bool readStreamItem(const nlohmann::json& item, foundation::MediaStreamStats& out) {
    const nlohmann::json* index = utils::json::findNonNull(item, "video_track_index");
    const nlohmann::json* impl = utils::json::findNonNull(item, "capture_impl");
    return (!index || readInt(item, "video_track_index", out.videoTrackIndex)) &&
           (!impl || readWide(item, "capture_impl", out.captureImpl));
}

}  // namespace

// Streams are appended to `out` without clearing it first, so pass a fresh record for each sample.
// With the streams [{}, 1] the first entry is stored before the second yields InvalidStreamItem.
QosParseResult parseQosStatistics(std::string_view json, foundation::ConnectionStatistics& out) {
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(json, root, error)) return QosParseResult::InvalidPayload;
    // Runs before the stream array is looked up, so a bad top-level value is reported even when
    // the array is faulty too.
    if (!readTopLevel(root, out)) return QosParseResult::InvalidField;
    const nlohmann::json* streams = utils::json::findArray(root, "media_streams");
    if (!streams) return QosParseResult::InvalidField;
    for (const nlohmann::json& item : *streams) {
        if (!item.is_object()) return QosParseResult::InvalidStreamItem;
        foundation::MediaStreamStats stream;
        if (!readStreamItem(item, stream)) return QosParseResult::InvalidField;
        out.mediaStreams.push_back(std::move(stream));
    }
    return QosParseResult::Ok;
}

}  // namespace host
