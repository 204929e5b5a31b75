// Anyone on the network may connect to the relay and send it anything. Each
// input runs a fresh relay on a loopback port and plays up to four of its
// connections: the input is a series of steps, each a byte that names the
// connection (its high bit closes it instead) and, for a write, one frame
// cut from what follows. With bit 6 set the frame goes out in two pieces,
// the relay reading the first before the second is sent (the cut lies
// bits 2 to 5 bytes in), as a slow sender's frames arrive. Each
// connection's frames are handled before the next connection speaks (a
// ping it must answer), so a run repeats. The
// relay must answer only with whole frames and never crash or hang; a push
// payload the relay reads also goes back through the encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <thread>

#include "../tests/frame_socket.h"
#include "push_request.h"
#include "relay_server.h"
#include "wire_protocol.h"

namespace {

using namespace zodizazuvov;
using testing::FrameSocket;
using wire::FrameType;

constexpr std::size_t kConnections = 4;
constexpr std::string_view kPingMarker = "fuzz-settle";

void checkPushRoundTrip(std::string_view payload) {
    const auto request = relay::readPushRequest(payload);
    if (!request) return;
    if (request->token.empty() || relay::pushRequestPayload(request->token, request->text) != payload) std::abort();
}

class RelayUnderTest {
public:
    RelayUnderTest() {
        if (!server_.listen({"127.0.0.1", 0})) std::abort();
        thread_ = std::thread([this] { server_.run(); });
    }
    ~RelayUnderTest() {
        for (auto& conn : connections_) conn.reset();
        server_.stop();
        thread_.join();
    }

    FrameSocket& connection(std::size_t index) {
        auto& slot = connections_[index];
        if (!slot) slot = std::make_unique<FrameSocket>(FrameSocket::connectTo(server_.port()));
        return *slot;
    }

    void close(std::size_t index) {
        if (!connections_[index]) return;
        connections_[index].reset();
        // A connection opened after the close is served after it was seen.
        FrameSocket next = FrameSocket::connectTo(server_.port());
        settle(next);
    }

    // Writes `bytes` in two pieces cut `cut` bytes in; the relay has read
    // the first before the second goes out.
    void writeInTwo(std::size_t index, std::string_view bytes, std::size_t cut) {
        FrameSocket& conn = connection(index);
        if (!conn.write(bytes.substr(0, cut))) return;
        waitUntilRead(conn.localPort());
        conn.write(bytes.substr(cut));
    }

    // Every frame the connection sent so far was handled (or it was dropped).
    static void settle(FrameSocket& conn) {
        if (conn.closed() || !conn.writeFrame(FrameType::kPing, kPingMarker)) return;
        conn.readUntil([](const wire::FrameView& frame) {
            return frame.type == FrameType::kPong && frame.payload == kPingMarker;
        });
    }

private:
    // The relay runs in this process: its end of the connection is the
    // socket whose peer is `port`. Waits until nothing is left unread there
    // or the relay closed it.
    static void waitUntilRead(std::uint16_t port) {
        for (;;) {
            const int fd = relayEndOf(port);
            int unread = 0;
            if (fd < 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0) return;
            std::this_thread::yield();
        }
    }
    static int relayEndOf(std::uint16_t port) {
        for (int fd = 3; fd < 1024; ++fd) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
                ntohs(peer.sin_port) == port) {
                return fd;
            }
        }
        return -1;
    }

    relay::RelayServer server_;
    std::thread thread_;
    std::unique_ptr<FrameSocket> connections_[kConnections];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    RelayUnderTest relay;
    constexpr std::size_t kNobody = kConnections;
    std::size_t speaking = kNobody;  // the connection that wrote last
    while (!input.empty()) {
        const auto step = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        const std::size_t index = step % kConnections;
        if (speaking != kNobody && speaking != index) RelayUnderTest::settle(relay.connection(speaking));
        speaking = index;
        if (step & 0x80) {
            relay.close(index);
            speaking = kNobody;
            continue;
        }
        wire::FrameView frame{};
        const auto status = wire::parseFrame(input, frame);
        if (status == wire::ParseStatus::kNeedMore) break;
        if (status == wire::ParseStatus::kMalformed) {
            // The relay drops the connection; what it queued before still
            // arrives whole.
            FrameSocket& conn = relay.connection(index);
            conn.write(input);
            conn.readUntil([](const wire::FrameView&) { return false; });
            break;
        }
        if (frame.type == FrameType::kPush) checkPushRoundTrip(frame.payload);
        const std::string_view bytes = input.substr(0, frame.frameBytes);
        if (step & 0x40) {
            relay.writeInTwo(index, bytes, 1 + ((step >> 2) & 0x0f) % (bytes.size() - 1));
        } else {
            relay.connection(index).write(bytes);
        }
        input.remove_prefix(frame.frameBytes);
    }
    if (speaking != kNobody) RelayUnderTest::settle(relay.connection(speaking));
    return 0;
}
