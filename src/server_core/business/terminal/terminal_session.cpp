#include "server_core/business/terminal/terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/process_launch/spawn_process_linux.h"
#include "platform/process_self.h"
#include "server_core/business/terminal/terminal_environment_linux.h"
#include "server_core/business/terminal/terminal_mux_cleanup_linux.h"
#include "server_core/business/terminal/terminal_mux_commands.h"
#include "server_core/business/terminal/terminal_mux_control_server.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace host::business::terminal {
namespace {

constexpr const char* kTag = "Server.Terminal";
constexpr std::chrono::milliseconds kMuxWaitStep{50};
constexpr std::chrono::seconds kShortCommand{3};
constexpr std::chrono::seconds kKillCommand{2};

std::atomic<uint64_t> nextMuxSessionNumber{1};

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint32_t clampDimension(int value) { return static_cast<uint32_t>(std::clamp(value, 1, 65535)); }

std::string resizeMessage(uint32_t cols, uint32_t rows) {
    return std::string{'\x01', static_cast<char>(cols & 0xff), static_cast<char>(cols >> 8),
                       static_cast<char>(rows & 0xff), static_cast<char>(rows >> 8)};
}

// Sends what `fd` takes without waiting for room: the count sent, or none
// when the channel is gone.
std::optional<size_t> sendWithoutWaiting(int fd, std::string_view bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) return std::nullopt;
        offset += static_cast<size_t>(n);
    }
    return offset;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int waitStatusCode(const siginfo_t& info) {
    if (info.si_code == CLD_EXITED) return info.si_status;
    return 128 + info.si_status;
}

}  // namespace

TerminalSession::TerminalSession(TerminalOutputDelivery::Sender sender, uint32_t sessionId, ExitObserver exitObserver,
                                 TerminalHostSettings settings, DesktopUserSource desktopUser,
                                 std::shared_ptr<VisibleAttachIpcServer> visibleAttach,
                                 std::shared_ptr<TerminalMuxControlServer> muxControl)
    : sessionId_(sessionId),
      exitObserver_(std::move(exitObserver)),
      settings_(std::move(settings)),
      desktopUser_(std::move(desktopUser)),
      delivery_(std::move(sender), sessionId),
      lastActivityMs_(wallClockMs()),
      muxControl_(std::move(muxControl)),
      visibleAttach_(std::move(visibleAttach)) {}

TerminalSession::~TerminalSession() {
    close();
    closeFd(inputFd_);
    closeFd(outputFd_);
    closeFd(controlFd_);
}

void TerminalSession::touchActivity() { lastActivityMs_.store(wallClockMs()); }

bool TerminalSession::checkOpenDeadline(Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                                        std::string& error) const {
    if (!cancel.empty() && cancel.isCancelled()) {
        error = "terminal_open_cancelled";
        return false;
    }
    if (Clock::now() >= deadline) {
        error = "terminal_open_timeout";
        return false;
    }
    return true;
}

bool TerminalSession::open(const std::string& shell, const std::string& displayName, int cols, int rows,
                           bool clipboard, Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                           std::string& error, bool attachExisting, bool visible) {
    std::lock_guard lock(sessionMutex_);
    error.clear();
    if (!checkOpenDeadline(deadline, cancel, error)) return false;
    if (!isShellAllowed(shell)) {
        error = "shell_not_allowed";
        return false;
    }
    if (!attachExisting) {
        std::lock_guard identity(identityMutex_);
        shell_ = shell;
    }
    touchActivity();
    if (!displayName.empty() && !utils::string::isValidUtf8(displayName)) {
        error = "terminal_display_name_invalid";
        return false;
    }
    {
        std::lock_guard control(controlMutex_);
        const Size size{clampDimension(cols), clampDimension(rows)};
        requested_ = size;
        applied_ = size;
    }
    pendingDisplayName_ = displayName;
    if (!beginNativeOpen(cols, rows, clipboard, deadline, cancel, error, attachExisting)) return false;
    if (attachExisting || visible) delivery_.startBuffering();
    if (!startOutputThread()) {
        error = "create_output_thread_failed";
        return false;
    }
    return finishNativeOpen(clipboard, deadline, cancel, error, attachExisting, visible && !attachExisting);
}

bool TerminalSession::reattach(int cols, int rows, bool clipboard, Clock::time_point deadline,
                               const utils::thread_runtime::TaskHandle& cancel, std::string& error) {
    std::lock_guard lock(sessionMutex_);
    if (muxSession_.empty() || muxConfig_.empty() || !desktop_) {
        error = "terminal_mux_session_unavailable";
        return false;
    }
    if (outputThread_.joinable() || bridgePid_.load() > 0) closeBridge(true);
    if (open(shell_, {}, cols, rows, clipboard, deadline, cancel, error, true)) return true;
    closeBridge(true);
    return false;
}

int TerminalSession::runMux(const std::vector<std::string>& arguments, Clock::time_point deadline,
                            const utils::thread_runtime::TaskHandle& cancel) const {
    const TerminalProcessResult result = runMuxCommand({muxProgram_, muxConfig_, muxSession_}, arguments,
                                                       desktop_->user, settings_.terminfoDirectory, deadline, cancel);
    return result.error != 0 ? -1 : result.exitCode;
}

bool TerminalSession::chooseMuxSessionName(const DesktopUserTarget& target, Clock::time_point deadline,
                                           const utils::thread_runtime::TaskHandle& cancel, std::string& error) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string candidate = "session" + std::to_string(nextMuxSessionNumber.fetch_add(1));
        const TerminalProcessResult result =
            runMuxCommand({muxProgram_, muxConfig_, candidate}, {"has-session", "-t", candidate}, target.user,
                          settings_.terminfoDirectory, deadline, cancel);
        if (result.error == 0 && result.exitCode == 1) {
            std::lock_guard identity(identityMutex_);
            muxSession_ = candidate;
            return true;
        }
        if (result.error != 0 || result.exitCode != 0) {
            if (checkOpenDeadline(deadline, cancel, error) || result.error == 0) error = "terminal_bridge_unavailable";
            return false;
        }
    }
    error = "orvo_mux_session_name_unavailable";
    return false;
}

bool TerminalSession::beginNativeOpen(int cols, int rows, bool clipboard, Clock::time_point deadline,
                                      const utils::thread_runtime::TaskHandle& cancel, std::string& error,
                                      bool attachExisting) {
    const std::optional<DesktopUserTarget> target = desktopUser_ ? desktopUser_() : std::nullopt;
    if (!target || (attachExisting && (!desktop_ || !desktop_->sameDesktop(*target)))) {
        error = "terminal_session_unavailable";
        return false;
    }
    if (!checkOpenDeadline(deadline, cancel, error)) return false;
    if (target->user.uid == 0) {
        error = "terminal_session_unavailable";
        return false;
    }
    if (attachExisting) {
        const int status = runMux({"set-option", "-s", "set-clipboard", clipboard ? "on" : "off"}, deadline, cancel);
        if (status != 0) {
            if (checkOpenDeadline(deadline, cancel, error)) error = "terminal_mux_clipboard_policy_update_failed";
            return false;
        }
    } else {
        std::filesystem::path program = resolveOrvoMuxExecutable(settings_.muxExecutable);
        std::filesystem::path config =
            program.empty() ? std::filesystem::path() : writeMuxConfig(target->user, clipboard);
        {
            std::lock_guard identity(identityMutex_);
            muxProgram_ = std::move(program);
            muxConfig_ = std::move(config);
        }
        if (muxProgram_.empty()) {
            error = "orvo_mux_exe_not_found";
            return false;
        }
        if (muxConfig_.empty()) {
            error = "orvo_mux_config_unavailable";
            return false;
        }
        if (!chooseMuxSessionName(*target, deadline, cancel, error)) return false;
        std::lock_guard identity(identityMutex_);
        desktop_ = target;
    }
    return launchBridge(*target, cols, rows, error, attachExisting);
}

bool TerminalSession::launchBridge(const DesktopUserTarget& target, int cols, int rows, std::string& error,
                                   bool attachExisting) {
    const std::filesystem::path bridge =
        settings_.bridgeProgram.empty() ? platform::executableDirectory() / "termlink" : settings_.bridgeProgram;
    if (::access(bridge.c_str(), X_OK) != 0) {
        error = "bridge_exe_not_found";
        return false;
    }
    int pairs[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto closeAll = [&] {
        for (auto& pair : pairs) {
            closeFd(pair[0]);
            closeFd(pair[1]);
        }
    };
    for (auto& pair : pairs) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            closeAll();
            error = "create_bridge_pipe_failed";
            return false;
        }
    }
    std::vector<std::string> arguments{"--shell", shell_,
                                       "--cols", std::to_string(clampDimension(cols)),
                                       "--rows", std::to_string(clampDimension(rows)),
                                       "--stdin-handle", "0",
                                       "--stdout-handle", "1",
                                       "--ctl-handle", "3",
                                       "--orvo-mux-session", muxSession_,
                                       "--orvo-mux-config", muxConfig_.string(),
                                       "--orvo-mux-executable", muxProgram_.string()};
    if (attachExisting) arguments.push_back("--orvo-mux-attach-existing");
    if (!pendingDisplayName_.empty()) {
        arguments.push_back("--display-name");
        arguments.push_back(pendingDisplayName_);
    }
    const platform::DescriptorPair descriptors[] = {{pairs[0][1], 0}, {pairs[1][1], 1}, {pairs[2][1], 3}};
    std::error_code launchError;
    const std::string home = environmentValue(target.user.environment, "HOME").value_or("");
    const int pid =
        platform::spawnProcess(bridge.string(), arguments, muxEnvironment(target.user, settings_.terminfoDirectory),
                               target.user, home, descriptors, launchError, false);
    if (pid < 0) {
        closeAll();
        error = "create_bridge_process_failed_" + std::to_string(launchError.value());
        return false;
    }
    bridgePid_.store(pid);
    inputFd_ = std::exchange(pairs[0][0], -1);
    outputFd_ = std::exchange(pairs[1][0], -1);
    controlFd_ = std::exchange(pairs[2][0], -1);
    closeAll();
    return true;
}

bool TerminalSession::bridgeHasExited() const {
    const pid_t pid = bridgePid_.load();
    if (pid <= 0) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    return info.si_pid == pid;
}

bool TerminalSession::finishNativeOpen(bool clipboard, Clock::time_point deadline,
                                       const utils::thread_runtime::TaskHandle& cancel, std::string& error,
                                       bool attachExisting, bool visible) {
    bool exists = false;
    std::string unused;
    while (checkOpenDeadline(deadline, cancel, unused) && !bridgeHasExited()) {
        const int status = runMux({"has-session", "-t", muxSession_}, deadline, cancel);
        if (status == 0) {
            exists = true;
            break;
        }
        if (attachExisting || status != 1) break;
        std::this_thread::sleep_for(kMuxWaitStep);
    }
    const char* unavailable = attachExisting ? "terminal_mux_session_unavailable" : "terminal_bridge_unavailable";
    if (!exists) {
        if (checkOpenDeadline(deadline, cancel, error) && error.empty()) error = unavailable;
        return false;
    }
    // The session must live in the server this terminal started: a server
    // restarted under the same socket name is someone else's session.
    const std::optional<MuxServerIdentity> server = readMuxServerIdentity(
        {muxProgram_, muxConfig_, muxSession_}, desktop_->user, settings_.terminfoDirectory, deadline, cancel);
    if (!server || (attachExisting && server != muxServer_)) {
        if (checkOpenDeadline(deadline, cancel, error) && error.empty()) error = unavailable;
        return false;
    }
    if (!attachExisting) {
        muxServer_ = server;
        killStarted_.store(false);
        const int status = runMux({"set-option", "-s", "set-clipboard", clipboard ? "on" : "off"}, deadline, cancel);
        if (status != 0) {
            if (checkOpenDeadline(deadline, cancel, error)) error = "terminal_mux_clipboard_policy_update_failed";
            return false;
        }
    }
    if (visible && !openVisibleTerminal(deadline, cancel, error)) return false;
    // orvo-cli inside the new terminal reaches the server through the local
    // endpoint; the manager's start-up and logon retries may not have brought
    // it up yet. Its failure costs only the local commands, not the terminal.
    if (muxControl_ && !muxControl_->isRunning() && !muxControl_->start()) {
        ORVO_LOG_WARN(kTag) << "terminal mux control result=failed stage=start session_id=" << sessionId_;
    }
    if (!checkOpenDeadline(deadline, cancel, error)) return false;
    if (bridgeHasExited()) {
        error = "terminal_bridge_unavailable";
        return false;
    }
    return true;
}

bool TerminalSession::startOutputThread() {
    if (outputFd_ < 0 || outputThread_.joinable()) return true;
    if (!desktop_ || desktop_->user.uid == 0) return false;
    try {
        outputThread_ = std::thread([this] { outputLoop(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TerminalSession::outputLoop() {
    char buffer[4096];
    const int fd = outputFd_;
    const int inputFd = inputFd_;
    while (!closing_.load()) {
        // The input channel is watched only while input waits for room in it.
        pollfd watched[2] = {{fd, POLLIN, 0}, {inputFd, POLLOUT, 0}};
        const nfds_t count = inputFd >= 0 && hasUnreadInput() ? 2 : 1;
        const int ready = ::poll(watched, count, 10);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (bridgeHasExited()) break;
            continue;
        }
        if (count == 2 && watched[1].revents != 0) flushUnreadInput(inputFd);
        if (watched[0].revents == 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        touchActivity();
        delivery_.deliverOutput(std::string(buffer, static_cast<size_t>(n)));
    }
    int exitStatus = -1;
    const pid_t pid = bridgePid_.load();
    for (int i = 0; i < 100 && pid > 0; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid == pid) {
            exitStatus = waitStatusCode(info);
            break;
        }
        if (closing_.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!stopping_.load() && !stopRequested_.load()) onProcessExit(exitStatus);
}

void TerminalSession::onProcessExit(int exitStatus) {
    if (exitDelivered_.exchange(true)) return;
    delivery_.deliverExit(exitStatus);
    exitCode_.store(exitStatus);
    hasExitCode_.store(true);
    ORVO_LOG_INFO(kTag) << "terminal bridge exited session_id=" << sessionId_ << " code=" << exitStatus;
    if (exitObserver_) exitObserver_(exitStatus);
}

bool TerminalSession::attachOutput(uint32_t channel, const std::string& openResponse) {
    std::lock_guard lock(sessionMutex_);
    if (!delivery_.deliverOpenResponse(channel, openResponse)) return false;
    if (!startOutputThread()) {
        delivery_.detach(channel);
        return false;
    }
    touchActivity();
    return true;
}

void TerminalSession::detachOutput(uint32_t channel) {
    std::lock_guard lock(sessionMutex_);
    const bool wasAttached = delivery_.isAttached();
    delivery_.detach(channel);
    if (wasAttached && !delivery_.isAttached()) {
        closeBridge(true);
        touchActivity();
    }
}

bool TerminalSession::isOutputAttached() const { return delivery_.isAttached(); }

bool TerminalSession::writeBridgeControl(const std::string& bytes) {
    if (controlFd_ < 0) return false;
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::send(controlFd_, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<size_t>(n);
    }
    return true;
}

void TerminalSession::applySizeLocked(Size size, bool fromController) {
    if (fromController) requested_ = size;
    if (applied_ && *applied_ == size) return;
    if (writeBridgeControl(resizeMessage(size.cols, size.rows))) applied_ = size;
}

void TerminalSession::writeInput(const std::string& bytes) {
    std::lock_guard lock(sessionMutex_);
    if (bytes.empty() || closing_.load() || stopping_.load()) return;
    touchActivity();
    {
        std::lock_guard control(controlMutex_);
        if (requested_) applySizeLocked(*requested_, false);
    }
    if (inputFd_ >= 0) queueInput(bytes);
}

void TerminalSession::queueInput(std::string_view bytes) {
    std::lock_guard input(inputMutex_);
    if (unreadInput_.empty()) {
        const std::optional<size_t> sent = sendWithoutWaiting(inputFd_, bytes);
        if (!sent) return;  // the bridge no longer reads its input
        bytes.remove_prefix(*sent);
    }
    const size_t room = kMaxUnreadInputBytes - unreadInput_.size();
    unreadInput_.append(bytes.substr(0, room));
    if (bytes.size() <= room || droppingInput_) return;
    droppingInput_ = true;
    ORVO_LOG_WARN(kTag) << "terminal input result=dropped reason=bridge_not_reading session_id=" << sessionId_
                        << " unread_bytes=" << unreadInput_.size();
}

bool TerminalSession::hasUnreadInput() const {
    std::lock_guard input(inputMutex_);
    return !unreadInput_.empty();
}

void TerminalSession::flushUnreadInput(int fd) {
    std::lock_guard input(inputMutex_);
    const std::optional<size_t> sent = sendWithoutWaiting(fd, unreadInput_);
    unreadInput_.erase(0, sent.value_or(unreadInput_.size()));
    // Once all is written a later overflow is logged again.
    if (unreadInput_.empty()) droppingInput_ = false;
}

void TerminalSession::dropUnreadInput() {
    std::lock_guard input(inputMutex_);
    std::string().swap(unreadInput_);
    droppingInput_ = false;
}

void TerminalSession::sendInterrupt() { writeInput(std::string(1, '\x03')); }

void TerminalSession::resizeFromController(int cols, int rows) {
    std::lock_guard lock(sessionMutex_);
    if (closing_.load() || stopping_.load()) return;
    touchActivity();
    std::lock_guard control(controlMutex_);
    applySizeLocked({clampDimension(cols), clampDimension(rows)}, true);
}

void TerminalSession::resizeFromVisibleTerminal(int cols, int rows) {
    std::lock_guard lock(sessionMutex_);
    if (closing_.load() || stopping_.load()) return;
    touchActivity();
    std::lock_guard control(controlMutex_);
    applySizeLocked({clampDimension(cols), clampDimension(rows)}, false);
}

void TerminalSession::shutdownBridgeInput(bool force) {
    {
        std::lock_guard control(controlMutex_);
        writeBridgeControl(std::string(1, '\x02'));
    }
    if (inputFd_ >= 0) ::shutdown(inputFd_, SHUT_WR);
    const pid_t pid = bridgePid_.load();
    if (pid <= 0) return;
    const auto giveUp = Clock::now() + (force ? std::chrono::milliseconds(0) : std::chrono::milliseconds(3000));
    while (!bridgeHasExited() && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!bridgeHasExited()) ::kill(pid, SIGKILL);
}

void TerminalSession::closeBridgeOutput() {
    std::lock_guard control(controlMutex_);
    closeFd(outputFd_);
    closeFd(inputFd_);
    closeFd(controlFd_);
    const pid_t pid = bridgePid_.exchange(-1);
    if (pid > 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void TerminalSession::closeBridge(bool reset) {
    std::lock_guard lock(sessionMutex_);
    closing_.store(true);
    stopRequested_.store(true);
    shutdownBridgeInput(reset);
    if (outputThread_.joinable()) outputThread_.join();
    delivery_.discardBuffer();
    dropUnreadInput();
    closeBridgeOutput();
    if (reset) {
        exitDelivered_.store(false);
        hasExitCode_.store(false);
        closing_.store(false);
        stopRequested_.store(false);
        std::lock_guard control(controlMutex_);
        applied_.reset();
    }
}

void TerminalSession::close() {
    if (closed_.exchange(true)) return;
    stopping_.store(true);
    delivery_.disable();
    closeVisibleTerminal();
    std::lock_guard lock(sessionMutex_);
    killMuxSession();
    closeBridge(false);
}

void TerminalSession::killMuxSession() {
    if (!desktop_ || muxSession_.empty() || muxConfig_.empty() || muxProgram_.empty() || killStarted_.load()) return;
    const Clock::time_point deadline = Clock::now() + kKillCommand;
    const utils::thread_runtime::TaskHandle task = utils::thread_runtime::TaskHandle::makePending();
    const MuxTarget target{muxProgram_, muxConfig_, muxSession_};
    if (!muxServer_) {
        muxServer_ = readMuxServerIdentity(target, desktop_->user, settings_.terminfoDirectory, deadline, task);
        if (!muxServer_) return;  // no server, nothing to kill
    }
    if (killStarted_.exchange(true)) return;
    const std::optional<MuxServerIdentity> now =
        readMuxServerIdentity(target, desktop_->user, settings_.terminfoDirectory, deadline, task);
    if (now == muxServer_) {
        const TerminalProcessResult guarded =
            runMuxCommand(target, guardedKillArguments(muxSession_, muxServer_->pid), desktop_->user,
                          settings_.terminfoDirectory, deadline, task);
        const TerminalProcessResult remaining = runMuxCommand(
            target, {"has-session", "-t", muxSession_}, desktop_->user, settings_.terminfoDirectory, deadline, task);
        if (guarded.error == 0 && remaining.error == 0 && remaining.exitCode == 1) return;
    }
    // The server is not the one recorded, or the session outlived the
    // guarded kill: end the recorded server itself, never another process.
    if (terminateProcessIdentity(muxServer_->pid, muxServer_->startTime, desktop_->uid)) {
        ORVO_LOG_INFO(kTag) << "terminal_mux_kill stage=fallback result=success session_id=" << sessionId_;
        return;
    }
    ORVO_LOG_WARN(kTag) << "terminal_mux_kill stage=fallback result=failed session_id=" << sessionId_;
    killStarted_.store(false);
}

void TerminalSession::markStopping() {
    stopping_.store(true);
    delivery_.disable();
}

std::optional<int> TerminalSession::exitCode() const {
    if (!hasExitCode_.load()) return std::nullopt;
    return exitCode_.load();
}

bool TerminalSession::isBridgeAlive() const {
    std::lock_guard control(controlMutex_);
    return outputFd_ >= 0 && !bridgeHasExited();
}

std::string TerminalSession::shell() const {
    std::lock_guard identity(identityMutex_);
    return shell_;
}

std::filesystem::path TerminalSession::muxExecutablePath() const {
    std::lock_guard identity(identityMutex_);
    return muxProgram_;
}

std::filesystem::path TerminalSession::muxConfigPath() const {
    std::lock_guard identity(identityMutex_);
    return muxConfig_;
}

std::optional<MuxRenameTarget> TerminalSession::renameTarget() const {
    std::lock_guard identity(identityMutex_);
    if (!desktop_ || muxSession_.empty() || muxProgram_.empty()) return std::nullopt;
    return MuxRenameTarget{{muxProgram_, muxConfig_, muxSession_}, *desktop_, desktopUser_, settings_.terminfoDirectory};
}

bool renameMuxWindow(const MuxRenameTarget& target, const std::string& name, std::string& error) {
    error.clear();
    const auto stillCurrent = [&] {
        const std::optional<DesktopUserTarget> current = target.currentDesktop ? target.currentDesktop() : std::nullopt;
        return current && current->sameDesktop(target.openedOn);
    };
    if (!stillCurrent()) {
        error = "orvo_mux_rename_prepare_user_token_failed";
        return false;
    }
    if (target.openedOn.user.uid == 0) {
        error = "orvo_mux_rename_prepare_environment_failed";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kShortCommand;
    const utils::thread_runtime::TaskHandle task = utils::thread_runtime::TaskHandle::makePending();
    const std::string window = target.mux.session + ":0";
    const MuxRenameStep step = [&](const std::string& operation, const std::string& argument, std::string* output,
                                   std::string& stepError) {
        std::vector<std::string> command;
        if (operation == "set_titles") {
            command = {"set-option", "-t", window, "set-titles", "on"};
        } else if (operation == "set_titles_string") {
            command = {"set-option", "-t", window, "set-titles-string", "#W"};
        } else if (operation == "read_window_name" || operation == "verify_window_name") {
            command = {"display-message", "-p", "-t", window, "#W"};
        } else {
            command = {"rename-window", "-t", window, "--", argument};
        }
        TerminalProcessResult result;
        if (stillCurrent()) {
            result = runMuxCommand(target.mux, command, target.openedOn.user, target.terminfoDirectory, deadline, task);
        }
        if (!result.succeeded()) {
            stepError = "orvo_mux_rename_" + operation + "_failed";
            return false;
        }
        if (output != nullptr) *output = std::move(result.output);
        return true;
    };
    return runMuxRenameSequence(name, step, error);
}

std::string TerminalSession::muxSessionName() const {
    std::lock_guard identity(identityMutex_);
    return muxSession_;
}

}  // namespace host::business::terminal
