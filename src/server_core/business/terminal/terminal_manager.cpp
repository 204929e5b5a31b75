#include "server_core/business/terminal/terminal_manager.h"

#include <algorithm>
#include <atomic>

#include <nlohmann/json.hpp>

#include "server_core/business/terminal/terminal_credential_linux.h"
#include "server_core/business/terminal/terminal_environment_linux.h"
#include "server_core/business/terminal/terminal_mux_cleanup_linux.h"
#include "server_core/foundation/environment/linux_session_events.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "server_core/foundation/i_runtime_context.h"
#include "server_core/foundation/i_system_services.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "shared/protocols/qz_pb/rpc_main.pb.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/encoding.h"
#include "utils/string/json_utils.h"
#include "utils/string/string_utils.h"
#include "utils/thread_runtime/thread_pool.h"

namespace host::business::terminal {
namespace {

using shared::terminal::Frame;
using shared::terminal::FrameType;

constexpr const char* kTag = "Server.Terminal";
constexpr uint32_t kInvalidSessionId = 0xFFFFFFFFu;
constexpr size_t kMaxPendingInput = 65536;
// Terminals of one connection that input or a size may wait for before they
// are open; more get "terminal session not found".
constexpr size_t kMaxPendingTerminalsPerConnection = 16;
constexpr int kUnlockPolls = 50;
constexpr uint32_t kUnresolvedMuxKey = 0xFFFFFFFFu;
constexpr int kMuxDeferredWarnings = 5;

// Whether `key` (connection, session) has or may get an entry in `pending`.
template <typename PendingMap>
bool hasRoomFor(const PendingMap& pending, const std::pair<uint32_t, uint32_t>& key) {
    if (pending.count(key) != 0) return true;
    const auto first = pending.lower_bound({key.first, 0});
    const auto end = pending.upper_bound({key.first, UINT32_MAX});
    return static_cast<size_t>(std::distance(first, end)) < kMaxPendingTerminalsPerConnection;
}

// The usage events' number for a controller's platform.
int controllerPlatformCode(const std::string& platform) {
    static const char* const kPlatforms[] = {"Windows", "Android", "iOS", "MacOS", "AndroidTV"};
    for (int i = 0; i < 5; ++i) {
        if (platform == kPlatforms[i]) return i + 1;
    }
    return 0;
}

const char* muxCommandWord(shared::terminal::mux_control::MuxCommand command) {
    using shared::terminal::mux_control::MuxCommand;
    switch (command) {
        case MuxCommand::New:
            return "new";
        case MuxCommand::Attach:
            return "attach";
        case MuxCommand::Has:
            return "has";
        case MuxCommand::Kill:
            return "kill";
        case MuxCommand::Rename:
            return "rename";
        case MuxCommand::List:
            return "ls";
    }
    return "";
}

bool parseJsonPayload(const std::string& payload, nlohmann::json& out) {
    std::string error;
    nlohmann::json parsed;
    if (!utils::json::parseObject(payload, parsed, error)) return false;
    out = std::move(parsed);
    return true;
}

// Overwrites a secret's bytes when it goes out of scope.
class WipedOnExit {
public:
    explicit WipedOnExit(std::string& secret) : secret_(secret) {}
    ~WipedOnExit() { utils::string::wipeSecret(secret_); }
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;

private:
    std::string& secret_;
};

// A missing, null or unreadable member gives the default.
std::string readOptionalString(const nlohmann::json& object, std::string_view key, std::string fallback = {}) {
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    std::string value;
    std::string error;
    if (member == nullptr || !utils::json::readString(*member, value, error, utils::json::ReadMode::Lenient)) {
        return fallback;
    }
    return value;
}

// The default when missing, null, unreadable or outside 32 bits.
int readIntMember(const nlohmann::json& object, std::string_view key, int fallback) {
    const nlohmann::json* member = utils::json::findNonNull(object, key);
    int64_t value = 0;
    std::string error;
    if (member == nullptr || !utils::json::readInt64(*member, value, error, utils::json::ReadMode::Lenient) ||
        value < INT32_MIN || value > INT32_MAX) {
        return fallback;
    }
    return static_cast<int>(value);
}

std::string printable(const std::string& text) { return utils::string::makePrintable(text).substr(0, 256); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

struct TerminalManager::OpenWork {
    std::promise<void> done;
    std::shared_future<void> doneFuture = done.get_future().share();
    OpenTicket ticket;
    uint32_t handle = 0;
    bool respond = true;
    bool newSession = false;
    bool rebuild = false;
    bool visible = false;  // also shown in a terminal window on the desktop
    Clock::time_point deadline;
    utils::thread_runtime::TaskHandle openTask = utils::thread_runtime::TaskHandle::makePending();
    utils::thread_runtime::TaskHandle timeoutTask;
    std::mutex mutex;
    std::unique_ptr<TerminalSession> session;
    std::optional<std::string> error;
    std::atomic<bool> finished{false};
};

struct TerminalManager::ReconnectWork {
    std::promise<void> done;
    std::shared_future<void> doneFuture = done.get_future().share();
    uint32_t id = 0;
    uint32_t handle = 0;
    TerminalSession* session = nullptr;  // owned by the session table
    Size size;
    bool clipboard = true;
    Clock::time_point deadline;
    utils::thread_runtime::TaskHandle startTask = utils::thread_runtime::TaskHandle::makePending();
    utils::thread_runtime::TaskHandle timeoutTask;
    std::mutex mutex;                  // guards the four fields below
    std::optional<std::string> error;  // the first error stands
    bool exited = false;
    bool abandoned = false;  // ends without a reply
    bool notifySessions = false;
    std::atomic<bool> workerDone{false};
};

TerminalManager::TerminalManager(foundation::BusinessContext& context,
                                 session_auth::ISessionUnlockService& unlockService, Options options)
    : context_(context), unlockService_(unlockService), options_(std::move(options)) {
    TerminalMuxControlServer::Options serverOptions;
    serverOptions.desktopUser = options_.desktopUser;
    serverOptions.programDirectory = options_.cliProgramDirectory;
    muxControlServer_ = std::make_shared<TerminalMuxControlServer>(
        [this](const shared::terminal::mux_control::Request& request) { return handleMuxControlRequest(request); },
        std::move(serverOptions));
    VisibleAttachIpcServer::Options visibleOptions;
    visibleOptions.desktopUser = options_.desktopUser;
    if (!options_.settings.bridgeProgram.empty()) {
        visibleOptions.programDirectory = options_.settings.bridgeProgram.parent_path();
    }
    visibleAttachServer_ = std::make_shared<VisibleAttachIpcServer>(std::move(visibleOptions));
    if (context_.runtime)
        context_.runtime->startedSignal().connect(utils::makeSignalSlot<>(this, &TerminalManager::startMuxControl));
    if (context_.system != nullptr) {
        sessionEvents_ = dynamic_cast<foundation::SessionEventsProvider*>(&context_.system->sessionEventsProvider());
        if (sessionEvents_ != nullptr) {
            sessionEvents_->sessionsReady().connect(utils::makeSignalSlot<>(this, &TerminalManager::startMuxControl));
        }
    }
}

TerminalManager::~TerminalManager() {
    if (sessionEvents_ != nullptr) {
        sessionEvents_->sessionsReady().disconnect(utils::makeSignalSlot<>(this, &TerminalManager::startMuxControl));
    }
    if (context_.runtime)
        context_.runtime->startedSignal().disconnect(utils::makeSignalSlot<>(this, &TerminalManager::startMuxControl));
    cancelMuxControlRetry();
    // Its thread may be waiting for this loop; it gives up after 5 seconds.
    muxControlServer_->stop();
    alive_.reset();
    unlockPollTask_.cancel();
    for (auto& [id, work] : reconnectWorks_) work->startTask.cancel();
    reconnectWorks_.clear();
    while (!openWorks_.empty()) removeOpenWork(openWorks_.begin()->second);
    for (const std::shared_future<void>& future : poolFutures_) future.wait();
    sessions_.closeAll();
    // An open that was still running may have started the endpoint again;
    // its handler calls into this manager.
    muxControlServer_->stop();
    cleanupStaleMuxProcesses(resolveOrvoMuxExecutable(options_.settings.muxExecutable));
    visibleAttachServer_->stop();
}

// ---- transport -------------------------------------------------------------

bool TerminalManager::sendBytes(uint32_t handle, const std::string& bytes) const {
    if (handle == 0 || context_.connection == nullptr) return false;
    return context_.connection->sendBinaryData(handle, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

std::optional<std::string> TerminalManager::buildOpenResponse(uint32_t sessionId, int code,
                                                              const std::string& message) const {
    Frame frame;
    frame.type = static_cast<uint8_t>(FrameType::open_resp);
    frame.session_id = sessionId;
    frame.payload = utils::json::dump(nlohmann::json{{"code", code}, {"message", message}});
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes)) return std::nullopt;
    return bytes;
}

bool TerminalManager::sendAnswer(uint32_t handle, uint32_t sessionId, FrameType type, int code,
                                 const std::string& message) {
    if (handle == 0) return false;
    Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.session_id = sessionId;
    frame.payload = utils::json::dump(nlohmann::json{{"code", code}, {"message", message}});
    std::string bytes;
    if (!shared::terminal::encodeFrame(frame, bytes)) return false;
    const bool sent = sendBytes(handle, bytes);
    if (type == FrameType::unlock_resp) {
        if (sent) {
            ORVO_LOG_INFO(kTag) << "terminal_unlock_response result=sent session_id=" << sessionId
                                << " response_code=" << code;
        } else {
            ORVO_LOG_ERROR(kTag) << "terminal_unlock_response result=failed session_id=" << sessionId
                                 << " code=" << code;
        }
        return sent;
    }
    const char* event = type == FrameType::error ? "terminal_error_response" : "terminal_open_response";
    if (sent) {
        ORVO_LOG_INFO(kTag) << event << " result=sent response_code=" << code;
    } else {
        ORVO_LOG_ERROR(kTag) << event << " result=failed code=" << code;
    }
    return sent;
}

void TerminalManager::sendFrame(uint32_t handle, uint32_t sessionId, FrameType type, const std::string& payload) {
    Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.session_id = sessionId;
    frame.payload = payload;
    std::string bytes;
    if (shared::terminal::encodeFrame(frame, bytes)) sendBytes(handle, bytes);
}

void TerminalManager::notifyTerminalSessionChanged() {
    qz_pb::Message message;
    message.mutable_terminal_session_changed();
    std::string bytes;
    if (!message.SerializeToString(&bytes)) {
        ORVO_LOG_ERROR(kTag) << "terminal_session_changed result=failed reason=serialize_failed";
        return;
    }
    for (const auto& [handle, generation] : connectionGenerations_) {
        if (!context_.connection->isCurrentHandle(handle)) continue;
        if (!sendBytes(handle, bytes)) {
            ORVO_LOG_ERROR(kTag) << "terminal_session_changed result=failed reason=send_failed handle=" << handle;
        }
    }
}

bool TerminalManager::postToMainLoop(std::function<void()> task) {
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    return loop != nullptr && loop->postTask(std::move(task));
}

std::optional<DesktopUserTarget> TerminalManager::desktopUser() const {
    return options_.desktopUser ? options_.desktopUser() : std::nullopt;
}

// ---- dispatch --------------------------------------------------------------

void TerminalManager::handleTerminalChannelData(uint32_t handle, uint64_t size, const uint8_t* data) {
    if (handle == 0 || context_.connection == nullptr || !context_.connection->isCurrentHandle(handle)) return;
    if (shared::terminal::looksLikeFrame(data, size)) return handleFrame(handle, size, data);
    handlePbMessage(handle, size, data);
}

void TerminalManager::handleFrame(uint32_t handle, uint64_t size, const uint8_t* data) {
    const std::optional<Frame> frame = shared::terminal::decodeFrame(data, size);
    if (!frame) {
        ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "terminal frame decode result=failed bytes=" << size;
        return;
    }
    if (connectionGenerations_.emplace(handle, nextConnectionGeneration_).second) ++nextConnectionGeneration_;
    switch (static_cast<FrameType>(frame->type)) {
        case FrameType::open: return handleFrameOpen(handle, *frame, true, false);
        case FrameType::stdin_data: return handleStdinFrame(handle, *frame);
        case FrameType::resize: return handleResizeFrame(handle, *frame);
        case FrameType::close: return handleCloseFrame(handle, *frame);
        case FrameType::signal: return handleSignalFrame(handle, *frame);
        case FrameType::list_sessions_req: return handleListFrame(handle, *frame);
        case FrameType::kill_session_req: return handleKillFrame(handle, *frame);
        case FrameType::detach: return handleDetachFrame(handle, *frame);
        case FrameType::unlock_req: return handleUnlockRequest(handle, *frame);
        default:
            if (!isAttachedTo(handle, frame->session_id)) {
                sendAnswer(handle, frame->session_id, FrameType::error, 1001, "terminal session not found");
            }
    }
}

bool TerminalManager::isAttachedTo(uint32_t handle, uint32_t id) const {
    return sessions_.find(id) != nullptr && sessions_.attachedChannel(id) == handle;
}

bool TerminalManager::controllerMayControl(uint32_t handle) const {
    foundation::IConnectionContext* connection = context_.connection ? context_.connection->currentConnection() : nullptr;
    return connection != nullptr && connection->handle() == handle && connection->isControllable();
}

// ---- open ------------------------------------------------------------------

bool TerminalManager::openChecksPass(uint32_t handle, uint32_t replyTo, const Frame& frame,
                                     const nlohmann::json& payload, bool& lockIgnored) {
    const uint32_t id = frame.session_id;
    auto refuse = [&](int code, const std::string& message) {
        sendAnswer(replyTo, id, FrameType::open_resp, code, message);
        return false;
    };
    const nlohmann::json* name = utils::json::findNonNull(payload, "name");
    if (name != nullptr && (!name->is_string() || name->get_ref<const std::string&>().empty())) {
        return refuse(400, "invalid_session_name");
    }
    const std::string option = readOptionalString(payload, "option");
    foundation::IConnectionContext* connection = context_.connection->currentConnection();
    const std::string platform = connection ? connection->controllerPlatform() : std::string();
    if (option.empty() || ((platform == "Android" || platform == "iOS") && !connection->supportsCliV2())) {
        ORVO_LOG_WARN(kTag) << "terminal open result=rejected session_id=" << id
                            << " code=1004 reason=client_version_too_low payload_bytes=" << frame.payload.size();
        sendAnswer(replyTo, id, FrameType::error, 1004, "client_version_too_low");
        return false;
    }
    if (sessions_.find(id) != nullptr && reconnectWorks_.count(id) != 0) return refuse(503, "terminal_open_in_progress");
    // The controller's word ("option" "none") alone never skips the lock:
    // only the connection that proved the desktop password may open on a
    // locked desktop, and only on that desktop.
    const std::optional<DesktopUserTarget> desktop = desktopUser();
    lockIgnored =
        unlockOwner_ && *unlockOwner_ == handle && desktop && unlockDesktop_ && desktop->sameDesktop(*unlockDesktop_);
    if (!desktop) {
        ORVO_LOG_WARN(kTag) << "terminal_open result=rejected session_id=" << id << " code=401 reason=device_not_logged_in";
        return refuse(401, "device_not_logged_in");
    }
    if (desktop->locked && !lockIgnored) {
        ORVO_LOG_WARN(kTag) << "terminal_open result=rejected session_id=" << id << " code=401 reason=device_locked";
        return refuse(401, "device_locked");
    }
    return true;
}

void TerminalManager::handleFrameOpen(uint32_t handle, const Frame& frame, bool respond, bool localRequest) {
    const uint32_t replyTo = respond ? handle : 0;
    const Clock::time_point deadline = Clock::now() + options_.openTimeout;
    const uint32_t id = frame.session_id;
    const PendingKey firstKey{handle, id};
    auto dropPending = [&] {
        const bool earlierOpen = openWorks_.count(id) != 0 && openWorks_.at(id)->handle == handle;
        if (earlierOpen) return;
        pendingResizes_.erase(firstKey);
        pendingInput_.erase(firstKey);
    };
    if (id == kInvalidSessionId) {
        sendAnswer(replyTo, id, FrameType::open_resp, 400, "invalid terminal session id");
        return;
    }
    if (id == 0 && std::any_of(openWorks_.begin(), openWorks_.end(), [&](const auto& entry) {
            return entry.second->handle == handle && entry.second->newSession;
        })) {
        sendAnswer(replyTo, id, FrameType::open_resp, 503, "terminal_open_in_progress");
        return;
    }
    if (!isPtyAvailable()) {
        sendAnswer(replyTo, id, FrameType::open_resp, 501, "terminal_not_supported_on_this_os");
        return dropPending();
    }
    if (!localRequest && !controllerMayControl(handle)) {
        ORVO_LOG_WARN(kTag) << "terminal_open result=rejected reason=control_not_allowed";
        sendAnswer(replyTo, id, FrameType::open_resp, 403, "control_not_allowed");
        return dropPending();
    }
    nlohmann::json payload;
    if (!parseJsonPayload(frame.payload, payload)) {
        sendAnswer(replyTo, id, FrameType::open_resp, 400, "invalid OPEN payload");
        return dropPending();
    }
    bool lockIgnored = false;
    if (!openChecksPass(handle, replyTo, frame, payload, lockIgnored)) return dropPending();
    Size size{readIntMember(payload, "cols", 120), readIntMember(payload, "rows", 40)};
    const bool resume = sessions_.attachedChannel(id).has_value();
    ORVO_LOG_INFO(kTag) << "terminal open decision=allow session_id=" << id << " cols=" << size.cols
                        << " rows=" << size.rows << " resume=" << (resume ? "true" : "false");
    const std::vector<TerminalSessionInfo> snapshot = sessions_.snapshot();
    bool rebuild = std::any_of(snapshot.begin(), snapshot.end(),
                               [&](const TerminalSessionInfo& info) { return info.sessionId == id && info.exited; });
    TerminalSession* existing = sessions_.find(id);
    if (existing != nullptr && existing->hasExited()) {
        ORVO_LOG_INFO(kTag) << "terminal open detected exited session session_id=" << id << " action=recreate";
        destroySessionAsync(sessions_.takeSessionIf(id, existing));
        existing = nullptr;
        rebuild = true;
    }
    foundation::IConnectionContext* connection = context_.connection->currentConnection();
    const bool clipboard = !localRequest && !(connection && connection->controllerPlatform() == "Windows");
    if (existing != nullptr) return resumeSession(handle, respond, id, *existing, size, clipboard, deadline);
    openNewSession(handle, respond, id, payload, size, clipboard, rebuild, deadline);
}

void TerminalManager::resumeSession(uint32_t handle, bool respond, uint32_t id, TerminalSession& session, Size size,
                                    bool clipboard, Clock::time_point deadline) {
    const PendingKey key{handle, id};
    if (const auto it = pendingResizes_.find(key); it != pendingResizes_.end()) {
        size = it->second;
        pendingResizes_.erase(it);
    }
    if (respond && !session.isBridgeAlive()) return startReconnectWork(handle, id, session, size, clipboard, deadline);
    const std::optional<std::string> response = buildOpenResponse(id, 0, "ok");
    if (!response) return;
    const auto [replaced, ok] = sessions_.attachChannel(id, handle, size.cols, size.rows, *response);
    if (!ok) {
        ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " stage=open_response_delivery";
        session.closeBridge(true);
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal open result=success session_id=" << id
                        << " resumed=true replaced_connections=" << (replaced ? 1 : 0);
    if (const auto it = pendingInput_.find(key); it != pendingInput_.end()) {
        session.writeInput(it->second);
        pendingInput_.erase(it);
    }
}

void TerminalManager::openNewSession(uint32_t handle, bool respond, uint32_t id, const nlohmann::json& payload,
                                     Size size, bool clipboard, bool rebuild, Clock::time_point deadline) {
    const uint32_t frameId = id;
    // Input and sizes buffered for an open of this connection that still
    // runs under the same id stay for that open.
    const auto earlier = openWorks_.find(frameId);
    const bool earlierOpen = frameId != 0 && earlier != openWorks_.end() && earlier->second->handle == handle;
    auto fail = [&](int code, const std::string& message, uint32_t replyId) {
        sendAnswer(respond ? handle : 0, replyId, FrameType::open_resp, code, message);
        if (earlierOpen) return;
        pendingResizes_.erase({handle, frameId});
        pendingInput_.erase({handle, frameId});
        pendingResizes_.erase({handle, id});
        pendingInput_.erase({handle, id});
    };
    std::optional<std::string> requestedShell;
    if (const nlohmann::json* shell = utils::json::findNonNull(payload, "shell")) {
        if (!shell->is_string() || !isShellAllowed(shell->get_ref<const std::string&>())) {
            ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " code=500 error=shell_not_allowed";
            return fail(500, "terminal_open_failed", frameId);
        }
        requestedShell = shell->get<std::string>();
    }
    const std::optional<std::string> shell = chooseShell(requestedShell);
    if (!shell) {
        ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " code=500 error=shell_not_available";
        return fail(500, "terminal_open_failed", frameId);
    }
    if (id == 0) {
        id = allocateSessionId();
        if (id == 0) return fail(503, "terminal_open_unavailable", frameId);
        for (auto* map : {&pendingResizes_}) {
            if (auto node = map->extract({handle, 0})) {
                node.key() = {handle, id};
                map->insert_or_assign(node.key(), node.mapped());
            }
        }
        if (auto node = pendingInput_.extract({handle, 0})) pendingInput_[{handle, id}] = std::move(node.mapped());
        ORVO_LOG_INFO(kTag) << "terminal session allocation result=assigned session_id=" << id;
    }
    const std::string name = readOptionalString(payload, "name");
    const TerminalSessionRegistry::Reservation reservation =
        name.empty() ? sessions_.reserveOpen(id, handle) : sessions_.reserveOpenNamed(id, handle, name);
    if (const OpenReserveError* error = std::get_if<OpenReserveError>(&reservation)) {
        switch (*error) {
            case OpenReserveError::InvalidName: return fail(400, "invalid_session_name", frameId);
            case OpenReserveError::NameConflict: return fail(409, "session_name_conflict", frameId);
            case OpenReserveError::OpenInProgress:
                ORVO_LOG_WARN(kTag) << "terminal_open result=failed session_id=" << frameId
                                    << " code=503 reason=open_in_progress";
                return fail(503, "terminal_open_in_progress", frameId);
            case OpenReserveError::LimitReached:
                ORVO_LOG_WARN(kTag) << "terminal_open result=rejected session_id=" << frameId
                                    << " code=410 reason=session_limit";
                return fail(410, "terminal_session_limit_reached", frameId);
            default: return fail(409, "terminal session already exists", frameId);
        }
    }
    if (const auto it = pendingResizes_.find({handle, id}); it != pendingResizes_.end()) {
        size = it->second;
        pendingResizes_.erase(it);
    }
    auto work = std::make_shared<OpenWork>();
    work->ticket = std::get<OpenTicket>(reservation);
    work->handle = handle;
    work->respond = respond;
    work->newSession = frameId == 0;
    work->rebuild = rebuild;
    work->deadline = deadline;
    const std::optional<DesktopUserTarget> desktopNow = desktopUser();
    work->visible = respond && desktopNow && !desktopNow->locked;
    openWorks_[id] = work;

    std::weak_ptr<int> alive = alive_;
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration(0)));
    work->timeoutTask = context_.runtime->mainLoop()->postDelayedTask(
        [this, alive, work] {
            if (alive.lock()) onOpenTimeout(work);
        },
        delay);
    if (!work->timeoutTask.isPending()) {
        removeOpenWork(work);
        ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " reason=timeout_task_unavailable";
        return fail(503, "terminal_open_unavailable", frameId);
    }
    const bool posted = utils::ThreadPool::instance().post([this, alive, work, shell = *shell, size, clipboard] {
        if (alive.lock()) runOpenWork(work, shell, size, clipboard);
        work->done.set_value();
    });
    if (!posted) {
        removeOpenWork(work);
        ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " reason=worker_unavailable";
        return fail(503, "terminal_open_unavailable", id);
    }
    std::erase_if(poolFutures_, [](const std::shared_future<void>& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    poolFutures_.push_back(work->doneFuture);
}

std::unique_ptr<TerminalSession> TerminalManager::makeSession(uint32_t id, std::function<void()> onExit) {
    foundation::IControlledConnection* connection = context_.connection;
    auto sender = [connection](uint32_t channel, const std::string& bytes) {
        return connection->sendBinaryData(channel, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    };
    return std::make_unique<TerminalSession>(sender, id, [onExit = std::move(onExit)](int) { onExit(); },
                                             options_.settings, options_.desktopUser, visibleAttachServer_,
                                             muxControlServer_);
}

// Runs on a pool thread; touches only the work and its inputs.
void TerminalManager::runOpenWork(const std::shared_ptr<OpenWork>& work, std::string shell, Size size, bool clipboard) {
    std::weak_ptr<int> alive = alive_;
    const OpenTicket ticket = work->ticket;
    // The session may outlive the manager, so its exit posts through the
    // loop itself rather than through the manager.
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    auto onExit = [this, alive, ticket, loop] {
        if (loop == nullptr) return;
        loop->postTask([this, alive, ticket] {
            if (alive.lock()) handleNaturalExit(ticket);
        });
    };
    std::unique_ptr<TerminalSession> session = makeSession(ticket.sessionId, onExit);
    std::string error;
    const bool opened =
        session->open(shell, ticket.name, size.cols, size.rows, clipboard, work->deadline, work->openTask, error, false,
                      work->visible);
    {
        std::lock_guard lock(work->mutex);
        work->session = std::move(session);
        if (!opened) work->error = error.empty() ? "terminal_open_failed" : error;
    }
    work->finished.store(true, std::memory_order_release);
    // Once the manager is gone nothing of it may be touched: the session is
    // closed here, before `done` lets its destructor go on, or by the pool
    // when the manager went between this post and its run.
    const bool posted = alive.lock() && postToMainLoop([this, alive, work] {
        if (alive.lock()) return finishOpenWork(work);
        std::unique_ptr<TerminalSession> session;
        {
            std::lock_guard lock(work->mutex);
            session = std::move(work->session);
        }
        closeSessionWithoutManager(std::move(session));
    });
    if (!posted) {
        std::lock_guard lock(work->mutex);
        if (work->session) work->session->close();
        work->session.reset();
    }
}

bool TerminalManager::removeOpenWork(const std::shared_ptr<OpenWork>& work) {
    const auto it = openWorks_.find(work->ticket.sessionId);
    if (it == openWorks_.end() || it->second != work) return false;
    work->openTask.cancel();
    work->timeoutTask.cancel();
    const bool held = sessions_.cancelOpen(work->ticket);
    pendingResizes_.erase({work->handle, work->ticket.sessionId});
    pendingInput_.erase({work->handle, work->ticket.sessionId});
    openWorks_.erase(it);
    if (work->finished.load(std::memory_order_acquire)) {
        std::unique_ptr<TerminalSession> session;
        {
            std::lock_guard lock(work->mutex);
            session = std::move(work->session);
        }
        destroySessionAsync(std::move(session));
    }
    return held;
}

void TerminalManager::onOpenTimeout(const std::shared_ptr<OpenWork>& work) {
    const uint32_t id = work->ticket.sessionId;
    if (!removeOpenWork(work)) return;
    ORVO_LOG_WARN(kTag) << "terminal_open result=failed session_id=" << id << " code=503 error=terminal_open_timeout";
    sendAnswer(work->respond ? work->handle : 0, id, FrameType::open_resp, 503, "terminal_open_timeout");
}

void TerminalManager::finishOpenWork(const std::shared_ptr<OpenWork>& work) {
    const uint32_t id = work->ticket.sessionId;
    std::unique_ptr<TerminalSession> session;
    std::optional<std::string> error;
    {
        std::lock_guard lock(work->mutex);
        session = std::move(work->session);
        error = work->error;
    }
    const auto current = openWorks_.find(id);
    if (current == openWorks_.end() || current->second != work) return destroySessionAsync(std::move(session));
    if (Clock::now() < work->deadline) work->timeoutTask.cancel();
    else error = "terminal_open_timeout";
    const PendingKey key{work->handle, id};
    if (!error && session) {
        if (const auto it = pendingResizes_.find(key); it != pendingResizes_.end()) {
            session->resizeFromController(it->second.cols, it->second.rows);
            pendingResizes_.erase(it);
        }
        if (const auto it = pendingInput_.find(key); it != pendingInput_.end()) {
            session->writeInput(it->second);
            pendingInput_.erase(it);
        }
        if (session->hasExited()) error = "terminal_bridge_unavailable";
    } else if (!error) {
        error = "terminal_open_failed";
    }
    if (error) {
        const bool removed = removeOpenWork(work);
        destroySessionAsync(std::move(session));
        if (!removed || *error == "terminal_open_cancelled") return;
        const std::string& text = *error;
        const bool bridgeLaunch = text.starts_with("create_bridge_process_failed") || text.starts_with("bridge_exe_not_found");
        if (text == "terminal_open_timeout" || text == "terminal_bridge_unavailable" || bridgeLaunch) {
            ORVO_LOG_WARN(kTag) << "terminal_open result=failed session_id=" << id << " code=503 error=" << printable(text);
            const std::string reply = bridgeLaunch ? "terminal_open_failed" : text;
            sendAnswer(work->respond ? work->handle : 0, id, FrameType::open_resp, 503, reply);
        } else {
            ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " code=500 error=" << printable(text);
            sendAnswer(work->respond ? work->handle : 0, id, FrameType::open_resp, 500, "terminal_open_failed");
        }
        return;
    }
    const std::optional<std::string> response = buildOpenResponse(id, 0, "ok");
    if (!response) {
        removeOpenWork(work);
        destroySessionAsync(std::move(session));
        return;
    }
    openWorks_.erase(current);
    const int installed = sessions_.commitOpen(work->ticket, session, work->handle, *response, work->respond);
    if (installed != 0) {
        if (installed == 2) {
            ORVO_LOG_ERROR(kTag) << "terminal_open result=failed session_id=" << id << " stage=open_response_delivery";
        } else {
            ORVO_LOG_WARN(kTag) << "terminal_open result=discarded session_id=" << id << " reason=stale_open_token";
        }
        destroySessionAsync(std::move(session));
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal open result=success session_id=" << id << " resumed=false";
    notifyTerminalSessionChanged();
    reportTerminalCount();
}

void TerminalManager::reportTerminalCount() const {
    foundation::IConnectionContext* connection =
        context_.connection ? context_.connection->currentConnection() : nullptr;
    const std::vector<TerminalSessionInfo> snapshot = sessions_.snapshot();
    const auto live =
        std::count_if(snapshot.begin(), snapshot.end(), [](const TerminalSessionInfo& info) { return !info.exited; });
    shared::reporting::ReportFields fields;
    fields.add("controller_platform", controllerPlatformCode(connection ? connection->controllerPlatform() : ""));
    fields.add("count_terminal_session", static_cast<int>(live));
    shared::reporting::reportFields("terminal_session_num", std::move(fields), false);
}

// ---- reconnect and exit ------------------------------------------------------

void TerminalManager::startReconnectWork(uint32_t handle, uint32_t id, TerminalSession& session, Size size,
                                         bool clipboard, Clock::time_point deadline) {
    if (reconnectWorks_.count(id) != 0) {
        sendAnswer(handle, id, FrameType::open_resp, 503, "terminal_open_in_progress");
        return;
    }
    auto work = std::make_shared<ReconnectWork>();
    work->id = id;
    work->handle = handle;
    work->session = &session;
    work->size = size;
    work->clipboard = clipboard;
    work->deadline = deadline;
    reconnectWorks_[id] = work;
    std::weak_ptr<int> alive = alive_;
    const auto delay =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration(0)));
    work->timeoutTask = context_.runtime->mainLoop()->postDelayedTask(
        [this, alive, work] {
            if (alive.lock()) onReconnectTimeout(work);
        },
        delay);
    if (!work->timeoutTask.isPending()) {
        reconnectWorks_.erase(id);
        sendAnswer(handle, id, FrameType::open_resp, 503, "terminal_open_unavailable");
        return;
    }
    const bool posted = utils::ThreadPool::instance().post([this, alive, work] {
        std::string error;
        bool reopened = false;
        try {
            reopened = work->session->reattach(work->size.cols, work->size.rows, work->clipboard, work->deadline,
                                               work->startTask, error);
        } catch (const std::exception&) {
            error.clear();
        }
        if (!reopened) {
            std::lock_guard lock(work->mutex);
            if (!work->error) work->error = error.empty() ? "terminal_bridge_unavailable" : error;
        }
        work->workerDone.store(true);
        // Posted before `done`: the manager's destructor waits for `done`
        // and only then stops being usable from here.
        if (alive.lock() && !postToMainLoop([this, alive, work] {
                if (alive.lock()) finishReconnectWork(work);
            })) {
            ORVO_LOG_WARN(kTag) << "terminal_open result=discarded session_id=" << work->id
                                << " reason=main_thread_unavailable";
        }
        work->done.set_value();
    });
    if (!posted) {
        reconnectWorks_.erase(id);
        work->timeoutTask.cancel();
        work->startTask.cancel();
        sendAnswer(handle, id, FrameType::open_resp, 503, "terminal_open_unavailable");
        return;
    }
    poolFutures_.push_back(work->doneFuture);
}

// The deadline never answers by itself: it marks the work and stops the
// reopen, whose completion answers once.
void TerminalManager::onReconnectTimeout(const std::shared_ptr<ReconnectWork>& work) {
    const auto it = reconnectWorks_.find(work->id);
    if (it == reconnectWorks_.end() || it->second != work) return;
    {
        std::lock_guard lock(work->mutex);
        if (!work->workerDone.load() && !work->error) work->error = "terminal_open_timeout";
    }
    markReconnectCancelled(work->id, false, false);
}

void TerminalManager::finishReconnectWork(const std::shared_ptr<ReconnectWork>& work) {
    const auto it = reconnectWorks_.find(work->id);
    if (it == reconnectWorks_.end() || it->second != work) return;
    reconnectWorks_.erase(it);
    work->timeoutTask.cancel();
    bool exited = false;
    bool abandoned = false;
    bool notifySessions = false;
    std::optional<std::string> error;
    {
        std::lock_guard lock(work->mutex);
        exited = work->exited;
        abandoned = work->abandoned;
        notifySessions = work->notifySessions;
        error = work->error;
    }
    const PendingKey key{work->handle, work->id};
    auto dropPending = [&] {
        pendingResizes_.erase(key);
        pendingInput_.erase(key);
    };
    if (exited) {
        dropPending();
        auto [found, session] = sessions_.removeSession(work->id);
        destroySessionAsync(std::move(session));
        if (found && notifySessions) notifyTerminalSessionChanged();
        return;
    }
    if (sessions_.find(work->id) != work->session) return dropPending();  // no longer the table's session
    const auto resetBridge = [&] {
        dropPending();
        work->session->closeBridge(true);
    };
    if (abandoned) return resetBridge();
    if (!error && Clock::now() >= work->deadline) error = "terminal_open_timeout";
    if (!context_.connection->isCurrentHandle(work->handle)) return resetBridge();
    if (error) {
        ORVO_LOG_WARN(kTag) << "terminal reconnect result=failed session_id=" << work->id << " error=" << printable(*error);
        const char* message = *error == "terminal_mux_session_unavailable" ? "terminal_mux_session_unavailable"
                              : *error == "terminal_open_timeout"          ? "terminal_open_timeout"
                                                                           : "terminal_bridge_unavailable";
        resetBridge();
        sendAnswer(work->handle, work->id, FrameType::open_resp, 503, message);
        return;
    }
    const std::optional<std::string> response = buildOpenResponse(work->id, 0, "ok");
    if (!response) return resetBridge();
    const auto [replaced, ok] = sessions_.attachChannel(work->id, work->handle, work->size.cols, work->size.rows, *response);
    if (!ok) return resetBridge();
    if (const auto resize = pendingResizes_.find(key); resize != pendingResizes_.end()) {
        work->session->resizeFromController(resize->second.cols, resize->second.rows);
        pendingResizes_.erase(resize);
    }
    if (const auto pending = pendingInput_.find(key); pending != pendingInput_.end()) {
        if (!pending->second.empty()) work->session->writeInput(pending->second);
        pendingInput_.erase(pending);
    }
    ORVO_LOG_INFO(kTag) << "terminal open result=success session_id=" << work->id
                        << " resumed=true replaced_connections=" << (replaced ? 1 : 0);
}

bool TerminalManager::markReconnectCancelled(uint32_t id, bool exited, bool abandoned) {
    const auto it = reconnectWorks_.find(id);
    if (it == reconnectWorks_.end()) return false;
    ReconnectWork& work = *it->second;
    {
        std::lock_guard lock(work.mutex);
        if (exited) work.exited = work.notifySessions = true;
        if (abandoned) work.abandoned = true;
    }
    work.timeoutTask.cancel();
    work.startTask.cancel();
    return true;
}

void TerminalManager::handleNaturalExit(const OpenTicket& ticket) {
    if (markReconnectCancelled(ticket.sessionId, true, true)) {
        ORVO_LOG_WARN(kTag) << "terminal natural exit result=deferred session_id=" << ticket.sessionId
                            << " reason=reconnect_in_progress";
        return;
    }
    // Only the session of this very open: an id reused since keeps its own.
    std::unique_ptr<TerminalSession> session = sessions_.takeSession(ticket);
    if (!session) return;
    ORVO_LOG_INFO(kTag) << "terminal natural exit result=completed session_id=" << ticket.sessionId
                        << " exit_code=" << session->exitCode().value_or(-1);
    // The ended terminal leaves the list and gives its name back.
    if (!sessions_.removeSession(ticket.sessionId).first) {
        ORVO_LOG_WARN(kTag) << "terminal natural exit cleanup result=failed session_id=" << ticket.sessionId
                            << " reason=session_not_found";
    }
    notifyTerminalSessionChanged();
    destroySessionAsync(std::move(session));
}

// ---- session requests ----------------------------------------------------------

void TerminalManager::handleStdinFrame(uint32_t handle, const Frame& frame) {
    if (isAttachedTo(handle, frame.session_id)) {
        sessions_.find(frame.session_id)->writeInput(frame.payload);
        return;
    }
    if (!hasRoomFor(pendingInput_, {handle, frame.session_id})) return refusePending(handle, frame.session_id);
    std::string& pending = pendingInput_[{handle, frame.session_id}];
    if (pending.size() >= kMaxPendingInput) return;
    pending.append(frame.payload, 0, kMaxPendingInput - pending.size());
}

void TerminalManager::handleResizeFrame(uint32_t handle, const Frame& frame) {
    nlohmann::json payload;
    const bool parsed = parseJsonPayload(frame.payload, payload);
    if (isAttachedTo(handle, frame.session_id)) {
        if (!parsed) {
            sendAnswer(handle, frame.session_id, FrameType::error, 1002, "invalid RESIZE payload");
            return;
        }
        sessions_.find(frame.session_id)->resizeFromController(readIntMember(payload, "cols", 120),
                                                              readIntMember(payload, "rows", 40));
        return;
    }
    if (!parsed) return;
    if (!hasRoomFor(pendingResizes_, {handle, frame.session_id})) return refusePending(handle, frame.session_id);
    pendingResizes_[{handle, frame.session_id}] = {readIntMember(payload, "cols", 120),
                                                   readIntMember(payload, "rows", 40)};
}

void TerminalManager::refusePending(uint32_t handle, uint32_t id) {
    ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100)
        << "terminal_pending result=refused reason=too_many_terminals handle=" << handle << " session_id=" << id;
    sendAnswer(handle, id, FrameType::error, 1001, "terminal session not found");
}

void TerminalManager::handleSignalFrame(uint32_t handle, const Frame& frame) {
    if (!isAttachedTo(handle, frame.session_id)) {
        sendAnswer(handle, frame.session_id, FrameType::error, 1001, "terminal session not found");
        return;
    }
    nlohmann::json payload;
    if (!parseJsonPayload(frame.payload, payload)) {
        sendAnswer(handle, frame.session_id, FrameType::error, 1003, "invalid SIGNAL payload");
        return;
    }
    const std::string signal = readOptionalString(payload, "sig");
    if (equalsIgnoringCase(signal, "sigint")) sessions_.find(frame.session_id)->sendInterrupt();
    ORVO_LOG_INFO(kTag) << "terminal signal result=sent session_id=" << frame.session_id
                        << " type=" << printable(signal);
}

void TerminalManager::handleCloseFrame(uint32_t handle, const Frame& frame) {
    const uint32_t id = frame.session_id;
    const bool live = sessions_.find(id) != nullptr;
    const auto reconnect = reconnectWorks_.find(id);
    const bool allowed =
        live && (isAttachedTo(handle, id) || (reconnect != reconnectWorks_.end() && reconnect->second->handle == handle));
    if (!allowed) {
        sendAnswer(handle, id, FrameType::error, 1001, "terminal session not found");
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal close result=requested session_id=" << id;
    if (markReconnectCancelled(id, true, true)) {
        ORVO_LOG_INFO(kTag) << "terminal close result=deferred session_id=" << id << " reconnect=true";
        return;
    }
    auto [found, session] = sessions_.removeSession(id);
    destroySessionAsync(std::move(session));
    if (found) notifyTerminalSessionChanged();
}

void TerminalManager::handleDetachFrame(uint32_t handle, const Frame& frame) {
    const uint32_t id = frame.session_id;
    if (sessions_.attachedChannel(id) == handle) {
        sessions_.detachChannel(id, handle);
        ORVO_LOG_INFO(kTag) << "terminal detach result=success session_id=" << id;
        return;
    }
    const auto reconnect = reconnectWorks_.find(id);
    if (reconnect != reconnectWorks_.end() && reconnect->second->handle == handle &&
        markReconnectCancelled(id, false, true)) {
        ORVO_LOG_INFO(kTag) << "terminal detach result=deferred session_id=" << id << " reconnect=true";
    }
}

void TerminalManager::handleListFrame(uint32_t handle, const Frame& frame) {
    if (!controllerMayControl(handle)) {
        ORVO_LOG_WARN(kTag) << "terminal session list result=rejected reason=control_not_allowed";
        sendAnswer(handle, frame.session_id, FrameType::error, 403, "control_not_allowed");
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    const std::vector<TerminalSessionInfo> snapshot = sessions_.snapshot();
    for (const TerminalSessionInfo& info : snapshot) {
        list.push_back({{"session_id", info.sessionId},
                        {"name", info.name},
                        {"state", info.exited ? "exited" : "running"},
                        {"shell", info.shell},
                        {"last_active_ms", static_cast<uint64_t>(std::max<int64_t>(info.lastActivityMs, 0))},
                        {"created_at_ms", static_cast<uint64_t>(std::max<int64_t>(info.createdAtMs, 0))}});
    }
    sendFrame(handle, frame.session_id, FrameType::list_sessions_resp, utils::json::dump(list));
    ORVO_LOG_INFO(kTag) << "terminal session list result=success request_session_id=" << frame.session_id
                        << " count=" << snapshot.size();
}

void TerminalManager::handleKillFrame(uint32_t handle, const Frame& frame) {
    auto answer = [&](int code, const std::string& message) {
        sendFrame(handle, frame.session_id, FrameType::kill_session_resp,
                  utils::json::dump(nlohmann::json{{"code", code}, {"message", message}}));
    };
    if (!controllerMayControl(handle)) {
        ORVO_LOG_WARN(kTag) << "terminal_session_termination result=rejected reason=control_not_allowed";
        return answer(403, "control_not_allowed");
    }
    nlohmann::json payload;
    std::string error;
    uint64_t target = 0;
    const nlohmann::json* member = nullptr;
    if (!parseJsonPayload(frame.payload, payload) || (member = utils::json::requireMember(payload, "session_id", error)) == nullptr ||
        !utils::json::readUint64(*member, target, error, utils::json::ReadMode::Strict) || target == 0 ||
        target >= kInvalidSessionId) {
        return answer(400, "invalid_kill_session_request");
    }
    const uint32_t id = static_cast<uint32_t>(target);
    pendingResizes_.erase({handle, id});
    pendingInput_.erase({handle, id});
    const std::string killed = "session " + std::to_string(id) + " killed";
    if (const auto it = openWorks_.find(id); it != openWorks_.end()) {
        const std::shared_ptr<OpenWork> work = it->second;
        if (removeOpenWork(work)) {
            if (work->rebuild) {
                auto [found, session] = sessions_.removeSession(id);
                destroySessionAsync(std::move(session));
                notifyTerminalSessionChanged();
            }
            ORVO_LOG_INFO(kTag) << "terminal session termination result=success request_session_id=" << frame.session_id
                                << " target_session_id=" << id
                                << " pending=true rebuild=" << (work->rebuild ? "true" : "false");
            return answer(0, "ok");
        }
    }
    if (markReconnectCancelled(id, true, true)) {
        ORVO_LOG_INFO(kTag) << "terminal session termination result=deferred session_id=" << frame.session_id
                            << " target_session_id=" << id << " reconnect=true";
        return answer(0, killed);
    }
    auto [found, session] = sessions_.removeSession(id);
    if (!found) {
        ORVO_LOG_WARN(kTag) << "terminal_session_termination result=failed request_session_id=" << frame.session_id
                            << " target_session_id=" << id << " reason=not_found";
        return answer(404, "session_not_found");
    }
    destroySessionAsync(std::move(session));
    answer(0, killed);
    notifyTerminalSessionChanged();
    ORVO_LOG_INFO(kTag) << "terminal session termination result=success request_session_id=" << frame.session_id
                        << " target_session_id=" << id;
}

void TerminalManager::onControllerConnectionClosed(uint32_t handle) {
    std::vector<std::shared_ptr<OpenWork>> opens;
    for (const auto& [id, work] : openWorks_) {
        if (work->handle == handle) opens.push_back(work);
    }
    for (const auto& work : opens) removeOpenWork(work);
    for (const auto& [id, work] : reconnectWorks_) {
        if (work->handle == handle) markReconnectCancelled(id, false, true);
    }
    if (unlockOwner_ == handle) {
        unlockOwner_.reset();
        unlockDesktop_.reset();
    }
    sessions_.detachChannelEverywhere(handle);
    std::erase_if(pendingResizes_, [&](const auto& entry) { return entry.first.first == handle; });
    std::erase_if(pendingInput_, [&](const auto& entry) { return entry.first.first == handle; });
    connectionGenerations_.erase(handle);
    const auto ofConnection = [&](const PbRequestContext& waiting) { return waiting.handle == handle; };
    std::erase_if(checksOfRunningProbe_, ofConnection);
    std::erase_if(checksOfNextProbe_, ofConnection);
}

// ---- unlock --------------------------------------------------------------------

void TerminalManager::handleUnlockRequest(uint32_t handle, const Frame& frame) {
    const uint32_t id = frame.session_id;
    if (!controllerMayControl(handle)) {
        ORVO_LOG_WARN(kTag) << "terminal_unlock result=rejected session_id=" << id << " reason=control_not_allowed";
        sendAnswer(handle, id, FrameType::unlock_resp, 403, "control_not_allowed");
        return;
    }
    nlohmann::json payload;
    if (!parseJsonPayload(frame.payload, payload)) {
        sendAnswer(handle, id, FrameType::unlock_resp, 2, "invalid_payload");
        return;
    }
    std::string password = readOptionalString(payload, "password");
    const WipedOnExit wipePassword(password);
    if (const auto parsed = payload.find("password"); parsed != payload.end() && parsed->is_string()) {
        utils::string::wipeSecret(parsed->get_ref<std::string&>());
    }
    const std::optional<DesktopUserTarget> desktop = desktopUser();
    if (desktop && !desktop->locked) {
        sendAnswer(handle, id, FrameType::unlock_resp, 0, "already_unlocked");
        return;
    }
    std::string error = "native_unavailable";
    bool verified = false;
    if (desktop && password.find('\0') == std::string::npos) {
        if (options_.verifyCredential) {
            verified = options_.verifyCredential(desktop->uid, password, error);
        } else {
            std::string userName;
            verified = verifyUserCredential(desktop->uid, password, userName, error);
        }
        // The grant holds only for the desktop user who was checked.
        const std::optional<DesktopUserTarget> after = desktopUser();
        if (verified && (!after || !after->sameDesktop(*desktop))) {
            verified = false;
            error = "native_unavailable";
        }
    } else if (desktop) {
        error = "password_error";
    }
    if (!verified && error == "password_error") {
        ORVO_LOG_WARN(kTag) << "terminal_unlock result=failed session_id=" << id << " reason=password_error";
        sendAnswer(handle, id, FrameType::unlock_resp, 1, "password_error");
        return;
    }
    if (verified) {
        unlockOwner_ = handle;
        unlockDesktop_ = desktop;
        ORVO_LOG_INFO(kTag) << "terminal unlock credential=verified session_id=" << id << " action=keep_locked";
        sendAnswer(handle, id, FrameType::unlock_resp, 0, "verified");
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal unlock credential=not_applicable session_id=" << id << " action=interactive_logon";
    std::string request = utils::json::dump(nlohmann::json{{"key", password}});
    const WipedOnExit wipeRequest(request);
    if (!unlockService_.startAutoLogon(request)) {
        sendAnswer(handle, id, FrameType::unlock_resp, 2, "unlock_not_available");
        return;
    }
    ORVO_LOG_INFO(kTag) << "terminal unlock result=started session_id=" << id;
    unlockPollTask_.cancel();
    unlockPollHandle_ = handle;
    unlockPollSessionId_ = id;
    unlockPollsLeft_ = kUnlockPolls;
    std::weak_ptr<int> alive = alive_;
    unlockPollTask_ = context_.runtime->mainLoop()->postRepeatingTask(
        [this, alive] {
            if (alive.lock()) pollUnlockState();
        },
        options_.unlockPollInterval, kUnlockPolls);
    pollUnlockState();
}

void TerminalManager::pollUnlockState() {
    if (unlockPollsLeft_ <= 0) return;
    const int state = unlockService_.autoLogonState();
    const std::optional<DesktopUserTarget> desktop = desktopUser();
    const uint32_t id = unlockPollSessionId_;
    auto finish = [&](int code, const char* message) {
        unlockPollsLeft_ = 0;
        unlockPollTask_.cancel();
        sendAnswer(unlockPollHandle_, id, FrameType::unlock_resp, code, message);
    };
    if (state == 1 || (desktop && !desktop->locked)) {
        ORVO_LOG_INFO(kTag) << "terminal_unlock result=success session_id=" << id;
        return finish(0, "ok");
    }
    if (state == 3) {
        ORVO_LOG_WARN(kTag) << "terminal_unlock result=failed session_id=" << id << " reason=unlock_not_available";
        return finish(2, "unlock_not_available");
    }
    if (state == 2) {
        ORVO_LOG_WARN(kTag) << "terminal_unlock result=failed session_id=" << id << " reason=password_invalid";
        return finish(1, "password_error");
    }
    if (--unlockPollsLeft_ > 0) return;
    ORVO_LOG_WARN(kTag) << "terminal_unlock result=failed session_id=" << id << " reason=timeout";
    finish(2, "timeout");
}

// ---- helpers -------------------------------------------------------------------

uint32_t TerminalManager::allocateSessionId() {
    for (uint64_t attempt = 0; attempt < 0xFFFFFFFFull; ++attempt) {
        const uint32_t candidate = nextSessionId_++;
        if (candidate == 0 || candidate == kInvalidSessionId || sessions_.hasRecord(candidate) ||
            openWorks_.count(candidate) != 0) {
            continue;
        }
        return candidate;
    }
    return 0;
}

void TerminalManager::destroySessionAsync(std::unique_ptr<TerminalSession> session) {
    if (!session) return;
    auto shared = std::make_shared<std::unique_ptr<TerminalSession>>(std::move(session));
    if (postPoolTask([shared] {
            (*shared)->close();
            shared->reset();
        })) {
        return;
    }
    ORVO_LOG_WARN(kTag) << "terminal session cleanup result=fallback reason=worker_unavailable";
    (*shared)->close();
    shared->reset();
}

void TerminalManager::closeSessionWithoutManager(std::unique_ptr<TerminalSession> session) {
    if (!session) return;
    auto shared = std::make_shared<std::unique_ptr<TerminalSession>>(std::move(session));
    const auto close = [shared] {
        (*shared)->close();
        shared->reset();
    };
    if (!utils::ThreadPool::instance().post(close)) close();
}

bool TerminalManager::postPoolTask(std::function<void()> task) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    const bool posted = utils::ThreadPool::instance().post([task = std::move(task), done] {
        struct SetWhenLeft {
            std::promise<void>& promise;
            ~SetWhenLeft() { promise.set_value(); }
        } setWhenLeft{*done};
        task();
    });
    if (!posted) return false;
    std::erase_if(poolFutures_, [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    poolFutures_.push_back(future);
    return true;
}

// ---- local terminal commands of orvo-cli ---------------------------------------

bool TerminalManager::activeConsoleSessionResolves() const {
    const std::optional<DesktopUserTarget> desktop = desktopUser();
    return desktop && desktop->uid != 0;
}

void TerminalManager::startMuxControl() {
    if (activeConsoleSessionResolves()) {
        if (startMuxControlServer(0, 0, false) == 1) {
            scheduleMuxControlRetry(0, 0);
        } else {
            cancelMuxControlRetry();
        }
        return;
    }
    ORVO_LOG_WARN(kTag) << "terminal mux control result=deferred reason=active_session_unavailable";
    scheduleMuxControlRetry(kUnresolvedMuxKey, 0);
}

void TerminalManager::restartMuxControl(uint32_t uid) {
    cancelMuxControlRetry();
    {
        std::lock_guard lock(muxMutex_);
        if (muxControlServer_->isRunning()) muxControlServer_->stop();
        muxControlSession_.reset();
    }
    if (startMuxControlServer(uid, 0, false) == 1) scheduleMuxControlRetry(uid, 0);
}

bool TerminalManager::isMuxControlRunning() const { return muxControlServer_->isRunning(); }

int TerminalManager::startMuxControlServer(uint32_t key, uint64_t generation, bool checkGeneration) {
    std::lock_guard lock(muxMutex_);
    if (checkGeneration && generation != muxRetryGeneration_) return 2;
    if (key == kUnresolvedMuxKey) return 1;
    if (muxControlServer_->isRunning() && (!muxControlSession_ || *muxControlSession_ == key)) return 0;
    // Another session key: the endpoint is named after the desktop session,
    // so it is served anew.
    if (muxControlServer_->isRunning()) muxControlServer_->stop();
    muxControlSession_.reset();
    if (!muxControlServer_->start()) return 1;
    muxControlSession_ = key;
    ORVO_LOG_INFO(kTag) << "terminal mux control result=started stage=server_startup session_id=" << key;
    return 0;
}

void TerminalManager::cancelMuxControlRetry() {
    std::lock_guard lock(muxMutex_);
    ++muxRetryGeneration_;
    muxRetryTask_.cancel();
    muxRetryTask_ = {};
    muxRetrySession_.reset();
    muxRetryAttempt_ = 0;
}

void TerminalManager::scheduleMuxControlRetry(uint32_t key, uint64_t attempt) {
    static constexpr int kDelaysSeconds[] = {1, 2, 3, 5, 8, 13};
    const int seconds = attempt < std::size(kDelaysSeconds) ? kDelaysSeconds[attempt] : 600;
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    uint64_t generation = 0;
    {
        std::lock_guard lock(muxMutex_);
        if (muxControlServer_->isRunning()) return;
        if (muxRetryTask_.isPending() && muxRetrySession_ == key) return;  // an equal retry is armed
        muxRetryTask_.cancel();
        generation = ++muxRetryGeneration_;
        muxRetrySession_ = key;
        muxRetryAttempt_ = attempt;
    }
    std::weak_ptr<int> alive = alive_;
    utils::thread_runtime::TaskHandle task;
    if (loop != nullptr) {
        task = loop->postDelayedTask(
            [this, alive, key, attempt, generation] {
                if (alive.lock()) runMuxControlRetry(key, attempt, generation);
            },
            std::chrono::seconds(seconds));
    }
    std::lock_guard lock(muxMutex_);
    if (generation != muxRetryGeneration_ || muxRetrySession_ != key) {
        task.cancel();
        return;
    }
    if (task.isPending()) {
        muxRetryTask_ = task;
        return;
    }
    muxRetrySession_.reset();
    muxRetryAttempt_ = 0;
    ORVO_LOG_WARN(kTag) << "terminal mux control retry result=failed session_id=" << key << " reason=task_unavailable";
}

void TerminalManager::runMuxControlRetry(uint32_t key, uint64_t attempt, uint64_t generation) {
    {
        std::lock_guard lock(muxMutex_);
        if (generation != muxRetryGeneration_ || muxRetrySession_ != key || muxRetryAttempt_ != attempt) return;
        muxRetryTask_ = {};
    }
    if (key == kUnresolvedMuxKey) {
        if (!activeConsoleSessionResolves()) {
            if (muxDeferredWarnings_ < kMuxDeferredWarnings) {
                ++muxDeferredWarnings_;
                ORVO_LOG_WARN(kTag) << "terminal mux control result=deferred reason=active_session_unavailable "
                                       "retry_attempt="
                                    << attempt + 1;
            }
            scheduleMuxControlRetry(kUnresolvedMuxKey, attempt + 1);
            return;
        }
        key = 0;
    }
    const int started = startMuxControlServer(key, generation, true);
    if (started == 1) {
        scheduleMuxControlRetry(key, attempt + 1);
    } else if (started == 0) {
        bool current = false;
        {
            std::lock_guard lock(muxMutex_);
            current = generation == muxRetryGeneration_;
        }
        if (current) cancelMuxControlRetry();
    }
}

shared::terminal::mux_control::Response TerminalManager::handleMuxControlRequest(
    const shared::terminal::mux_control::Request& request) {
    auto promise = std::make_shared<std::promise<shared::terminal::mux_control::Response>>();
    std::future<shared::terminal::mux_control::Response> answer = promise->get_future();
    std::weak_ptr<int> alive = alive_;
    const bool posted = postToMainLoop([this, alive, request, promise] {
        if (!alive.lock()) return;
        answerMuxControlRequest(request, [promise](shared::terminal::mux_control::Response response) {
            promise->set_value(std::move(response));
        });
    });
    if (posted && answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return answer.get();
    shared::terminal::mux_control::Response unavailable;
    unavailable.code = 503;
    unavailable.message = "terminal_control_unavailable";
    return unavailable;
}

void TerminalManager::answerMuxControlRequest(const shared::terminal::mux_control::Request& request, MuxAnswer answer) {
    if (request.command != shared::terminal::mux_control::MuxCommand::Rename) {
        return answer(executeMuxControlRequest(request));
    }
    reportLocalCommand(request.command);
    startMuxRename(request, std::move(answer));
}

// The rename is reserved here and its tmux commands run on a worker: the
// user's tmux may take up to their deadline to answer, and this loop
// serves every controller.
void TerminalManager::startMuxRename(const shared::terminal::mux_control::Request& request, MuxAnswer answer) {
    const auto reply = [&answer](uint32_t code, std::string message) {
        shared::terminal::mux_control::Response response;
        response.code = code;
        response.message = std::move(message);
        answer(std::move(response));
    };
    const std::optional<uint32_t> id = sessions_.findIdByName(request.name, true);
    const TerminalSession* session = id ? sessions_.find(*id) : nullptr;
    if (session == nullptr) return reply(404, "session_not_found");
    auto reservation = sessions_.beginRename(*id, request.newName);
    if (const auto* refusal = std::get_if<RenameBeginError>(&reservation)) {
        switch (*refusal) {
            case RenameBeginError::Unchanged:
                return reply(0, "ok");
            case RenameBeginError::NotFound:
            case RenameBeginError::SessionEnded:
                return reply(404, "session_not_found");
            case RenameBeginError::InProgress:
                return reply(409, "rename_in_progress");
            default:
                return reply(400, "invalid_session_name");
        }
    }
    const RenameTicket ticket = std::get<RenameTicket>(reservation);
    const std::optional<MuxRenameTarget> target = session->renameTarget();
    if (!target) {
        sessions_.cancelRename(ticket);
        return reply(400, "orvo_mux_rename_prepare_user_token_failed");
    }
    std::weak_ptr<int> alive = alive_;
    const bool posted = postPoolTask([this, alive, ticket, target = *target, answer] {
        std::string error;
        bool renamed = false;
        try {
            renamed = renameMuxWindow(target, ticket.newName, error);
        } catch (const std::exception&) {
            error.clear();
        }
        if (alive.lock()) {
            postToMainLoop([this, alive, ticket, renamed, error, answer] {
                if (alive.lock()) finishMuxRename(ticket, renamed, error, answer);
            });
        }
    });
    if (!posted) {
        sessions_.cancelRename(ticket);
        return reply(503, "terminal_control_unavailable");
    }
}

void TerminalManager::finishMuxRename(const RenameTicket& ticket, bool renamed, const std::string& error,
                                      const MuxAnswer& answer) {
    shared::terminal::mux_control::Response response;
    response.sessionId = ticket.sessionId;
    if (!renamed) {
        sessions_.cancelRename(ticket);
        response.code = 400;
        response.message = error.empty() ? "invalid_session_name" : error;
        return answer(std::move(response));
    }
    switch (sessions_.commitRename(ticket)) {
        case RenameCommitResult::Applied:
            notifyTerminalSessionChanged();
            response.code = 0;
            response.message = "ok";
            break;
        case RenameCommitResult::Stale:
            response.code = 503;
            response.message = "terminal_control_unavailable";
            break;
        default:
            response.code = 404;
            response.message = "session_not_found";
            break;
    }
    answer(std::move(response));
}

void TerminalManager::reportLocalCommand(shared::terminal::mux_control::MuxCommand command) {
    shared::reporting::ReportFields usage;
    usage.add("cli_module", "lterm");
    usage.add("cli_detail", std::string("lterm ") + muxCommandWord(command));
    shared::reporting::reportFields("event_cli_execution", std::move(usage), false);
}

shared::terminal::mux_control::Response TerminalManager::executeMuxControlRequest(
    const shared::terminal::mux_control::Request& request) {
    using shared::terminal::mux_control::MuxCommand;
    reportLocalCommand(request.command);
    shared::terminal::mux_control::Response response;
    auto answer = [&](uint32_t code, std::string message) {
        response.code = code;
        response.message = std::move(message);
        return response;
    };
    // A session by its exact name, live sessions only.
    auto findLive = [&](const std::string& name) -> std::optional<uint32_t> {
        const std::optional<uint32_t> id = sessions_.findIdByName(name, true);
        if (!id || sessions_.find(*id) == nullptr) return std::nullopt;
        return id;
    };
    switch (request.command) {
        case MuxCommand::New: {
            std::string name;
            if (!request.name.empty()) {
                const DisplayNameResult normalised = normalizeSessionDisplayName(request.name);
                if (!std::holds_alternative<std::string>(normalised)) return answer(400, "invalid_session_name");
                name = std::get<std::string>(normalised);
            }
            const std::optional<DesktopUserTarget> desktop = desktopUser();
            if (!desktop) return answer(401, "device_not_logged_in");
            if (desktop->locked) return answer(401, "device_locked");
            const uint32_t id = allocateSessionId();
            if (id == 0) return answer(503, "terminal_control_unavailable");
            nlohmann::json payload{{"cols", 120}, {"rows", 40}, {"option", "cli_mux"}};
            if (!request.shell.empty()) payload["shell"] = request.shell;
            if (!name.empty()) payload["name"] = name;
            Frame frame;
            frame.session_id = id;
            frame.payload = utils::json::dump(payload);
            handleFrameOpen(context_.connection ? context_.connection->currentHandle() : 0, frame, false, true);
            response.sessionId = id;
            return answer(202, "terminal_open_pending");
        }
        case MuxCommand::Attach: {
            const std::optional<uint32_t> id = findLive(request.name);
            if (!id) return answer(404, "session_not_found");
            TerminalSession* session = sessions_.find(*id);
            response.sessionId = *id;
            response.muxSession = session->muxSessionName();
            response.muxExecutable = session->muxExecutablePath().string();
            response.muxConfig = session->muxConfigPath().string();
            if (response.muxSession.empty() || response.muxExecutable.empty() || response.muxConfig.empty()) {
                return answer(503, "terminal_control_unavailable");
            }
            return answer(0, "ok");
        }
        case MuxCommand::Has:
            return findLive(request.name) ? answer(0, "ok") : answer(1, "session_not_found");
        case MuxCommand::Kill: {
            const std::optional<uint32_t> id = sessions_.findIdByName(request.name, true);
            if (!id) return answer(404, "session_not_found");
            if (markReconnectCancelled(*id, true, true)) {
                ORVO_LOG_INFO(kTag) << "terminal session termination result=deferred target_session_id=" << *id
                                    << " reconnect=true";
                return answer(0, "ok");
            }
            auto [found, session] = sessions_.removeSession(*id);
            if (!found) return answer(404, "session_not_found");
            destroySessionAsync(std::move(session));
            notifyTerminalSessionChanged();
            return answer(0, "ok");
        }
        case MuxCommand::Rename:
            // Answered later, by answerMuxControlRequest.
            return answer(503, "terminal_control_unavailable");
        case MuxCommand::List:
            for (const TerminalSessionInfo& info : sessions_.snapshot()) {
                response.sessions.push_back({info.sessionId, info.name, info.shell,
                                             static_cast<uint8_t>(info.exited ? 2 : 1),
                                             static_cast<uint64_t>(std::max<int64_t>(info.createdAtMs, 0))});
            }
            return answer(0, "");
    }
    return answer(400, "invalid_command");
}

}  // namespace host::business::terminal
