#include "server_core/foundation/session/room_backoff.h"

#include <algorithm>

namespace foundation {

bool RoomBackoff::isWindowExpired(bool reset, int64_t nowNs) const {
    return reset && (lastCredentialsNs_ == 0 || nowNs - lastCredentialsNs_ >= kFreshWindowNs);
}

RoomBackoff::Restart RoomBackoff::computeRestart(bool reset, int32_t randomBaseSec, int64_t nowNs) {
    Restart restart;
    restart.elapsedSec = lastCredentialsNs_ == 0 ? -1 : (nowNs - lastCredentialsNs_) / 1'000'000'000;
    const bool startOver = isWindowExpired(reset, nowNs);
    if (startOver) {
        delaySec_ = randomBaseSec;
    } else if (reset) {
        doubleDelay();
    }
    if (delaySec_ <= 0) delaySec_ = 1;
    attempt_ = startOver ? 1 : attempt_ + 1;
    restart.delaySec = delaySec_;
    restart.attempt = attempt_;
    return restart;
}

void RoomBackoff::doubleDelay() {
    // Doubled in 64 bits: the ceiling comes from the backend and may be
    // close to the largest int32.
    delaySec_ = static_cast<int32_t>(std::min<int64_t>(int64_t{delaySec_} * 2, ceilingSec_));
}

bool RoomBackoff::adoptCeiling(int32_t ceilingSec) {
    if (ceilingSec <= 0 || ceilingSec == ceilingSec_) return false;
    ceilingSec_ = ceilingSec;
    return true;
}

}  // namespace foundation
