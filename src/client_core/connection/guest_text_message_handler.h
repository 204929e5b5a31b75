#pragma once

// Readers of the controlled side's reports on the text stream: each takes
// one protocol envelope and fills the client's own record, returning false
// (the record untouched) when the envelope carries another kind. The screen
// and request-reply readers of the session window live with its protocol
// model; these are the ones the connection model needs.
//
// Threading: no state; every operation runs on the caller's thread.

#include <cstdint>
#include <string>

namespace qz_pb {
class Message;
}

// An error the controlled side reports (capture failures and the like; the
// codes -6 and -8 announce its own upgrade).
struct ReportErrorInfo {
    int32_t action = 0;
    int32_t errorCode = 0;
    std::string errorMessage;
    int32_t typeValue = 0;
};

// The controlled machine's settings and permissions. Tri-state values:
// 0 unknown, 1 off (or refused, unsupported), 2 on (or allowed, supported).
struct SystemMetricsData {
    int32_t keepMute = 0;
    int32_t mutePermanent = 0;
    int32_t autoLock = 0;
    int32_t privateScreenType = -1;  // 1 to 3, -1 unknown
    int32_t virtualMouse = 0;
    int32_t controlAllowed = 0;
    int32_t capturePermission = 0;
    int32_t operationPermission = 0;
    int32_t systemSoundSupport = 0;

    bool operator==(const SystemMetricsData&) const = default;
};

class GuestTextMessageHandler {
public:
    static bool handleRemoteError(const qz_pb::Message& message, ReportErrorInfo& out);
    // The levels are the peer's system-metrics and virtual-mouse feature
    // levels: the mute values need level 1, auto lock level 2.
    static bool handleSystemMetrics(const qz_pb::Message& message, int32_t systemMetricsLevel, SystemMetricsData& out,
                                    int32_t virtualMouseLevel);
    static int32_t toTriState(int32_t value);
};
