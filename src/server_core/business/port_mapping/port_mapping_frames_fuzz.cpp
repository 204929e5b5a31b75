// The SYN payload reader and a rule's frame handling over arbitrary frame
// sequences (duplicate stream ids, DATA for unknown streams, DATA as a view,
// FIN races with the io thread). Every SYN that parses is pointed at a
// loopback listener of the fuzzer's own, so no other host or port is ever
// reached.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/tcp_socket.h"
#include "server_core/business/port_mapping/server_rule_state.h"
#include "shared/protocols/qz_pb/port_mapping.pb.h"

namespace {

struct Listener {
    Listener() {
        socket.bind("127.0.0.1", 0);
        socket.listen(1024);
        std::string address;
        socket.localAddress(address, port);
        socket.setNonBlocking(true);
    }
    // Accepted connections are dropped at once, which also tests target-side closes.
    void drain() {
        while (socket.accept().isValid()) {
        }
    }
    platform::TcpListener socket{platform::SocketFamily::IPv4};
    std::uint16_t port = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Listener listener;
    port_mapping::ServerRuleState rule(1, [](std::uint64_t, std::uint64_t, int, std::string_view) { return true; });
    rule.start();
    std::size_t at = 0;
    while (at + 3 <= size) {
        qz_pb::PortMappingFrame frame;
        frame.set_rule_id(1);
        frame.set_type(static_cast<qz_pb::PortMappingFrame::FrameType>(data[at] % 6));
        frame.set_stream_id(data[at + 1] % 4);
        // DATA with the high bit set comes as a view of its payload.
        const bool asView = (data[at] & 0x80) != 0;
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        std::string payload(reinterpret_cast<const char*>(data + at + 3), length);
        at += 3 + length;
        if (frame.type() == qz_pb::PortMappingFrame::SYN) {
            port_mapping::SynRequest request;
            if (port_mapping::parseSynRequest(payload, request)) {
                payload = "{\"target_host\":\"127.0.0.1\",\"target_port\":" + std::to_string(listener.port) + "}";
            }
        }
        frame.set_payload(std::move(payload));
        if (asView && frame.type() == qz_pb::PortMappingFrame::DATA) {
            rule.onData(frame.stream_id(), frame.payload());
        } else {
            rule.onFrame(frame);
        }
    }
    rule.stop();
    listener.drain();
    return 0;
}
