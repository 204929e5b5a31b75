/*
 * Makes one process the primary through a named lock and lets later ones send it command lines
 * over a local socket. The constructor settles the role, and initializeSingleInstance then
 * listens, sends a message or, after a failed lock, does nothing. Each accepted connection is
 * checked for its user and read line by line, with built-in commands tried before
 * handleCustomMessage. A handler may take the connection over, which ends the reading here.
 * localServer_ is set only while the endpoint serves, and the callbacks rely on that.
 */
#include "client_ui/application/single_application.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "shared/protocols/ipc/local_endpoint_lock.h"
#include "shared/protocols/ipc/local_endpoint_path.h"
#include "utils/log/log_line.h"

namespace client_ui::application {
namespace {

constexpr const char* kTag = "Client.Core";
// Marks a connection that a handler has taken over; the connection deadline reads it when it
// fires.
constexpr const char* kTakenProperty = "zrb_command_taken";
// A connection is served this long unless a handler takes it over.
constexpr int kConnectionDeadlineMs = 5000;

// Asks the kernel who is at the other end instead of relying on what the peer sends. A closed
// socket or a failed query counts as a different user.
bool peerIsSameUser(QLocalSocket* connection) {
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    const int fd = static_cast<int>(connection->socketDescriptor());
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return length == sizeof(credentials) && credentials.uid == geteuid();
}

}  // namespace

// The endpoint's server; its reservation keeps the socket file ours while
// it listens and removes it when the server goes.
class SingleApplication::LinuxLocalServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;
    // Closes before giving up the reservation, so the endpoint is never unreserved while this
    // server still listens on it.
    ~LinuxLocalServer() override {
        close();
        endpointReservation.reset();
    }
    std::unique_ptr<utils::LocalEndpointLock> endpointReservation = std::make_unique<utils::LocalEndpointLock>();
};

// Starts by releasing, so a repeated call begins afresh. No lock and no error means another
// holder; no lock with an error means the attempt itself failed. When disabled, no lock is taken
// and the caller counts as primary.
InstanceLockOutcome InstanceLockGuard::tryAcquire(bool enabled, const std::string& name) {
    release();
    if (!enabled) return InstanceLockOutcome::kAcquired;
    std::error_code error;
    primary_ = lock_.acquire(platform::InstanceLockOptions{name, {}}, error);
    if (primary_) return InstanceLockOutcome::kAcquired;
    if (!error) return InstanceLockOutcome::kHeldElsewhere;
    ORVO_LOG_ERROR(kTag) << "single_application_lock result=failed code=" << error.value()
                         << " reason=" << error.message();
    return InstanceLockOutcome::kFailed;
}

void InstanceLockGuard::release() {
    lock_.release();
    primary_ = true;
}

SingleApplication::SingleApplication(int& argc, char** argv, SingleApplicationOptions options)
    : QApplication(argc, argv),
      key_(std::move(options.key)),
      enabled_(options.enabled),
      serverName_(options.serverName.isEmpty() ? key_ : std::move(options.serverName)),
      connectTimeoutMs_(options.connectTimeoutMs),
      writeTimeoutMs_(options.writeTimeoutMs),
      answerTimeoutMs_(options.answerTimeoutMs) {
    const InstanceLockOutcome outcome = instanceLock_.tryAcquire(true, key_.toUtf8().toStdString());
    // Both flags stay false for the primary. A failed lock is kept apart from a held one, so such
    // a process neither listens nor sends.
    secondary_ = outcome == InstanceLockOutcome::kHeldElsewhere;
    lockFailed_ = outcome == InstanceLockOutcome::kFailed;
}

// Deletes the server at once, as a deferred delete would need an event loop. The endpoint goes
// before the lock, so whoever gets the lock next does not meet this server.
SingleApplication::~SingleApplication() {
    if (localServer_) {
        delete localServer_;
        localServer_ = nullptr;
    }
    instanceLock_.release();
}

void SingleApplication::initializeSingleInstance() {
    if (lockFailed_) return;
    if (!secondary_) {
        startLocalServer();
        return;
    }
    // An override can return an empty message to send nothing.
    const QByteArray message = messageToPrimary();
    if (!message.isEmpty()) sendMessageToPrimary(message);
}

// Blocks the caller for up to the connect and write timeouts, and needs no running event loop.
bool SingleApplication::sendMessageToPrimary(const QByteArray& message) {
    if (!enabled_ || serverName_.isEmpty()) return false;
    std::string path;
    if (!utils::resolveLocalEndpointPath(serverName_.toUtf8().toStdString(), path).ok()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path), QIODevice::ReadWrite);
    if (!socket.waitForConnected(connectTimeoutMs_)) return false;
    QByteArray line = message;
    // The reader acts only on complete lines: "1" has to arrive as "1\n", or it would wait there
    // until the connection deadline.
    if (!line.endsWith('\n')) line.append('\n');
    socket.write(line);
    socket.waitForBytesWritten(writeTimeoutMs_);
    socket.close();
    return true;
}

void SingleApplication::startLocalServer() {
    stopLocalServer();
    if (!enabled_) return;
    if (serverName_.isEmpty()) {
        ORVO_LOG_ERROR(kTag) << "SingleApplication: local server name is empty";
        return;
    }
    auto* server = new LinuxLocalServer(this);
    QObject::connect(server, &QLocalServer::newConnection, this, [this] { onNewConnection(); });
    std::string path;
    // Reserving comes before listening because it also fills in the path to listen on.
    const utils::LocalSocketResult reserved =
        utils::reserveLocalEndpoint(*server->endpointReservation, serverName_.toUtf8().toStdString(), path);
    if (!reserved.ok()) {
        ORVO_LOG_ERROR(kTag) << "single_application_endpoint result=failed code=" << reserved.detail.value();
    } else {
        server->setSocketOptions(QLocalServer::UserAccessOption);
        server->listen(QString::fromStdString(path));
    }
    // Catches a failed reservation as well as a failed listen, since in both cases the server is
    // not listening. localServer_ then stays null.
    if (!server->isListening()) {
        ORVO_LOG_ERROR(kTag) << "single_application_listen result=failed code="
                             << static_cast<int>(server->serverError());
        delete server;
        return;
    }
    localServer_ = server;
}

void SingleApplication::stopLocalServer() {
    if (!localServer_) return;
    LinuxLocalServer* server = localServer_;
    // Cleared before closing, so code that runs from here on sees no server.
    localServer_ = nullptr;
    if (server->isListening()) server->close();
    // May run while one of this server's connections delivers a line.
    server->deleteLater();
}

// Lets another process become primary while this one runs on.
void SingleApplication::releaseSingleInstance() {
    stopLocalServer();
    instanceLock_.release();
}

bool SingleApplication::isServing() const { return localServer_ && localServer_->isListening(); }

// "1" is handled by the receiver just like "activate".
QByteArray SingleApplication::messageToPrimary() { return QByteArrayLiteral("1"); }

int SingleApplication::handleCustomMessage(const QByteArray&, QLocalSocket*) { return kMessageNotHandled; }

void SingleApplication::onQuitRequested() { QCoreApplication::quit(); }

void SingleApplication::onNewConnection() {
    if (!localServer_) return;
    LinuxLocalServer* server = localServer_;
    QLocalSocket* connection = server->nextPendingConnection();
    if (!connection) return;
    if (!peerIsSameUser(connection)) {
        connection->abort();
        connection->deleteLater();
        return;
    }
    // The server is the context object: the reading ends with it, and handOver can cut this
    // connection by naming it as the receiver.
    QObject::connect(connection, &QLocalSocket::readyRead, server,
                     [this, connection] { readCommandLines(connection); });
    QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    QPointer<QLocalSocket> guard(connection);
    // The property is read when the timer fires, so a handover at any point in the 5 seconds keeps
    // the connection open.
    QTimer::singleShot(kConnectionDeadlineMs, connection, [guard] {
        if (guard && !guard->property(kTakenProperty).toBool()) guard->abort();
    });
    // Bytes that arrived before readyRead was connected may bring no further signal, so they are
    // read now.
    if (connection->bytesAvailable() > 0) readCommandLines(connection);
}

// The guard is tested on each round because a command's handler may delete the connection.
void SingleApplication::readCommandLines(QLocalSocket* connection) {
    QPointer<QLocalSocket> guard(connection);
    while (guard && guard->bytesAvailable() > 0) {
        // Peeking leaves an unfinished line in the socket for the next readyRead. The longest
        // command with its line feed is 65537 bytes, so 65538 are enough to tell a full line from
        // one that is too long.
        const EndpointLine line = nextEndpointLine(guard->peek(kMaxEndpointCommandBytes + 2));
        if (line.status == EndpointLineStatus::kNeedMore) return;
        if (line.status == EndpointLineStatus::kTooLong) {
            guard->abort();
            return;
        }
        // Removed before handling, so a handler that reads the socket starts after its own
        // command.
        guard->skip(line.consumed);
        bool stop = false;
        if (handleBuiltinCommand(line.command, guard, stop)) {
            // After quit or close_channel the remaining lines are left unread.
            if (stop) return;
            continue;
        }
        const int result = handleCustomMessage(line.command, guard);
        // Any other result drops the line and goes on with the next one.
        if (result == kMessageTaken || result == kMessageStreaming) {
            if (guard) handOver(guard, result);
            return;
        }
    }
}

// The handler reads and answers from now on. An answer nobody gives must
// not hold the connection (and a descriptor of this process) for good.
void SingleApplication::handOver(QLocalSocket* connection, int result) {
    connection->setProperty(kTakenProperty, true);
    // The null slot cuts every readyRead connection to the server, which is needed because the
    // lambda has no name to disconnect by.
    if (localServer_) QObject::disconnect(connection, SIGNAL(readyRead()), localServer_, nullptr);
    // A streaming connection has no answer deadline; only kMessageTaken starts the timer.
    if (result != kMessageTaken) return;
    QPointer<QLocalSocket> guard(connection);
    QTimer::singleShot(answerTimeoutMs_, connection, [guard] {
        if (!guard || guard->state() == QLocalSocket::UnconnectedState) return;
        ORVO_LOG_WARN(kTag) << "local_endpoint_connection result=closed reason=answer_deadline";
        guard->abort();
    });
}

// Returns true if the command was known, even when it had no effect. It sets stop when the caller
// must read no further from this connection.
bool SingleApplication::handleBuiltinCommand(const QByteArray& command, QLocalSocket* connection, bool& stop) {
    if (command == "activate" || command == "1") {
        // While suppressed, the command still counts as handled and does not reach
        // handleCustomMessage.
        if (!isActivationSuppressed()) activateMainWindow();
        return true;
    }
    if (command == "0") return true;
    if (command == "quit") {
        stop = true;
        onQuitRequested();
        return true;
    }
    if (command == "ping") {
        if (connection) {
            // The answer carries no line feed, unlike the commands.
            connection->write("pong");
            connection->flush();
        }
        return true;
    }
    if (command == "close_channel") {
        stopLocalServer();
        stop = true;
        return true;
    }
    return false;
}

}  // namespace client_ui::application
