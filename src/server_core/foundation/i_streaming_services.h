#pragma once

// The controlled-side streaming engine as business modules and the
// connection context use it: capture, audio, data sends, statistics and
// engine events. Every operation tolerates an unbound engine and returns
// its failure value then (1 for capture and audio, false for sends).
//
// Threading: any thread. Signals of engine events are emitted on the main
// loop (control, text and file data on the dispatch thread).

#include <cstdint>
#include <string>
#include <string_view>

#include "server_core/foundation/streaming_events.h"
#include "utils/thread_runtime/signal.h"

struct StreamerVideoCaptureParam;

namespace google::protobuf {
class MessageLite;
}
namespace qz_pb {
class Message;
}

namespace foundation {

class IStreamingServices {
public:
    virtual ~IStreamingServices() = default;

    virtual bool isInitialized() const = 0;
    virtual int startVideoCapture(SessionHandle handle, const StreamerVideoCaptureParam* param) = 0;
    virtual int stopVideoCapture(SessionHandle handle, uint32_t track) = 0;
    virtual int startAudioCapture(SessionHandle handle, int target, unsigned track) = 0;
    virtual int stopAudioCapture(SessionHandle handle, uint32_t track) = 0;
    virtual int startAudioRender(SessionHandle handle, int target, unsigned track) = 0;
    virtual int stopAudioRender(SessionHandle handle, uint32_t track) = 0;
    virtual void clearRoom(SessionHandle handle) = 0;
    virtual bool sendSignalData(SessionHandle handle, const google::protobuf::MessageLite& message) = 0;
    virtual bool sendControlData(SessionHandle handle, const std::string& bytes) = 0;
    // Message sends stamp `seq` and `timestamp` before serialising.
    virtual bool sendCustomData(SessionHandle handle, qz_pb::Message& message) = 0;
    virtual bool sendTextData(SessionHandle handle, const std::string& bytes) = 0;
    virtual bool sendTextData(SessionHandle handle, qz_pb::Message& message) = 0;
    virtual bool sendFileData(SessionHandle handle, std::string_view bytes) = 0;
    virtual bool sendFileData(SessionHandle handle, qz_pb::Message& message) = 0;
    virtual bool sendBinaryData(SessionHandle handle, const std::string& bytes) = 0;
    virtual void forwardEngineCall(SessionHandle handle, uint32_t first, uint64_t second, int32_t third) = 0;
    virtual std::string queryEncodeCapability() = 0;
    virtual void publishFlag(bool value) = 0;
    // Asks for one statistics sample; it arrives through statisticsSignal.
    virtual void getConnectionStatus(SessionHandle handle) = 0;
    virtual utils::Signal<const ConnectionData>& newControlSignal() = 0;
    virtual utils::Signal<const PeerStateNotification>& peerConnectionStateSignal() = 0;
    virtual utils::Signal<const ConnectionStatistics>& statisticsSignal() = 0;
    virtual utils::Signal<const bool>& secondFlagSignal() = 0;
    virtual utils::Signal<const AuxEvent>& auxSignal() = 0;
    virtual utils::Signal<EngineQuery>& engineQuerySignal() = 0;
    virtual utils::Signal<const CaptureFailure>& captureFailureSignal() = 0;
    virtual utils::Signal<const bool>& flagSignal() = 0;
};

}  // namespace foundation
