#pragma once

// For tests: the running client's single-instance endpoint as orvo-cli
// meets it, in a temporary runtime folder. A listener thread reads each
// connection's request line and hands it, with a fresh request id, to the
// test's handler on the test's GUI thread; the handler answers through
// `answer` (now or later, on that thread). "cmd:" lines without a handler
// answer go unanswered and their connection stays open until the client
// gives up.

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "client_core/cli/cli_command_dispatch.h"
#include "client_core/cli/cli_view.h"
#include "client_core/main/test_gui_thread.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace client_core::testing {

class CliTestEndpoint {
public:
    static constexpr const char* kEndpoint = "pn-cjsli-953X4383-0446-36IV-IM9F-3664J86X514A";
    // Runs on the GUI thread: the request id, the line without its end, and
    // the connection (for requests that keep it, like a terminal bridge).
    using Handler = std::function<void(uint64_t, const std::string&, std::shared_ptr<utils::LocalSocket>)>;

    CliTestEndpoint(TestGuiThread& gui, Handler handler) : gui_(gui), handler_(std::move(handler)) {
        server_ = utils::LocalSocketServer::create(runtime_.path().string());
        ok_ = server_->listen(kEndpoint).ok();
        if (ok_) thread_ = std::thread([this] { serve(); });
    }
    ~CliTestEndpoint() {
        stopping_ = true;
        server_->close();
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return ok_; }
    // orvo-cli's XDG_RUNTIME_DIR.
    std::string runtimeDirectory() const { return runtime_.path().string(); }

    // On the GUI thread: writes the answer once and closes the connection.
    void answer(uint64_t requestId, const std::string& text) {
        std::shared_ptr<utils::LocalSocket> socket;
        {
            std::lock_guard lock(mutex_);
            const auto found = pending_.find(requestId);
            if (found == pending_.end()) return;
            socket = found->second;
            pending_.erase(found);
        }
        socket->write(text, 3000);
        socket->close();
    }
    // Forgets the connection without answering (it now belongs to the handler).
    void release(uint64_t requestId) {
        std::lock_guard lock(mutex_);
        pending_.erase(requestId);
    }

private:
    void serve() {
        while (!stopping_) {
            utils::LocalSocketAcceptResult accepted = server_->accept();
            if (!accepted.ok()) return;
            std::shared_ptr<utils::LocalSocket> socket(std::move(accepted.socket));
            std::string text;
            while (text.find('\n') == std::string::npos) {
                if (!socket->waitForReadyRead(5000).ok()) break;
                const auto read = socket->readAll();
                if (read.bytes.empty() && !read.ok()) break;
                text += read.bytes;
            }
            if (text.find('\n') == std::string::npos) continue;
            std::string line = text.substr(0, text.find('\n'));
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const uint64_t id = ++nextId_;
            {
                std::lock_guard lock(mutex_);
                pending_[id] = socket;
            }
            // What followed the line stays readable for the handler.
            leftovers_[id] = text.substr(text.find('\n') + 1);
            gui_.run([&] {
                handler_(id, line, socket);
                return 0;
            });
        }
    }

public:
    std::map<uint64_t, std::string> leftovers_;

private:
    TestGuiThread& gui_;
    Handler handler_;
    orvo_test::TempDir runtime_{"orvo-cli-run-"};
    std::unique_ptr<utils::LocalSocketServer> server_;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<uint64_t> nextId_{0};
    std::thread thread_;
    std::mutex mutex_;
    std::map<uint64_t, std::shared_ptr<utils::LocalSocket>> pending_;
};

// Hands the presenter's answers to the endpoint as orvo-cli reads them.
class CliEndpointView : public cli::ICliView {
public:
    CliTestEndpoint* endpoint = nullptr;
    void sendResponse(const cli::CliResponse& response) override {
        endpoint->answer(response.requestId,
                         (response.kind == cli::CliResponseKind::Error ? "resp:error:" : "resp:") + response.payload);
    }
};

// An endpoint that routes every "cmd:" line through the command table into
// the presenter `presenter` yields (on the GUI thread); answers go through
// `view`, which it is wired to.
inline std::unique_ptr<CliTestEndpoint> makeCliPresenterEndpoint(TestGuiThread& gui,
                                                                 std::function<cli::CliPresenter*()> presenter,
                                                                 CliEndpointView& view) {
    auto endpoint = std::make_unique<CliTestEndpoint>(
        gui, [&view, presenter](uint64_t id, const std::string& line, std::shared_ptr<utils::LocalSocket>) {
            if (line.rfind("cmd:report_cli_execution:", 0) == 0) return view.endpoint->release(id);
            cli::dispatchCliCommand(presenter(), view, id, line);
        });
    view.endpoint = endpoint.get();
    return endpoint;
}

// orvo-cli in the build's bin folder, above this test program; empty when
// it is not built.
inline std::filesystem::path findCliProgram() {
    std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / "bin" / "orvo-cli")) return dir / "bin" / "orvo-cli";
    }
    return {};
}

// Runs orvo-cli with `arguments` against the endpoint.
inline orvo_test::ProcessResult runCli(const std::filesystem::path& cli, const CliTestEndpoint& endpoint,
                                       const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{cli.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    orvo_test::ProcessOptions options;
    options.environment["XDG_RUNTIME_DIR"] = endpoint.runtimeDirectory();
    options.environment["ZRB_LOG_ROOT"] = endpoint.runtimeDirectory() + "/log";
    options.timeout = std::chrono::seconds(30);
    return orvo_test::runProcess(argv, options);
}

// The "data" member of a JSON answer (the whole answer when it has none).
inline nlohmann::json cliAnswerData(const orvo_test::ProcessResult& result) {
    const auto parsed = nlohmann::json::parse(result.out, nullptr, false);
    return parsed.is_object() && parsed.contains("data") ? parsed["data"] : parsed;
}

}  // namespace client_core::testing
