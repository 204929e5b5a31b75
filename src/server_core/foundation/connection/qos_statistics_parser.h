#pragma once

// Reads the engine's QoS statistics JSON into a ConnectionStatistics record.
// Absent keys keep their defaults; present keys are read leniently and must
// convert; "media_streams" is required and must be an array of objects.

#include <string_view>

#include "server_core/foundation/streaming_events.h"

namespace host {

enum class QosParseResult {
    Ok,
    InvalidPayload,    // not a JSON object
    InvalidField,      // a field did not convert, or media_streams is missing
    InvalidStreamItem  // a media_streams element is not an object
};

QosParseResult parseQosStatistics(std::string_view json, foundation::ConnectionStatistics& out);

}  // namespace host
