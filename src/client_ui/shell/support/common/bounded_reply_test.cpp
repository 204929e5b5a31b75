#include "client_ui/shell/support/common/bounded_reply.h"
#include "tests/support/offscreen_fuzz_application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace client_ui::common {
namespace {

constexpr qint64 kCap = 1000;

// Runs the event loop until `done` holds or ten seconds passed.
bool spinUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// An HTTP server on 127.0.0.1 that answers each request with `response` and
// then either closes the connection or holds it open with nothing more to
// send, so that only an abort can end such a reply.
class ScriptedServer {
public:
    ScriptedServer(QByteArray response, bool holdOpen) : response_(std::move(response)), holdOpen_(holdOpen) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                request_ += socket->readAll();
                if (!request_.contains("\r\n\r\n") || answered_) return;
                answered_ = true;
                socket->write(response_);
                if (drip_) startDrip(socket);
                else if (lateBody_ >= 0) startLateBody(socket);
                else if (!holdOpen_) socket->disconnectFromHost();
            });
        });
        listening_ = server_.listen(QHostAddress::LocalHost);
    }

    // After the response, a hundred more body bytes every ten milliseconds
    // for as long as the client stays.
    void dripBody() { drip_ = true; }

    // After the response, `bytes` more body bytes in one piece once Qt's
    // hold on progress signals after the headers (150 ms) has passed, then
    // `tail` bytes more a moment later, inside the next hold, then closes
    // unless held open.
    void sendBodyLate(qint64 bytes, qint64 tail = 0) {
        lateBody_ = bytes;
        lateTail_ = tail;
    }

    bool listening() const { return listening_; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/picture.png").arg(server_.serverPort())); }
    const QByteArray& request() const { return request_; }

private:
    static void startDrip(QTcpSocket* socket) {
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(100, 'd')); });
        timer->start(10);
    }

    void startLateBody(QTcpSocket* socket) {
        QTimer::singleShot(400, socket, [this, socket] {
            socket->write(QByteArray(static_cast<int>(lateBody_), 'l'));
            QTimer::singleShot(30, socket, [this, socket] {
                socket->write(QByteArray(static_cast<int>(lateTail_), 't'));
                if (!holdOpen_) socket->disconnectFromHost();
            });
        });
    }

    QTcpServer server_;
    QByteArray response_;
    QByteArray request_;
    bool holdOpen_ = false;
    bool answered_ = false;
    bool drip_ = false;
    qint64 lateBody_ = -1;
    qint64 lateTail_ = 0;
    bool listening_ = false;
};

QByteArray response(std::optional<qint64> announced, qint64 bodyBytes, const QByteArray& extraHeaders = {}) {
    QByteArray text = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n" + extraHeaders;
    if (announced) text += "Content-Length: " + QByteArray::number(*announced) + "\r\n";
    else text += "Connection: close\r\n";
    return text + "\r\n" + QByteArray(static_cast<int>(bodyBytes), 'p');
}

class BoundedReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        orvo_test::ensureOffscreenApplication("orvo_shell_support_tests");
        manager_ = std::make_unique<QNetworkAccessManager>();
    }
    void TearDown() override { manager_.reset(); }

    // GETs the server's picture through getBounded and waits for the end.
    QNetworkReply* fetch(const ScriptedServer& server) {
        QNetworkReply* reply = getBounded(manager_.get(), QNetworkRequest(server.url()), kCap);
        reply->setParent(manager_.get());
        spinUntil([reply] { return reply->isFinished(); });
        return reply;
    }

    std::unique_ptr<QNetworkAccessManager> manager_;
};

// Whether a body is whole or aborted turns on the cap itself: a body of
// exactly the cap arrives, one byte more is aborted, whether its length is
// announced or only counted as it comes. The aborted bodies are held open
// by the server, so only the cap can end them.
TEST_F(BoundedReplyTest, ABodyUpToTheCapArrivesAndOneByteMoreIsAborted) {
    struct Row {
        const char* name;
        std::optional<qint64> announced;
        qint64 sent;
        bool holdOpen;
        bool tooLarge;
    };
    const Row rows[] = {
        {"announced, at the cap", kCap, kCap, false, false},
        {"announced, one past the cap, headers only", kCap + 1, 0, true, true},
        {"announced, one past the cap, part sent", kCap + 1, 10, true, true},
        {"unannounced, at the cap", std::nullopt, kCap, false, false},
        {"unannounced, one past the cap", std::nullopt, kCap + 1, true, true},
        {"unannounced, far past the cap", std::nullopt, 20 * kCap, true, true},
        {"unannounced, far past the cap, then closed", std::nullopt, 20 * kCap, false, true},
        {"empty", 0, 0, false, false},
    };
    for (const Row& row : rows) {
        ScriptedServer server(response(row.announced, row.sent), row.holdOpen);
        ASSERT_TRUE(server.listening());
        QNetworkReply* reply = fetch(server);
        EXPECT_TRUE(reply->isFinished()) << row.name;
        if (!reply->isFinished()) continue;
        EXPECT_EQ(bodyTooLarge(reply), row.tooLarge) << row.name;
        if (row.tooLarge) {
            EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError) << row.name;
        } else {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << row.name;
            EXPECT_EQ(reply->readAll().size(), row.sent) << row.name;
        }
    }
}

// The cap counts the bytes on the wire: the request asks for them as they
// are, and an encoded body reaches the caller undecoded.
TEST_F(BoundedReplyTest, TheRequestAsksForTheIdentityEncodingAndGetsTheBytesAsSent) {
    ScriptedServer server(response(12, 12, "Content-Encoding: gzip\r\n"), false);
    ASSERT_TRUE(server.listening());
    QNetworkReply* reply = fetch(server);
    ASSERT_TRUE(reply->isFinished());
    EXPECT_TRUE(server.request().toLower().contains("\r\naccept-encoding: identity\r\n")) << server.request().constData();
    EXPECT_FALSE(bodyTooLarge(reply));
    EXPECT_EQ(reply->readAll(), QByteArray(12, 'p'));
}

// A reply that failed for another reason is no reply too large; one that
// already finished whole when it came to be watched stays whole.
TEST_F(BoundedReplyTest, OnlyTheCapsOwnAbortCountsAsTooLarge) {
    ScriptedServer cut(response(500, 100), false);
    ASSERT_TRUE(cut.listening());
    QNetworkReply* failed = fetch(cut);
    ASSERT_TRUE(failed->isFinished());
    EXPECT_NE(failed->error(), QNetworkReply::NoError);
    EXPECT_FALSE(bodyTooLarge(failed));

    ScriptedServer big(response(3 * kCap, 3 * kCap), false);
    ASSERT_TRUE(big.listening());
    QNetworkReply* whole = manager_->get(QNetworkRequest(big.url()));
    ASSERT_TRUE(spinUntil([whole] { return whole->isFinished(); }));
    limitReplyBody(whole, kCap);
    EXPECT_FALSE(bodyTooLarge(whole));
    EXPECT_EQ(whole->readAll().size(), 3 * kCap);

    limitReplyBody(nullptr, kCap);
    EXPECT_FALSE(bodyTooLarge(nullptr));
}

// A caller that takes the body as it comes holds little at any moment; the
// cap still counts every byte received.
TEST_F(BoundedReplyTest, ACallerReadingAlongIsHeldToTheCapToo) {
    ScriptedServer server(response(std::nullopt, 0), true);
    server.dripBody();
    ASSERT_TRUE(server.listening());
    QNetworkRequest request(server.url());
    QNetworkReply* reply = manager_->get(request);
    qint64 taken = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &taken] { taken += reply->readAll().size(); });
    limitReplyBody(reply, kCap);
    ASSERT_TRUE(spinUntil([reply] { return reply->isFinished(); }));
    EXPECT_TRUE(bodyTooLarge(reply));
    EXPECT_GT(taken, 0);
}

// A caller that drains each piece leaves only the count of bytes received
// to see the body: exactly the cap arrives whole, one byte more is aborted
// (held open by the server, so only the cap can end it). A last byte that
// comes inside Qt's hold on progress signals and is followed by the close
// is first counted as the reply finishes, and still marks it too large.
TEST_F(BoundedReplyTest, ACallerReadingAlongGetsTheCapAndIsAbortedOneBytePast) {
    const struct {
        const char* name;
        qint64 body;
        qint64 tail;
        bool tooLarge;
        bool holdOpen;
    } rows[] = {{"at the cap", kCap, 0, false, false},
                {"one past the cap", kCap + 1, 0, true, true},
                {"the cap, one byte more inside the hold, then closed", kCap, 1, true, false}};
    for (const auto& row : rows) {
        ScriptedServer server(response(std::nullopt, 0), row.holdOpen);
        server.sendBodyLate(row.body, row.tail);
        ASSERT_TRUE(server.listening());
        QNetworkReply* reply = manager_->get(QNetworkRequest(server.url()));
        reply->setParent(manager_.get());
        qint64 taken = 0;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &taken] { taken += reply->readAll().size(); });
        limitReplyBody(reply, kCap);
        ASSERT_TRUE(spinUntil([reply] { return reply->isFinished(); })) << row.name;
        EXPECT_EQ(bodyTooLarge(reply), row.tooLarge) << row.name;
        if (!row.tooLarge) {
            EXPECT_EQ(reply->error(), QNetworkReply::NoError) << row.name;
            EXPECT_EQ(taken, kCap) << row.name;
        }
    }
}

// Watching starts late: a reply whose announced length is already past the
// cap when limitReplyBody comes is aborted then, with no further signal.
TEST_F(BoundedReplyTest, AReplyAlreadyPastTheCapIsAbortedAtOnce) {
    ScriptedServer server(response(kCap + 1, 10), true);
    ASSERT_TRUE(server.listening());
    QNetworkReply* reply = manager_->get(QNetworkRequest(server.url()));
    bool wasTooLarge = false;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &wasTooLarge] {
        // The first signal of the reply: limitReplyBody's own are not yet
        // connected, so only its check when it starts can abort.
        limitReplyBody(reply, kCap);
        wasTooLarge = bodyTooLarge(reply);
    });
    ASSERT_TRUE(spinUntil([reply] { return reply->isFinished(); }));
    EXPECT_TRUE(wasTooLarge);
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
}

}  // namespace
}  // namespace client_ui::common
