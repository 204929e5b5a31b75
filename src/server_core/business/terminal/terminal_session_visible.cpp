// A terminal session shown in a terminal emulator window on the controlled
// desktop: the window's termlink attaches to the same tmux session, proves
// itself on the visible-attach endpoint, and reports its size.

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/process_info.h"
#include "platform/process_self.h"
#include "platform/x11_window.h"
#include "server_core/business/terminal/terminal_mux_commands.h"
#include "server_core/business/terminal/terminal_session.h"
#include "server_core/business/terminal/visible_terminal_link.h"
#include "shared/protocols/ipc/local_socket.h"
#include "utils/log/log.h"

// Last: Xlib defines macros (Status, None, ...) that other headers use as names.
#include <X11/Xlib.h>

namespace host::business::terminal {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTag = "Server.Terminal";
constexpr const char* kUnavailable = "visible_terminal_unavailable";
constexpr const char* kWindowProperty = "_ORVO_TERMINAL_WINDOW_ID";
constexpr auto kClientPollStep = 50ms;
constexpr auto kCloseGrace = 1500ms;
constexpr uint64_t kMonitorWaitMs = 4294967294u;

bool ownedBy(uint32_t pid, uid_t uid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == uid;
}

std::optional<uint32_t> parseClientPid(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    uint32_t pid = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (error != std::errc() || end != line.data() + line.size() || pid == 0) return std::nullopt;
    return pid;
}

std::string environmentText(const std::vector<std::string>& environment, std::string_view name) {
    return environmentValue(environment, name).value_or("");
}

}  // namespace

VisibleTerminalWindow::~VisibleTerminalWindow() = default;

bool VisibleTerminalWindow::stillCarriesMarker() const {
    return display && window != 0 &&
           platform::verifyProcessWindow(display.get(), window, ownerPid, ownerStart, kWindowProperty, uid, marker);
}

void VisibleTerminalWindow::reapProcesses(std::chrono::milliseconds grace) {
    reapProcess(emulatorPid, grace);
    reapProcess(serverPid, grace);
}

bool TerminalSession::hasVisibleTerminal() const {
    std::lock_guard lock(visibleMutex_);
    return visible_ != nullptr;
}

bool TerminalSession::desktopStillCurrent() const {
    const std::optional<DesktopUserTarget> current = desktopUser_ ? desktopUser_() : std::nullopt;
    return current && desktop_ && current->sameDesktop(*desktop_);
}

// Runs with the session lock held, for a new session only.
bool TerminalSession::openVisibleTerminal(Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                                          std::string& error) {
    std::string scratch;
    const auto fail = [&] {
        if (checkOpenDeadline(deadline, cancel, scratch) && error.empty()) error = kUnavailable;
        return false;
    };
    if (!visibleAttach_ || !visibleAttach_->start() || !desktop_) return fail();
    const std::string display = environmentText(desktop_->user.environment, "DISPLAY");
    const char* ownAuthority = std::getenv("XAUTHORITY");
    if (display.empty() ||
        environmentText(desktop_->user.environment, "XAUTHORITY") != (ownAuthority ? ownAuthority : "")) {
        return fail();
    }
    VisibleTerminalWindow window;
    window.uid = desktop_->uid;
    try {
        platform::runUserThread(desktop_->user, [&] { window.display = platform::TrappedX11Display(display.c_str()); });
    } catch (const std::system_error& failure) {
        ORVO_LOG_WARN(kTag) << "terminal visible attach result=failed stage=display_identity session_id=" << sessionId_
                            << " code=" << failure.code().value();
    }
    if (!window.display) return fail();
    const std::vector<TerminalEmulatorCandidate> candidates = discoverTerminalEmulators();
    for (const TerminalEmulatorCandidate& candidate : candidates) {
        if (!checkOpenDeadline(deadline, cancel, scratch) || !desktopStillCurrent()) break;
        bool stopTrying = false;
        if (tryVisibleCandidate(window, candidate, deadline, cancel, error, stopTrying)) return true;
        if (stopTrying) return false;
    }
    return fail();
}

bool TerminalSession::tryVisibleCandidate(VisibleTerminalWindow& window, const TerminalEmulatorCandidate& candidate,
                                          Clock::time_point deadline, const utils::thread_runtime::TaskHandle& cancel,
                                          std::string& error, bool& stopTrying) {
    std::string scratch;
    const auto valid = [&] { return checkOpenDeadline(deadline, cancel, scratch); };
    const Clock::time_point until = std::min(Clock::now() + settings_.visibleWindowTimeout, deadline);
    const std::shared_ptr<VisibleAttachIpcServer::Attempt> attempt =
        visibleAttach_->createAttempt(sessionId_, VisibleAttachCandidateType::LinuxTerminal);
    if (!attempt) return false;
    const std::filesystem::path bridge =
        settings_.bridgeProgram.empty() ? platform::executableDirectory() / "termlink" : settings_.bridgeProgram;
    const std::vector<std::string> arguments{"--visible-attach",
                                             "--ipc-server",
                                             visibleAttach_->endpointName(),
                                             "--window-marker",
                                             attempt->windowMarker(),
                                             "--candidate-type",
                                             "linux-terminal",
                                             "--session-id",
                                             std::to_string(sessionId_),
                                             "--orvo-mux-session",
                                             muxSession_,
                                             "--orvo-mux-config",
                                             muxConfig_.string(),
                                             "--orvo-mux-executable",
                                             muxProgram_.string()};
    std::error_code launchError;
    const std::vector<std::string> privateEnvironment{std::string(kAttemptTokenVariable) + "=" + attempt->token()};
    const TerminalLaunchResult launched = launchTerminalWindow(
        candidate, bridge.string(), arguments, attempt->windowMarker(), privateEnvironment, desktop_->user, until,
        [&] { return cancel.isCancelled() || !desktopStillCurrent(); }, launchError);
    window.marker = attempt->windowMarker();
    window.emulatorPid = launched.emulatorPid;
    window.serverPid = launched.serverPid;

    std::unique_ptr<utils::LocalSocket> connection;
    while (launched.ok && !connection && Clock::now() < until && valid()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        connection = attempt->waitForConnection(std::clamp<int64_t>(left, 1, 100));
    }
    bool ready = false;
    std::string trailing;
    window.window = 0;
    uint32_t termlinkPid = 0;
    if (connection && connection->peerPid(termlinkPid).ok() && desktopStillCurrent()) {
        if (const auto owner =
                platform::findAncestorProcessByExecutable(termlinkPid, candidate.serverExecutable, window.uid)) {
            window.ownerPid = owner->pid;
            window.ownerStart = owner->startTime;
            window.window = platform::findProcessWindowByMarker(window.display.get(), owner->pid, owner->startTime,
                                                                window.marker, window.uid);
        }
    }
    const std::optional<platform::ProcessStat> termlink =
        termlinkPid > 0 ? platform::readProcessStat(termlinkPid, window.uid) : std::nullopt;
    if (window.window != 0 && termlink && ownedBy(termlinkPid, window.uid) &&
        platform::setWindowUtf8Property(window.display.get(), window.window, kWindowProperty, window.marker)) {
        ready = waitForVisibleReady(*connection, until, deadline, cancel, error, &trailing);
    }
    const bool accepted = ready &&
                          findVisibleMuxClient(termlinkPid, termlink->startTime, until,
                                               [&] { return valid() && desktopStillCurrent(); }) &&
                          Clock::now() < until && desktopStillCurrent() && window.stillCarriesMarker();
    attempt->cancel();
    const auto giveUp = [&] {
        if (connection) {
            sendVisibleAttachMessage(*connection, VisibleAttachKind::Close);
            connection->close();
        }
        window.reapProcesses(0ms);
    };
    if (!accepted) {
        giveUp();
        return false;
    }
    const std::string target = muxSession_ + ":0";
    const bool titled = runMux({"set-option", "-t", target, "set-titles-string", "#W"}, until, cancel) == 0 &&
                        runMux({"set-option", "-t", target, "set-titles", "on"}, until, cancel) == 0;
    if (!titled || Clock::now() >= until || !desktopStillCurrent() || !window.stillCarriesMarker()) {
        if (window.stillCarriesMarker())
            platform::sendWindowManagerMessage(window.display.get(), window.window, "_NET_CLOSE_WINDOW");
        giveUp();
        stopTrying = true;
        if (valid() && error.empty()) error = kUnavailable;
        return false;
    }
    std::lock_guard lock(visibleMutex_);
    visibleConnection_ = std::move(connection);
    visible_ = std::make_unique<VisibleTerminalWindow>();
    std::swap(visible_->display, window.display);
    visible_->uid = window.uid;
    visible_->window = window.window;
    visible_->ownerPid = window.ownerPid;
    visible_->ownerStart = window.ownerStart;
    visible_->marker = window.marker;
    std::swap(visible_->emulatorPid, window.emulatorPid);
    std::swap(visible_->serverPid, window.serverPid);
    utils::LocalSocket& link = *visibleConnection_;
    monitorThread_ = std::thread(
        [this, &link, trailing] { monitorVisibleAttach(link, VisibleAttachCandidateType::LinuxTerminal, trailing); });
    ORVO_LOG_INFO(kTag) << "terminal visible attach result=attached session_id=" << sessionId_
                        << " emulator=" << candidate.kind;
    return true;
}

// The tmux client that the window's termlink started, found by its parent.
bool TerminalSession::findVisibleMuxClient(uint32_t termlinkPid, uint64_t termlinkStart, Clock::time_point until,
                                           const std::function<bool()>& valid) {
    const uid_t uid = desktop_->uid;
    while (Clock::now() < until && valid()) {
        const TerminalProcessResult listed = runMuxCommand({muxProgram_, muxConfig_, muxSession_},
                                                           {"list-clients", "-t", muxSession_, "-F", "#{client_pid}"},
                                                           desktop_->user, settings_.terminfoDirectory, until, {});
        if (listed.error != 0 && listed.exitCode < 0) return false;
        if (listed.succeeded()) {
            std::istringstream lines(listed.output);
            for (std::string line; std::getline(lines, line);) {
                const std::optional<uint32_t> client = parseClientPid(line);
                if (!client) continue;
                const auto first = platform::readProcessStat(*client, uid);
                const auto second = platform::readProcessStat(*client, uid);
                const auto parent = platform::readProcessStat(termlinkPid, uid);
                if (first && second && parent && first->parentPid == termlinkPid && second->parentPid == termlinkPid &&
                    first->startTime == second->startTime && parent->startTime == termlinkStart &&
                    ownedBy(*client, uid) && ownedBy(termlinkPid, uid)) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(kClientPollStep);
    }
    return false;
}

void TerminalSession::closeVisibleTerminal() {
    std::lock_guard lock(visibleMutex_);
    if (visibleConnection_) {
        sendVisibleAttachMessage(*visibleConnection_, VisibleAttachKind::Close);
        visibleConnection_->close();
    }
    if (visible_ && visible_->stillCarriesMarker()) {
        platform::sendWindowManagerMessage(visible_->display.get(), visible_->window, "_NET_CLOSE_WINDOW");
    }
    if (monitorThread_.joinable()) monitorThread_.join();
    visibleConnection_.reset();
    if (visible_) {
        visible_->reapProcesses(kCloseGrace);
        visible_.reset();
    }
}

void TerminalSession::monitorVisibleAttach(utils::LocalSocket& connection, VisibleAttachCandidateType candidate,
                                           std::string pending) {
    const char* name = visibleAttachCandidateName(static_cast<uint8_t>(candidate));
    VisibleAttachFrameBuffer buffer;
    const auto process = [&](const std::string& bytes) {
        buffer.append(bytes);
        while (const std::optional<std::string> frame = buffer.takeFrame()) {
            const std::optional<VisibleAttachMessage> message = decodeVisibleAttachMessage(*frame);
            if (!message || message->kind != static_cast<uint8_t>(VisibleAttachKind::Activity)) {
                ORVO_LOG_WARN(kTag) << "terminal visible attach result=failed stage=monitor_protocol candidate=" << name
                                    << " session_id=" << sessionId_;
                return false;
            }
            resizeFromVisibleTerminal(message->columns, message->rows);
        }
        return !buffer.protocolError();
    };
    if (!process(pending) || stopping_.load()) return;
    utils::LocalSocketStatus last = utils::LocalSocketStatus::ok;
    while (!stopping_.load()) {
        const utils::LocalSocketResult waited = connection.waitForReadyRead(kMonitorWaitMs);
        if (waited.status == utils::LocalSocketStatus::timeout) continue;
        if (!waited.ok()) {
            last = waited.status;
            break;
        }
        const utils::LocalSocketReadResult read = connection.readAll();
        if (!read.ok()) {
            last = read.status;
            break;
        }
        if (!process(read.bytes)) break;
    }
    if (!stopping_.load()) {
        ORVO_LOG_INFO(kTag) << "terminal visible attach result=closed stage=monitor candidate=" << name
                            << " session_id=" << sessionId_ << " code=" << utils::localSocketStatusText(last);
    }
}

}  // namespace host::business::terminal
