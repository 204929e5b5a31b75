#pragma once

// One port-mapping rule's streams, shared by the controller and the
// controlled side. The side-specific class derives from RuleStateBase, runs
// one loop thread per rule and adds its own handshake; this base holds the
// stream table, the FIN/DATA/DATA_ACK handling, one read and one write step
// per stream socket, the retry of data the session refused, the per-stream
// queue limit and a loopback wake-up pair that interrupts the loop's wait.
//
// Threading: the loop thread reads the stream sockets and writes what is
// queued towards them (readFromSocket, flushToSocket, retryPendingData,
// reapClosedStreams, removeStream, closeAllStreams). Frame handling
// (handleCommonFrame) runs on the thread that delivers frames: a DATA
// payload that finds its stream's queue empty is written to the socket
// there and then, and only what the socket does not take is queued for the
// loop, so a stream whose reader keeps up costs no hand-off to the loop.
// Every write to a stream socket, and its close, happens under the
// stream's outboundMutex, so writes never interleave and a write never
// meets a closed (or reused) descriptor. Frame handling signals the loop
// through the open flags and wake(). streamsMutex_ is never held while the
// send function runs or while a stream socket is read or written; lock
// order is streamsMutex_, then a stream's outboundMutex. The send function
// may be called from both threads at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tcp_socket.h"
#include "shared/business/port_mapping/data_frame_envelope.h"

namespace qz_pb {
class PortMappingFrame;
}

namespace shared::port_mapping {

// The frame types of the port-mapping protocol.
enum FrameType : int {
    kFrameSyn = 0,
    kFrameFin = 1,
    kFrameData = 2,
    kFrameSynAck = 3,
    kFrameDataAck = 4,
};

inline constexpr std::size_t kReadChunkBytes = 524160;     // 512 KiB less 128: one DATA frame
inline constexpr std::uint64_t kMaxQueuedBytes = 8388608;  // per stream, towards its socket
// Written buffers a stream keeps for the next frames: as many as a full
// queue holds, so a stream that runs with a deep queue allocates nothing
// (a fresh 512 KiB buffer costs a page fault per 4 KiB, and handing it
// back to the system a TLB shoot-down). An idle rule lets them go.
inline constexpr std::size_t kMaxSpareBuffers = kMaxQueuedBytes / kReadChunkBytes;
inline constexpr std::chrono::seconds kPendingGiveUp{30};  // refused read data is dropped after this
// How long a DATA frame may wait for room in a full queue before the stream
// is closed: a consumer slower than the session holds the session back
// instead of losing the stream.
inline constexpr std::chrono::seconds kQueueRoomWait{30};

// (rule id, stream id, frame type, payload) -> true when the session took it.
using SendFunction = std::function<bool(std::uint64_t, std::uint64_t, int, std::string_view)>;
// (rule id, stream id, buffer) for a DATA frame of bytes just read from a
// stream socket -> true when the session took it. The bytes follow
// kDataFrameHeadroom bytes of room, where the callee may write the frame's
// envelope header and send both from there (data_frame_envelope.h), which
// saves copying a large read. It may also take the buffer by swapping it
// with one of its own; on false the bytes must still be behind the room.
using DataSendFunction = std::function<bool(std::uint64_t, std::uint64_t, std::string&)>;
// Reads at least this large go to a DataSendFunction; smaller ones are
// copied by the SendFunction: growing the buffer back to a whole chunk
// zero-fills the rest, which costs about half a copy per byte.
inline constexpr std::size_t kHandOverBytes = kReadChunkBytes / 2;

// What a rule publishes about its local listener (controller side).
struct RuleStatusNotify {
    std::uint64_t ruleId = 0;
    std::int32_t status = 0;  // 0 listening, 1 failed
    std::int32_t code = 0;    // with status 1: 1 port in use, 2 permission denied, 3 other
};

// One stream; always held by shared pointer.
struct StreamState {
    std::uint64_t id = 0;
    platform::TcpSocket socket;
    std::atomic<bool> open{true};
    std::int32_t version = 0;
    std::atomic<bool> awaitingHandshake{false};
    bool accepted = false;
    std::chrono::steady_clock::time_point handshakeStart{};

    std::mutex outboundMutex;
    std::condition_variable roomMade;
    std::deque<std::string> outbound;  // one element per DATA frame from the peer
    std::uint64_t frontOffset = 0;
    std::uint64_t queuedBytes = 0;
    // Buffers of written frames, kept for the next frames (kMaxSpareBuffers).
    std::vector<std::string> spareBuffers;

    // The peer sent FIN while bytes were still queued towards the socket:
    // the stream closes once they are written.
    std::atomic<bool> closeWhenFlushed{false};

    // Read bytes the session refused; while set the socket is not read. Loop thread only.
    std::string pending;
    std::chrono::steady_clock::time_point pendingSince{};

    // Queues the payload's bytes without copying them: a queued payload is
    // left empty, holding a spare buffer's room for the caller's next one.
    // False (payload untouched) when it would take the queue above
    // kMaxQueuedBytes. `wasWaiting` tells whether the queue held bytes
    // already, so that the loop, which writes until the queue is empty, needs
    // no wake-up for these.
    bool enqueueOutbound(std::string& payload, bool* wasWaiting = nullptr);
    // For the thread delivering frames: with nothing queued, writes the
    // payload to the socket at once without waiting; what the socket does
    // not take is queued as by enqueueOutbound. A payload written whole is
    // left as it was. False (nothing written, payload untouched) when the
    // payload would take the queue above kMaxQueuedBytes. `loopMustWrite` is set when bytes
    // were left on a queue that was empty, which the loop is not watching.
    bool writeOrEnqueue(std::string& payload, bool* loopMustWrite);
    // With nothing queued, writes what the socket takes at once; the bytes
    // written (0 when bytes are queued or the stream is closed).
    std::size_t writeIfIdle(std::string_view bytes);
    // A kept buffer of a written frame (empty), or a fresh one.
    std::string takeSpareBuffer();
    void keepSpareBuffer(std::string buffer);
    // Waits up to `limit` for the socket writer to make room for the
    // payload, then queues it as above; false when no room came, the
    // stream closed or `abandon` was set (with notifyRoom) meanwhile.
    bool enqueueOutboundWaiting(std::string& payload, std::chrono::milliseconds limit,
                                const std::atomic<bool>& abandon);
    // Wakes a frame waiting for room (after a write or a close).
    void notifyRoom();
    std::uint64_t queuedByteCount();
    // Frees the kept buffers of written frames.
    void releaseSpareBuffers();
    // Marks the stream closed, shuts its socket down and closes it; wakes
    // a frame waiting for room.
    void closeSocket();

private:
    // Under outboundMutex.
    void appendOutbound(std::string& payload);
    // Under outboundMutex: writes without waiting; the bytes written.
    std::size_t writeWithoutWaiting(std::string_view bytes);
};

class RuleStateBase {
public:
    // Without `sendData` every frame goes through `send`.
    RuleStateBase(std::uint64_t ruleId, SendFunction send, DataSendFunction sendData = {});
    virtual ~RuleStateBase();
    RuleStateBase(const RuleStateBase&) = delete;
    RuleStateBase& operator=(const RuleStateBase&) = delete;

    virtual bool start() = 0;
    virtual void stop() = 0;
    // May take the frame's payload (see StreamState::enqueueOutbound).
    virtual void onFrame(qz_pb::PortMappingFrame& frame) = 0;
    // A DATA frame whose payload is a view into the bytes that carried it,
    // valid during the call. This default builds the frame for onFrame.
    virtual void onData(std::uint64_t streamId, std::string_view payload);

    std::uint64_t ruleId() const { return ruleId_; }
    bool isRunning() const { return running_.load(); }

    // For the owner, before it stops the rule: a frame waiting for room in
    // a full queue (and every later one) stops waiting at once, so the
    // owner's locks come free; the streams close when the rule stops.
    virtual void abandonQueueWaits();

protected:
    // True when the frame (FIN, DATA, DATA_ACK) was handled here; `confirmed`
    // is set for DATA and DATA_ACK.
    bool handleCommonFrame(qz_pb::PortMappingFrame& frame, bool* confirmed = nullptr);
    // handleCommonFrame's DATA handling for a payload given as a view: what
    // the stream's socket takes at once is written from the view, only the
    // rest is copied to the stream's queue.
    void deliverDataView(std::uint64_t streamId, std::string_view payload);
    // Writes or queues a DATA payload; a full queue waits up to
    // kQueueRoomWait for room, after which the stream closes with a FIN.
    void deliverData(StreamState& stream, std::string& payload);

    bool addStream(std::uint64_t id, std::shared_ptr<StreamState> stream);
    void removeStream(std::uint64_t id);
    void markStreamClosed(std::uint64_t id);
    void reapClosedStreams();
    void closeAllStreams(bool sendFin);
    // The loop calls it after a whole wait without any event: the streams'
    // kept buffers go back to the system.
    void releaseSpareBuffers();
    std::shared_ptr<StreamState> findStream(std::uint64_t id);
    std::shared_ptr<StreamState> findStreamBySocket(int descriptor);
    // The open streams with a valid socket, in id order.
    std::vector<std::shared_ptr<StreamState>> openStreams();

    // Ids the caller must remove.
    std::vector<std::uint64_t> retryPendingData();
    // Reads once into `buffer` (up to kReadChunkBytes, behind
    // kDataFrameHeadroom bytes of room) and sends what came as DATA; a large
    // read may leave with the session, buffer and all. False: the caller
    // must remove the stream (a FIN has been sent).
    bool readFromSocket(StreamState& stream, std::string& buffer);
    // False: the caller must send FIN and remove the stream.
    bool flushToSocket(StreamState& stream);

    bool sendFrame(std::uint64_t streamId, int type, std::string_view payload = {});
    void wake();
    // Empties the wake-up receiver; the loop calls it when it is readable.
    void drainWakeups();
    int wakeDescriptor() const { return wakeReceiver_.nativeHandle(); }

    const std::uint64_t ruleId_;
    std::atomic<bool> running_{false};
    std::mutex streamsMutex_;
    std::map<std::uint64_t, std::shared_ptr<StreamState>> streams_;

private:
    void createWakeupPair();
    // The stream a DATA frame is for, if it is known and open.
    std::shared_ptr<StreamState> dataStream(std::uint64_t streamId);

    SendFunction send_;
    DataSendFunction sendData_;
    std::atomic<bool> queueWaitsAbandoned_{false};
    platform::UdpSocket wakeSender_;
    platform::UdpSocket wakeReceiver_;
};

}  // namespace shared::port_mapping
