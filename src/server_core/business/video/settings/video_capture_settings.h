#pragma once

// The capture configuration of the video session: what this machine's
// encoder and the controller's decoder can both do (the combined capability
// list), the configuration the running capture uses, the frame rate a
// display allows, the engine's capture parameters, and the error entries a
// capture-setting request is answered with.
//
// Numbering (the engine's): codec 1 H.264, 2 H.265; chroma 1 4:2:0, 2 4:2:2,
// 3 4:4:4, 4 4:0:0; frame quality 0 auto, 1 fast, 2 general, 3 HD,
// 4 Blu-ray, 5 custom; client platform 0 iOS, 1 macOS, 2 Android,
// 3 Windows, 4 Android TV, 5 Linux, -1 unknown.
//
// Threading: no lock; the video session's thread (the main loop) only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zodizazuvov/zodizazuvov.h>

#include "shared/business/negotiation/negotiation_helper.h"
#include "shared/streaming/screen_source.h"

namespace foundation {
class IStreamingServices;
struct ConnectionStatistics;
}  // namespace foundation
namespace qz_pb {
class CaptureParams;
}

namespace host {

using VideoCaptureParams = StreamerVideoCaptureParam;

struct CodecCapability {
    std::uint32_t codec = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;  // 0: no frame-rate limit known
    std::uint32_t chroma_sampling = 1;

    bool operator==(const CodecCapability&) const = default;
};

struct VideoCaptureConfig {
    std::string device_id;
    std::int32_t control_connect_type = 0;
    std::int32_t capture_type = 0;
    std::int32_t client_type = -1;
    std::int32_t frame_quality = 2;
    std::int32_t auto_frame_quality = 2;
    bool cursor_capture = false;
    bool enable_hdr = false;
    std::uint32_t max_scale_width = 0;
    std::uint32_t max_scale_height = 0;
    std::uint32_t chroma_sampling = 1;
    std::int32_t max_custom_bitrate = 0;
    std::uint32_t codec = 2;
    bool force_virtual_display = false;
    std::string client_version;
    std::int32_t fps_count = 0;
    std::int32_t fps = 30;
};

struct CaptureConfigError {
    std::int32_t error_code = 0;
    std::string error_message;
    std::string error_detail;
};

// The encoder's capability JSON: {"h264"|"h265": [{"width", "height",
// "chroma_sampling"}, ...]}. Entries read before a stopping error stay.
std::vector<CodecCapability> parseEncoderCapabilityJson(std::string_view text);

class VideoCaptureSettings {
public:
    void updateCodecCapabilities(foundation::IStreamingServices& streaming,
                                 const std::vector<CodecCapability>& decoderCaps);
    std::vector<CodecCapability> parseEncoderCapabilities(foundation::IStreamingServices& streaming);
    void applyCaptureParams(const qz_pb::CaptureParams& params);
    void applyConfig(const VideoCaptureConfig& requested);
    std::uint32_t negotiateConfigFps(VideoCaptureConfig& requested, std::int32_t fps);
    // False when there is no display; `fps` is then left as it was.
    bool adjustFpsForScreen(const shared::streaming::ScreenSource* screen, std::int32_t& fps,
                            bool* degraded = nullptr);
    VideoCaptureParams buildCaptureParams(std::int32_t fps, std::int32_t track, bool cursorCapture,
                                          std::optional<std::uint32_t> maxBitrate) const;
    void collectErrorDetails(std::uint32_t requestedChroma, std::int32_t startResult, bool fpsAdjusted,
                             const VideoCaptureConfig& negotiated, const VideoCaptureConfig& previous,
                             std::vector<CaptureConfigError>& errors) const;
    void reportChromaSamplingError(const foundation::ConnectionStatistics& statistics);
    void syncAdaptedAutoQuality(std::int32_t autoFrameQuality);
    void parseNegotiation(std::string_view json);
    void reset();

    VideoCaptureConfig& currentConfig() { return config_; }
    const VideoCaptureConfig& currentConfig() const { return config_; }
    const std::vector<CodecCapability>& combinedCapabilities() const { return combined_; }
    bool encoderSupportsTrueColor() const { return encoder_supports_true_color_; }
    bool chromaErrorReported() const { return chroma_error_reported_; }

private:
    // Chroma, codec, size and frame rate of `config` against the combined list.
    void negotiate(VideoCaptureConfig& config, std::uint32_t& fps) const;
    void applyColorNegotiation();

    shared::streaming::StreamCapability negotiation_;
    VideoCaptureConfig config_;
    std::vector<CodecCapability> combined_;
    bool encoder_supports_true_color_ = false;
    bool chroma_error_reported_ = false;
    std::int32_t chroma_request_count_ = 0;
};

}  // namespace host
