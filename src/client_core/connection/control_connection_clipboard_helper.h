#pragma once

// Ties one controller-side connection to its clipboard: starts and stops
// it, registers a local and a remote input device for it, carries its RPC
// traffic (clipboard requests and responses) between the clipboard and the
// connection, follows the controlled side's remote-assistance file-transfer
// permission, and tells the peer where downloads land on this machine.
//
// Threading: owned by ControlConnectionModel and called on the GUI thread.
// Every clipboard call runs on the client control thread (posted, or run
// with a 5000 ms wait); what the clipboard sends comes back to the GUI
// thread. Posted work holds a guard of the helper's callback source and is
// dropped after stop() or the next start().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client_core/connection/connection_clipboard.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/thread_runtime/weak_callback.h"

class ControlConnectionModel;

class ControlConnectionClipboardHelper {
public:
    explicit ControlConnectionClipboardHelper(ControlConnectionModel* model);
    ~ControlConnectionClipboardHelper();
    ControlConnectionClipboardHelper(const ControlConnectionClipboardHelper&) = delete;
    ControlConnectionClipboardHelper& operator=(const ControlConnectionClipboardHelper&) = delete;

    void start(const std::string& deviceId);
    void stop();
    void setClipboardSyncBlocked(bool blocked);
    bool isClipboardSyncBlocked() const { return syncBlocked_; }
    bool handleRpcMessage(const qz_pb::Message& message);
    void handleControlPbMessage(const qz_pb::Message& message);
    void notifyRemoteAssistStateChanged();
    bool isFileTransferAllowed() const;
    void resetFileTransferPermission() { fileTransferAllowed_ = true; }
    bool startDragDropTransfer(const std::vector<std::wstring>& files, bool flag, double x, double y, int32_t value);
    void sendRemoteDownloadPath();

    int32_t localInputDevice() const { return localId_; }
    int32_t remoteInputDevice() const { return remoteId_; }

private:
    void initializeSenders();
    void unregisterInputDevices();
    void sendRequest(const qz_pb::RpcRequest& request, bool custom, uint32_t handle,
                     const utils::thread_runtime::CallbackGuardPtr& guard);
    void sendResponse(const qz_pb::RpcResponse& response, uint32_t handle);

    ControlConnectionModel* model_;
    std::shared_ptr<Clipboard> clipboard_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> callbacks_;
    int32_t localId_ = -1;
    int32_t remoteId_ = -1;
    bool fileTransferAllowed_ = true;
    bool syncBlocked_ = false;
};
