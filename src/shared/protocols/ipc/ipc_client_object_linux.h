#pragma once

// The client end of the local IPC (used by the GUI client through IPCApi).
// connectToServer starts one asynchronous attempt: ask the service for the
// endpoint, connect within 5 s, check that the peer is our orvo_server, then
// read frames until the connection ends. It never reconnects by itself.
//
// Events, always on the "ipc-linux-client" thread, synchronously: either
// onClientConnected, any number of onClientRecvData, then
// onClientDisconnected + onClientError; or, when the attempt fails before
// connecting, onClientDisconnected + onClientError; or nothing once
// disconnect was called. A corrupt stream from the server ends the
// connection (OtherError) since there is no way to find the next frame.
//
// Threading: connectToServer, sendPayload and disconnect may be called from
// any thread; sendPayload only frames and queues (writes happen on
// "ipc-linux-client-writer", queued frames in batches, at most 1024 waiting).
// Event handlers may call sendPayload but never disconnect. The state mutex
// is never held during I/O, waits, joins or events.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "shared/protocols/ipc/ipc_frame_reader.h"
#include "shared/protocols/ipc/ipc_send_queue.h"
#include "shared/protocols/ipc/ipc_transport.h"

namespace utils {
class LocalSocket;
namespace thread_runtime {
class IThreadRunner;
}
}  // namespace utils

namespace shared::ipc {

class IPCClientObject : public IpcClientTransport {
public:
    explicit IPCClientObject(IpcTransportEvents* events, IpcDiscovery discovery = serviceIpcDiscovery());
    ~IPCClientObject() override;
    IPCClientObject(const IPCClientObject&) = delete;
    IPCClientObject& operator=(const IPCClientObject&) = delete;

    bool initialize(const std::wstring& initKey) override;
    void connectToServer(const std::wstring& serverName) override;
    // Ends everything for good and joins the threads; later calls are refused.
    void disconnect() override;
    // True: framed and queued (not necessarily delivered).
    bool sendPayload(std::string payload) override;

private:
    void runConnection(const std::string& name);
    void receiveLoop(const std::shared_ptr<utils::LocalSocket>& socket);
    // Drops `socket` if it is still the current one and clears active;
    // gives the stopping flag.
    bool finishAttempt(const std::shared_ptr<utils::LocalSocket>& socket);
    void drainWrites(utils::LocalSocket& socket);
    bool isStopping();
    void reportEnd(LocalSocketError error);

    IpcTransportEvents* const events_;
    const IpcDiscovery discovery_;
    std::mutex mutex_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> connectionRunner_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> writerRunner_;
    std::shared_ptr<utils::LocalSocket> socket_;
    IpcFrameReader receiveBuffer_;  // used only by the connection thread
    IpcSendQueue sendQueue_;
    std::atomic<std::uint64_t> pendingWrites_{0};
    bool active_ = false;
    bool stopping_ = false;
};

}  // namespace shared::ipc
