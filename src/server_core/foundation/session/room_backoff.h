#pragma once

// The back-off of room re-creation. A restart asked with reset while the
// last room credentials are 30 s old or more (or none arrived yet) begins
// again at the caller's random base of 1 to 5 s and counts attempts from 1;
// a restart with reset sooner doubles the delay (1, 2, 4 ... s from none) up
// to the ceiling (300 s unless the backend names another). A restart without
// reset keeps the delay: a failed back-off request doubles it first
// (doubleDelay), a timer that re-arms itself does not.
//
// Threading: main loop; plain record.

#include <cstdint>

namespace foundation {

class RoomBackoff {
public:
    struct Restart {
        int32_t delaySec = 0;
        int32_t attempt = 0;
        int64_t elapsedSec = -1;  // since the last credentials; -1 without any
    };

    static constexpr int32_t kDefaultCeilingSec = 300;
    static constexpr int64_t kFreshWindowNs = 30'000'000'000;

    // True when a restart with reset now starts over at the random base; the
    // caller draws the base only then and passes 0 otherwise.
    bool isWindowExpired(bool reset, int64_t nowNs) const;
    Restart computeRestart(bool reset, int32_t randomBaseSec, int64_t nowNs);
    // After a failed back-off request: the next restart waits twice as long.
    void doubleDelay();
    void credentialsReceived(int64_t nowNs) { lastCredentialsNs_ = nowNs; }
    // A positive ceiling different from the current one is adopted.
    bool adoptCeiling(int32_t ceilingSec);
    int32_t ceilingSec() const { return ceilingSec_; }

private:
    int32_t delaySec_ = 0;
    int32_t attempt_ = 0;
    int32_t ceilingSec_ = kDefaultCeilingSec;
    int64_t lastCredentialsNs_ = 0;
};

}  // namespace foundation
