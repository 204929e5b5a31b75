// Controllers' port-mapping messages through the reader the module routes
// with. No rule is ever reached, so nothing connects: every delivery is
// recorded instead. The input is a series of messages, each behind a byte
// giving its length. What must hold: reading through one reused envelope,
// as the module does, delivers what a fresh envelope delivers for each
// message; a DATA view lies inside its bytes; a full frame written back
// reads back the same.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/stubs/logging.h>

#include "server_core/business/port_mapping/port_mapping_envelope.h"
#include "shared/protocols/qz_pb/main.pb.h"

namespace {

using host::business::port_mapping::PortMappingDelivery;
using host::business::port_mapping::readPortMappingMessage;

struct Delivered {
    PortMappingDelivery::Kind kind = PortMappingDelivery::Kind::None;
    std::string frame;  // the frame as serialised, or the DATA view's fields
    bool operator==(const Delivered&) const = default;
};

Delivered record(std::string_view bytes, const PortMappingDelivery& delivery) {
    Delivered out{delivery.kind, {}};
    if (delivery.kind == PortMappingDelivery::Kind::Data) {
        const std::string_view payload = delivery.data.payload;
        if (!payload.empty() &&
            (payload.data() < bytes.data() || payload.data() + payload.size() > bytes.data() + bytes.size())) {
            __builtin_trap();
        }
        out.frame = std::to_string(delivery.data.ruleId) + "/" + std::to_string(delivery.data.streamId) + "/" +
                    std::string(payload);
    } else if (delivery.kind == PortMappingDelivery::Kind::Frame) {
        if (delivery.frame == nullptr) __builtin_trap();
        out.frame = delivery.frame->SerializeAsString();
    }
    return out;
}

void checkRoundTrip(const Delivered& first) {
    if (first.kind != PortMappingDelivery::Kind::Frame) return;
    qz_pb::Message message;
    if (!message.mutable_port_mapping_frame()->ParseFromString(first.frame)) __builtin_trap();
    const std::string bytes = message.SerializeAsString();
    qz_pb::Message envelope;
    const PortMappingDelivery again = readPortMappingMessage(bytes, envelope);
    if (again.kind == PortMappingDelivery::Kind::None) __builtin_trap();
    // A DATA frame written back may now take the fast path; it must then
    // carry the same fields.
    if (again.kind == PortMappingDelivery::Kind::Frame) {
        if (again.frame->SerializeAsString() != first.frame) __builtin_trap();
        return;
    }
    const qz_pb::PortMappingFrame& frame = message.port_mapping_frame();
    if (frame.type() != qz_pb::PortMappingFrame::DATA || again.data.ruleId != frame.rule_id() ||
        again.data.streamId != frame.stream_id() || again.data.payload != frame.payload()) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Invalid UTF-8 in string fields is logged by the runtime on every hit.
    google::protobuf::LogSilencer quiet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    qz_pb::Message reused;
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(input[at]), input.size() - at - 1);
        // A copy of its own, so that a view outside the message shows.
        const std::string bytes(input.substr(at + 1, length));
        at += 1 + length;
        const Delivered throughReused = record(bytes, readPortMappingMessage(bytes, reused));
        qz_pb::Message fresh;
        const Delivered throughFresh = record(bytes, readPortMappingMessage(bytes, fresh));
        if (!(throughReused == throughFresh)) __builtin_trap();
        checkRoundTrip(throughFresh);
    }
    return 0;
}
