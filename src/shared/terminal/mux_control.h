#pragma once

// Records and wire format of the multiplexer control endpoint, on which
// orvo_server creates, finds, renames, kills and lists the desktop user's
// terminal sessions for orvo-cli. One framed request and one framed
// response per connection: a 4-byte little-endian length (at most 1 MiB)
// then a version-2 payload of little-endian integers and length-prefixed
// byte strings.
//
// The codec functions are pure; readFrame and writeFrame block on the given
// socket for at most their time-out. Callable from any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace utils {
class LocalSocket;
}

namespace shared::terminal::mux_control {

inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kMaxPayload = 1048576;
inline constexpr std::size_t kMaxString = 1048576;
inline constexpr std::size_t kMaxSessions = 4096;

enum class MuxCommand : std::uint8_t {
    New = 1,
    Attach = 2,
    Has = 3,
    Kill = 4,
    Rename = 5,
    List = 6,
};

struct Request {
    MuxCommand command = MuxCommand::List;
    std::string name;
    std::string newName;
    std::string shell;
};

struct MuxSessionEntry {
    std::uint32_t sessionId = 0;
    std::string name;
    std::string shell;
    std::uint8_t state = 1;  // 1 running, 2 exited
    std::uint64_t createdAtMs = 0;

    bool operator==(const MuxSessionEntry&) const = default;
};

struct Response {
    std::uint32_t code = 0;
    std::string message;
    std::uint32_t sessionId = 0;
    std::string muxSession;
    std::string muxExecutable;
    std::string muxConfig;
    std::vector<MuxSessionEntry> sessions;
};

// Encoders clear `output` first; they refuse out-of-range commands, over-long
// strings, more than 4096 sessions and payloads above 1 MiB.
bool encodeRequest(const Request& request, std::string& output);
bool encodeResponse(const Response& response, std::string& output);

// A failed decode may leave the record partly filled; callers discard it.
bool decodeRequest(const std::string& bytes, Request& request);
bool decodeResponse(const std::string& bytes, Response& response);

// Writes the length and the payload as one buffer within the time-out.
bool writeFrame(utils::LocalSocket& socket, const std::string& payload, std::uint64_t timeoutMs);
// Reads one frame within the time-out; bytes after it are dropped.
bool readFrame(utils::LocalSocket& socket, std::string& payload, std::uint64_t timeoutMs);

}  // namespace shared::terminal::mux_control
