#include "shared/terminal/visible_attach_message.h"

#include <cstring>

#include "shared/terminal/wire_bytes.h"

namespace host::business::terminal {
namespace wire = shared::terminal::wire;
namespace {

constexpr char kMagic[4] = {'V', 'T', 'I', 'P'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kHelloSize = 47;
constexpr std::size_t kActivitySize = 10;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isCandidate(std::uint8_t type) { return type >= 1 && type <= 4; }

std::string header(std::uint8_t kind) {
    std::string out(kMagic, sizeof(kMagic));
    wire::appendU8(out, kVersion);
    wire::appendU8(out, kind);
    return out;
}

}  // namespace

const char* visibleAttachCandidateName(std::uint8_t type) {
    switch (type) {
        case 1: return "windows_terminal";
        case 2: return "powershell";
        case 3: return "cmd";
        case 4: return "linux_terminal";
        default: return "unknown";
    }
}

bool isAttemptTokenText(std::string_view token) {
    if (token.size() != kAttemptTokenLength) {
        return false;
    }
    for (std::size_t i = 0; i < token.size(); ++i) {
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition ? token[i] != '-' : !isHexDigit(token[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> encodeVisibleAttachMessage(const VisibleAttachMessage& m) {
    const bool noSize = m.columns == 0 && m.rows == 0;
    switch (static_cast<VisibleAttachKind>(m.kind)) {
        case VisibleAttachKind::Hello: {
            if (m.sessionId == 0 || !isAttemptTokenText(m.token) || !isCandidate(m.candidateType) || !noSize) {
                return std::nullopt;
            }
            std::string out = header(m.kind);
            wire::appendU32(out, m.sessionId);
            out += m.token;
            wire::appendU8(out, m.candidateType);
            return out;
        }
        case VisibleAttachKind::Activity: {
            if (m.columns == 0 || m.rows == 0 || !m.token.empty() || m.sessionId != 0 || m.candidateType != 0) {
                return std::nullopt;
            }
            std::string out = header(m.kind);
            wire::appendU16(out, m.columns);
            wire::appendU16(out, m.rows);
            return out;
        }
        case VisibleAttachKind::Accepted:
        case VisibleAttachKind::Rejected:
        case VisibleAttachKind::Ready:
        case VisibleAttachKind::Close:
            if (m.sessionId != 0 || !m.token.empty() || m.candidateType != 0 || !noSize) {
                return std::nullopt;
            }
            return header(m.kind);
    }
    return std::nullopt;
}

std::optional<VisibleAttachMessage> decodeVisibleAttachMessage(std::string_view payload) {
    if (payload.size() < kHeaderSize || std::memcmp(payload.data(), kMagic, sizeof(kMagic)) != 0 ||
        static_cast<std::uint8_t>(payload[4]) != kVersion) {
        return std::nullopt;
    }
    VisibleAttachMessage m;
    m.kind = static_cast<std::uint8_t>(payload[5]);
    const auto* bytes = reinterpret_cast<const unsigned char*>(payload.data());
    switch (static_cast<VisibleAttachKind>(m.kind)) {
        case VisibleAttachKind::Hello:
            if (payload.size() != kHelloSize) return std::nullopt;
            m.sessionId = wire::loadU32(bytes + 6);
            m.token.assign(payload.substr(10, kAttemptTokenLength));
            m.candidateType = bytes[46];
            if (m.sessionId == 0 || !isAttemptTokenText(m.token) || !isCandidate(m.candidateType)) {
                return std::nullopt;
            }
            return m;
        case VisibleAttachKind::Activity:
            if (payload.size() != kActivitySize) return std::nullopt;
            m.columns = wire::loadU16(bytes + 6);
            m.rows = wire::loadU16(bytes + 8);
            if (m.columns == 0 || m.rows == 0) return std::nullopt;
            return m;
        case VisibleAttachKind::Accepted:
        case VisibleAttachKind::Rejected:
        case VisibleAttachKind::Ready:
        case VisibleAttachKind::Close:
            if (payload.size() != kHeaderSize) return std::nullopt;
            return m;
    }
    return std::nullopt;
}

std::optional<std::string> frameVisibleAttachMessage(const VisibleAttachMessage& message) {
    std::optional<std::string> payload = encodeVisibleAttachMessage(message);
    if (!payload) {
        return std::nullopt;
    }
    std::string frame;
    wire::appendU32(frame, static_cast<std::uint32_t>(payload->size()));
    frame += *payload;
    return frame;
}

std::optional<std::string> VisibleAttachFrameBuffer::takeFrame() {
    if (protocolError_ || buffer_.size() < 4) {
        return std::nullopt;
    }
    const std::uint32_t length = wire::loadU32(reinterpret_cast<const unsigned char*>(buffer_.data()));
    if (length == 0 || length > kVisibleAttachMaxPayload) {
        protocolError_ = true;
        return std::nullopt;
    }
    if (buffer_.size() < 4 + length) {
        return std::nullopt;
    }
    std::string payload = buffer_.substr(4, length);
    buffer_.erase(0, 4 + length);
    return payload;
}

}  // namespace host::business::terminal
