#pragma once

// The server's remote terminals: decodes the controller's "TERM" frames,
// opens terminals on the thread pool, resumes and reconnects them, drives
// them with input, sizes and interrupts, lists and kills them, and grants a
// connection terminal access on a locked desktop once it proved the desktop
// user's password.
//
// Threading: every public operation runs on the server's main loop, where
// all manager state lives. Opens and reconnects run on the process thread
// pool and post a guarded completion back to the main loop; sessions are
// destroyed on the pool. The destructor waits for the pool work it started.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "server_core/business/session_auth/session_auth_module.h"
#include "server_core/business/terminal/terminal_host_settings.h"
#include "server_core/business/terminal/terminal_mux_control_server.h"
#include "server_core/business/terminal/terminal_session_registry.h"
#include "server_core/business/terminal/visible_attach_ipc_server.h"
#include "server_core/foundation/business_context.h"
#include "shared/terminal/mux_control.h"
#include "shared/terminal/terminal_frame.h"
#include "utils/thread_runtime/task_runner.h"

namespace foundation {
class SessionEventsProvider;
}

namespace host::business::terminal {

class TerminalManager {
public:
    using Clock = std::chrono::steady_clock;
    // Verifies the desktop user's password: true, or false with
    // "password_error" or "native_unavailable".
    using CredentialCheck = std::function<bool(uint32_t uid, const std::string& password, std::string& error)>;

    struct Options {
        TerminalHostSettings settings;
        DesktopUserSource desktopUser = readActiveDesktopUser;
        CredentialCheck verifyCredential;  // empty: PAM
        std::chrono::milliseconds openTimeout{25000};
        std::chrono::milliseconds unlockPollInterval{500};
        // Where the orvo-cli admitted to the local control endpoint lives;
        // empty: this program's folder.
        std::filesystem::path cliProgramDirectory;
    };

    TerminalManager(foundation::BusinessContext& context, session_auth::ISessionUnlockService& unlockService,
                    Options options);
    ~TerminalManager();
    TerminalManager(const TerminalManager&) = delete;
    TerminalManager& operator=(const TerminalManager&) = delete;

    void handleTerminalChannelData(uint32_t handle, uint64_t size, const uint8_t* data);
    void onControllerConnectionClosed(uint32_t handle);

    using MuxAnswer = std::function<void(shared::terminal::mux_control::Response)>;
    // orvo-cli's local terminal commands (new, attach, has, kill, rename, ls),
    // on the main loop. `answer` runs there: at once, or for rename once its
    // tmux commands, which run on a worker, are done.
    void answerMuxControlRequest(const shared::terminal::mux_control::Request& request, MuxAnswer answer);
    // The commands that answer at once: all but rename.
    shared::terminal::mux_control::Response executeMuxControlRequest(
        const shared::terminal::mux_control::Request& request);
    // The same from another thread: posts to the main loop and waits at most
    // 5 seconds for the answer (503 "terminal_control_unavailable" after).
    shared::terminal::mux_control::Response handleMuxControlRequest(
        const shared::terminal::mux_control::Request& request);

    // Starts orvo-cli's local control endpoint for the active desktop user
    // (called once the server runtime has started, and whenever logind's
    // set of sessions changed); retries after 1, 2, 3, 5, 8 and 13 seconds
    // and then every 10 minutes while that fails.
    void startMuxControl();
    // The desktop user `uid` logged on: serve the endpoint anew for the new
    // desktop session.
    void restartMuxControl(uint32_t uid);
    bool isMuxControlRunning() const;

private:
    using PendingKey = std::pair<uint32_t, uint32_t>;  // connection handle, session id
    struct OpenWork;
    struct ReconnectWork;
    struct Size {
        int cols = 120;
        int rows = 40;
    };

    void handleFrame(uint32_t handle, uint64_t size, const uint8_t* data);
    // A request envelope on the terminal stream and where its answer goes:
    // only to the same connection, and only while it is still current.
    struct PbRequestContext {
        uint32_t handle = 0;
        uint64_t generation = 0;
        int64_t requestId = 0;
    };
    void handlePbMessage(uint32_t handle, uint64_t size, const uint8_t* data);
    bool answerUndecodableRename(uint32_t handle, uint64_t size, const uint8_t* data);
    void handlePbCheckEnvReq(const PbRequestContext& context);
    void startEnvironmentProbe();
    void finishEnvironmentProbe(int probeResult);
    void finishCheckEnv(const PbRequestContext& context, int probeResult);
    void handlePbRenameSessionReq(const PbRequestContext& context, uint32_t sessionId, const std::string& name);
    void completeRename(const PbRequestContext& context, const RenameTicket& ticket, bool renamed);
    void reportLocalCommand(shared::terminal::mux_control::MuxCommand command);
    void startMuxRename(const shared::terminal::mux_control::Request& request, MuxAnswer answer);
    void finishMuxRename(const RenameTicket& ticket, bool renamed, const std::string& error, const MuxAnswer& answer);
    void sendRenameResponse(const PbRequestContext& context, uint32_t sessionId, int code, const std::string& message,
                            bool checkDelivery = true);
    bool isDeliverable(const PbRequestContext& context) const;
    // `respond`: answers go to the handle; `localRequest`: orvo-cli's open,
    // which skips the control check and keeps the clipboard off.
    void handleFrameOpen(uint32_t handle, const shared::terminal::Frame& frame, bool respond, bool localRequest);
    bool openChecksPass(uint32_t handle, uint32_t replyTo, const shared::terminal::Frame& frame,
                        const nlohmann::json& payload, bool& lockIgnored);
    void resumeSession(uint32_t handle, bool respond, uint32_t id, TerminalSession& session, Size size, bool clipboard,
                       Clock::time_point deadline);
    void openNewSession(uint32_t handle, bool respond, uint32_t id, const nlohmann::json& payload, Size size,
                        bool clipboard, bool rebuild, Clock::time_point deadline);
    void runOpenWork(const std::shared_ptr<OpenWork>& work, std::string shell, Size size, bool clipboard);
    void finishOpenWork(const std::shared_ptr<OpenWork>& work);
    void onOpenTimeout(const std::shared_ptr<OpenWork>& work);
    bool removeOpenWork(const std::shared_ptr<OpenWork>& work);
    void startReconnectWork(uint32_t handle, uint32_t id, TerminalSession& session, Size size, bool clipboard,
                            Clock::time_point deadline);
    void onReconnectTimeout(const std::shared_ptr<ReconnectWork>& work);
    void finishReconnectWork(const std::shared_ptr<ReconnectWork>& work);
    // Marks the reconnect of `id`, if any, and stops its reopen: `exited`
    // ends the session when the reconnect finishes, `abandoned` ends it
    // without a reply.
    bool markReconnectCancelled(uint32_t id, bool exited, bool abandoned);
    void handleNaturalExit(const OpenTicket& ticket);

    void handleStdinFrame(uint32_t handle, const shared::terminal::Frame& frame);
    // Input or a size for a terminal the connection may not wait for.
    void refusePending(uint32_t handle, uint32_t id);
    void handleResizeFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleSignalFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleCloseFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleDetachFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleListFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleKillFrame(uint32_t handle, const shared::terminal::Frame& frame);
    void handleUnlockRequest(uint32_t handle, const shared::terminal::Frame& frame);
    void pollUnlockState();
    bool controllerMayControl(uint32_t handle) const;
    bool isAttachedTo(uint32_t handle, uint32_t id) const;

    bool sendAnswer(uint32_t handle, uint32_t sessionId, shared::terminal::FrameType type, int code,
                    const std::string& message);
    void sendFrame(uint32_t handle, uint32_t sessionId, shared::terminal::FrameType type, const std::string& payload);
    std::optional<std::string> buildOpenResponse(uint32_t sessionId, int code, const std::string& message) const;
    bool sendBytes(uint32_t handle, const std::string& bytes) const;
    void notifyTerminalSessionChanged();
    // The "terminal_session_num" usage event after a new terminal.
    void reportTerminalCount() const;
    uint32_t allocateSessionId();
    void destroySessionAsync(std::unique_ptr<TerminalSession> session);
    // The same for a task that runs after the manager was destroyed.
    static void closeSessionWithoutManager(std::unique_ptr<TerminalSession> session);
    // Runs `task` on the shared pool; the destructor waits for it, so the
    // task may call into this manager. False when the pool refused it.
    bool postPoolTask(std::function<void()> task);
    bool postToMainLoop(std::function<void()> task);
    std::unique_ptr<TerminalSession> makeSession(uint32_t id, std::function<void()> onExit);
    std::optional<DesktopUserTarget> desktopUser() const;
    // The control server runs for a session key: 0 after the active-console
    // check, the uid after a logon, kUnresolvedMuxKey while a retry still
    // has to find the session. 0 running, 1 failed (retry), 2 the retry of
    // `generation` is no longer current.
    int startMuxControlServer(uint32_t key, uint64_t generation, bool checkGeneration);
    void scheduleMuxControlRetry(uint32_t key, uint64_t attempt);
    void runMuxControlRetry(uint32_t key, uint64_t attempt, uint64_t generation);
    void cancelMuxControlRetry();
    bool activeConsoleSessionResolves() const;

    foundation::BusinessContext& context_;
    session_auth::ISessionUnlockService& unlockService_;
    const Options options_;
    // Work posted by the manager holds a weak reference; it acts only while
    // the manager lives. Checked on the main loop.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    TerminalSessionRegistry sessions_;
    std::map<uint32_t, uint64_t> connectionGenerations_;
    // Environment checks: one probe runs at a time and answers the checks
    // that came before it started; later ones wait for the next probe.
    bool environmentProbeRunning_ = false;
    std::vector<PbRequestContext> checksOfRunningProbe_;
    std::vector<PbRequestContext> checksOfNextProbe_;
    uint64_t nextConnectionGeneration_ = 1;
    std::map<uint32_t, std::shared_ptr<OpenWork>> openWorks_;
    std::map<uint32_t, std::shared_ptr<ReconnectWork>> reconnectWorks_;
    std::vector<std::shared_future<void>> poolFutures_;
    uint32_t nextSessionId_ = 0x80000000u;
    std::map<PendingKey, Size> pendingResizes_;
    std::map<PendingKey, std::string> pendingInput_;
    // The connection granted terminal access on a locked desktop, and the
    // desktop the grant was proven on: it opens no other desktop.
    std::optional<uint32_t> unlockOwner_;
    std::optional<DesktopUserTarget> unlockDesktop_;

    utils::thread_runtime::TaskHandle unlockPollTask_;
    uint32_t unlockPollHandle_ = 0;
    uint32_t unlockPollSessionId_ = 0;
    int unlockPollsLeft_ = 0;

    // Shared with the sessions, whose opens start it when it is down.
    std::shared_ptr<TerminalMuxControlServer> muxControlServer_;
    // Shared with the sessions, which show their visible windows through it.
    std::shared_ptr<VisibleAttachIpcServer> visibleAttachServer_;
    // Guards the control server's start and stop and the retry state; taken
    // on the main loop only, never while another lock is held.
    mutable std::mutex muxMutex_;
    std::optional<uint32_t> muxControlSession_;
    utils::thread_runtime::TaskHandle muxRetryTask_;
    std::optional<uint32_t> muxRetrySession_;
    uint64_t muxRetryAttempt_ = 0;
    uint64_t muxRetryGeneration_ = 0;
    int muxDeferredWarnings_ = 0;
    // The logind provider whose change of the session set restarts the
    // control server; null when the system services have another kind.
    foundation::SessionEventsProvider* sessionEvents_ = nullptr;
};

}  // namespace host::business::terminal
