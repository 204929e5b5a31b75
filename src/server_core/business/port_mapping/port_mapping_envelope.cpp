#include "server_core/business/port_mapping/port_mapping_envelope.h"

#include <climits>

#include "shared/protocols/qz_pb/main.pb.h"

namespace host::business::port_mapping {

PortMappingDelivery readPortMappingMessage(std::string_view bytes, qz_pb::Message& envelope) {
    PortMappingDelivery delivery;
    if (const auto data = shared::port_mapping::readDataFrame(bytes)) {
        delivery.kind = PortMappingDelivery::Kind::Data;
        delivery.data = *data;
        return delivery;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) ||
        !envelope.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) ||
        envelope.which_case() != qz_pb::Message::kPortMappingFrame) {
        return delivery;
    }
    delivery.kind = PortMappingDelivery::Kind::Frame;
    delivery.frame = envelope.mutable_port_mapping_frame();
    return delivery;
}

}  // namespace host::business::port_mapping
