#pragma once

// What the statistics ball and the statistics panel show of one report:
// figures and quality levels computed by the session presenter, only
// formatted here. Levels: 0 good, 1 fair, 2 poor.

#include <cstdint>
#include <string>

namespace client_ui::video_ui {

struct StatisticsBallData {
    uint32_t connectedSeconds = 0;
    std::string protocol;
    std::string connectionType;
    int frameRate = 1;
    double bitRate = 0;  // bit/s
    std::string pictureQuality;
    double frameDelay = 0;  // ms
    int frameDelayLevel = 0;
    double networkDelay = 0;  // ms
    int networkDelayLevel = 0;
    double lossRate = 0;  // ratio
    int lossLevel = 0;
};

struct StatisticsPanelData {
    double networkDelay = 0;
    int frameRate = 1;
    double frameDelay = 0;
    double bitRate = 0;
    double lossRate = 0;
    std::string protocol;
    std::string connectionType;  // "relay", "LAN" or another type
    std::string peerAddress;
    std::string localAddress;
    std::string codingMode;
    std::string encoderKind;  // "hardware" or another
    std::string decoderKind;
    std::string captureMethod;  // empty or "unknown" without one
    int signalLevel = 0;
};

}  // namespace client_ui::video_ui
