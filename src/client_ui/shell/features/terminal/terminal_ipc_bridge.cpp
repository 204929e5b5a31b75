#include "client_ui/shell/features/terminal/terminal_ipc_bridge.h"

#include <QLocalSocket>
#include <QTimer>

#include "client_core/terminal/terminal_connection_registry.h"
#include "client_core/util/control_define.h"
#include "client_ui/shell/features/terminal/terminal_bridge_payload.h"
#include "client_ui/shell/features/terminal/terminal_host_registry.h"
#include "shared/reporting/reporting_runtime.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/log/log_line.h"

namespace client_ui::terminal {
namespace {

constexpr const char* kTag = "Client.Terminal";

}  // namespace

TerminalIpcBridge::TerminalIpcBridge(QLocalSocket* socket, TerminalCommand command,
                                     std::optional<TerminalHostMetadata> metadata, Services services,
                                     QObject* parent)
    : QObject(parent), socket_(socket), deviceId_(std::move(command.deviceId)), metadata_(std::move(metadata)),
      services_(std::move(services)) {}

TerminalIpcBridge::~TerminalIpcBridge() {
    if (services_.hosts) services_.hosts->removeBridge(this);
    if (!closed_ && !detachedByConnection_ && services_.connections) {
        services_.connections->detachClient(deviceId_, this);
    }
}

qintptr TerminalIpcBridge::socketDescriptor() const { return socket_ ? socket_->socketDescriptor() : -1; }

bool TerminalIpcBridge::socketConnected() const {
    return socket_ && socket_->state() == QLocalSocket::ConnectedState;
}

void TerminalIpcBridge::start() {
    if (closed_) return;
    if (!socket_) {
        deleteLater();
        return;
    }
    if (metadata_) {
        const bool windowRequired = services_.x11Available && registrationAttempts_ < kRegistrationAttempts;
        const bool registered =
            services_.hosts && services_.hosts->registerHost(*metadata_, this, /*allowWithoutWindow=*/!windowRequired);
        if (!registered) {
            if (windowRequired && socketConnected()) {
                ++registrationAttempts_;
                QTimer::singleShot(kRegistrationRetryMs, this, [this] { start(); });
                return;
            }
            ORVO_LOG_WARN(kTag) << "terminal_host_register result=failed reason=identity_unavailable";
            fail(QStringLiteral("Terminal host is unavailable"), -1);
            return;
        }
    }
    connect(socket_, &QLocalSocket::readyRead, this, &TerminalIpcBridge::onReadyRead, Qt::UniqueConnection);
    connect(socket_, &QLocalSocket::disconnected, this, &TerminalIpcBridge::close, Qt::UniqueConnection);
    if (services_.deviceFacts) facts_ = services_.deviceFacts(deviceId_);
    if (facts_ && services_.supportsTerminal && !services_.supportsTerminal(*facts_)) {
        fail(QStringLiteral("Device version is too old to support terminal, please upgrade the controlled device"),
             -1);
        return;
    }
    if (!services_.connections) {
        fail(QStringLiteral("Attach terminal failed"), -1);
        return;
    }
    std::string error;
    const int code = services_.connections->attachClient({deviceId_, true}, this, error);
    if (code != 0) {
        // The connection never took this client: nothing to detach.
        detachedByConnection_ = true;
        fail(error.empty() ? QStringLiteral("Attach terminal failed") : QString::fromStdString(error), code);
        return;
    }
    if (!closed_ && socket_ && socket_->bytesAvailable() > 0) onReadyRead();
}

void TerminalIpcBridge::onTerminalReady() {
    if (closed_ || attached_ || !socket_) return;
    if (facts_) {
        ORVO_LOG_INFO(kTag) << "report: event_terminal_result, controlled_platform="
                            << client_core::util::platformLogName(facts_->platform);
        shared::reporting::ReportFields fields;
        fields.add("controlled_platform", facts_->platform);
        shared::reporting::reportFields("event_terminal_result", std::move(fields));
    } else {
        ORVO_LOG_WARN(kTag) << "terminal_result result=ignored reason=device_facts_unavailable";
    }
    socket_->write("resp:OK");
    socket_->flush();
    attached_ = true;
}

void TerminalIpcBridge::onTerminalProgress(const char* stage) {
    if (closed_ || attached_ || !socket_ || !stage) return;
    socket_->write(QByteArray("progress:") + stage + "\n");
    socket_->flush();
}

void TerminalIpcBridge::onTerminalFrame(const shared::terminal::Frame& frame) {
    if (closed_) return;
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes) || !writePayload(QByteArray::fromStdString(bytes))) close();
}

void TerminalIpcBridge::onTerminalMessage(const qz_pb::Message& message) {
    if (closed_) return;
    const std::string bytes = message.SerializeAsString();
    if (bytes.empty() || bytes.size() > kMaxTerminalPayload || !writePayload(QByteArray::fromStdString(bytes))) {
        close();
    }
}

void TerminalIpcBridge::onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure& failure) {
    if (closed_) return;
    const std::optional<QByteArray> payload = encodeRequestFailed(failure.request_id, failure.kind, failure.reason);
    if (!payload || !writePayload(*payload)) close();
}

void TerminalIpcBridge::onTerminalClosed(const std::string& message, int code, int) {
    detachedByConnection_ = true;
    if (services_.hosts) services_.hosts->markBridgeGone(this);
    fail(QString::fromStdString(message), code);
}

bool TerminalIpcBridge::writePayload(const QByteArray& payload) {
    if (!socketConnected()) return false;
    const QByteArray packet = lengthPrefixed(payload);
    const qint64 written = socket_->write(packet);
    socket_->flush();
    return written == packet.size();
}

void TerminalIpcBridge::onReadyRead() {
    if (closed_ || !socket_) return;
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    buffer_.append(bytes);
    while (std::optional<QByteArray> payload = buffer_.next()) {
        if (!handlePayload(*payload)) return;
    }
    if (buffer_.invalid()) fail(QStringLiteral("Invalid IPC frame"), -1);
}

// False when the payload ended the bridge.
bool TerminalIpcBridge::handlePayload(const QByteArray& payload) {
    std::string error;
    const BridgePayload read = readBridgePayload(payload);
    if (const auto* refused = std::get_if<RefusedBridgePayload>(&read)) {
        fail(refused->reason, -1);
        return false;
    }
    if (const auto* frame = std::get_if<shared::terminal::Frame>(&read)) {
        if (!services_.connections->sendTerminalFrame(deviceId_, *frame, this, error)) {
            fail(error.empty() ? QStringLiteral("Failed to forward terminal frame") : QString::fromStdString(error), -1);
            return false;
        }
        return !closed_;
    }
    if (const auto* binding = std::get_if<SessionBinding>(&read)) {
        if (!services_.hosts || !services_.hosts->bindSession(this, binding->sessionId, binding->sessionName)) {
            fail(QStringLiteral("Invalid terminal host session binding"), -1);
            return false;
        }
        return !closed_;
    }
    if (!services_.connections->sendTerminalMessage(deviceId_, std::get<qz_pb::Message>(read), this, error)) {
        fail(error.empty() ? QStringLiteral("Failed to forward terminal message") : QString::fromStdString(error), -1);
        return false;
    }
    return !closed_;
}

void TerminalIpcBridge::fail(const QString& message, int code) {
    if (closed_) return;
    const QString text = message.isEmpty() ? QStringLiteral("Terminal bridge error") : message;
    if (attached_) {
        writePayload(errorFrame(text));
        writePayload(exitFrame(code));
    } else if (socketConnected()) {
        socket_->write(terminalFailureAnswer(text, code));
        socket_->flush();
    }
    close();
}

void TerminalIpcBridge::finish() {
    if (closed_) return;
    if (socketConnected()) writePayload(exitFrame(0));
    close();
}

bool TerminalIpcBridge::sendSessionName(const QString& name) {
    // Before "resp:OK" orvo-cli reads answer lines: a frame there would end
    // its attach.
    if (closed_ || !attached_) return false;
    const std::optional<QByteArray> payload = encodeSessionNameChanged(name);
    return payload && writePayload(*payload);
}

void TerminalIpcBridge::close() {
    if (closed_) return;
    closed_ = true;
    if (services_.hosts) services_.hosts->removeBridge(this);
    if (!detachedByConnection_ && services_.connections) services_.connections->detachClient(deviceId_, this);
    detachedByConnection_ = true;
    if (socket_ && socket_->state() != QLocalSocket::UnconnectedState) socket_->disconnectFromServer();
    deleteLater();
}

}  // namespace client_ui::terminal
