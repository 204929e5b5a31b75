#include "apps/client/service_handshake.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_test_util.h"

namespace client_app {
namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "service_handshake_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

// The service's side: answers the first line with `reply`, and keeps what it
// received.
class ServiceStandIn {
public:
    ServiceStandIn(const QString& path, QByteArray reply) : reply_(std::move(reply)) {
        QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] {
            QLocalSocket* client = server_.nextPendingConnection();
            QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
                if (!client->canReadLine()) return;
                received_ = client->readLine();
                client->write(reply_);
            });
        });
        server_.listen(path);
    }
    const QByteArray& received() const { return received_; }

private:
    QLocalServer server_;
    QByteArray reply_;
    QByteArray received_;
};

std::string firstRequestLine(const std::string& logged) {
    const size_t start = logged.find("client_service_request ");
    if (start == std::string::npos) return {};
    return logged.substr(start, logged.find(" (@", start) - start);
}

TEST(ServiceHandshakeTest, AnswerOrMissingServiceIsLoggedAsSoonAsKnown) {
    ensureApplication();
    struct Case {
        std::optional<QByteArray> reply;  // none: no service listens
        std::string logged;
    };
    const Case cases[] = {
        {QByteArray("OK\n"), "client_service_request result=accepted"},
        {QByteArray("BUSY\n"), "client_service_request result=rejected action=continue_client"},
        {std::nullopt, "client_service_request result=failed code=2 action=continue_client"},
    };
    for (const Case& c : cases) {
        orvo_test::TempDir dir;
        const QString path = QString::fromStdString((dir.path() / "control.sock").string());
        std::optional<ServiceStandIn> service;
        if (c.reply) service.emplace(path, *c.reply);
        orvo_test::StderrCapture capture;
        QLocalSocket socket;
        QTimer timer;
        startServiceHandshake(socket, timer, path);
        // Waits past the 5 s reply timer, so that a failure it reported
        // instead shows as its timeout line.
        EXPECT_TRUE(orvo_test::waitFor(
            [&] {
                QCoreApplication::processEvents();
                return !firstRequestLine(capture.text()).empty();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(firstRequestLine(capture.finish()), c.logged);
        if (service) {
            EXPECT_EQ(service->received(), "ENSURE\n") << c.logged;
        }
    }
}

}  // namespace
}  // namespace client_app
