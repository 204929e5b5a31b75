#include "server_core/business/terminal/visible_attach_ipc_server.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/process_info.h"
#include "platform/process_self.h"
#include "platform/user_context.h"
#include "shared/protocols/ipc/local_socket.h"
#include "shared/protocols/ipc/local_socket_server.h"
#include "utils/log/log.h"
#include "utils/system/process_utils.h"

namespace host::business::terminal {
namespace {

constexpr const char* kTag = "Server.Terminal";
constexpr int64_t kHelloTimeoutMs = 1000;
constexpr uint64_t kWriteTimeoutMs = 1000;
constexpr int kTokenTries = 3;

std::string narrowUuid() {
    const std::wstring wide = utils::generateUuid();
    std::string text;
    for (const wchar_t c : wide) {
        if (c > 0x7f) return {};
        text.push_back(static_cast<char>(c));
    }
    return text;
}

bool writeMessage(utils::LocalSocket& socket, VisibleAttachKind kind) {
    const std::optional<std::string> frame = frameVisibleAttachMessage(VisibleAttachMessage::of(kind));
    return frame && socket.write(*frame, kWriteTimeoutMs).ok();
}

// The first frame, complete within a second of the start of the handling.
std::optional<std::string> readFirstFrame(utils::LocalSocket& socket) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kHelloTimeoutMs);
    VisibleAttachFrameBuffer buffer;
    for (;;) {
        if (std::optional<std::string> frame = buffer.takeFrame()) return frame;
        if (buffer.protocolError()) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        if (!socket.waitForReadyRead(static_cast<uint64_t>(std::max<int64_t>(left, 1))).ok()) return std::nullopt;
        const utils::LocalSocketReadResult read = socket.readAll();
        if (!read.ok() && read.bytes.empty()) return std::nullopt;
        buffer.append(read.bytes);
    }
}

}  // namespace

// ---- attempts ----------------------------------------------------------------

VisibleAttachIpcServer::Attempt::Attempt(uint32_t sessionId, std::string token, std::string windowMarker,
                                         VisibleAttachCandidateType candidate)
    : sessionId_(sessionId), token_(std::move(token)), windowMarker_(std::move(windowMarker)), candidate_(candidate) {}

VisibleAttachIpcServer::Attempt::~Attempt() { cancel(); }

std::unique_ptr<utils::LocalSocket> VisibleAttachIpcServer::Attempt::waitForConnection(int64_t timeoutMs) {
    if (timeoutMs < 0) return nullptr;
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return accepted_ || closed_; });
    if (!accepted_ || closed_) return nullptr;
    return std::move(connection_);
}

void VisibleAttachIpcServer::Attempt::cancel() {
    std::unique_ptr<utils::LocalSocket> connection;
    {
        std::lock_guard lock(lock_);
        if (closed_) return;
        closed_ = true;
        connection = std::move(connection_);
    }
    if (connection) connection->close();
    changed_.notify_all();
}

bool VisibleAttachIpcServer::Attempt::accept(std::unique_ptr<utils::LocalSocket>& connection) {
    std::unique_lock lock(lock_);
    if (closed_ || accepted_) return false;
    if (writeMessage(*connection, VisibleAttachKind::Accepted)) {
        connection_ = std::move(connection);
        accepted_ = true;
    } else {
        closed_ = true;
    }
    lock.unlock();
    changed_.notify_all();
    return accepted_;
}

// ---- server ------------------------------------------------------------------

VisibleAttachIpcServer::VisibleAttachIpcServer(Options options) : options_(std::move(options)) {}

VisibleAttachIpcServer::~VisibleAttachIpcServer() {
    stop();
    if (serverThread_.joinable()) serverThread_.join();
}

std::string VisibleAttachIpcServer::endpointName() const {
    std::lock_guard lock(stateLock_);
    return endpointName_;
}

bool VisibleAttachIpcServer::start() {
    {
        std::lock_guard lock(stateLock_);
        if (stopping_) return false;
        if (listening_) return true;
    }
    const std::optional<DesktopUserTarget> desktop = options_.desktopUser ? options_.desktopUser() : std::nullopt;
    if (!desktop) return false;
    auto state = std::make_shared<NativeState>();
    state->uid = desktop->uid;
    state->ownerCheck = desktop->ownerCheck;
    const std::filesystem::path folder =
        options_.programDirectory.empty() ? platform::executableDirectory() : options_.programDirectory;
    std::error_code error;
    state->admittedProgram = std::filesystem::weakly_canonical(folder / "termlink", error);
    if (folder.empty() || error) return false;
    if (::geteuid() != 0 || desktop->uid == 0) return startAsUser(std::move(state));
    // The socket, its folder and the server thread (made from the user's
    // thread, so it keeps that identity) all belong to the desktop user:
    // the termlink checks that the server runs as its own user.
    bool started = false;
    try {
        platform::runAsUser(desktop->uid, [&] { started = startAsUser(state); });
    } catch (const std::system_error& failure) {
        ORVO_LOG_WARN(kTag) << "terminal_visible_attach_ipc result=failed stage=identity code="
                            << failure.code().value();
        return false;
    }
    return started;
}

bool VisibleAttachIpcServer::startAsUser(std::shared_ptr<const NativeState> state) {
    std::lock_guard startLock(startLock_);
    std::unique_lock lock(stateLock_);
    if (stopping_) return false;
    if (listening_) return true;
    started_ = true;
    ready_ = listening_ = false;
    lock.unlock();

    if (serverThread_.joinable()) serverThread_.join();
    auto listener = utils::LocalSocketServer::create((options_.runtimeRoot / std::to_string(::geteuid())).string());
    lock.lock();
    listener_ = std::move(listener);
    if (state->uid != ::geteuid()) {
        ready_ = true;
        return false;
    }
    if (endpointName_.empty()) {
        const std::string uuid = narrowUuid();
        if (uuid.empty()) {
            ready_ = true;
            return false;
        }
        endpointName_ = "orvo-terminal-visible-" + uuid;
    }
    try {
        serverThread_ = std::thread([this, state] { run(state); });
    } catch (const std::system_error& failure) {
        ORVO_LOG_ERROR(kTag) << "terminal_visible_attach_ipc result=failed stage=create_thread code="
                             << failure.code().category().name() << ":" << failure.code().value();
        ready_ = true;
        return false;
    }
    stateChanged_.wait(lock, [this] { return ready_; });
    if (listening_) return true;
    lock.unlock();
    serverThread_.join();
    return false;
}

void VisibleAttachIpcServer::run(std::shared_ptr<const NativeState> state) {
    utils::LocalSocketServer* listener = nullptr;
    std::string name;
    {
        std::lock_guard lock(stateLock_);
        listener = listener_.get();
        name = endpointName_;
    }
    const utils::LocalSocketResult listened = listener->listen(name);
    if (!listened.ok()) {
        ORVO_LOG_ERROR(kTag) << "terminal_visible_attach_ipc result=failed stage=listen code="
                             << utils::localSocketStatusText(listened.status) << " os_code=" << listened.detail.value();
    }
    {
        std::lock_guard lock(stateLock_);
        listening_ = listened.ok();
        ready_ = true;
    }
    stateChanged_.notify_all();
    while (listened.ok()) {
        utils::LocalSocketAcceptResult accepted = listener->accept();
        if (!accepted.ok()) {
            std::lock_guard lock(stateLock_);
            if (!stopping_) {
                ORVO_LOG_ERROR(kTag) << "terminal_visible_attach_ipc result=failed stage=accept code="
                                     << utils::localSocketStatusText(accepted.status)
                                     << " os_code=" << accepted.detail.value();
            }
            break;
        }
        if (admitPeer(*accepted.socket, *state)) handleConnection(std::move(accepted.socket));
        if (accepted.socket) accepted.socket->close();
    }
    {
        std::lock_guard lock(stateLock_);
        listening_ = false;
    }
    cancelAllAttempts();
}

// A termlink of the desktop user beside this server, on a terminal; its
// start time read twice, so a pid reused in between is never admitted.
bool VisibleAttachIpcServer::admitPeer(utils::LocalSocket& socket, const NativeState& state) const {
    uint32_t pid = 0;
    if (!socket.peerPid(pid).ok() || pid == 0 || pid > INT32_MAX) return false;
    if (!state.ownerCheck || state.ownerCheck(static_cast<int>(pid), state.uid)) return false;
    const std::optional<platform::ProcessStat> before = platform::readProcessStat(pid, state.uid);
    if (!before || !platform::hasTerminalStdio(pid)) return false;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", error);
    if (error || exe != state.admittedProgram) return false;
    const std::optional<platform::ProcessStat> after = platform::readProcessStat(pid, state.uid);
    return after && after->startTime == before->startTime;
}

void VisibleAttachIpcServer::handleConnection(std::unique_ptr<utils::LocalSocket> connection) {
    const std::optional<std::string> frame = readFirstFrame(*connection);
    const std::optional<VisibleAttachMessage> hello = frame ? decodeVisibleAttachMessage(*frame) : std::nullopt;
    if (!hello || hello->kind != static_cast<uint8_t>(VisibleAttachKind::Hello)) {
        writeMessage(*connection, VisibleAttachKind::Rejected);
        return;
    }
    std::shared_ptr<Attempt> attempt;
    {
        std::lock_guard lock(stateLock_);
        const auto it = attempts_.find(hello->token);
        if (it != attempts_.end()) {
            attempt = it->second.lock();
            if (!attempt) attempts_.erase(it);
        }
    }
    const bool matches = attempt && attempt->sessionId() == hello->sessionId &&
                         static_cast<uint8_t>(attempt->candidateType()) == hello->candidateType;
    if (matches && attempt->accept(connection)) {
        std::lock_guard lock(stateLock_);
        const auto it = attempts_.find(hello->token);
        if (it != attempts_.end() && it->second.lock() == attempt) attempts_.erase(it);  // a token serves once
        return;
    }
    if (connection) writeMessage(*connection, VisibleAttachKind::Rejected);
}

std::shared_ptr<VisibleAttachIpcServer::Attempt> VisibleAttachIpcServer::createAttempt(
    uint32_t sessionId, VisibleAttachCandidateType candidate) {
    const auto type = static_cast<uint8_t>(candidate);
    if (sessionId == 0 || type < 1 || type > 4) return nullptr;
    std::lock_guard lock(stateLock_);
    if (!listening_ || stopping_) return nullptr;
    std::erase_if(attempts_, [](const auto& entry) { return entry.second.expired(); });
    for (int attempt = 0; attempt < kTokenTries; ++attempt) {
        std::string token = narrowUuid();
        std::string marker = narrowUuid();
        if (token.empty() || marker.empty()) return nullptr;
        if (attempts_.count(token) != 0 || marker == token) continue;
        auto created = std::make_shared<Attempt>(sessionId, token, std::move(marker), candidate);
        attempts_.emplace(std::move(token), created);
        return created;
    }
    return nullptr;
}

void VisibleAttachIpcServer::cancelAllAttempts() {
    std::vector<std::shared_ptr<Attempt>> live;
    {
        std::lock_guard lock(stateLock_);
        for (auto& [token, weak] : attempts_) {
            if (auto attempt = weak.lock()) live.push_back(std::move(attempt));
        }
        attempts_.clear();
    }
    for (const auto& attempt : live) attempt->cancel();
}

void VisibleAttachIpcServer::stop() {
    std::lock_guard startLock(startLock_);
    utils::LocalSocketServer* listener = nullptr;
    {
        std::lock_guard lock(stateLock_);
        if (!started_ || stopping_) return;
        stopping_ = true;
        listener = listener_.get();
    }
    cancelAllAttempts();
    if (listener != nullptr) listener->close();
    if (serverThread_.joinable()) serverThread_.join();
}

}  // namespace host::business::terminal
