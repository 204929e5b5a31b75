#pragma once

// The server end of the local IPC (used by orvo_server through IPCApi).
// initServer learns the endpoint from the service, listens on it and admits
// each client only after a chain of checks: the service still reports the
// same endpoint, the peer is our orvo "beside us", its pid is known, and the
// owner's admission check accepts it. Each admitted client becomes a
// Connection with an id "linux-<n>" (n counts from 1 per object, never
// reset) and a reader thread of its own.
//
// Events: onServerNewConnection on "ipc-linux-server"; onServerRecvData and
// onServerConnectionClose on the connection's "ipc-linux-server-connection"
// thread. Every connection reported as new is reported as closed when its
// stream ends (also when it never sent anything); after stop nothing more
// is raised, and the owner treats every connection as gone. A corrupt
// stream closes that connection. onServerSignatureVerificationFailed is
// never raised here.
//
// Threading: public operations may be called from any thread; sends and
// broadcasts only frame and queue (all writes happen on
// "ipc-linux-server-writer", at most 1024 tasks waiting). Event handlers may
// call sendPayload, broadcastPayload and clientProcessId, never stop. The
// state mutex is never held while accepting, reading, writing, joining or
// raising an event. initServer and setAdmission throw as documented; nothing
// else throws (a failing mutex throws std::system_error).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_transport.h"
#include "shared/protocols/ipc/local_socket_types.h"

namespace utils {
class LocalSocket;
class LocalSocketServer;
namespace thread_runtime {
class IThreadRunner;
}
}  // namespace utils

namespace shared::ipc {

class IPCServerObject : public IpcServerTransport {
public:
    class Connection;

    explicit IPCServerObject(IpcTransportEvents* events, IpcDiscovery discovery = serviceIpcDiscovery());
    ~IPCServerObject() override;
    IPCServerObject(const IPCServerObject&) = delete;
    IPCServerObject& operator=(const IPCServerObject&) = delete;

    // Before initServer only: throws std::logic_error once listening.
    void setAdmission(IpcAdmissionCheck admission);

    // Returns once listening. Throws std::invalid_argument for an unusable
    // name and std::runtime_error when the server cannot start or listen.
    // A second call while started logs already_started and returns.
    void initServer(std::wstring_view endpointName, std::wstring_view initKey) override;
    // Ends listening and every connection, joins every thread. Idempotent.
    void stop() override;
    void sendPayload(std::string connectionId, std::string payload) override;
    void broadcastPayload(std::string payload) override;
    // 0 for an unknown id.
    std::uint32_t clientProcessId(std::string connectionId) override;

private:
    using ConnectionPtr = std::shared_ptr<Connection>;

    void listenTask(const std::string& name);
    void acceptLoop(const std::shared_ptr<utils::LocalSocketServer>& server, const utils::ExplicitEndpoint& first);
    // Runs the admission chain; false (with its log line) to refuse.
    bool admitClient(utils::LocalSocket& client, const utils::ExplicitEndpoint& first, std::uint32_t& pid);
    void reapClosedConnections();
    void finishListen(bool ok);
    bool isStopping();
    // Waits up to `pause` unless stop is requested first.
    void pauseUnlessStopping(std::chrono::milliseconds pause);
    bool queueWrite(std::vector<ConnectionPtr> targets, const IpcFrameHeader& header, std::string payload,
                    const char* queueFullLine);
    void connectionEnded(Connection& connection);

    IpcTransportEvents* const events_;
    const IpcDiscovery discovery_;
    std::mutex mutex_;
    std::condition_variable stopCondition_;  // bound to mutex_
    IpcAdmissionCheck admission_;
    std::shared_ptr<utils::LocalSocketServer> listener_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> listenerRunner_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> writerRunner_;
    std::map<std::string, ConnectionPtr> connections_;
    std::atomic<std::uint64_t> nextConnectionNumber_{1};
    std::atomic<std::uint64_t> pendingWrites_{0};
    bool stopping_ = false;

    std::mutex listenMutex_;
    std::condition_variable listenCondition_;
    bool listenDone_ = false;
    bool listenOk_ = false;

    friend class Connection;
};

}  // namespace shared::ipc
