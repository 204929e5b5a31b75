/*
 * Decides which channel messages are well formed and reads the decimal texts they carry. isValid()
 * looks at the action first, for "bridge", and then at the kind, which selects the list of names
 * and the rule for the id.
 */
#include "client_ui/shell/support/webview/host_message.h"

#include <QJsonValue>
#include <array>

namespace client_ui::webview {
namespace {

// Commands and replies share these names. "bridge" is in neither list, so it cannot pass as a
// command or a reply.
constexpr std::array<const char*, 10> kRequestActions = {
    "configure",           "visibility",          "navigate", "load_html", "back", "reload", "evaluate",
    "file_chooser_select", "file_chooser_cancel", "close",
};

constexpr std::array<const char*, 7> kEventActions = {
    "ready", "navigation_started", "navigation_finished", "history", "file_chooser", "closed", "error",
};

constexpr int kMaxBridgeMessageBytes = 65536;

template <std::size_t N>
bool contains(const std::array<const char*, N>& names, const QString& action) {
    for (const char* name : names) {
        if (action == QLatin1String(name)) return true;
    }
    return false;
}

bool isValidBridgePayload(const QJsonObject& payload) {
    if (payload.size() != 2) return false;
    const QJsonValue callback = payload.value(QStringLiteral("callback"));
    const QJsonValue message = payload.value(QStringLiteral("message"));
    if (!callback.isString() || !parseCanonicalDecimal(callback.toString())) return false;
    if (!message.isString()) return false;
    const QString text = message.toString();
    // The limit counts UTF-8 bytes, not QString units: 65536 ASCII letters pass, 21846 three-byte
    // characters (65538 bytes) do not.
    return !text.isEmpty() && !text.contains(QChar(u'\0')) && text.toUtf8().size() <= kMaxBridgeMessageBytes;
}

}  // namespace

bool HostMessage::isValid() const {
    if (action == QLatin1String("bridge")) {
        return kind == Kind::Event && id == 0 && generation != 0 && isValidBridgePayload(payload);
    }
    switch (kind) {
        case Kind::Event:
            return id == 0 && contains(kEventActions, action);
        case Kind::Command:
        case Kind::Reply:
            return id != 0 && contains(kRequestActions, action);
    }
    // Reached only by a kind outside the enum, such as a number cast to it.
    return false;
}

bool HostMessage::operator==(const HostMessage& other) const {
    return kind == other.kind && action == other.action && id == other.id && generation == other.generation &&
           payload == other.payload;
}

QString hostMessageKindName(HostMessage::Kind kind) {
    switch (kind) {
        case HostMessage::Kind::Command:
            return QStringLiteral("command");
        case HostMessage::Kind::Event:
            return QStringLiteral("event");
        case HostMessage::Kind::Reply:
            return QStringLiteral("reply");
    }
    return {};
}

std::optional<std::uint64_t> parseCanonicalDecimal(const QString& text) {
    if (text.isEmpty() || text.size() > 20) return std::nullopt;
    if (text.size() > 1 && text.front() == QChar(u'0')) return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        if (c < QChar(u'0') || c > QChar(u'9')) return std::nullopt;
        const std::uint64_t digit = c.unicode() - u'0';
        // Asks whether value * 10 + digit still fits, without overflowing: after
        // 1844674407370955161 the digit 5 passes, while 6 lowers the bound to 1844674407370955160
        // and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace client_ui::webview
