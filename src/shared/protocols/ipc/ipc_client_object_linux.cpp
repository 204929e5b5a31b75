/*
 * Runs the client end of a connection on two threads. The connection thread resolves the endpoint,
 * connects, checks the peer program and then stays in the receive loop until the stream ends; the
 * writer thread drains the send queue. active_ admits one attempt at a time and finishAttempt
 * frees it for the next, while disconnect is final because nothing here clears stopping_. mutex_
 * guards the socket, the flags and the runners, and events are raised without holding it.
 */
#include "shared/protocols/ipc/ipc_client_object_linux.h"

#include <chrono>
#include <vector>

#include "shared/protocols/ipc/ipc_frame.h"
#include "shared/protocols/ipc/ipc_frame_io.h"
#include "shared/protocols/ipc/ipc_frame_reader.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_runner.h"

namespace shared::ipc {
namespace {

constexpr const char* kTag = "IPC.Linux";
// The deadline is set before the endpoint query, and connecting and the peer check share what is
// left. If the query takes 1000 ms and connecting 500 ms, the check gets about 3500 ms.
constexpr std::int64_t kConnectBudgetMs = 5000;
constexpr std::uint64_t kWriteTimeoutMs = 5000;
// Counts messages, not bytes, and includes the batch being written, since the count drops only
// after the write returns.
constexpr std::uint64_t kMaxPendingWrites = 1024;

// Goes negative once the deadline has passed. The connect call clamps it to 0, because -1 cast to
// an unsigned type would become an enormous timeout.
std::int64_t millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
}

}  // namespace

IPCClientObject::IPCClientObject(IpcTransportEvents* events, IpcDiscovery discovery)
    : events_(events), discovery_(std::move(discovery)) {}

IPCClientObject::~IPCClientObject() { disconnect(); }

// Only tests whether the key can be normalized; the result is not kept and no thread starts.
bool IPCClientObject::initialize(const std::wstring& initKey) {
    std::string normalized;
    return normalizeIpcName(initKey, normalized);
}

void IPCClientObject::connectToServer(const std::wstring& serverName) {
    std::string name;
    if (!normalizeIpcName(serverName, name)) {
        ORVO_LOG_WARN(kTag) << "ipc_client_connect result=rejected reason=invalid_server_name";
        return;
    }
    bool posted = false;
    {
        std::lock_guard lock(mutex_);
        // A call during a running attempt or connection, or after disconnect, is ignored without
        // an event.
        if (active_ || stopping_) return;
        // The runners are made once and reused by later attempts.
        if (!connectionRunner_ || !writerRunner_) {
            auto connection = utils::thread_runtime::createThreadRunner("ipc-linux-client");
            auto writer = utils::thread_runtime::createThreadRunner("ipc-linux-client-writer");
            // The first runner may already be running when the second fails, so both are stopped
            // and joined before giving up; the members stay empty and a later call can try again.
            if (!connection->start() || !writer->start()) {
                connection->requestStop();
                writer->requestStop();
                connection->join();
                writer->join();
                ORVO_LOG_WARN(kTag) << "ipc_client_connect result=failed reason=runner_start_failed";
                return;
            }
            connectionRunner_ = std::move(connection);
            writerRunner_ = std::move(writer);
        }
        // Discards a partial frame left by the previous connection, which would otherwise be
        // joined to the new stream. No reader uses the buffer now, since active_ was false.
        receiveBuffer_ = IpcFrameReader();
        active_ = true;
        posted = connectionRunner_->postTask([this, name] { runConnection(name); });
        // Left set after a refused post, active_ would make every later connect return silently.
        if (!posted && !socket_) active_ = false;
    }
    if (!posted) {
        ORVO_LOG_WARN(kTag) << "ipc_client_connect result=failed reason=runner_stopped";
    }
}

bool IPCClientObject::isStopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

// Returns true when disconnect has begun, in which case the caller reports nothing. The socket is
// dropped only if it is still this attempt's; null stands for an attempt that ended before it had
// one. It runs before reportEnd, so a connect made in response to those events is no longer
// ignored.
bool IPCClientObject::finishAttempt(const std::shared_ptr<utils::LocalSocket>& socket) {
    std::lock_guard lock(mutex_);
    if (socket && socket_ == socket) socket_.reset();
    if (!socket) socket_.reset();
    active_ = false;
    return stopping_;
}

void IPCClientObject::reportEnd(LocalSocketError error) {
    events_->onClientDisconnected();
    events_->onClientError(error);
}

void IPCClientObject::runConnection(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectBudgetMs);

    std::error_code queryError;
    const auto endpoint = discovery_.queryTarget(false, kConnectBudgetMs, queryError);
    if (!endpoint) {
        if (!finishAttempt(nullptr)) {
            ORVO_LOG_WARN(kTag) << "ipc_client_connect result=failed stage=resolve code=" << queryError.value();
            reportEnd(LocalSocketError::ServerNotFound);
        }
        return;
    }

    std::shared_ptr<utils::LocalSocket> socket = utils::LocalSocket::create(*endpoint);
    {
        // disconnect may have run during the query, so the flags are checked again. Storing the
        // socket under the same lock, before the blocking connect, lets disconnect find it and
        // close it.
        std::lock_guard lock(mutex_);
        if (stopping_ || !active_) {
            socket->close();
            return;
        }
        socket_ = socket;
    }

    const auto connected = socket->connect(name, static_cast<std::uint64_t>(std::max<std::int64_t>(0, millisecondsLeft(deadline))));
    if (!connected.ok()) {
        if (!finishAttempt(socket)) {
            ORVO_LOG_WARN(kTag) << "ipc_client_connect result=failed code=" << connected.detail.value();
            reportEnd(localSocketErrorFromStatus(connected.status));
        }
        return;
    }
    if (isStopping()) {
        socket->close();
        finishAttempt(socket);
        return;
    }

    // Needs the connected socket, yet comes before onClientConnected and the receive loop, so a
    // peer that fails the check delivers no payload to the application.
    const bool verified = discovery_.verifyPeerProgram(*socket, false, millisecondsLeft(deadline));
    if (!verified || isStopping()) {
        socket->close();
        if (!finishAttempt(socket)) {
            ORVO_LOG_WARN(kTag) << "ipc_client_connect result=rejected stage=peer_program";
            reportEnd(LocalSocketError::ServerNotFound);
        }
        return;
    }

    ORVO_LOG_INFO(kTag) << "ipc_client_connection result=connected";
    events_->onClientConnected();
    // Occupies the connection thread until the stream ends. onClientConnected has returned by
    // then, so it always precedes the first payload.
    receiveLoop(socket);
}

void IPCClientObject::receiveLoop(const std::shared_ptr<utils::LocalSocket>& socket) {
    // Runs on the connection thread, so a slow handler delays the reading of further frames.
    const IpcFrameReader::PayloadSink deliver = [this](const std::string& payload) {
        events_->onClientRecvData(payload);
    };
    const IpcReadEnd end = readIpcFrames(*socket, receiveBuffer_, deliver);
    utils::LocalSocketStatus last = end.result.status;
    if (end.invalidFrame) {
        // Without a valid header there is no way to find the next frame
        // boundary, so the stream cannot be trusted any more.
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "ipc_client_receive result=dropped reason=invalid_frame";
        last = utils::LocalSocketStatus::io_error;
    }
    // invalid_state means a failed write closed the socket under the
    // reader: the server went away.
    if (last == utils::LocalSocketStatus::invalid_state) last = utils::LocalSocketStatus::disconnected;
    socket->close();
    if (!finishAttempt(socket)) {
        ORVO_LOG_INFO(kTag) << "ipc_client_connection result=disconnected";
        reportEnd(localSocketErrorFromStatus(last));
    }
}

// True means queued, not delivered: a write that fails later is only logged here, and the caller
// learns of it through the connection's end.
bool IPCClientObject::sendPayload(std::string payload) {
    IpcFrameHeader header;
    if (!encodeIpcFrameHeader(payload.size(), header)) {
        ORVO_LOG_ERROR(kTag) << "ipc_client_send result=rejected reason=message_too_large bytes=" << payload.size();
        return false;
    }
    bool posted = false;
    {
        std::lock_guard lock(mutex_);
        std::shared_ptr<utils::LocalSocket> socket = socket_;
        if (!socket || !socket->isConnected() || !writerRunner_ || stopping_) return false;
        if (pendingWrites_.load() >= kMaxPendingWrites) {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "ipc_client_send result=dropped reason=queue_full";
            return false;
        }
        // Counted before the push, because a drain already running could otherwise subtract a
        // message that was not yet added.
        ++pendingWrites_;
        // push returns true only when a new drain must be posted. Three quick sends can thus share
        // one task, with the count going up by 3 and back down by the size of each batch.
        if (!sendQueue_.push({header, std::move(payload)})) return true;  // the pending drain takes it
        // The task holds its own reference, so the socket object outlives a finishAttempt that
        // drops socket_ meanwhile.
        posted = writerRunner_->postTask([this, socket] { drainWrites(*socket); });
    }
    if (!posted) {
        // No task will come for these messages, so they are taken off the count; otherwise they
        // would use up the limit for good.
        pendingWrites_ -= sendQueue_.abandonDrain();
        ORVO_LOG_WARN(kTag) << "ipc_client_send result=dropped reason=writer_stopped";
        return false;
    }
    return true;
}

// On the writer thread.
void IPCClientObject::drainWrites(utils::LocalSocket& socket) {
    for (auto batch = sendQueue_.take(); !batch.empty(); batch = sendQueue_.take()) {
        const auto written = writeIpcFrames(socket, batch, kWriteTimeoutMs);
        if (!written.ok()) {
            ORVO_LOG_WARN(kTag) << "ipc_client_send result=failed code=" << written.detail.value()
                                << " frames=" << batch.size();
        }
        // Subtracted after a failed write too, or lost batches would fill the queue limit.
        pendingWrites_ -= batch.size();
    }
}

void IPCClientObject::disconnect() {
    std::shared_ptr<utils::LocalSocket> socket;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> connection;
    std::unique_ptr<utils::thread_runtime::IThreadRunner> writer;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && !connectionRunner_ && !writerRunner_) return;
        // The flag is set before the socket closes, so the connection thread sees a deliberate
        // stop and raises no end events. The runners are moved out because joining under mutex_
        // would deadlock with tasks that need it.
        stopping_ = true;
        socket = socket_;
        connection = std::move(connectionRunner_);
        writer = std::move(writerRunner_);
    }
    // Closed before the joins, so that threads busy with this socket can finish.
    if (socket) socket->close();
    if (writer) {
        writer->requestStop();
        writer->join();
    }
    if (connection) {
        connection->requestStopAfterDraining(std::chrono::milliseconds(5000));
        connection->join();
    }
    {
        std::lock_guard lock(mutex_);
        // An attempt that stopped before storing its socket returns without finishAttempt, so the
        // state is cleared here once both threads are gone.
        socket_.reset();
        active_ = false;
    }
}

}  // namespace shared::ipc
