#include "server_core/business/terminal/terminal_mux_control_server.h"

#include <unistd.h>

#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/process_info.h"
#include "platform/process_self.h"
#include "platform/user_context.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "shared/terminal/terminal_names.h"
#include "utils/log/log.h"

namespace host::business::terminal {
namespace {

namespace mux = shared::terminal::mux_control;

constexpr const char* kTag = "Terminal.MuxControl";
constexpr int kIoTimeoutMs = 5000;

mux::Response answer(uint32_t code, std::string message) {
    mux::Response response;
    response.code = code;
    response.message = std::move(message);
    return response;
}

// The executable of a live process of `uid`, read between two stat readings
// with the same start time, so a pid reused in between is never admitted.
std::optional<std::filesystem::path> stableExecutable(uint32_t pid, uid_t uid) {
    const std::optional<platform::ProcessStat> before = platform::readProcessStat(pid, uid);
    if (!before) return std::nullopt;
    std::error_code error;
    std::filesystem::path exe = std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", error);
    const std::optional<platform::ProcessStat> after = platform::readProcessStat(pid, uid);
    if (error || !after || after->startTime != before->startTime) return std::nullopt;
    return exe;
}

}  // namespace

TerminalMuxControlServer::TerminalMuxControlServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

TerminalMuxControlServer::~TerminalMuxControlServer() {
    stop();
    // A failed start may have left an ended thread behind.
    if (acceptThread_.joinable()) acceptThread_.join();
}

bool TerminalMuxControlServer::start() {
    std::lock_guard turn(startStopMutex_);
    if (isRunning()) return true;
    const std::optional<DesktopUserTarget> desktop = options_.desktopUser ? options_.desktopUser() : std::nullopt;
    if (!desktop || desktop->uid == 0) return false;

    auto state = std::make_shared<NativeState>();
    state->uid = desktop->uid;
    state->sessionId = desktop->sessionId;
    state->ownerCheck = desktop->ownerCheck;
    const std::filesystem::path folder =
        options_.programDirectory.empty() ? platform::executableDirectory() : options_.programDirectory;
    if (folder.empty()) return false;
    std::error_code error;
    state->admittedProgram = std::filesystem::weakly_canonical(folder / "orvo-cli", error);
    if (error) return false;

    // The socket, its folder and the accept thread (created from the user's
    // thread, so it keeps that identity) all act as the desktop user: clients
    // check that the server runs as their own user.
    bool started = false;
    try {
        platform::runAsUser(state->uid, [&] { started = startAsUser(std::move(state)); });
    } catch (const std::system_error& failure) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=identity code=" << failure.code().value();
        return false;
    }
    return started;
}

bool TerminalMuxControlServer::startAsUser(std::shared_ptr<const NativeState> state) {
    std::unique_lock lock(mutex_);
    if (running_) return true;
    serverName_ = muxControlEndpointNameFor(state->uid, state->sessionId);
    if (acceptThread_.joinable()) acceptThread_.join();
    listener_ = utils::LocalSocketServer::create((options_.runtimeRoot / std::to_string(state->uid)).string());
    stopRequested_ = listenAttempted_ = listenSucceeded_ = false;
    try {
        acceptThread_ = std::thread([this, state] { acceptLoop(state); });
    } catch (const std::system_error&) {
        listener_.reset();
        return false;
    }
    stateChanged_.wait(lock, [this] { return listenAttempted_; });
    if (listenSucceeded_) {
        running_ = true;
        return true;
    }
    lock.unlock();
    acceptThread_.join();
    return false;
}

bool TerminalMuxControlServer::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_ && !stopRequested_;
}

void TerminalMuxControlServer::stop() {
    std::lock_guard turn(startStopMutex_);
    utils::LocalSocketServer* listener = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stopRequested_ = true;
        listener = listener_.get();
    }
    listener->close();
    if (acceptThread_.joinable()) acceptThread_.join();
    std::lock_guard lock(mutex_);
    listener_.reset();
    running_ = false;
}

void TerminalMuxControlServer::acceptLoop(std::shared_ptr<const NativeState> state) {
    utils::LocalSocketServer* listener = nullptr;
    utils::LocalSocketResult listened;
    {
        std::lock_guard lock(mutex_);
        listener = listener_.get();
    }
    // An empty name (a session id that gives no endpoint) fails here.
    listened = serverName_.empty() ? utils::LocalSocketResult::withStatus(utils::LocalSocketStatus::invalid_argument)
                                   : listener->listen(serverName_);
    {
        std::lock_guard lock(mutex_);
        listenSucceeded_ = listened.ok();
        listenAttempted_ = true;
    }
    stateChanged_.notify_all();
    if (!listened.ok()) {
        ORVO_LOG_ERROR(kTag) << "terminal_mux_control result=failed stage=listen code="
                             << utils::localSocketStatusText(listened.status);
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal_mux_control result=started server_name=" << serverName_;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopRequested_) return;
        }
        ORVO_LOG_INFO(kTag) << "terminal_mux_control stage=accept_wait server_name=" << serverName_;
        utils::LocalSocketAcceptResult accepted = listener->accept();
        if (!accepted.ok()) {
            std::lock_guard lock(mutex_);
            if (!stopRequested_) {
                ORVO_LOG_ERROR(kTag) << "terminal_mux_control result=failed stage=accept server_name=" << serverName_
                                     << " status=" << utils::localSocketStatusText(accepted.status)
                                     << " os_code=" << accepted.detail.value();
            }
            return;
        }
        ORVO_LOG_INFO(kTag) << "terminal_mux_control stage=accepted server_name=" << serverName_;
        if (admitPeer(*accepted.socket, *state)) serveConnection(*accepted.socket);
        accepted.socket->close();
    }
}

bool TerminalMuxControlServer::admitPeer(utils::LocalSocket& socket, const NativeState& state) const {
    uint32_t pid = 0;
    if (!socket.peerPid(pid).ok() || pid == 0 || pid > INT32_MAX) return false;
    // An orvo-cli of the same user in another logind session (a remote
    // login, say) is no user of this desktop's terminals.
    if (!state.ownerCheck || state.ownerCheck(static_cast<int>(pid), state.uid)) return false;
    const std::optional<std::filesystem::path> exe = stableExecutable(pid, state.uid);
    return exe && *exe == state.admittedProgram;
}

void TerminalMuxControlServer::serveConnection(utils::LocalSocket& socket) const {
    std::string payload;
    if (!mux::readFrame(socket, payload, kIoTimeoutMs)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=read_request server_name=" << serverName_;
        return;
    }
    mux::Request request;
    mux::Response response;
    if (!mux::decodeRequest(payload, request)) {
        ORVO_LOG_WARN(kTag) << "terminal_mux_control result=failed stage=decode_request server_name=" << serverName_
                            << " bytes=" << payload.size();
        response = answer(400, "invalid_request");
    } else if (handler_) {
        response = handler_(request);
        ORVO_LOG_INFO(kTag) << "terminal_mux_control stage=handler_done server_name=" << serverName_
                            << " command=" << static_cast<int>(request.command) << " response_code=" << response.code;
    } else {
        response = answer(503, "terminal_control_unavailable");
    }
    if (!mux::encodeResponse(response, payload)) {
        ORVO_LOG_ERROR(kTag) << "terminal_mux_control result=failed stage=encode_response server_name=" << serverName_;
        return;
    }
    if (mux::writeFrame(socket, payload, kIoTimeoutMs)) {
        ORVO_LOG_INFO(kTag) << "terminal_mux_control stage=response_sent server_name=" << serverName_
                            << " bytes=" << payload.size();
    } else {
        ORVO_LOG_ERROR(kTag) << "terminal_mux_control result=failed stage=write_response server_name=" << serverName_
                             << " bytes=" << payload.size();
    }
}

}  // namespace host::business::terminal
