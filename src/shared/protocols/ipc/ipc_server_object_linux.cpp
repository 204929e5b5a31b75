/*
 * Runs a local-socket server on a listener thread, one writer thread and a reader thread per
 * connection. initServer posts listenTask and blocks until finishListen reports the outcome; the
 * same task then goes on into acceptLoop, which admits clients, maps them and starts their
 * readers. Sends find their targets under mutex_ and reach the writer through queueWrite. A
 * connection that ends only marks itself closed and stays in the map until the listener thread or
 * stop removes it, because a reader cannot join itself. stop takes the shared state out under
 * mutex_ and joins without holding it.
 */
#include "shared/protocols/ipc/ipc_server_object_linux.h"

#include <chrono>
#include <stdexcept>

#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_io.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

namespace shared::ipc {
namespace {

constexpr const char* kTag = "IPC.Linux";
// Given to each discovery call separately: the query at start, then the query and the program
// check for every client.
constexpr std::int64_t kQueryTimeoutMs = 5000;
constexpr std::uint64_t kWriteTimeoutMs = 5000;
// Counts tasks, not bytes or recipients: a broadcast to twenty connections takes one place.
constexpr std::uint64_t kMaxPendingWrites = 1024;
constexpr auto kDrainTimeout = std::chrono::milliseconds(5000);
// This wait covers the endpoint query as well as the listen call.
constexpr auto kListenWait = std::chrono::milliseconds(5000);
// After a failed accept (out of descriptors or memory) the pending client
// stays in the backlog; pausing keeps the loop from spinning on it.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(200);

// Leaves `runner` null, so a repeated call does nothing. The caller closes the socket or listener
// first, because the posted task is one long loop that ends only then. Must not run on the
// runner's own thread, which would wait for itself.
void stopAndJoin(std::unique_ptr<utils::thread_runtime::IThreadRunner>& runner) {
    if (!runner) return;
    runner->requestStopAfterDraining(kDrainTimeout);
    runner->join();
    runner.reset();
}

}  // namespace

// One admitted client: its socket, its reader thread and its receive buffer.
// Shared by the map, queued send tasks and its own receive loop.
class IPCServerObject::Connection {
public:
    Connection(IPCServerObject& server, std::string id, std::shared_ptr<utils::LocalSocket> socket, std::uint32_t pid)
        : server_(server), id_(std::move(id)), socket_(std::move(socket)), peerPid_(pid) {}

    // After shutDown the runner is already null and only the close is repeated.
    ~Connection() {
        socket_->close();
        stopAndJoin(runner_);
    }

    // On false the socket is closed and the thread joined. On true the receive loop may already
    // have run, and even ended, before the caller goes on.
    bool start() {
        runner_ = utils::thread_runtime::createThreadRunner("ipc-linux-server-connection");
        // The task holds a bare `this`, which stays valid because shutDown and the destructor join
        // the runner before the members go.
        if (runner_->start() && runner_->postTask([this] { receiveLoop(); })) return true;
        socket_->close();
        stopAndJoin(runner_);
        return false;
    }

    // On the writer thread.
    void send(const IpcFrameHeader& header, const std::string& payload) {
        // A queued task shares ownership of the connection and can outlast its stream; the frame
        // is then dropped without a log line.
        if (closed_) return;
        // The time limit is passed anew for each frame, so a backlog does not have to fit into a
        // single one.
        const auto written = writeIpcFrame(*socket_, header, payload, kWriteTimeoutMs);
        if (!written.ok()) {
            ORVO_LOG_WARN(kTag) << "ipc_server_send result=failed connection_id=" << id_
                                << " code=" << written.detail.value();
            socket_->close();  // the receive loop then ends and reports the close
        }
    }

    // After removal from the map, by whoever removed it.
    void shutDown() {
        // Closing comes first because it ends the reader's wait; a join before it could wait on a
        // peer that stays silent.
        socket_->close();
        stopAndJoin(runner_);
    }

    const std::string& id() const { return id_; }
    bool closed() const { return closed_; }
    std::uint32_t peerPid() const { return peerPid_; }

private:
    // A finished stream and an invalid frame leave by the same path: close the socket, set the
    // flag, report the end.
    void receiveLoop() {
        const IpcFrameReader::PayloadSink deliver = [this](const std::string& payload) {
            server_.events_->onServerRecvData(id_, payload);
        };
        if (readIpcFrames(*socket_, buffer_, deliver).invalidFrame) {
            // No frame boundary can be found again in this stream.
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "ipc_server_receive result=dropped reason=invalid_frame connection_id=" << id_;
        }
        socket_->close();
        // Set before the event is raised, so a frame that a close handler queues for this
        // connection is dropped in send. It also lets reapClosedConnections take the entry, whose
        // join then waits for the handler to return.
        closed_ = true;
        server_.connectionEnded(*this);
    }

    // Not owned: the server has to outlive the reader, which calls back through this reference.
    IPCServerObject& server_;
    const std::string id_;
    const std::shared_ptr<utils::LocalSocket> socket_;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> runner_;
    // Used by the reader thread only, so it needs no lock.
    IpcFrameReader buffer_;
    // Written by the reader, read by the writer and by the listener thread when it reaps.
    std::atomic<bool> closed_{false};
    const std::uint32_t peerPid_;
};

IPCServerObject::IPCServerObject(IpcTransportEvents* events, IpcDiscovery discovery)
    : events_(events), discovery_(std::move(discovery)) {}

IPCServerObject::~IPCServerObject() { stop(); }

void IPCServerObject::setAdmission(IpcAdmissionCheck admission) {
    std::lock_guard lock(mutex_);
    // The runner stands for "started". stop moves it out, so the check can be replaced again
    // between a stop and the next initServer.
    if (listenerRunner_) throw std::logic_error("IPC admission must be configured before listening");
    admission_ = std::move(admission);
}

// Locks mutex_, which is not recursive: never call this with the mutex held.
bool IPCServerObject::isStopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void IPCServerObject::pauseUnlessStopping(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before waiting, so an earlier stop ends the pause at once, and a
    // spurious wake-up does not cut it short.
    stopCondition_.wait_for(lock, pause, [this] { return stopping_; });
}

// Each failure past the name check leaves listenerRunner_ null before it throws, so a later call
// can try again.
void IPCServerObject::initServer(std::wstring_view endpointName, std::wstring_view /*initKey*/) {
    std::string name;
    // Checked before any state is touched: a bad name leaves a running server as it was.
    if (!normalizeIpcName(endpointName, name)) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_init result=failed reason=invalid_pipe_token";
        throw std::invalid_argument("IPC endpoint name is invalid");
    }
    bool posted = false;
    {
        std::lock_guard lock(mutex_);
        if (listenerRunner_) {
            ORVO_LOG_WARN(kTag) << "ipc_server_init result=skipped reason=already_started";
            return;
        }
        // Takes back an earlier stop; otherwise listenTask and acceptLoop would quit at once.
        stopping_ = false;
        listenerRunner_ = utils::thread_runtime::createThreadRunner("ipc-linux-server");
        writerRunner_ = utils::thread_runtime::createThreadRunner("ipc-linux-server-writer");
        if (!listenerRunner_->start() || !writerRunner_->start()) {
            // Cleaned up in place, since stop would lock mutex_ a second time. No task has been
            // posted yet, so there is nothing to drain.
            listenerRunner_->requestStop();
            writerRunner_->requestStop();
            listenerRunner_->join();
            writerRunner_->join();
            listenerRunner_.reset();
            writerRunner_.reset();
            listener_.reset();
            ORVO_LOG_ERROR(kTag) << "ipc_server_init result=failed reason=runner_start_failed";
            throw std::runtime_error("IPC server runners could not start");
        }
        {
            // Reset before the task is posted, because afterwards it could wipe a result already
            // set. Without the reset, a restart would see the previous run's result and not wait.
            // finishListen takes listenMutex_ without mutex_, so this nesting cannot deadlock.
            std::lock_guard listenLock(listenMutex_);
            listenDone_ = false;
            listenOk_ = false;
        }
        posted = listenerRunner_->postTask([this, name] { listenTask(name); });
    }
    if (!posted) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_init result=failed reason=listen_task_rejected";
        // Called after the block above has released mutex_, which stop locks itself.
        stop();
        throw std::runtime_error("IPC server listen task was rejected");
    }
    bool done = false;
    bool ok = false;
    {
        std::unique_lock listenLock(listenMutex_);
        // If the task finished before this line was reached, the predicate is already true and the
        // wait returns at once.
        done = listenCondition_.wait_for(listenLock, kListenWait, [this] { return listenDone_; });
        ok = listenOk_;
    }
    if (!done) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_init result=failed reason=listen_timeout";
        stop();
        throw std::runtime_error("IPC server listen timed out");
    }
    // listenTask logs the stage and the code itself, so only clean-up and the exception are left.
    if (!ok) {
        stop();
        throw std::runtime_error("IPC server could not listen");
    }
}

void IPCServerObject::finishListen(bool ok) {
    std::lock_guard listenLock(listenMutex_);
    listenDone_ = true;
    listenOk_ = ok;
    listenCondition_.notify_all();
}

// Occupies the listener thread for as long as the server accepts. The endpoint resolved here is
// also the reference that admitClient compares with each later query.
void IPCServerObject::listenTask(const std::string& name) {
    std::error_code error;
    const auto endpoint = discovery_.queryTarget(true, kQueryTimeoutMs, error);
    if (!endpoint) {
        ORVO_LOG_WARN(kTag) << "ipc_server_init result=failed stage=resolve code=" << error.value();
        finishListen(false);
        return;
    }
    std::shared_ptr<utils::LocalSocketServer> server = utils::LocalSocketServer::create(*endpoint);
    {
        std::lock_guard lock(mutex_);
        // The check and the store share one lock with stop: either stop finds listener_ and closes
        // it, or this returns before listening.
        if (stopping_) return;
        listener_ = server;
    }
    const auto listened = server->listen(name);
    // Releases initServer before the first accept, so onServerNewConnection can arrive while
    // initServer is still returning.
    finishListen(listened.ok());
    if (!listened.ok()) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_init result=failed stage=listen code=" << listened.detail.value();
        return;
    }
    ORVO_LOG_INFO(kTag) << "ipc_server_init result=success";
    acceptLoop(server, *endpoint);
}

// Called between accepts, so an ended connection keeps its entry and its thread until accept next
// returns.
void IPCServerObject::reapClosedConnections() {
    std::vector<ConnectionPtr> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->second->closed()) {
                finished.push_back(std::move(it->second));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Done without mutex_: the reader being joined may still be in connectionEnded, which locks
    // mutex_ through isStopping, and holding it here would deadlock.
    for (auto& connection : finished) connection->shutDown();
}

void IPCServerObject::acceptLoop(const std::shared_ptr<utils::LocalSocketServer>& server,
                                 const utils::ExplicitEndpoint& first) {
    for (;;) {
        if (isStopping()) return;
        reapClosedConnections();
        auto accepted = server->accept(first);
        if (!accepted.ok()) {
            // stop closes the listener to end a waiting accept, so a failure at this point is the
            // normal way out and is not logged.
            if (isStopping()) return;
            ORVO_LOG_EVERY(utils::kLogError, kTag, 30)
                << "ipc_server_accept result=failed code=" << accepted.detail.value();
            // Neither status passes with time, so the loop ends instead of retrying.
            if (accepted.status == utils::LocalSocketStatus::invalid_state ||
                accepted.status == utils::LocalSocketStatus::invalid_argument) {
                ORVO_LOG_ERROR(kTag) << "ipc_server_accept result=stopped reason=listener_failed";
                return;
            }
            // A shortage of descriptors or memory passes; keep serving.
            pauseUnlessStopping(kAcceptRetryPause);
            continue;
        }
        std::shared_ptr<utils::LocalSocket> client = std::move(accepted.socket);
        if (isStopping()) {
            client->close();
            return;
        }
        std::uint32_t pid = 0;
        if (!admitClient(*client, first, pid)) {
            client->close();
            continue;
        }
        // Numbered only after admission: if the first client is refused and the second admitted,
        // the second becomes "linux-1".
        const std::string id = "linux-" + std::to_string(nextConnectionNumber_++);
        auto connection = std::make_shared<Connection>(*this, id, client, pid);
        {
            std::lock_guard lock(mutex_);
            connections_[id] = connection;
        }
        // The entry is in the map by now, so the handler can already send to this id or ask for
        // its pid. The reader starts only afterwards, so no data or close event can come ahead of
        // this one.
        events_->onServerNewConnection(id);
        if (connection->start()) {
            ORVO_LOG_INFO(kTag) << "ipc_connection result=accepted connection_id=" << id;
        } else {
            ORVO_LOG_WARN(kTag) << "ipc_connection result=rejected reason=start_failed";
            {
                // start has already closed the socket and joined the thread; removing the entry
                // completes the clean-up.
                std::lock_guard lock(mutex_);
                connections_.erase(id);
            }
            // It was announced, so its end is announced too.
            if (!isStopping()) events_->onServerConnectionClose(id);
        }
    }
}

// Runs on the listener thread before any event, so the owner never hears of a refused client, and
// the next accept waits until it returns. `pid` is meaningful only when the result is true.
bool IPCServerObject::admitClient(utils::LocalSocket& client, const utils::ExplicitEndpoint& first,
                                  std::uint32_t& pid) {
    std::error_code error;
    const auto current = discovery_.queryTarget(true, kQueryTimeoutMs, error);
    if (!current) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=resolve code_domain=" << error.category().name()
            << " code=" << error.value();
        return false;
    }
    // `first` describes the socket being listened on. If it was resolved with peer uid 1000 and
    // the service now reports 1001, each client is refused until the service reports 1000 again or
    // the server is restarted. Path and owner uid are held to the same rule.
    if (current->path != first.path) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=endpoint reason=path_changed";
        return false;
    }
    if (current->ownerUid != first.ownerUid) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=endpoint reason=owner_uid_changed expected_uid="
            << first.ownerUid << " actual_uid=" << current->ownerUid;
        return false;
    }
    if (current->peerUid != first.peerUid) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=endpoint reason=peer_uid_changed expected_uid="
            << first.peerUid << " actual_uid=" << current->peerUid;
        return false;
    }
    if (!discovery_.verifyPeerProgram(client, true, kQueryTimeoutMs)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=program expected_peer_uid=" << current->peerUid;
        return false;
    }
    const auto peer = client.peerPid(pid);
    if (!peer.ok()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=peer_pid status=" << peer.status
            << " code_domain=" << peer.detail.category().name() << " code=" << peer.detail.value();
        return false;
    }
    // Copied so that the owner's function runs without mutex_, which sends and stop need
    // meanwhile.
    IpcAdmissionCheck admission;
    {
        std::lock_guard lock(mutex_);
        admission = admission_;
    }
    // With no check configured nobody is admitted; calling the empty function would throw
    // std::bad_function_call.
    if (!admission) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=verifier reason=not_configured peer_pid=" << pid;
        return false;
    }
    const std::error_code admitted = admission(pid, current->peerUid);
    // An error_code is true when it holds an error, so true means refused.
    if (admitted) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30)
            << "ipc_server_accept result=rejected stage=desktop_owner peer_pid=" << pid
            << " expected_peer_uid=" << current->peerUid << " code_domain=" << admitted.category().name()
            << " code=" << admitted.value();
        return false;
    }
    // Asked again because the checks above take time and a stop may have come meanwhile.
    if (isStopping()) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 30) << "ipc_server_accept result=rejected stage=stopping peer_pid=" << pid;
        return false;
    }
    return true;
}

// Runs on the connection's own reader thread and leaves the map entry alone: dropping the last
// reference here would make the thread join itself.
void IPCServerObject::connectionEnded(Connection& connection) {
    if (isStopping()) return;
    ORVO_LOG_INFO(kTag) << "ipc_connection stage=closed connection_id=" << connection.id();
    events_->onServerConnectionClose(connection.id());
}

// True means queued, not written. `queueFullLine` is the caller's log text, which keeps sends and
// broadcasts apart in the log.
bool IPCServerObject::queueWrite(std::vector<ConnectionPtr> targets, const IpcFrameHeader& header, std::string payload,
                                 const char* queueFullLine) {
    bool posted = false;
    {
        std::lock_guard lock(mutex_);
        if (targets.empty() || !writerRunner_ || stopping_) return false;
        // The count rises only under mutex_, so two callers cannot both take the last place. At
        // 1023 this task becomes the 1024th, and the next is refused until one is gone.
        if (pendingWrites_.load() >= kMaxPendingWrites) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << queueFullLine;
            return false;
        }
        // Raised before posting: the task could be finished before postTask returns, and the
        // unsigned count would wrap below zero.
        ++pendingWrites_;
        // The count falls when the task is gone, run or not: a stop discards
        // queued tasks, and a restarted server must not inherit them as a
        // full queue.
        std::shared_ptr<std::atomic<std::uint64_t>> pending(&pendingWrites_,
                                                             [](std::atomic<std::uint64_t>* count) { --*count; });
        // Posted under mutex_, so stop cannot move the runner away in between. The captured
        // pointers keep the targets alive even if they are reaped before the task runs.
        posted = writerRunner_->postTask(
            [pending = std::move(pending), targets = std::move(targets), header, payload = std::move(payload)] {
                for (const auto& target : targets) target->send(header, payload);
            });
    }
    return posted;
}

void IPCServerObject::sendPayload(std::string connectionId, std::string payload) {
    IpcFrameHeader header;
    if (!encodeIpcFrameHeader(payload.size(), header)) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_send result=rejected reason=message_too_large bytes=" << payload.size();
        return;
    }
    ConnectionPtr target;
    {
        std::lock_guard lock(mutex_);
        const auto found = connections_.find(connectionId);
        // Ids of connections already reaped end here too, without a log line.
        if (found == connections_.end()) return;
        target = found->second;
    }
    // The mutex is released by now because queueWrite locks it again.
    queueWrite({std::move(target)}, header, std::move(payload), "ipc_server_send result=dropped reason=queue_full");
}

void IPCServerObject::broadcastPayload(std::string payload) {
    IpcFrameHeader header;
    if (!encodeIpcFrameHeader(payload.size(), header)) {
        ORVO_LOG_ERROR(kTag) << "ipc_server_broadcast result=rejected reason=message_too_large bytes="
                             << payload.size();
        return;
    }
    std::vector<ConnectionPtr> targets;
    {
        std::lock_guard lock(mutex_);
        // A snapshot: a client mapped after this misses the message. With no clients, queueWrite
        // returns before it counts or posts anything.
        for (const auto& [id, connection] : connections_) targets.push_back(connection);
    }
    queueWrite(std::move(targets), header, std::move(payload),
               "ipc_server_broadcast result=dropped reason=queue_full");
}

std::uint32_t IPCServerObject::clientProcessId(std::string connectionId) {
    std::lock_guard lock(mutex_);
    const auto found = connections_.find(connectionId);
    // A connection that has ended but is not yet reaped still answers with its pid.
    return found == connections_.end() ? 0 : found->second->peerPid();
}

void IPCServerObject::stop() {
    std::shared_ptr<utils::LocalSocketServer> listener;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> listenerRunner;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> writerRunner;
    {
        std::lock_guard lock(mutex_);
        // True for a repeated stop. On an object that never started, stopping_ is still false and
        // the rest runs with nothing to close.
        if (stopping_ && !listenerRunner_ && !writerRunner_) return;
        stopping_ = true;
        listener = listener_;
        // Moved out so that the joins happen without mutex_, which the threads being joined need
        // in order to finish.
        listenerRunner = std::move(listenerRunner_);
        writerRunner = std::move(writerRunner_);
    }
    stopCondition_.notify_all();
    if (listener) listener->close();
    // The listener thread is joined first because it alone adds connections; after that the map
    // can be emptied for good.
    stopAndJoin(listenerRunner);

    std::map<std::string, ConnectionPtr> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
        listener_.reset();
    }
    // Comes before the writer's join, so that a write still waiting on a peer has its socket
    // closed.
    for (auto& [id, connection] : connections) connection->shutDown();
    if (writerRunner) {
        // No draining here: the connections are shut down, so the frames still queued have nowhere
        // to go.
        writerRunner->requestStop();
        writerRunner->join();
    }
}

}  // namespace shared::ipc
