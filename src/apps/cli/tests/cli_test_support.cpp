#include "cli_test_support.h"

#include <stdlib.h>

#include <filesystem>

#include "main_app_channel.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/terminal/terminal_frame.h"
#include "tests/support/shell_quote.h"

namespace cli::testing {

namespace {
std::map<utils::LocalSocket*, std::string>& pendingBytes() {
    thread_local std::map<utils::LocalSocket*, std::string> pending;
    return pending;
}
}  // namespace


FakeMainApp::FakeMainApp(Handler handler, TerminalHost terminalHost)
    : handler_(std::move(handler)), terminalHost_(std::move(terminalHost)), server_(utils::LocalSocketServer::create()) {
    if (!server_->listen(kMainAppEndpoint).ok()) {
        throw std::runtime_error("fake main app cannot listen");
    }
    thread_ = std::thread([this] { serve(); });
}

FakeMainApp::~FakeMainApp() {
    stopping_ = true;
    server_->close();
    thread_.join();
    for (std::thread& host : hosts_) host.join();
}

std::vector<std::string> FakeMainApp::lines() {
    std::lock_guard lock(mutex_);
    return lines_;
}

void FakeMainApp::serve() {
    while (!stopping_) {
        utils::LocalSocketAcceptResult accepted = server_->accept();
        if (!accepted.ok()) return;
        utils::LocalSocket& socket = *accepted.socket;
        std::string received;
        while (received.find('\n') == std::string::npos) {
            if (!socket.waitForReadyRead(5000).ok()) break;
            received += socket.readAll().bytes;
        }
        const std::string line = received.substr(0, received.find('\n'));
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        }
        if (line.rfind("cmd:report_cli_execution:", 0) == 0) continue;
        if (terminalHost_ && line.rfind("cmd:terminal:", 0) == 0) {
            // The terminal connection stays open while the command asks
            // other questions on connections of their own.
            std::shared_ptr<utils::LocalSocket> terminal(std::move(accepted.socket));
            std::lock_guard lock(mutex_);
            hosts_.emplace_back([this, terminal, line] {
                terminalHost_(*terminal, line);
                terminal->close();
            });
            continue;
        }
        const FakeAnswer answer = handler_(line);
        for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(answer.pause);
            socket.write(answer.pieces[i], 5000);
        }
        socket.close();
    }
}

std::optional<std::string> readPacket(utils::LocalSocket& socket, std::chrono::milliseconds within) {
    std::string& buffer = pendingBytes()[&socket];
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (buffer.size() >= 4) {
            std::uint32_t length = 0;
            for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(buffer[i]);
            if (buffer.size() >= 4 + length) {
                std::string payload = buffer.substr(4, length);
                buffer.erase(0, 4 + length);
                return payload;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        const auto waited = socket.waitForReadyRead(50);
        if (!waited.ok() && waited.status != utils::LocalSocketStatus::timeout) return std::nullopt;
        buffer += socket.readAll().bytes;
    }
}

void writePacket(utils::LocalSocket& socket, const std::string& payload) {
    std::string packet;
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<char>(payload.size() >> (8 * i)));
    socket.write(packet + payload, 3000);
}

void writeFrame(utils::LocalSocket& socket, std::uint8_t type, std::uint32_t sessionId, const std::string& payload) {
    shared::terminal::Frame frame;
    frame.type = type;
    frame.session_id = sessionId;
    frame.payload = payload;
    std::string bytes;
    shared::terminal::encodeFrame(frame, bytes);
    writePacket(socket, bytes);
}

void writeEnvironmentAnswer(utils::LocalSocket& socket, int code, const std::string& message) {
    qz_pb::Message answer;
    auto* response = answer.mutable_rpc_response();
    response->mutable_response_header()->set_request_id(1);
    response->mutable_terminal_check_env_resp()->set_code(code);
    response->mutable_terminal_check_env_resp()->set_message(message);
    writePacket(socket, answer.SerializeAsString());
}

namespace {
std::string cliProgram() { return (std::filesystem::path(ORVO_BINARY_DIR) / "bin" / "orvo-cli").string(); }
}  // namespace

orvo_test::ProcessResult runCli(const std::vector<std::string>& arguments, orvo_test::ProcessOptions options) {
    std::vector<std::string> argv{cliProgram()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return orvo_test::runProcess(argv, options);
}

std::string cliInShell() { return orvo_test::shellQuoted(cliProgram()); }

}  // namespace cli::testing
