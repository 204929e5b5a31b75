#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <nlohmann/json.hpp>

#include "client_ui/uikit/utils/json_files.h"
#include "shared/terminal/terminal_frame.h"

namespace client_ui::terminal {
namespace {

constexpr char kPrefix[] = "cmd:terminal:";
constexpr const char* kLocalMembers[] = {"local_host_token",  "local_host_kind",    "local_window_name",
                                         "local_session_name", "local_process_id",  "local_session_id",
                                         "local_window_handle"};

void putLe(QByteArray& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getLe(const QByteArray& in, int at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
    return value;
}

// A JSON number that is a whole number from 1 to 2^32-1.
std::optional<uint32_t> wholeU32(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!(number > 0) || number > 4294967295.0 || std::floor(number) != number) return std::nullopt;
    return static_cast<uint32_t>(number);
}

bool tokenCharactersValid(const QString& token) {
    for (const QChar c : token) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-')) return false;
    }
    return true;
}

}  // namespace

bool parseTerminalCommand(const QByteArray& text, TerminalCommand& command,
                          std::optional<TerminalHostMetadata>& metadata, QString& error) {
    metadata.reset();
    if (!text.startsWith(kPrefix)) {
        error = QStringLiteral("Invalid terminal command");
        return false;
    }
    QJsonObject request;
    if (!ui_kit::parseJsonObject(text.mid(sizeof(kPrefix) - 1), &request, nullptr)) {
        error = QStringLiteral("Invalid terminal connect JSON");
        return false;
    }
    const QString deviceId = request.value("device_id").toString().trimmed();
    if (deviceId.isEmpty()) {
        error = QStringLiteral("device_id is required");
        return false;
    }
    command.deviceId = deviceId.toStdString();
    bool anyLocal = false;
    for (const char* member : kLocalMembers) anyLocal = anyLocal || request.contains(member);
    if (!anyLocal) return true;

    TerminalHostMetadata host;
    host.token = request.value("local_host_token").toString();
    const QString kind = request.value("local_host_kind").toString();
    host.windowName = request.value("local_window_name").toString();
    host.sessionName = request.value("local_session_name").toString();
    const QJsonValue processId = request.value("local_process_id");
    if (host.token.isEmpty() || host.token.size() > 64 || kind.isEmpty() || host.sessionName.isEmpty() ||
        host.sessionName.size() > 256 || !processId.isDouble()) {
        error = QStringLiteral("Incomplete terminal host metadata");
        return false;
    }
    if (!tokenCharactersValid(host.token)) {
        error = QStringLiteral("Invalid terminal host token");
        return false;
    }
    if (kind != QLatin1String("linux_terminal")) {
        error = QStringLiteral("Invalid terminal host kind");
        return false;
    }
    const std::optional<uint32_t> pid = wholeU32(processId);
    if (!pid) {
        error = QStringLiteral("Invalid terminal host process id");
        return false;
    }
    host.processId = *pid;
    if (request.contains("local_session_id")) {
        const std::optional<uint32_t> sessionId = wholeU32(request.value("local_session_id"));
        if (!sessionId) {
            error = QStringLiteral("Invalid local terminal session id");
            return false;
        }
        host.sessionId = *sessionId;
        host.hasSessionId = true;
    }
    host.deviceId = deviceId;
    host.kind = kTerminalHostLinux;
    metadata = host;
    return true;
}

QByteArray terminalFailureAnswer(const QString& message, int code) {
    switch (code) {
        case 102:
        case 104:
        case 105:
        case 106:
        case 110:
        case 127: {
            const nlohmann::json body{{"code", code}, {"message", message.toStdString()}};
            return "resp:error:" + QByteArray::fromStdString(body.dump()) + "\n";
        }
        default:
            return "resp:error:" + message.toUtf8();
    }
}

std::optional<QByteArray> TerminalPayloadBuffer::next() {
    if (invalid_ || buffer_.size() < 4) return std::nullopt;
    const uint64_t length = getLe(buffer_, 0, 4);
    if (length == 0 || length > kMaxTerminalPayload) {
        invalid_ = true;
        return std::nullopt;
    }
    if (static_cast<uint64_t>(buffer_.size()) < 4 + length) return std::nullopt;
    QByteArray payload = buffer_.mid(4, static_cast<int>(length));
    buffer_.remove(0, static_cast<int>(4 + length));
    return payload;
}

QByteArray lengthPrefixed(const QByteArray& payload) {
    QByteArray out;
    out.reserve(4 + payload.size());
    putLe(out, static_cast<uint32_t>(payload.size()), 4);
    out.append(payload);
    return out;
}

std::optional<SessionBinding> decodeSessionBinding(const QByteArray& payload) {
    if (payload.size() <= 12 || !payload.startsWith("TLOC") || payload[4] != 1 || payload[5] != 2) {
        return std::nullopt;
    }
    const uint64_t bodyLength = getLe(payload, 6, 2);
    if (bodyLength != static_cast<uint64_t>(payload.size() - 8) || bodyLength < 5 || bodyLength > 1028) {
        return std::nullopt;
    }
    const uint32_t sessionId = static_cast<uint32_t>(getLe(payload, 8, 4));
    if (sessionId == 0) return std::nullopt;
    return SessionBinding{sessionId, QString::fromUtf8(payload.mid(12))};
}

std::optional<QByteArray> encodeRequestFailed(int64_t requestId, uint8_t requestKind, uint8_t reason) {
    if (requestId == 0 || requestKind < 1 || requestKind > 2 || reason < 1 || reason > 2) return std::nullopt;
    QByteArray out("TLOC");
    out.append(char(1)).append(char(1)).append(static_cast<char>(requestKind)).append(static_cast<char>(reason));
    putLe(out, static_cast<uint64_t>(requestId), 8);
    return out;
}

std::optional<QByteArray> encodeSessionNameChanged(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty() || utf8.size() > kMaxSessionNameBytes) return std::nullopt;
    QByteArray out("TLOC");
    out.append(char(1)).append(char(3));
    putLe(out, static_cast<uint32_t>(utf8.size()), 2);
    out.append(utf8);
    return out;
}

namespace {
QByteArray bridgeFrame(shared::terminal::FrameType type, const nlohmann::json& body) {
    shared::terminal::Frame frame{static_cast<uint8_t>(type), 0, 0, body.dump()};
    std::string bytes;
    shared::terminal::encodeFrame(frame, bytes);
    return QByteArray::fromStdString(bytes);
}
}  // namespace

QByteArray errorFrame(const QString& message) {
    return bridgeFrame(shared::terminal::FrameType::error, {{"code", 2001}, {"message", message.toStdString()}});
}

QByteArray exitFrame(int exitCode) {
    return bridgeFrame(shared::terminal::FrameType::exit, {{"exit_code", exitCode}});
}

}  // namespace client_ui::terminal
