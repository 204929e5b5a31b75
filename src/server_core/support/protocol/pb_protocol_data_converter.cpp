#include "server_core/support/protocol/pb_protocol_data_converter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"

namespace support::protocol {
namespace {

constexpr const char* kTag = "Server.Utils";

void logUnimplemented(const char* function) { ORVO_LOG_ERROR(kTag) << "unimplemented: " << function; }

qz_pb::WinRect* fillRect(qz_pb::WinRect* out, const shared::streaming::ScreenSource::Rect& rect, bool pixelsFromSize) {
    out->set_left(rect.left);
    out->set_top(rect.top);
    out->set_width(rect.width);
    out->set_height(rect.height);
    out->set_pixel_width(pixelsFromSize ? rect.width : rect.pixelWidth);
    out->set_pixel_height(pixelsFromSize ? rect.height : rect.pixelHeight);
    return out;
}

qz_pb::ScreenType screenType(const shared::streaming::ScreenSource& screen) {
    if (!screen.isVirtual) return qz_pb::ScreenType_Physics;
    return screen.isSuperScreen ? qz_pb::ScreenType_Super : qz_pb::ScreenType_Virtual;
}

// Reads a member that must be present, as a string (leniently or strictly).
bool readStringMember(const nlohmann::json& object, std::string_view key, std::string& out, std::string& error,
                      utils::json::ReadMode mode) {
    const nlohmann::json* member = utils::json::requireMember(object, key, error);
    if (!member) return false;
    if (utils::json::readString(*member, out, error, mode)) return true;
    utils::json::qualifyFieldError(key, error);
    return false;
}

}  // namespace

qz_pb::Screen pbConvertToScreen(const shared::streaming::ScreenSource& screen) {
    qz_pb::Screen out;
    out.set_id(screen.id);
    out.set_fps(screen.fps);
    out.set_screen_type(screenType(screen));
    out.set_is_primary_screen(screen.isPrimary);
    const bool pixelScale = screen.current.width >= 1 && screen.current.pixelWidth >= 1;
    const double dpr = pixelScale ? double(screen.current.width) / double(screen.current.pixelWidth)
                                  : screen.identity.currentDpi / 100.0;
    out.set_dpr(dpr);
    std::string displayName;
    if (!screen.identity.displayName.empty() && !utils::string::wideToUtf8(screen.identity.displayName, displayName)) {
        displayName.clear();
    }
    out.set_display_name(displayName);
    out.set_video_track_index(screen.videoTrackIndex);
    const std::int32_t type = screen.resolutionType;
    out.set_resolution_type(type >= 2 && type <= 4 ? static_cast<qz_pb::ChooseResolutionType>(type)
                                                   : qz_pb::ChooseType_FOLLOW_REMOTE);
    ORVO_LOG_INFO(kTag) << "display_name:" << displayName << " resolution_type:" << type
                        << " video_track_index:" << screen.videoTrackIndex
                        << " super_screen:" << (screen.isSuperScreen ? 1 : 0);
    for (const auto& rect : screen.resolutions) fillRect(out.add_resolutions(), rect, false);
    qz_pb::DpiScale* dpi = out.mutable_dpi_scale();
    dpi->set_current_dpi(screen.identity.currentDpi);
    dpi->set_recommended_dpi(screen.identity.recommendedDpi);
    for (const std::int32_t value : screen.identity.dpis) dpi->add_dpis(value);
    fillRect(out.mutable_current_resolution(), screen.current, true);
    fillRect(out.mutable_init_resolution(), screen.initial, true);
    ORVO_LOG_INFO(kTag) << "remote screen resolution init_width=" << screen.initial.width
                        << " init_height=" << screen.initial.height << " current_width=" << screen.current.width
                        << " current_height=" << screen.current.height << " dpr=" << dpr;
    return out;
}

qz_pb::ScreenSources pbConvertToScreenSources(const std::vector<shared::streaming::ScreenSource>& screens,
                                              std::int32_t currentScreenId) {
    qz_pb::ScreenSources out;
    for (const auto& screen : screens) *out.add_screens() = pbConvertToScreen(screen);
    out.set_current_screen_id(currentScreenId);
    return out;
}

qz_pb::ChooseResolutionType pbConvertToChooseResolutionType(std::uint32_t resolutionType) {
    if (resolutionType >= 2 && resolutionType <= 4) return static_cast<qz_pb::ChooseResolutionType>(resolutionType);
    return qz_pb::ChooseType_FOLLOW_REMOTE;
}

qz_pb::VideoQuality pbConvertToVideoQuality(std::uint32_t qualityLevel) {
    switch (qualityLevel) {
        case 0: return qz_pb::VideoQuality_Auto;
        case 1: return qz_pb::VideoQuality_Fast;
        case 2: return qz_pb::VideoQuality_General;
        case 3: return qz_pb::VideoQuality_HD;
        case 4: return qz_pb::VideoQuality_Bluray;
        case 5: return qz_pb::VideoQuality_Custom;
        default: return qz_pb::VideoQuality_UNKNOWN;
    }
}

qz_pb::CaptureSettingSync pbConvertToCaptureSettingSync(const CaptureSettingValues& settings,
                                                        const ResolutionChoice& resolution, std::int32_t sentFps,
                                                        std::uint64_t orientationIndex) {
    ORVO_LOG_INFO(kTag) << "fps:" << settings.fps << " frame_quality:" << settings.qualityLevel
                        << " max_custom_bitrate:" << settings.maxCustomBitrate
                        << " resolution_width:" << resolution.width << " resolution_height:" << resolution.height
                        << " resolution_type:" << resolution.type << " dpi:" << resolution.dpi
                        << " orientation:" << orientationIndex << " fps:" << sentFps
                        << " config.chroma_samping:" << settings.chromaSampling;
    qz_pb::CaptureSettingSync out;
    out.set_fps(pbConvertToFps(sentFps));
    out.set_frame_quality(pbConvertToVideoQuality(static_cast<std::uint32_t>(settings.qualityLevel)));
    out.set_chroma_format(settings.chromaSampling == 3 ? qz_pb::ChromaFormat_444 : qz_pb::ChromaFormat_420);
    out.set_max_custom_bitrate(settings.maxCustomBitrate);
    out.set_resolution_width(resolution.width);
    out.set_resolution_height(resolution.height);
    out.set_resolution_type(static_cast<qz_pb::ChooseResolutionType>(resolution.type));
    out.set_dpi_scale(resolution.dpi);
    out.set_screen_orientation(pbReadOrientation(orientationIndex));
    return out;
}

qz_pb::FPS pbConvertToFps(std::int32_t fps) {
    switch (fps) {
        case 30: return qz_pb::FPS_30;
        case 60: return qz_pb::FPS_60;
        case 90: return qz_pb::FPS_90;
        case 144: return qz_pb::FPS_144;
        default: logUnimplemented("pbConvertToFps"); return qz_pb::FPS_60;
    }
}

qz_pb::ScreenOrientation pbReadOrientation(std::uint64_t orientationIndex) {
    if (orientationIndex <= 3) return orientationIndex % 2 == 0 ? qz_pb::SO_LANDSCAPE : qz_pb::SO_PORTRAIT;
    logUnimplemented("pbReadOrientation");
    return qz_pb::SO_LANDSCAPE;
}

std::int32_t pbReadFps(const qz_pb::FPS& fps) {
    switch (static_cast<std::uint32_t>(fps)) {
        case 0: return 0;
        case 1: return 30;
        case 2: return 60;
        case 3: return 90;
        case 4: return 144;
        default: logUnimplemented("pbReadFps"); return 30;
    }
}

std::int32_t pbReadCaptureConfigFps(const qz_pb::CaptureConfig::FPSValue& fps) {
    switch (static_cast<std::uint32_t>(fps)) {
        case 1: return 60;
        case 2: return 90;
        case 3: return 144;
        default: return 30;
    }
}

std::int32_t pbReadCaptureConfigClientType(const qz_pb::CaptureConfig::ClientType& client) {
    const auto value = static_cast<std::uint32_t>(client);
    return value <= 5 && value != 4 ? static_cast<std::int32_t>(value) : -1;
}

std::int32_t pbReadClientType(const qz_pb::ClientType& client) {
    switch (static_cast<std::uint32_t>(client)) {
        case 1: return 0;
        case 2: return 2;
        case 3: return 3;
        case 4: return 1;
        case 5: return 5;
        default: return -1;
    }
}

std::int32_t pbReadChormaSampling(const qz_pb::ChromaFormat& chroma) {
    const auto value = static_cast<std::uint32_t>(chroma);
    if (value == 0) return 1;
    if (value <= 4) return static_cast<std::int32_t>(value);
    logUnimplemented("pbReadChormaSampling");
    return 1;
}

std::int32_t pbReadCodecType(const qz_pb::CodecType& codec) {
    const auto value = static_cast<std::uint32_t>(codec);
    return value == 1 || value == 2 ? static_cast<std::int32_t>(value) : 0;
}

std::int32_t pbReadVideoQuality(const qz_pb::VideoQuality& quality) {
    switch (static_cast<std::uint32_t>(quality)) {
        case 0: return 2;
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4: return 4;
        case 5: return 0;
        case 6: return 5;
        default: logUnimplemented("pbReadVideoQuality"); return 2;
    }
}

std::int32_t pbReadAutoFrameQuality(const qz_pb::VideoQuality& quality) {
    const auto value = static_cast<std::uint32_t>(quality);
    return value == 3 || value == 4 ? static_cast<std::int32_t>(value) : 2;
}

std::int32_t pbReadCaptureConfigQuality(const qz_pb::CaptureConfig::FrameQuality& quality) {
    const auto value = static_cast<std::uint32_t>(quality);
    if (value >= 1 && value <= 4) return static_cast<std::int32_t>(value);
    return value == 5 ? 0 : 2;
}

void pbReadDecoderCaps(const qz_pb::ConnectOptions& options, std::vector<DecoderCapability>& capabilities) {
    capabilities.clear();
    const int listed = options.decoder_cap_list_size();
    if (listed > kMaxDecoderCaps) {
        ORVO_LOG_WARN(kTag) << "decoder_caps result=truncated count=" << listed << " kept=" << kMaxDecoderCaps;
    }
    for (int i = 0; i < std::min(listed, kMaxDecoderCaps); ++i) {
        const qz_pb::DecoderCap& cap = options.decoder_cap_list(i);
        const auto fps = static_cast<std::uint32_t>(cap.fps());
        const std::int32_t bucket = fps > 116 ? 144 : fps >= 75 ? 90 : fps >= 45 ? 60 : 30;
        const std::int32_t chroma = pbReadChormaSampling(cap.chroma_format());
        const auto width = static_cast<std::uint32_t>(cap.resolution_width());
        const auto height = static_cast<std::uint32_t>(cap.resolution_height());
        ORVO_LOG_INFO(kTag) << "add decoder cap, codec=" << (cap.codec_type() == 2 ? "H265" : "H264")
                            << ", width=" << width << ", height=" << height << ", fps=" << bucket
                            << ", chorma_sampling=" << chroma;
        if (width == 0 || height == 0) continue;
        capabilities.push_back({pbReadCodecType(cap.codec_type()), width, height, bucket, chroma});
    }
}

void pbCopyRequestId(qz_pb::ResponseHeader& response, const qz_pb::RequestHeader& request) {
    response.set_request_id(request.request_id());
}

void pbSetRequestId(qz_pb::RpcRequest* request, std::int64_t requestId) {
    if (request) request->mutable_request_header()->set_request_id(requestId);
}

void pbSetResponseId(qz_pb::RpcResponse* response, std::int64_t requestId) {
    if (response) response->mutable_response_header()->set_request_id(requestId);
}

bool parseCombinationKeys(std::string_view text, std::vector<CombinationKey>& keys, std::string& error) {
    keys.clear();
    error.clear();
    if (text.empty()) return true;
    nlohmann::json items;
    if (!utils::json::parseArray(text, items, error)) return false;
    if (items.size() > kMaxCombinationKeys) {
        error = "JSON combination key list is too long";
        return false;
    }
    for (const nlohmann::json& item : items) {
        if (item.is_null()) continue;
        if (!item.is_object()) {
            error = "JSON combination key item is not an object";
            return false;
        }
        CombinationKey key;
        if (!readStringMember(item, "input_device", key.inputDevice, error, utils::json::ReadMode::Lenient)) {
            return false;
        }
        const nlohmann::json* code = utils::json::requireMember(item, "input_code", error);
        if (!code) return false;
        if (!utils::json::readInteger(*code, key.inputCode, error, utils::json::ReadMode::Lenient)) {
            utils::json::qualifyFieldError("input_code", error);
            return false;
        }
        keys.push_back(std::move(key));
    }
    return true;
}

bool parseInputCommand(std::string_view text, InputCommand& command, std::string& error) {
    command = InputCommand{};
    error.clear();
    const auto fail = [&command] {
        command = InputCommand{};
        return false;
    };
    nlohmann::json object;
    if (!utils::json::parseObject(text, object, error)) return fail();
    if (!readStringMember(object, "action", command.action, error, utils::json::ReadMode::Strict)) return fail();
    if (command.action == "combination_keys_press" || command.action == "combination_keys_release") {
        std::string keysText;
        if (!readStringMember(object, "input_keys", keysText, error, utils::json::ReadMode::Lenient)) return fail();
        if (!parseCombinationKeys(keysText, command.keys, error)) return fail();
    } else if (command.action == "text_input") {
        if (!readStringMember(object, "content", command.content, error, utils::json::ReadMode::Strict)) {
            return fail();
        }
        if (command.content.find('\0') != std::string::npos || !utils::string::isValidUtf8(command.content)) {
            error = "JSON field 'content' is not valid UTF-8 text";
            return fail();
        }
    }
    return true;
}

}  // namespace support::protocol
