// The DATA frame reader against the full parse: whatever it finds in
// arbitrary bytes, the full parse must find the same frame there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shared/business/port_mapping/data_frame_envelope.h"
#include "shared/protocols/qz_pb/main.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto view = shared::port_mapping::readDataFrame(bytes);
    if (!view) return 0;
    const bool inside =
        view->payload.empty() || (view->payload.data() >= bytes.data() &&
                                  view->payload.data() + view->payload.size() <= bytes.data() + bytes.size());
    qz_pb::Message message;
    if (!inside || !message.ParseFromArray(data, static_cast<int>(size)) || !message.has_port_mapping_frame()) {
        std::abort();
    }
    const qz_pb::PortMappingFrame& frame = message.port_mapping_frame();
    if (frame.type() != qz_pb::PortMappingFrame::DATA || frame.rule_id() != view->ruleId ||
        frame.stream_id() != view->streamId || frame.payload() != view->payload) {
        std::abort();
    }
    return 0;
}
