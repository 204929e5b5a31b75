#pragma once

// Serves one "cmd:terminal:" connection of orvo-cli: registers the local
// terminal host when the launcher started that orvo-cli, attaches to the
// device's terminal connection, answers "progress:" lines and "resp:OK" (or
// "resp:error:"), then relays length-prefixed payloads both ways until
// either side ends. From orvo-cli only well-formed TERM frames, TLOC session
// bindings and terminal RPC requests pass; anything else ends the bridge.
//
// Ownership: a child of the local command handler, which keeps it until it
// is destroyed; the socket belongs to the single-instance endpoint and is
// held through a QPointer. The bridge deletes itself (deleteLater) once it
// has closed.
// Threading: GUI thread only: socket signals, the 50 ms registration retry
// and the terminal connection's calls all arrive there.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "client_core/terminal/terminal_attach_client.h"
#include "client_ui/shell/features/terminal/terminal_ipc_wire.h"

class QLocalSocket;

namespace terminal_connection {
class TerminalConnectionRegistry;
}

namespace client_ui::terminal {

class TerminalHostRegistry;

struct DeviceFacts {
    int32_t platform = 0;  // shared::misc::DevicePlatform value
    std::string version;
};
using DeviceFactsLookup = std::function<std::optional<DeviceFacts>(const std::string& deviceId)>;
// Whether the device's program can serve orvo-cli's terminals.
using TerminalSupportCheck = std::function<bool(const DeviceFacts&)>;

class TerminalIpcBridge : public QObject, public terminal_connection::TerminalAttachClient {
    Q_OBJECT
public:
    static constexpr int kRegistrationAttempts = 40;
    static constexpr int kRegistrationRetryMs = 50;

    struct Services {
        terminal_connection::TerminalConnectionRegistry* connections = nullptr;
        TerminalHostRegistry* hosts = nullptr;
        DeviceFactsLookup deviceFacts;
        TerminalSupportCheck supportsTerminal;  // empty: every device does
        bool x11Available = true;
    };

    static bool parseCommand(const QByteArray& text, TerminalCommand& command,
                             std::optional<TerminalHostMetadata>& metadata, QString& error) {
        return parseTerminalCommand(text, command, metadata, error);
    }

    TerminalIpcBridge(QLocalSocket* socket, TerminalCommand command, std::optional<TerminalHostMetadata> metadata,
                      Services services, QObject* parent);
    ~TerminalIpcBridge() override;

    void start();
    // Exit code 0 to orvo-cli when still connected, then close.
    void finish();
    bool sendSessionName(const QString& name);
    void close();

    bool hasSocket() const { return !socket_.isNull(); }
    qintptr socketDescriptor() const;
    bool isClosed() const { return closed_; }
    bool isAttached() const { return attached_; }

    // terminal_connection::TerminalAttachClient
    void onTerminalReady() override;
    void onTerminalProgress(const char* stage) override;
    void onTerminalFrame(const shared::terminal::Frame& frame) override;
    void onTerminalMessage(const qz_pb::Message& message) override;
    void onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure& failure) override;
    void onTerminalClosed(const std::string& message, int code, int rejectReason) override;

private:
    void onReadyRead();
    bool handlePayload(const QByteArray& payload);
    bool writePayload(const QByteArray& payload);
    bool socketConnected() const;
    void fail(const QString& message, int code);

    QPointer<QLocalSocket> socket_;
    std::string deviceId_;
    std::optional<TerminalHostMetadata> metadata_;
    Services services_;
    TerminalPayloadBuffer buffer_;
    std::optional<DeviceFacts> facts_;
    bool closed_ = false;
    bool attached_ = false;
    bool detachedByConnection_ = false;
    int registrationAttempts_ = 0;
};

}  // namespace client_ui::terminal
