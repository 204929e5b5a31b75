/*
 * Opens a progress window in another process and exchanges newline-ended text with it over a local
 * socket. ensureWindow() reuses a connected window, or else listens under a fresh name, starts the
 * unit that carries this name and blocks until the greeting; a failure after listening stops the
 * unit again. From then on the event loop drives the link through onReadyRead() and
 * onSocketDisconnected(). socket_ marks the current window: finishWithOk() and close() clear it
 * before they disconnect, so a window on its way out no longer counts as connected.
 */
#include "client_core/upgrade/coordinator/progress_window_link.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include "utils/log/log.h"
#include "utils/string/version.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "";
constexpr int kSystemctlTimeoutMs = 3000;
// Applies twice in awaitReady(): to the connection, then afresh to the greeting.
constexpr int kHandshakeTimeoutMs = 5000;
// The most bytes one readLine() returns; a longer line arrives in pieces.
constexpr qint64 kLineLimit = 128;

// Stops the unit when the handshake did not complete.
class UnitCleanup {
public:
    explicit UnitCleanup(std::function<void()> stop) : stop_(std::move(stop)) {}
    // Runs on each way out of the scope unless disarm() came first.
    ~UnitCleanup() {
        if (stop_) stop_();
    }
    void disarm() { stop_ = nullptr; }

private:
    std::function<void()> stop_;
};

}  // namespace

QByteArray packageInfoLine(const UpgradeCheckInfo& info, const QString& packagePath) {
    QJsonArray changeLogs;
    for (const std::string& line : info.changeLogs) changeLogs.append(QString::fromStdString(line));
    const QJsonObject object{
        {"package_path", packagePath}, {"md5", QString::fromStdString(info.md5)}, {"change_logs", changeLogs}};
    // Base64 output has no line breaks, so whatever the change logs contain, the appended line end
    // is the only one.
    return "PACKAGE " + QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64() + "\n";
}

ProgressWindowLink::ProgressWindowLink(std::string systemctl, QObject* context)
    : systemctl_(std::move(systemctl)), context_(context), server_(std::make_unique<QLocalServer>()) {}

ProgressWindowLink::~ProgressWindowLink() {
    if (socket_) {
        // Dropping the signal connections first keeps abort() from calling onSocketDisconnected()
        // on a link that is being destroyed.
        socket_->disconnect();
        socket_->abort();
        delete socket_.data();
    }
}

bool ProgressWindowLink::isConnected() const { return socket_ && socket_->state() == QLocalSocket::ConnectedState; }

bool ProgressWindowLink::send(const QByteArray& line) {
    if (!isConnected()) return false;
    socket_->write(line);
    // write() only queues the bytes; flush() hands over what it can without waiting for the event
    // loop.
    socket_->flush();
    return true;
}

bool ProgressWindowLink::ensureWindow(const std::string& version) {
    // The version becomes part of a unit name and of a text line, so anything else is refused
    // before a process is started.
    if (!utils::string::isVersionString(version, true)) {
        ORVO_LOG_WARN(kTag) << "upgrade_progress_launch result=failed reason=invalid_version";
        return false;
    }
    if (isConnected()) return send("VERSION " + QByteArray::fromStdString(version) + "\n");
    // After a failed greeting the server is still listening, and listen() would refuse to start
    // again.
    server_->close();
    // 32 hex digits without braces or dashes. A new one per attempt keeps a late window of an
    // earlier attempt from reaching this server.
    progressId_ = QUuid::createUuid().toString(QUuid::Id128);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Must precede the unit's start, or the window could try to connect before the server exists.
    if (!server_->listen("orvo-upgrade-progress-" + progressId_)) {
        ORVO_LOG_ERROR(kTag) << "upgrade_progress_ready result=failed stage=listen code="
                             << static_cast<int>(server_->serverError());
        return false;
    }
    const QString unit = "orvo-upgrade-progress@" + progressId_ + ":" + QString::fromStdString(version) + ".service";
    // Armed before the start, because a systemctl that failed or timed out may still have brought
    // a window up.
    UnitCleanup cleanup([this, unit] { stopUnit(unit); });
    if (!startUnit(unit) || !awaitReady(unit)) return false;
    cleanup.disarm();
    return true;
}

bool ProgressWindowLink::startUnit(const QString& unit) {
    QProcess systemctl;
    systemctl.start(QString::fromStdString(systemctl_), {"--user", "start", unit});
    // False on a timeout and also when the program could not be started at all.
    if (!systemctl.waitForFinished(kSystemctlTimeoutMs)) {
        systemctl.kill();
        systemctl.waitForFinished(1000);
        ORVO_LOG_WARN(kTag) << "upgrade_progress_launch result=failed stage=systemd_start code="
                            << static_cast<int>(systemctl.error());
        return false;
    }
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0) {
        ORVO_LOG_WARN(kTag) << "upgrade_progress_launch result=failed stage=systemd_result code="
                            << systemctl.exitCode();
        return false;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_progress_launch result=started unit=" << unit.toStdString();
    return true;
}

bool ProgressWindowLink::awaitReady(const QString& unit) {
    const std::string name = unit.toStdString();
    if (!server_->waitForNewConnection(kHandshakeTimeoutMs)) {
        ORVO_LOG_ERROR(kTag) << "upgrade_progress_ready result=failed stage=connect unit=" << name
                             << " code=" << static_cast<int>(server_->serverError());
        return false;
    }
    // Owned here until the greeting is accepted, so each early return deletes the socket and
    // thereby hangs up.
    std::unique_ptr<QLocalSocket> socket(server_->nextPendingConnection());
    if (!socket) {
        ORVO_LOG_ERROR(kTag) << "upgrade_progress_ready result=failed stage=accept unit=" << name;
        return false;
    }
    socket->setParent(nullptr);
    QElapsedTimer stopwatch;
    stopwatch.start();
    // The greeting may come in pieces, so the limit covers the whole line: after 2000 ms of
    // waiting, 3000 ms are left. Text without a line end does not leave this loop successfully.
    while (!socket->canReadLine()) {
        const qint64 left = kHandshakeTimeoutMs - stopwatch.elapsed();
        if (left <= 0 || !socket->waitForReadyRead(static_cast<int>(left))) {
            ORVO_LOG_ERROR(kTag) << "upgrade_progress_ready result=failed stage=read unit=" << name
                                 << " code=" << static_cast<int>(socket->error());
            return false;
        }
    }
    if (socket->readLine(kLineLimit) != "READY\n") {
        ORVO_LOG_ERROR(kTag) << "upgrade_progress_ready result=failed stage=response unit=" << name;
        return false;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_progress_ready result=success unit=" << name;
    // Ownership passes to context_; socket_ is a QPointer and turns null if the socket is deleted
    // elsewhere.
    QLocalSocket* window = socket.release();
    window->setParent(context_);
    socket_ = window;
    // Connected only after the blocking reads, so the greeting never reaches onReadyRead().
    QObject::connect(window, &QLocalSocket::readyRead, context_, [this] { onReadyRead(); });
    QObject::connect(window, &QLocalSocket::disconnected, context_, [this, window] { onSocketDisconnected(window); });
    server_->close();
    // Lines that came with the greeting raise no further readyRead.
    if (window->bytesAvailable() > 0) QTimer::singleShot(0, context_, [this] { onReadyRead(); });
    return true;
}

// Best effort: a failure is logged and not reported to the caller.
void ProgressWindowLink::stopUnit(const QString& unit) {
    QProcess systemctl;
    systemctl.start(QString::fromStdString(systemctl_), {"--user", "stop", unit});
    if (!systemctl.waitForFinished(kSystemctlTimeoutMs)) {
        systemctl.kill();
        systemctl.waitForFinished(1000);
        ORVO_LOG_WARN(kTag) << "upgrade_progress_cleanup result=failed reason=timeout unit=" << unit.toStdString();
        return;
    }
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0) {
        ORVO_LOG_WARN(kTag) << "upgrade_progress_cleanup result=failed code=" << systemctl.exitCode()
                            << " unit=" << unit.toStdString();
    }
}

void ProgressWindowLink::onReadyRead() {
    if (!socket_) return;
    // One signal can stand for several lines, and socket_ is tested again each time because the
    // retry handler may have closed the link.
    while (socket_ && socket_->canReadLine()) {
        if (socket_->readLine(kLineLimit) == "RETRY\n" && onRetry_) onRetry_();
    }
}

void ProgressWindowLink::onSocketDisconnected(QLocalSocket* socket) {
    // The socket may be one that was already let go, in which case a newer window in socket_ must
    // stay. It is deleted later because its own signal is still running.
    if (socket_ == socket) socket_.clear();
    socket->deleteLater();
    if (onDisconnected_) onDisconnected_();
}

void ProgressWindowLink::finishWithOk() {
    if (!isConnected()) return;
    QLocalSocket* window = socket_;
    // From here isConnected() is false, so a second call sends no second "OK". The socket itself
    // lives on until its disconnected signal.
    socket_.clear();
    window->write("OK\n");
    window->waitForBytesWritten(1000);
    window->disconnectFromServer();
}

void ProgressWindowLink::close() {
    // Also ends the listening left over from a failed attempt, even if there is no window to tell.
    server_->close();
    if (!socket_) return;
    QLocalSocket* window = socket_;
    socket_.clear();
    window->write("ERROR\n");
    window->waitForBytesWritten(1000);
    window->disconnectFromServer();
}

}  // namespace client_core::upgrade
