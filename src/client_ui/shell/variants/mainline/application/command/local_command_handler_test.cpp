// The local command handler on a real local connection, as orvo-cli reaches
// it, without a running client core.

#include "client_ui/shell/variants/mainline/application/command/local_command_handler.h"
#include "client_ui/shell/variants/mainline/application/command/launch_command_controller.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>

#include <string>
#include <utility>
#include <vector>

#include "shared/reporting/reporting_test_hooks.h"
#include "tests/support/temp_dir.h"
#include "utils/log/log_test_util.h"

namespace client_ui::mainline {
namespace {

class LocalCommandHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.listen(QString::fromStdString((dir_ / "endpoint").string())));
        client_.connectToServer(server_.fullServerName());
        ASSERT_TRUE(server_.waitForNewConnection(5000));
        connection_ = server_.nextPendingConnection();
        ASSERT_TRUE(client_.waitForConnected(5000));
    }

    // What the client receives for one line, once the answer has come.
    QByteArray ask(const QByteArray& line) {
        const LocalMessageResult result = handler_.handleMessage(line, connection_);
        lastResult_ = result;
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // An answer is one write; none comes for a report.
        while (clock.elapsed() < 2000 && answer.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            client_.waitForReadyRead(20);
            answer += client_.readAll();
        }
        return answer;
    }

    orvo_test::TempDir dir_;
    QLocalServer server_;
    QLocalSocket client_;
    QLocalSocket* connection_ = nullptr;
    LocalCommandHandler handler_{nullptr};
    LocalMessageResult lastResult_ = NotHandled;
};

TEST_F(LocalCommandHandlerTest, LockedClientRefusesRequestsThatOpenTheMachine) {
    handler_.setLockQuery([] { return true; });
    for (const QByteArray& line : {QByteArray("cmd:assist_allow:on"), QByteArray("cmd:assist_set_code:12345678"),
                                  QByteArray("cmd:assist_reset_code"), QByteArray("cmd:device_connect:42"),
                                  QByteArray(R"(cmd:assist_start_json:{"id":"42","code":"1234"})"),
                                  QByteArray(R"(cmd:terminal:{"device_id":"42"})")}) {
        EXPECT_EQ(ask(line), "resp:error:Client is locked") << line.constData();
    }
    EXPECT_EQ(ask("cmd:get_version").left(5), "resp:") << "other requests are still answered";
    EXPECT_NE(ask("cmd:get_version"), "resp:error:Client is locked");
}

TEST_F(LocalCommandHandlerTest, UnlockedClientPassesThemOn) {
    handler_.setLockQuery([] { return false; });
    // Each reaches the presenter, which answers it for itself.
    const std::pair<const char*, const char*> cases[] = {
        {"cmd:assist_allow:on", R"(resp:{"error":{"code":105,"message":"Remote assist settings are unavailable"}})"},
        {"cmd:assist_set_code:12345678",
         R"(resp:{"error":{"code":121,"message":"Invalid custom verification code format"}})"},
        {"cmd:assist_reset_code", R"(resp:{"error":{"code":105,"message":"Remote assist settings are unavailable"}})"},
        {"cmd:device_connect:42", R"(resp:{"error":{"code":101,"message":"User not logged in"}})"},
        {R"(cmd:assist_start_json:{"id":"42","code":"1234"})",
         R"(resp:{"error":{"code":101,"message":"User is not logged in"}})"},
    };
    for (const auto& [line, answer] : cases) {
        EXPECT_EQ(ask(line).toStdString(), answer) << line;
        EXPECT_EQ(lastResult_, Taken) << line;
    }
}

// Before any window exists nothing is locked: the request reaches the
// presenter.
TEST_F(LocalCommandHandlerTest, NoWindowsMeansNoLock) {
    EXPECT_EQ(ask("cmd:device_connect:42").toStdString(), R"(resp:{"error":{"code":101,"message":"User not logged in"}})");
    EXPECT_EQ(lastResult_, Taken);
}

// What is answered at once leaves the connection with the endpoint, which
// goes on reading it; a request whose answer may come later takes it over.
TEST_F(LocalCommandHandlerTest, OnlyRequestsAnsweredLaterTakeTheConnection) {
    EXPECT_EQ(ask("cmd:list_devices").toStdString(), R"(resp:{"devices":[]})");
    EXPECT_EQ(lastResult_, Handled);
    for (const char* line : {"cmd:no_such_command", "cmd:assist_statusx", "cmd:list_devices2"}) {
        EXPECT_EQ(ask(line), "resp:error:Command not supported on this platform") << line;
        EXPECT_EQ(lastResult_, Handled) << line;
    }
    EXPECT_EQ(ask("cmd:get_version").left(5), "resp:");
    EXPECT_EQ(lastResult_, Taken);
}

// An answer for no request waiting (never asked, or answered already) goes
// nowhere: the next answer the client reads is its own.
TEST_F(LocalCommandHandlerTest, AnswersForNoWaitingRequestAreDropped) {
    for (const uint64_t id : {uint64_t{0}, uint64_t{1}, uint64_t{1000}}) {
        client_core::cli::CliResponse stray;
        stray.requestId = id;
        stray.kind = id == 1 ? client_core::cli::CliResponseKind::Error : client_core::cli::CliResponseKind::Success;
        stray.payload = "stray";
        handler_.sendResponse(stray);
    }
    EXPECT_EQ(ask("cmd:list_devices").toStdString(), R"(resp:{"devices":[]})");
    EXPECT_EQ(ask("cmd:get_version").left(5), "resp:");
    client_core::cli::CliResponse again;
    for (uint64_t id = 0; id < 4; ++id) {
        again.requestId = id;
        again.payload = "again";
        handler_.sendResponse(again);
    }
    EXPECT_EQ(ask("cmd:list_devices").toStdString(), R"(resp:{"devices":[]})");
}

TEST_F(LocalCommandHandlerTest, UnknownCommandsAndBadPayloads) {
    EXPECT_EQ(ask("cmd:no_such_command"), "resp:error:Command not supported on this platform");
    EXPECT_EQ(ask("cmd:echo_json:{\"message\":1}"), "resp:error:Invalid command payload");
    EXPECT_EQ(ask("cmd:assist_allow:maybe"), "resp:error:assist allow expects on or off");
    EXPECT_EQ(ask("cmd:echo_json:{\"message\":\"hi\"}"), "resp:hi") << "an answer that is no error";
    EXPECT_EQ(ask("cmd:report_cli_execution:version:version"), "") << "reports are not answered";
    EXPECT_EQ(lastResult_, Handled);
    EXPECT_EQ(ask("cmd:report_cli_executions:version:version"), "resp:error:Command not supported on this platform")
        << "a longer name is no report";
    // A line that is no command and no deep link, with no client to take it.
    EXPECT_EQ(ask("zoremote://external/home?tab=assist"), "resp:error:Command not supported on this platform");
    EXPECT_EQ(lastResult_, Handled);
    EXPECT_EQ(ask("hello"), "resp:error:Command not supported on this platform");
    // A terminal request is refused with its reason before any bridge starts.
    EXPECT_EQ(ask("cmd:terminal:{"), "resp:error:Invalid terminal connect JSON");
    EXPECT_EQ(lastResult_, Handled);
    EXPECT_EQ(ask(R"(cmd:terminal:{"device_id":" "})"), "resp:error:device_id is required");
    EXPECT_EQ(ask(R"(cmd:terminal:{"device_id":"d"})"), "resp:error:Application is not logged in");
    EXPECT_EQ(lastResult_, Handled);
    // What follows a NUL is not part of the command.
    EXPECT_EQ(ask(QByteArray("cmd:terminal:{\"device_id\":\" \"}\0junk", 35)), "resp:error:device_id is required");
    EXPECT_EQ(handler_.handleMessage("cmd:echo_json:{}", nullptr), NotHandled);
}

// A usage report names a module and one of its own commands; anything else
// is dropped, and the log says why.
TEST_F(LocalCommandHandlerTest, UsageReportsNameAModuleAndOneOfItsCommands) {
    struct Case {
        const char* payload;
        const char* dropped;  // the reason logged; nullptr: reported
    };
    const Case cases[] = {
        {"version:version", nullptr},
        {"base:disable-lite-punch", nullptr},
        {"input-diag:input-diag mouse-move-aggregation", nullptr},
        {"term:term new-session", nullptr},
        {"cloudpc:cloudpc disconnect", nullptr},
        {"device:device status", nullptr},
        {"version:status", "unsupported_command"},
        {"status:version", "unsupported_command"},
        {"user:user", "unsupported_command"},
        {"lterm:lterm ls", "unsupported_command"},
        {"VERSION:version", "unsupported_command"},
        {"version", "invalid_payload"},
        {"version:version:x", "invalid_payload"},
        {"", "invalid_payload"},
    };
    for (const Case& c : cases) {
        orvo_test::StderrCapture capture;
        EXPECT_EQ(handler_.handleMessage(QByteArray("cmd:report_cli_execution:") + c.payload, connection_), Handled)
            << c.payload;
        const std::string logged = capture.finish();
        if (c.dropped) {
            EXPECT_NE(logged.find(std::string("cli_reporting result=dropped reason=") + c.dropped), std::string::npos)
                << c.payload << ": " << logged;
        } else {
            EXPECT_EQ(logged.find("cli_reporting result=dropped"), std::string::npos) << c.payload << ": " << logged;
        }
    }
}

TEST_F(LocalCommandHandlerTest, LinesOutsideTheCommandsAndTheLockPrefixes) {
    handler_.setLockQuery([] { return true; });
    // Text after a NUL is not part of the command.
    EXPECT_EQ(ask(QByteArray("cmd:assist_reset_code\0cmd:get_version", 37)), "resp:error:Client is locked");
    // Only the reset itself is the reset; a longer name is another command.
    EXPECT_EQ(ask("cmd:assist_reset_code:now"), "resp:error:Command not supported on this platform");
    // Each prefix ends at its colon.
    for (const char* line : {"cmd:device_connected", "cmd:assist_set_codes", "cmd:assist_allowed"}) {
        EXPECT_EQ(ask(line), "resp:error:Command not supported on this platform") << line;
    }
    // Neither a command nor a deep link anyone takes.
    EXPECT_EQ(ask("hello"), "resp:error:Command not supported on this platform");
    EXPECT_EQ(lastResult_, Handled);
    EXPECT_EQ(handler_.handleMessage("cmd:get_version", nullptr), NotHandled);
}

// Before the client core exists a command is answered, anything else left
// to the caller.
TEST_F(LocalCommandHandlerTest, LinesBeforeTheCoreExistAnswerCommandsOnly) {
    LaunchCommandController controller(nullptr);
    EXPECT_EQ(controller.handleLocalSocketPayload("hello", connection_), NotHandled);
    EXPECT_EQ(controller.handleLocalSocketPayload("cmd_status", connection_), NotHandled) << "a command needs its colon";
    EXPECT_EQ(controller.handleLocalSocketPayload("cmd:status", connection_), Handled);
    QByteArray answer;
    while (answer.isEmpty() && client_.waitForReadyRead(5000)) answer += client_.readAll();
    EXPECT_EQ(answer, "resp:error:Application not initialized");
}

// Only a known module with one of its own details is reported, as both
// fields.
TEST_F(LocalCommandHandlerTest, ReportsAKnownModuleWithItsOwnDetailOnly) {
    using shared::reporting::testing::ReportCall;
    std::vector<ReportCall> calls;
    ASSERT_TRUE(shared::reporting::testing::setReportCallHook([&](ReportCall call) { calls.push_back(call); }));
    // Every command orvo-cli reports, each under its own module.
    const std::pair<const char*, bool> cases[] = {
        {"base:device-id", true},
        {"base:refresh-device-id", true},
        {"base:list-devices", true},
        {"base:reset-custom-code", true},
        {"base:connect", true},
        {"base:set-bitrate-limit", true},
        {"base:disable-lite-punch", true},
        {"version:version", true},
        {"status:status", true},
        {"echo:echo", true},
        {"input-diag:input-diag on", true},
        {"input-diag:input-diag dump", true},
        {"input-diag:input-diag off", true},
        {"input-diag:input-diag hook-reinstall", true},
        {"input-diag:input-diag server-win-probe", true},
        {"input-diag:input-diag mouse-move-aggregation", true},
        {"user:user info", true},
        {"user:user wallet", true},
        {"device:device list", true},
        {"device:device info", true},
        {"device:device connect", true},
        {"device:device disconnect", true},
        {"device:device status", true},
        {"cloudpc:cloudpc list", true},
        {"cloudpc:cloudpc launch", true},
        {"cloudpc:cloudpc shutdown", true},
        {"cloudpc:cloudpc connect", true},
        {"cloudpc:cloudpc disconnect", true},
        {"term:term", true},
        {"term:term list-sessions", true},
        {"term:term kill-session", true},
        {"term:term session-id", true},
        {"term:term new-session", true},
        {"device:device list-all", false},
        {"term:term list", false},
        {"base:version", false},
        {"version:status", false},
        {"nomodule:version", false},
        {"version", false},
        {"version:version:x", false},
        {":", false},
    };
    for (const auto& [payload, reported] : cases) {
        calls.clear();
        // The report is made at once; no answer is written (the earlier
        // test waits for that).
        EXPECT_EQ(handler_.handleMessage(QByteArray("cmd:report_cli_execution:") + payload, connection_), Handled)
            << payload;
        ASSERT_EQ(calls.size(), reported ? 1u : 0u) << payload;
        if (!reported) continue;
        EXPECT_EQ(calls[0].name, "event_cli_execution");
        const std::string text = payload;
        const size_t colon = text.find(':');
        ASSERT_EQ(calls[0].fields.size(), 2u) << payload;
        EXPECT_EQ(calls[0].fields.entries()[0].name, "cli_module");
        EXPECT_EQ(std::get<std::string>(calls[0].fields.entries()[0].value), text.substr(0, colon)) << payload;
        EXPECT_EQ(calls[0].fields.entries()[1].name, "cli_detail");
        EXPECT_EQ(std::get<std::string>(calls[0].fields.entries()[1].value), text.substr(colon + 1)) << payload;
    }
    shared::reporting::testing::clearReportCallHook();
}

}  // namespace
}  // namespace client_ui::mainline
