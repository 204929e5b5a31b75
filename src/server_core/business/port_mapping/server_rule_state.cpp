#include "server_core/business/port_mapping/server_rule_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/socket_selector.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace port_mapping {
namespace {

using shared::port_mapping::StreamState;
namespace json = utils::json;

constexpr char kTag[] = "Server.PortMap";

}  // namespace

bool parseSynRequest(const std::string& payload, SynRequest& request) {
    nlohmann::json root;
    std::string error;
    if (!json::parseObject(payload, root, error)) return false;
    if (const nlohmann::json* version = json::findNonNull(root, "version")) {
        if (!json::readInteger(*version, request.version, error, json::ReadMode::Strict)) return false;
    }
    const nlohmann::json* host = json::requireMember(root, "target_host", error);
    if (!host || !json::readString(*host, request.host, error, json::ReadMode::Strict)) return false;
    const nlohmann::json* port = json::requireMember(root, "target_port", error);
    if (!port || !json::readUint64(*port, request.port, error, json::ReadMode::Strict)) return false;
    return request.port <= 65535;
}

std::string synAckPayload(bool ok, int version, const std::string& error) {
    // nlohmann's object keeps its keys sorted, which is the order the controller expects.
    nlohmann::json answer = {{"ok", ok}, {"version", version}};
    if (!error.empty()) answer["error"] = error;
    return json::dump(answer);
}

ServerRuleState::ServerRuleState(std::uint64_t ruleId, shared::port_mapping::SendFunction send,
                                 shared::port_mapping::DataSendFunction sendData,
                                 std::chrono::nanoseconds handshakeTimeout)
    : RuleStateBase(ruleId, std::move(send), std::move(sendData)), handshakeTimeout_(handshakeTimeout) {}

ServerRuleState::~ServerRuleState() {
    if (ioThread_.joinable()) stop();
}

bool ServerRuleState::start() {
    if (running_.exchange(true)) return true;
    ioThread_ = std::thread([this] { runIoLoop(); });
    return true;
}

void ServerRuleState::stop() {
    running_.store(false);
    wake();
    if (ioThread_.joinable()) ioThread_.join();
    {
        std::lock_guard lock(pendingMutex_);
        for (const std::shared_ptr<StreamState>& stream : pending_) {
            stream->closeSocket();
        }
        pending_.clear();
    }
    closeAllStreams(false);
}

void ServerRuleState::onFrame(qz_pb::PortMappingFrame& frame) {
    if (deliverToPendingStream(frame)) return;
    bool confirmed = false;
    const bool handled = handleCommonFrame(frame, &confirmed);
    if (confirmed) markHandshakeSeen(frame.stream_id());
    if (handled) return;
    if (frame.type() != qz_pb::PortMappingFrame::SYN) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "port_mapping_frame result=ignored reason=unsupported_type type=" << static_cast<int>(frame.type())
            << " rule=" << ruleId_ << " stream=" << frame.stream_id();
        return;
    }
    handleSyn(frame);
}

void ServerRuleState::onData(std::uint64_t streamId, std::string_view payload) {
    // A stream the io thread has not taken over yet goes the frame's way.
    if (hasPendingStream(streamId)) return RuleStateBase::onData(streamId, payload);
    deliverDataView(streamId, payload);
    markHandshakeSeen(streamId);
}

void ServerRuleState::abandonQueueWaits() {
    RuleStateBase::abandonQueueWaits();
    std::lock_guard lock(pendingMutex_);
    for (const std::shared_ptr<StreamState>& stream : pending_) stream->notifyRoom();
}

std::size_t ServerRuleState::heldStreams() {
    std::lock_guard pendingLock(pendingMutex_);
    std::lock_guard streamsLock(streamsMutex_);
    return pending_.size() + streams_.size();
}

bool ServerRuleState::hasPendingStream(std::uint64_t streamId) {
    std::lock_guard lock(pendingMutex_);
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const std::shared_ptr<StreamState>& stream) { return stream->id == streamId; });
}

// The controller may send DATA or FIN as soon as it has the SYN_ACK, which
// can be before the io thread has registered the stream; the base would drop
// them as frames of an unknown stream, losing bytes or leaving the target
// connection open.
bool ServerRuleState::deliverToPendingStream(qz_pb::PortMappingFrame& frame) {
    const bool isData = frame.type() == qz_pb::PortMappingFrame::DATA;
    if (!isData && frame.type() != qz_pb::PortMappingFrame::FIN) return false;
    std::shared_ptr<StreamState> stream;
    {
        std::lock_guard lock(pendingMutex_);
        auto it = std::find_if(pending_.begin(), pending_.end(),
                               [&](const std::shared_ptr<StreamState>& s) { return s->id == frame.stream_id(); });
        if (it == pending_.end()) return false;
        stream = *it;
        if (isData) {
            stream->awaitingHandshake.store(false);
        } else {
            stream->open.store(false);
        }
    }
    wake();
    // Outside the pending mutex: a full queue waits for the io thread, which
    // takes the stream over under that mutex and then writes the queue out.
    if (isData && stream->open.load()) deliverData(*stream, *frame.mutable_payload());
    return true;
}

void ServerRuleState::handleSyn(const qz_pb::PortMappingFrame& frame) {
    const std::uint64_t streamId = frame.stream_id();
    SynRequest request;
    if (!parseSynRequest(frame.payload(), request)) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, 100)
            << "port_mapping_connect result=rejected reason=invalid_payload rule=" << ruleId_ << " stream=" << streamId;
        sendSynAck(streamId, false, 1, "invalid SYN payload");
        return;
    }
    const int version = std::min<int>(request.version, kServerProtocolVersion);
    if (request.port == 0 || request.host.empty()) {
        ORVO_LOG_EVERY(utils::kLogError, kTag, 100)
            << "port_mapping_connect result=rejected reason=target_missing rule=" << ruleId_ << " stream=" << streamId;
        sendSynAck(streamId, false, version, "missing target_host or target_port");
        return;
    }
    auto stream = std::make_shared<StreamState>();
    stream->id = streamId;
    std::string error;
    stream->socket = platform::connectTcpWithTimeout(request.host, static_cast<std::uint16_t>(request.port),
                                                     kTargetConnectTimeoutMs, true, true, error);
    if (!stream->socket.isValid()) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_connect result=failed rule=" << ruleId_ << " stream=" << streamId
                             << " error=" << error;
        sendSynAck(streamId, false, version, error);
        return;
    }
    stream->version = version;
    stream->handshakeStart = std::chrono::steady_clock::now();
    stream->awaitingHandshake.store(true);
    {
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(stream);
    }
    wake();
    sendSynAck(streamId, true, version, {});
    ORVO_LOG_INFO(kTag) << "port_mapping_connect result=success rule=" << ruleId_ << " stream=" << streamId
                        << " negotiated_version=" << version;
}

void ServerRuleState::sendSynAck(std::uint64_t streamId, bool ok, int version, const std::string& error) {
    sendFrame(streamId, shared::port_mapping::kFrameSynAck, synAckPayload(ok, version, error));
}

void ServerRuleState::markHandshakeSeen(std::uint64_t streamId) {
    {
        std::lock_guard lock(pendingMutex_);
        for (const std::shared_ptr<StreamState>& stream : pending_) {
            if (stream->id == streamId) {
                stream->awaitingHandshake.store(false);
                return;
            }
        }
    }
    if (std::shared_ptr<StreamState> stream = findStream(streamId)) stream->awaitingHandshake.store(false);
}

void ServerRuleState::expireHandshakes() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> expired;
    {
        std::lock_guard lock(streamsMutex_);
        for (const auto& [id, stream] : streams_) {
            if (stream->awaitingHandshake.load() && now - stream->handshakeStart >= handshakeTimeout_) {
                stream->awaitingHandshake.store(false);
                stream->open.store(false);
                expired.push_back(id);
            }
        }
    }
    for (std::uint64_t id : expired) {
        ORVO_LOG_WARN(kTag) << "port_mapping_handshake result=timeout rule=" << ruleId_ << " stream=" << id;
        sendFrame(id, shared::port_mapping::kFrameFin);
    }
}

void ServerRuleState::takeOverPendingStreams() {
    std::lock_guard lock(pendingMutex_);
    for (const std::shared_ptr<StreamState>& stream : pending_) {
        if (addStream(stream->id, stream)) continue;
        ORVO_LOG_ERROR(kTag) << "port_mapping_stream result=closed reason=duplicate_stream rule=" << ruleId_
                             << " stream=" << stream->id;
        sendFrame(stream->id, shared::port_mapping::kFrameFin);
        removeStream(stream->id);
        stream->closeSocket();
    }
    pending_.clear();
}

void ServerRuleState::runIoLoop() {
    std::string buffer;  // grown by the first read
    ORVO_LOG_INFO(kTag) << "port_mapping_io result=started rule=" << ruleId_;
    while (running_.load()) ioPass(buffer);
    ORVO_LOG_INFO(kTag) << "port_mapping_io result=stopped rule=" << ruleId_;
}

void ServerRuleState::ioPass(std::string& buffer) {
    takeOverPendingStreams();
    expireHandshakes();
    for (std::uint64_t id : retryPendingData()) removeStream(id);
    reapClosedStreams();

    platform::SocketSelector selector;
    std::vector<int> readable;
    std::vector<int> writable;
    selector.addRead(wakeDescriptor());
    for (const std::shared_ptr<StreamState>& stream : openStreams()) {
        const int descriptor = stream->socket.nativeHandle();
        // A stream whose last read is still refused by the session is not read again until it has gone.
        if (stream->pending.empty()) {
            selector.addRead(descriptor);
            readable.push_back(descriptor);
        }
        if (stream->queuedByteCount() != 0) {
            selector.addWrite(descriptor);
            writable.push_back(descriptor);
        }
    }
    const int ready = selector.wait(kIoWaitMs);
    if (ready == 0) releaseSpareBuffers();
    if (ready <= 0 || !running_.load()) return;
    if (selector.isReadable(wakeDescriptor())) drainWakeups();
    for (int descriptor : readable) {
        if (!selector.isReadable(descriptor)) continue;
        std::shared_ptr<StreamState> stream = findStreamBySocket(descriptor);
        if (stream && !readFromSocket(*stream, buffer)) removeStream(stream->id);
    }
    for (int descriptor : writable) {
        if (!selector.isWritable(descriptor)) continue;
        std::shared_ptr<StreamState> stream = findStreamBySocket(descriptor);
        if (stream && !flushToSocket(*stream)) {
            sendFrame(stream->id, shared::port_mapping::kFrameFin);
            removeStream(stream->id);
        }
    }
}

}  // namespace port_mapping
