// The engine's loop against real sockets: what it tells its listener about
// a link (connected, refused, each whole frame, closed once), and the order
// and thread its tasks run in.
#include "engine_loop.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_listener.h"

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "socket_util.h"

namespace zodizazuvov {
namespace {

using namespace std::chrono_literals;

// Writes down every call of the loop, as "connected 7", "frame 7 3:abc",
// "closed 7", "failed 7 111", and lets a test wait for a count of them.
class Recorder : public LinkListener {
public:
    void onLinkConnected(std::uint32_t handle) override { add("connected " + std::to_string(handle)); }
    void onLinkConnectFailed(std::uint32_t handle, int error) override {
        add("failed " + std::to_string(handle) + " " + std::to_string(error));
    }
    void onLinkFrame(std::uint32_t handle, const wire::FrameView& frame) override {
        if (removeOnPayload && frame.payload == removeOnPayload) removeFrom->removeLink(removedHandle ? removedHandle : handle);
        add("frame " + std::to_string(handle) + " " + std::to_string(static_cast<int>(frame.type)) + ":" +
            std::string(frame.payload.substr(0, 16)) + (frame.payload.size() > 16 ? "+" + std::to_string(frame.payload.size()) : ""));
    }
    void onLinkClosed(std::uint32_t handle) override { add("closed " + std::to_string(handle)); }

    // A frame with this payload makes the listener take its link away, as
    // the engine does when a frame ends the room.
    const char* removeOnPayload = nullptr;
    EngineLoop* removeFrom = nullptr;
    std::uint32_t removedHandle = 0;  // 0: the frame's own link

    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    // The events once there are `count` of them (or what came within 10 s).
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Both ends of a local stream socket; the loop is given `mine`.
struct SocketPair {
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
            mine = fds[0];
            peer = fds[1];
            ::fcntl(peer, F_SETFL, 0);  // the test's writes wait for the loop to read
        }
    }
    ~SocketPair() { net::closeQuietly(peer); }
    void write(const std::string& bytes) const { ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    int mine = -1;
    int peer = -1;
};

std::string frame(wire::FrameType type, const std::string& payload) { return wire::makeFrame(type, payload); }

// Whether the peer end sees the loop's end of the socket closed (the loop
// sends nothing on these links), waiting for it up to 10 s.
bool peerSeesClose(int peer) {
    pollfd ready{peer, POLLIN, 0};
    if (::poll(&ready, 1, 10'000) != 1) return false;
    char byte;
    return ::read(peer, &byte, 1) <= 0;
}

TEST(EngineLoop, TasksRunOnTheLoopThreadInOrderAndTimersByTheirTime) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.post([&] { recorder.add("early post"); });
    loop.start();
    loop.start();  // a second start keeps the running thread
    EXPECT_TRUE(loop.running());
    EXPECT_FALSE(loop.onLoopThread());
    EXPECT_FALSE(loop.dispatching()) << "not on the loop thread";
    // Queued from one task, so that the loop takes them up together.
    loop.post([&] {
        loop.postDelayed(40ms, [&] { recorder.add("late timer"); });
        loop.postDelayed(0ms, [&] { recorder.add("due timer"); });
        loop.post([&] {
            recorder.add(std::string("task on loop=") + (loop.onLoopThread() ? "1" : "0") +
                         " dispatching=" + (loop.dispatching() ? "1" : "0"));
        });
        loop.post([&] { recorder.add("second task"); });
    });
    EXPECT_EQ(recorder.waitFor(4), (std::vector<std::string>{"task on loop=1 dispatching=1", "second task",
                                                             "due timer", "late timer"}));
    loop.stop();
    EXPECT_FALSE(loop.running());
    loop.post([&] { recorder.add("posted while stopped"); });
    loop.postDelayed(0ms, [&] { recorder.add("timer while stopped"); });
    loop.start();
    loop.post([&] { recorder.add("after restart"); });
    EXPECT_EQ(recorder.waitFor(5).back(), "after restart");
    loop.stop();
    EXPECT_EQ(recorder.waitFor(5).size(), 5u) << "what was posted while stopped never runs";
}

// A stop from inside a task (a finalise from a callback) ends the tasks
// taken up with it; a later start runs only what comes after.
TEST(EngineLoop, AStopFromATaskRunsNoTaskAfterIt) {
    // Kept to the end of the program: the thread the stop leaves behind
    // finishes on its own.
    static Recorder recorder;
    static EngineLoop loop(recorder);
    recorder.clear();  // from an earlier repeat
    loop.start();
    loop.post([&] {
        loop.post([&] {
            recorder.add("stopping");
            loop.stop();
            recorder.add(std::string("stopped dispatching=") + (loop.dispatching() ? "1" : "0"));
        });
        loop.post([&] { recorder.add("taken up with the stop"); });
    });
    ASSERT_EQ(recorder.waitFor(2).size(), 2u);
    loop.start();
    loop.post([&] { recorder.add("after the new start"); });
    recorder.waitFor(3);
    loop.stop();
    EXPECT_EQ(recorder.waitFor(3), (std::vector<std::string>{"stopping", "stopped dispatching=0", "after the new start"}));
}

// Frames are handed over whole and in order however the bytes arrive; a
// malformed length closes the link once, after the frames before it.
TEST(EngineLoop, LinksDeliverWholeFramesAndCloseOnceOnABadLength) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    SocketPair sockets;
    ASSERT_GE(sockets.mine, 0);
    loop.addConnecting(7, sockets.mine);
    EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"connected 7"});

    const std::string third = frame(wire::FrameType::kPeer, "third");
    sockets.write(frame(wire::FrameType::kPeer, "one") + frame(wire::FrameType::kPing, "") + third.substr(0, 2));
    EXPECT_EQ(recorder.waitFor(3).size(), 3u);
    sockets.write(third.substr(2, 4));
    sockets.write(third.substr(6));
    const std::string large(600 * 1024, 'L');  // more than one read takes
    sockets.write(frame(wire::FrameType::kPeer, large));
    sockets.write(frame(wire::FrameType::kPeer, "last") + std::string("\0\0\0\0\x03", 5) +
                  frame(wire::FrameType::kPeer, "after the bad length"));
    const auto events = recorder.waitFor(7);
    EXPECT_EQ(events, (std::vector<std::string>{"connected 7", "frame 7 3:one", "frame 7 4:", "frame 7 3:third",
                                                "frame 7 3:LLLLLLLLLLLLLLLL+614400", "frame 7 3:last", "closed 7"}));
    EXPECT_TRUE(peerSeesClose(sockets.peer));
    loop.post([&] { recorder.add("done"); });
    EXPECT_EQ(recorder.waitFor(8).back(), "done") << "no second close report";
    loop.stop();
}

// The peer ending the stream: what it sent before still counts, then the
// link is reported closed.
TEST(EngineLoop, APeerThatHangsUpHasItsLastFramesDeliveredFirst) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    SocketPair sockets;
    ASSERT_GE(sockets.mine, 0);
    loop.addConnecting(3, sockets.mine);
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    sockets.write(frame(wire::FrameType::kPeer, "bye"));
    net::closeQuietly(sockets.peer);
    EXPECT_EQ(recorder.waitFor(3), (std::vector<std::string>{"connected 3", "frame 3 3:bye", "closed 3"}));
    loop.stop();
}

// A frame that makes the listener remove its link is the last one handed
// over, and the link ends without a close report.
TEST(EngineLoop, AFrameThatEndsTheLinkIsTheLastDelivered) {
    Recorder recorder;
    EngineLoop loop(recorder);
    recorder.removeOnPayload = "end";
    recorder.removeFrom = &loop;
    loop.start();
    SocketPair sockets;
    ASSERT_GE(sockets.mine, 0);
    loop.addConnecting(4, sockets.mine);
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    sockets.write(frame(wire::FrameType::kPeer, "a") + frame(wire::FrameType::kPeer, "end") +
                  frame(wire::FrameType::kPeer, "b"));
    EXPECT_TRUE(peerSeesClose(sockets.peer));
    loop.post([&] { recorder.add("done"); });
    EXPECT_EQ(recorder.waitFor(4), (std::vector<std::string>{"connected 4", "frame 4 3:a", "frame 4 3:end", "done"}));
    loop.stop();
}

// A link removed while another one's frame is handed over is not served
// in the same round, though its bytes had arrived too.
TEST(EngineLoop, ALinkRemovedByAnotherLinksFrameIsServedNoMore) {
    Recorder recorder;
    EngineLoop loop(recorder);
    recorder.removeOnPayload = "drop the other";
    recorder.removedHandle = 2;
    recorder.removeFrom = &loop;
    loop.start();
    SocketPair first;
    SocketPair second;
    ASSERT_GE(first.mine, 0);
    ASSERT_GE(second.mine, 0);
    loop.addConnecting(1, first.mine);
    loop.addConnecting(2, second.mine);
    ASSERT_EQ(recorder.waitFor(2).size(), 2u);
    // Both links' bytes arrive while the loop is held in a task, so that one
    // wait finds both readable.
    std::promise<void> holding;
    std::promise<void> written;
    loop.post([&] {
        holding.set_value();
        written.get_future().wait();
    });
    holding.get_future().wait();
    second.write(frame(wire::FrameType::kPeer, "late"));
    first.write(frame(wire::FrameType::kPeer, "drop the other"));
    written.set_value();
    EXPECT_TRUE(peerSeesClose(second.peer));
    loop.post([&] { recorder.add("done"); });
    EXPECT_EQ(recorder.waitFor(4), (std::vector<std::string>{"connected 1", "connected 2", "frame 1 3:drop the other", "done"}));
    loop.stop();
}

// What the socket could not take at once goes out when it has room again.
TEST(EngineLoop, QueuedOutputIsFlushedOnceThePeerReads) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    SocketPair sockets;
    ASSERT_GE(sockets.mine, 0);
    const auto link = loop.addConnecting(2, sockets.mine);
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    const std::string payload(4 * 1024 * 1024, 'q');  // far more than the socket buffers
    ASSERT_TRUE(link->send(wire::FrameType::kPeer, payload, {}, false));
    ASSERT_TRUE(link->hasPending());
    std::string received;
    char chunk[64 * 1024];
    pollfd ready{sockets.peer, POLLIN, 0};
    while (received.size() < wire::kHeaderBytes + payload.size() && ::poll(&ready, 1, 10'000) == 1) {
        const ssize_t n = ::read(sockets.peer, chunk, sizeof chunk);
        if (n <= 0) break;
        received.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(received, frame(wire::FrameType::kPeer, payload));
    loop.stop();
}

// A link taken away (or replaced under the same handle) is closed without
// a report, and nothing it receives afterwards is handed over.
TEST(EngineLoop, ARemovedOrReplacedLinkIsClosedSilently) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    SocketPair first;
    SocketPair second;
    SocketPair third;
    ASSERT_GE(first.mine, 0);
    ASSERT_GE(second.mine, 0);
    ASSERT_GE(third.mine, 0);
    loop.addConnecting(5, first.mine);
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    loop.addConnecting(5, second.mine);
    ASSERT_EQ(recorder.waitFor(2).size(), 2u);
    EXPECT_TRUE(peerSeesClose(first.peer)) << "the replaced link";
    loop.addConnecting(6, third.mine);
    ASSERT_EQ(recorder.waitFor(3).size(), 3u);
    loop.removeLink(5);
    loop.removeLink(99);  // unknown: nothing happens
    EXPECT_TRUE(peerSeesClose(second.peer)) << "the removed link";
    third.write(frame(wire::FrameType::kPeer, "still here"));
    EXPECT_EQ(recorder.waitFor(4), (std::vector<std::string>{"connected 5", "connected 5", "connected 6",
                                                             "frame 6 3:still here"}));
    loop.stop();
    EXPECT_TRUE(peerSeesClose(third.peer)) << "a stop closes the links left";
}

TEST(EngineLoop, ARefusedConnectIsReportedWithItsError) {
    std::uint16_t port = 0;
    int listener = net::listenOn({"127.0.0.1", 0}, &port);
    ASSERT_GE(listener, 0);
    net::closeQuietly(listener);
    const int fd = net::startConnect({"127.0.0.1", port});
    if (fd < 0) GTEST_SKIP() << "the refusal came at once";
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    loop.addConnecting(9, fd);
    EXPECT_EQ(recorder.waitFor(1), std::vector<std::string>{"failed 9 " + std::to_string(ECONNREFUSED)});
    loop.post([&] { recorder.add("done"); });
    EXPECT_EQ(recorder.waitFor(2).back(), "done") << "nothing more about the refused link";
    loop.stop();
}

// A connect still under way is not reported when the loop wakes for other
// work: only the socket's own readiness completes it.
TEST(EngineLoop, AConnectUnderWayIsNotReportedBeforeItCompletes) {
    // A listener whose one place in its queue is taken: the kernel drops
    // the next connection's handshake, which stays under way.
    std::uint16_t port = 0;
    const int listener = orvo_test::listenOnLoopback(0, port);
    ASSERT_GE(listener, 0);
    const net::Endpoint endpoint{"127.0.0.1", port};
    int queued = net::startConnect(endpoint);
    ASSERT_GE(queued, 0);
    pollfd done{queued, POLLOUT, 0};
    ASSERT_EQ(::poll(&done, 1, 10'000), 1);
    int pending = net::startConnect(endpoint);
    ASSERT_GE(pending, 0);
    pollfd waiting{pending, POLLOUT, 0};
    if (::poll(&waiting, 1, 0) != 0) {
        net::closeQuietly(pending);
        net::closeQuietly(queued);
        ::close(listener);
        GTEST_SKIP() << "this kernel completed the second connect";
    }
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    loop.addConnecting(8, pending);
    // Each task wakes the loop from its wait once the one before has run.
    for (std::size_t i = 1; i <= 3; ++i) {
        loop.post([&] { recorder.add("woken"); });
        recorder.waitFor(i);
    }
    EXPECT_EQ(recorder.waitFor(3), (std::vector<std::string>{"woken", "woken", "woken"}));
    loop.stop();
    net::closeQuietly(queued);
    ::close(listener);
}

// Waiting for a timer the loop thread sleeps in poll, spending next to no
// processor time on the wait.
TEST(EngineLoop, AnIdleLoopSleepsUntilItsTimer) {
    Recorder recorder;
    EngineLoop loop(recorder);
    loop.start();
    const auto cpuNow = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::chrono::nanoseconds before{}, spent{};
    loop.post([&] {
        before = cpuNow();
        loop.postDelayed(300ms, [&] {
            spent = cpuNow() - before;
            recorder.add("timer");
        });
    });
    ASSERT_EQ(recorder.waitFor(1).size(), 1u);
    loop.stop();
    EXPECT_LT(spent, 100ms) << "the loop thread kept busy over a 300 ms wait";
}

}  // namespace
}  // namespace zodizazuvov
