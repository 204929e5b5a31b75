#include "client_ui/shell/variants/mainline/application/lifecycle/service_control_request.h"

#include <QLocalSocket>
#include <QTimer>

#include "utils/log/log_line.h"

namespace client_ui::mainline {
namespace {

constexpr const char* kTag = "Client.Core";

}  // namespace

ServiceControlRequest* ServiceControlRequest::send(bool start, QObject* parent, const QString& socketPath,
                                                   int budgetMs) {
    auto* request = new ServiceControlRequest(start, budgetMs > 0 ? budgetMs : (start ? kStartBudgetMs : kStopBudgetMs),
                                              parent);
    request->begin(socketPath);
    return request;
}

ServiceControlRequest::ServiceControlRequest(bool start, int budgetMs, QObject* parent)
    : QObject(parent), start_(start), budgetMs_(budgetMs) {}

void ServiceControlRequest::begin(const QString& socketPath) {
    ORVO_LOG_INFO(kTag) << "MarrowApplication controlServerProcess, bStart:" << start_;
    clock_.start();
    socket_ = new QLocalSocket(this);
    budget_ = new QTimer(this);
    budget_->setSingleShot(true);
    connect(budget_, &QTimer::timeout, this, &ServiceControlRequest::onBudgetSpent);
    connect(socket_, &QLocalSocket::connected, this, &ServiceControlRequest::onConnected);
    connect(socket_, &QLocalSocket::readyRead, this, &ServiceControlRequest::onReadable);
    connect(socket_, &QLocalSocket::errorOccurred, this, &ServiceControlRequest::onSocketError);
    connect(socket_, &QLocalSocket::disconnected, this, &ServiceControlRequest::onReadable);
    budget_->start(budgetMs_);
    // Queued: a refused connection reports at once, and the caller connects
    // to `finished` after send has returned.
    QMetaObject::invokeMethod(
        this, [this, socketPath] { socket_->connectToServer(socketPath, QIODevice::ReadWrite); },
        Qt::QueuedConnection);
}

void ServiceControlRequest::onConnected() {
    connected_ = true;
    socket_->write(start_ ? "133\n" : "132\n");
}

void ServiceControlRequest::onReadable() {
    if (done_ || !socket_->canReadLine()) {
        if (!done_ && socket_->state() == QLocalSocket::UnconnectedState && connected_) onSocketError();
        return;
    }
    if (socket_->readLine() == "OK\n") return finish(true);
    ORVO_LOG_WARN(kTag) << "client_service_control result=rejected_or_timeout control=" << (start_ ? 133 : 132)
                        << " action=continue_client";
    finish(false);
}

void ServiceControlRequest::onSocketError() {
    if (done_) return;
    if (socket_->canReadLine()) return onReadable();
    if (!connected_) {
        ORVO_LOG_WARN(kTag) << "client_service_control result=failed stage=connect code="
                            << static_cast<int>(socket_->error()) << " action=continue_client";
    } else {
        ORVO_LOG_WARN(kTag) << "client_service_control result=rejected_or_timeout control=" << (start_ ? 133 : 132)
                            << " action=continue_client";
    }
    finish(false);
}

void ServiceControlRequest::onBudgetSpent() {
    if (done_) return;
    if (!connected_) {
        ORVO_LOG_WARN(kTag) << "client_service_control result=failed stage=connect code="
                            << static_cast<int>(QLocalSocket::SocketTimeoutError) << " action=continue_client";
    } else if (socket_->bytesToWrite() > 0) {
        ORVO_LOG_WARN(kTag) << "client_service_control result=failed stage=send action=continue_client";
    } else {
        ORVO_LOG_WARN(kTag) << "client_service_control result=rejected_or_timeout control=" << (start_ ? 133 : 132)
                            << " action=continue_client";
    }
    finish(false);
}

void ServiceControlRequest::finish(bool accepted) {
    if (done_) return;
    done_ = true;
    budget_->stop();
    socket_->abort();
    Q_EMIT finished(accepted);
    deleteLater();
}

}  // namespace client_ui::mainline
