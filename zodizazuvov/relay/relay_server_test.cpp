// The relay's rooms as its raw wire shows them: who may create, log in to,
// clear and leave a room, what each side and the watching backend are told,
// and the push channel's three answers.

#include "relay_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "push_request.h"
#include "wire_protocol.h"

namespace zodizazuvov::relay {
namespace {

using wire::FrameType;

struct Frame {
    FrameType type{};
    std::string payload;
};

// One raw connection to the relay. Reads give up after ten seconds, so a
// frame that never comes fails the test instead of hanging it.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(FrameType type, std::string_view payload = {}) {
        const std::string bytes = wire::makeFrame(type, payload);
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // The next frame; type 0 with the payload "closed" when the relay closed
    // the connection, "timeout" when the wait ran out.
    Frame next() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            wire::FrameView view{};
            if (wire::parseFrame(in_, view) == wire::ParseStatus::kFrame) {
                Frame frame{view.type, std::string(view.payload)};
                in_.erase(0, view.frameBytes);
                return frame;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {{}, "timeout"};
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return {{}, "closed"};
            in_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // True when nothing came before the answer to a ping sent now: the relay
    // answers a connection's frames in order, so whatever an earlier frame
    // of any connection queued here comes first.
    bool quietUpToPing(const std::string& tag) {
        if (!send(FrameType::kPing, tag)) return false;
        const Frame frame = next();
        return frame.type == FrameType::kPong && frame.payload == tag;
    }

private:
    int fd_ = -1;
    std::string in_;
};

class RelayServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.listen({"127.0.0.1", 0}));
        thread_ = std::thread([this] { server_.run(); });
    }
    void TearDown() override {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return server_.port(); }

    static ::testing::AssertionResult is(const Frame& frame, FrameType type, std::string_view payload = {}) {
        if (frame.type == type && frame.payload == payload) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "got type " << int(frame.type) << " \"" << frame.payload
                                             << "\", wanted type " << int(type) << " \"" << payload << "\"";
    }
    static std::string peerPayload(wire::PeerKind kind) { return std::string(1, static_cast<char>(kind)) + "x"; }

    RelayServer server_;
    std::thread thread_;
};

TEST_F(RelayServerTest, OneControllerAtATimeAndTheWatcherHearsItComeAndGo) {
    Client watcher(port()), controlled(port()), controller(port()), other(port());
    ASSERT_TRUE(watcher.ok() && controlled.ok() && controller.ok() && other.ok());
    watcher.send(FrameType::kWatchRooms);
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "watching"));
    watcher.send(FrameType::kWatchRooms);
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomError, "already_joined"));

    other.send(FrameType::kCreateRoom, "");
    ASSERT_TRUE(is(other.next(), FrameType::kRoomError, "empty_token"));
    other.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(other.next(), FrameType::kLoginFailed, "no_room")) << "no room yet";

    controlled.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomCreated));
    controlled.send(FrameType::kCreateRoom, "room-2");
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomError, "already_joined"));
    controlled.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kLoginFailed, "no_room")) << "a controlled side logs in nowhere";
    controlled.send(FrameType::kWatchRooms);
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomError, "already_joined"));

    other.send(FrameType::kLogin, "");
    ASSERT_TRUE(is(other.next(), FrameType::kLoginFailed, "no_room"));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginOk));
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));
    other.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(other.next(), FrameType::kLoginFailed, "room_busy"));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginFailed, "no_room")) << "already a controller";
    controller.send(FrameType::kCreateRoom, "room-3");
    ASSERT_TRUE(is(controller.next(), FrameType::kRoomError, "already_joined"));

    // Peer frames go through unchanged; the watcher hears a session start
    // only from the controlled side, and its stop from either side.
    controller.send(FrameType::kPeer, peerPayload(wire::PeerKind::kSessionAccept));
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeer, peerPayload(wire::PeerKind::kSessionAccept)));
    controlled.send(FrameType::kPeer, peerPayload(wire::PeerKind::kSessionAccept));
    ASSERT_TRUE(is(controller.next(), FrameType::kPeer, peerPayload(wire::PeerKind::kSessionAccept)));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "session_started room-1"));
    controller.send(FrameType::kPeer, peerPayload(wire::PeerKind::kSessionStop));
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeer, peerPayload(wire::PeerKind::kSessionStop)));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "session_stopped room-1"));
    controlled.send(FrameType::kPeer, peerPayload(wire::PeerKind::kData));
    ASSERT_TRUE(is(controller.next(), FrameType::kPeer, peerPayload(wire::PeerKind::kData)));

    // The controller's end frees the room for the next one.
    controller.close();
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeerLeft));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_left room-1"));
    other.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(other.next(), FrameType::kLoginOk));
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));
    EXPECT_TRUE(watcher.quietUpToPing("w1"));
}

TEST_F(RelayServerTest, TheControlledSideClearsItsControllerOutAndANewerOneTakesTheRoom) {
    Client watcher(port()), controlled(port()), controller(port()), newer(port());
    ASSERT_TRUE(watcher.ok() && controlled.ok() && controller.ok() && newer.ok());
    watcher.send(FrameType::kWatchRooms);
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "watching"));
    controlled.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomCreated));

    controller.send(FrameType::kClearRoom);
    EXPECT_TRUE(controller.quietUpToPing("c0")) << "only a controlled side clears";
    controlled.send(FrameType::kClearRoom);
    EXPECT_TRUE(controlled.quietUpToPing("d0")) << "nobody to clear";

    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginOk));
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));
    controlled.send(FrameType::kClearRoom);
    ASSERT_TRUE(is(controller.next(), FrameType::kKickedOut));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_left room-1"));
    EXPECT_TRUE(controlled.quietUpToPing("d1")) << "the side that cleared hears no peer-left";
    controlled.send(FrameType::kPeer, peerPayload(wire::PeerKind::kData));
    EXPECT_TRUE(controller.quietUpToPing("c1")) << "a cleared controller gets no more peer frames";
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginOk)) << "the room stays for the next controller";
    ASSERT_TRUE(is(controlled.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));

    // A newer controlled side takes the room over: the older one is told and
    // let go, its controller sees the room close and may log in anew.
    newer.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kKickedOut));
    ASSERT_TRUE(is(controlled.next(), FrameType{}, "closed")) << "the older one's connection is closed";
    ASSERT_TRUE(is(newer.next(), FrameType::kRoomCreated));
    ASSERT_TRUE(is(controller.next(), FrameType::kRoomClosed));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_left room-1"));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginOk));
    ASSERT_TRUE(is(newer.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));
    controller.send(FrameType::kPeer, peerPayload(wire::PeerKind::kData));
    ASSERT_TRUE(is(newer.next(), FrameType::kPeer, peerPayload(wire::PeerKind::kData)));

    // The controlled side's end closes the room under its controller.
    newer.close();
    ASSERT_TRUE(is(controller.next(), FrameType::kRoomClosed));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_left room-1"));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginFailed, "no_room"));
}

// A controlled side alone in its room takes the room with it when it ends:
// the watcher hears no one leave, and the token is free for a new room.
TEST_F(RelayServerTest, AControlledSideAloneClosesItsRoomQuietly) {
    Client watcher(port()), controlled(port()), backend(port()), controller(port()), later(port());
    ASSERT_TRUE(watcher.ok() && controlled.ok() && backend.ok() && controller.ok() && later.ok());
    watcher.send(FrameType::kWatchRooms);
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "watching"));
    controlled.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomCreated));
    controlled.close();
    // A push finds the room until the relay has read the end, which it has
    // been able to since before the first push.
    Frame result;
    for (int tries = 0; tries < 1000 && result.payload != "no_room"; ++tries) {
        ASSERT_TRUE(backend.send(FrameType::kPush, pushRequestPayload("room-1", "probe")));
        result = backend.next();
        ASSERT_EQ(result.type, FrameType::kPushResult) << result.payload;
    }
    EXPECT_EQ(result.payload, "no_room");
    EXPECT_TRUE(watcher.quietUpToPing("w0"));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginFailed, "no_room"));
    later.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(later.next(), FrameType::kRoomCreated));
    controller.send(FrameType::kLogin, "room-1");
    ASSERT_TRUE(is(controller.next(), FrameType::kLoginOk));
    ASSERT_TRUE(is(later.next(), FrameType::kPeerJoined));
    ASSERT_TRUE(is(watcher.next(), FrameType::kRoomEvent, "controller_joined room-1"));
}

TEST_F(RelayServerTest, APushReachesTheRoomsControlledSideOrSaysWhyNot) {
    Client controlled(port()), backend(port());
    ASSERT_TRUE(controlled.ok() && backend.ok());
    controlled.send(FrameType::kCreateRoom, "room-1");
    ASSERT_TRUE(is(controlled.next(), FrameType::kRoomCreated));

    backend.send(FrameType::kPush, pushRequestPayload("room-1", "hello"));
    ASSERT_TRUE(is(controlled.next(), FrameType::kSignalPush, "hello"));
    ASSERT_TRUE(is(backend.next(), FrameType::kPushResult, "delivered"));
    backend.send(FrameType::kPush, pushRequestPayload("room-9", "hello"));
    ASSERT_TRUE(is(backend.next(), FrameType::kPushResult, "no_room"));
    const struct {
        const char* name;
        std::string payload;
    } malformed[] = {
        {"empty", ""},
        {"empty token", pushRequestPayload("", "hello")},
        {"token past the end", pushRequestPayload("room-1", "").substr(0, 7)},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.name);
        backend.send(FrameType::kPush, c.payload);
        ASSERT_TRUE(is(backend.next(), FrameType::kPushResult, "malformed"));
    }
    EXPECT_TRUE(controlled.quietUpToPing("p"));

    // The request's views point into the payload, which must outlive them.
    const std::string payload = pushRequestPayload("ab", "text");
    const auto request = readPushRequest(payload);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->token, "ab");
    EXPECT_EQ(request->text, "text");

    backend.send(FrameType::kPing, "abc");
    ASSERT_TRUE(is(backend.next(), FrameType::kPong, "abc"));
    backend.send(static_cast<FrameType>(99), "?");
    ASSERT_TRUE(is(backend.next(), FrameType{}, "closed")) << "an unknown frame ends the connection";
}

// A signal that lands while the relay waits in poll, with a handler that
// does not restart calls, wakes it early; it goes on serving.
TEST_F(RelayServerTest, AnInterruptedWaitGoesOnServing) {
    struct sigaction ignore {}, before{};
    ignore.sa_handler = [](int) {};
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &before), 0);
    Client client(port());
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(::pthread_kill(thread_.native_handle(), SIGUSR2), 0);
        ASSERT_TRUE(client.quietUpToPing("p" + std::to_string(i)));
    }
    ::sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
}  // namespace zodizazuvov::relay
