#pragma once

// The packets on orvo-cli's terminal connection to the GUI client after
// "resp:OK": a 4-byte little-endian length and one payload, which is a
// "TERM" terminal frame, a "TLOC" local control packet of the client, or a
// serialized qz_pb::Message. Also the session-list payload, the handling
// of output, exit and error frames, the window title and the bilingual
// console texts of the remote terminal commands.
//
// The buffer and the decoders belong to the command's main thread;
// writeTerminalPacket may also be called from the console thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/terminal/terminal_frame.h"

namespace utils {
class LocalSocket;
}

namespace cli {

inline constexpr std::size_t kMaxTerminalPacket = 1048576;

struct LocalStatusPacket {
    std::uint64_t requestId = 0;
    std::uint8_t requestKind = 0;  // 1 environment check, 2 rename
    std::uint8_t failure = 0;      // 1 timed out, 2 could not be sent
};

struct LocalTextPacket {
    std::string text;
};

struct InvalidPacket {
    int reason = 0;  // 0 bad "TERM", 1 bad "TLOC", 2 not a message
};

using TerminalPacket = std::variant<shared::terminal::Frame, LocalStatusPacket, LocalTextPacket,
                                    std::shared_ptr<qz_pb::Message>, InvalidPacket>;

TerminalPacket decodeTerminalPacket(const std::string& payload);

// Received bytes not yet consumed; a length of 0 or above the limit breaks
// it for good.
class TerminalPacketBuffer {
public:
    // Once broken nothing more is kept: no later byte can be read, and a
    // wait that goes on after the break (the open's) must not gather all a
    // peer sends meanwhile.
    void append(std::string_view bytes) {
        if (!broken_) buffer_.append(bytes);
    }
    // The next complete payload, none while incomplete or once broken.
    std::optional<std::string> takePayload();
    bool broken() const { return broken_; }
    std::size_t bufferedBytes() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool broken_ = false;
};

// Length and payload as one buffer, written within 3000 ms.
bool writeTerminalPacket(utils::LocalSocket& socket, const std::string& payload);
// "TLOC" bind packet: the GUI client ties a local window to a session.
std::optional<std::string> encodeBindPacket(std::uint32_t sessionId, const std::string& localSessionName);

struct TerminalSessionItem {
    std::uint32_t sessionId = 0;
    std::string name;
    std::string state;
    std::string shell;
    std::uint64_t lastActiveMs = 0;
    std::optional<std::uint64_t> createdAtMs;
};

// The whole list or nothing, with the first element's error.
bool parseTerminalSessions(const nlohmann::json& value, std::vector<TerminalSessionItem>& items, std::string& error);

// Output to standard output; exit and error frames end the session (running
// false). False for error frames and malformed exit frames.
bool handleTerminalFrame(const shared::terminal::Frame& frame, bool& running, bool& exitReceived, int& exitCode);

void setTerminalWindowTitle(const std::string& text);
int printTerminalError(bool json, int code, const std::string& message);

// Console text by index (0 to 28) in the process's language; empty beyond.
std::string terminalText(std::size_t index);

}  // namespace cli
