#pragma once

// One message of the web-view channel between the client and
// orvo_webview_host: commands go from the client to the host, the host
// answers an awaited command with a reply that repeats its action, id and
// generation, and sends events (id 0) of its own. Value type; pure, any
// thread.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace client_ui::webview {

struct HostMessage {
    enum class Kind { Command = 0, Event = 1, Reply = 2 };

    Kind kind = Kind::Command;
    QString action;
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    QJsonObject payload;

    // Whether the action may travel as this kind with this id. A "bridge"
    // event also needs a non-zero generation and a payload of exactly
    // "callback" (canonical decimal text) and "message" (non-empty, no NUL,
    // at most 64 KiB of UTF-8). Other payloads are not looked at.
    bool isValid() const;

    bool operator==(const HostMessage& other) const;
    bool operator!=(const HostMessage& other) const { return !(*this == other); }
};

// "command", "event" or "reply"; empty for a value outside the enum.
QString hostMessageKindName(HostMessage::Kind kind);

// The value of a canonical unsigned decimal: the digits that printing the
// value produces, without sign, spaces or leading zeros ("0" itself aside),
// fitting in 64 bits. Anything else gives nothing.
std::optional<std::uint64_t> parseCanonicalDecimal(const QString& text);

}  // namespace client_ui::webview
