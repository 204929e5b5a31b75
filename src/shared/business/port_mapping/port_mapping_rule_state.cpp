/*
 * Carries bytes between a rule's TCP stream sockets and the session's frames, in both directions.
 * Inbound DATA goes through deliverData or deliverDataView to the socket, with leftovers in the
 * stream's outbound queue, which flushToSocket later empties in order. Outbound bytes come from
 * readFromSocket, and a refused read stays in `pending` until retryPendingData gets it accepted or
 * gives up. Closing takes two steps: a thread clears the open flag and wakes the loop, then
 * reapClosedStreams takes the stream out of the table and closes its socket. Table entries are
 * shared pointers, so a stream found under streamsMutex_ stays alive after that lock is released.
 */
#include "shared/business/port_mapping/port_mapping_rule_state.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

#include "platform/socket_util.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"
#include "utils/log/log.h"

namespace shared::port_mapping {
namespace {

constexpr char kTag[] = "";
// The value carries no meaning: drainWakeups discards whatever it reads, and only the arrival of a
// datagram matters.
constexpr char kWakeByte = 'W';

// The frame types are the wire's: code without the generated classes uses these.
static_assert(kFrameSyn == static_cast<int>(qz_pb::PortMappingFrame::SYN));
static_assert(kFrameFin == static_cast<int>(qz_pb::PortMappingFrame::FIN));
static_assert(kFrameData == static_cast<int>(qz_pb::PortMappingFrame::DATA));
static_assert(kFrameSynAck == static_cast<int>(qz_pb::PortMappingFrame::SYN_ACK));
static_assert(kFrameDataAck == static_cast<int>(qz_pb::PortMappingFrame::DATA_ACK));

}  // namespace

// An empty payload succeeds without being queued, so the queue holds no zero-length frame.
bool StreamState::enqueueOutbound(std::string& payload, bool* wasWaiting) {
    if (wasWaiting) *wasWaiting = false;
    if (payload.empty()) return true;
    std::lock_guard lock(outboundMutex);
    // Subtracting from the limit instead of adding to the count avoids overflow, and the first
    // test keeps the subtraction from wrapping. With 8000000 bytes queued, a payload of 388608
    // still fits exactly and one of 388609 is refused.
    if (queuedBytes > kMaxQueuedBytes || kMaxQueuedBytes - queuedBytes < payload.size()) return false;
    // Must be read before appendOutbound, which raises queuedBytes.
    if (wasWaiting) *wasWaiting = queuedBytes > 0;
    appendOutbound(payload);
    return true;
}

bool StreamState::enqueueOutboundWaiting(std::string& payload, std::chrono::milliseconds limit,
                                         const std::atomic<bool>& abandon) {
    if (payload.empty()) return true;
    std::unique_lock lock(outboundMutex);
    const auto fits = [&] { return queuedBytes <= kMaxQueuedBytes && kMaxQueuedBytes - queuedBytes >= payload.size(); };
    // The wait releases outboundMutex, so flushToSocket can write and make room meanwhile. The
    // predicate also ends it on a close or an abandon, but those flags change without a write to
    // the queue, so whoever sets them has to call notifyRoom or closeSocket as well.
    roomMade.wait_for(lock, limit, [&] { return fits() || !open.load() || abandon.load(); });
    // The outcome is judged by the state after the wait, not by what ended it: an abandoned wait
    // still queues the payload if there is room.
    if (!open.load() || !fits()) return false;
    appendOutbound(payload);
    return true;
}

// Example: with an empty queue and a payload of 500 bytes of which the socket takes 200, the whole
// string is queued, frontOffset becomes 200, queuedBytes becomes 300 and loopMustWrite is set. Had
// bytes been queued already, nothing would be written here and the flag would stay false.
bool StreamState::writeOrEnqueue(std::string& payload, bool* loopMustWrite) {
    *loopMustWrite = false;
    if (payload.empty()) return true;
    std::lock_guard lock(outboundMutex);
    if (queuedBytes > kMaxQueuedBytes || kMaxQueuedBytes - queuedBytes < payload.size()) return false;
    const bool queueEmpty = queuedBytes == 0;
    // Writing past queued bytes would reorder the stream. The open test counts because closeSocket
    // clears the flag under this same mutex, before it closes the descriptor.
    const std::size_t written = queueEmpty && open.load() ? writeWithoutWaiting(payload) : 0;
    if (written == payload.size()) return true;
    appendOutbound(payload);
    if (written > 0) {
        // Only an empty queue is written past, so the payload is its front.
        frontOffset = written;
        // appendOutbound counted the full payload; taking off the written part keeps queuedBytes
        // equal to the bytes still unsent.
        queuedBytes -= written;
    }
    *loopMustWrite = queueEmpty;
    return true;
}

// The lock is gone when this returns, so the caller has to queue the unwritten rest before any
// later bytes of the same stream are delivered.
std::size_t StreamState::writeIfIdle(std::string_view bytes) {
    std::lock_guard lock(outboundMutex);
    return queuedBytes == 0 && open.load() ? writeWithoutWaiting(bytes) : 0;
}

std::string StreamState::takeSpareBuffer() {
    std::string buffer;
    std::lock_guard lock(outboundMutex);
    if (spareBuffers.empty()) return buffer;
    // Swapping hands over the allocation itself, and the clear below drops the old frame's bytes
    // but not the room.
    buffer.swap(spareBuffers.back());
    spareBuffers.pop_back();
    buffer.clear();
    return buffer;
}

// The old contents may stay in the buffer, since both places that hand out a spare clear it first.
// Beyond kMaxSpareBuffers the buffer is simply freed.
void StreamState::keepSpareBuffer(std::string buffer) {
    std::lock_guard lock(outboundMutex);
    if (buffer.capacity() > 0 && spareBuffers.size() < kMaxSpareBuffers) spareBuffers.push_back(std::move(buffer));
}

std::size_t StreamState::writeWithoutWaiting(std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // MSG_DONTWAIT keeps this call from blocking while outboundMutex is held, whatever mode
        // the socket is in. MSG_NOSIGNAL turns a connection closed by the peer into an error
        // return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(socket.nativeHandle(), bytes.data() + written, bytes.size() - written,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket, or a failed one: the loop's flush of the queued
        // rest meets the failure and closes the stream.
        break;
    }
    return written;
}

// Bytes still queued are not written. The flag is cleared under the mutex together with the close,
// so a writer that gets the lock afterwards sees a closed stream and leaves the descriptor alone.
void StreamState::closeSocket() {
    {
        std::lock_guard lock(outboundMutex);
        open.store(false);
        socket.shutdown();
        socket.close();
    }
    roomMade.notify_all();
}

void StreamState::appendOutbound(std::string& payload) {
    // The size has to be added before the move below, which leaves the string's contents
    // unspecified.
    queuedBytes += payload.size();
    outbound.push_back(std::move(payload));
    payload.clear();
    if (spareBuffers.empty()) return;
    payload.swap(spareBuffers.back());
    spareBuffers.pop_back();
    payload.clear();
}

// The empty locked block is needed: a waiter that tested its predicate before the flag changed
// still holds the mutex until it sleeps. Passing through the mutex makes sure it is asleep and
// gets the notification, or has yet to test and sees the flag.
void StreamState::notifyRoom() {
    { std::lock_guard lock(outboundMutex); }
    roomMade.notify_all();
}

std::uint64_t StreamState::queuedByteCount() {
    std::lock_guard lock(outboundMutex);
    return queuedBytes;
}

void StreamState::releaseSpareBuffers() {
    // Declared before the lock so that it is destroyed after it: the buffers are freed with the
    // mutex already released, and a delivering thread does not wait for that.
    std::vector<std::string> released;
    std::lock_guard lock(outboundMutex);
    released.swap(spareBuffers);
}

// A failure to create the wake-up pair is only logged, and construction still completes.
RuleStateBase::RuleStateBase(std::uint64_t ruleId, SendFunction send, DataSendFunction sendData)
    : ruleId_(ruleId), send_(std::move(send)), sendData_(std::move(sendData)) {
    createWakeupPair();
}

RuleStateBase::~RuleStateBase() {
    wakeSender_.close();
    wakeReceiver_.close();
}

// Port 0 lets the system pick a free port, so the receiver must be bound before localAddress can
// tell where the sender has to connect.
void RuleStateBase::createWakeupPair() {
    wakeReceiver_ = platform::UdpSocket(platform::SocketFamily::IPv4);
    wakeSender_ = platform::UdpSocket(platform::SocketFamily::IPv4);
    if (!wakeReceiver_.isValid() || !wakeSender_.isValid()) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_wakeup result=failed stage=create_socket code="
                             << platform::lastSocketError();
        return;
    }
    if (!wakeReceiver_.bind("127.0.0.1", 0)) {
        ORVO_LOG_ERROR(kTag) << "port_mapping_wakeup result=failed stage=bind code=" << platform::lastSocketError();
        return;
    }
    std::string address;
    std::uint16_t port = 0;
    wakeReceiver_.localAddress(address, port);
    // drainWakeups reads until nothing is left, which on a blocking socket would hang the loop
    // thread.
    wakeReceiver_.setNonBlocking(true);
    wakeSender_.connect("127.0.0.1", port);
}

// The flag is set before the notifications so that a woken waiter finds it. It is not cleared
// again, so later frames that meet a full queue do not wait either.
void RuleStateBase::abandonQueueWaits() {
    queueWaitsAbandoned_.store(true);
    std::lock_guard lock(streamsMutex_);
    for (const auto& [id, stream] : streams_) stream->notifyRoom();
}

// Without a send function this reports a refusal, the same as when the session does not take the
// frame.
bool RuleStateBase::sendFrame(std::uint64_t streamId, int type, std::string_view payload) {
    return send_ && send_(ruleId_, streamId, type, payload);
}

void RuleStateBase::wake() { wakeSender_.send(&kWakeByte, 1); }

void RuleStateBase::drainWakeups() {
    char buffer[64];
    while (wakeReceiver_.receive(buffer, sizeof(buffer)) > 0) {
    }
}

// SYN, SYN_ACK and unknown types return false and are left to the derived class.
bool RuleStateBase::handleCommonFrame(qz_pb::PortMappingFrame& frame, bool* confirmed) {
    if (confirmed) *confirmed = false;
    const std::uint64_t streamId = frame.stream_id();
    switch (static_cast<int>(frame.type())) {
        case kFrameFin:
            // Bytes the peer sent before its FIN still reach the socket.
            if (std::shared_ptr<StreamState> stream = findStream(streamId);
                stream && stream->open.load() && stream->queuedByteCount() > 0) {
                // The stream stays open so that flushToSocket can go on writing; reapClosedStreams
                // removes it once its queue is empty.
                stream->closeWhenFlushed.store(true);
                wake();
                return true;
            }
            markStreamClosed(streamId);
            return true;
        case kFrameDataAck:
            if (confirmed) *confirmed = true;
            return true;
        case kFrameData:
            break;
        default:
            return false;
    }
    // Set before the stream is looked up, so DATA for an unknown or closed stream counts as
    // confirmed too.
    if (confirmed) *confirmed = true;
    if (std::shared_ptr<StreamState> stream = dataStream(streamId)) deliverData(*stream, *frame.mutable_payload());
    return true;
}

// Copies the view into a frame of its own, because onFrame may take the payload and a view cannot
// be taken from.
void RuleStateBase::onData(std::uint64_t streamId, std::string_view payload) {
    qz_pb::PortMappingFrame frame;
    frame.set_session_id(1);
    frame.set_rule_id(ruleId_);
    frame.set_stream_id(streamId);
    frame.set_type(qz_pb::PortMappingFrame::DATA);
    frame.set_payload(payload.data(), payload.size());
    onFrame(frame);
}

// Example: if the socket takes 200000 of 524160 bytes, only the other 324160 are copied and passed
// to deliverData.
void RuleStateBase::deliverDataView(std::uint64_t streamId, std::string_view payload) {
    std::shared_ptr<StreamState> stream = dataStream(streamId);
    if (!stream || payload.empty()) return;
    const std::size_t written = stream->writeIfIdle(payload);
    if (written == payload.size()) return;
    std::string rest = stream->takeSpareBuffer();
    rest.assign(payload.substr(written));
    deliverData(*stream, rest);
    // After queuing, `rest` holds either another spare or an empty string; if it was written
    // whole, it still holds its own buffer. Returning it keeps that room for the next frame.
    stream->keepSpareBuffer(std::move(rest));
}

// DATA for a stream that is known but closed is dropped without a log line.
std::shared_ptr<StreamState> RuleStateBase::dataStream(std::uint64_t streamId) {
    std::shared_ptr<StreamState> stream = findStream(streamId);
    if (!stream) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
            << "port_mapping_frame result=dropped reason=unknown_stream rule=" << ruleId_ << " stream=" << streamId;
        return nullptr;
    }
    return stream->open.load() ? stream : nullptr;
}

void RuleStateBase::deliverData(StreamState& stream, std::string& payload) {
    const std::uint64_t streamId = stream.id;
    // Behind bytes already queued the loop is watching the socket and
    // writes these with them; waking it per frame would only take the
    // delivering thread's CPU.
    if (bool loopMustWrite = false; stream.writeOrEnqueue(payload, &loopMustWrite)) {
        if (loopMustWrite) wake();
        return;
    }
    // The queue is full: wait for the loop to write some of it out. This
    // holds the delivering thread, and with it the session, back.
    wake();
    if (stream.enqueueOutboundWaiting(payload, kQueueRoomWait, queueWaitsAbandoned_)) {
        // The loop may have emptied the queue during the wait and stopped watching the socket, so
        // it has to be told about the new bytes.
        wake();
        return;
    }
    // A stopping rule closes the stream itself, with its FIN.
    if (!stream.open.load() || queueWaitsAbandoned_.load()) return;
    ORVO_LOG_WARN(kTag) << "port_mapping_stream result=closed reason=buffer_limit rule=" << ruleId_
                        << " stream=" << streamId;
    // The FIN goes out here because closeAllStreams sends one only for streams still open, and
    // this one is about to be marked closed.
    sendFrame(streamId, kFrameFin);
    stream.open.store(false);  // also a stream the loop has not taken over yet
    markStreamClosed(streamId);
}

// A duplicate id returns false and leaves the stream already in the table in place.
bool RuleStateBase::addStream(std::uint64_t id, std::shared_ptr<StreamState> stream) {
    std::lock_guard lock(streamsMutex_);
    return streams_.emplace(id, std::move(stream)).second;
}

void RuleStateBase::removeStream(std::uint64_t id) {
    std::shared_ptr<StreamState> stream;
    {
        std::lock_guard lock(streamsMutex_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        // The pointer is moved out so that the socket is closed after streamsMutex_ is released.
        stream = std::move(it->second);
        streams_.erase(it);
    }
    stream->closeSocket();
}

// Only flags the stream; the socket itself is closed by reapClosedStreams when the loop runs. An
// unknown id changes nothing but still wakes the loop.
void RuleStateBase::markStreamClosed(std::uint64_t id) {
    {
        std::lock_guard lock(streamsMutex_);
        if (auto it = streams_.find(id); it != streams_.end()) {
            it->second->open.store(false);
            it->second->notifyRoom();
        }
    }
    wake();
}

void RuleStateBase::reapClosedStreams() {
    std::vector<std::shared_ptr<StreamState>> closed;
    {
        std::lock_guard lock(streamsMutex_);
        for (auto it = streams_.begin(); it != streams_.end();) {
            StreamState& stream = *it->second;
            const bool flushedAfterFin = stream.closeWhenFlushed.load() && stream.queuedByteCount() == 0;
            if (stream.open.load() && !flushedAfterFin) {
                ++it;
                continue;
            }
            // Moving the pointer before the erase keeps the stream alive for the close and the log
            // line below.
            closed.push_back(std::move(it->second));
            it = streams_.erase(it);
        }
    }
    for (const std::shared_ptr<StreamState>& stream : closed) {
        stream->closeSocket();
        ORVO_LOG_INFO(kTag) << "[PM] removeStream rule=" << ruleId_ << " stream=" << stream->id;
    }
}

void RuleStateBase::closeAllStreams(bool sendFin) {
    std::map<std::uint64_t, std::shared_ptr<StreamState>> taken;
    {
        std::lock_guard lock(streamsMutex_);
        // Emptying the table in one swap means frames arriving from now on find no stream, and the
        // FINs can be sent without holding streamsMutex_.
        taken.swap(streams_);
    }
    for (auto& [id, stream] : taken) {
        if (sendFin && stream->open.load()) sendFrame(id, kFrameFin);
        stream->closeSocket();
    }
    ORVO_LOG_INFO(kTag) << "port_mapping_stream_cleanup result=success rule=" << ruleId_ << " count=" << taken.size();
}

void RuleStateBase::releaseSpareBuffers() {
    for (const std::shared_ptr<StreamState>& stream : openStreams()) stream->releaseSpareBuffers();
}

std::shared_ptr<StreamState> RuleStateBase::findStream(std::uint64_t id) {
    std::lock_guard lock(streamsMutex_);
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second;
}

std::shared_ptr<StreamState> RuleStateBase::findStreamBySocket(int descriptor) {
    std::lock_guard lock(streamsMutex_);
    for (const auto& [id, stream] : streams_) {
        // The open test comes first because a closed stream's descriptor number may already belong
        // to another socket.
        if (stream->open.load() && stream->socket.nativeHandle() == descriptor) return stream;
    }
    return nullptr;
}

std::vector<std::shared_ptr<StreamState>> RuleStateBase::openStreams() {
    std::vector<std::shared_ptr<StreamState>> result;
    std::lock_guard lock(streamsMutex_);
    for (const auto& [id, stream] : streams_) {
        if (stream->open.load() && stream->socket.isValid()) result.push_back(stream);
    }
    return result;
}

// Works on copied pointers so that the send function runs without streamsMutex_.
std::vector<std::uint64_t> RuleStateBase::retryPendingData() {
    std::vector<std::shared_ptr<StreamState>> waiting;
    {
        std::lock_guard lock(streamsMutex_);
        for (const auto& [id, stream] : streams_) {
            if (stream->open.load() && !stream->pending.empty()) waiting.push_back(stream);
        }
    }
    std::vector<std::uint64_t> givenUp;
    const auto now = std::chrono::steady_clock::now();
    for (const std::shared_ptr<StreamState>& stream : waiting) {
        if (sendFrame(stream->id, kFrameData, stream->pending)) {
            // An empty `pending` is what lets the stream's socket be read again.
            stream->pending.clear();
            continue;
        }
        // pendingSince is set at the refusal and not renewed by failed retries, so the limit
        // covers the whole time the bytes have waited.
        if (now - stream->pendingSince < kPendingGiveUp) continue;
        ORVO_LOG_WARN(kTag) << "port_mapping_stream_data result=pending_retry_give_up rule=" << ruleId_
                            << " stream=" << stream->id << " pending_bytes=" << stream->pending.size();
        sendFrame(stream->id, kFrameFin);
        givenUp.push_back(stream->id);
    }
    return givenUp;
}

// True does not mean that the bytes were sent: a refusal also returns true, with the bytes in
// `pending`. Reading again before they are gone would overwrite them.
bool RuleStateBase::readFromSocket(StreamState& stream, std::string& buffer) {
    // Only a buffer taken by the session comes back short; the bytes a read
    // leaves past its end are never sent, so the buffer is not shrunk.
    constexpr std::size_t kBufferBytes = kDataFrameHeadroom + kReadChunkBytes;
    if (buffer.size() < kBufferBytes) buffer.resize(kBufferBytes);
    char* const bytes = buffer.data() + kDataFrameHeadroom;
    const int received = stream.socket.receive(bytes, static_cast<int>(kReadChunkBytes));
    if (received < 0) {
        const int error = platform::lastSocketError();
        // A readiness report without data (or a signal) is no end of stream.
        if (error == EINTR || platform::isWouldBlockError(error)) return true;
    }
    // Zero is the peer's orderly end of stream and a negative value a real error; both end with a
    // FIN.
    if (received <= 0) {
        if (received < 0) {
            ORVO_LOG_WARN(kTag) << "port_mapping_stream_read result=failed rule=" << ruleId_ << " stream=" << stream.id
                                << " code=" << platform::lastSocketError();
        }
        sendFrame(stream.id, kFrameFin);
        return false;
    }
    const auto size = static_cast<std::size_t>(received);
    bool sent = false;
    if (sendData_ && size >= kHandOverBytes) {
        // The callee learns the payload's length from the buffer's size. A read of 300000 bytes is
        // above the threshold of 262080 and leaves a buffer of 300064 bytes, 64 of them room.
        buffer.resize(kDataFrameHeadroom + size);
        sent = sendData_(ruleId_, stream.id, buffer);
    } else {
        sent = sendFrame(stream.id, kFrameData, std::string_view(bytes, size));
    }
    if (!sent) {
        ORVO_LOG_WARN(kTag) << "port_mapping_stream_data result=pending_retry rule=" << ruleId_
                            << " stream=" << stream.id << " bytes=" << received;
        // The address is taken from `buffer` afresh, since the callee had the string itself and
        // may have changed its allocation, which would leave `bytes` dangling.
        stream.pending.assign(buffer.data() + kDataFrameHeadroom, size);
        stream.pendingSince = std::chrono::steady_clock::now();
    }
    return true;
}

// True may leave bytes queued when the socket is full, so the caller has to come back once it is
// writable. Example: frames of 100 and 50 bytes with frontOffset 30 offer 120 bytes. If 90 are
// written, the first frame goes with its remaining 70, frontOffset becomes 20 in the second, and
// 30 bytes stay queued.
bool RuleStateBase::flushToSocket(StreamState& stream) {
    // A reader slower than the session leaves many frames queued: one call
    // offers several of them, so the socket's room is filled in one go.
    constexpr std::size_t kFramesPerWrite = 16;
    // Held throughout, because `parts` points into the queued strings and a delivering thread
    // could otherwise change the queue or write in between.
    std::lock_guard lock(stream.outboundMutex);
    while (!stream.outbound.empty()) {
        iovec parts[kFramesPerWrite];
        std::size_t count = 0;
        std::size_t offered = 0;
        for (auto it = stream.outbound.begin(); it != stream.outbound.end() && count < kFramesPerWrite; ++it) {
            // Only the front frame can be partly written, so the offset applies to the first part
            // alone.
            const std::size_t skip = count == 0 ? stream.frontOffset : 0;
            parts[count++] = {it->data() + skip, it->size() - skip};
            offered += it->size() - skip;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        const ssize_t written = ::sendmsg(stream.socket.nativeHandle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0) {
            // Saved at once, because the logging below may change errno.
            const int error = errno;
            if (error == EINTR) continue;
            if (platform::isWouldBlockError(error)) return true;
            ORVO_LOG_ERROR(kTag) << "port_mapping_stream_write result=failed rule=" << ruleId_
                                 << " stream=" << stream.id << " code=" << error;
            return false;
        }
        // Without progress the loop would offer the same bytes forever.
        if (written == 0 && offered > 0) return false;
        stream.queuedBytes -= static_cast<std::uint64_t>(written);
        stream.roomMade.notify_all();
        // Frames written whole go (their buffers kept); the first one left
        // keeps how much of it is out.
        std::size_t left = static_cast<std::size_t>(written);
        while (!stream.outbound.empty()) {
            std::string& front = stream.outbound.front();
            const std::size_t rest = front.size() - stream.frontOffset;
            // A frame written exactly to its end is not less than its rest, so it is removed below
            // instead of staying with nothing left to send.
            if (left < rest) {
                stream.frontOffset += left;
                break;
            }
            left -= rest;
            if (stream.spareBuffers.size() < kMaxSpareBuffers) stream.spareBuffers.push_back(std::move(front));
            stream.outbound.pop_front();
            stream.frontOffset = 0;
        }
        // A short write means that the socket has no more room for now; after a full one the next
        // batch of frames is tried.
        if (static_cast<std::size_t>(written) < offered) return true;
    }
    return true;
}

}  // namespace shared::port_mapping
