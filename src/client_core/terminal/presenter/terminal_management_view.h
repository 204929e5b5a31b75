#pragma once

// What the terminal management window shows, as its presenter hands it
// over: one complete state record per render, plus prompts and actions.
// Implemented by the client's terminal window; called on the main thread.

#include <cstdint>
#include <string>
#include <vector>

namespace terminal_management {

enum class TerminalManagementPage : int32_t {
    PageConnecting = 0,
    PagePreparing = 1,
    PageLocked = 2,
    PageUnlock = 3,
    PageLocalLogin = 4,
    PageComponentUnavailable = 5,
    PageLoading = 6,
    PageSessions = 7,
    PageCheckFailed = 8,
    PageConnectionFailed = 9,
};

enum class TerminalLinkStatus : int32_t { LinkConnecting = 0, LinkConnected = 1, LinkFailed = 2 };

struct TerminalSessionViewItem {
    uint32_t session_id = 0;
    std::string name;
    std::string shell;
    uint64_t last_active_ms = 0;
    uint64_t created_at_ms = 0;

    bool operator==(const TerminalSessionViewItem&) const = default;
};

struct TerminalManagementViewState {
    std::wstring device_name;  // empty: the window shows its placeholder
    TerminalManagementPage page = TerminalManagementPage::PageConnecting;
    TerminalLinkStatus link_status = TerminalLinkStatus::LinkConnecting;
    std::vector<TerminalSessionViewItem> sessions;  // live sessions, newest first
};

class ITerminalManagementView {
public:
    virtual ~ITerminalManagementView() = default;
    virtual void showState(const TerminalManagementViewState& state) = 0;
    // 0 opens a new session.
    virtual void openTerminal(uint32_t sessionId) = 0;
    virtual void sessionKilled(uint32_t sessionId) = 0;
    virtual void showRenameDialog(uint32_t sessionId, const std::string& currentName) = 0;
    // 0 empty, 1 longer than 40 characters, 2 control or forbidden
    // characters, 3 name taken, other values: failed.
    virtual void showRenameError(int32_t reason) = 0;
    virtual void closeRenameDialog() = 0;
    virtual void showKillConfirmation(uint32_t sessionId, const std::string& name) = 0;
    virtual void showUnlockError(bool wrongPassword) = 0;
    virtual void showUnlockLockedOut() = 0;
    virtual void showSessionLimitReached() = 0;
    virtual void showConnectionFailed() = 0;
    virtual void openRemoteControl() = 0;
    virtual void openHelp() = 0;
};

}  // namespace terminal_management
