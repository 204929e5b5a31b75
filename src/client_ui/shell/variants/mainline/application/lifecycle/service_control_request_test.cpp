// The start request to the service's control socket, against real local
// sockets: a service that accepts, one that refuses, one that never answers
// and none at all. The event loop keeps running while each waits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <optional>

#include "client_ui/shell/variants/mainline/application/lifecycle/service_control_request.h"
#include "tests/support/temp_dir.h"

namespace client_ui::mainline {
namespace {

enum class Service { kAnswersOk, kRefuses, kSilent, kAbsent };

struct Outcome {
    std::optional<bool> accepted;
    bool answeredInSend = false;
    bool loopRanWhileWaiting = false;
    QByteArray received;
};

Outcome run(Service kind, int budgetMs) {
    orvo_test::TempDir dir("orvo-control-");
    const QString path = QString::fromStdString((dir.path() / "control.sock").string());
    QLocalServer server;
    QLocalSocket* peer = nullptr;
    Outcome outcome;
    if (kind != Service::kAbsent) {
        EXPECT_TRUE(server.listen(path));
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QLocalSocket::readyRead, [&] {
                outcome.received += peer->readAll();
                if (!outcome.received.endsWith('\n')) return;
                if (kind == Service::kAnswersOk) peer->write("OK\n");
                if (kind == Service::kRefuses) peer->write("ERR\n");
            });
        });
    }
    auto* request = ServiceControlRequest::send(true, nullptr, path, budgetMs);
    QObject::connect(request, &ServiceControlRequest::finished, [&](bool accepted) { outcome.accepted = accepted; });
    outcome.answeredInSend = outcome.accepted.has_value();
    // A timer due long before the budget runs while a silent service is
    // waited for: the wait is the event loop's, not a blocking one.
    QTimer::singleShot(budgetMs / 8, [&] { outcome.loopRanWhileWaiting = !outcome.accepted.has_value(); });
    QDeadlineTimer deadline(budgetMs + 5000);
    while (!outcome.accepted && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return outcome;
}

TEST(ServiceControlRequest, AnswersArriveOnTheEventLoopWithinTheBudget) {
    struct Case {
        const char* what;
        Service kind;
        bool accepted;
    };
    for (const Case& c : {Case{"OK", Service::kAnswersOk, true}, Case{"refused", Service::kRefuses, false},
                          Case{"silent", Service::kSilent, false}, Case{"no service", Service::kAbsent, false}}) {
        const Outcome outcome = run(c.kind, 400);
        ASSERT_TRUE(outcome.accepted.has_value()) << c.what << ": no answer within the budget";
        EXPECT_EQ(*outcome.accepted, c.accepted) << c.what;
        EXPECT_FALSE(outcome.answeredInSend) << c.what;
        if (c.kind == Service::kSilent) { EXPECT_TRUE(outcome.loopRanWhileWaiting); }
        if (c.kind != Service::kAbsent) { EXPECT_EQ(outcome.received, QByteArray("133\n")) << c.what; }
    }
}

}  // namespace
}  // namespace client_ui::mainline
