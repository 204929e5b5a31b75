#pragma once

// The services every business module receives from the server foundations.
// The pointers stay valid from BusinessModules::attach to detach; none is
// owned by the context.

namespace foundation {

class IRuntimeContext;
class IProductContext;
class IControlledState;
class IControlledConnection;
class IControlledSessionControl;
class IIpcSender;
class IIpcClientState;
class ILocalServerServices;
class IStreamingServices;
class ISystemServices;

struct BusinessContext {
    IRuntimeContext* runtime = nullptr;
    IProductContext* product = nullptr;
    IControlledState* controlledState = nullptr;
    IControlledConnection* connection = nullptr;
    IControlledSessionControl* sessionControl = nullptr;
    IIpcSender* ipcSender = nullptr;
    IIpcClientState* ipcClientState = nullptr;
    ILocalServerServices* localServices = nullptr;
    IStreamingServices* streaming = nullptr;
    ISystemServices* system = nullptr;
};

}  // namespace foundation
