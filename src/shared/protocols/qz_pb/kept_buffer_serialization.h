#pragma once

// Serialising a message into a buffer that keeps its room from one message
// to the next. SerializeToString empties its string and grows it again,
// which with libstdc++ zero-fills the whole length before the bytes are
// written: for a 200 KiB file block that is a second pass over the data.
// Here the buffer only grows (kept up to kKeptSerializationBytes), and the
// message's bytes are its first `size` bytes, returned as a view.
//
// Any thread; the caller owns the buffer (typically one per thread) and
// uses the view before it serialises into the buffer again.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <google/protobuf/message_lite.h>

namespace qz_pb {

// A buffer grown past this for one message gives its room back afterwards
// (at the next message), so a rare large message is not held for good.
inline constexpr std::size_t kKeptSerializationBytes = 1u << 20;

// nullopt when the message is too large to serialise (2 GiB and over).
inline std::optional<std::string_view> serializeIntoKeptBuffer(const google::protobuf::MessageLite& message,
                                                               std::string& buffer) {
    const std::size_t size = message.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (buffer.size() > kKeptSerializationBytes && size <= kKeptSerializationBytes) std::string().swap(buffer);
    if (buffer.size() < size) buffer.resize(size);
    message.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(buffer.data()));
    return std::string_view(buffer.data(), size);
}

}  // namespace qz_pb
