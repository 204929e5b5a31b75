#pragma once

// Copies of the streaming engine's callback data that ControllerWrapper
// publishes. Every record carries the engine session handle it belongs to;
// the engine's buffers are copied before the callback returns.

#include <cstdint>
#include <string>

struct ConnectionData {
    uint32_t handle = 0;
    std::string data;
};

struct RoomNotification {
    uint32_t handle = 0;
    int32_t state = 0;
};

struct PeerConnectionNotification {
    uint32_t handle = 0;
    int32_t state = 0;
    int32_t reason = 0;
};

struct StreamerStateCodeChangeNotify {
    uint32_t handle = 0;
    int32_t code = 0;
};

struct DataChannelNotification {
    uint32_t handle = 0;
    std::string name;
};

struct ConnectionStatistics {
    uint32_t handle = 0;
    std::string json;  // the engine's QoS statistics report
};

struct DualNegotiateCapability {
    uint32_t handle = 0;
    std::string text;
};

struct ConnectionPush {
    uint32_t handle = 0;
    std::string data;
};

struct ConnectionMediaTrack {
    uint32_t handle = 0;
    std::string json;
};
