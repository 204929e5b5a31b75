#pragma once

// What orvo-cli and the client say to each other on a "cmd:terminal:"
// connection: the request line, the answers before the framed phase, and
// the u32-LE length-prefixed payloads after it ("TERM" frames, "TLOC" local
// messages, protocol envelopes). Pure; any thread. Everything here is
// outside input and checked against its limits before it is read.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "client_ui/shell/features/terminal/terminal_host_metadata.h"

namespace client_ui::terminal {

inline constexpr uint32_t kMaxTerminalPayload = 1048576;
inline constexpr int kMaxSessionNameBytes = 1024;

struct TerminalCommand {
    std::string deviceId;  // UTF-8, trimmed, never empty after a successful parse
};

// Parses "cmd:terminal:" + JSON. False with `error` set on any fault.
bool parseTerminalCommand(const QByteArray& text, TerminalCommand& command,
                          std::optional<TerminalHostMetadata>& metadata, QString& error);

// The answer to a request that failed before the framed phase: the JSON form
// with a line end for the attach error codes, the bare message otherwise.
QByteArray terminalFailureAnswer(const QString& message, int code);

// Collects length-prefixed payloads. A length of 0 or above the limit makes
// the buffer invalid for good.
class TerminalPayloadBuffer {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next complete payload, or none (incomplete, or invalid()).
    std::optional<QByteArray> next();
    bool invalid() const { return invalid_; }
    int buffered() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    bool invalid_ = false;
};

QByteArray lengthPrefixed(const QByteArray& payload);

struct SessionBinding {
    uint32_t sessionId = 0;
    QString sessionName;
};
// A "TLOC" kind 2 message; none when it is anything else or malformed.
std::optional<SessionBinding> decodeSessionBinding(const QByteArray& payload);
// "TLOC" kind 1: request kind and reason are 1 or 2, the request id is not 0.
std::optional<QByteArray> encodeRequestFailed(int64_t requestId, uint8_t requestKind, uint8_t reason);
// "TLOC" kind 3; none when the UTF-8 name is empty or longer than 1024 bytes.
std::optional<QByteArray> encodeSessionNameChanged(const QString& name);

// The frames the bridge makes itself: error (type 8) and exit (type 6).
QByteArray errorFrame(const QString& message);
QByteArray exitFrame(int exitCode);

}  // namespace client_ui::terminal
