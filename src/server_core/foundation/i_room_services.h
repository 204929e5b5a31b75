#pragma once

// What the controlled session needs of the engine to own the signalling
// room. Signals are emitted on the main loop.
//
// Threading: main loop.

#include <string>

#include "server_core/foundation/streaming_events.h"
#include "utils/thread_runtime/signal.h"

namespace shared::business_api {
struct RoomResponse;
}

namespace foundation {

class IRoomServices {
public:
    virtual ~IRoomServices() = default;

    virtual bool isInitialized() const = 0;
    virtual bool initialize(const std::string& logPath, const std::string& logSuffix) = 0;
    // The new connection handle; 0 on failure.
    virtual SessionHandle createRoom(const shared::business_api::RoomResponse& room) = 0;
    virtual void destroyRoom(SessionHandle handle) = 0;
    virtual void finalize() = 0;
    // Sets the flag that a room state was reported; returns its previous value.
    virtual bool markRoomStateReported() = 0;
    virtual utils::Signal<const StreamerStateCodeChangeNotify>& connectionStateCodeSignal() = 0;
    virtual utils::Signal<const RoomStateNotification>& roomStateSignal() = 0;
};

}  // namespace foundation
