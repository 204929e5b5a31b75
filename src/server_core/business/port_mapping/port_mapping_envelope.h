#pragma once

// How the module reads a controller's port-mapping message: a DATA frame is
// found inside the bytes that carried it (no copy of its payload); any other
// frame is parsed in full into an envelope the caller keeps and may reuse.
//
// Any thread; the envelope belongs to the caller.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/business/port_mapping/data_frame_envelope.h"

namespace qz_pb {
class Message;
class PortMappingFrame;
}  // namespace qz_pb

namespace host::business::port_mapping {

struct PortMappingDelivery {
    enum class Kind { None, Data, Frame };
    Kind kind = Kind::None;
    shared::port_mapping::DataFrameView data;  // Kind::Data: a view into the bytes
    qz_pb::PortMappingFrame* frame = nullptr;  // Kind::Frame: inside the envelope
};

// None for bytes that do not parse or hold another message.
PortMappingDelivery readPortMappingMessage(std::string_view bytes, qz_pb::Message& envelope);

}  // namespace host::business::port_mapping
