#pragma once

// Serves the "cmd:" lines orvo-cli writes to the single-instance endpoint
// once the client core exists: the command table (answered by the CLI
// presenter through ICliView, one "resp:" or "resp:error:" answer per
// request on the connection that asked), deep links, the tool's execution
// reports and the terminal commands. While the client is locked, the
// requests that would change who may reach this machine or start a
// connection are refused.
//
// Threading: GUI thread only. Answers arrive on the GUI thread.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "client_core/cli/cli_view.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"

class QLocalSocket;

namespace client_core::cli {
class CliPresenter;
}
namespace client_ui::terminal {
class TerminalIpcBridge;
}

namespace client_ui::mainline {

class MarrowApplication;

// Requests refused while the client lock is on.
bool isRefusedWhileLocked(const QByteArray& line);

class LocalCommandHandler : public QObject, public client_core::cli::ICliView {
public:
    explicit LocalCommandHandler(MarrowApplication* application);
    // Whether the client lock is on; the application's window manager by default.
    void setLockQuery(std::function<bool()> isClientLocked) { isClientLocked_ = std::move(isClientLocked); }
    ~LocalCommandHandler() override;

    LocalMessageResult handleMessage(const QByteArray& line, QLocalSocket* connection);
    void sendResponse(const client_core::cli::CliResponse& response) override;
    void stop();

private:
    uint64_t registerRequest(QLocalSocket* connection);
    void reportCliExecution(const QByteArray& payload);
    static void writeError(QLocalSocket* connection, const QByteArray& message);
    // Hands a "cmd:terminal:" connection to a terminal bridge.
    LocalMessageResult startTerminalBridge(const QByteArray& line, QLocalSocket* connection);

    MarrowApplication* application_;
    std::unique_ptr<client_core::cli::CliPresenter> presenter_;
    uint64_t nextRequestId_ = 1;
    QHash<quint64, QPointer<QLocalSocket>> pendingRequests_;
    std::function<bool()> isClientLocked_;
    QHash<QLocalSocket*, QPointer<client_ui::terminal::TerminalIpcBridge>> terminalBridges_;
};

}  // namespace client_ui::mainline
