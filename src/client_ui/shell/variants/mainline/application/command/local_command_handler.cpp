#include "client_ui/shell/variants/mainline/application/command/local_command_handler.h"

#include <QLocalSocket>
#include <map>
#include <set>
#include <string>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_presenter.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_ui/shell/features/terminal/terminal_bridge_services.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/deeplink_command_dispatcher.h"
#include "client_ui/shell/variants/mainline/application/window/window_manager.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";
constexpr const char* kUnsupported = "Command not supported on this platform";

const std::map<std::string, std::set<std::string>>& allowedReports() {
    static const std::map<std::string, std::set<std::string>> table{
        {"base",
         {"device-id", "refresh-device-id", "list-devices", "reset-custom-code", "connect", "set-bitrate-limit",
          "disable-lite-punch"}},
        {"version", {"version"}},
        {"status", {"status"}},
        {"echo", {"echo"}},
        {"input-diag",
         {"input-diag on", "input-diag dump", "input-diag off", "input-diag hook-reinstall",
          "input-diag server-win-probe", "input-diag mouse-move-aggregation"}},
        {"user", {"user info", "user wallet"}},
        {"device", {"device list", "device info", "device connect", "device disconnect", "device status"}},
        {"cloudpc", {"cloudpc list", "cloudpc launch", "cloudpc shutdown", "cloudpc connect", "cloudpc disconnect"}},
        {"term", {"term", "term list-sessions", "term kill-session", "term session-id", "term new-session"}},
    };
    return table;
}

}  // namespace

bool isRefusedWhileLocked(const QByteArray& line) {
    return line.startsWith("cmd:assist_allow:") || line.startsWith("cmd:assist_set_code:") ||
           line == "cmd:assist_reset_code" || line.startsWith("cmd:device_connect:") ||
           line.startsWith("cmd:assist_start_json:");
}

LocalCommandHandler::LocalCommandHandler(MarrowApplication* application) : application_(application) {
    client_core::ClientCore* core = application_ ? application_->clientCore() : nullptr;
    LoginModel* login = core && core->modelContext() ? core->modelContext()->loginModel().get() : nullptr;
    presenter_ = std::make_unique<client_core::cli::CliPresenter>(*this, login);
    isClientLocked_ = [application] {
        WindowManager* windows = application ? application->windowManager() : nullptr;
        return windows && windows->isClientLocked();
    };
}

LocalCommandHandler::~LocalCommandHandler() { stop(); }

LocalMessageResult LocalCommandHandler::handleMessage(const QByteArray& line, QLocalSocket* connection) {
    if (!connection) return NotHandled;
    const int nul = line.indexOf('\0');
    const QByteArray text = nul < 0 ? line : line.left(nul);
    ORVO_LOG_INFO(kTag) << "receive local command, payload_length=" << text.size();
    if (text.startsWith("cmd:terminal:")) return startTerminalBridge(text, connection);
    if (!text.startsWith("cmd:")) {
        DeeplinkCommandDispatcher* dispatcher = application_ ? application_->deeplinkCommandDispatcher() : nullptr;
        if (dispatcher && dispatcher->dispatch(line.constData(), line.size(), DeeplinkOrigin::LocalSocket) !=
                              DeeplinkDispatchResult::NotDeeplink) {
            return Handled;
        }
        writeError(connection, kUnsupported);
        return Handled;
    }
    if (text.startsWith("cmd:report_cli_execution:")) {
        reportCliExecution(text.mid(25));
        return Handled;
    }
    if (!presenter_) {
        writeError(connection, kUnsupported);
        return Handled;
    }
    // Answered at once: the connection stays with the endpoint, which reads
    // its next line.
    if (text == "cmd:list_devices") {
        presenter_->handleTerminalDevices(registerRequest(connection));
        return Handled;
    }
    // Deep links are dropped while the client is locked; these requests
    // would otherwise open the machine to others or start a connection
    // past the lock.
    if (isRefusedWhileLocked(text) && isClientLocked_ && isClientLocked_()) {
        ORVO_LOG_INFO(kTag) << "local_command result=refused reason=safe_lock";
        writeError(connection, "Client is locked");
        return Handled;
    }
    const uint64_t id = registerRequest(connection);
    const bool known = client_core::cli::dispatchCliCommand(
        presenter_.get(), *this, id, std::string_view(text.constData(), static_cast<size_t>(text.size())));
    // A line naming no command was answered "not supported" already.
    return known ? Taken : Handled;
}

uint64_t LocalCommandHandler::registerRequest(QLocalSocket* connection) {
    const uint64_t id = nextRequestId_++;
    pendingRequests_.insert(id, QPointer<QLocalSocket>(connection));
    auto cancel = [this, id] {
        if (pendingRequests_.remove(id) > 0 && presenter_) presenter_->cancelRequest(id);
    };
    connect(connection, &QLocalSocket::disconnected, this, cancel);
    connect(connection, &QObject::destroyed, this, cancel);
    return id;
}

void LocalCommandHandler::sendResponse(const client_core::cli::CliResponse& response) {
    auto found = pendingRequests_.find(response.requestId);
    if (found == pendingRequests_.end()) return;
    QPointer<QLocalSocket> connection = found.value();
    pendingRequests_.erase(found);
    if (!connection) return;
    const bool error = response.kind == client_core::cli::CliResponseKind::Error;
    QByteArray out = error ? "resp:error:" : "resp:";
    out.append(response.payload.data(), static_cast<int>(response.payload.size()));
    connection->write(out);
    connection->flush();
    ORVO_LOG_INFO(kTag) << "local command response, kind=" << (error ? "error" : "success")
                        << ", payload_length=" << response.payload.size();
}

void LocalCommandHandler::reportCliExecution(const QByteArray& payload) {
    const QList<QByteArray> parts = payload.split(':');
    if (parts.size() != 2) {
        ORVO_LOG_WARN(kTag) << "cli_reporting result=dropped reason=invalid_payload";
        return;
    }
    const std::string module = parts[0].toStdString();
    const std::string detail = parts[1].toStdString();
    const auto& table = allowedReports();
    const auto found = table.find(module);
    if (found == table.end() || found->second.count(detail) == 0) {
        ORVO_LOG_WARN(kTag) << "cli_reporting result=dropped reason=unsupported_command";
        return;
    }
    shared::reporting::ReportFields fields;
    fields.add("cli_module", module).add("cli_detail", detail);
    shared::reporting::reportFields("event_cli_execution", std::move(fields));
}

LocalMessageResult LocalCommandHandler::startTerminalBridge(const QByteArray& line, QLocalSocket* connection) {
    using client_ui::terminal::TerminalIpcBridge;
    client_ui::terminal::TerminalCommand command;
    std::optional<client_ui::terminal::TerminalHostMetadata> metadata;
    QString error;
    if (!TerminalIpcBridge::parseCommand(line, command, metadata, error)) {
        writeError(connection, error.toUtf8());
        return Handled;
    }
    // A terminal on a device is a connection too.
    if (isClientLocked_ && isClientLocked_()) {
        ORVO_LOG_INFO(kTag) << "local_command result=refused reason=safe_lock";
        writeError(connection, "Client is locked");
        return Handled;
    }
    if (!application_ || !application_->isLoggedIn()) {
        writeError(connection, "Application is not logged in");
        return Handled;
    }
    auto* bridge = new TerminalIpcBridge(
        connection, std::move(command), std::move(metadata),
        client_ui::terminal::clientBridgeServices(application_->clientCore(), application_->terminalHostRegistry()),
        this);
    terminalBridges_.insert(connection, bridge);
    connect(bridge, &QObject::destroyed, this, [this, connection] { terminalBridges_.remove(connection); });
    bridge->start();
    return Streaming;
}

void LocalCommandHandler::stop() {
    const auto bridges = terminalBridges_.values();
    terminalBridges_.clear();
    for (const QPointer<client_ui::terminal::TerminalIpcBridge>& bridge : bridges) {
        if (!bridge) continue;
        bridge->finish();
        delete bridge.data();
    }
    if (presenter_) {
        presenter_->shutdown();
        presenter_.reset();
    }
    pendingRequests_.clear();
}

void LocalCommandHandler::writeError(QLocalSocket* connection, const QByteArray& message) {
    connection->write("resp:error:" + message);
    connection->flush();
}

}  // namespace client_ui::mainline
