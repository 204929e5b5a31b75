#pragma once

// Two small helpers of the video session: the GUI notifier, which publishes
// video events to the local GUI client as server notifications, and the QoS
// reporter, which turns the engine's connection statistics into reports for
// the controller when something worth reporting changed. The video module's
// handlers of simple actions and video-track requests live in
// video_messages.cpp too.
//
// Threading: the video session's thread (the main loop); no locks.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace foundation {
class IIpcSender;
class IControlledConnection;
class IStreamingServices;
struct ConnectionStatistics;
}  // namespace foundation

namespace host {

class VideoCaptureSettings;

// Server notification numbers of the GUI IPC channel.
inline constexpr std::int32_t kNotifyStopAcquireUpdate = 17;
inline constexpr std::int32_t kNotifyCaptureSettingResponse = 33;
inline constexpr std::int32_t kNotifyClientInfo = 38;
inline constexpr std::int32_t kNotifyRemoteSession = 39;

class VideoGuiNotifier {
public:
    VideoGuiNotifier(foundation::IIpcSender* sender, std::function<bool()> isConnected);

    void publishCaptureSettingResponse(std::string_view bytes);
    void publishClientInfo(const std::string& clientVersion, std::int32_t clientType);
    void publishRemoteSession();
    bool isConnected() const;

private:
    void send(std::int32_t command, std::string payload);

    foundation::IIpcSender* sender_;
    std::function<bool()> is_connected_;
};

// "unknown", "hardware" or "software" for the engine's encoder name.
std::string classifyEncoder(std::wstring_view encoderImpl);

class QosReporter {
public:
    QosReporter(foundation::IStreamingServices& streaming, foundation::IControlledConnection& connection,
                VideoCaptureSettings& settings);

    void onStatistics(const foundation::ConnectionStatistics& statistics);
    void sendReport();
    void reset();

private:
    foundation::IStreamingServices& streaming_;
    foundation::IControlledConnection& connection_;
    VideoCaptureSettings& settings_;
    std::string encoder_type_ = "unknown";
    std::wstring capture_type_ = L"unknown";
    std::uint64_t probe_bps_ = 0;
    std::int32_t auto_frame_quality_ = -1;
    std::uint64_t fast_bitrate_ = 0;
    std::uint64_t general_bitrate_ = 0;
    std::uint64_t hd_bitrate_ = 0;
    std::uint64_t bluray_bitrate_ = 0;
};

}  // namespace host
