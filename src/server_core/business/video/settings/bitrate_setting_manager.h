#pragma once

// The upper limit of the video bitrate that the GUI client's user set for
// this machine. Held in memory only: every server start begins without one.
//
// Threading: main loop only.

#include <cstdint>

namespace host {

class BitrateSettingManager {
public:
    static constexpr std::int32_t kMaxLimitMbps = 500;

    // Clamped to 0..500 Mbps; 0 is a limit like any other.
    void update(std::int32_t limitMbps);
    bool hasLimit() const { return has_limit_; }
    std::int32_t limitBitsPerSecond() const { return limit_mbps_ * 1'000'000; }

private:
    std::int32_t limit_mbps_ = 0;
    bool has_limit_ = false;
};

}  // namespace host
