#pragma once

// The IPC frame and the endpoint-name rule.
//
// A stream socket has no message boundaries, so every payload travels in a
// frame with a 12-byte header (all fields unsigned 32-bit little-endian):
//   magic 0x6370696D ("mipc" on the wire) | total length (header included) | 0
// followed by the payload. Payloads are 0 to 524276 bytes, so frames are 12
// to 524288 bytes (512 KiB).
//
// These functions keep no state beyond the buffer they are given and log
// nothing; the transports log. Thread-safe as long as each buffer has one
// user.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shared::ipc {

inline constexpr std::uint32_t kIpcFrameMagic = 0x6370696D;
inline constexpr std::size_t kIpcFrameHeaderSize = 12;
inline constexpr std::size_t kIpcMaxFrameSize = 524288;
inline constexpr std::size_t kIpcMaxPayloadSize = kIpcMaxFrameSize - kIpcFrameHeaderSize;

using IpcFrameHeader = std::array<char, kIpcFrameHeaderSize>;

// True: `header` is the header of a frame carrying `payloadSize` bytes; the
// payload follows it on the wire as it is. False: the payload is over
// kIpcMaxPayloadSize.
bool encodeIpcFrameHeader(std::size_t payloadSize, IpcFrameHeader& header);

// The payload size a 12-byte frame header announces; nullopt for a
// malformed header (wrong magic, total out of range, reserved field set).
std::optional<std::size_t> parseIpcFrameHeader(const char* header);

// True: `frame` holds exactly one frame of `payload`. False (payload over
// kIpcMaxPayloadSize): `frame` is empty.
bool encodeIpcFrame(std::string_view payload, std::string& frame);

// Appends `received` to the connection's `buffer` and moves every complete
// frame's payload, in arrival order, to `payloads`; an incomplete tail stays
// buffered. False: a malformed header was found (checked as soon as its 12
// bytes are there); the buffer has been emptied and nothing of this call was
// appended. There is no resynchronisation inside a stream, which is why the
// transports close a connection whose stream went bad.
bool decodeIpcFrames(std::string& buffer, std::string_view received, std::vector<std::string>& payloads);

// Turns a wide endpoint name (one UTF-32 code point per element) into the
// UTF-8 logical name of the local-socket layer. One leading "Global\" or
// "\\.\pipe\" is dropped; the rest must be non-empty, free of NUL, '/' and
// '\', and valid Unicode. False leaves `name` empty.
bool normalizeIpcName(std::wstring_view wideName, std::string& name);

}  // namespace shared::ipc
