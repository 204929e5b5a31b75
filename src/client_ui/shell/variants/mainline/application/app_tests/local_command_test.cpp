// A line orvo-cli sends the running client reaches the application's own
// command handler, made the first time a line comes, over a real local
// connection.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include "client_ui/shell/variants/mainline/application/application.h"
#include "client_ui/shell/variants/mainline/application/command/local_command_handler.h"
#include "tests/support/temp_dir.h"

namespace client_ui::mainline {
namespace {

class LocalCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = MarrowApplication::instance();
        ASSERT_NE(app_, nullptr);
        ASSERT_TRUE(server_.listen(QString::fromStdString((dir_ / "endpoint").string())));
        client_.connectToServer(server_.fullServerName());
        ASSERT_TRUE(server_.waitForNewConnection(5000));
        connection_ = server_.nextPendingConnection();
        ASSERT_TRUE(client_.waitForConnected(5000));
    }

    // What the client receives for one line, once the answer has come.
    QByteArray ask(const QByteArray& line) {
        lastResult_ = app_->handleCustomMessage(line, connection_);
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000 && answer.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            client_.waitForReadyRead(20);
            answer += client_.readAll();
        }
        return answer;
    }

    MarrowApplication* app_ = nullptr;
    orvo_test::TempDir dir_;
    QLocalServer server_;
    QLocalSocket client_;
    QLocalSocket* connection_ = nullptr;
    int lastResult_ = NotHandled;
};

TEST_F(LocalCommandTest, TheClientAnswersACommandLine) {
    EXPECT_EQ(ask("cmd:echo_json:{\"message\":\"hi\"}"), "resp:hi");
    EXPECT_EQ(lastResult_, Taken) << "the connection stays with the endpoint for its next line";
    EXPECT_EQ(ask("cmd:no_such_command"), "resp:error:Command not supported on this platform");
    EXPECT_EQ(lastResult_, Handled);
    EXPECT_EQ(app_->handleCustomMessage("cmd:echo_json:{}", nullptr), NotHandled) << "no connection, no answer";
}

}  // namespace
}  // namespace client_ui::mainline
