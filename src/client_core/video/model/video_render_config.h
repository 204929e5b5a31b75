#pragma once

// The capture and encoding configuration of one remote screen, as the
// session sends it to the controlled side. Plain values, copied freely.

#include <cstdint>

namespace client_core::video {

// Frame rate that asks for the highest rate the peer can give.
inline constexpr int32_t kHighestFrameRate = 2147483647;

struct VideoRenderConfig {
    int32_t screenId = 0;
    int32_t frameRate = 60;  // 30, 60, 90 or kHighestFrameRate
    int32_t frameRateCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t quality = 4;  // 0 general, 1 fast, 2 HD, 3 Blu-ray, 4 automatic, 5 custom
    int32_t autoQuality = 0;
    bool cursorCapture = false;
    int32_t chromaFormat = 1;  // wire values: 1 4:2:0, 3 4:4:4
    bool hdr = false;
    int32_t maxCustomBitrate = 0;
    int32_t dpiScale = 0;
    int32_t resolutionType = 1;
    int32_t maxScaleWidth = 0;
    int32_t maxScaleHeight = 0;
    int32_t pixelWidth = 0;
    int32_t pixelHeight = 0;
    int32_t codec = 2;  // 1 H.264, anything else H.265

    bool operator==(const VideoRenderConfig&) const = default;
};

}  // namespace client_core::video
