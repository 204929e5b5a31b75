#pragma once

// Test stand-ins for orvo-cli's peers: the GUI client's single-instance
// endpoint answering "cmd:" lines from a table, and a runner for the
// orvo-cli program beside the test binary.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shared/protocols/ipc/local_socket_server.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

namespace cli::testing {

// How the fake client answers one request: the pieces are written with a
// pause between them; the connection is closed after the last one.
struct FakeAnswer {
    std::vector<std::string> pieces;
    std::chrono::milliseconds pause{0};
};

// Serves the GUI client's endpoint below its own XDG_RUNTIME_DIR (set for
// the whole test process, so children find it). One connection at a time,
// on a thread of its own.
class FakeMainApp {
public:
    using Handler = std::function<FakeAnswer(const std::string& line)>;
    // Takes over "cmd:terminal:" connections: the handshake answer and the
    // packets after it (the client's terminal relay).
    using TerminalHost = std::function<void(utils::LocalSocket& socket, const std::string& line)>;
    explicit FakeMainApp(Handler handler, TerminalHost terminalHost = nullptr);
    ~FakeMainApp();

    // Every line received, reports included, in order.
    std::vector<std::string> lines();

private:
    void serve();

    Handler handler_;
    TerminalHost terminalHost_;
    std::unique_ptr<utils::LocalSocketServer> server_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> hosts_;
};

// A fresh runtime and log folder for the test process and its children.
// Both go back to what they were when it goes.
class CliEnvironment {
public:
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    orvo_test::TempDir dir_{"orvo-cli-test-"};
    orvo_test::ScopedEnvironment runtimeDir_{"XDG_RUNTIME_DIR", dir_.path().string()};
    orvo_test::ScopedEnvironment logRoot_{"ZRB_LOG_ROOT", (dir_.path() / "log").string()};
};

// Packet helpers for a terminal host stand-in: one length-prefixed payload.
std::optional<std::string> readPacket(utils::LocalSocket& socket, std::chrono::milliseconds within);
void writePacket(utils::LocalSocket& socket, const std::string& payload);
void writeFrame(utils::LocalSocket& socket, std::uint8_t type, std::uint32_t sessionId, const std::string& payload);
// Answers an environment-check request with the given code and message.
void writeEnvironmentAnswer(utils::LocalSocket& socket, int code, const std::string& message);

orvo_test::ProcessResult runCli(const std::vector<std::string>& arguments, orvo_test::ProcessOptions options = {});
// One row of a command table: the words given to orvo-cli, the exit code it
// is to end with and what it is to write to standard output and standard
// error (each table's loop says whether whole or in part).
struct CliCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
    std::string err;
};
// orvo-cli of the build tree as a word of a shell command line (a terminal
// pane's), quoted: the build tree's path may hold blanks.
std::string cliInShell();

}  // namespace cli::testing
