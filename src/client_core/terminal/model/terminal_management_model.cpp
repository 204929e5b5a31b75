#include "client_core/terminal/model/terminal_management_model.h"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "client_core/terminal/terminal_connection_registry.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace terminal_management {
namespace {

constexpr const char* kTag = "Client.Terminal";
constexpr uint32_t kAttemptsBeforeLockout = 3;
using shared::terminal::FrameType;
using utils::json::ReadMode;

terminal_connection::TerminalConnectionRegistry* clientRegistry() {
    client_core::ClientCore* core = client_core::ClientCore::instance();
    return core && core->modelContext() ? core->modelContext()->terminalConnections() : nullptr;
}

void postToClientMainThread(std::function<void()> task, uint32_t delayMs) {
    if (client_core::ClientCore* core = client_core::ClientCore::instance()) {
        core->postMainThreadTask(std::move(task), delayMs);
    }
}

bool readSession(const nlohmann::json& item, TerminalSessionInfo& session, std::string& error) {
    auto member = [&](const char* key) -> const nlohmann::json* {
        const nlohmann::json* value = utils::json::requireMember(item, key, error);
        return value;
    };
    std::string state;
    const nlohmann::json* value = nullptr;
    if (!(value = member("session_id")) || !utils::json::readInteger(*value, session.session_id, error, ReadMode::Strict) ||
        !(value = member("name")) || !utils::json::readString(*value, session.name, error, ReadMode::Strict) ||
        !(value = member("shell")) || !utils::json::readString(*value, session.shell, error, ReadMode::Strict) ||
        !(value = member("state")) || !utils::json::readString(*value, state, error, ReadMode::Strict) ||
        !(value = member("last_active_ms")) ||
        !utils::json::readUint64(*value, session.last_active_ms, error, ReadMode::Strict) ||
        !(value = member("created_at_ms")) ||
        !utils::json::readUint64(*value, session.created_at_ms, error, ReadMode::Strict)) {
        if (error.empty()) error = "JSON value cannot be read";
        return false;
    }
    if (session.session_id == 0 || session.name.empty()) {
        error = "invalid session record";
        return false;
    }
    if (state == "running") {
        session.state = TerminalSessionState::Running;
    } else if (state == "detached") {
        session.state = TerminalSessionState::Detached;
    } else if (state == "exited") {
        session.state = TerminalSessionState::Exited;
    } else {
        error = "invalid session state";
        return false;
    }
    return true;
}

// {"code": int32, "message": string}, both required.
bool readAnswer(const std::string& payload, int32_t& code) {
    nlohmann::json object;
    std::string error;
    std::string message;
    if (!utils::json::parseObject(payload, object, error)) return false;
    const nlohmann::json* codeValue = utils::json::requireMember(object, "code", error);
    const nlohmann::json* messageValue = utils::json::requireMember(object, "message", error);
    return codeValue && messageValue && utils::json::readInteger(*codeValue, code, error, ReadMode::Strict) &&
           utils::json::readString(*messageValue, message, error, ReadMode::Strict);
}

TerminalEnvironmentStatus environmentStatus(int32_t code, const std::string& message) {
    if (code == 0 && message == "ok") return TerminalEnvironmentStatus::Ready;
    if (code == 2 && message == "device_locked") return TerminalEnvironmentStatus::DeviceLocked;
    if (code == 3 && message == "device_not_logged_in") return TerminalEnvironmentStatus::NotLoggedIn;
    if (code == 4 && message == "device_not_logged_in") return TerminalEnvironmentStatus::NotLoggedInLocalOnly;
    if (code == 5 && message == "terminal_component_unavailable") return TerminalEnvironmentStatus::ComponentUnavailable;
    return TerminalEnvironmentStatus::CheckFailed;
}

TerminalRenameStatus renameStatus(int32_t code, const std::string& message) {
    if (code == 0 && message == "ok") return TerminalRenameStatus::Applied;
    if (code == 2 && message == "session_not_found") return TerminalRenameStatus::SessionGone;
    if (code == 3 && message == "session_name_conflict") return TerminalRenameStatus::NameConflict;
    if (code == 4 && message == "session_ended") return TerminalRenameStatus::SessionGone;
    return TerminalRenameStatus::Failed;
}

}  // namespace

bool parseSessionList(const std::string& payload, std::vector<TerminalSessionInfo>& sessions, std::string& error) {
    nlohmann::json array;
    if (!utils::json::parseArray(payload, array, error)) return false;
    if (array.size() > kMaxListedSessions) {
        error = "too many sessions";
        return false;
    }
    std::vector<TerminalSessionInfo> parsed;
    parsed.reserve(array.size());
    for (const nlohmann::json& item : array) {
        TerminalSessionInfo session;
        if (!readSession(item, session, error)) return false;
        parsed.push_back(std::move(session));
    }
    sessions = std::move(parsed);
    return true;
}

TerminalManagementModel::TerminalManagementModel(std::string deviceId)
    : TerminalManagementModel(std::move(deviceId), clientRegistry(), postToClientMainThread) {}

TerminalManagementModel::TerminalManagementModel(std::string deviceId,
                                                 terminal_connection::TerminalConnectionRegistry* registry,
                                                 PostTask post)
    : deviceId_(std::move(deviceId)),
      registry_(registry),
      post_(std::move(post)),
      lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {}

TerminalManagementModel::~TerminalManagementModel() {
    detach();
    lifetime_->invalidate();
}

int64_t TerminalManagementModel::nextRequestId() {
    const int64_t id = nextRequestId_;
    nextRequestId_ = id == std::numeric_limits<int64_t>::max() ? 1 : id + 1;
    return id;
}

bool TerminalManagementModel::attach() {
    if (attached_) return true;
    lifetime_->renew();
    attached_ = true;
    std::string error;
    const int result = registry_ ? registry_->attachClient({deviceId_, true}, this, error) : -1;
    if (result == 0) return true;
    attached_ = false;
    ORVO_LOG_WARN(kTag) << "terminal_management_attach result=failed reason=" << error;
    return false;
}

void TerminalManagementModel::detach() {
    if (!attached_) return;
    attached_ = false;
    lifetime_->invalidate();
    checkRequestId_ = 0;
    killSessionId_ = 0;
    renamePending_ = checkPending_ = listPending_ = listAgain_ = unlockPending_ = killPending_ = false;
    ++listGeneration_;
    ++unlockGeneration_;
    ++killGeneration_;
    if (registry_) registry_->detachClient(deviceId_, this);
}

bool TerminalManagementModel::sendFrame(FrameType type, const std::string& payload) {
    if (!registry_) return false;
    shared::terminal::Frame frame;
    frame.type = static_cast<uint8_t>(type);
    frame.payload = payload;
    std::string error;
    if (registry_->sendTerminalFrame(deviceId_, frame, this, error)) return true;
    ORVO_LOG_WARN(kTag) << "terminal_management_frame result=failed frame_type=" << static_cast<int>(type)
                        << " reason=" << error;
    return false;
}

void TerminalManagementModel::scheduleTimeout(uint32_t delayMs, uint64_t generation,
                                              void (TerminalManagementModel::*onTimeout)(uint64_t)) {
    if (!post_) return;
    post_(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(),
                                                 [this, generation, onTimeout] { (this->*onTimeout)(generation); }),
          delayMs);
}

bool TerminalManagementModel::checkEnvironment() {
    if (!attached_ || checkPending_ || !registry_) return false;
    checkRequestId_ = nextRequestId();
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(checkRequestId_);
    message.mutable_rpc_request()->mutable_terminal_check_env_req();
    checkPending_ = true;
    std::string error;
    if (registry_->sendTerminalMessage(deviceId_, message, this, error)) return true;
    checkPending_ = false;
    checkRequestId_ = 0;
    ORVO_LOG_WARN(kTag) << "terminal_management_check_env result=failed reason=" << error;
    return false;
}

bool TerminalManagementModel::requestSessionList() {
    if (!attached_) return false;
    if (listPending_) {
        listAgain_ = true;
        return true;
    }
    listPending_ = true;
    const uint64_t generation = ++listGeneration_;
    if (!sendFrame(FrameType::list_sessions_req, "")) {
        listPending_ = false;
        return false;
    }
    scheduleTimeout(kListTimeoutMs, generation, &TerminalManagementModel::onListTimeout);
    return true;
}

bool TerminalManagementModel::unlock(const std::string& password) {
    if (!attached_ || unlockPending_) return false;
    unlockPending_ = true;
    const uint64_t generation = ++unlockGeneration_;
    if (!sendFrame(FrameType::unlock_req, utils::json::dump(nlohmann::json{{"password", password}}))) {
        unlockPending_ = false;
        return false;
    }
    scheduleTimeout(kUnlockTimeoutMs, generation, &TerminalManagementModel::onUnlockTimeout);
    return true;
}

bool TerminalManagementModel::renameSession(uint32_t sessionId, const std::string& name) {
    if (!attached_ || renamePending_ || sessionId == 0 || !registry_) return false;
    const int64_t id = nextRequestId();
    qz_pb::Message message;
    message.mutable_rpc_request()->mutable_request_header()->set_request_id(id);
    auto* rename = message.mutable_rpc_request()->mutable_terminal_rename_session_req();
    rename->set_session_id(sessionId);
    rename->set_name(name);
    renamePending_ = true;
    renameRequestId_ = id;
    renameSessionId_ = sessionId;
    std::string error;
    if (registry_->sendTerminalMessage(deviceId_, message, this, error)) return true;
    renamePending_ = false;
    ORVO_LOG_WARN(kTag) << "terminal_management_rename result=failed reason=" << error << " session_id=" << sessionId;
    return false;
}

bool TerminalManagementModel::killSession(uint32_t sessionId) {
    if (!attached_ || sessionId == 0 || killPending_) return false;
    killPending_ = true;
    killSessionId_ = sessionId;
    const uint64_t generation = ++killGeneration_;
    if (!sendFrame(FrameType::kill_session_req, nlohmann::json{{"session_id", sessionId}}.dump())) {
        killPending_ = false;
        killSessionId_ = 0;
        return false;
    }
    scheduleTimeout(kKillTimeoutMs, generation, &TerminalManagementModel::onKillTimeout);
    return true;
}

void TerminalManagementModel::onTerminalReady() { connectionReady.emit(this); }

void TerminalManagementModel::onTerminalFrame(const shared::terminal::Frame& frame) {
    switch (static_cast<FrameType>(frame.type)) {
        case FrameType::list_sessions_resp: {
            if (!listPending_) return;
            std::vector<TerminalSessionInfo> sessions;
            std::string error;
            const bool ok = parseSessionList(frame.payload, sessions, error);
            completeListRequest(ok, std::move(sessions));
            return;
        }
        case FrameType::unlock_resp:
            if (unlockPending_) handleUnlockAnswer(frame.payload);
            return;
        case FrameType::kill_session_resp:
            if (killPending_) handleKillAnswer(frame.payload);
            return;
        default:
            return;
    }
}

void TerminalManagementModel::completeListRequest(bool ok, std::vector<TerminalSessionInfo> sessions) {
    listPending_ = false;
    ++listGeneration_;
    if (ok) sessions_ = std::move(sessions);
    const bool again = listAgain_;
    listAgain_ = false;
    sessionListUpdated.emit(this, TerminalSessionListEvent{ok});
    if (again) requestSessionList();
}

void TerminalManagementModel::handleUnlockAnswer(const std::string& payload) {
    int32_t code = 0;
    TerminalUnlockStatus status = TerminalUnlockStatus::Failed;
    if (readAnswer(payload, code)) {
        if (code == 0) {
            status = TerminalUnlockStatus::Unlocked;
            unlockFailures_ = 0;
        } else if (code == 1) {
            ++unlockFailures_;
            status = unlockFailures_ < kAttemptsBeforeLockout ? TerminalUnlockStatus::WrongPassword
                                                             : TerminalUnlockStatus::AttemptsExhausted;
        }
    }
    unlockPending_ = false;
    ++unlockGeneration_;
    unlockFinished.emit(this, TerminalUnlockResult{status});
}

void TerminalManagementModel::handleKillAnswer(const std::string& payload) {
    int32_t code = -1;
    if (!readAnswer(payload, code)) code = -1;
    killPending_ = false;
    ++killGeneration_;
    const uint32_t sessionId = killSessionId_;
    killSessionId_ = 0;
    killFinished.emit(this, TerminalKillEvent{sessionId, code});
}

void TerminalManagementModel::onTerminalMessage(const qz_pb::Message& message) {
    if (message.which_case() == qz_pb::Message::kTerminalSessionChanged) {
        sessionsChanged.emit(this);
        return;
    }
    if (message.which_case() != qz_pb::Message::kRpcResponse) return;
    const qz_pb::RpcResponse& response = message.rpc_response();
    const int64_t requestId = response.has_response_header() ? response.response_header().request_id() : 0;
    if (response.which_case() == qz_pb::RpcResponse::kTerminalRenameSessionResp) {
        const qz_pb::RenameSessionResp& answer = response.terminal_rename_session_resp();
        if (!renamePending_ || requestId != renameRequestId_ || answer.session_id() != renameSessionId_) return;
        renamePending_ = false;
        renameFinished.emit(this, TerminalRenameEvent{renameSessionId_, renameStatus(answer.code(), answer.message())});
    } else if (response.which_case() == qz_pb::RpcResponse::kTerminalCheckEnvResp) {
        if (!checkPending_ || requestId != checkRequestId_) return;
        checkPending_ = false;
        checkRequestId_ = 0;
        const qz_pb::CheckEnvResp& answer = response.terminal_check_env_resp();
        environmentChecked.emit(this, TerminalEnvironmentResult{environmentStatus(answer.code(), answer.message())});
    }
}

void TerminalManagementModel::onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure& failure) {
    if (failure.kind == 2 && renamePending_ && failure.request_id == renameRequestId_) {
        renamePending_ = false;
        renameFinished.emit(this, TerminalRenameEvent{renameSessionId_, TerminalRenameStatus::Failed});
    } else if (failure.kind == 1 && checkPending_ && failure.request_id == checkRequestId_) {
        checkPending_ = false;
        checkRequestId_ = 0;
        environmentChecked.emit(this, TerminalEnvironmentResult{TerminalEnvironmentStatus::CheckFailed});
    }
}

void TerminalManagementModel::onTerminalClosed(const std::string& message, int code, int rejectReason) {
    detach();
    connectionClosed.emit(this, TerminalClosedEvent{message, code, rejectReason});
}

void TerminalManagementModel::onListTimeout(uint64_t generation) {
    if (!listPending_ || generation != listGeneration_) return;
    listPending_ = false;
    const bool again = listAgain_;
    listAgain_ = false;
    ++listGeneration_;
    sessionListUpdated.emit(this, TerminalSessionListEvent{false});
    if (again) requestSessionList();
}

void TerminalManagementModel::onUnlockTimeout(uint64_t generation) {
    if (!unlockPending_ || generation != unlockGeneration_) return;
    unlockPending_ = false;
    ++unlockGeneration_;
    unlockFinished.emit(this, TerminalUnlockResult{TerminalUnlockStatus::Failed});
}

void TerminalManagementModel::onKillTimeout(uint64_t generation) {
    if (!killPending_ || generation != killGeneration_) return;
    killPending_ = false;
    ++killGeneration_;
    const uint32_t sessionId = killSessionId_;
    killSessionId_ = 0;
    killFinished.emit(this, TerminalKillEvent{sessionId, -1});
}

}  // namespace terminal_management
