#pragma once

// Messages on the visible-attach endpoint between orvo_server and the
// termlink that runs inside a terminal window on the controlled desktop.
// A frame is a 4-byte little-endian payload length (1 to 47) and a payload
// that starts with "VTIP" and the version byte 1.
//
// Pure codec and a single-owner frame buffer; no locking.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host::business::terminal {

enum class VisibleAttachKind : std::uint8_t {
    Hello = 1,
    Accepted = 2,
    Rejected = 3,
    Ready = 4,
    Close = 5,
    Activity = 6,
};

enum class VisibleAttachCandidateType : std::uint8_t {
    WindowsTerminal = 1,
    PowerShell = 2,
    Cmd = 3,
    LinuxTerminal = 4,
};

// "windows_terminal", "powershell", "cmd", "linux_terminal", else "unknown".
const char* visibleAttachCandidateName(std::uint8_t type);

inline constexpr std::size_t kVisibleAttachMaxPayload = 47;
inline constexpr std::size_t kAttemptTokenLength = 36;

struct VisibleAttachMessage {
    std::uint8_t kind = 0;
    std::uint32_t sessionId = 0;
    std::string token;
    std::uint8_t candidateType = 0;
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;

    static VisibleAttachMessage of(VisibleAttachKind kind) {
        VisibleAttachMessage message;
        message.kind = static_cast<std::uint8_t>(kind);
        return message;
    }
};

// 36 characters, hexadecimal digits of either case, '-' at 8, 13, 18, 23.
bool isAttemptTokenText(std::string_view token);

// The environment variable through which a visible terminal's termlink
// receives its attempt token. The token proves the termlink to the server,
// so it never goes on a command line, which every local user can read; the
// window is found by a separate marker that is no secret.
inline constexpr const char* kAttemptTokenVariable = "ORVO_TERMINAL_ATTEMPT_TOKEN";

// None when the kind or the fields do not fit together.
std::optional<std::string> encodeVisibleAttachMessage(const VisibleAttachMessage& message);
std::optional<VisibleAttachMessage> decodeVisibleAttachMessage(std::string_view payload);

// The length prefix and the payload, ready to write.
std::optional<std::string> frameVisibleAttachMessage(const VisibleAttachMessage& message);

// Collects received bytes and hands out complete payloads. A length of 0
// or above 47 sets the protocol-error flag for good.
class VisibleAttachFrameBuffer {
public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    std::optional<std::string> takeFrame();
    bool protocolError() const { return protocolError_; }
    std::size_t buffered() const { return buffer_.size(); }

private:
    std::string buffer_;
    bool protocolError_ = false;
};

}  // namespace host::business::terminal
