#pragma once

// The local endpoint through which orvo-cli's "lterm" commands reach the
// terminal manager. It listens as "orvo-terminal-<uid>-<session id>" in the
// desktop user's runtime directory, as that user, and
// serves one framed request and one framed answer per connection. Only the
// desktop user's own orvo-cli installed beside this server, run in that
// desktop's logind session, is admitted; anything else is closed without
// an answer.
//
// Threading: start, stop and isRunning may be called from any thread (the
// manager calls them from the main loop, terminal opens from pool threads);
// starts and stops take turns. Connections are accepted and
// served one at a time on the server's own accept thread, which also runs
// the handler. stop joins that thread; the destructor stops.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "server_core/business/terminal/terminal_host_settings.h"
#include "shared/terminal/mux_control.h"

namespace utils {
class LocalSocket;
class LocalSocketServer;
}  // namespace utils

namespace host::business::terminal {

class TerminalMuxControlServer {
public:
    using Handler =
        std::function<shared::terminal::mux_control::Response(const shared::terminal::mux_control::Request&)>;

    struct Options {
        DesktopUserSource desktopUser = readActiveDesktopUser;
        // Where the admitted orvo-cli must live; empty: this program's folder.
        std::filesystem::path programDirectory;
        // Parent of the per-user runtime directories.
        std::filesystem::path runtimeRoot = "/run/user";
    };

    TerminalMuxControlServer(Handler handler, Options options);
    ~TerminalMuxControlServer();
    TerminalMuxControlServer(const TerminalMuxControlServer&) = delete;
    TerminalMuxControlServer& operator=(const TerminalMuxControlServer&) = delete;

    // Serves the active desktop session; true when listening (already or now).
    bool start();
    bool isRunning() const;
    // Harmless when stopped.
    void stop();

private:
    // What the accept thread checks peers against, taken once per start.
    struct NativeState {
        uint32_t uid = 0;
        std::string sessionId;
        std::filesystem::path admittedProgram;
        // The desktop session's check that a peer process belongs to it.
        std::function<std::error_code(int pid, uint32_t uid)> ownerCheck;
    };

    bool startAsUser(std::shared_ptr<const NativeState> state);
    void acceptLoop(std::shared_ptr<const NativeState> state);
    bool admitPeer(utils::LocalSocket& socket, const NativeState& state) const;
    void serveConnection(utils::LocalSocket& socket) const;

    const Handler handler_;
    const Options options_;
    std::unique_ptr<utils::LocalSocketServer> listener_;
    std::string serverName_;
    std::thread acceptThread_;
    // Held across a whole start or stop, so that one never joins the accept
    // thread of another.
    std::mutex startStopMutex_;
    mutable std::mutex mutex_;
    std::condition_variable stateChanged_;
    bool stopRequested_ = false;
    bool listenAttempted_ = false;
    bool listenSucceeded_ = false;
    bool running_ = false;
};

}  // namespace host::business::terminal
