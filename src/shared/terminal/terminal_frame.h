#pragma once

// The "TERM" frame that carries remote terminals between a controller and
// the controlled machine: a 16-byte little-endian header (magic, version 1,
// type, reserved, session id, payload length) followed by at most 1 MiB of
// payload. One stream message holds exactly one frame.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace shared::terminal {

enum class FrameType : std::uint8_t {
    open = 1,
    stdin_data = 2,
    resize = 3,
    close = 4,
    stdout_data = 5,
    exit = 6,
    signal = 7,
    error = 8,
    list_sessions_req = 9,
    list_sessions_resp = 10,
    kill_session_req = 11,
    kill_session_resp = 12,
    open_resp = 13,
    unlock_req = 14,
    unlock_resp = 15,
    detach = 16,
};

inline constexpr std::size_t kFrameHeaderSize = 16;
inline constexpr std::size_t kMaxFramePayload = 0x100000;

struct Frame {
    std::uint8_t type = static_cast<std::uint8_t>(FrameType::open);
    std::uint16_t reserved = 0;
    std::uint32_t session_id = 0;
    std::string payload;
};

// "open", "stdin", ... as controllers print them; "unknown" outside 1..16.
const char* frameTypeName(std::uint8_t type);

// False (output untouched) when the payload exceeds kMaxFramePayload.
bool encodeFrame(const Frame& frame, std::string& output);

// None unless `data` is exactly one well-formed frame. The type is not
// checked against FrameType.
std::optional<Frame> decodeFrame(const void* data, std::size_t size);

// True when the stream message starts with the "TERM" magic (at least four
// bytes); anything else on the terminal stream is a protobuf envelope.
bool looksLikeFrame(const void* data, std::size_t size);

}  // namespace shared::terminal
