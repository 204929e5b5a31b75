// A local terminal the whole way on this client's side: the launcher runs
// the real launcher script, which opens xterm on the test display running
// the real orvo-cli; orvo-cli connects to this client's endpoint, the bridge
// registers it (the registry finds and marks the xterm window), and the
// device's terminal connection (a scripted control connection) sees what is
// typed into the xterm with xdotool.

#include <gtest/gtest.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/terminal/tests/terminal_test_fakes.h"
#include "client_ui/shell/features/terminal/device_terminal_launcher.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"
#include "client_ui/uikit/tests/kit_test_env.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "tests/support/test_paths.h"

namespace client_ui::terminal {
namespace {

using FrameType = shared::terminal::FrameType;
constexpr const char* kMainAppEndpoint = "pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A";

// Runs a program to its end and returns its standard output.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class TerminalLaunchEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kit_test::display()) GTEST_SKIP() << "no X display";
        if (!QFileInfo::exists("/usr/bin/xterm") || !QFileInfo::exists("/usr/bin/xdotool")) {
            GTEST_SKIP() << "xterm or xdotool is not installed";
        }
        bin_ = QDir(QString::fromLocal8Bit(orvo_test_binary_dir())).filePath("bin");
        if (!QFileInfo(QDir(bin_).filePath("orvo-cli")).isExecutable()) GTEST_SKIP() << "orvo-cli is not built";
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
        std::string path;
        ASSERT_TRUE(utils::resolveLocalEndpointPath(kMainAppEndpoint, path).ok());
        QLocalServer::removeServer(QString::fromStdString(path));
        ASSERT_TRUE(server_.listen(QString::fromStdString(path)));
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
        setLauncherProgramDirectory(bin_);
        registry_ = std::make_unique<TerminalHostRegistry>(QDir(bin_).filePath("orvo-cli"));
        host_->link->handle = 7;
        host_->link->pbConnected = true;
    }
    void TearDown() override {
        setLauncherProgramDirectory(QString());
        // The bridges go with their sockets, before the registries they use.
        for (QLocalSocket* socket : server_.findChildren<QLocalSocket*>()) delete socket;
        if (registry_) registry_->closeDevice(QStringLiteral("dev-1"), true);
        if (!savedRuntime_.isNull()) qputenv("XDG_RUNTIME_DIR", savedRuntime_);
    }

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
            services.connections = &connections_;
            services.hosts = registry_.get();
            services.x11Available = true;
            auto* bridge = new TerminalIpcBridge(socket, command, metadata, services, socket);
            bridge->start();
        });
    }
    // Keys leave one frame or a few at a time: the session's input joined.
    bool sentStdin(const std::string& text) const {
        std::string input;
        for (const auto& frame : host_->link->sentFrames()) {
            if (frame.type == static_cast<uint8_t>(FrameType::stdin_data)) input += frame.payload;
        }
        return input.find(text) != std::string::npos;
    }

    std::string sentSummary() const {
        std::string summary = "sent:";
        for (const auto& frame : host_->link->sentFrames()) summary += " frame" + std::to_string(frame.type);
        for (const auto& message : host_->link->sentMessages()) summary += " message:" + message.ShortDebugString();
        return summary;
    }

    QString bin_;
    QByteArray savedRuntime_;
    QTemporaryDir runtime_;
    QLocalServer server_;
    std::shared_ptr<terminal_connection::testing::FakeHost> host_ =
        std::make_shared<terminal_connection::testing::FakeHost>();
    terminal_connection::TerminalConnectionRegistry connections_{host_};
    std::unique_ptr<TerminalHostRegistry> registry_;
};

TEST_F(TerminalLaunchEndToEndTest, XtermRunsOrvoCliWhichRegistersItsWindowAndCarriesTypedKeys) {
    QSignalSpy registered(registry_.get(), &TerminalHostRegistry::linuxHostRegistered);
    TerminalLaunchRequest request{"dev-1", 8, 0, false, "", true};
    ASSERT_EQ(launchDeviceTerminal(request, registry_.get()), Started);
    ASSERT_TRUE(kit_test::waitUntil([&] { return registered.count() == 1; }, 30000))
        << "orvo-cli in xterm did not register";
    const QString token = registered.at(0).at(0).toString();
    const TerminalHostEntry* entry = registry_->entry(token);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->window, 0u) << "the xterm window was not found";
    const QString window = QString::number(entry->window);
    EXPECT_EQ(run("xprop", {"-id", window, "_ORVO_TERMINAL_WINDOW_ID"}),
              QStringLiteral("_ORVO_TERMINAL_WINDOW_ID(UTF8_STRING) = \"%1\"").arg(entry->metadata.windowName));

    // orvo-cli checks the device's terminal environment first.
    ASSERT_TRUE(kit_test::waitUntil([&] { return !host_->link->sentMessages().empty(); }, 15000)) << sentSummary();
    const qz_pb::Message check = host_->link->sentMessages().front();
    ASSERT_TRUE(check.rpc_request().has_terminal_check_env_req());
    host_->link->deliverMessage(
        terminal_connection::testing::checkEnvAnswer(check.rpc_request().request_header().request_id(), 0, "ok"));
    // It then opens a new session; the device answers with session 11.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        for (const auto& frame : host_->link->sentFrames()) {
            if (frame.type == static_cast<uint8_t>(FrameType::open)) return true;
        }
        return false;
    }, 15000)) << sentSummary();
    host_->link->deliverFrame(static_cast<uint8_t>(FrameType::open_resp), 11, R"({"code":0,"message":"ok"})");
    host_->link->deliverFrame(static_cast<uint8_t>(FrameType::stdout_data), 11, "remote$ ");
    // orvo-cli binds its host to the session it got.
    ASSERT_TRUE(kit_test::waitUntil([&] {
        const TerminalHostEntry* bound = registry_->entry(token);
        return bound && bound->metadata.hasSessionId && bound->metadata.sessionId == 11;
    }, 10000));

    // xterm ignores synthetic events: focus it and type through XTEST.
    run("xdotool", {"windowactivate", "--sync", window});
    run("xdotool", {"type", "echo typed-in-xterm"});
    run("xdotool", {"key", "Return"});
    EXPECT_TRUE(kit_test::waitUntil([&] { return sentStdin("echo typed-in-xterm\r"); }, 10000))
        << "the keys typed into xterm did not reach the device";
    if (!qgetenv("ORVO_SHOT_DIR").isEmpty()) {
        run("import", {"-window", "root", QDir(qgetenv("ORVO_SHOT_DIR")).filePath("terminal_xterm.png")});
    }

    // Opening the same session again raises the window instead of a new one.
    EXPECT_EQ(launchDeviceTerminal({"dev-1", 8, 11, true, "", false}, registry_.get()), Activated);
    // Closing the device ends orvo-cli and its xterm.
    registry_->closeDevice(QStringLiteral("dev-1"), true);
    EXPECT_TRUE(kit_test::waitUntil([&] { return registry_->hostCount(QStringLiteral("dev-1")) == 0; }));
    EXPECT_TRUE(kit_test::waitUntil(
        [&] { return run("xdotool", {"search", "--name", entry->metadata.windowName}).isEmpty(); }, 10000));
}

}  // namespace
}  // namespace client_ui::terminal
