#pragma once

// What the connection's clipboard helper needs of the clipboard component
// (controller role) and of the input-translation registry. The real ones
// live with those parts; a program installs its factories once at start-up,
// and tests install recording fakes.
//
// Threading: the clipboard is driven on the client control thread only; the
// registry is called on the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/protocols/qz_pb/rpc_main.pb.h"

class Clipboard {
public:
    using RequestSender = std::function<bool(const qz_pb::RpcRequest&, bool custom)>;
    using ResponseSender = std::function<bool(const qz_pb::RpcResponse&)>;

    virtual ~Clipboard() = default;
    virtual bool start(const std::string& deviceId) = 0;
    virtual void stopWatcher() = 0;
    virtual void setInputDevices(int32_t localId, int32_t remoteId, int32_t peerPlatform) = 0;
    virtual void setClipboardSyncBlocked(bool blocked) = 0;
    virtual void setFileTransferBlocked(bool blocked) = 0;
    virtual void setRequestSender(RequestSender sender) = 0;
    virtual void setResponseSender(ResponseSender sender) = 0;
    virtual void handleRequest(int32_t requestId, const qz_pb::ClipboardRequest& request) = 0;
    virtual void handleResponse(int32_t requestId, const qz_pb::ClipboardResponse& response) = 0;
    virtual void initiateDragDropTransfer(const std::vector<std::wstring>& files, const std::wstring& destination,
                                          int32_t first, bool flag, int32_t value, double x, double y) = 0;
};

// Input devices of the translation registry: kind 0 Windows, 3 Mac.
class IInputDeviceRegistry {
public:
    virtual ~IInputDeviceRegistry() = default;
    // The new device's id, negative when refused.
    virtual int32_t createInputDevice(bool local, int32_t kind) = 0;
    virtual void destroyInputDevice(int32_t id) = 0;
};

// Process-wide factories; without them a connection has no clipboard.
void setClipboardFactory(std::function<std::shared_ptr<Clipboard>()> factory);
std::shared_ptr<Clipboard> makeConnectionClipboard();
void setInputDeviceRegistry(IInputDeviceRegistry* registry);
IInputDeviceRegistry* inputDeviceRegistry();
