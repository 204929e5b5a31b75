#include "shared/business/port_mapping/port_mapping_rule_state.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shared/protocols/qz_pb/port_mapping.pb.h"

namespace shared::port_mapping {
namespace {

struct SentFrame {
    std::uint64_t stream = 0;
    int type = 0;
    std::string payload;
};

// Exposes the base's steps so a test can drive them without a loop thread.
class TestRule final : public RuleStateBase {
public:
    // With `takeLargeReads` large reads go to a data sender that takes
    // their buffers, leaving an empty one.
    explicit TestRule(bool acceptSends = true, bool takeLargeReads = false)
        : RuleStateBase(
              9,
              [this](std::uint64_t, std::uint64_t stream, int type, std::string_view payload) {
                  if (!accept || (type == kFrameData && !acceptData)) return false;
                  sent.push_back({stream, type, std::string(payload)});
                  return true;
              },
              takeLargeReads ? DataSendFunction([this](std::uint64_t, std::uint64_t stream, std::string& payload) {
                  if (!accept) return false;
                  std::string bytes = std::exchange(payload, {});
                  bytes.erase(0, kDataFrameHeadroom);
                  sent.push_back({stream, kFrameData, std::move(bytes)});
                  ++taken;
                  return true;
              })
                             : DataSendFunction()),
          accept(acceptSends) {}

    bool start() override { return true; }
    void stop() override {}
    void onFrame(qz_pb::PortMappingFrame& frame) override { received.push_back(frame); }

    using RuleStateBase::addStream;
    using RuleStateBase::closeAllStreams;
    using RuleStateBase::deliverDataView;
    using RuleStateBase::drainWakeups;
    using RuleStateBase::wakeDescriptor;
    using RuleStateBase::findStream;
    using RuleStateBase::findStreamBySocket;
    using RuleStateBase::flushToSocket;
    using RuleStateBase::openStreams;
    bool handleCommonFrame(qz_pb::PortMappingFrame frame, bool* confirmed = nullptr) {
        return RuleStateBase::handleCommonFrame(frame, confirmed);
    }
    using RuleStateBase::readFromSocket;
    using RuleStateBase::reapClosedStreams;
    using RuleStateBase::releaseSpareBuffers;
    using RuleStateBase::removeStream;
    using RuleStateBase::retryPendingData;

    bool accept = true;
    bool acceptData = true;  // with `accept`: only other frames are taken
    int taken = 0;
    std::vector<SentFrame> sent;
    std::vector<qz_pb::PortMappingFrame> received;
};

qz_pb::PortMappingFrame frame(int type, std::uint64_t stream, std::string payload = {}) {
    qz_pb::PortMappingFrame result;
    result.set_rule_id(9);
    result.set_stream_id(stream);
    result.set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(type));
    result.set_payload(std::move(payload));
    return result;
}

// Stream 4 of `rule`, queued to 8 bytes short of the 8 MiB limit.
std::shared_ptr<StreamState> addNearlyFullStream(TestRule& rule) {
    auto stream = std::make_shared<StreamState>();
    stream->id = 4;
    stream->queuedBytes = 8388600;
    rule.addStream(4, stream);
    return stream;
}

// A stream whose socket is one end of a local socket pair; `peer` is the
// other end. With SOCK_SEQPACKET each write arrives as a record of its own.
std::shared_ptr<StreamState> pairedStream(std::uint64_t id, int& peer, int type = SOCK_STREAM) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
    auto stream = std::make_shared<StreamState>();
    stream->id = id;
    stream->socket = platform::TcpSocket(fds[0], platform::SocketFamily::IPv4);
    stream->socket.setNonBlocking(true);
    peer = fds[1];
    return stream;
}

TEST(PortMappingRuleState, QueueLimitIsEightMebibytesExactly) {
    struct Case {
        std::uint64_t alreadyQueued;
        std::size_t payload;
        bool accepted;
    };
    const Case cases[] = {
        {8388600, 8, true},  {8388600, 9, false}, {0, 8388608, true},
        {0, 8388609, false}, {8388608, 0, true},  {8388609, 1, false}};
    const std::atomic<bool> abandon{false};
    for (const Case& c : cases) {
        StreamState stream;
        stream.queuedBytes = c.alreadyQueued;
        std::string payload(c.payload, 'x');
        EXPECT_EQ(stream.enqueueOutbound(payload), c.accepted) << c.alreadyQueued << " + " << c.payload;
        EXPECT_EQ(payload.size(), c.accepted ? 0 : c.payload) << "a refused payload stays with its sender";
        // The reader that waits for room takes what fits at once, to the byte.
        StreamState waiting;
        waiting.queuedBytes = c.alreadyQueued;
        std::string waited(c.payload, 'x');
        EXPECT_EQ(waiting.enqueueOutboundWaiting(waited, std::chrono::milliseconds(0), abandon), c.accepted)
            << "waiting: " << c.alreadyQueued << " + " << c.payload;
        // Data from the peer, written or queued: held to the same limit.
        StreamState writing;
        writing.queuedBytes = c.alreadyQueued;
        std::string written(c.payload, 'x');
        bool loopMustWrite = false;
        EXPECT_EQ(writing.writeOrEnqueue(written, &loopMustWrite), c.accepted)
            << "writing: " << c.alreadyQueued << " + " << c.payload;
    }
}

// The reader learns whether bytes were already waiting, down to one.
TEST(PortMappingRuleState, EnqueueTellsWhetherBytesWereWaiting) {
    for (const std::uint64_t queued : {0u, 1u, 5u}) {
        StreamState stream;
        stream.queuedBytes = queued;
        std::string payload = "x";
        bool wasWaiting = queued == 0;
        ASSERT_TRUE(stream.enqueueOutbound(payload, &wasWaiting));
        EXPECT_EQ(wasWaiting, queued > 0) << queued;
    }
    // Nothing enqueued, an empty payload or one refused: nothing to wait behind.
    for (const std::size_t size : {std::size_t{0}, kMaxQueuedBytes}) {
        StreamState stream;
        stream.queuedBytes = 5;
        std::string payload(size, 'x');
        bool wasWaiting = true;
        EXPECT_EQ(stream.enqueueOutbound(payload, &wasWaiting), size == 0);
        EXPECT_FALSE(wasWaiting) << size;
    }
}

// Written buffers are kept for later frames up to the queue's worth of
// reads; more are let go.
TEST(PortMappingRuleState, SpareBuffersAreKeptUpToTheQueuesWorth) {
    StreamState stream;
    for (std::size_t i = 0; i < kMaxSpareBuffers + 1; ++i) stream.keepSpareBuffer(std::string(16, 'b'));
    EXPECT_EQ(stream.spareBuffers.size(), kMaxSpareBuffers);
    stream.keepSpareBuffer(std::string());
    EXPECT_EQ(stream.spareBuffers.size(), kMaxSpareBuffers);
    // A kept buffer comes back empty, its room kept, and leaves the spares.
    const std::string taken = stream.takeSpareBuffer();
    EXPECT_TRUE(taken.empty());
    EXPECT_GE(taken.capacity(), 16u);
    EXPECT_EQ(stream.spareBuffers.size(), kMaxSpareBuffers - 1);
}

// A stopping rule's full stream is closed by the rule itself: data that
// finds no room then sends no FIN of its own. Removing a stream twice is
// harmless.
TEST(PortMappingRuleState, AStoppingRuleLeavesAFullStreamToItsOwnClose) {
    TestRule rule;
    auto stream = addNearlyFullStream(rule);
    rule.abandonQueueWaits();
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 4, std::string(9, 'y'))));
    EXPECT_TRUE(rule.sent.empty());
    EXPECT_TRUE(stream->open.load());
    rule.removeStream(4);
    EXPECT_FALSE(stream->open.load());
    rule.removeStream(4);
    rule.removeStream(77);
    EXPECT_EQ(rule.findStream(4), nullptr);
}

// Bytes a peer sends for a stream behind even one queued byte wait behind
// it; a closed stream's socket gets nothing, and the reader waiting for
// room on a closed stream keeps its payload.
TEST(PortMappingRuleState, NothingIsWrittenPastAQueuedByteOrToAClosedStream) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    std::string first = "1";
    ASSERT_TRUE(stream->enqueueOutbound(first));
    std::string second = "2";
    bool loopMustWrite = true;
    ASSERT_TRUE(stream->writeOrEnqueue(second, &loopMustWrite));
    EXPECT_FALSE(loopMustWrite) << "the loop already watches the queue";
    rule.deliverDataView(1, "3");
    EXPECT_EQ(stream->writeIfIdle("4"), 0u);
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_DONTWAIT), -1) << "nothing went past the queued byte";
    ASSERT_TRUE(rule.flushToSocket(*stream));
    std::string received(8, '\0');
    ASSERT_EQ(::recv(peer, received.data(), received.size(), MSG_DONTWAIT), 3);
    EXPECT_EQ(received.substr(0, 3), "123");

    stream->open.store(false);
    EXPECT_EQ(stream->writeIfIdle("idle"), 0u);
    std::string late = "late";
    ASSERT_TRUE(stream->writeOrEnqueue(late, &loopMustWrite));
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_DONTWAIT), -1) << "a closed stream's socket gets nothing";
    StreamState closed;
    closed.open.store(false);
    std::string waiting = "waiting";
    const std::atomic<bool> abandon{false};
    EXPECT_FALSE(closed.enqueueOutboundWaiting(waiting, std::chrono::milliseconds(0), abandon));
    EXPECT_EQ(waiting, "waiting");
    EXPECT_EQ(closed.queuedByteCount(), 0u);
    ::close(peer);
}

// The loop's views of the streams leave out the closed ones, those without
// a socket, and a closed stream's pending read is not sent.
TEST(PortMappingRuleState, ClosedStreamsAreLeftOutOfTheLoopsViews) {
    TestRule rule;
    int openPeer = -1;
    int closedPeer = -1;
    auto open = pairedStream(1, openPeer);
    auto closed = pairedStream(2, closedPeer);
    closed->open.store(false);
    closed->pending = "held";
    auto socketless = std::make_shared<StreamState>();
    socketless->id = 3;
    rule.addStream(1, open);
    rule.addStream(2, closed);
    rule.addStream(3, socketless);
    EXPECT_EQ(rule.findStreamBySocket(open->socket.nativeHandle()), open);
    EXPECT_EQ(rule.findStreamBySocket(closed->socket.nativeHandle()), nullptr);
    EXPECT_EQ(rule.openStreams(), std::vector<std::shared_ptr<StreamState>>{open});
    EXPECT_TRUE(rule.retryPendingData().empty());
    EXPECT_TRUE(rule.sent.empty());
    EXPECT_EQ(closed->pending, "held");
    ::close(openPeer);
    ::close(closedPeer);
}

// A reader waiting for room in a full queue gives up as soon as the stream
// closes, whether the close came before its wait or during it, and keeps
// its payload; it does not sit out its limit.
TEST(PortMappingRuleState, ClosingAStreamReleasesAReaderWaitingForRoom) {
    for (const bool closeFirst : {true, false}) {
        SCOPED_TRACE(closeFirst);
        StreamState stream;
        stream.queuedBytes = kMaxQueuedBytes;
        if (closeFirst) stream.closeSocket();
        const std::atomic<bool> abandon{false};
        std::atomic<bool> waited{false};
        std::string payload = "waits";
        std::thread reader([&] {
            waited.store(stream.enqueueOutboundWaiting(payload, std::chrono::hours(1), abandon));
        });
        if (!closeFirst) stream.closeSocket();
        reader.join();
        EXPECT_FALSE(waited.load());
        EXPECT_EQ(payload, "waits");
        EXPECT_EQ(stream.queuedByteCount(), kMaxQueuedBytes);
    }
}

// Closing a stream ends its connection even while another descriptor still
// refers to the socket, and leaves the stream without one.
TEST(PortMappingRuleState, ClosingAStreamEndsItsConnectionAndDropsItsSocket) {
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const int duplicate = ::dup(stream->socket.nativeHandle());
    ASSERT_GE(duplicate, 0);
    stream->closeSocket();
    EXPECT_FALSE(stream->open.load());
    EXPECT_FALSE(stream->socket.isValid());
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_DONTWAIT), 0) << "the peer sees the end although a descriptor is left";
    ::close(duplicate);
    ::close(peer);
}

// Whether the loop has been woken, waiting up to `limit` for it; empties
// the wake-ups.
bool loopWoken(TestRule& rule, int limitMs) {
    pollfd wake{rule.wakeDescriptor(), POLLIN, 0};
    const bool woken = ::poll(&wake, 1, limitMs) == 1;
    rule.drainWakeups();
    return woken;
}

// The loop is woken when bytes are left for it on a queue it was not
// watching, when a FIN waits behind queued bytes and when a stream closes;
// not for bytes the socket took whole, nor for bytes behind a queue it
// already writes.
TEST(PortMappingRuleState, TheLoopIsWokenOnlyForWorkItDoesNotWatch) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const int small = 4096;
    ::setsockopt(stream->socket.nativeHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    rule.addStream(1, stream);
    ASSERT_FALSE(loopWoken(rule, 0));

    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, "whole")));
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    EXPECT_FALSE(loopWoken(rule, 0)) << "the socket took it all";
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, std::string(1 << 20, 'l'))));
    ASSERT_GT(stream->queuedByteCount(), 0u);
    EXPECT_TRUE(loopWoken(rule, 5000)) << "bytes left on a queue that was empty";
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, "behind")));
    EXPECT_FALSE(loopWoken(rule, 0)) << "the loop already writes the queue";
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 1)));
    EXPECT_TRUE(loopWoken(rule, 5000)) << "a FIN behind queued bytes";

    auto idle = std::make_shared<StreamState>();
    idle->id = 2;
    rule.addStream(2, idle);
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 2)));
    EXPECT_TRUE(loopWoken(rule, 5000)) << "a closed stream to reap";
    ::close(peer);
}

// A DATA frame that finds the queue full waits for the loop to make room
// (waking it first), then joins the queue: the stream stays open, no FIN.
TEST(PortMappingRuleState, DataForAFullQueueWaitsForRoomInsteadOfClosing) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    std::string full(kMaxQueuedBytes, 'f');
    ASSERT_TRUE(stream->enqueueOutbound(full));
    std::future<void> delivered =
        std::async(std::launch::async, [&] { rule.handleCommonFrame(frame(kFrameData, 1, "tail")); });
    ASSERT_TRUE(loopWoken(rule, 60000)) << "the waiting frame wakes the loop";
    std::size_t received = 0;
    std::string lastBytes;  // the last few bytes received
    std::vector<char> chunk(1 << 16);
    const auto receive = [&] {
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n <= 0) return false;
        received += static_cast<std::size_t>(n);
        lastBytes.append(chunk.data(), static_cast<std::size_t>(n));
        if (lastBytes.size() > 8) lastBytes.erase(0, lastBytes.size() - 8);
        return true;
    };
    while (delivered.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
           stream->queuedByteCount() > 0) {
        ASSERT_TRUE(rule.flushToSocket(*stream));
        receive();
    }
    while (receive()) {
    }
    EXPECT_TRUE(stream->open.load());
    EXPECT_TRUE(rule.sent.empty()) << "no FIN";
    EXPECT_EQ(received, kMaxQueuedBytes + 4);
    EXPECT_EQ(lastBytes, "fffftail");
    ::close(peer);
}

// A stream closed while a frame waits for room in it sends no FIN of its own.
TEST(PortMappingRuleState, AStreamClosedUnderAWaitingFrameSendsNoFin) {
    TestRule rule;
    auto stream = addNearlyFullStream(rule);
    std::future<void> delivered =
        std::async(std::launch::async, [&] { rule.handleCommonFrame(frame(kFrameData, 4, std::string(9, 'y'))); });
    ASSERT_TRUE(loopWoken(rule, 60000)) << "the waiting frame wakes the loop";
    rule.removeStream(4);
    delivered.wait();
    EXPECT_TRUE(rule.sent.empty());
    EXPECT_FALSE(stream->open.load());
}

TEST(PortMappingRuleState, DataBeyondTheQueueLimitClosesTheStreamWithFin) {
    TestRule rule;
    auto stream = addNearlyFullStream(rule);

    bool confirmed = false;
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 4, std::string(9, 'y')), &confirmed));
    EXPECT_TRUE(confirmed);
    EXPECT_FALSE(stream->open.load());
    ASSERT_EQ(rule.sent.size(), 1u);
    EXPECT_EQ(rule.sent[0].type, kFrameFin);
    EXPECT_EQ(rule.sent[0].stream, 4u);
}

// A payload seen in the bytes that carried it goes to the socket from
// there; only what the socket does not take is copied to the queue, and a
// later payload waits behind it.
TEST(PortMappingRuleState, DataGivenAsAViewIsWrittenInPlaceAndOnlyTheRestQueued) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    std::string first(4u << 20, '\0');
    for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<char>(i * 31 / 7);
    const std::string second = "behind the queue";

    rule.deliverDataView(1, first);
    const std::uint64_t queued = stream->queuedByteCount();
    EXPECT_GT(queued, 0u) << "a socket pair does not take 4 MiB at once";
    EXPECT_LT(queued, first.size()) << "what the socket took was written from the view";
    rule.deliverDataView(1, second);
    EXPECT_EQ(stream->queuedByteCount(), queued + second.size());
    rule.deliverDataView(77, "lost");  // unknown stream: dropped

    std::string received;
    std::vector<char> chunk(1 << 16);
    while (received.size() < first.size() + second.size()) {
        ASSERT_TRUE(rule.flushToSocket(*stream));
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(received == first + second);
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    ::close(peer);
}

// A stream marked closed but not yet reaped keeps its socket for a while;
// the peer's data for it, as a frame or as a view, is dropped there.
TEST(PortMappingRuleState, DataForAClosedStreamIsDropped) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    stream->open.store(false);

    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, "by frame")));
    rule.deliverDataView(1, "by view");
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    char byte;
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_DONTWAIT), -1) << "nothing reached the socket";
    // Bytes it still holds do not keep it open for a FIN.
    std::string left = "left";
    ASSERT_TRUE(stream->enqueueOutbound(left));
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 1)));
    EXPECT_FALSE(stream->closeWhenFlushed.load());
    rule.reapClosedStreams();
    EXPECT_EQ(rule.findStream(1), nullptr);
    EXPECT_TRUE(rule.sent.empty());
    ::close(peer);
}

// Unframed DATA bytes reach the side's frame handling as the DATA frame
// the session would have carried: session 1, this rule, the stream and the
// bytes.
TEST(PortMappingRuleState, UnframedDataBecomesTheDataFrameOfItsStream) {
    TestRule rule;
    rule.onData(6, std::string_view("pay\0load", 8));
    ASSERT_EQ(rule.received.size(), 1u);
    const qz_pb::PortMappingFrame& frame = rule.received[0];
    EXPECT_EQ(frame.session_id(), 1u);
    EXPECT_EQ(frame.rule_id(), 9u);
    EXPECT_EQ(frame.stream_id(), 6u);
    EXPECT_EQ(frame.type(), qz_pb::PortMappingFrame::DATA);
    EXPECT_EQ(frame.payload(), std::string("pay\0load", 8));
}

TEST(PortMappingRuleState, FrameKindsHandledByTheBase) {
    TestRule rule;
    auto stream = std::make_shared<StreamState>();
    stream->id = 1;
    rule.addStream(1, stream);
    EXPECT_FALSE(rule.addStream(1, std::make_shared<StreamState>())) << "a present id is kept";
    EXPECT_EQ(rule.findStream(1), stream);

    bool confirmed = true;
    EXPECT_FALSE(rule.handleCommonFrame(frame(kFrameSyn, 1), &confirmed));
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(rule.handleCommonFrame(frame(kFrameSynAck, 1)));
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameDataAck, 1), &confirmed));
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 77, "lost")));  // unknown stream: dropped
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, "")));       // empty: nothing queued
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, "abc")));
    EXPECT_EQ(stream->queuedByteCount(), 3u);
    // A FIN behind queued bytes closes the stream once they are written.
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 1)));
    EXPECT_TRUE(stream->open.load());
    EXPECT_TRUE(stream->closeWhenFlushed.load());
    auto idle = std::make_shared<StreamState>();
    idle->id = 2;
    rule.addStream(2, idle);
    EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 2)));
    EXPECT_FALSE(idle->open.load());
    EXPECT_TRUE(rule.sent.empty());
}

// The peer's last bytes and its FIN arrive together: the bytes still reach
// the socket before it closes.
TEST(PortMappingRuleState, FinBehindQueuedBytesClosesOnlyAfterTheyAreWritten) {
    // Down to a single byte waiting.
    const std::pair<const char*, const char*> cases[] = {{"queued, ", "last bytes"}, {"q", ""}};
    for (const auto& [waiting, last] : cases) {
        SCOPED_TRACE(waiting);
        TestRule rule;
        int peer = -1;
        auto stream = pairedStream(1, peer);
        rule.addStream(1, stream);
        rule.reapClosedStreams();
        ASSERT_EQ(rule.findStream(1), stream) << "an open stream with nothing queued stays";
        std::string queued = waiting;
        ASSERT_TRUE(stream->enqueueOutbound(queued));  // what the loop has not written yet
        if (*last != '\0') { EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameData, 1, last))); }
        EXPECT_TRUE(rule.handleCommonFrame(frame(kFrameFin, 1)));
        rule.reapClosedStreams();
        EXPECT_EQ(rule.findStream(1), stream) << "not closed while bytes wait";
        ASSERT_TRUE(rule.flushToSocket(*stream));
        rule.reapClosedStreams();
        EXPECT_EQ(rule.findStream(1), nullptr);
        std::string received(64, '\0');
        const ssize_t n = ::read(peer, received.data(), received.size());
        ASSERT_GT(n, 0);
        EXPECT_EQ(received.substr(0, static_cast<std::size_t>(n)), std::string(waiting) + last);
        char byte;
        EXPECT_EQ(::read(peer, &byte, 1), 0);
        ::close(peer);
    }
}

// A payload that finds the queue empty goes to the socket from the
// delivering thread; what a full socket leaves is queued at its offset, and
// later payloads go behind it, so the reader sees every byte once, in order.
TEST(PortMappingRuleState, DataIsWrittenAtOnceWhenNothingWaitsAndQueuedBehindWhatDoes) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const int small = 4096;
    ::setsockopt(stream->socket.nativeHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    std::string expected;
    const auto deliver = [&](std::string payload, bool loopMustWrite, const char* what) {
        expected += payload;
        bool wake = !loopMustWrite;
        ASSERT_TRUE(stream->writeOrEnqueue(payload, &wake)) << what;
        EXPECT_EQ(wake, loopMustWrite) << what;
        std::lock_guard lock(stream->outboundMutex);
        std::uint64_t unwritten = 0;
        for (const std::string& element : stream->outbound) unwritten += element.size();
        ASSERT_EQ(stream->queuedBytes, unwritten - stream->frontOffset) << what;
    };
    std::string large(1 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);

    deliver("small", false, "fits the empty socket");
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    deliver(large, true, "more than the socket takes");
    const std::uint64_t left = stream->queuedByteCount();
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, large.size()) << "the socket took the first part at once";
    deliver("behind", false, "queued behind the rest");
    EXPECT_EQ(stream->queuedByteCount(), left + 6);

    std::string received;
    std::vector<char> chunk(65536);
    while (received.size() < expected.size()) {
        ASSERT_TRUE(rule.flushToSocket(*stream));
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(received == expected);
    ::close(peer);
}

// Closing all streams sends a FIN for each open one when asked, none
// otherwise; every socket is closed either way.
TEST(PortMappingRuleState, CloseAllSendsFinOnlyForOpenStreamsAndOnlyWhenAsked) {
    for (const bool sendFin : {true, false}) {
        SCOPED_TRACE(sendFin);
        TestRule rule;
        std::vector<int> peers;
        for (std::uint64_t id = 1; id <= 4; ++id) {
            int peer = -1;
            auto stream = pairedStream(id, peer);
            if (id == 4) stream->open.store(false);
            rule.addStream(id, stream);
            peers.push_back(peer);
        }
        rule.closeAllStreams(sendFin);
        ASSERT_EQ(rule.sent.size(), sendFin ? 3u : 0u);
        for (std::size_t i = 0; i < rule.sent.size(); ++i) {
            EXPECT_EQ(rule.sent[i].type, kFrameFin);
            EXPECT_EQ(rule.sent[i].stream, i + 1);
        }
        for (int peer : peers) {
            char byte;
            EXPECT_EQ(::read(peer, &byte, 1), 0) << "every socket is closed";
            ::close(peer);
        }
        EXPECT_EQ(rule.findStream(1), nullptr);
    }
}

TEST(PortMappingRuleState, PartialWritesContinueAtTheFrontOffset) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const int small = 4096;
    ::setsockopt(stream->socket.nativeHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    std::string payload(1 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    std::string head = payload.substr(0, 600000);
    std::string tail = payload.substr(600000);
    ASSERT_TRUE(stream->enqueueOutbound(head));
    ASSERT_TRUE(stream->enqueueOutbound(tail));

    std::string received;
    std::vector<char> chunk(65536);
    while (received.size() < payload.size()) {
        ASSERT_TRUE(rule.flushToSocket(*stream));
        {
            std::lock_guard lock(stream->outboundMutex);
            std::uint64_t unwritten = 0;
            for (const std::string& element : stream->outbound) unwritten += element.size();
            ASSERT_EQ(stream->queuedBytes, unwritten - stream->frontOffset);
        }
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, payload);
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    ::close(peer);
}

// A long queue of frames of every size goes out several frames per write,
// the socket taking any part of them each time: the bytes arrive whole and
// in order, and the queue's count follows.
TEST(PortMappingRuleState, AQueueOfManyFramesArrivesWholeAndInOrderWhateverTheSocketTakes) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const int small = 32768;
    ::setsockopt(stream->socket.nativeHandle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string expected;
    for (std::size_t i = 0; i < 80; ++i) {
        std::string payload((i * 7919) % 3000 + 1, '\0');
        for (std::size_t at = 0; at < payload.size(); ++at) payload[at] = static_cast<char>(at * 13 + i);
        expected += payload;
        ASSERT_TRUE(stream->enqueueOutbound(payload));
    }
    std::string received;
    std::vector<char> chunk(5003);
    while (received.size() < expected.size()) {
        ASSERT_TRUE(rule.flushToSocket(*stream));
        {
            std::lock_guard lock(stream->outboundMutex);
            std::uint64_t unwritten = 0;
            for (const std::string& element : stream->outbound) unwritten += element.size();
            ASSERT_EQ(stream->queuedBytes, unwritten - stream->frontOffset);
        }
        const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n > 0) received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(received == expected);
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    ::close(peer);
}

// A socket with room takes a queue longer than one write's worth of frames
// in a single flush: the loop is not left to come back for the rest. A
// write gathers sixteen frames at most.
TEST(PortMappingRuleState, OneFlushEmptiesAQueueTheSocketHasRoomFor) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    std::string expected;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string payload(1, letter);
        expected += payload;
        ASSERT_TRUE(stream->enqueueOutbound(payload));
    }
    ASSERT_TRUE(rule.flushToSocket(*stream));
    EXPECT_EQ(stream->queuedByteCount(), 0u);
    std::string received(64, '\0');
    const ssize_t n = ::recv(peer, received.data(), received.size(), MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(received.substr(0, static_cast<std::size_t>(n)), expected);
    ::close(peer);

    auto packets = pairedStream(2, peer, SOCK_SEQPACKET);
    for (const char letter : expected) {
        std::string payload(1, letter);
        ASSERT_TRUE(packets->enqueueOutbound(payload));
    }
    ASSERT_TRUE(rule.flushToSocket(*packets));
    EXPECT_EQ(packets->queuedByteCount(), 0u);
    std::vector<std::string> writes;
    std::string record(64, '\0');
    for (ssize_t size; (size = ::recv(peer, record.data(), record.size(), MSG_DONTWAIT)) > 0;) {
        writes.push_back(record.substr(0, static_cast<std::size_t>(size)));
    }
    EXPECT_EQ(writes, (std::vector<std::string>{"abcdefghijklmnop", "qrstuvwxyz"}));
    ::close(peer);
}

// Written frames' buffers come back to the sender for its next payloads:
// a smaller frame after a larger one must not bring the larger one's tail
// along.
TEST(PortMappingRuleState, ReusedFrameBuffersCarryOnlyTheNewFrame) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    const std::vector<std::string> frames = {std::string(200000, 'a'), std::string(150000, 'b'), "cde",
                                             std::string(70000, 'f'), "g"};
    std::string expected;
    std::string received;
    std::vector<char> chunk(65536);
    std::string sending;
    for (const std::string& payload : frames) {
        sending += payload;
        ASSERT_TRUE(stream->enqueueOutbound(sending));
        ASSERT_TRUE(sending.empty());
        expected += payload;
        while (stream->queuedByteCount() > 0) {
            ASSERT_TRUE(rule.flushToSocket(*stream));
            const ssize_t n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT);
            if (n > 0) received.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }
    for (ssize_t n; (n = ::recv(peer, chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;) {
        received.append(chunk.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    ::close(peer);
}

// A stream that ran with a full queue gets the room of every written
// frame back for its next frames, so a steady stream allocates nothing;
// an idle rule gives that room back to the system.
TEST(PortMappingRuleState, WrittenBuffersServeAFullQueueUntilTheRuleIdles) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(3, peer);
    rule.addStream(3, stream);
    std::thread drain([peer] {
        std::vector<char> chunk(1 << 16);
        while (::recv(peer, chunk.data(), chunk.size(), 0) > 0) {
        }
    });
    const std::size_t fullQueue = kMaxQueuedBytes / kReadChunkBytes;
    const auto fillQueue = [&](std::size_t& payloadsWithRoom) {
        payloadsWithRoom = 0;
        for (std::size_t i = 0; i < fullQueue; ++i) {
            std::string payload(kReadChunkBytes, static_cast<char>('a' + i));
            ASSERT_TRUE(stream->enqueueOutbound(payload));
            if (payload.capacity() >= kReadChunkBytes) ++payloadsWithRoom;
        }
        while (stream->queuedByteCount() > 0) ASSERT_TRUE(rule.flushToSocket(*stream));
    };
    std::size_t withRoom = 0;
    fillQueue(withRoom);
    EXPECT_EQ(withRoom, 0u);
    fillQueue(withRoom);
    EXPECT_EQ(withRoom, fullQueue);
    rule.releaseSpareBuffers();
    std::string afterIdle(kReadChunkBytes, 'z');
    ASSERT_TRUE(stream->enqueueOutbound(afterIdle));
    EXPECT_LT(afterIdle.capacity(), kReadChunkBytes);
    rule.closeAllStreams(false);
    drain.join();
    ::close(peer);
}

TEST(PortMappingRuleState, RefusedReadIsHeldAndRetried) {
    TestRule rule(false);
    int peer = -1;
    auto stream = pairedStream(2, peer);
    rule.addStream(2, stream);
    ASSERT_EQ(::write(peer, std::string(1000, 'q').data(), 1000), 1000);
    std::string buffer;
    EXPECT_TRUE(rule.readFromSocket(*stream, buffer));
    EXPECT_EQ(stream->pending.size(), 1000u);

    EXPECT_TRUE(rule.retryPendingData().empty()) << "kept while under 30 s";
    stream->pendingSince -= kPendingGiveUp;
    rule.accept = true;
    EXPECT_TRUE(rule.retryPendingData().empty());
    EXPECT_TRUE(stream->pending.empty());
    ASSERT_EQ(rule.sent.size(), 1u);
    EXPECT_EQ(rule.sent[0].payload, std::string(1000, 'q'));

    rule.acceptData = false;
    stream->pending = "zz";
    stream->pendingSince = std::chrono::steady_clock::now() - kPendingGiveUp;
    EXPECT_EQ(rule.retryPendingData(), std::vector<std::uint64_t>{2});
    ASSERT_EQ(rule.sent.size(), 2u);
    EXPECT_EQ(rule.sent[1].type, kFrameFin) << "given up with a FIN";
    EXPECT_EQ(rule.sent[1].stream, 2u);
    rule.acceptData = true;

    ::close(peer);
    rule.accept = true;
    const std::size_t sentBefore = rule.sent.size();
    EXPECT_FALSE(rule.readFromSocket(*stream, buffer)) << "end of stream";
    ASSERT_EQ(rule.sent.size(), sentBefore + 1);
    EXPECT_EQ(rule.sent.back().type, kFrameFin);
    EXPECT_EQ(rule.sent.back().stream, 2u);
}

// A large read leaves with its buffer, a small one is copied; either way
// the next read gets a whole chunk's room and the bytes arrive unchanged,
// and a refused large read is held for a retry.
TEST(PortMappingRuleState, LargeReadsTravelInTheirBuffer) {
    TestRule rule(true, true);
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    const int room = 1 << 20;
    ::setsockopt(peer, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
    std::string large(kHandOverBytes + 1000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13);
    std::string buffer;
    const auto readAfterWriting = [&](const std::string& bytes) {
        EXPECT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_TRUE(rule.readFromSocket(*stream, buffer));
    };

    readAfterWriting(large);
    ASSERT_EQ(rule.taken, 1);
    EXPECT_EQ(rule.sent.back().payload, large);
    readAfterWriting("small");
    EXPECT_EQ(rule.taken, 1);
    EXPECT_EQ(rule.sent.back().payload, "small");
    readAfterWriting(large);
    EXPECT_EQ(rule.taken, 2);
    EXPECT_EQ(rule.sent.back().payload, large);
    // The hand-over starts at kHandOverBytes exactly.
    const std::string atHandOver(kHandOverBytes, 'h');
    readAfterWriting(atHandOver);
    EXPECT_EQ(rule.taken, 3);
    EXPECT_EQ(rule.sent.back().payload, atHandOver);
    const std::string belowHandOver(kHandOverBytes - 1, 'b');
    readAfterWriting(belowHandOver);
    EXPECT_EQ(rule.taken, 3) << "one byte less is copied";
    EXPECT_EQ(rule.sent.back().payload, belowHandOver);

    rule.accept = false;
    readAfterWriting(large);
    EXPECT_EQ(stream->pending, large);
    ::close(peer);
}

// A readiness report can come without data: that is "no data yet", not the
// end of the stream.
TEST(PortMappingRuleState, WouldBlockReadKeepsTheStreamAndSendsNothing) {
    TestRule rule;
    int peer = -1;
    auto stream = pairedStream(1, peer);
    rule.addStream(1, stream);
    std::string buffer;
    EXPECT_TRUE(rule.readFromSocket(*stream, buffer));
    EXPECT_TRUE(rule.sent.empty());
    EXPECT_TRUE(stream->open.load());
    ::close(peer);
    EXPECT_FALSE(rule.readFromSocket(*stream, buffer)) << "the end of the stream ends it";
    std::string late = "late";
    ASSERT_TRUE(stream->enqueueOutbound(late));
    EXPECT_FALSE(rule.flushToSocket(*stream)) << "a write to a peer that has gone fails";
}

}  // namespace
}  // namespace shared::port_mapping
