#include "client_core/connection/engine_texts.h"

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace {

constexpr const char* kTag = "Client.Stream";

bool readRequiredInt32(const nlohmann::json& item, const char* key, int32_t& out, std::string& error) {
    const nlohmann::json* member = utils::json::requireMember(item, key, error);
    if (!member) return false;
    if (!utils::json::readInteger(*member, out, error, utils::json::ReadMode::Lenient)) {
        utils::json::qualifyFieldError(key, error);
        return false;
    }
    return true;
}

void logParseFailure(const char* reason) {
    ORVO_LOG_ERROR(kTag) << "decoder_capabilities_parse result=failed reason=" << reason;
}

}  // namespace

bool appendDecoderCapabilities(const nlohmann::json& array, qz_pb::CodecType codec, int32_t refreshRate,
                               std::vector<qz_pb::DecoderCap>& list, bool& trueColor, std::string& error) {
    for (const nlohmann::json& item : array) {
        if (!item.is_object()) {
            error = "decoder capability item is not an object";
            return false;
        }
        int32_t width = 0;
        int32_t height = 0;
        int32_t chroma = 0;
        if (!readRequiredInt32(item, "width", width, error) || !readRequiredInt32(item, "height", height, error) ||
            !readRequiredInt32(item, "chroma_sampling", chroma, error)) {
            return false;
        }
        if (width <= 0 || height <= 0) continue;
        qz_pb::DecoderCap cap;
        cap.set_fps(refreshRate);
        cap.set_codec_type(codec);
        cap.set_resolution_width(width);
        cap.set_resolution_height(height);
        cap.set_chroma_format(chroma >= 1 && chroma <= 4 ? static_cast<qz_pb::ChromaFormat>(chroma)
                                                         : qz_pb::ChromaFormat_UNKNOWN);
        if (chroma == qz_pb::ChromaFormat_444) trueColor = true;
        list.push_back(std::move(cap));
    }
    return true;
}

bool parseDecoderCapabilities(const std::string& text, int32_t refreshRate, std::vector<qz_pb::DecoderCap>& list,
                              bool& trueColor) {
    trueColor = false;
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text, object, error)) {
        logParseFailure("invalid_json");
        return false;
    }
    const nlohmann::json* h264 = utils::json::findMember(object, "H264");
    if (!h264 || !h264->is_array()) {
        logParseFailure("invalid_h264");
        return false;
    }
    if (!appendDecoderCapabilities(*h264, qz_pb::CodecType_H264, refreshRate, list, trueColor, error)) {
        logParseFailure("invalid_h264_item");
        return false;
    }
    const nlohmann::json* h265 = utils::json::findMember(object, "H265");
    if (!h265 || h265->is_null()) return true;
    if (!h265->is_array()) {
        logParseFailure("invalid_h265");
        return false;
    }
    if (!appendDecoderCapabilities(*h265, qz_pb::CodecType_H265, refreshRate, list, trueColor, error)) {
        logParseFailure("invalid_h265_item");
        return false;
    }
    return true;
}

std::optional<MediaTrackEvent> parseMediaTrack(uint32_t handle, const std::string& text) {
    nlohmann::json object;
    std::string error;
    if (!utils::json::parseObject(text, object, error)) return std::nullopt;
    const nlohmann::json* typeMember = utils::json::findMember(object, "type");
    std::string type;
    if (!typeMember || !utils::json::readString(*typeMember, type, error, utils::json::ReadMode::Lenient)) {
        return std::nullopt;
    }
    int32_t track = -1;
    if (const nlohmann::json* index = utils::json::findMember(object, "track_index");
        index && !utils::json::readInteger(*index, track, error, utils::json::ReadMode::Strict)) {
        return std::nullopt;
    }
    if (type == "video") return ConnectionVideo{handle, track};
    if (type == "audio") return ConnectionAudio{handle, std::string(), track};
    return std::nullopt;
}
