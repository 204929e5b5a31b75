#pragma once

// The current controller connection, as business modules see it:
// IControlledConnection names handles explicitly and carries the events;
// IConnectionContext is the current connection, handed out only while one
// is available (a started context, phase Controlled, a current handle);
// IConnectionMedia starts and stops the connection's audio and video.
//
// Threading: callable from any thread; the fields a caller reads are
// guarded inside the implementation. Signals are emitted on the main loop.

#include <cstdint>
#include <string>
#include <string_view>

#include "utils/thread_runtime/signal.h"

namespace qz_pb {
class Message;
}
namespace shared::feature_flags {
class FeatureHelper;
}

namespace foundation {

class IConnectionMedia {
public:
    virtual ~IConnectionMedia() = default;
    // Each returns the engine's result, or -1 when no connection is available.
    virtual int32_t stopVideoCapture(uint32_t track) = 0;
    virtual int32_t startAudioCapture(int32_t target, uint32_t track) = 0;
    virtual int32_t stopAudioCapture(uint32_t track) = 0;
    virtual int32_t startAudioRender(int32_t target, uint32_t track) = 0;
    virtual int32_t stopAudioRender(uint32_t track) = 0;
};

class IConnectionContext {
public:
    virtual ~IConnectionContext() = default;
    virtual uint32_t handle() const = 0;
    virtual bool isControllable() const = 0;
    virtual int32_t joinType() const = 0;
    virtual bool isMobileController() const = 0;
    virtual std::string controllerPlatform() const = 0;
    virtual bool supportsCliV2() const = 0;
    virtual IConnectionMedia* media() = 0;
    virtual bool sendControlData(const std::string& bytes) = 0;
    virtual bool sendTextData(const std::string& bytes) = 0;
    virtual bool sendTextData(qz_pb::Message& message) = 0;
    virtual bool sendFileData(std::string_view bytes) = 0;
    virtual bool sendFileData(qz_pb::Message& message) = 0;
    virtual bool sendBinaryData(const std::string& bytes) = 0;
};

class IControlledConnection {
public:
    virtual ~IControlledConnection() = default;
    // Null unless a connection is available.
    virtual IConnectionContext* currentConnection() = 0;
    virtual uint32_t currentHandle() const = 0;
    virtual bool isCurrentHandle(uint32_t handle) const = 0;
    // 0 unknown, 1 normal, 2 assistance; true when non-zero and changed.
    virtual bool setJoinType(int32_t type) = 0;
    virtual int32_t joinType() const = 0;
    virtual void setAssistanceControllable(bool controllable) = 0;
    virtual void setControllerInfo(std::string platform, bool mobile, const std::string& clientVersion) = 0;
    virtual void disconnect() = 0;
    virtual bool sendCustomData(uint32_t handle, qz_pb::Message& message) = 0;
    virtual bool sendBinaryData(uint32_t handle, uint64_t size, const uint8_t* data) = 0;
    virtual int32_t stopAudioCapture(uint32_t handle, uint32_t track) = 0;
    virtual int32_t stopAudioRender(uint32_t handle, uint32_t track) = 0;
    virtual shared::feature_flags::FeatureHelper* featureHelper() = 0;
    virtual utils::Signal<const bool>& activeChangedSignal() = 0;
    virtual utils::Signal<const uint32_t>& currentHandleChangedSignal() = 0;
    virtual utils::Signal<const bool>& assistanceJoinChangedSignal() = 0;
};

}  // namespace foundation
