#include "cli_test_support.h"

#include <stdlib.h>

#include <filesystem>

#include "main_app_channel.h"
#include "shared/protocols/ipc/local_socket.h"

namespace cli::testing {

FakeMainApp::FakeMainApp(Handler handler) : handler_(std::move(handler)), server_(utils::LocalSocketServer::create()) {
    if (!server_->listen(kMainAppEndpoint).ok()) {
        throw std::runtime_error("fake main app cannot listen");
    }
    thread_ = std::thread([this] { serve(); });
}

FakeMainApp::~FakeMainApp() {
    stopping_ = true;
    server_->close();
    thread_.join();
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
        const FakeAnswer answer = handler_(line);
        for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(answer.pause);
            socket.write(answer.pieces[i], 5000);
        }
        socket.close();
    }
}

CliEnvironment::CliEnvironment() {
    ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    ::setenv("ZRB_LOG_ROOT", (dir_.path() / "log").c_str(), 1);
}

CliEnvironment::~CliEnvironment() {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("ZRB_LOG_ROOT");
}

orvo_test::ProcessResult runCli(const std::vector<std::string>& arguments, orvo_test::ProcessOptions options) {
    const auto program = std::filesystem::path(ORVO_BINARY_DIR) / "bin" / "orvo-cli";
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return orvo_test::runProcess(argv, options);
}

}  // namespace cli::testing
