// The management commands end to end: the orvo-cli program against a fake
// GUI client endpoint answering from a table.
#include "cli_command_handlers.h"

#include <gtest/gtest.h>

#include "tests/cli_test_support.h"
#include "tests/support/sanitizer_shadow.h"
#include "main_app_channel.h"

namespace cli {
namespace {

using testing::CliCase;
using testing::CliEnvironment;
using testing::FakeAnswer;
using testing::FakeMainApp;
using testing::runCli;

FakeAnswer answer(std::string text) { return FakeAnswer{{std::move(text)}, {}}; }

TEST(CliCommands, AnswersBecomeTextLinesEnvelopesAndExitCodes) {
    CliEnvironment environment;
    std::map<std::string, std::string> table = {
        {"cmd:device_list",
         R"(resp:{"data":{"items":[{"deviceId":"d1","deviceName":"lab","isOnline":true},{"deviceId":"d2","deviceName":"nas"}],"total":2}})"},
        {"cmd:user_info", R"(resp:{"error":{"code":101,"message":"User not logged in"}})"},
        {"cmd:user_wallet", R"(resp:{"data":{"coinBalance":12.5}})"},
        {"cmd:status", R"(resp:{"data":{"zeta":1,"osVersion":"Debian 12","appVersion":"4.5"}})"},
        {"cmd:device_info:d1", R"(resp:{"data":{"deviceId":"d1","deviceName":"lab","lastSeen":5}})"},
        {"cmd:device_status", R"(resp:{"data":{"connections":[],"total":0}})"},
        {"cmd:device_disconnect", R"(resp:{"data":{"count":1,"disconnected":[{"deviceId":"d1","deviceName":"lab"}]}})"},
        {"cmd:assist_status", R"(resp:{"data":{"items":[{"assistId":"A1","targetName":7,"state":"idle"}]}})"},
        {"cmd:get_version", R"(resp:{"appVersion":"4.5","buildNumber":"77","message":null})"},
        {"cmd:echo_json:{\"message\":\"hi there\"}", "resp:hi there"},
        {"cmd:device_connect:d2", R"(resp:{"data":{"target":{"name":"nas","id":"d2-real"}}})"},
    };
    FakeMainApp app([&](const std::string& line) {
        const auto found = table.find(line);
        return answer(found == table.end() ? "resp:error:unknown" : found->second);
    });
    const CliCase cases[] = {
        {{"device", "ls"}, 0, "lab (d1): online\nnas (d2): offline\n", ""},
        {{"user", "info"}, 101, "", "Error: User not logged in\n"},
        {{"user", "wallet"}, 0, "Balance: 12.5 Zo币\n", ""},
        {{"status"}, 0, "appVersion: 4.5\nosVersion: Debian 12\n", ""},
        {{"device", "info", "d1"}, 0, "Name: lab\nDevice ID: d1\nPlatform: \nOnline: false\nLast seen: unknown\n", ""},
        {{"device", "status"}, 105, "", "Error: Invalid device status response\n"},
        {{"device", "disconnect"}, 0, "Disconnected: lab (d1)\nDisconnected 1 devices\n", ""},
        {{"assist", "status"}, 0, "A1: idle\n", ""},
        {{"version"}, 0, "cliVersion: 4.50.0.7156\nbuildNumber: 77\nappVersion: 4.5\n", ""},
        {{"echo", "hi there"}, 0, "echo: hi there\n", ""},
        {{"device", "connect", "d2"}, 0, "Connect submitted: nas (d2-real)\nOperation: device.connect\n", ""},
        {{"device", "info", "other"}, 105, "", "Error: unknown\n"},
    };
    for (const CliCase& c : cases) {
        const auto result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }

    const auto json = runCli({"status", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_NE(json.out.find("\"data\": {\n        \"zeta\": 1,\n        \"osVersion\""), std::string::npos) << json.out;
    const auto jsonError = runCli({"user", "info", "--json"});
    EXPECT_EQ(jsonError.exitCode, 101);
    EXPECT_NE(jsonError.err.find("\"code\": 101"), std::string::npos) << jsonError.err;
    const auto versionJson = runCli({"version", "--json"});
    EXPECT_EQ(versionJson.exitCode, 0);
    EXPECT_NE(versionJson.out.find("\"buildNumber\": \"77\""), std::string::npos) << versionJson.out;
    const auto infoJson = runCli({"device", "info", "d1", "--json"});
    EXPECT_EQ(infoJson.exitCode, 0);
    EXPECT_NE(infoJson.out.find("\"lastSeen\": 5"), std::string::npos) << infoJson.out;
    const auto connectJson = runCli({"device", "connect", "d2", "--json"});
    EXPECT_EQ(connectJson.exitCode, 0);
    EXPECT_NE(connectJson.out.find("\"id\": \"d2-real\""), std::string::npos) << connectJson.out;
}

// An error answer ends with its own code, never with success; what it
// leaves out or gives of the wrong type takes the command's own texts.
TEST(CliCommands, ErrorAnswersAndTheirExitCodes) {
    CliEnvironment environment;
    std::string reply;
    FakeMainApp app([&](const std::string&) { return answer("resp:" + reply); });
    struct Case {
        const char* answer;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {R"({"error":{"code":101,"message":"User not logged in"}})", 101, "Error: User not logged in\n"},
        {R"({"error":{"code":0,"message":"odd"}})", 105, "Error: odd\n"},
        {R"({"error":{"code":256,"message":"reads as 0"}})", 105, "Error: reads as 0\n"},
        {R"({"error":{"code":4294967296,"message":"wider than int"}})", 105, "Error: wider than int\n"},
        {R"({"error":{"code":300,"message":"passed on"}})", 300 & 0xFF, "Error: passed on\n"},
        {R"({"error":{"code":128,"message":"high bit"}})", 128, "Error: high bit\n"},
        {R"({"error":{"message":"no code"}})", 105, "Error: no code\n"},
        {R"({"error":{"code":"101","message":"text code"}})", 105, "Error: text code\n"},
        {R"({"error":{"code":101.5,"message":"fraction"}})", 105, "Error: fraction\n"},
        {R"({"error":{"code":101,"message":7}})", 101, "Error: Failed to get user info\n"},
        {R"({"error":{"code":101}})", 101, "Error: Failed to get user info\n"},
        {R"({"error":"down"})", 105, "Error: Failed to get user info\n"},
        {R"({"error":null})", 105, "Error: Failed to get user info\n"},
        {R"([{"data":{}}])", 105, "Error: Invalid user info response\n"},
        {R"("text")", 105, "Error: Invalid user info response\n"},
        {R"({"data":{"userId":"u1"}})", 0, ""},
        {R"({"userId":"u1"})", 0, ""},
    };
    for (const Case& c : cases) {
        reply = c.answer;
        const auto result = runCli({"user", "info"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.answer;
        EXPECT_EQ(result.err, c.err) << c.answer;
    }
    // The data member alone is printed: an answer without one prints nothing
    // of its other members.
    reply = R"({"data":{"userId":"u1"}})";
    EXPECT_EQ(runCli({"user", "info"}).out, "userId: u1\n");
    reply = R"({"userId":"u1"})";
    EXPECT_EQ(runCli({"user", "info"}).out, "");
}

// Each command's answer with a member missing, of another type or of its
// sibling's name is the command's own invalid answer, never a success; the
// answers in shape print their lines.
TEST(CliCommands, EachCommandChecksTheShapeOfItsAnswer) {
    CliEnvironment environment;
    std::string reply;
    FakeMainApp app([&](const std::string&) { return answer(reply); });
    struct Case {
        std::vector<std::string> args;
        const char* answer;
        int exitCode;
        const char* out;
        const char* err;
    };
    const char* badVersion = "Error: Invalid version response from main application\n";
    const char* badList = "Error: Invalid device list response\n";
    const char* badStatus = "Error: Invalid device status response\n";
    const Case cases[] = {
        {{"version"}, R"(resp:{"appVersion":null,"buildNumber":"7","message":"m"})", 0,
         "cliVersion: 4.50.0.7156\nbuildNumber: 7\nappVersion: null\nmessage: m\n", ""},
        {{"version"}, R"(resp:{"appVersion":"4.5","buildNumber":7,"message":null})", 105, "", badVersion},
        {{"version"}, R"(resp:{"appVersion":"4.5","buildNumber":"7"})", 105, "", badVersion},
        {{"version"}, R"(resp:{"app_version":"4.5","buildNumber":"7","message":null})", 105, "", badVersion},
        {{"version"}, R"(resp:["4.5"])", 105, "", badVersion},
        {{"version"}, "resp:error:down", 105, "", "Error: down\n"},
        {{"device", "ls"}, R"(resp:{"data":{"items":[],"total":0}})", 0, "No devices\n", ""},
        {{"device", "ls"}, R"(resp:{"data":{"items":[],"total":"0"}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":{},"total":0}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"total":0}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[]}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[5],"total":1}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[{"deviceId":"d"}],"total":1}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[{"deviceName":"n"}],"total":1}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"items":[],"total":0})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":[]})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[{"deviceId":1,"deviceName":"n"}],"total":1}})", 105, "", badList},
        {{"device", "ls"}, R"(resp:{"data":{"items":[{"deviceId":"d","deviceName":null}],"total":1}})", 105, "",
         badList},
        {{"device", "status"}, R"(resp:{"data":{"connections":[],"total":0,"hasActiveConnections":false}})", 0,
         "No active device connections\n", ""},
        {{"device", "status"},
         R"(resp:{"data":{"connections":[{"deviceName":"lab","connectionState":"connected","deviceId":"d1"}],"total":1,"hasActiveConnections":true}})",
         0, "lab (d1): connected\n", ""},
        {{"device", "status"}, R"(resp:{"data":{"connections":[],"total":0,"hasActiveConnections":"false"}})", 105, "",
         badStatus},
        {{"device", "status"}, R"(resp:{"data":{"connections":[],"hasActiveConnections":false}})", 105, "", badStatus},
        {{"device", "status"}, R"(resp:{"data":{"total":0,"hasActiveConnections":false}})", 105, "", badStatus},
        {{"device", "status"}, R"(resp:{"data":{"connections":{},"total":0,"hasActiveConnections":false}})", 105, "",
         badStatus},
        {{"device", "status"}, R"(resp:{"data":{"connections":[],"total":0.5,"hasActiveConnections":false}})", 105, "",
         badStatus},
        {{"device", "status"},
         R"(resp:{"data":{"connections":[{"deviceName":"lab"}],"total":1,"hasActiveConnections":true}})", 105, "",
         badStatus},
        {{"device", "status"},
         R"(resp:{"data":{"connections":[{"deviceName":5,"connectionState":"connected"}],"total":1,"hasActiveConnections":true}})",
         105, "", badStatus},
        {{"device", "status"},
         R"(resp:{"data":{"connections":[{"deviceName":"lab","connectionState":1}],"total":1,"hasActiveConnections":true}})",
         105, "", badStatus},
        {{"device", "status"}, R"(resp:{"connections":[],"total":0,"hasActiveConnections":false})", 105, "", badStatus},
        {{"device", "disconnect"}, R"(resp:{"data":{"count":0}})", 0,
         "No device connection records (no changes needed)\n", ""},
        {{"device", "disconnect"}, R"(resp:{"data":{"count":"2"}})", 0,
         "No device connection records (no changes needed)\n", ""},
        {{"device", "disconnect", "d1"}, R"(resp:{"data":{"count":1,"disconnected":[{"deviceId":"d1","deviceName":"lab"}]}})",
         0, "Disconnected: lab (d1)\n", ""},
        {{"device", "connect", "d9"}, R"(resp:{"data":{"target":{"name":"lab","id":"d8"}}})", 0,
         "Connect submitted: lab (d8)\nOperation: device.connect\n", ""},
        {{"device", "connect", "d9"}, R"(resp:{"data":{}})", 0, "Connect submitted:  (d9)\nOperation: device.connect\n",
         ""},
        {{"assist", "id"}, R"(resp:{"data":{"assistId":"A7","code":"1"}})", 0, "Assist ID: A7\n", ""},
        {{"assist", "reset-code"}, R"(resp:{"data":{"assistId":"A7","code":"123"}})", 0, "Temporary code: 123\n", ""},
        {{"assist", "set-code", "C0DE"}, R"(resp:{"data":{}})", 0, "Custom code set\n", ""},
        {{"assist", "allow", "on"}, R"(resp:{"data":{"enabled":true}})", 0, "Assist enabled\n", ""},
        {{"assist", "allow", "on"}, R"(resp:{"data":{"enabled":"true"}})", 0, "Assist disabled\n", ""},
        {{"assist", "status"}, R"(resp:{"data":{"items":[{"assistId":"A1","targetName":"lab","state":"idle"}]}})", 0,
         "lab (A1): idle\n", ""},
        {{"assist", "start", "A1", "99"}, R"(resp:{"data":{"state":"waiting","tries":2}})", 0,
         "state: waiting\ntries: 2\n", ""},
        {{"user", "info"}, R"(resp:{"data":{"avatar":"a","other":1,"userId":"u1","nickname":"k","username":"n"}})", 0,
         "userId: u1\nusername: n\nnickname: k\navatar: a\n", ""},
        {{"user", "wallet"}, R"(resp:{"data":{"currency":"EUR"}})", 0, "Balance: null EUR\n", ""},
        {{"user", "wallet"}, R"(resp:{"data":{"coin":1}})", 0, "", ""},
        {{"status"}, R"(resp:{"data":[1]})", 105, "", "Error: Invalid status response from main application\n"},
        {{"status"}, R"(resp:{"info":{}})", 105, "", "Error: Invalid status response from main application\n"},
        {{"device", "info", "d1"},
         R"(resp:{"data":{"deviceId":"d1","deviceName":"lab","platform":"linux","isOnline":true,"lastSeen":"today"}})", 0,
         "Name: lab\nDevice ID: d1\nPlatform: linux\nOnline: true\nLast seen: today\n", ""},
        {{"device", "ls"}, R"(resp:{"data":{"items":[{"deviceId":"d","deviceName":"n","isOnline":"yes"}],"total":1}})", 0,
         "n (d): offline\n", ""},
        {{"device", "disconnect"}, R"(resp:{"data":{"count":2}})", 0, "Disconnected 2 devices\n", ""},
        {{"device", "disconnect"}, R"(resp:{"data":{"count":1,"disconnected":{"x":{"deviceId":"d1","deviceName":"lab"}}}})",
         0, "Disconnected 1 devices\n", ""},
        {{"assist", "allow", "off"}, R"(resp:{"data":{"enabled":false}})", 0, "Assist disabled\n", ""},
        {{"assist", "status"}, R"(resp:{"data":{"items":{"x":{"assistId":"A1","state":"idle"}}}})", 0, "", ""},
        {{"assist", "status"}, R"(resp:{"data":{"assistId":"A1","state":"idle"}})", 0, "", ""},
        {{"user", "wallet"}, R"(resp:{"data":[1]})", 0, "", ""},
        {{"version"}, R"(resp:{"appVersion":"4.5","buildNumber":"7","message":""})", 0,
         "cliVersion: 4.50.0.7156\nbuildNumber: 7\nappVersion: 4.5\n", ""},
        {{"echo", "hi"}, "resp:error:busy", 105, "", "busy\n"},
        {{"echo", "hi"}, "nonsense", 105, "", "Invalid response from main application\n"},
    };
    for (const Case& c : cases) {
        reply = c.answer;
        const auto result = runCli(c.args);
        const std::string line = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + " <- " + c.answer;
        EXPECT_EQ(result.exitCode, c.exitCode) << line << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << line;
        EXPECT_EQ(result.err, c.err) << line;
    }
    // The JSON envelope of an error answer to echo.
    reply = "resp:error:";
    const auto empty = runCli({"echo", "hi", "--json"});
    EXPECT_EQ(empty.exitCode, 105);
    EXPECT_NE(empty.err.find("\"message\": \"Invalid response from main application\""), std::string::npos) << empty.err;
    reply = "resp:error:busy";
    const auto busy = runCli({"echo", "hi", "--json"});
    EXPECT_EQ(busy.exitCode, 105);
    EXPECT_NE(busy.err.find("\"message\": \"busy\""), std::string::npos) << busy.err;
    reply = "resp:back";
    const auto echoed = runCli({"echo", "hi", "--json"});
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_NE(echoed.out.find("\"message\": \"echo: back\""), std::string::npos) << echoed.out;
    EXPECT_NE(echoed.out.find("\"connection\": \"established\""), std::string::npos) << echoed.out;
}

// Each command's request line, its arguments (from the line or standard
// input) in their own places.
TEST(CliCommands, EachCommandSendsItsOwnRequest) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string&) { return answer(R"(resp:{"data":{}})"); });
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string request;
    };
    const Case cases[] = {
        {{"status"}, "", "cmd:status"},
        {{"version"}, "", "cmd:get_version"},
        {{"user", "info"}, "", "cmd:user_info"},
        {{"user", "wallet"}, "", "cmd:user_wallet"},
        {{"device", "ls"}, "", "cmd:device_list"},
        {{"device", "info", "d1"}, "", "cmd:device_info:d1"},
        {{"device", "connect", "d2"}, "", "cmd:device_connect:d2"},
        {{"device", "disconnect", "d3"}, "", "cmd:device_disconnect:d3"},
        {{"device", "disconnect"}, "", "cmd:device_disconnect"},
        {{"device", "status"}, "", "cmd:device_status"},
        {{"assist", "id"}, "", "cmd:assist_id"},
        {{"assist", "reset-code"}, "", "cmd:assist_reset_code"},
        {{"assist", "set-code", "C0DE"}, "", "cmd:assist_set_code:C0DE"},
        {{"assist", "set-code", "--code-stdin"}, "FROMIN\nnext\n", "cmd:assist_set_code:FROMIN"},
        {{"assist", "set-code", "--code-stdin"}, "NOLINEFEED", "cmd:assist_set_code:NOLINEFEED"},
        {{"assist", "allow", "off"}, "", "cmd:assist_allow:off"},
        {{"assist", "status"}, "", "cmd:assist_status"},
        {{"assist", "status", "A7"}, "", "cmd:assist_status:A7"},
        {{"assist", "start", "A7", "99"}, "", R"(cmd:assist_start_json:{"code":"99","id":"A7"})"},
        {{"assist", "start", "A7", "--code-stdin"}, "55\n", R"(cmd:assist_start_json:{"code":"55","id":"A7"})"},
        {{"echo", "hi"}, "", R"(cmd:echo_json:{"message":"hi"})"},
    };
    for (const Case& c : cases) {
        const auto result = runCli(c.args, {.standardInput = c.input});
        const std::vector<std::string> lines = app.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.request) << result.err;
    }
}

// Input refused before anything is asked: the exact refusal, and no request.
TEST(CliCommands, BadInputIsRefusedBeforeTheRequest) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string&) { return answer(R"(resp:{"data":{}})"); });
    const CliCase cases[] = {
        {{"assist", "start", "A7", "--code-stdin"}, 104, "",
         "Error: assist start requires a non-empty verification code via CODE or --code-stdin\n"},
        {{"assist", "set-code", "--code-stdin"}, 104, "", "Error: Invalid remote assist input\n"},
        {{"echo", "caf\xE9"}, 104, "", "Error: Invalid UTF-8 message\n"},
    };
    const std::string inputs[] = {" \t\n", "\xFF\n", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const CliCase& c = cases[i];
        const auto result = runCli(c.args, {.standardInput = inputs[i]});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.rfind("cmd:report_cli_execution:", 0), 0u) << line;
    }
}

// Under the sanitizers the tool's address space cannot be capped; there a
// tool that read without end would never finish, and the test's time-out
// fails it instead.
#ifdef ORVO_SANITIZER_SHADOW
constexpr const char* kAddressSpaceCap = "";
#else
constexpr const char* kAddressSpaceCap = "ulimit -v 400000; ";
#endif

// A code read from standard input that never ends its line cannot make a
// request the channel would send: it is refused, not read without end (the
// memory limit turns an endless read into a crash).
TEST(CliCommands, AnEndlessCodeLineIsRefusedWithoutReadingItAll) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string&) { return answer(R"(resp:{"data":{}})"); });
    for (const char* source : {"cat /dev/zero 2>/dev/null", "yes a 2>/dev/null | tr -d '\\n' 2>/dev/null",
                               "yes \xC3\xA9 2>/dev/null | tr -d '\\n' 2>/dev/null",
                               // Three-byte characters: the read stops after the first two bytes of one.
                               "yes \xE4\xB8\xAD 2>/dev/null | tr -d '\\n' 2>/dev/null",
                               // Four-byte characters after two letters: the read stops after the
                               // first three bytes of one.
                               "{ printf ab; yes \xF0\x9F\x98\x80 2>/dev/null | tr -d '\\n' 2>/dev/null; }"}) {
        for (const char* action : {"set-code", "start A7"}) {
            SCOPED_TRACE(std::string(source) + " | assist " + action);
            const std::string command = std::string(kAddressSpaceCap) + source + " | " + testing::cliInShell() +
                                        " assist " + action + " --code-stdin";
            const auto result = orvo_test::runProcess({"/bin/sh", "-c", command});
            EXPECT_EQ(result.exitCode, 102) << result.err.substr(0, 300);
            EXPECT_EQ(result.err, "Error: Main application is not running\n");
        }
    }
    for (const std::string& line : app.lines()) {
        EXPECT_EQ(line.rfind("cmd:report_cli_execution:", 0), 0u) << line.substr(0, 80);
    }
}

// An answer that outgrows anything the client sends is cut off where
// reading stopped, and so is no answer a command can read.
TEST(CliCommands, AnAnswerBeyondAnyRealOneIsNotReadToItsEnd) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string& line) {
        if (line != "cmd:status") return answer("resp:error:unknown");
        FakeAnswer huge{{R"(resp:{"data":{"appVersion":")"}, {}};
        for (int i = 0; i < 160; ++i) huge.pieces.push_back(std::string(64 * 1024, 'a'));
        huge.pieces.push_back(R"("}})");
        return huge;
    });
    const auto result = runCli({"status"});
    EXPECT_EQ(result.exitCode, 105);
    EXPECT_EQ(result.out.size(), 0u);  // not the text itself: it is megabytes
    EXPECT_EQ(result.err, "Error: Invalid status response from main application\n");
}

// A client that takes the request and closes without an answer is no
// answer within the wait: each command fails with its own text (the client
// runs, so none says it does not); a request the channel refuses to send
// fails as well.
TEST(CliCommands, AClientThatClosesWithoutAnAnswer) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string&) { return FakeAnswer{}; });
    const CliCase cases[] = {
        {{"status"}, 105, "", "Error: Unable to get application status\n"},
        {{"device", "connect", "d"}, 105, "", "Error: Unable to connect main application\n"},
        {{"assist", "id"}, 105, "", "Error: Unable to get remote assist response\n"},
        {{"version"}, 105, "", "Error: Unable to get application version\n"},
        {{"echo", "hi"}, 105, "", "Error: Timeout waiting for response\n"},
        {{"device", "info", "a\rb"}, 105, "", "Error: Unable to get device info\n"},
        {{"echo", std::string(70000, 'e')}, 3, "", ""},
        // Assist asks whether a connection was made: a request never sent
        // finds no client.
        {{"assist", "status", "A\rB"}, 102, "", "Error: Main application is not running\n"},
    };
    for (const CliCase& c : cases) {
        const auto result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
    }
    const auto echoJson = runCli({"echo", "hi", "--json"});
    EXPECT_EQ(echoJson.exitCode, 105);
    EXPECT_NE(echoJson.err.find("\"code\": 105"), std::string::npos) << echoJson.err;
}

TEST(CliCommands, EachCommandButLtermReportsItsExecutionFirst) {
    CliEnvironment environment;
    FakeMainApp app([](const std::string&) { return answer(R"(resp:{"data":{"items":[],"total":0}})"); });
    EXPECT_EQ(runCli({"device", "ls"}).out, "No devices\n");
    runCli({"lterm", "ls"}, {.environment = {{"XDG_SESSION_ID", std::nullopt}}});
    runCli({"device", "bogus"});
    EXPECT_EQ(app.lines(),
              (std::vector<std::string>{"cmd:report_cli_execution:device:device list", "cmd:device_list"}));
}

TEST(CliCommands, ALongOrSlowAnswerIsReadToItsEnd) {
    CliEnvironment environment;
    std::string items;
    for (int i = 0; i < 3000; ++i) {
        items += (i ? "," : "") + std::string(R"({"deviceId":"id)") + std::to_string(i) +
                 R"(","deviceName":"device with a rather long name number )" + std::to_string(i) + R"("})";
    }
    const std::string body = R"(resp:{"data":{"items":[)" + items + R"(],"total":3000}})";
    ASSERT_GT(body.size(), 65536u * 3);
    FakeMainApp app([&](const std::string&) {
        FakeAnswer slow;
        for (std::size_t pos = 0; pos < body.size(); pos += 50000) slow.pieces.push_back(body.substr(pos, 50000));
        slow.pause = std::chrono::milliseconds(60);
        return slow;
    });
    const auto result = runCli({"device", "ls"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("device with a rather long name number 2999 (id2999): offline"), std::string::npos);
}

// An answer nested a million levels deep is an invalid answer, not a crash on
// the stack when the command copies or prints it.
TEST(CliCommands, AnswersNestedPastTheDepthLimitAreInvalid) {
    CliEnvironment environment;
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    FakeMainApp app([&](const std::string& line) {
        if (line == "cmd:status") return answer(R"(resp:{"data":{"osVersion":)" + deep + "}}");
        if (line == "cmd:get_version") {
            return answer(R"(resp:{"appVersion":"4.5","buildNumber":"77","message":null,"extra":)" + deep + "}");
        }
        return answer("resp:error:unknown");
    });
    const auto status = runCli({"status", "--json"});
    EXPECT_EQ(status.exitCode, 105) << status.err;
    EXPECT_NE(status.err.find("Invalid status response from main application"), std::string::npos) << status.err;
    const auto version = runCli({"version"});
    EXPECT_EQ(version.exitCode, 105) << version.err;
    EXPECT_EQ(version.err, "Error: Invalid version response from main application\n");
}

TEST(CliCommands, WithoutTheClient) {
    CliEnvironment environment;
    const auto version = runCli({"version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out,
              "cliVersion: 4.50.0.7156\nbuildNumber: null\nappVersion: null\nmessage: Main application is not running\n");
    const auto list = runCli({"device", "ls"});
    EXPECT_EQ(list.exitCode, 102);
    EXPECT_EQ(list.err, "Error: Main application is not running\n");
    const auto echo = runCli({"echo", "hi"});
    EXPECT_EQ(echo.exitCode, 102);
    EXPECT_EQ(echo.err, "Error: Main application is not running\n");
    const auto echoJson = runCli({"echo", "hi", "--json"});
    EXPECT_EQ(echoJson.exitCode, 102);
    EXPECT_NE(echoJson.err.find("\"code\": 102"), std::string::npos) << echoJson.err;
    const auto connect = runCli({"device", "connect", "x", "--json"});
    EXPECT_EQ(connect.exitCode, 102);
    EXPECT_NE(connect.err.find("Unable to connect main application"), std::string::npos);
}

TEST(MainAppChannel, RequestLimitsAndAnswerGrammar) {
    EXPECT_TRUE(isValidMainAppRequest(std::string(65536, 'a')));
    EXPECT_FALSE(isValidMainAppRequest(std::string(65537, 'a')));
    EXPECT_FALSE(isValidMainAppRequest("cmd:device_info:a\rb"));
    EXPECT_FALSE(isValidMainAppRequest(std::string("cmd:x\0", 6)));
    EXPECT_FALSE(isValidMainAppRequest("cmd:\xFF"));
    const MainAppExchange refused = sendMainAppRequest("cmd:a\nb", 100);
    EXPECT_EQ(refused.status, MainAppRequestStatus::Refused);
    EXPECT_FALSE(refused.connected);

    struct Case {
        const char* answer;
        bool ok;
        const char* text;
        int code;
    };
    const Case cases[] = {
        {"resp:error:", false, "Request failed", 4},
        {"resp: \n", false, "Empty response from main application", 4},
        {"resp:error: error:{}", false, "error:{}", 4},
        {"RESP:{}", false, "Invalid response from main application", 99},
        {"resp: {\"a\":1}\n", true, "{\"a\":1}", 0},
    };
    for (const Case& c : cases) {
        const ParsedAnswer parsed = parseMainAppResponse(c.answer);
        EXPECT_EQ(parsed.ok, c.ok) << c.answer;
        EXPECT_EQ(c.ok ? parsed.payload : parsed.error, c.text) << c.answer;
        EXPECT_EQ(parsed.code, c.code) << c.answer;
    }
    // Every kind of JSON text is complete at its last byte, blanks after it
    // or not; none is one byte short of it.
    const std::pair<const char*, bool> answers[] = {
        {"resp:{\"a\":[1]}", true}, {"resp:{\"a\":[1", false}, {"resp:[1,2] \r\n", true}, {"resp:[1,2", false},
        {"resp:\"text\"\n", true}, {"resp:\"text", false},     {"resp:12", true},          {"resp:-", false},
        {"resp:7", true},
        {"resp:true", true},      {"resp:tru", false},           {"resp:false\t", true},    {"resp:nul", false},
        {"resp:null", true},      {"resp: \n", false},           {"resp:", false},           {"resp:error:{}", false},
    };
    for (const auto& [answer, complete] : answers) EXPECT_EQ(isCompleteJsonAnswer(answer), complete) << answer;
}

// An answer of exactly 4 MiB is read whole; one byte more is cut there and
// is no complete answer.
TEST(MainAppChannel, AnAnswerIsReadUpToFourMebibytesAndCutPastThem) {
    constexpr std::size_t kLimit = 4 * 1024 * 1024;
    CliEnvironment environment;
    FakeMainApp app([&](const std::string& line) {
        const std::string head = R"(resp:{"a":")";
        const std::size_t fill = kLimit - head.size() - 2 + (line == "cmd:over" ? 1 : 0);
        return FakeAnswer{{head, std::string(fill, 'a'), R"("})"}, {}};
    });
    const MainAppExchange whole = sendMainAppRequest("cmd:whole", 10000);
    EXPECT_EQ(whole.status, MainAppRequestStatus::Ok);
    EXPECT_EQ(whole.answer.size(), kLimit);
    EXPECT_TRUE(isCompleteJsonAnswer(whole.answer));
    const MainAppExchange over = sendMainAppRequest("cmd:over", 10000);
    EXPECT_EQ(over.answer.size(), kLimit);
    EXPECT_FALSE(isCompleteJsonAnswer(over.answer));
}

}  // namespace
}  // namespace cli
