#pragma once

// Translation between the qz_pb messages exchanged with a controller and
// the server's own values: screens, capture settings, the enumerations of
// frame rate, quality, chroma, client, codec and orientation, decoder
// capabilities, request ids, and the JSON input commands (key combinations
// and text) the desktop binding injects. Pure apart from logging
// ("Server.Utils"); any thread.
//
// Server value sets: quality level 0 auto, 1 fast, 2 general, 3 HD,
// 4 Blu-ray, 5 custom; chroma sampling 1 4:2:0, 2 4:2:2, 3 4:4:4, 4 4:0:0;
// client platform 0 iOS, 1 macOS, 2 Android, 3 Windows, 4 Android TV,
// 5 Linux, -1 unknown; codec 0 none, 1 H.264, 2 H.265; resolution type
// 2 follow local, 3 follow remote, 4 chosen; orientation index 0..3 (odd
// is portrait).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/protocols/qz_pb/connect.pb.h"
#include "shared/protocols/qz_pb/general.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/streaming/screen_source.h"

namespace support::protocol {

struct DecoderCapability {
    std::int32_t codec = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t fps = 30;
    std::int32_t chromaSampling = 1;
};

struct CombinationKey {
    std::string inputDevice;
    std::int32_t inputCode = 0;
};

struct InputCommand {
    std::string action;
    std::string content;
    std::vector<CombinationKey> keys;
};

// What the capture-setting sync reports of the module's settings.
struct CaptureSettingValues {
    std::int32_t fps = 30;
    std::int32_t qualityLevel = 2;
    std::int32_t maxCustomBitrate = 0;
    std::int32_t chromaSampling = 1;
};

struct ResolutionChoice {
    std::int32_t type = 3;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dpi = 0;
};

qz_pb::Screen pbConvertToScreen(const shared::streaming::ScreenSource& screen);
qz_pb::ScreenSources pbConvertToScreenSources(const std::vector<shared::streaming::ScreenSource>& screens,
                                              std::int32_t currentScreenId);
qz_pb::ChooseResolutionType pbConvertToChooseResolutionType(std::uint32_t resolutionType);
qz_pb::VideoQuality pbConvertToVideoQuality(std::uint32_t qualityLevel);
qz_pb::CaptureSettingSync pbConvertToCaptureSettingSync(const CaptureSettingValues& settings,
                                                        const ResolutionChoice& resolution, std::int32_t sentFps,
                                                        std::uint64_t orientationIndex);
qz_pb::FPS pbConvertToFps(std::int32_t fps);
qz_pb::ScreenOrientation pbReadOrientation(std::uint64_t orientationIndex);

std::int32_t pbReadFps(const qz_pb::FPS& fps);
std::int32_t pbReadCaptureConfigFps(const qz_pb::CaptureConfig::FPSValue& fps);
std::int32_t pbReadCaptureConfigClientType(const qz_pb::CaptureConfig::ClientType& client);
std::int32_t pbReadClientType(const qz_pb::ClientType& client);
std::int32_t pbReadChormaSampling(const qz_pb::ChromaFormat& chroma);
std::int32_t pbReadCodecType(const qz_pb::CodecType& codec);
std::int32_t pbReadVideoQuality(const qz_pb::VideoQuality& quality);
std::int32_t pbReadAutoFrameQuality(const qz_pb::VideoQuality& quality);
std::int32_t pbReadCaptureConfigQuality(const qz_pb::CaptureConfig::FrameQuality& quality);

// A controller lists a decoder per codec and size it can show; no more than
// this many entries are read (and logged), the rest are counted in one line.
inline constexpr int kMaxDecoderCaps = 64;
void pbReadDecoderCaps(const qz_pb::ConnectOptions& options, std::vector<DecoderCapability>& capabilities);

void pbCopyRequestId(qz_pb::ResponseHeader& response, const qz_pb::RequestHeader& request);
void pbSetRequestId(qz_pb::RpcRequest* request, std::int64_t requestId);
void pbSetResponseId(qz_pb::RpcResponse* response, std::int64_t requestId);

// "input_keys" text: a JSON array of {"input_device", "input_code"} objects.
// A combination is pressed by one hand or two: an array of more than
// kMaxCombinationKeys items (nulls included) is refused before any is read.
inline constexpr std::size_t kMaxCombinationKeys = 16;
bool parseCombinationKeys(std::string_view text, std::vector<CombinationKey>& keys, std::string& error);
// A controller's input command; on false the command is empty and `error` says why.
bool parseInputCommand(std::string_view text, InputCommand& command, std::string& error);

}  // namespace support::protocol
