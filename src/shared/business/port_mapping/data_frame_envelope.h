#pragma once

// A DATA frame's envelope (a qz_pb::Message holding one PortMappingFrame)
// without copying its payload. The payload is the frame's last field, so the
// serialised envelope is a short header followed by the payload's bytes:
// a sender reads the payload into a buffer with kDataFrameHeadroom bytes of
// room in front, writes the header into that room and sends both as one run
// of bytes; a receiver finds the payload inside the bytes it was given.
// The bytes are exactly what serialising the whole Message would give.
//
// Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace shared::port_mapping {

// More than the longest header (every field at its widest).
inline constexpr std::size_t kDataFrameHeadroom = 64;

// Writes the envelope's header for a DATA frame of `payloadBytes` so that it
// ends right before `payload` (which has kDataFrameHeadroom bytes of room in
// front); returns the header's length. Session id 1, as every frame has.
std::size_t writeDataFrameHeader(std::uint64_t ruleId, std::uint64_t streamId, std::size_t payloadBytes, char* payload);

struct DataFrameView {
    std::uint64_t ruleId = 0;
    std::uint64_t streamId = 0;
    std::string_view payload;  // inside the bytes given to readDataFrame
};

// The DATA frame a serialised envelope carries; nullopt for anything else
// (another message, another frame type, bytes that do not parse, fields this
// reader does not know), which the caller parses in full.
std::optional<DataFrameView> readDataFrame(std::string_view envelope);

}  // namespace shared::port_mapping
