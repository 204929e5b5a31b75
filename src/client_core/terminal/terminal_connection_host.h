#pragma once

// What the controller's terminal connections need of the rest of the client:
// the device's control connection (ITerminalControlLink), the device data
// that decides whether a device may be reached, the business backend's room
// takeover and the main thread's delayed tasks (ITerminalConnectionHost).
// The client's own implementation (makeClientTerminalConnectionHost) reads
// ClientCore and its model context; tests put a scripted one in its place.
//
// Threading: main thread only, except where a comment says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client_core/connection/control_connection_session.h"
#include "client_core/connection/engine_events.h"

namespace terminal_connection {

// The connection events a terminal connection follows; delivered on the
// main thread.
class ITerminalLinkEvents {
public:
    virtual ~ITerminalLinkEvents() = default;
    virtual void onPeerConnected(uint32_t handle) = 0;
    virtual void onSessionHandleChanged(uint32_t handle) = 0;
    virtual void onConnectionClosed(const ConnectionClosedNotification& closed) = 0;
    virtual void onConnectFailed(const NotifyConnectedError& error) = 0;
    virtual void onBinaryChannelOpened() = 0;
    // Only data of the control session's current engine handle.
    virtual void onBinaryDataReceived(const ConnectionData& data) = 0;
};

// One device's control connection as the terminal rides on it.
class ITerminalControlLink {
public:
    virtual ~ITerminalControlLink() = default;
    // False once the control connection model is gone or stopped.
    virtual bool isAlive() const = 0;
    virtual uint32_t sessionHandle() const = 0;
    virtual bool isPbConnected() const = 0;
    // The engine session is up with the peer (it reports that only once).
    virtual bool isPeerConnected() const = 0;
    virtual void addConnectFlags(uint32_t bits) = 0;
    virtual void closeChannel(uint32_t bits) = 0;
    // Starts a control session for the terminal ("terminal_attach", connect
    // flag 8, a real connection) unless its protobuf channel is connected.
    virtual void startControlSession(const std::string& attemptId) = 0;
    // On the engine's binary data channel of the current session.
    virtual bool sendBinaryData(const std::string& bytes) = 0;
    // Null disconnects; a sink is connected at most once.
    virtual void setEventSink(ITerminalLinkEvents* sink) = 0;
};

struct TerminalDeviceLookup {
    bool deviceModelAvailable = false;
    bool deviceListReceived = false;
    std::optional<std::string> status;  // the device's status text when listed
};

struct RoomTakeoverReply {
    int32_t httpStatus = 0;     // 0 until a reply arrived
    int32_t businessCode = -1;  // -1 until a reply was parsed
    std::string message;
};

class ITerminalConnectionHost {
public:
    virtual ~ITerminalConnectionHost() = default;
    virtual bool isControlledByRemote() = 0;
    virtual TerminalDeviceLookup lookupDevice(const std::string& deviceId) = 0;
    // The device's control connection; `create` makes its model when missing.
    virtual std::shared_ptr<ITerminalControlLink> controlLink(const std::string& deviceId, bool create) = 0;
    // Asks the backend for the device's room with force_join 1; `onReply`
    // may run on any thread.
    virtual void requestRoomTakeover(const std::string& deviceId,
                                     std::function<void(const RoomTakeoverReply&)> onReply) = 0;
    // Runs `task` on the main thread after `delayMs`; may be called from any thread.
    virtual void postMainThreadTask(std::function<void()> task, uint32_t delayMs) = 0;
};

// The client's host: ClientCore's model context, control connection models,
// engine binding and business API. `controlledByRemote` tells whether a
// remote controller is connected to this machine (none: the model
// context's incoming-session model tells).
std::shared_ptr<ITerminalConnectionHost> makeClientTerminalConnectionHost(
    std::function<bool()> controlledByRemote = {});

}  // namespace terminal_connection
