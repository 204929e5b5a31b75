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

enum class Service { kAnswersOk, kRefuses, kSilent, kAbsent, kHangsUp, kOkWithoutLineEnd, kOkay, kOkInTwoWrites,
                     kOkThenHangUp };

struct Outcome {
    std::optional<bool> accepted;
    bool answeredInSend = false;
    bool loopRanWhileWaiting = false;
    QByteArray received;
};

Outcome run(Service kind, int budgetMs, bool start = true) {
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
                if (kind == Service::kOkay) peer->write("OKAY\n");
                if (kind == Service::kOkWithoutLineEnd) peer->write("OK");
                if (kind == Service::kOkThenHangUp) peer->write("OK\n");
                if (kind == Service::kOkInTwoWrites) {
                    peer->write("O");
                    peer->flush();
                    QTimer::singleShot(50, peer, [&] { peer->write("K\n"); });
                }
                if (kind == Service::kHangsUp || kind == Service::kOkWithoutLineEnd || kind == Service::kOkThenHangUp) {
                    peer->flush();
                    peer->disconnectFromServer();
                }
            });
        });
    }
    // Whatever captures this frame is bound to it: the probe below is due
    // long after a quick answer and must not fire into a later test.
    QObject frame;
    auto* request = ServiceControlRequest::send(start, nullptr, path, budgetMs);
    QObject::connect(request, &ServiceControlRequest::finished, &frame,
                     [&](bool accepted) { outcome.accepted = accepted; });
    outcome.answeredInSend = outcome.accepted.has_value();
    // A timer due long before the budget runs while a silent service is
    // waited for: the wait is the event loop's, not a blocking one.
    QTimer::singleShot(budgetMs / 8, &frame, [&] { outcome.loopRanWhileWaiting = !outcome.accepted.has_value(); });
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
    // No budget given takes the request's own: the service is waited for.
    const Outcome byDefault = run(Service::kAnswersOk, 0);
    ASSERT_TRUE(byDefault.accepted.has_value());
    EXPECT_TRUE(*byDefault.accepted);
}

// Only a whole "OK" line accepts; a service that hangs up answers no. The
// stop request is a line of its own.
TEST(ServiceControlRequest, OnlyAWholeOkLineAcceptsAndStopIsItsOwnRequest) {
    struct Case {
        const char* what;
        Service kind;
        bool start;
        bool accepted;
        const char* sent;
    };
    for (const Case& c : {Case{"stop, OK", Service::kAnswersOk, false, true, "132\n"},
                          Case{"stop, refused", Service::kRefuses, false, false, "132\n"},
                          Case{"a longer word", Service::kOkay, true, false, "133\n"},
                          Case{"OK without its line end", Service::kOkWithoutLineEnd, true, false, "133\n"},
                          Case{"hung up", Service::kHangsUp, true, false, "133\n"},
                          Case{"OK in two writes", Service::kOkInTwoWrites, true, true, "133\n"},
                          Case{"OK, then hung up", Service::kOkThenHangUp, true, true, "133\n"}}) {
        // A budget far past any answer: a hang-up must end the wait itself.
        const Outcome outcome = run(c.kind, 20000, c.start);
        ASSERT_TRUE(outcome.accepted.has_value()) << c.what << ": no answer";
        EXPECT_EQ(*outcome.accepted, c.accepted) << c.what;
        EXPECT_EQ(outcome.received, QByteArray(c.sent)) << c.what;
    }
}

}  // namespace
}  // namespace client_ui::mainline
