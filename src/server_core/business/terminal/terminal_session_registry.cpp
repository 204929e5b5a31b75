#include "server_core/business/terminal/terminal_session_registry.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "shared/terminal/terminal_names.h"

namespace host::business::terminal {
namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TerminalSessionRegistry::Reservation TerminalSessionRegistry::reserveOpen(uint32_t sessionId, uint32_t channel) {
    if (pendingOpens_.count(sessionId) != 0) return OpenReserveError::OpenInProgress;
    PendingOpen pending;
    pending.channel = channel;
    if (const auto it = sessions_.find(sessionId); it != sessions_.end()) {
        if (it->second.session) return OpenReserveError::AlreadyActive;
        pending.replacesExisting = true;
        pending.expectedSessionId = it->second.sessionId;
        pending.expectedInstance = it->second.instance;
    }
    const size_t live = static_cast<size_t>(
        std::count_if(sessions_.begin(), sessions_.end(), [](const auto& entry) { return entry.second.session != nullptr; }));
    if (live + pendingOpens_.size() >= kMaxTerminalSessions) return OpenReserveError::LimitReached;
    pending.serial = nextSerial_++;
    if (!pending.replacesExisting) pending.name = nextDefaultName();
    OpenTicket ticket{sessionId, pending.serial, pending.name};
    pendingOpens_[sessionId] = std::move(pending);
    return ticket;
}

TerminalSessionRegistry::Reservation TerminalSessionRegistry::reserveOpenNamed(uint32_t sessionId, uint32_t channel,
                                                                               const std::string& requestedName) {
    const DisplayNameResult normalised = normalizeSessionDisplayName(requestedName);
    if (!std::holds_alternative<std::string>(normalised)) return OpenReserveError::InvalidName;
    const std::string& name = std::get<std::string>(normalised);
    Reservation reservation = reserveOpen(sessionId, channel);
    if (!std::holds_alternative<OpenTicket>(reservation)) return reservation;
    OpenTicket& ticket = std::get<OpenTicket>(reservation);
    if (nameTaken(name, sessionId)) {
        cancelOpen(ticket);
        return OpenReserveError::NameConflict;
    }
    pendingOpens_[sessionId].name = name;
    ticket.name = name;
    return reservation;
}

bool TerminalSessionRegistry::nameTaken(const std::string& name, uint32_t exceptId) const {
    for (const auto& [id, record] : sessions_) {
        if (id != exceptId && record.name == name) return true;
    }
    for (const auto& [id, pending] : pendingOpens_) {
        if (id != exceptId && pending.name == name) return true;
    }
    for (const auto& [id, pending] : pendingRenames_) {
        if (id != exceptId && pending.newName == name) return true;
    }
    return false;
}

bool TerminalSessionRegistry::cancelOpen(const OpenTicket& ticket) {
    const auto it = pendingOpens_.find(ticket.sessionId);
    if (it == pendingOpens_.end() || it->second.serial != ticket.serial) return false;
    pendingOpens_.erase(it);
    return true;
}

int TerminalSessionRegistry::commitOpen(const OpenTicket& ticket, std::unique_ptr<TerminalSession>& session,
                                        uint32_t channel, const std::string& openResponse, bool attach) {
    const auto pendingIt = pendingOpens_.find(ticket.sessionId);
    if (pendingIt == pendingOpens_.end() || pendingIt->second.serial != ticket.serial || !session) return 1;
    const PendingOpen pending = pendingIt->second;
    const auto recordIt = sessions_.find(ticket.sessionId);
    const bool consistent = recordIt == sessions_.end()
                                ? !pending.replacesExisting
                                : pending.replacesExisting && pending.expectedSessionId == recordIt->second.sessionId &&
                                      pending.expectedInstance == recordIt->second.instance;
    if (!consistent) {
        pendingOpens_.erase(pendingIt);
        return 1;
    }
    pendingOpens_.erase(pendingIt);
    const std::string name = pending.name.empty() ? nextDefaultName() : pending.name;
    if (attach && !session->attachOutput(channel, openResponse)) return 2;
    Record& record = sessions_[ticket.sessionId];
    record.sessionId = ticket.sessionId;
    record.name = name;
    record.shell = session->shell();
    record.lastActivityMs = session->lastActivityMs();
    record.createdAtMs = nowMs();
    record.instance = ticket.serial;
    record.session = std::move(session);
    record.attachedChannel = attach ? channel : 0;
    pendingRenames_.erase(ticket.sessionId);
    return 0;
}

TerminalSession* TerminalSessionRegistry::find(uint32_t sessionId) const {
    const auto it = sessions_.find(sessionId);
    return it == sessions_.end() ? nullptr : it->second.session.get();
}

std::optional<uint32_t> TerminalSessionRegistry::attachedChannel(uint32_t sessionId) const {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || !it->second.session || it->second.attachedChannel == 0) return std::nullopt;
    return it->second.attachedChannel;
}

std::pair<bool, bool> TerminalSessionRegistry::attachChannel(uint32_t sessionId, uint32_t channel, int cols, int rows,
                                                             const std::string& openResponse) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || !it->second.session) throw std::out_of_range("terminal session not found");
    Record& record = it->second;
    const bool replacedOther = record.attachedChannel != 0 && record.attachedChannel != channel;
    if (!record.session->attachOutput(channel, openResponse)) return {replacedOther, false};
    record.session->resizeFromController(cols, rows);
    record.attachedChannel = channel;
    return {replacedOther, true};
}

void TerminalSessionRegistry::detachChannel(uint32_t sessionId, uint32_t channel) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || !it->second.session || it->second.attachedChannel != channel) return;
    it->second.attachedChannel = 0;
    it->second.session->detachOutput(channel);
}

size_t TerminalSessionRegistry::detachChannelEverywhere(uint32_t channel) {
    if (channel == 0) return 0;
    size_t count = 0;
    for (auto& [id, record] : sessions_) {
        if (record.session && record.attachedChannel == channel) {
            record.attachedChannel = 0;
            record.session->detachOutput(channel);
            ++count;
        }
    }
    return count;
}

std::unique_ptr<TerminalSession> TerminalSessionRegistry::detachRecordSession(Record& record) {
    if (!record.session) return nullptr;
    record.session->markStopping();
    record.shell = record.session->shell();
    record.lastActivityMs = record.session->lastActivityMs();
    record.attachedChannel = 0;
    return std::move(record.session);
}

std::unique_ptr<TerminalSession> TerminalSessionRegistry::takeSession(const OpenTicket& ticket) {
    const auto it = sessions_.find(ticket.sessionId);
    if (it == sessions_.end() || it->second.instance != ticket.serial) return nullptr;
    return detachRecordSession(it->second);
}

std::unique_ptr<TerminalSession> TerminalSessionRegistry::takeSessionIf(uint32_t sessionId,
                                                                       const TerminalSession* expected) {
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end() || expected == nullptr || it->second.session.get() != expected) return nullptr;
    return detachRecordSession(it->second);
}

std::pair<bool, std::unique_ptr<TerminalSession>> TerminalSessionRegistry::removeSession(uint32_t sessionId) {
    pendingRenames_.erase(sessionId);
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return {false, nullptr};
    std::unique_ptr<TerminalSession> session = std::move(it->second.session);
    if (session) session->markStopping();
    sessions_.erase(it);
    return {true, std::move(session)};
}

bool TerminalSessionRegistry::renameSession(uint32_t sessionId, const std::string& newName) {
    const DisplayNameResult normalised = normalizeSessionDisplayName(newName);
    const auto it = sessions_.find(sessionId);
    if (!std::holds_alternative<std::string>(normalised) || it == sessions_.end() || !it->second.session) return false;
    const std::string& name = std::get<std::string>(normalised);
    for (const auto& [id, record] : sessions_) {
        if (id != sessionId && record.name == name) return false;
    }
    it->second.name = name;
    return true;
}

void TerminalSessionRegistry::closeAll() {
    for (auto& [id, record] : sessions_) {
        if (record.session) record.session->close();
    }
    sessions_.clear();
    pendingOpens_.clear();
    pendingRenames_.clear();
}

std::variant<RenameTicket, RenameBeginError> TerminalSessionRegistry::beginRename(uint32_t sessionId,
                                                                                 const std::string& newName) {
    const DisplayNameResult normalised = normalizeSessionDisplayName(newName);
    if (!std::holds_alternative<std::string>(normalised)) return RenameBeginError::InvalidName;
    const std::string& name = std::get<std::string>(normalised);
    const auto it = sessions_.find(sessionId);
    if (it == sessions_.end()) return RenameBeginError::NotFound;
    if (!it->second.session) return RenameBeginError::SessionEnded;
    if (pendingRenames_.count(sessionId) != 0) return RenameBeginError::InProgress;
    if (it->second.name == name) return RenameBeginError::Unchanged;
    if (nameTaken(name, sessionId)) return RenameBeginError::NameConflict;
    const PendingRename pending{it->second.instance, nextSerial_++, name};
    pendingRenames_[sessionId] = pending;
    return RenameTicket{sessionId, pending.instance, pending.serial, name};
}

RenameCommitResult TerminalSessionRegistry::commitRename(const RenameTicket& ticket) {
    const auto recordIt = sessions_.find(ticket.sessionId);
    if (recordIt == sessions_.end()) return RenameCommitResult::NotFound;
    const auto pendingIt = pendingRenames_.find(ticket.sessionId);
    if (pendingIt == pendingRenames_.end() || pendingIt->second.serial != ticket.serial ||
        pendingIt->second.instance != ticket.instance) {
        return RenameCommitResult::Stale;
    }
    const PendingRename pending = pendingIt->second;
    pendingRenames_.erase(pendingIt);
    Record& record = recordIt->second;
    if (!record.session) return RenameCommitResult::SessionEnded;
    if (ticket.instance != record.instance) return RenameCommitResult::Stale;
    record.name = pending.newName;
    return RenameCommitResult::Applied;
}

bool TerminalSessionRegistry::cancelRename(const RenameTicket& ticket) {
    const auto it = pendingRenames_.find(ticket.sessionId);
    if (it == pendingRenames_.end() || it->second.serial != ticket.serial || it->second.instance != ticket.instance) {
        return false;
    }
    pendingRenames_.erase(it);
    return true;
}

std::vector<TerminalSessionInfo> TerminalSessionRegistry::snapshot() const {
    std::vector<TerminalSessionInfo> list;
    for (const auto& [id, record] : sessions_) {
        TerminalSessionInfo info;
        info.sessionId = id;
        info.name = record.name;
        info.exited = record.session == nullptr;
        info.outputAttached = record.session && record.session->isOutputAttached();
        info.shell = record.session ? record.session->shell() : record.shell;
        info.lastActivityMs = record.session ? record.session->lastActivityMs() : record.lastActivityMs;
        info.createdAtMs = record.createdAtMs;
        list.push_back(std::move(info));
    }
    std::sort(list.begin(), list.end(), [](const TerminalSessionInfo& a, const TerminalSessionInfo& b) {
        if (a.createdAtMs != b.createdAtMs) return a.createdAtMs > b.createdAtMs;
        return a.sessionId > b.sessionId;
    });
    return list;
}

std::optional<uint32_t> TerminalSessionRegistry::findIdByName(const std::string& name, bool liveOnly) const {
    for (const TerminalSessionInfo& info : snapshot()) {
        if (liveOnly && info.exited) continue;
        if (info.name == name) return info.sessionId;
    }
    return std::nullopt;
}

std::string TerminalSessionRegistry::nextDefaultName() const {
    for (uint64_t n = 1;; ++n) {
        const std::string candidate = "session" + std::to_string(n);
        // 0xFFFFFFFF is never a session id, so no entry is exempt.
        if (!nameTaken(candidate, 0xFFFFFFFFu)) return candidate;
    }
}

}  // namespace host::business::terminal
