#pragma once

// The endpoint through which a termlink shown in a terminal window on the
// controlled desktop proves which terminal it belongs to. A session asks
// for an attempt, which carries a fresh one-time token and a window marker;
// the token reaches that termlink through its environment (never a command
// line, which every local user can read), the marker and the endpoint's
// name through its command line; the server admits only
// a termlink of the desktop user installed beside this server whose standard
// input is a terminal, matches its Hello against the attempt, answers
// Accepted and hands the connection to the session waiting on the attempt.
// One server per terminal manager, listening as the desktop user in that
// user's runtime directory.
//
// Threading: every public operation may run on any thread. start and stop
// are serialised; the server's own thread accepts and handles connections
// one at a time; a session waits on its attempt's condition. stop (and the
// destructor) cancels every live attempt, which wakes its waiter.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "server_core/business/terminal/terminal_host_settings.h"
#include "shared/terminal/visible_attach_message.h"

namespace utils {
class LocalSocket;
class LocalSocketServer;
}  // namespace utils

namespace host::business::terminal {

class VisibleAttachIpcServer {
public:
    class Attempt {
    public:
        Attempt(uint32_t sessionId, std::string token, std::string windowMarker, VisibleAttachCandidateType candidate);
        ~Attempt();
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;

        uint32_t sessionId() const { return sessionId_; }
        // The secret the termlink proves itself with.
        const std::string& token() const { return token_; }
        // Names the window of this attempt (role, title, window property);
        // no secret.
        const std::string& windowMarker() const { return windowMarker_; }
        VisibleAttachCandidateType candidateType() const { return candidate_; }
        // The accepted connection, moved to the caller; none after a
        // negative time-out, a time-out, a cancel or once taken.
        std::unique_ptr<utils::LocalSocket> waitForConnection(int64_t timeoutMs);
        // Final; closes a connection not yet taken and wakes the waiter.
        void cancel();

    private:
        friend class VisibleAttachIpcServer;
        // Answers Accepted and keeps the connection; false (the connection
        // left with the caller unless the write failed) when closed or
        // already accepted.
        bool accept(std::unique_ptr<utils::LocalSocket>& connection);

        const uint32_t sessionId_;
        const std::string token_;
        const std::string windowMarker_;
        const VisibleAttachCandidateType candidate_;
        std::mutex lock_;
        std::condition_variable changed_;
        std::unique_ptr<utils::LocalSocket> connection_;
        bool accepted_ = false;
        bool closed_ = false;
    };

    struct Options {
        DesktopUserSource desktopUser = readActiveDesktopUser;
        // Where the admitted termlink must live; empty: this program's folder.
        std::filesystem::path programDirectory;
        // Parent of the per-user runtime directories.
        std::filesystem::path runtimeRoot = "/run/user";
    };

    explicit VisibleAttachIpcServer(Options options);
    ~VisibleAttachIpcServer();
    VisibleAttachIpcServer(const VisibleAttachIpcServer&) = delete;
    VisibleAttachIpcServer& operator=(const VisibleAttachIpcServer&) = delete;

    // True when listening (already or now); false for good after stop.
    bool start();
    void stop();
    // None for session id 0, an unknown candidate type, or while the
    // server does not listen.
    std::shared_ptr<Attempt> createAttempt(uint32_t sessionId, VisibleAttachCandidateType candidate);
    // "orvo-terminal-visible-<uuid>", fixed by the first start.
    std::string endpointName() const;

private:
    struct NativeState {
        uint32_t uid = 0;
        std::filesystem::path admittedProgram;
        // The desktop session's check that a peer process belongs to it.
        std::function<std::error_code(int pid, uint32_t uid)> ownerCheck;
    };

    bool startAsUser(std::shared_ptr<const NativeState> state);
    void run(std::shared_ptr<const NativeState> state);
    bool admitPeer(utils::LocalSocket& socket, const NativeState& state) const;
    void handleConnection(std::unique_ptr<utils::LocalSocket> connection);
    void cancelAllAttempts();

    const Options options_;
    std::mutex startLock_;
    mutable std::mutex stateLock_;
    std::condition_variable stateChanged_;
    bool started_ = false;
    bool ready_ = false;
    bool listening_ = false;
    bool stopping_ = false;
    std::map<std::string, std::weak_ptr<Attempt>> attempts_;
    std::unique_ptr<utils::LocalSocketServer> listener_;
    std::thread serverThread_;
    std::string endpointName_;
};

}  // namespace host::business::terminal
