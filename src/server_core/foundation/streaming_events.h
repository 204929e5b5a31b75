#pragma once

// Engine events of the controlled side, copied out of the engine's buffers
// and published by the engine binding's signals on the server's runners.

#include <cstdint>
#include <string>
#include <vector>

namespace foundation {

// The engine's connection handle; 0 never names a connection.
using SessionHandle = uint32_t;

struct StreamerStateCodeChangeNotify {
    SessionHandle handle = 0;
    int32_t stateCode = 0;
};

struct RoomStateNotification {
    SessionHandle handle = 0;
    int32_t state = 0;  // 0 lost, 2 created, 3 kicked out
};

struct PeerStateNotification {
    SessionHandle handle = 0;
    int32_t state = 0;  // 5 connected; 0 and 6 gone
};

struct ConnectionData {
    SessionHandle handle = 0;
    std::string data;
    std::string negotiation;  // only the new-control event fills it
};

struct ConnectionPush {
    SessionHandle handle = 0;
    std::string payload;
};

struct ReceiveDataChannelData {
    SessionHandle handle = 0;
    std::string data;
};

struct CaptureFailure {
    SessionHandle handle = 0;
    uint32_t videoTrackIndex = 0;
    int32_t captureType = 0;
    int32_t sourceId = 0;
    int32_t errorCode = 0;
};

struct EngineQuery {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    uint64_t fourth = 0;
    uint32_t fifth = 0;
    int32_t result = -1;  // a slot may set the answer
};

struct AuxEvent {
    SessionHandle handle = 0;
    int32_t value = 0;
};

struct MediaStreamStats {
    int32_t videoTrackIndex = 0;
    std::wstring captureImpl;
};

// One QoS sample of one connection.
struct ConnectionStatistics {
    SessionHandle handle = 0;
    double currentDelay = 0;
    double averageDelay = 0;
    double frameLatency = 0;
    double maxDelay = 0;
    double averageFps = 0;
    double maxFps = 0;
    std::wstring localIp;
    std::wstring remoteIp;
    double bandWidth = 0;
    std::wstring protocol;
    std::wstring candidateType;
    std::wstring encoder;
    std::wstring encoderImpl;
    std::wstring decoder;
    std::wstring decoderImpl;
    std::wstring codec;
    std::wstring captureImpl;
    double packetsLostRate = 0;
    uint64_t probeBps = ~uint64_t(0);
    int32_t autoFrameQuality = -1;
    uint64_t fastBitrate = 0;
    uint64_t generalBitrate = 0;
    uint64_t hdBitrate = 0;
    uint64_t blurayBitrate = 0;
    int32_t chromaSampling = 0;
    int32_t requestChromaSampling = 0;
    std::vector<MediaStreamStats> mediaStreams;
};

}  // namespace foundation
