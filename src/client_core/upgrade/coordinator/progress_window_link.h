#pragma once

// The link to the separate upgrade progress window: starts an instance of
// the user unit "orvo-upgrade-progress@<id>:<version>.service" through the
// systemd user manager, waits for the window to connect back to a local
// server of this user and say "READY", then sends it one-line messages
// ("downloading", "DOWNLOAD ...", "PACKAGE ...", "failed-download", "OK",
// "ERROR") and hears its "RETRY" requests. A unit whose window never said
// "READY" is stopped again; a connected window is only told and let go.
//
// Threading: GUI thread only; ensureWindow blocks for at most about 13 s.

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "client_core/upgrade/model/upgrade_check_model.h"

class QLocalServer;
class QLocalSocket;
class QObject;

namespace client_core::upgrade {

// "PACKAGE " and the Base64 of {"change_logs","md5","package_path"}, with its line end.
QByteArray packageInfoLine(const UpgradeCheckInfo& info, const QString& packagePath);

class ProgressWindowLink {
public:
    // `systemctl` runs the unit; `context` parents the connected socket.
    ProgressWindowLink(std::string systemctl, QObject* context);
    ~ProgressWindowLink();
    ProgressWindowLink(const ProgressWindowLink&) = delete;
    ProgressWindowLink& operator=(const ProgressWindowLink&) = delete;

    void setRetryHandler(std::function<void()> handler) { onRetry_ = std::move(handler); }
    void setDisconnectedHandler(std::function<void()> handler) { onDisconnected_ = std::move(handler); }

    // A connected window showing `version`; false when none could be had.
    bool ensureWindow(const std::string& version);
    bool isConnected() const;
    // Writes the line (with its end) and flushes; false without a window.
    bool send(const QByteArray& line);
    // "OK": the window is let go after the line was written.
    void finishWithOk();
    // "ERROR" to a connected window, which is let go.
    void close();
    const QString& progressId() const { return progressId_; }

private:
    bool startUnit(const QString& unit);
    void stopUnit(const QString& unit);
    bool awaitReady(const QString& unit);
    void onReadyRead();
    void onSocketDisconnected(QLocalSocket* socket);

    std::string systemctl_;
    QObject* context_;
    std::unique_ptr<QLocalServer> server_;
    QPointer<QLocalSocket> socket_;
    QString progressId_;
    std::function<void()> onRetry_;
    std::function<void()> onDisconnected_;
};

}  // namespace client_core::upgrade
