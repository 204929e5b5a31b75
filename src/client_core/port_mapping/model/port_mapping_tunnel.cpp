#include "client_core/port_mapping/model/port_mapping_tunnel.h"

#include <cerrno>

#include "client_core/port_mapping/model/port_mapping_payload.h"
#include "platform/socket_selector.h"
#include "platform/socket_util.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace port_mapping {

namespace {

constexpr const char* kTag = "Client.Control";
using shared::port_mapping::kFrameDataAck;
using shared::port_mapping::kFrameFin;
using shared::port_mapping::kFrameSyn;
using shared::port_mapping::StreamState;

}  // namespace

GuestRuleState::GuestRuleState(std::uint64_t ruleId, const RuleDefinition& definition,
                               shared::port_mapping::SendFunction send, shared::port_mapping::DataSendFunction sendData,
                               std::atomic<std::uint64_t>* streamIdCounter, std::chrono::nanoseconds handshakeLimit)
    : RuleStateBase(ruleId, std::move(send), std::move(sendData)),
      targetHost_(definition.targetHost),
      targetPort_(definition.targetPort),
      localPort_(definition.localPort),
      handshakeLimit_(handshakeLimit),
      streamIdCounter_(streamIdCounter) {}

GuestRuleState::~GuestRuleState() { listener_.close(); }

void GuestRuleState::notifyStatus(std::int32_t status, std::int32_t code) {
    ORVO_LOG_INFO(kTag) << "port_mapping_status result=changed rule=" << ruleId_ << " status=" << status
                        << " code=" << code;
    statusChanged.emit(this, RuleStatusNotify{ruleId_, status, code});
}

bool GuestRuleState::failStart(const char* stage, std::int32_t code, int error) {
    ORVO_LOG_WARN(kTag) << "port_mapping_listener result=failed stage=" << stage << " rule=" << ruleId_
                        << " port=" << localPort_ << " code=" << error;
    notifyStatus(1, code);
    listener_.close();
    return false;
}

bool GuestRuleState::start() {
    if (running_.load()) {
        notifyStatus(0, 0);
        return true;
    }
    // Without its wake-up pair the loop could never be interrupted for a
    // frame or a stop: such a rule does not start.
    if (wakeDescriptor() < 0) return failStart("wakeup", 3, 0);
    listener_ = platform::TcpListener(platform::SocketFamily::IPv4);
    if (!listener_.isValid()) return failStart("create", 3, platform::lastSocketError());
    if (!listener_.bind("127.0.0.1", localPort_)) {
        const int error = platform::lastSocketError();
        return failStart("bind", error == EADDRINUSE ? 1 : error == EACCES ? 2 : 3, error);
    }
    if (!listener_.listen(128)) return failStart("listen", 3, platform::lastSocketError());
    if (!listener_.setNonBlocking(true)) return failStart("set_non_blocking", 3, platform::lastSocketError());
    ORVO_LOG_INFO(kTag) << "port_mapping_listener result=started rule=" << ruleId_;
    notifyStatus(0, 0);
    running_.store(true);
    loopThread_ = std::thread([this] { runLoop(); });
    return true;
}

void GuestRuleState::stop() {
    running_.store(false);
    wake();
    if (loopThread_.joinable()) loopThread_.join();
    listener_.close();
    closeAllStreams(true);
}

void GuestRuleState::runLoop() {
    ORVO_LOG_INFO(kTag) << "port_mapping_runtime result=started rule=" << ruleId_;
    std::string buffer;  // grown by the first read
    while (running_.load()) loopPass(buffer);
    ORVO_LOG_INFO(kTag) << "port_mapping_runtime result=stopped rule=" << ruleId_;
}

void GuestRuleState::loopPass(std::string& buffer) {
    reapClosedStreams();
    platform::SocketSelector selector;
    std::vector<int> readable;
    std::vector<int> writable;
    selector.addRead(wakeDescriptor());
    selector.addRead(listener_.nativeHandle());
    bool holdsRefusedData = false;
    for (const std::shared_ptr<StreamState>& stream : openStreams()) {
        const int descriptor = stream->socket.nativeHandle();
        holdsRefusedData = holdsRefusedData || !stream->pending.empty();
        // Nothing is read before the handshake, nor while read data waits
        // for the session.
        if (!stream->awaitingHandshake.load() && stream->pending.empty() && !stream->closeWhenFlushed.load()) {
            selector.addRead(descriptor);
            readable.push_back(descriptor);
        }
        if (stream->queuedByteCount() > 0) {
            selector.addWrite(descriptor);
            writable.push_back(descriptor);
        }
    }
    const int ready = selector.wait(holdsRefusedData ? kRefusedDataRetryMs : kLoopWaitMs);
    if (!running_.load()) return;
    if (ready == 0 && !holdsRefusedData) releaseSpareBuffers();
    if (ready > 0) {
        if (selector.isReadable(wakeDescriptor())) drainWakeups();
        if (listener_.isValid() && selector.isReadable(listener_.nativeHandle())) acceptConnection();
        for (int descriptor : readable) {
            if (!selector.isReadable(descriptor)) continue;
            std::shared_ptr<StreamState> stream = findStreamBySocket(descriptor);
            if (stream && !readFromSocket(*stream, buffer)) removeStream(stream->id);
        }
        for (int descriptor : writable) {
            if (!selector.isWritable(descriptor)) continue;
            std::shared_ptr<StreamState> stream = findStreamBySocket(descriptor);
            if (stream && !flushToSocket(*stream)) {
                sendFrame(stream->id, kFrameFin);
                removeStream(stream->id);
            }
        }
    }
    expireHandshakes();
    for (std::uint64_t id : retryPendingData()) removeStream(id);
}

void GuestRuleState::acceptConnection() {
    platform::TcpSocket socket = listener_.accept();
    if (!socket.isValid()) return;
    if (!socket.setNonBlocking(true)) {
        ORVO_LOG_WARN(kTag) << "port_mapping_stream result=closed reason=set_non_blocking_failed rule=" << ruleId_
                            << " code=" << platform::lastSocketError();
        socket.close();
        return;
    }
    socket.setNoDelay(true);
    std::uint64_t id = streamIdCounter_->fetch_add(1);
    if (id == 0) id = streamIdCounter_->fetch_add(1);
    auto stream = std::make_shared<StreamState>();
    stream->id = id;
    stream->socket = std::move(socket);
    stream->awaitingHandshake.store(true);
    stream->handshakeStart = std::chrono::steady_clock::now();
    if (!addStream(id, stream)) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_stream result=closed reason=duplicate_stream rule=" << ruleId_
                             << " stream=" << id;
        stream->closeSocket();
        return;
    }
    if (!sendFrame(id, kFrameSyn, buildSynPayload(targetHost_, targetPort_, kProtocolVersion))) {
        ORVO_LOG_WARN(kTag) << "port_mapping_handshake result=send_failed rule=" << ruleId_ << " stream=" << id;
        removeStream(id);
    }
}

void GuestRuleState::expireHandshakes() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<StreamState>> expired;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto it = streams_.begin(); it != streams_.end();) {
            if (it->second->awaitingHandshake.load() && now - it->second->handshakeStart > handshakeLimit_) {
                expired.push_back(std::move(it->second));
                it = streams_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& stream : expired) {
        sendFrame(stream->id, kFrameFin);
        stream->closeSocket();
        ORVO_LOG_WARN(kTag) << "port_mapping_handshake result=timeout rule=" << ruleId_ << " stream=" << stream->id;
    }
}

void GuestRuleState::onFrame(qz_pb::PortMappingFrame& frame) {
    if (handleCommonFrame(frame)) return;
    if (frame.type() == qz_pb::PortMappingFrame::SYN_ACK) {
        handleSynAck(frame);
        return;
    }
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "port_mapping_frame result=ignored reason=unsupported_type rule=" << ruleId_
        << " stream=" << frame.stream_id() << " type=" << static_cast<int>(frame.type());
}

void GuestRuleState::handleSynAck(const qz_pb::PortMappingFrame& frame) {
    const std::uint64_t streamId = frame.stream_id();
    SynAck answer;
    std::string failure;
    if (!parseSynAckPayload(frame.payload(), answer, failure)) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "port_mapping_syn_ack result=parse_failed rule=" << ruleId_ << " stream=" << streamId
            << " payload_bytes=" << frame.payload().size() << " error_bytes=" << failure.size();
        markStreamClosed(streamId);
        return;
    }
    {
        std::unique_lock lock(streamsMutex_);
        auto found = streams_.find(streamId);
        if (found == streams_.end() || !found->second->awaitingHandshake.load()) {
            const bool known = found != streams_.end();
            lock.unlock();
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
                << "port_mapping_handshake result=ignored reason=stream_unknown rule=" << ruleId_
                << " stream=" << streamId;
            sendFrame(streamId, kFrameFin);
            // The peer ends its side on this FIN: the local client must not
            // be left on a stream nobody serves.
            if (known) markStreamClosed(streamId);
            return;
        }
        found->second->accepted = answer.ok;
        found->second->version = answer.version;
        found->second->awaitingHandshake.store(false);
    }
    if (!answer.ok) {
        ORVO_LOG_WARN(kTag) << "port_mapping_handshake result=rejected rule=" << ruleId_ << " stream=" << streamId;
        markStreamClosed(streamId);
        return;
    }
    if (!sendFrame(streamId, kFrameDataAck)) {
        ORVO_LOG_WARN(kTag) << "port_mapping_handshake result=send_ack_failed rule=" << ruleId_
                            << " stream=" << streamId;
        markStreamClosed(streamId);
        return;
    }
    wake();
}

PortMappingTunnel::PortMappingTunnel(shared::port_mapping::SendFunction send,
                                     shared::port_mapping::DataSendFunction sendData,
                                     std::chrono::nanoseconds handshakeLimit)
    : send_(std::move(send)), sendData_(std::move(sendData)), handshakeLimit_(handshakeLimit) {}

PortMappingTunnel::~PortMappingTunnel() {
    valid_.store(false);
    stopAll();
}

void PortMappingTunnel::applyRules(const std::vector<RuleDefinition>& rules) {
    // Not behind frameMutex_: starting a rule touches nothing a frame
    // handler uses, and a frame may be waiting for a slow local client.
    std::lock_guard lock(rulesMutex_);
    if (!valid_.load()) return;
    for (const RuleDefinition& definition : rules) {
        if (auto found = rules_.find(definition.id); found != rules_.end()) {
            found->second->start();
            continue;
        }
        auto rule = std::make_shared<GuestRuleState>(definition.id, definition, send_, sendData_, &nextStreamId_,
                                                     handshakeLimit_);
        rule->statusChanged.connect(utils::makeSignalSlot<const RuleStatusNotify>(this, &PortMappingTunnel::onRuleStatus));
        rule->start();
        rules_.emplace(definition.id, std::move(rule));
    }
}

void PortMappingTunnel::removeRule(std::uint64_t ruleId) {
    // Not behind frameMutex_: a frame of another rule may be waiting there
    // for a slow local client. A frame of this rule holds its own reference
    // and stops waiting once the rule gives up its waits.
    std::shared_ptr<GuestRuleState> rule;
    {
        std::lock_guard lock(rulesMutex_);
        auto found = rules_.find(ruleId);
        if (found == rules_.end()) return;
        rule = std::move(found->second);
        rules_.erase(found);
    }
    rule->abandonQueueWaits();
    rule->stop();
}

void PortMappingTunnel::invalidate() {
    if (!valid_.exchange(false)) return;
    ORVO_LOG_INFO(kTag) << "port_mapping_tunnel state=invalidated";
    stopAll();
}

void PortMappingTunnel::stopAll() {
    {
        std::lock_guard lock(rulesMutex_);
        for (auto& [id, rule] : rules_) rule->abandonQueueWaits();
    }
    std::map<std::uint64_t, std::shared_ptr<GuestRuleState>> taken;
    {
        std::scoped_lock lock(frameMutex_, rulesMutex_);
        taken.swap(rules_);
    }
    for (auto& [id, rule] : taken) rule->stop();
}

void PortMappingTunnel::onMessage(const qz_pb::Message& message) {
    if (message.which_case() != qz_pb::Message::kPortMappingFrame) return;
    const qz_pb::PortMappingFrame& frame = message.port_mapping_frame();
    std::lock_guard lock(frameMutex_);
    if (!valid_.load()) return;
    std::shared_ptr<GuestRuleState> rule;
    {
        std::lock_guard rulesLock(rulesMutex_);
        if (auto found = rules_.find(frame.rule_id()); found != rules_.end()) rule = found->second;
    }
    if (rule == nullptr) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "port_mapping_frame result=ignored reason=rule_unknown rule=" << frame.rule_id();
        return;
    }
    // One frame per receiving thread: its payload keeps the room of a
    // written buffer, so copying the next payload in maps no fresh pages.
    thread_local qz_pb::PortMappingFrame scratch;
    scratch.CopyFrom(frame);
    rule->onFrame(scratch);
}

}  // namespace port_mapping
