// orvo-cli term end to end: the program against a stand-in GUI client that
// answers the terminal handshake and then plays the controlled machine's
// terminal host on the same connection.
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <filesystem>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/terminal/terminal_frame.h"
#include "tests/cli_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "utils/log/log_file_test_util.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
using testing::CliEnvironment;
using testing::FakeAnswer;
using testing::FakeMainApp;
using testing::readPacket;
using testing::runCli;
using testing::writeEnvironmentAnswer;
using testing::writeFrame;
using testing::writePacket;

FakeAnswer deviceAnswer(const std::string& line) {
    if (line == "cmd:device_info:DEV") return FakeAnswer{{R"(resp:{"data":{"deviceId":"DEV","deviceName":"lab"}})"}, {}};
    return FakeAnswer{{"resp:error:unknown"}, {}};
}

std::optional<shared::terminal::Frame> nextFrame(utils::LocalSocket& socket, std::chrono::milliseconds within = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto payload = readPacket(socket, 200ms);
        if (!payload && !socket.isConnected()) return std::nullopt;
        if (!payload) continue;
        if (auto frame = shared::terminal::decodeFrame(payload->data(), payload->size())) return frame;
    }
    return std::nullopt;
}

// Handshake, then the environment check answered with `code`.
bool acceptTerminal(utils::LocalSocket& socket, int code = 0, const std::string& message = "ok") {
    socket.write("progress:initializing_session\nprogress:completing_handshake\nresp:OK", 3000);
    const auto check = readPacket(socket, 10s);
    qz_pb::Message request;
    if (!check || !request.ParseFromString(*check) || !request.rpc_request().has_terminal_check_env_req()) return false;
    writeEnvironmentAnswer(socket, code, message);
    return true;
}

const char* kSessions =
    R"([{"session_id":9,"name":"work","state":"running","shell":"bash","last_active_ms":1,"created_at_ms":61000},)"
    R"({"session_id":8,"name":"old","state":"exited","shell":"zsh","last_active_ms":0}])";

TEST(RemoteTerminalCommands, ListHasAndKillThroughTheClient) {
    CliEnvironment environment;
    std::atomic<std::uint32_t> killed{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string& line) {
        if (line.find(R"("device_id":"DEV")") == std::string::npos || !acceptTerminal(socket)) return;
        for (;;) {
            const auto frame = nextFrame(socket, 5s);
            if (!frame) return;
            if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
            if (frame->type == 11) {
                killed = nlohmann::json::parse(frame->payload)["session_id"].get<std::uint32_t>();
                writeFrame(socket, 12, 0, R"({"code":0,"message":"ok"})");
            }
        }
    });
    const auto list = runCli({"term", "-d", "DEV", "ls", "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(R"("deviceName": "lab")"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(R"("createdAt": "1970-01-01T00:01:01Z")"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(R"("total": 1)"), std::string::npos) << "exited sessions are dropped";
    EXPECT_NE(list.err.find("[Connect] Initializing connection"), std::string::npos) << list.err;

    const auto has = runCli({"term", "-d", "DEV", "has", "old"});
    EXPECT_EQ(has.exitCode, 1);
    EXPECT_EQ(has.out, "false\n");

    const auto kill = runCli({"term", "kill", "work", "-d", "DEV"});
    EXPECT_EQ(kill.exitCode, 0) << kill.err;
    EXPECT_EQ(kill.out, "Session terminated: lab (work)\n");
    EXPECT_EQ(killed.load(), 9u);
    const auto missing = runCli({"term", "kill", "nothing", "-d", "DEV"});
    EXPECT_EQ(missing.out, "No changes: session not found\n");
}

std::string renameAnswer(std::uint64_t requestId, std::uint32_t sessionId, int code) {
    qz_pb::Message answer;
    auto* response = answer.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(requestId);
    response->mutable_terminal_rename_session_resp()->set_session_id(sessionId);
    response->mutable_terminal_rename_session_resp()->set_code(code);
    return answer.SerializeAsString();
}

// The client's own word on a request it could not pass on: request kind
// (1 open, 2 management), failure (1 sent nowhere, 2 connection lost) and id.
std::string localStatus(std::uint8_t requestKind, std::uint8_t failure, std::uint64_t requestId) {
    std::string packet = "TLOC";
    packet += {'\x01', '\x01', static_cast<char>(requestKind), static_cast<char>(failure)};
    for (int i = 0; i < 8; ++i) packet.push_back(static_cast<char>(requestId >> (8 * i)));
    return packet;
}

// A rename is answered by the answer naming its request and its session;
// answers about other requests, other sessions or of another kind that come
// first are passed over.
TEST(RemoteTerminalCommands, RenameTakesOnlyTheAnswerAboutItsRequestAndSession) {
    CliEnvironment environment;
    std::string answer;
    std::mutex lock;
    std::uint32_t renamed = 0;
    std::string newName;
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        while (const auto payload = readPacket(socket, 5s)) {
            if (const auto frame = shared::terminal::decodeFrame(payload->data(), payload->size())) {
                if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
                continue;
            }
            qz_pb::Message request;
            if (!request.ParseFromString(*payload) || !request.rpc_request().has_terminal_rename_session_req()) continue;
            const auto& rename = request.rpc_request().terminal_rename_session_req();
            const std::uint64_t id = request.rpc_request().request_header().request_id();
            qz_pb::Message otherKind;
            otherKind.mutable_rpc_response()->mutable_response_header()->set_request_id(id);
            otherKind.mutable_rpc_response()->mutable_terminal_check_env_resp()->set_code(0);
            writePacket(socket, otherKind.SerializeAsString());
            writePacket(socket, renameAnswer(id + 1, rename.session_id(), 0));
            writePacket(socket, renameAnswer(id, rename.session_id() + 1, 0));
            writePacket(socket, localStatus(1, 1, id));
            writePacket(socket, localStatus(2, 1, id + 1));
            writePacket(socket, std::string("TLOC\x01\x03\x02\x00ok", 10));  // a text of the client's
            writeFrame(socket, 5, 0, "output");
            std::lock_guard guard(lock);
            renamed = rename.session_id();
            newName = rename.name();
            writePacket(socket, answer == "sent-nowhere" ? localStatus(2, 1, id)
                                : answer == "lost"       ? localStatus(2, 2, id)
                                                         : renameAnswer(id, rename.session_id(), std::stoi(answer)));
        }
    });
    struct Case {
        const char* answer;  // the code of the rename answer, or the client's status
        int exitCode;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"0", 0, "Renamed session: work -> next\n", ""},
        {"2", 106, "", "Error: terminal session not found\n"},
        {"4", 106, "", "Error: terminal session not found\n"},
        {"1", 104, "", "Error: invalid or conflicting terminal session name\n"},
        {"3", 104, "", "Error: invalid or conflicting terminal session name\n"},
        {"9", 105, "", "Error: terminal rename failed or timed out\n"},
        {"sent-nowhere", 105, "", "Error: terminal rename failed or timed out\n"},
        {"lost", 102, "", "Error: terminal rename failed or timed out\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        {
            std::lock_guard guard(lock);
            answer = c.answer;
            renamed = 0;
        }
        const auto result = runCli({"term", "-d", "DEV", "rename", "work", "next"});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
        std::lock_guard guard(lock);
        EXPECT_EQ(renamed, 9u);
        EXPECT_EQ(newName, "next");
    }
    {
        std::lock_guard guard(lock);
        answer = "0";
    }
    const auto json = runCli({"term", "-d", "DEV", "rename", "work", "next", "--json"});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["data"],
              nlohmann::json::parse(R"({"operation":"term.rename","target":{"id":"DEV","name":"lab"},)"
                                    R"("oldName":"work","newName":"next"})"))
        << json.out;
}

// The name printed is the one the client gives for the device asked about,
// a cloud PC's when the client knows it only as one.
TEST(RemoteTerminalCommands, TheDeviceNameComesFromTheAnswerAboutThatDevice) {
    CliEnvironment environment;
    FakeMainApp app(
        [](const std::string& line) {
            const std::map<std::string, std::string> answers = {
                {"cmd:device_info:DEV", R"({"data":{"deviceId":"DEV","deviceName":"lab"}})"},
                {"cmd:device_info:ODD", R"({"data":{"deviceId":"DEV","deviceName":"lab"}})"},
                {"cmd:device_info:ARR", R"({"data":[{"deviceId":"ARR","deviceName":"lab"}]})"},
                {"cmd:device_info:NUL", R"({"data":null})"},
                {"cmd:device_info:NOD", R"({"deviceId":"NOD","deviceName":"lab"})"},
                {"cmd:device_info:NUM", R"({"data":{"deviceId":"NUM","deviceName":7}})"},
                {"cmd:device_info:NON", R"({"data":{"deviceId":"NON","deviceName":null}})"},
                {"cmd:device_info:NID", R"({"data":{"deviceName":"lab"}})"},
                {"cmd:device_info:CPC", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CPC", R"({"data":{"items":[{"cloudPCId":"CPC","cloudPCName":"desk"}]}})"},
                {"cmd:device_info:CPX", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CPX", R"({"data":{"items":[{"cloudPCId":"CPC","cloudPCName":"desk"}]}})"},
                {"cmd:device_info:CP2", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CP2", R"({"data":{"items":[{"cloudPCId":"CP2","cloudPCName":"desk"},)"
                                         R"({"cloudPCId":"CP2","cloudPCName":"other"}]}})"},
                {"cmd:device_info:TXT", R"({"error":{"code":"106","message":"not found"}})"},
                {"cmd:cloudpc_info:TXT", R"({"data":{"items":[{"cloudPCId":"TXT","cloudPCName":"desk"}]}})"},
                {"cmd:device_info:E05", R"({"error":{"code":105}})"},
                {"cmd:cloudpc_info:E05", R"({"data":{"items":[{"cloudPCId":"E05","cloudPCName":"desk"}]}})"},
                {"cmd:device_info:ENO", R"({"error":106})"},
                {"cmd:cloudpc_info:ENO", R"({"data":{"items":[{"cloudPCId":"ENO","cloudPCName":"desk"}]}})"},
                {"cmd:device_info:CND", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CND", R"({"items":[{"cloudPCId":"CND","cloudPCName":"desk"}]})"},
                {"cmd:device_info:CDA", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CDA", R"({"data":[{"items":[{"cloudPCId":"CDA","cloudPCName":"desk"}]}]})"},
                {"cmd:device_info:CIO", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CIO", R"({"data":{"items":{"cloudPCId":"CIO","cloudPCName":"desk"}}})"},
                {"cmd:device_info:CIN", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CIN", R"({"data":{"items":[7]}})"},
                {"cmd:device_info:CNN", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CNN", R"({"data":{"items":[{"cloudPCId":"CNN","cloudPCName":5}]}})"},
                {"cmd:device_info:CNI", R"({"error":{"code":106}})"},
                {"cmd:cloudpc_info:CNI", R"({"data":{"items":[{"cloudPCName":"desk"}]}})"},
            };
            const auto answer = answers.find(line);
            return FakeAnswer{{answer == answers.end() ? "resp:error:unknown" : "resp:" + answer->second}, {}};
        },
        [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            for (;;) {
                const auto frame = nextFrame(socket, 5s);
                if (!frame) return;
                if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
                if (frame->type == 11) writeFrame(socket, 12, 0, R"({"code":0,"message":"ok"})");
            }
        });
    struct Case {
        const char* device;
        int exitCode;
        const char* out;
    };
    for (const Case& c : {
             Case{"DEV", 0, "Session terminated: lab (work)\n"},
             Case{"ODD", 105, ""},
             Case{"ARR", 105, ""},
             Case{"NUL", 105, ""},
             Case{"NOD", 105, ""},
             Case{"NUM", 105, ""},
             Case{"NON", 105, ""},
             Case{"NID", 105, ""},
             Case{"CPC", 0, "Session terminated: desk (work)\n"},
             Case{"CPX", 105, ""},
             Case{"CP2", 105, ""},
             Case{"TXT", 105, ""},
             Case{"E05", 105, ""},
             Case{"ENO", 105, ""},
             Case{"CND", 105, ""},
             Case{"CDA", 105, ""},
             Case{"CIO", 105, ""},
             Case{"CIN", 105, ""},
             Case{"CNN", 105, ""},
             Case{"CNI", 105, ""},
         }) {
        SCOPED_TRACE(c.device);
        const auto result = runCli({"term", "kill", "work", "-d", c.device});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.out, c.out);
        if (c.exitCode != 0) {
            EXPECT_NE(result.err.find("Error: Unable to get terminal device information\n"), std::string::npos)
                << result.err;
        }
    }
}

// The handshake's refusals, then the environment check's answers: each code
// of its table with its own message, both ends of the table, the client's
// local statuses and the answers about another request.
TEST(RemoteTerminalCommands, HandshakeAndEnvironmentRefusals) {
    CliEnvironment environment;
    using Host = std::function<void(utils::LocalSocket&)>;
    auto answer = [](int code, const char* message) {
        return Host([=](utils::LocalSocket& s) { acceptTerminal(s, code, message); });
    };
    auto afterCheck = [](std::vector<std::string> packets) {
        return Host([=](utils::LocalSocket& s) {
            s.write("resp:OK", 3000);
            if (!readPacket(s, 10s)) return;
            for (const std::string& p : packets) writePacket(s, p);
        });
    };
    auto envAnswer = [](std::uint64_t requestId, int code, const char* message) {
        qz_pb::Message m;
        m.mutable_rpc_response()->mutable_response_header()->set_request_id(requestId);
        m.mutable_rpc_response()->mutable_terminal_check_env_resp()->set_code(code);
        m.mutable_rpc_response()->mutable_terminal_check_env_resp()->set_message(message);
        return m.SerializeAsString();
    };
    qz_pb::Message renameKind;
    renameKind.mutable_rpc_response()->mutable_response_header()->set_request_id(1);
    renameKind.mutable_rpc_response()->mutable_terminal_rename_session_resp()->set_code(0);
    const std::string otherKind = renameKind.SerializeAsString();
    auto refusal = [](int code) {
        return Host([=](utils::LocalSocket& s) {
            s.write("resp:error:{\"code\":" + std::to_string(code) + ",\"message\":\"m\"}\n", 3000);
        });
    };
    auto endless = [](std::string prefix) {
        return Host([=](utils::LocalSocket& s) {
            if (!s.write(prefix + std::string(200000, 'a'), 3000).ok()) return;
            orvo_test::waitFor([&] { return s.waitForReadyRead(100).status != utils::LocalSocketStatus::timeout; }, 40s);
        });
    };
    // A refusal whose line is still open at `bytes`; `rest` follows after a
    // pause, or the host waits for the tool to give up.
    auto openRefusal = [](std::size_t bytes, std::string rest) {
        return Host([=](utils::LocalSocket& s) {
            std::string head = "resp:error:{\"code\":104,\"message\":\"";
            head.resize(bytes, 'a');
            if (!s.write(head, 3000).ok()) return;
            if (rest.empty()) {
                orvo_test::waitFor([&] { return s.waitForReadyRead(100).status != utils::LocalSocketStatus::timeout; }, 40s);
                return;
            }
            std::this_thread::sleep_for(100ms);
            s.write(rest, 3000);
        });
    };
    struct Case {
        Host host;
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {[](utils::LocalSocket& s) { s.write("resp:error:{\"code\":110,\"message\":\"device offline\"}\n", 3000); },
         110, "Error: device offline\n"},
        {[](utils::LocalSocket& s) { s.write("resp:error:{\"code\":999,\"message\":\"x\"}\n", 3000); }, 105,
         "Error: Invalid terminal attach error code\n"},
        {[](utils::LocalSocket& s) { s.write("resp:error:plain words", 3000); }, 105, "Error: plain words\n"},
        {refusal(102), 102, "Error: m\n"},
        {refusal(104), 104, "Error: m\n"},
        {refusal(105), 105, "Error: m\n"},
        {refusal(106), 106, "Error: m\n"},
        {refusal(127), 127, "Error: m\n"},
        {refusal(103), 105, "Error: Invalid terminal attach error code\n"},
        // A refusal in two reads is read to its line end (the pause only gives
        // the first read its chance: the row holds however the reads fall).
        {[](utils::LocalSocket& s) {
             s.write("resp:error:{\"code\":104,", 3000);
             std::this_thread::sleep_for(100ms);
             s.write("\"message\":\"late\"}\n", 3000);
         },
         104, "Error: late\n"},
        {[](utils::LocalSocket& s) { s.write("resp:error:{\"code\":104}\n", 3000); }, 105,
         "Error: Invalid terminal attach response\n"},
        // An answer that never ends its line is given up on, not kept for
        // the whole wait.
        {endless("progress:"), 105, "Error: Invalid terminal attach response\n"},
        {endless("resp:error:{"), 105, "Error: Invalid terminal attach response\n"},
        // The longest answer still waited on is 65537 bytes; one more is refused.
        {openRefusal(65537, "b\"}\n"), 104, "ab\n"},
        {openRefusal(65538, ""), 105, "Error: Invalid terminal attach response\n"},
        {[](utils::LocalSocket& s) {
             s.write("progress:discovering_device\nprogress:establishing_channel\nprogress:optimizing_connection\n"
                     "progress:unknown\nresp:error:plain",
                     3000);
         },
         105,
         "[Connect] Establishing server connection\n[Connect] Setting up remote session\n"
         "[Connect] Synchronizing connection info\nError: plain"},
        {answer(1, "invalid_checkenv_request"), 105,
         "Error: Terminal environment check failed: invalid_checkenv_request\n"},
        {answer(2, "device_locked"), 105, "Controlled device is locked. Enter the account password"},
        {answer(3, "device_not_logged_in"), 105, "Remote device is not logged in. Enter credentials"},
        {answer(3, "device_locked"), 105, "Error: invalid terminal environment response\n"},
        {answer(4, "device_not_logged_in"), 105, "Error: Terminal environment check failed: device_not_logged_in\n"},
        {answer(6, "environment_check_failed"), 105,
         "Error: Terminal environment check failed: environment_check_failed\n"},
        {answer(7, "environment_check_failed"), 105, "Error: invalid terminal environment response\n"},
        {answer(-1, "ok"), 105, "Error: invalid terminal environment response\n"},
        {afterCheck({localStatus(1, 1, 1)}), 105, "Error: Timeout waiting for terminal environment check\n"},
        {afterCheck({localStatus(1, 2, 1)}), 102, "Error: failed to send terminal environment check\n"},
        {afterCheck({"TLOC\x02"}), 105, "Error: invalid terminal environment response\n"},
        {afterCheck({}), 105, "Error: terminal disconnected while checking environment\n"},
        {[](utils::LocalSocket& s) {
             s.write("resp:OK", 3000);
             if (readPacket(s, 10s)) s.write(std::string(4, '\0'), 3000);  // a packet of no length
         },
         105, "Error: invalid terminal environment response\n"},
        // A terminal frame before the answer is passed over.
        {[=](utils::LocalSocket& s) {
             s.write("resp:OK", 3000);
             if (!readPacket(s, 10s)) return;
             writeFrame(s, 5, 0, "early");
             writePacket(s, envAnswer(1, 5, "terminal_component_unavailable"));
         },
         105, "Error: Terminal environment check failed: terminal_component_unavailable\n"},
        {afterCheck({localStatus(2, 1, 1), localStatus(1, 1, 2), envAnswer(2, 0, "ok"), envAnswer(1, 5, "x"),
                     envAnswer(1, 5, "terminal_component_unavailable")}),
         105, "Error: invalid terminal environment response\n"},
        {afterCheck({localStatus(2, 1, 1), localStatus(1, 1, 2), envAnswer(2, 0, "ok"), otherKind,
                     envAnswer(1, 5, "terminal_component_unavailable")}),
         105, "Error: Terminal environment check failed: terminal_component_unavailable\n"},
    };
    std::atomic<std::size_t> row{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        cases[row.load()].host(socket);
        std::this_thread::sleep_for(300ms);
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        row = i;
        const auto result = runCli({"term", "-d", "DEV", "has", "x"});
        EXPECT_EQ(result.exitCode, cases[i].exitCode) << i << result.err;
        EXPECT_NE(result.err.find(cases[i].err), std::string::npos) << i << result.err;
        if (cases[i].exitCode == 105 && std::strstr(cases[i].err, "Enter") != nullptr) {
            EXPECT_TRUE(result.err.ends_with("Error: Unlock cancelled\n")) << i << result.err;
        }
    }
}

// A handshake that is still in progress when its 30 s run out times out,
// also when the deadline passes between two reads: the client goes quiet
// for most of it, then sends progress faster than the tool reads, from a few
// seconds before the deadline (the tool's clock started a little earlier
// than this one) to well past it, so more text is always waiting as the
// deadline passes.
TEST(RemoteTerminalCommands, AHandshakeStillInProgressAtItsDeadlineTimesOut) {
    CliEnvironment environment;
    FakeMainApp app(deviceAnswer, [](utils::LocalSocket& socket, const std::string&) {
        using Clock = std::chrono::steady_clock;
        const auto busy = Clock::now() + 26s;
        while (Clock::now() < busy) {
            if (socket.waitForReadyRead(100).status != utils::LocalSocketStatus::timeout) return;
        }
        std::string progress;
        for (int i = 0; i < 64; ++i) progress += "progress:" + std::string(1000, 'a') + "\n";
        while (Clock::now() < busy + 14s && socket.write(progress, 3000).ok()) {
        }
    });
    orvo_test::ProcessOptions options;
    options.timeout = 60s;
    const auto result = runCli({"term", "-d", "DEV", "has", "x"}, options);
    EXPECT_EQ(result.exitCode, 105) << result.err;
    EXPECT_TRUE(result.err.ends_with("Error: Timeout waiting terminal attach response\n")) << result.err;
}

// A refusal whose words are not UTF-8 cannot go into a JSON envelope as
// they are: the envelope says so instead. The text form passes them on.
TEST(RemoteTerminalCommands, ARefusalThatIsNotUtf8IsNamedSoInJson) {
    CliEnvironment environment;
    FakeMainApp app(deviceAnswer, [](utils::LocalSocket& socket, const std::string&) {
        if (!socket.write("resp:error:bad \xff", 3000).ok()) return;
        orvo_test::waitFor([&] { return socket.waitForReadyRead(100).status != utils::LocalSocketStatus::timeout; }, 10s);
    });
    const auto json = runCli({"term", "-d", "DEV", "has", "x", "--json"});
    EXPECT_EQ(json.exitCode, 105);
    const auto envelope = nlohmann::json::parse(json.err.substr(json.err.find('{')));
    EXPECT_EQ(envelope["error"], nlohmann::json({{"code", 105}, {"message", "Invalid UTF-8 in terminal error response"}}));
    const auto text = runCli({"term", "-d", "DEV", "has", "x"});
    EXPECT_EQ(text.exitCode, 105);
    EXPECT_TRUE(text.err.ends_with("Error: bad \xff\n")) << text.err;
}

TEST(RemoteTerminalCommands, AttachRequiresATerminalAndTheClient) {
    CliEnvironment environment;
    const auto noTerminal = runCli({"term", "-d", "DEV", "attach"});
    EXPECT_EQ(noTerminal.exitCode, 108);
    EXPECT_EQ(noTerminal.err, "Error: term new/attach requires an interactive terminal\n");
    const auto noClient = runCli({"term", "-d", "DEV", "ls", "--json"});
    EXPECT_EQ(noClient.exitCode, 102);
    EXPECT_NE(noClient.err.find("Main application is not running"), std::string::npos);
}

// The attach in a real terminal: a pane of a private tmux server. Each pane
// has a server and socket of its own: a server still ending after the last
// pane's kill-server would otherwise take the next pane's session with it.
class Pane {
public:
    explicit Pane(const std::string& command) { tmux({"new-session", "-d", "-x", "100", "-y", "30", "-s", "t", command}); }
    ~Pane() { tmux({"kill-server"}); }
    std::string capture() { return tmux({"capture-pane", "-p", "-t", "t"}).out; }
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (capture().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    orvo_test::ProcessResult tmux(std::vector<std::string> command) {
        std::vector<std::string> argv{"/usr/bin/tmux", "-S", (socketFolder_ / "tmux").string()};
        argv.insert(argv.end(), command.begin(), command.end());
        orvo_test::ProcessOptions options;
        options.environment["TMUX"] = std::nullopt;
        return orvo_test::runProcess(argv, options);
    }

private:
    // The server's socket in a folder of this pane, not in /tmp/tmux-<uid>.
    orvo_test::TempDir socketFolder_{"orvo-cli-term-"};
};

// Each resize the terminal sends is shown numbered: one the size did not
// call for shows up as a number too many. The command stopped and continued
// (SIGCONT) sends its size again, as the terminal may have changed meanwhile.
TEST(RemoteTerminalCommands, NewRelaysRawKeysResizeAndInterruptAndEndsWithTheShellStatus) {
    CliEnvironment environment;
    std::atomic<bool> sawOpen{false};
    std::atomic<pid_t> cli{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        std::uint32_t peer = 0;
        if (socket.peerPid(peer).ok()) cli = static_cast<pid_t>(peer);
        int resizes = 0;
        for (;;) {
            const auto frame = nextFrame(socket, 20s);
            if (!frame) return;
            const std::string& p = frame->payload;
            if (frame->type == 1) {
                const auto open = nlohmann::json::parse(p);
                sawOpen = open["option"] == "verify" && open["name"] == "work" && !open.contains("shell") &&
                          open["cols"] == 100 && open["rows"] == 30;
                writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
            } else if (frame->type == 3) {
                const auto size = nlohmann::json::parse(p);
                writeFrame(socket, 5, 77, "resize " + std::to_string(++resizes) + " size=" +
                                              std::to_string(size["cols"].get<int>()) + "x" +
                                              std::to_string(size["rows"].get<int>()) + "\r\n");
            } else if (frame->type == 7) {
                writeFrame(socket, 5, 77, "got-" + nlohmann::json::parse(p)["sig"].get<std::string>() + "\r\n");
            } else if (frame->type == 2) {
                if (p.find('q') != std::string::npos) {
                    writeFrame(socket, 6, 77, R"({"exit_code":3})");
                    return;
                } else {
                    std::string upper = p;
                    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                    writeFrame(socket, 5, 77, "key:" + upper + "\r\n");
                }
            }
        }
    });
    const std::string program = testing::cliInShell();
    Pane pane("stty -g > " + (environment.root() / "before").string() + "; XDG_RUNTIME_DIR=" +
              environment.root().string() + " " + program + " term -d DEV new work; echo exit-$?; stty -g > " +
              (environment.root() / "after").string() + "; sleep 30");
    ASSERT_TRUE(pane.waitFor("resize 1 size=100x30")) << pane.capture();
    EXPECT_TRUE(sawOpen.load());
    const std::string shown = pane.capture();
    EXPECT_NE(shown.find("[Connect] Connected\n[Connect] Transferring\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n[Tips] Type 'exit' to end the remote session.\n"
                         "[Tips] Close the window to detach (session stays alive in background).\n"),
              std::string::npos)
        << shown;
    pane.tmux({"send-keys", "-t", "t", "a"});
    ASSERT_TRUE(pane.waitFor("key:A")) << "a key goes out without Enter (raw mode)\n" << pane.capture();
    pane.tmux({"send-keys", "-t", "t", "C-c"});
    ASSERT_TRUE(pane.waitFor("got-SIGINT")) << pane.capture();
    pane.tmux({"resize-window", "-t", "t", "-x", "90", "-y", "25"});
    ASSERT_TRUE(pane.waitFor("resize 2 size=90x25")) << "SIGWINCH sends a resize, and only it\n" << pane.capture();
    pane.tmux({"resize-window", "-t", "t", "-x", "90", "-y", "20"});
    ASSERT_TRUE(pane.waitFor("resize 3 size=90x20")) << "the rows alone changed\n" << pane.capture();
    pane.tmux({"resize-window", "-t", "t", "-x", "80", "-y", "20"});
    ASSERT_TRUE(pane.waitFor("resize 4 size=80x20")) << "the columns alone changed\n" << pane.capture();
    ASSERT_NE(cli.load(), 0);
    ASSERT_EQ(::kill(cli.load(), SIGCONT), 0);
    ASSERT_TRUE(pane.waitFor("resize 5 size=80x20")) << "continued, the same size again\n" << pane.capture();
    pane.tmux({"send-keys", "-t", "t", "q"});
    ASSERT_TRUE(pane.waitFor("exit-3")) << pane.capture();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (orvo_test::readFile(environment.root() / "after").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(orvo_test::readFile(environment.root() / "after"), orvo_test::readFile(environment.root() / "before"))
        << "the terminal mode is restored";
}

// A shell named on the command line reaches the open; zsh is one of the four.
// The shell's status is the command's, also one (7) that a management
// command would turn into 105; one that the local shell would read as 0
// (256: only the low byte is kept) ends with 105 instead of success.
TEST(RemoteTerminalCommands, ANewTerminalOpensWithTheShellItNames) {
    const std::pair<int, const char*> cases[] = {{7, "exit-7"}, {256, "exit-105"}, {-256, "exit-105"}};
    for (const auto& [status, exitLine] : cases) {
        CliEnvironment environment;
        std::mutex lock;
        std::string shell;
        FakeMainApp app(deviceAnswer, [&, status = status](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            for (;;) {
                const auto frame = nextFrame(socket, 20s);
                if (!frame) return;
                if (frame->type == 1) {
                    const auto open = nlohmann::json::parse(frame->payload);
                    {
                        std::lock_guard guard(lock);
                        shell = open.value("shell", "");
                    }
                    writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
                } else if (frame->type == 3) {
                    // After the first resize, as a shell would.
                    writeFrame(socket, 6, 77, nlohmann::json{{"exit_code", status}}.dump());
                }
            }
        });
        Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " " + testing::cliInShell() +
                  " term -d DEV new work --shell zsh; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(exitLine)) << status << pane.capture();
        std::lock_guard guard(lock);
        EXPECT_EQ(shell, "zsh");
    }
}

// An open answer names the new session in its frame header: 0 and the
// largest id are no session ids. The refusal ends the first open with 102,
// a retried one with 105.
TEST(RemoteTerminalCommands, AnOpenAnswerMustNameAValidSession) {
    struct Case {
        std::uint32_t sessionId;
        bool busyFirst;  // the first open is answered "not ready"
        const char* end;
    };
    const Case cases[] = {
        {1, false, "exit-0"},
        {4294967294u, false, "exit-0"},
        {0, false, "exit-102"},
        {4294967295u, false, "exit-102"},
        {0, true, "exit-105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionId);
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            bool busy = c.busyFirst;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type != 1) continue;
                if (std::exchange(busy, false)) {
                    writeFrame(socket, 13, 0, R"({"code":503,"message":"busy"})");
                    continue;
                }
                writeFrame(socket, 13, c.sessionId, R"({"code":0,"message":"ok"})");
                writeFrame(socket, 6, c.sessionId, R"({"exit_code":0})");
            }
        });
        const std::string program = testing::cliInShell();
        Pane pane("ORVO_CLI_OPEN_RETRY_PAUSE_MS=0 XDG_RUNTIME_DIR=" + environment.root().string() + " " + program +
                  " term -d DEV new; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(c.end)) << pane.capture();
        const bool refused = std::string(c.end) != "exit-0";
        EXPECT_EQ(pane.capture().find("Error: invalid open response") != std::string::npos, refused) << pane.capture();
    }
}

// A device that is not ready yet is asked again up to twelve times: one that
// becomes ready at the twelfth retry is opened, one that would need a
// thirteenth is given up on with the last answer it gave.
TEST(RemoteTerminalCommands, AnOpenIsRetriedTwelveTimesAndNoMore) {
    struct Case {
        int notReady;  // opens answered "not ready" before the device takes one
        const char* end;
        const char* said;
    };
    const Case cases[] = {
        {12, "exit-0", "(attempt 12/12)"},
        {13, "exit-105", "Error: Device failed to become ready: busy (code 503)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notReady);
        CliEnvironment environment;
        std::atomic<int> opens{0};
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type != 1) continue;
                if (++opens <= c.notReady) {
                    writeFrame(socket, 13, 0, R"({"code":503,"message":"busy"})");
                } else {
                    writeFrame(socket, 13, 41, R"({"code":0,"message":"ok"})");
                    writeFrame(socket, 6, 41, R"({"exit_code":0})");
                }
            }
        });
        const std::string program = testing::cliInShell();
        Pane pane("ORVO_CLI_OPEN_RETRY_PAUSE_MS=0 XDG_RUNTIME_DIR=" + environment.root().string() + " " + program +
                  " term -d DEV new; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(c.end)) << pane.capture();
        EXPECT_NE(pane.capture().find(c.said), std::string::npos) << pane.capture();
        EXPECT_EQ(pane.capture().find("(attempt 13/12)"), std::string::npos) << pane.capture();
        EXPECT_EQ(opens.load(), 13);
    }
}

// While a strict unlock waits, a packet it cannot read, a broken stream or a
// lost connection ends it; the client's own status packets are passed over.
TEST(RemoteTerminalCommands, AStrictUnlockEndsOnABadOrLostConnection) {
    CliEnvironment environment;
    using Answer = std::function<void(utils::LocalSocket&)>;
    struct Case {
        const char* name;
        Answer answer;  // to the unlock request
        int exitCode;
        const char* err;
    };
    const Case cases[] = {
        {"unreadable packet", [](utils::LocalSocket& s) { writePacket(s, "TLOC\x02"); }, 105,
         "Error: invalid unlock response\n"},
        {"packet of no length", [](utils::LocalSocket& s) { s.write(std::string(4, '\0'), 3000); }, 105,
         "Error: invalid unlock response\n"},
        {"hang-up", [](utils::LocalSocket& s) { s.close(); }, 105,
         "Error: terminal disconnected while waiting for unlock response\n"},
        {"status then unlocked",
         [](utils::LocalSocket& s) {
             writePacket(s, localStatus(2, 1, 77));
             writeFrame(s, 15, 0, R"({"code":0,"message":"ok"})");
         },
         0, ""},
    };
    std::atomic<std::size_t> row{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket, 2, "device_locked")) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
            if (frame->type == 14) cases[row.load()].answer(socket);
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        row = i;
        orvo_test::ProcessOptions options;
        options.standardInput = "pw\n";
        const auto result = runCli({"term", "-d", "DEV", "has", "work"}, options);
        EXPECT_EQ(result.exitCode, cases[i].exitCode) << result.err;
        EXPECT_TRUE(result.err.ends_with(cases[i].err)) << result.err;
    }
}

// A locked open in a real terminal: while the unlock waits, the terminal's
// output is shown and its exit ends the command with the shell's status,
// an error frame or an unreadable exit with 6; a packet that cannot be read
// is passed over, and so is a stream that breaks, until the client goes.
TEST(RemoteTerminalCommands, WhileALockedOpenWaitsTheTerminalsOutputAndExitCount) {
    struct Case {
        std::uint8_t endType;  // 6 an exit, 8 an error frame, 0 a packet of no length and a hang-up
        const char* endPayload;
        const char* shown;  // besides the output
        const char* exitLine;
    };
    const Case cases[] = {
        {6, R"({"exit_code":3})", "shown-while-locked", "exit-3"},
        // A shell that ends well ends the command as well: no open follows.
        {6, R"({"exit_code":0})", "shown-while-locked", "exit-0"},
        // One that the local shell would read as 0 is no success either.
        {6, R"({"exit_code":512})", "shown-while-locked", "exit-105"},
        {8, R"({"code":1001,"message":"gone"})", "Error: gone (code 1001)", "exit-6"},
        {6, R"({"code":3})", "Error: invalid terminal exit frame", "exit-6"},
        {0, "", "Error: terminal disconnected while waiting for unlock response", "exit-105"},
    };
    for (const Case& c : cases) {
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type == 1) writeFrame(socket, 13, 0, R"({"code":401,"message":"device_locked"})");
                if (frame->type == 14) {
                    writePacket(socket, "TLOC\x02");
                    writeFrame(socket, 5, 0, "shown-while-locked");
                    if (c.endType != 0) {
                        writeFrame(socket, c.endType, 0, c.endPayload);
                        continue;
                    }
                    socket.write(std::string(4, '\0'), 3000);
                    socket.close();
                    return;
                }
            }
        });
        const std::string program = testing::cliInShell();
        Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " " + program +
                  " term -d DEV new; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor("Enter the unlock password for the controlled device:")) << pane.capture();
        pane.tmux({"send-keys", "-t", "t", "-l", "pw"});
        pane.tmux({"send-keys", "-t", "t", "Enter"});
        ASSERT_TRUE(pane.waitFor(c.exitLine)) << c.endPayload << pane.capture();
        EXPECT_NE(pane.capture().find("shown-while-locked"), std::string::npos) << pane.capture();
        EXPECT_NE(pane.capture().find(c.shown), std::string::npos) << pane.capture();
    }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

TEST(RemoteTerminalCommands, LockedOpenAsksForThePasswordThenOpensWithoutVerify) {
    CliEnvironment environment;
    std::atomic<int> opens{0};
    std::string secondOption;
    std::string password;
    std::mutex seen;
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        int wrong = 0;
        for (;;) {
            const auto frame = nextFrame(socket, 20s);
            if (!frame) return;
            if (frame->type == 1) {
                const auto open = nlohmann::json::parse(frame->payload);
                if (++opens == 1) {
                    writeFrame(socket, 13, 0, R"({"code":401,"message":"device_locked"})");
                } else {
                    std::lock_guard lock(seen);
                    secondOption = open["option"];
                    writeFrame(socket, 13, 41, R"({"code":0,"message":"ok"})");
                    writeFrame(socket, 6, 41, R"({"exit_code":0})");
                }
            } else if (frame->type == 14) {
                const std::string given = nlohmann::json::parse(frame->payload)["password"];
                if (given != "s3cret" && ++wrong) {
                    writeFrame(socket, 15, 0, R"({"code":1,"message":"password_error"})");
                } else {
                    std::lock_guard lock(seen);
                    password = given;
                    writeFrame(socket, 15, 0, R"({"code":0,"message":"verified"})");
                }
            }
        }
    });
    // With -icrnl the terminal hands Enter over as a carriage return, not
    // turned into a line feed: it still ends the password.
    const std::string program = testing::cliInShell();
    Pane pane("stty -icrnl; XDG_RUNTIME_DIR=" + environment.root().string() + " " + program +
              " term -d DEV new; echo exit-$?; sleep 30");
    ASSERT_TRUE(pane.waitFor("Enter the unlock password for the controlled device:")) << pane.capture();
    pane.tmux({"send-keys", "-t", "t", "-l", "wrong"});
    pane.tmux({"send-keys", "-t", "t", "Enter"});
    ASSERT_TRUE(pane.waitFor("Unlock failed: incorrect password.")) << pane.capture();
    ASSERT_TRUE(pane.waitFor("(2/3)")) << pane.capture();
    // Both erase keys take back one character, a two-byte one whole.
    pane.tmux({"send-keys", "-t", "t", "-l", "s3cre\xC3\xA9"});
    pane.tmux({"send-keys", "-t", "t", "BSpace"});
    pane.tmux({"send-keys", "-t", "t", "-l", "x"});
    pane.tmux({"send-keys", "-t", "t", "C-h"});
    pane.tmux({"send-keys", "-t", "t", "-l", "t"});
    pane.tmux({"send-keys", "-t", "t", "Enter"});
    ASSERT_TRUE(pane.waitFor("exit-0")) << pane.capture();
    EXPECT_EQ(pane.capture().find("s3cret"), std::string::npos) << "the password is not echoed";
    std::lock_guard lock(seen);
    EXPECT_EQ(password, "s3cret");
    EXPECT_EQ(secondOption, "none");
    EXPECT_EQ(opens.load(), 2);
}

// A logged-out device asks for the password as such, a refusal with a
// message of no known kind as a locked device. Opens after the unlock that
// find the device not ready end with the last refusal's words and code.
TEST(RemoteTerminalCommands, AnOpenAfterAnUnlockEndsWithTheLastRefusal) {
    struct Case {
        const char* command;
        const char* refusal;  // the message of the first open's 401
        const char* prompt;
    };
    const Case cases[] = {
        {"attach --local-session-id 7", "device_not_logged_in", "Remote device is not logged in. Enter credentials"},
        {"new", "odd", "Controlled device is locked. Enter the account password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            int opens = 0;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type == 1) {
                    writeFrame(socket, 13, 0,
                               ++opens == 1 ? R"({"code":401,"message":")" + std::string(c.refusal) + "\"}"
                                            : std::string(R"({"code":503,"message":"busy"})"));
                }
                if (frame->type == 14) writeFrame(socket, 15, 0, R"({"code":0,"message":"verified"})");
            }
        });
        Pane pane("ORVO_CLI_OPEN_RETRY_PAUSE_MS=0 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                  testing::cliInShell() + " term -d DEV " + c.command + "; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor("Enter the unlock password for the controlled device:")) << pane.capture();
        EXPECT_NE(pane.capture().find(c.prompt), std::string::npos) << pane.capture();
        pane.tmux({"send-keys", "-t", "t", "-l", "pw"});
        pane.tmux({"send-keys", "-t", "t", "Enter"});
        ASSERT_TRUE(pane.waitFor("exit-105")) << pane.capture();
        EXPECT_NE(pane.capture().find("Error: Device failed to become ready: busy (code 503)"), std::string::npos)
            << pane.capture();
    }
}

// Off a terminal the password is the first line of standard input, with
// the carriage return of a CR LF line end taken off; input that ends
// before a line end cancels the unlock.
TEST(RemoteTerminalCommands, APasswordFromAPipeIsItsFirstLine) {
    CliEnvironment environment;
    std::mutex lock;
    std::vector<std::string> passwords;
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket, 2, "device_locked")) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
            if (frame->type == 14) {
                std::lock_guard guard(lock);
                passwords.push_back(nlohmann::json::parse(frame->payload)["password"]);
                writeFrame(socket, 15, 0, R"({"code":0,"message":"verified"})");
            }
        }
    });
    struct Case {
        const char* input;
        int exitCode;
        const char* password;  // nullptr: none sent
        const char* err;
    };
    const Case cases[] = {
        {"s3cret\r\nmore\n", 0, "s3cret", ""},
        {"s3cret\n", 0, "s3cret", ""},
        {"s3\rcret\n", 0, "s3\rcret", ""},
        {"s3cret", 105, nullptr, "Error: Unlock cancelled\n"},
        {"\r\n", 105, nullptr, "Error: empty password\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        {
            std::lock_guard guard(lock);
            passwords.clear();
        }
        orvo_test::ProcessOptions options;
        options.standardInput = c.input;
        const auto result = runCli({"term", "-d", "DEV", "has", "work"}, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
        std::lock_guard guard(lock);
        EXPECT_EQ(passwords, c.password ? std::vector<std::string>{c.password} : std::vector<std::string>{});
    }
}

// A password line that never ends is read only as far as a frame could
// carry it; the unlock then fails to send it, without a password sent.
TEST(RemoteTerminalCommands, AnEndlessPasswordLineEndsTheUnlock) {
    CliEnvironment environment;
    std::atomic<int> passwords{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket, 2, "device_locked")) return;
        while (const auto frame = nextFrame(socket, 25s)) {
            if (frame->type == 14) ++passwords;
        }
    });
    const std::string command =
        "yes x 2>/dev/null | tr -d '\\n' 2>/dev/null | timeout 20 " + testing::cliInShell() + " term -d DEV has work";
    const auto result = orvo_test::runProcess({"/bin/sh", "-c", command});
    EXPECT_EQ(result.exitCode, 102) << result.err;
    EXPECT_TRUE(result.err.ends_with("Error: failed to send unlock request\n")) << result.err;
    EXPECT_EQ(passwords, 0);
}

// The third wrong password is the last one asked for.
TEST(RemoteTerminalCommands, ThreeWrongPasswordsEndTheUnlock) {
    CliEnvironment environment;
    std::atomic<int> unlocks{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        for (;;) {
            const auto frame = nextFrame(socket, 20s);
            if (!frame) return;
            if (frame->type == 1) writeFrame(socket, 13, 0, R"({"code":401,"message":"device_locked"})");
            if (frame->type == 14) {
                ++unlocks;
                writeFrame(socket, 15, 0, R"({"code":1,"message":"password_error"})");
            }
        }
    });
    const std::string program = testing::cliInShell();
    Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " " + program +
              " term -d DEV new; echo exit-$?; sleep 30");
    ASSERT_TRUE(pane.waitFor("Enter the unlock password for the controlled device:")) << pane.capture();
    for (const char* next : {"(2/3)", "(3/3)", "exit-105"}) {
        pane.tmux({"send-keys", "-t", "t", "-l", "wrong"});
        pane.tmux({"send-keys", "-t", "t", "Enter"});
        ASSERT_TRUE(pane.waitFor(next)) << pane.capture();
    }
    EXPECT_NE(pane.capture().find("Unlock failed after maximum attempts."), std::string::npos) << pane.capture();
    EXPECT_EQ(pane.capture().find("(4/3)"), std::string::npos);
    EXPECT_EQ(unlocks.load(), 3);
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// Launched from a client's window: the handshake names that window, each
// value in its own field; an attach names the session it is to take over
// (and opens that one), a new session is named by the open's answer only.
// The session is then bound to the window by its id and name. Without the
// window's token the handshake names no window and nothing is bound.
// The terminal's title is the window's name while the client is asked, the
// session's once it answered, and then whatever the client names it.
TEST(RemoteTerminalCommands, AWindowsTerminalNamesItsWindowAndSession) {
    struct Case {
        const char* subcommand;
        bool token;
        std::optional<std::uint32_t> sentSessionId;  // in the handshake
        std::uint32_t openedSessionId;               // in the open frame
        std::uint32_t boundSessionId;
    };
    const Case cases[] = {{"new", true, std::nullopt, 0, 77}, {"attach", true, 7, 7, 7}, {"attach", false, std::nullopt, 7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subcommand);
        CliEnvironment environment;
        std::mutex seen;
        std::string handshake;
        std::optional<std::uint32_t> opened;
        std::string bind;
        // Made before the client and gone after it: its host may still ask for the title.
        std::optional<Pane> pane;
        std::atomic<Pane*> shownIn{nullptr};
        std::atomic<bool> windowTitled{false};
        std::atomic<bool> sessionTitled{false};
        const auto titleIs = [&](const std::string& title) {
            return orvo_test::waitFor(
                [&] {
                    Pane* pane = shownIn.load();
                    return pane != nullptr && pane->tmux({"display", "-p", "-t", "t", "#{pane_title}"}).out == title + "\n";
                },
                10s);
        };
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string& line) {
            {
                std::lock_guard lock(seen);
                handshake = line;
            }
            if (c.token) windowTitled = titleIs("W");
            if (!acceptTerminal(socket)) return;
            while (const auto payload = readPacket(socket, 20s)) {
                std::lock_guard lock(seen);
                if (payload->rfind("TLOC", 0) == 0) bind = *payload;
                const auto frame = shared::terminal::decodeFrame(payload->data(), payload->size());
                if (!frame || frame->type != 1) continue;
                opened = frame->session_id;
                if (c.token) sessionTitled = titleIs("S");
                writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
                writePacket(socket, std::string("TLOC\x01\x03\x06\x00", 8) + "client");
                writeFrame(socket, 6, 77, R"({"exit_code":0})");
            }
        });
        pane.emplace(std::string(c.token ? "ORVO_LOCAL_HOST_TOKEN=tok" : "") + " XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                  testing::cliInShell() + " term -d DEV " + c.subcommand +
                  " --local-host-kind K --local-window-name W --local-session-name S --local-session-id 7;"
                  " echo exit-$?; sleep 30");
        shownIn = &*pane;
        ASSERT_TRUE(pane->waitFor("exit-0")) << pane->capture();
        EXPECT_EQ(pane->tmux({"display", "-p", "-t", "t", "#{pane_title}"}).out, "client\n");
        EXPECT_EQ(windowTitled.load(), c.token);
        EXPECT_EQ(sessionTitled.load(), c.token);
        std::lock_guard lock(seen);
        ASSERT_EQ(handshake.rfind("cmd:terminal:", 0), 0u) << handshake;
        const auto request = nlohmann::json::parse(handshake.substr(13));
        if (!c.token) {
            EXPECT_EQ(request, nlohmann::json({{"device_id", "DEV"}}));
            EXPECT_EQ(opened, c.openedSessionId);
            EXPECT_EQ(bind, "");
            continue;
        }
        EXPECT_EQ(request["device_id"], "DEV");
        EXPECT_EQ(request["local_host_token"], "tok");
        EXPECT_EQ(request["local_host_kind"], "K");
        EXPECT_EQ(request["local_window_name"], "W");
        EXPECT_EQ(request["local_session_name"], "S");
        EXPECT_TRUE(request["local_process_id"].is_number_unsigned());
        EXPECT_EQ(request.contains("local_session_id"), c.sentSessionId.has_value()) << handshake;
        if (c.sentSessionId) {
            EXPECT_EQ(request["local_session_id"], *c.sentSessionId);
        }
        EXPECT_EQ(opened, c.openedSessionId);
        std::string expectedBind{"TLOC\x01\x02\x05\x00", 8};
        for (int i = 0; i < 4; ++i) expectedBind.push_back(static_cast<char>(c.boundSessionId >> (8 * i)));
        EXPECT_EQ(bind, expectedBind + "S");
    }
}

bool stopped(pid_t pid) {
    const std::string stat = orvo_test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && stat.compare(name, 4, ") T ") == 0;
}

// The client answers the open and goes away while the command is held
// still: the command meets the answer and the hang-up together.
void answerOpenAndHangUp(utils::LocalSocket& socket) {
    std::uint32_t peer = 0;
    if (!socket.peerPid(peer).ok()) return;
    const auto pid = static_cast<pid_t>(peer);
    if (::kill(pid, SIGSTOP) != 0) return;
    if (orvo_test::waitFor([&] { return stopped(pid); }, 10s)) {
        writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
        socket.close();
    }
    ::kill(pid, SIGCONT);
}

// Once open, the session is bound to its window (by a name of 1 to 1024
// bytes) and told its size; either failing ends the command with 105.
TEST(RemoteTerminalCommands, AnOpenedSessionThatCannotBeSetUpEndsTheCommand) {
    struct Case {
        bool token;
        std::size_t nameLength;  // 0: no --local-session-name
        bool clientLeavesAtOpen;
        const char* end;
        const char* said;
    };
    const Case cases[] = {
        {true, 1024, false, "exit-0", ""},
        {true, 1025, false, "exit-105", "Error: failed to bind local terminal host"},
        {true, 0, false, "exit-105", "Error: failed to bind local terminal host"},
        {false, 0, true, "exit-105", "Error: failed to send initial resize frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "name of " << c.nameLength << ": " << c.said);
        CliEnvironment environment;
        std::mutex seen;
        std::string bind;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto payload = readPacket(socket, 20s)) {
                std::lock_guard lock(seen);
                if (payload->rfind("TLOC", 0) == 0) bind = *payload;
                const auto frame = shared::terminal::decodeFrame(payload->data(), payload->size());
                if (!frame || frame->type != 1) continue;
                if (c.clientLeavesAtOpen) return answerOpenAndHangUp(socket);
                writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
                writeFrame(socket, 6, 77, R"({"exit_code":0})");
            }
        });
        const std::string name(c.nameLength, 'x');
        Pane pane(std::string(c.token ? "ORVO_LOCAL_HOST_TOKEN=tok" : "") + " XDG_RUNTIME_DIR=" +
                  environment.root().string() + " " + testing::cliInShell() + " term -d DEV new" +
                  (name.empty() ? "" : " --local-session-name " + name) + "; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(c.end)) << pane.capture();
        EXPECT_NE(pane.capture().find(c.said), std::string::npos) << pane.capture();
        if (std::string(c.end) != "exit-0") continue;
        const auto sentBind = [&] {
            std::lock_guard lock(seen);
            return bind;
        };
        ASSERT_TRUE(orvo_test::waitFor([&] { return !sentBind().empty(); }, 10s));
        EXPECT_EQ(sentBind().size(), 12u + 1024u);
    }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// Once the session runs, a stream from the client that breaks (here a
// packet of no length) ends the command; the terminal's output before it
// is shown.
TEST(RemoteTerminalCommands, ABrokenStreamEndsARunningSession) {
    const struct {
        bool hangUp;  // else a packet of no length
        const char* said;
    } cases[] = {{false, "Error: invalid frame from terminal bridge"}, {true, "Error: terminal disconnected\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type == 1) writeFrame(socket, 13, 77, R"({"code":0,"message":"ok"})");
                if (frame->type != 3) continue;
                writeFrame(socket, 5, 77, "before-the-break\r\n");
                if (c.hangUp) return socket.close();
                socket.write(std::string(4, '\0'), 3000);
            }
        });
        Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " " + testing::cliInShell() +
                  " term -d DEV new; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor("exit-")) << pane.capture();
        EXPECT_NE(pane.capture().find("before-the-break"), std::string::npos) << pane.capture();
        EXPECT_NE(pane.capture().find(c.said), std::string::npos) << pane.capture();
        EXPECT_NE(pane.capture().find("exit-105"), std::string::npos) << pane.capture();
    }
}

// An open that cannot be sent again says so on the line after the attempt,
// with nothing in between (the client is gone by the retry).
TEST(RemoteTerminalCommands, AnOpenThatCannotBeSentSaysSo) {
    CliEnvironment environment;
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        const auto frame = nextFrame(socket);
        if (frame && frame->type == 1) writeFrame(socket, 13, 0, R"({"code":503,"message":""})");
        socket.close();
    });
    Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " ORVO_CLI_OPEN_RETRY_PAUSE_MS=300 " +
              testing::cliInShell() + " term -d DEV new; echo exit-$?; sleep 30");
    ASSERT_TRUE(pane.waitFor("exit-")) << pane.capture();
    EXPECT_NE(pane.capture().find("(attempt 1/12)\nError: failed to re-send open frame\nexit-102"), std::string::npos)
        << pane.capture();
}

// Each refusal of an open ends with its own words and exit code, the first
// open's and a retried one's alike (a retry follows a "not ready").
TEST(RemoteTerminalCommands, AnOpenRefusalEndsWithItsOwnWords) {
    struct Case {
        std::vector<const char*> answers;  // the open answers in turn ("exit": an exit frame instead, "hangup": none)
        const char* end;
        const char* said;
        const char* notSaid = "\x01";
    };
    const Case cases[] = {
        {{R"({"code":402,"message":"x"})"}, "exit-105",
         "Controlled Mac not logged in. Cannot start terminal.\n[System] Please log in on the controlled device and retry"},
        {{R"({"code":403,"message":"x"})"}, "exit-105", "The connection to the remote device has been disconnected"},
        {{R"({"code":501,"message":"x"})"}, "exit-105", "Remote terminal is not supported"},
        {{R"({"code":1004,"message":"x"})"}, "exit-105", "Client version too low"},
        {{R"({"code":409,"message":"session_name_conflict"})"}, "exit-104", "Error: terminal session name already"},
        {{R"({"code":409,"message":"taken"})"}, "exit-105", "Error: taken"},
        {{R"({"code":400,"message":"invalid_session_name"})"}, "exit-104", "Error: invalid_session_name"},
        {{R"({"code":400,"message":"session_name_conflict"})"}, "exit-105", "Error: session_name_conflict"},
        {{R"({"code":777,"message":""})"}, "exit-105", "Error: terminal open failed"},
        {{R"({"code":-3,"message":"below"})"}, "exit-102", "Error: below"},
        {{R"({"code":777,"message":"invalid_session_name"})"}, "exit-105", "Error: invalid_session_name"},
        {{R"({"code":"0","message":"ok"})"}, "exit-102", "Error: invalid open response"},
        {{R"({"message":"ok"})"}, "exit-102", "Error: invalid open response"},
        {{"hangup"}, "exit-102", "Error: terminal disconnected while waiting for open response"},
        {{R"({"code":503,"message":""})", R"({"code":409,"message":"session_name_conflict"})"}, "exit-104",
         "Terminal not ready, retrying..."},
        {{R"({"code":503,"message":"warming"})", R"({"code":-3,"message":"below"})"}, "exit-105",
         "Terminal not ready: warming, retrying..."},
        {{R"({"code":503,"message":"warming"})", R"({"code":402,"message":"x"})"}, "exit-105", "Error: x"},
        {{R"({"code":503,"message":"warming"})", "exit"}, "exit-105", "(attempt 1/12)", "terminal open failed"},
        // A device that locks again while it is waited for is given up on for that.
        {[] {
             std::vector<const char*> answers{R"({"code":503,"message":"warming"})"};
             answers.insert(answers.end(), 12, R"({"code":401,"message":"device_locked"})");
             return answers;
         }(),
         "exit-105", "may have re-locked (device_locked)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.back());
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            std::size_t opens = 0;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type != 1 || opens == c.answers.size()) continue;
                const std::string answer = c.answers[opens++];
                // A session id in the header: only a valid answer may take it.
                if (answer == std::string("hangup")) return socket.close();
                if (answer == "exit") writeFrame(socket, 6, 5, R"({"exit_code":4})");
                else writeFrame(socket, 13, 5, answer);
            }
        });
        Pane pane("ORVO_CLI_OPEN_RETRY_PAUSE_MS=0 XDG_RUNTIME_DIR=" + environment.root().string() + " " +
                  testing::cliInShell() + " term -d DEV new; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(c.end)) << pane.capture();
        EXPECT_NE(pane.capture().find(c.said), std::string::npos) << pane.capture();
        EXPECT_EQ(pane.capture().find(c.notSaid), std::string::npos) << pane.capture();
    }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// An attach without a session of its window asks for the device's sessions
// and takes the one named, or the only live one.
TEST(RemoteTerminalCommands, AnAttachTakesTheSessionTheListNames) {
    const char* twoLive = R"([{"session_id":9,"name":"a","state":"running","shell":"bash","last_active_ms":1},)"
                          R"({"session_id":8,"name":"b","state":"running","shell":"zsh","last_active_ms":0}])";
    const char* noneLive = R"([{"session_id":8,"name":"old","state":"exited","shell":"zsh","last_active_ms":0}])";
    const char* escapingShell = R"([{"session_id":7,"name":"a","state":"running","shell":"sh\u001b[2J","last_active_ms":1}])";
    struct Case {
        const char* name;
        std::uint8_t listType;  // 10 a session list, 8 an error frame, 0 a packet of its own
        const char* list;
        const char* end;
        const char* said;
        std::uint32_t opened;  // the session the open names; 0: no open
    };
    const Case cases[] = {
        {"work", 10, kSessions, "exit-0", "resuming... (bash)", 9},
        {"", 10, kSessions, "exit-0", "resuming... (bash)", 9},
        {"", 10, escapingShell, "exit-0", "resuming... (sh?[2J)", 7},
        {"old", 10, kSessions, "exit-106", "Error: terminal session not found", 0},
        {"", 10, noneLive, "exit-124", "Error: no terminal session is available", 0},
        {"", 10, twoLive, "exit-125", "Error: multiple terminal sessions are available", 0},
        {"", 8, R"({"code":0,"message":"no"})", "exit-105", "Error: terminal session query failed or timed out", 0},
        {"", 10, "[{", "exit-105", "Error: terminal session query failed or timed out", 0},
        {"", 10, "{}", "exit-105", "Error: terminal session query failed or timed out", 0},
        {"", 0, "TLOC\x02", "exit-105", "Error: terminal session query failed or timed out", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + c.list);
        CliEnvironment environment;
        std::atomic<std::uint32_t> opened{0};
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto frame = nextFrame(socket, 20s)) {
                if (frame->type == 9 && c.listType == 0) writePacket(socket, c.list);
                if (frame->type == 9 && c.listType != 0) writeFrame(socket, c.listType, 0, c.list);
                // After an answer that ends the command, a list it must no longer take.
                if (frame->type == 9 && c.opened == 0) writeFrame(socket, 10, 0, kSessions);
                if (frame->type != 1) continue;
                opened = frame->session_id;
                const auto open = nlohmann::json::parse(frame->payload);
                if (open.contains("name") || open.contains("shell")) opened = 1;  // an attach names no new session
                writeFrame(socket, 13, 0, R"({"code":0,"message":"ok"})");
                writeFrame(socket, 6, 0, R"({"exit_code":0})");
            }
        });
        Pane pane("XDG_RUNTIME_DIR=" + environment.root().string() + " " + testing::cliInShell() + " term -d DEV attach " +
                  c.name + "; echo exit-$?; sleep 30");
        ASSERT_TRUE(pane.waitFor(c.end)) << pane.capture();
        EXPECT_NE(pane.capture().find(c.said), std::string::npos) << pane.capture();
        EXPECT_EQ(opened.load(), c.opened);
    }
}

// A kill's name blank once trimmed names no session: with two sessions
// live it ends with the list's reason, not as a kill that changed nothing.
TEST(RemoteTerminalCommands, AKillWithABlankNameAmongTwoLiveSessionsKillsNothing) {
    CliEnvironment environment;
    std::atomic<int> kills{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type == 9) {
                writeFrame(socket, 10, 0,
                           R"([{"session_id":9,"name":"a","state":"running","shell":"bash","last_active_ms":1},)"
                           R"({"session_id":8,"name":"b","state":"detached","shell":"zsh","last_active_ms":0}])");
            }
            if (frame->type == 11) ++kills;
        }
    });
    const auto result = runCli({"term", "kill", " ", "-d", "DEV"});
    EXPECT_EQ(result.exitCode, 125) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.ends_with("Error: terminal session query failed\n")) << result.err;
    EXPECT_EQ(kills.load(), 0);
}

// A session query that ends without a list tells the user only that it
// failed; the log says whether the peer hung up, sent a length no packet
// can have or stayed silent, and names no other reason.
TEST(RemoteTerminalCommands, ASessionQueryWithoutAListLogsWhyItEnded) {
    orvo_test::TestLogKey logKey;
    ORVO_REQUIRE_LOG_READER(logKey);
    enum class Peer { kHangsUp, kSendsABadLength, kStaysSilent };
    const struct {
        Peer peer;
        const char* reason;
    } cases[] = {
        {Peer::kHangsUp, "disconnected"},
        {Peer::kSendsABadLength, "invalid_packet_length"},
        {Peer::kStaysSilent, "timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CliEnvironment environment;
        FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
            if (!acceptTerminal(socket)) return;
            while (const auto frame = nextFrame(socket, 5s)) {
                if (frame->type != 9) continue;
                if (c.peer == Peer::kHangsUp) return socket.close();
                if (c.peer == Peer::kSendsABadLength) {
                    socket.write(std::string(4, '\xff'), 3000);
                    continue;
                }
                orvo_test::waitFor(
                    [&] { return socket.waitForReadyRead(100).status != utils::LocalSocketStatus::timeout; }, 40s);
                return;
            }
        });
        const auto result = runCli({"term", "kill", "work", "-d", "DEV"});
        EXPECT_EQ(result.exitCode, 105) << result.err;
        EXPECT_TRUE(result.err.ends_with("Error: terminal session query failed\n")) << result.err;
        const std::string log = logKey.read({(environment.root() / "log" / "orvo-cli" / "log").string()}).out;
        for (const char* reason : {"disconnected", "invalid_packet_length", "timeout"}) {
            const bool logged = log.find(std::string("terminal_resume result=failed reason=") + reason) != std::string::npos;
            EXPECT_EQ(logged, std::string_view(reason) == c.reason) << reason << "\n" << log;
        }
    }
}

// A kill is answered for its session: done, not there (no change), or
// refused with the device's words; a malformed answer is refused.
TEST(RemoteTerminalCommands, AKillAnswerEndsTheCommand) {
    CliEnvironment environment;
    std::atomic<std::size_t> row{0};
    struct Case {
        // 12 a kill answer, 8 an error frame, 0 a frame that does not decode, 253 no
        // answer at all, 254 a packet length of zero that breaks the stream, 255 a hang-up
        std::uint8_t type;
        const char* answer;
        std::vector<std::string> args;
        int exitCode;
        const char* out;
        const char* err;
    };
    const std::vector<std::string> kill{"term", "kill", "work", "-d", "DEV"};
    const std::vector<std::string> killJson{"term", "kill", "work", "-d", "DEV", "--json"};
    const Case cases[] = {
        {12, R"({"code":0,"message":"ok"})", killJson, 0,
         R"({"operation":"term.kill","session":{"name":"work","deviceId":"DEV","deviceName":"lab"},"changed":true})",
         ""},
        {12, R"({"code":404,"message":"session_not_found"})", kill, 0, "No changes: session not found\n", ""},
        {12, R"({"code":404,"message":"session_not_found"})", killJson, 0,
         R"({"operation":"term.kill","session":null,"changed":false})", ""},
        {12, R"({"code":404,"message":"gone"})", kill, 105, "", "Error: gone\n"},
        {12, R"({"code":500,"message":"session_not_found"})", kill, 105, "", "Error: session_not_found\n"},
        {12, R"({"code":3,"message":""})", kill, 105, "", "Error: kill-session failed\n"},
        {12, R"({"code":-1,"message":"below"})", kill, 105, "", "Error: below\n"},
        {12, R"({"code":0})", kill, 105, "", "Error: invalid kill-session response\n"},
        {12, R"({"message":"ok"})", kill, 105, "", "Error: invalid kill-session response\n"},
        {8, R"({"code":7,"message":"denied"})", kill, 105, "", "Error: denied\n"},
        {8, R"({"code":7})", kill, 105, "", "Error: invalid kill-session error frame\n"},
        {0, "", kill, 105, "", "Error: invalid kill-session response\n"},
        {255, "", kill, 105, "", "Error: terminal disconnected\n"},
        {254, "", kill, 105, "", "Error: invalid kill-session response\n"},
        {253, "", kill, 105, "", "Error: Timeout waiting for kill-session response\n"},
        // A rename of a session that is not there changes nothing either, but says so.
        {12, "", {"term", "-d", "DEV", "rename", "old", "new"}, 106, "", "Error: terminal session not found\n"},
    };
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
            if (frame->type != 11) continue;
            // Output of the session and a message of the client first: no
            // kill answer, whatever they read like.
            writeFrame(socket, 5, 0, R"({"code":0,"message":"ok"})");
            qz_pb::Message control;
            control.mutable_rpc_response()->mutable_response_header()->set_request_id(12);
            writePacket(socket, control.SerializeAsString());
            const Case& c = cases[row.load()];
            if (c.type == 255) return socket.close();
            if (c.type == 253) {
                nextFrame(socket, 30s);  // held open until the command gives up
                return;
            }
            if (c.type == 254) writePacket(socket, "");
            else if (c.type == 0) writePacket(socket, "TERM\x01broken");
            else writeFrame(socket, c.type, 0, c.answer);
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].answer);
        row = i;
        const auto result = runCli(cases[i].args);
        EXPECT_EQ(result.exitCode, cases[i].exitCode) << result.err;
        if (cases[i].out[0] == '{') {
            EXPECT_EQ(nlohmann::json::parse(result.out)["data"], nlohmann::json::parse(cases[i].out)) << result.out;
        } else {
            EXPECT_EQ(result.out, cases[i].out);
        }
        EXPECT_TRUE(result.err.ends_with(cases[i].err)) << result.err;
    }
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// A session list: the live sessions, each line or item with its own
// fields, creation times up to the last one shown; and its refusals.
TEST(RemoteTerminalCommands, AListShowsTheLiveSessions) {
    CliEnvironment environment;
    const std::string lastShown = R"([{"session_id":3,"name":"n","state":"detached","shell":"zsh",)"
                                  R"("last_active_ms":0,"created_at_ms":32535215999999}])";
    const std::string firstUnknown = R"([{"session_id":3,"name":"n","state":"detached","shell":"zsh",)"
                                     R"("last_active_ms":0,"created_at_ms":32535216000000}])";
    const std::string noTime = R"([{"session_id":3,"name":"n","state":"running","shell":"zsh","last_active_ms":0}])";
    // The peer's names reach the user's terminal: no escape sequence of theirs does.
    const std::string escapes = R"([{"session_id":3,"name":"n\u001b]0;owned\u0007","state":"running",)"
                                R"("shell":"zsh\u001b[2J","last_active_ms":0}])";
    struct Case {
        std::uint8_t type;  // 10 a session list, 8 an error frame, 0 a packet of its own, 254 no answer, 255 a hang-up
        std::string answer;
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // whole, or for --json the "data" object
        const char* err;
    };
    const std::vector<std::string> ls{"term", "-d", "DEV", "ls"};
    const std::vector<std::string> lsJson{"term", "-d", "DEV", "ls", "--json"};
    const Case cases[] = {
        {10, kSessions, ls, 0, "work: bash (created 1970-01-01 00:01) (running)\n", ""},
        {10, lastShown, ls, 0, "n: zsh (created 3000-12-31 23:59) (detached)\n", ""},
        {10, firstUnknown, ls, 0, "n: zsh (created unknown) (detached)\n", ""},
        {10, noTime, ls, 0, "n: zsh (created unknown) (running)\n", ""},
        {10, escapes, ls, 0, "n?]0;owned?: zsh?[2J (created unknown) (running)\n", ""},
        {10, "[]", ls, 0, "No terminal sessions\n", ""},
        {10, noTime, lsJson, 0,
         R"({"items":[{"name":"n","deviceId":"DEV","deviceName":"lab","shell":"zsh","state":"running",)"
         R"("createdAt":null}],"total":1})",
         ""},
        {10, firstUnknown, lsJson, 105, "", "Invalid terminal creation time"},
        {10, "[]", lsJson, 0, R"({"items":[],"total":0})", ""},
        {10, "{}", ls, 105, "", "Error: invalid terminal session response: terminal sessions must be an array\n"},
        {10, "[", ls, 105, "", "Error: invalid terminal session response: invalid JSON\n"},
        {8, R"({"code":1,"message":"busy"})", ls, 105, "", "Error: busy\n"},
        {8, R"({"code":1})", ls, 105, "", "Error: invalid list-sessions error frame\n"},
        {10, kSessions, {"term", "-d", "DEV", "has", "work", "--json"}, 0, R"({"exists":true,"attachable":true})", ""},
        {10, kSessions, {"term", "-d", "DEV", "has", "old", "--json"}, 1, R"({"exists":false,"attachable":false})", ""},
        {10, kSessions, {"term", "-d", "DEV", "has", "work"}, 0, "true\n", ""},
        {8, R"({"code":1})", {"term", "-d", "DEV", "has", "work"}, 105, "",
         "Error: invalid terminal session error frame\n"},
        {0, "TLOC\x02", ls, 105, "", "Error: invalid list-sessions response\n"},
        {0, "TLOC\x02", {"term", "-d", "DEV", "has", "work"}, 105, "", "Error: invalid terminal session response\n"},
        {255, "", ls, 105, "", "Error: terminal disconnected\n"},
        {255, "", {"term", "-d", "DEV", "has", "work"}, 105, "", "Error: terminal disconnected\n"},
        {254, "", ls, 105, "", "Error: Timeout waiting for list-sessions response\n"},
    };
    std::atomic<std::size_t> row{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        if (!acceptTerminal(socket)) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type != 9) continue;
            writeFrame(socket, 5, 0, "[]");  // output of a session: no list
            qz_pb::Message control;  // nor is a message of the client
            control.mutable_rpc_response()->mutable_response_header()->set_request_id(9);
            writePacket(socket, control.SerializeAsString());
            const Case& c = cases[row.load()];
            if (c.type == 255) return socket.close();
            if (c.type == 254) {
                nextFrame(socket, 30s);  // held open until the command gives up
                return;
            }
            if (c.type == 0) writePacket(socket, c.answer);
            else writeFrame(socket, c.type, 0, c.answer);
        }
    });
    orvo_test::ProcessOptions utc;
    utc.environment["TZ"] = "UTC";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.answer);
        row = i;
        const auto result = runCli(c.args, utc);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.out.starts_with("{")) {
            EXPECT_EQ(nlohmann::json::parse(result.out)["data"], nlohmann::json::parse(c.out)) << result.out;
        } else {
            EXPECT_EQ(result.out, c.out);
        }
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    // Only a JSON list names the device, and only then is its name looked up.
    std::size_t lookUps = 0;
    for (const std::string& line : app.lines()) lookUps += line == "cmd:device_info:DEV";
    EXPECT_EQ(lookUps, 3u);
}

}  // namespace
}  // namespace cli

namespace cli {
namespace {

// The answers to an unlock before a management command: verified, wrong
// (asked again, here with nothing left to read), timed out, refused, and
// what ends the terminal instead.
TEST(RemoteTerminalCommands, AnUnlockAnswerEndsTheUnlock) {
    CliEnvironment environment;
    struct Case {
        const char* environment;  // the environment check's message (code 2 locked, 3 not logged in)
        std::uint8_t type;        // 15 an unlock answer, 6 an exit, 8 an error frame
        const char* answer;
        std::vector<std::string> args;
        int exitCode;
        const char* err;  // the end of standard error, or for --json the envelope's message
        const char* input = "pw\n";
    };
    const std::vector<std::string> has{"term", "-d", "DEV", "has", "work"};
    const std::vector<std::string> hasJson{"term", "-d", "DEV", "has", "work", "--json"};
    const Case cases[] = {
        {"device_locked", 15, R"({"code":0,"message":"ok"})", has, 0, ""},
        {"device_locked", 15, R"({"code":1,"message":"password_error"})", has, 105, "Error: Unlock cancelled\n"},
        {"device_locked", 15, R"({"code":2,"message":"late"})", has, 105, "Error: Unlock timed out\n"},
        {"device_not_logged_in", 15, R"({"code":2,"message":"late"})", has, 105,
         "[Terminal] Auto-login timed out on remote device.\n"},
        {"device_not_logged_in", 15, R"({"code":2,"message":"late"})", hasJson, 105, "Unlock timed out"},
        {"device_locked", 15, R"({"code":1,"message":"password_error"})", hasJson, 105,
         "Unlock failed: maximum attempts reached", "a\nb\nc\n"},
        {"device_locked", 15, R"({"code":5,"message":"locked out"})", has, 105, "Error: Unlock failed: locked out\n"},
        {"device_locked", 15, R"({"code":5})", has, 105, "Error: Unlock failed: unlock failed\n"},
        {"device_locked", 15, R"({"code":-1,"message":"below"})", has, 105, "Error: Unlock failed: below\n"},
        {"device_locked", 15, R"({"message":"ok"})", has, 105, "Error: invalid unlock response\n"},
        {"device_locked", 15, R"({"code":0,"message":5})", has, 105, "Error: invalid unlock response\n"},
        {"device_locked", 6, R"({"exit_code":0})", has, 105, "Error: Terminal exited before unlock completed\n"},
        {"device_locked", 8, R"({"code":3,"message":"gone"})", has, 105, "Error: gone\n"},
        {"device_locked", 8, R"({"code":3})", has, 105, "Error: invalid terminal error frame during unlock\n"},
    };
    std::atomic<std::size_t> row{0};
    FakeMainApp app(deviceAnswer, [&](utils::LocalSocket& socket, const std::string&) {
        const Case& c = cases[row.load()];
        if (!acceptTerminal(socket, std::string(c.environment) == "device_locked" ? 2 : 3, c.environment)) return;
        while (const auto frame = nextFrame(socket, 5s)) {
            if (frame->type == 9) writeFrame(socket, 10, 0, kSessions);
            if (frame->type != 14) continue;
            writeFrame(socket, 10, 0, kSessions);  // a frame that answers something else
            writeFrame(socket, c.type, 0, c.answer);
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.environment) + " " + c.answer);
        row = i;
        orvo_test::ProcessOptions options;
        options.standardInput = c.input;
        const auto result = runCli(c.args, options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.args.back() == "--json") {
            const std::string envelope = result.err.substr(result.err.find("\n{") + 1);
            EXPECT_EQ(nlohmann::json::parse(envelope)["error"]["message"], c.err) << result.err;
            EXPECT_EQ(result.err.find("Auto-login"), std::string::npos) << result.err;
        } else {
            EXPECT_TRUE(result.err.ends_with(c.err)) << result.err;
        }
    }
}

}  // namespace
}  // namespace cli
