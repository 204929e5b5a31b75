#pragma once

// Notifications to the GUI client and its state. Before the IPC server
// exists, or after it is gone, every operation returns false.
//
// Threading: any thread.

#include "server_core/foundation/module_messages.h"

namespace foundation {

class IIpcClientState {
public:
    virtual ~IIpcClientState() = default;
    virtual bool isClientConnected() const = 0;
    virtual bool isClientUiReady() const = 0;
};

class IIpcSender {
public:
    virtual ~IIpcSender() = default;
    // False without a GUI client.
    virtual bool send(const IpcMessage& message) = 0;
    virtual bool isClientConnected() const = 0;
    virtual bool isClientUiReady() const = 0;
};

}  // namespace foundation
