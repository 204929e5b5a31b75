#pragma once

// The model behind the terminal management window of one remote device. It
// joins the device's terminal connection as one more (shared) terminal
// client and carries the window's requests: the environment check, the
// list of the device's terminal sessions, renaming and ending a session and
// unlocking the controlled desktop. Each request has at most one instance
// in flight (a second list request is coalesced into one more after it), a
// time-out and one result signal. List, kill and unlock travel as "TERM"
// frames with JSON payloads; the check and the rename as terminal requests,
// whose time-outs the connection keeps.
//
// Threading: main thread only; signals are emitted synchronously there.
// Time-outs are main-thread tasks guarded by a lifetime token that attach
// renews and detach drops, and by a generation per request kind.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/terminal/terminal_attach_client.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace terminal_connection {
class TerminalConnectionRegistry;
}

namespace terminal_management {

enum class TerminalSessionState : int32_t { Running = 0, Detached = 1, Exited = 2 };

struct TerminalSessionInfo {
    uint32_t session_id = 0;
    std::string name;
    std::string shell;
    TerminalSessionState state = TerminalSessionState::Running;
    uint64_t last_active_ms = 0;
    uint64_t created_at_ms = 0;

    bool operator==(const TerminalSessionInfo&) const = default;
};

enum class TerminalEnvironmentStatus : int32_t {
    Ready = 0,
    DeviceLocked = 1,
    NotLoggedIn = 2,
    NotLoggedInLocalOnly = 3,
    ComponentUnavailable = 4,
    CheckFailed = 5,
};
enum class TerminalUnlockStatus : int32_t { Unlocked = 0, WrongPassword = 1, AttemptsExhausted = 2, Failed = 3 };
enum class TerminalRenameStatus : int32_t { Applied = 0, NameConflict = 1, SessionGone = 2, Failed = 3 };

struct TerminalEnvironmentResult {
    TerminalEnvironmentStatus status = TerminalEnvironmentStatus::CheckFailed;
};
struct TerminalSessionListEvent {
    bool ok = false;
};
struct TerminalUnlockResult {
    TerminalUnlockStatus status = TerminalUnlockStatus::Failed;
};
struct TerminalRenameEvent {
    uint32_t session_id = 0;
    TerminalRenameStatus status = TerminalRenameStatus::Failed;
};
struct TerminalKillEvent {
    uint32_t session_id = 0;
    int32_t code = -1;  // the device's answer code; -1 without a usable answer
};
struct TerminalClosedEvent {
    std::string message;
    int32_t code = 0;
    int32_t reject_reason = 0;
};

// No server keeps more sessions than this; a longer list is refused before
// the window builds a row for each.
inline constexpr std::size_t kMaxListedSessions = 1024;

// A list_sessions_resp payload: a JSON array of at most kMaxListedSessions
// session objects, all valid or none. False with a reason for the first
// element that fails.
bool parseSessionList(const std::string& payload, std::vector<TerminalSessionInfo>& sessions, std::string& error);

class TerminalManagementModel : public terminal_connection::TerminalAttachClient {
public:
    using PostTask = std::function<void(std::function<void()>, uint32_t)>;

    static constexpr uint32_t kListTimeoutMs = 8000;
    static constexpr uint32_t kUnlockTimeoutMs = 30000;
    static constexpr uint32_t kKillTimeoutMs = 8000;

    // The client core's registry and main thread.
    explicit TerminalManagementModel(std::string deviceId);
    TerminalManagementModel(std::string deviceId, terminal_connection::TerminalConnectionRegistry* registry,
                            PostTask post);
    ~TerminalManagementModel() override;
    TerminalManagementModel(const TerminalManagementModel&) = delete;
    TerminalManagementModel& operator=(const TerminalManagementModel&) = delete;

    utils::Signal<> connectionReady;
    utils::Signal<const TerminalEnvironmentResult> environmentChecked;
    utils::Signal<> sessionsChanged;
    utils::Signal<const TerminalSessionListEvent> sessionListUpdated;
    utils::Signal<const TerminalUnlockResult> unlockFinished;
    utils::Signal<const TerminalRenameEvent> renameFinished;
    utils::Signal<const TerminalKillEvent> killFinished;
    utils::Signal<const TerminalClosedEvent> connectionClosed;

    bool attach();
    void detach();
    bool checkEnvironment();
    bool requestSessionList();
    bool unlock(const std::string& password);
    bool renameSession(uint32_t sessionId, const std::string& name);
    bool killSession(uint32_t sessionId);
    const std::vector<TerminalSessionInfo>& sessions() const { return sessions_; }
    bool isAttached() const { return attached_; }
    const std::string& deviceId() const { return deviceId_; }
    // For tests: the id the next request takes.
    void setNextRequestId(int64_t id) { nextRequestId_ = id; }

    // TerminalAttachClient.
    void onTerminalReady() override;
    void onTerminalFrame(const shared::terminal::Frame& frame) override;
    void onTerminalMessage(const qz_pb::Message& message) override;
    void onTerminalRequestFailed(const terminal_connection::TerminalRequestFailure& failure) override;
    void onTerminalClosed(const std::string& message, int code, int rejectReason) override;

private:
    int64_t nextRequestId();
    bool sendFrame(shared::terminal::FrameType type, const std::string& payload);
    void scheduleTimeout(uint32_t delayMs, uint64_t generation, void (TerminalManagementModel::*onTimeout)(uint64_t));
    void completeListRequest(bool ok, std::vector<TerminalSessionInfo> sessions);
    void onListTimeout(uint64_t generation);
    void onUnlockTimeout(uint64_t generation);
    void onKillTimeout(uint64_t generation);
    void handleUnlockAnswer(const std::string& payload);
    void handleKillAnswer(const std::string& payload);

    std::string deviceId_;
    terminal_connection::TerminalConnectionRegistry* registry_ = nullptr;
    PostTask post_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    std::vector<TerminalSessionInfo> sessions_;
    int64_t renameRequestId_ = 0;
    uint32_t renameSessionId_ = 0;
    bool renamePending_ = false;
    int64_t nextRequestId_ = 1;
    int64_t checkRequestId_ = 0;
    uint64_t listGeneration_ = 0;
    uint64_t unlockGeneration_ = 0;
    uint64_t killGeneration_ = 0;
    uint32_t unlockFailures_ = 0;
    bool attached_ = false;
    bool checkPending_ = false;
    bool listPending_ = false;
    bool listAgain_ = false;
    bool unlockPending_ = false;
    bool killPending_ = false;
    uint32_t killSessionId_ = 0;
};

}  // namespace terminal_management
