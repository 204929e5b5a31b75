#pragma once

// For tests and benchmarks: this client's side of local terminals on a real
// display. An endpoint where orvo-cli finds the client (in a runtime folder
// of its own), bridges started the way the local command handler starts
// them, the host registry on the display, and a device terminal connection
// over a scripted control connection. GUI thread.

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <set>
#include <string>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"
#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "tests/support/test_paths.h"

namespace client_ui::terminal::testing {

inline constexpr const char* kMainAppEndpoint = "pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A";

// Runs a program to its end and returns its standard output.
inline QString runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class LocalTerminalRig {
public:
    using FrameType = shared::terminal::FrameType;

    ~LocalTerminalRig() {
        setLauncherProgramDirectory(QString());
        // The bridges go with their sockets, before the registries they use.
        for (QLocalSocket* socket : server_.findChildren<QLocalSocket*>()) delete socket;
        if (!savedRuntime_.isNull()) qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }

    // Empty when the rig stands, else why not. The endpoint lies in a
    // runtime folder of the rig's own unless `keepRuntimeDirectory` keeps
    // the process's XDG_RUNTIME_DIR (which a controlled side in the same
    // process may rely on).
    std::string start(bool keepRuntimeDirectory = false) {
        if (!QFileInfo::exists("/usr/bin/xterm") || !QFileInfo::exists("/usr/bin/xdotool")) {
            return "xterm or xdotool is not installed";
        }
        bin_ = QDir(QString::fromLocal8Bit(orvo_test_binary_dir())).filePath("bin");
        if (!QFileInfo(QDir(bin_).filePath("orvo-cli")).isExecutable()) return "orvo-cli is not built";
        if (!keepRuntimeDirectory) {
            savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
            qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        }
        std::string path;
        if (!utils::resolveLocalEndpointPath(kMainAppEndpoint, path).ok()) return "no endpoint path";
        QLocalServer::removeServer(QString::fromStdString(path));
        if (!server_.listen(QString::fromStdString(path))) return "the endpoint did not listen";
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
        setLauncherProgramDirectory(bin_);
        hosts = std::make_unique<TerminalHostRegistry>(QDir(bin_).filePath("orvo-cli"));
        device->link->handle = 7;
        device->link->pbConnected = true;
        return "";
    }

    // The device's side of opening a session: the environment check is
    // answered, then the open request with `sessionId` and a prompt.
    bool answerEnvironmentCheck() {
        for (const auto& message : device->link->sentMessages()) {
            if (!message.rpc_request().has_terminal_check_env_req()) continue;
            const int64_t id = message.rpc_request().request_header().request_id();
            if (answeredChecks_.count(id)) continue;
            answeredChecks_.insert(id);
            device->link->deliverMessage(terminal_connection::testing::checkEnvAnswer(id, 0, "ok"));
            return true;
        }
        return false;
    }
    std::size_t framesOfType(FrameType type) const {
        std::size_t count = 0;
        for (const auto& frame : device->link->sentFrames()) count += frame.type == static_cast<uint8_t>(type);
        return count;
    }
    void answerOpen(uint32_t sessionId, const std::string& prompt) {
        device->link->deliverFrame(static_cast<uint8_t>(FrameType::open_resp), sessionId, R"({"code":0,"message":"ok"})");
        device->link->deliverFrame(static_cast<uint8_t>(FrameType::stdout_data), sessionId, prompt);
    }
    // Keys leave one frame or a few at a time: the session's input joined.
    bool sentStdin(const std::string& text) const {
        std::string input;
        for (const auto& frame : device->link->sentFrames()) {
            if (frame.type == static_cast<uint8_t>(FrameType::stdin_data)) input += frame.payload;
        }
        return input.find(text) != std::string::npos;
    }
    std::string sentSummary() const {
        std::string summary = "sent:";
        for (const auto& frame : device->link->sentFrames()) summary += " frame" + std::to_string(frame.type);
        for (const auto& message : device->link->sentMessages()) summary += " message:" + message.ShortDebugString();
        return summary;
    }

    std::shared_ptr<terminal_connection::testing::FakeHost> device =
        std::make_shared<terminal_connection::testing::FakeHost>();
    terminal_connection::TerminalConnectionRegistry connections{device};
    // The terminal connections the bridges attach to: the scripted device's
    // unless a test hands its own.
    terminal_connection::TerminalConnectionRegistry* bridgeConnections = &connections;
    std::unique_ptr<TerminalHostRegistry> hosts;

private:
    // What the local command handler does with orvo-cli's request line.
    void accept() {
        QLocalSocket* socket = server_.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->property("taken").toBool() || !socket->canReadLine()) return;
            socket->setProperty("taken", true);
            const QByteArray line = socket->readLine().trimmed();
            TerminalCommand command;
            std::optional<TerminalHostMetadata> metadata;
            QString error;
            if (!TerminalIpcBridge::parseCommand(line, command, metadata, error)) {
                socket->write("resp:error:" + error.toUtf8());
                return;
            }
            TerminalIpcBridge::Services services;
            services.connections = bridgeConnections;
            services.hosts = hosts.get();
            services.x11Available = true;
            auto* bridge = new TerminalIpcBridge(socket, command, metadata, services, socket);
            bridge->start();
        });
    }

    QString bin_;
    QByteArray savedRuntime_;
    QTemporaryDir runtime_;
    QLocalServer server_;
    std::set<int64_t> answeredChecks_;
};

}  // namespace client_ui::terminal::testing
