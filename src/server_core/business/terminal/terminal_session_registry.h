#pragma once

// The terminal manager's table of terminal sessions: committed sessions by
// id, and the opens and renames under way. Opening and renaming are
// two-phase: a reservation checks limits and name uniqueness and returns a
// ticket; the slow work (starting the bridge, renaming the tmux window) runs
// outside; the result is committed or cancelled with the ticket. Serial
// numbers make a late commit of a superseded reservation fail instead of
// overwriting newer state. A record whose session was taken out stays listed
// as exited.
//
// Threading: none of its own; the terminal manager serialises every call
// on its main loop.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "server_core/business/terminal/terminal_session.h"

namespace host::business::terminal {

inline constexpr size_t kMaxTerminalSessions = 1024;

enum class OpenReserveError { InvalidName = 0, NameConflict = 1, OpenInProgress = 2, AlreadyActive = 3, LimitReached = 4 };

struct OpenTicket {
    uint32_t sessionId = 0;
    uint64_t serial = 0;
    std::string name;
};

enum class RenameBeginError { InvalidName = 0, NotFound = 1, SessionEnded = 2, Unchanged = 3, NameConflict = 4, InProgress = 5 };

struct RenameTicket {
    uint32_t sessionId = 0;
    uint64_t instance = 0;  // the record's instance when the rename was reserved
    uint64_t serial = 0;
    std::string newName;    // normalised
};

enum class RenameCommitResult { Applied = 0, Stale = 1, NotFound = 2, SessionEnded = 3 };

struct TerminalSessionInfo {
    uint32_t sessionId = 0;
    std::string name;
    bool exited = false;
    bool outputAttached = false;
    std::string shell;
    int64_t lastActivityMs = 0;
    int64_t createdAtMs = 0;
};

class TerminalSessionRegistry {
public:
    using Reservation = std::variant<OpenTicket, OpenReserveError>;

    TerminalSessionRegistry() = default;
    ~TerminalSessionRegistry() = default;

    Reservation reserveOpen(uint32_t sessionId, uint32_t channel);
    Reservation reserveOpenNamed(uint32_t sessionId, uint32_t channel, const std::string& requestedName);
    bool cancelOpen(const OpenTicket& ticket);
    // 0 committed, 1 stale, 2 attach failed; on non-zero the caller keeps `session`.
    int commitOpen(const OpenTicket& ticket, std::unique_ptr<TerminalSession>& session, uint32_t channel,
                   const std::string& openResponse, bool attach);

    TerminalSession* find(uint32_t sessionId) const;
    std::optional<uint32_t> attachedChannel(uint32_t sessionId) const;
    // Throws std::out_of_range "terminal session not found" without a live session.
    std::pair<bool, bool> attachChannel(uint32_t sessionId, uint32_t channel, int cols, int rows,
                                        const std::string& openResponse);
    void detachChannel(uint32_t sessionId, uint32_t channel);
    size_t detachChannelEverywhere(uint32_t channel);

    std::unique_ptr<TerminalSession> takeSession(const OpenTicket& ticket);
    std::unique_ptr<TerminalSession> takeSessionIf(uint32_t sessionId, const TerminalSession* expected);
    // found, and the live session if there was one.
    std::pair<bool, std::unique_ptr<TerminalSession>> removeSession(uint32_t sessionId);
    void closeAll();
    // Direct rename of a live session: the name must normalise and be
    // carried by no other record (reservations are not consulted).
    bool renameSession(uint32_t sessionId, const std::string& newName);
    // At most one rename per session is under way; its new name counts as
    // taken until it is committed or cancelled.
    std::variant<RenameTicket, RenameBeginError> beginRename(uint32_t sessionId, const std::string& newName);
    RenameCommitResult commitRename(const RenameTicket& ticket);
    bool cancelRename(const RenameTicket& ticket);

    std::vector<TerminalSessionInfo> snapshot() const;
    std::optional<uint32_t> findIdByName(const std::string& name, bool liveOnly) const;
    std::string nextDefaultName() const;
    bool hasRecord(uint32_t sessionId) const { return sessions_.count(sessionId) != 0; }

private:
    struct Record {
        uint32_t sessionId = 0;
        std::string name;
        std::string shell;
        int64_t lastActivityMs = 0;
        int64_t createdAtMs = 0;
        uint64_t instance = 0;
        std::unique_ptr<TerminalSession> session;
        uint32_t attachedChannel = 0;
    };
    struct PendingOpen {
        uint32_t channel = 0;
        uint64_t serial = 0;
        uint32_t expectedSessionId = 0;
        uint64_t expectedInstance = 0;
        bool replacesExisting = false;
        std::string name;
    };

    struct PendingRename {
        uint64_t instance = 0;
        uint64_t serial = 0;
        std::string newName;
    };

    bool nameTaken(const std::string& name, uint32_t exceptId) const;
    std::unique_ptr<TerminalSession> detachRecordSession(Record& record);

    std::map<uint32_t, Record> sessions_;
    std::map<uint32_t, PendingOpen> pendingOpens_;
    std::map<uint32_t, PendingRename> pendingRenames_;
    uint64_t nextSerial_ = 1;
};

}  // namespace host::business::terminal
