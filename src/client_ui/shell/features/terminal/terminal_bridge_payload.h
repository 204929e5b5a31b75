#pragma once
// One payload a local terminal client (orvo-cli) sends the GUI's terminal
// bridge after its request line, read into what the bridge acts on: a
// "TERM" frame for the device, a "TLOC" binding of a local window to a
// session, or a terminal request envelope. Anything else is refused with
// the reason the client is told.

#include <QByteArray>
#include <QString>
#include <variant>

#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/terminal/terminal_frame.h"

namespace client_ui::terminal {

struct RefusedBridgePayload {
    QString reason;
};

using BridgePayload = std::variant<shared::terminal::Frame, SessionBinding, qz_pb::Message, RefusedBridgePayload>;

BridgePayload readBridgePayload(const QByteArray& payload);

}  // namespace client_ui::terminal
