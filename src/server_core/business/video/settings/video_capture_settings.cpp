#include "server_core/business/video/settings/video_capture_settings.h"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

#include "server_core/foundation/connection/capture_negotiation.h"
#include "server_core/foundation/i_streaming_services.h"
#include "server_core/foundation/streaming_events.h"
#include "server_core/support/protocol/pb_protocol_data_converter.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace host {
namespace {

constexpr const char* kTag = "Server.VideoCaptureSettings";
constexpr std::uint32_t kTrueColor = 3;
constexpr std::int32_t kQualityAuto = 0;
constexpr std::int32_t kQualityCustom = 5;
constexpr std::int32_t kResultBusy = -100;

void logCapability(const char* label, const CodecCapability& cap) {
    ORVO_LOG_INFO(kTag) << label << ": codec=" << (cap.codec == 1 ? "h264" : "h265")
                        << ", chroma_sampling=" << cap.chroma_sampling << ", width=" << cap.width
                        << ", height=" << cap.height << ", fps=" << cap.fps;
}

std::uint32_t sizeOf(const CodecCapability& cap) { return std::max(cap.width, cap.height); }

// A field read of one capability element; false stops the whole parse.
template <typename Integer>
bool readField(const nlohmann::json& element, const char* key, Integer& out, std::string& error) {
    const nlohmann::json* member = utils::json::requireMember(element, key, error);
    if (member && utils::json::readInteger(*member, out, error, utils::json::ReadMode::Lenient)) return true;
    if (member) utils::json::qualifyFieldError(key, error);
    return false;
}

// Reads the elements of one codec's array; false when a field error stops the parse.
bool readCodecArray(const nlohmann::json& array, std::uint32_t codec, std::vector<CodecCapability>& out) {
    for (const nlohmann::json& element : array) {
        if (!element.is_object() || !element.contains("width") || !element.contains("height")) {
            ORVO_LOG_ERROR(kTag) << "Failed to parse encoder info: invalid capability object";
            continue;
        }
        CodecCapability cap;
        cap.codec = codec;
        std::int32_t chroma = 0;
        std::string error;
        if (!readField(element, "width", cap.width, error) || !readField(element, "height", cap.height, error) ||
            !readField(element, "chroma_sampling", chroma, error)) {
            ORVO_LOG_ERROR(kTag) << "Failed to parse encoder info: " << error;
            return false;
        }
        if (cap.width == 0 || cap.height == 0) continue;
        cap.chroma_sampling = (chroma >= 2 && chroma <= 4) ? static_cast<std::uint32_t>(chroma) : 1;
        out.push_back(cap);
    }
    return true;
}

foundation::DecoderCapabilities toNegotiationList(const std::vector<CodecCapability>& caps) {
    foundation::DecoderCapabilities list;
    list.reserve(caps.size());
    for (const CodecCapability& cap : caps) {
        list.push_back({cap.codec, cap.width, cap.height, cap.fps, cap.chroma_sampling});
    }
    return list;
}

std::uint32_t snapRefreshRate(std::int32_t refresh) {
    if (refresh > 116) return 144;
    if (refresh > 74) return 90;
    if (refresh < 45) return 30;
    return 60;
}

}  // namespace

std::vector<CodecCapability> parseEncoderCapabilityJson(std::string_view text) {
    std::vector<CodecCapability> caps;
    if (text.empty()) return caps;
    nlohmann::json root;
    std::string error;
    if (!utils::json::parseObject(text, root, error)) {
        ORVO_LOG_ERROR(kTag) << "Failed to parse encoder info: " << error;
        return caps;
    }
    try {
        for (const auto& [name, value] : root.items()) {
            std::uint32_t codec = 0;
            if (name == "h264") {
                codec = 1;
            } else if (name == "h265") {
                codec = 2;
            } else {
                ORVO_LOG_ERROR(kTag) << "Unknown codec type: " << name;
                continue;
            }
            if (!value.is_array()) {
                ORVO_LOG_ERROR(kTag) << "Failed to parse encoder info: codec value is not an array";
                break;
            }
            if (!readCodecArray(value, codec, caps)) break;
        }
    } catch (const std::exception& e) {
        ORVO_LOG_ERROR(kTag) << "Failed to parse encoder info: " << e.what();
    }
    return caps;
}

std::vector<CodecCapability> VideoCaptureSettings::parseEncoderCapabilities(foundation::IStreamingServices& streaming) {
    return parseEncoderCapabilityJson(streaming.queryEncodeCapability());
}

void VideoCaptureSettings::updateCodecCapabilities(foundation::IStreamingServices& streaming,
                                                   const std::vector<CodecCapability>& decoderCaps) {
    combined_.clear();
    const std::vector<CodecCapability> encoderCaps = parseEncoderCapabilities(streaming);
    encoder_supports_true_color_ = std::any_of(encoderCaps.begin(), encoderCaps.end(), [](const CodecCapability& c) {
        return c.chroma_sampling == kTrueColor;
    });
    ORVO_LOG_INFO(kTag) << "encoder_supports_true_color:" << (encoder_supports_true_color_ ? 1 : 0);
    if (decoderCaps.empty()) {
        ORVO_LOG_INFO(kTag) << "No decoder caps, use encoder caps";
        combined_ = encoderCaps;
        return;
    }
    for (const CodecCapability& decoder : decoderCaps) {
        logCapability("decoder capability", decoder);
        for (const CodecCapability& encoder : encoderCaps) {
            if (encoder.codec != decoder.codec || encoder.chroma_sampling != decoder.chroma_sampling) continue;
            CodecCapability combined = encoder;
            if (sizeOf(decoder) < sizeOf(encoder)) {
                combined.width = decoder.width;
                combined.height = decoder.height;
            }
            combined.fps = std::min(encoder.fps, decoder.fps);
            if (combined.fps == 0) combined.fps = std::max(encoder.fps, decoder.fps);
            if (std::find(combined_.begin(), combined_.end(), combined) != combined_.end()) continue;
            combined_.push_back(combined);
            logCapability("combined capability", combined);
        }
    }
}

void VideoCaptureSettings::negotiate(VideoCaptureConfig& config, std::uint32_t& fps) const {
    std::int32_t chroma = static_cast<std::int32_t>(config.chroma_sampling);
    std::int32_t codec = static_cast<std::int32_t>(config.codec);
    std::uint32_t width = config.max_scale_width;
    std::uint32_t height = config.max_scale_height;
    foundation::selectCaptureMode(toNegotiationList(combined_), fps, chroma, codec, width, height);
    config.chroma_sampling = static_cast<std::uint32_t>(chroma);
    config.codec = static_cast<std::uint32_t>(codec);
    config.max_scale_width = width;
    config.max_scale_height = height;
}

void VideoCaptureSettings::applyColorNegotiation() {
    if (!shared::streaming::hasCandidates(negotiation_)) return;
    const shared::streaming::StreamCandidate chosen = shared::streaming::negotiateColorCapability(
        negotiation_, static_cast<std::int32_t>(config_.chroma_sampling), config_.enable_hdr, config_.frame_quality);
    if (chosen.result != 0) return;
    // Auto and custom quality are the controller's choice; a fixed level is
    // capped at what the stream reaches.
    if (config_.frame_quality != kQualityAuto && config_.frame_quality != kQualityCustom && chosen.quality > 0) {
        config_.frame_quality = chosen.quality;
    }
    config_.enable_hdr = chosen.high_bit_depth;
    config_.chroma_sampling = static_cast<std::uint32_t>(chosen.chroma);
    config_.codec = chosen.codec == 2 ? 2 : 1;
    config_.max_scale_width = static_cast<std::uint32_t>(std::max(chosen.max_width, 0));
    config_.max_scale_height = static_cast<std::uint32_t>(std::max(chosen.max_height, 0));
}

void VideoCaptureSettings::applyCaptureParams(const qz_pb::CaptureParams& params) {
    std::int32_t rate = support::protocol::pbReadFps(params.fps());
    if (rate == 0) rate = 30;
    config_.chroma_sampling = static_cast<std::uint32_t>(support::protocol::pbReadChormaSampling(params.chroma_format()));
    std::uint32_t fps = static_cast<std::uint32_t>(rate);
    negotiate(config_, fps);
    config_.fps = static_cast<std::int32_t>(fps);
    config_.frame_quality = support::protocol::pbReadVideoQuality(params.video_quality());
    config_.auto_frame_quality = support::protocol::pbReadAutoFrameQuality(params.auto_frame_quality());
    config_.cursor_capture = params.cursor_capture();
    config_.enable_hdr = params.enable_hdr();
    config_.max_custom_bitrate = params.max_custom_bitrate();
    config_.fps_count = params.fpscount();
    applyColorNegotiation();
}

void VideoCaptureSettings::applyConfig(const VideoCaptureConfig& requested) {
    config_.frame_quality = requested.frame_quality;
    config_.auto_frame_quality = requested.auto_frame_quality;
    config_.cursor_capture = requested.cursor_capture;
    config_.enable_hdr = requested.enable_hdr;
    config_.chroma_sampling = requested.chroma_sampling;
    config_.max_custom_bitrate = requested.max_custom_bitrate;
    config_.codec = requested.codec;
    config_.fps = requested.fps;
    config_.fps_count = requested.fps_count;
    if (requested.client_type != -1) config_.client_type = requested.client_type;
    applyColorNegotiation();
}

std::uint32_t VideoCaptureSettings::negotiateConfigFps(VideoCaptureConfig& requested, std::int32_t fps) {
    const std::uint32_t chroma = requested.chroma_sampling;
    const std::uint32_t width = requested.max_scale_width;
    const std::uint32_t height = requested.max_scale_height;
    const std::uint32_t codec = requested.codec;
    std::uint32_t rate = static_cast<std::uint32_t>(std::max(fps, 0));
    negotiate(requested, rate);
    requested.fps = static_cast<std::int32_t>(rate);
    ORVO_LOG_INFO(kTag) << "origin_chorma:" << chroma << ", chorma:" << requested.chroma_sampling
                        << ", origin_width:" << width << ", origin_height:" << height
                        << ", max_scale_width:" << requested.max_scale_width
                        << ", max_scale_height:" << requested.max_scale_height << ", fps_count:" << requested.fps_count;
    if (width != 0 && height != 0) {
        requested.max_scale_width = width;
        requested.max_scale_height = height;
        requested.chroma_sampling = chroma;
        requested.codec = codec;
        config_.max_scale_width = width;
        config_.max_scale_height = height;
    }
    return chroma;
}

bool VideoCaptureSettings::adjustFpsForScreen(const shared::streaming::ScreenSource* screen, std::int32_t& fps,
                                              bool* degraded) {
    if (!screen) {
        ORVO_LOG_ERROR(kTag) << "No selected screen.";
        return false;
    }
    if (fps == 0) fps = 30;
    const std::uint32_t snapped = snapRefreshRate(screen->fps);
    if (snapped < static_cast<std::uint32_t>(fps)) {
        fps = static_cast<std::int32_t>(snapped);
        if (degraded) *degraded = true;
        ORVO_LOG_INFO(kTag) << "adjust fps to " << fps << " for screen " << screen->id;
    }
    std::uint32_t slower = 0;
    for (const CodecCapability& cap : combined_) {
        if (cap.fps != 0 && cap.fps < static_cast<std::uint32_t>(fps)) slower = std::max(slower, cap.fps);
    }
    if (slower != 0 && slower != static_cast<std::uint32_t>(fps)) {
        fps = static_cast<std::int32_t>(slower);
        if (degraded) *degraded = true;
        ORVO_LOG_INFO(kTag) << "adjust fps to " << fps;
    }
    return true;
}

VideoCaptureParams VideoCaptureSettings::buildCaptureParams(std::int32_t fps, std::int32_t track, bool cursorCapture,
                                                            std::optional<std::uint32_t> maxBitrate) const {
    VideoCaptureParams params{};
    params.fps = fps > 0 ? fps : 30;
    params.frameQuality = config_.frame_quality;
    params.cursorCapture = cursorCapture;
    params.videoTrackIndex = static_cast<std::uint32_t>(track);
    params.chromaSampling = static_cast<std::int32_t>(config_.chroma_sampling);
    params.codec = config_.codec == 1 ? 1 : 2;
    params.maxScaleWidth = config_.max_scale_width;
    params.maxScaleHeight = config_.max_scale_height;
    params.hdr = config_.enable_hdr;
    params.startupQuality = 2;
    params.highestQuality = 4;
    if (config_.frame_quality == kQualityCustom) {
        params.maxCustomBitrate = static_cast<std::uint32_t>(config_.max_custom_bitrate);
    } else if (config_.frame_quality == kQualityAuto) {
        params.startupQuality = config_.auto_frame_quality;
        const shared::streaming::StreamCandidate entry =
            shared::streaming::findCandidate(negotiation_, static_cast<std::int32_t>(config_.chroma_sampling),
                                             config_.enable_hdr, static_cast<std::int32_t>(params.codec));
        if (entry.result != shared::streaming::kCandidateNotFound) {
            params.startupQuality = std::min(params.startupQuality, entry.quality);
            params.highestQuality = std::min(params.highestQuality, entry.quality);
        }
    }
    if (maxBitrate) params.maxBitrate = *maxBitrate;
    return params;
}

void VideoCaptureSettings::collectErrorDetails(std::uint32_t requestedChroma, std::int32_t startResult,
                                               bool fpsAdjusted, const VideoCaptureConfig& negotiated,
                                               const VideoCaptureConfig& previous,
                                               std::vector<CaptureConfigError>& errors) const {
    const std::uint32_t n = negotiated.chroma_sampling;
    const std::uint32_t p = previous.chroma_sampling;
    std::optional<int> outcome;
    if (requestedChroma == kTrueColor) {
        ORVO_LOG_INFO(kTag) << "err_detail:" << startResult
                            << " encoder_supports_true_color:" << (encoder_supports_true_color_ ? 1 : 0)
                            << " origin_config.chroma_samping:" << p;
        if (n == 1) {
            outcome = encoder_supports_true_color_ ? 2 : 1;
        } else if (n == kTrueColor && startResult == kResultBusy) {
            outcome = p == kTrueColor ? 3 : 4;
        } else if (n == kTrueColor && startResult == 0 && p != kTrueColor) {
            outcome = 0;
        }
    } else if (p == kTrueColor) {
        outcome = 5;
    }
    if (outcome) {
        errors.push_back({-6, "", utils::json::dump(nlohmann::json{{"error_code", *outcome}})});
    }
    if (fpsAdjusted) {
        errors.push_back({-3, "", ""});
    } else if (startResult == kResultBusy) {
        errors.push_back({-4, "", ""});
    }
    if (errors.empty()) errors.push_back({0, "", ""});
}

void VideoCaptureSettings::reportChromaSamplingError(const foundation::ConnectionStatistics& statistics) {
    if (chroma_error_reported_) return;
    if (statistics.requestChromaSampling != static_cast<std::int32_t>(kTrueColor)) {
        chroma_request_count_ = 0;
        return;
    }
    if (chroma_request_count_++ < 9) return;
    if (statistics.chromaSampling == 1) {
        chroma_error_reported_ = true;
        shared::reporting::reportFields("Chroma_sampling_error", false);
        ORVO_LOG_INFO(kTag) << "report chroma error";
    } else if (statistics.chromaSampling == static_cast<std::int32_t>(kTrueColor)) {
        chroma_request_count_ = 0;
    }
}

void VideoCaptureSettings::syncAdaptedAutoQuality(std::int32_t autoFrameQuality) {
    if (autoFrameQuality == -1 || config_.frame_quality != kQualityAuto ||
        autoFrameQuality == config_.auto_frame_quality) {
        return;
    }
    config_.auto_frame_quality = autoFrameQuality;
    ORVO_LOG_INFO(kTag) << "sync adapted auto quality:" << autoFrameQuality;
}

void VideoCaptureSettings::parseNegotiation(std::string_view json) {
    shared::streaming::parseStreamCapability(negotiation_, json);
}

void VideoCaptureSettings::reset() {
    config_.control_connect_type = 0;
    config_.capture_type = 0;
    config_.client_type = -1;
    config_.frame_quality = 2;
    config_.auto_frame_quality = 2;
    config_.cursor_capture = false;
    config_.enable_hdr = false;
    config_.max_scale_width = 0;
    config_.max_scale_height = 0;
    config_.max_custom_bitrate = 0;
    config_.fps_count = 0;
    config_.fps = 30;
    chroma_error_reported_ = false;
    chroma_request_count_ = 0;
}

}  // namespace host
