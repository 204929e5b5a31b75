#include "apps/client/service_handshake.h"

#include <QLocalSocket>
#include <QString>
#include <QTimer>

#include "utils/log/log_line.h"

namespace client_app {
namespace {

constexpr const char* kTag = "Client.Core";
constexpr int kReplyTimeoutMs = 5000;

}  // namespace

void startServiceHandshake(QLocalSocket& socket, QTimer& timer, const QString& socketPath) {
    timer.setSingleShot(true);
    timer.setInterval(kReplyTimeoutMs);
    QObject::connect(&timer, &QTimer::timeout, &socket, [&socket] {
        socket.abort();
        ORVO_LOG_WARN(kTag) << "client_service_request result=failed reason=timeout action=continue_client";
    });
    QObject::connect(&socket, &QLocalSocket::connected, &socket, [&socket] { socket.write("ENSURE\n"); });
    QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [&socket, &timer] {
        if (!socket.canReadLine()) return;
        timer.stop();
        if (socket.readLine() == "OK\n") {
            ORVO_LOG_INFO(kTag) << "client_service_request result=accepted";
        } else {
            ORVO_LOG_WARN(kTag) << "client_service_request result=rejected action=continue_client";
        }
        socket.disconnectFromServer();
    });
    QObject::connect(&socket, &QLocalSocket::errorOccurred, &socket, [&timer](QLocalSocket::LocalSocketError code) {
        if (!timer.isActive()) return;
        timer.stop();
        ORVO_LOG_WARN(kTag) << "client_service_request result=failed code=" << static_cast<int>(code)
                            << " action=continue_client";
    });
    timer.start();
    socket.connectToServer(socketPath, QIODevice::ReadWrite);
}

}  // namespace client_app
