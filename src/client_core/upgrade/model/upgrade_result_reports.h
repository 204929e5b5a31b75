#pragma once

// What became of the installations this machine underwent, told to the two
// parties that wait for it, from the root-owned result files of the tasks:
//
// - The result notice: the controlling device that was connected when an
//   installation was requested ("pending controller", kept in prepared.ini
//   across restarts) is sent the "terminal_upgrade" notice once the server's
//   room exists and the task has a final result. Tried every 500 ms while
//   there is a controller to tell and the server connection is up, and once
//   at each room creation.
// - The local result: the task that the last start left pending (the
//   "local_result" group) is consumed once it has a final result, or its
//   process has ended without one, and the user is shown the result card.
//   Tried every 1000 ms while the main window exists.
//
// Threading: GUI thread only (Qt timers).

#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "client_core/upgrade/model/upgrade_state_store.h"

namespace client_core::upgrade {

class UpgradeResultReports {
public:
    struct Options {
        std::filesystem::path workDirectory;  // holds prepared.ini
        std::filesystem::path resultDirectory = "/run/orvo-upgrade";
    };
    // Who sends the notice: the signed-in user and this machine.
    struct Identity {
        std::string userId;
        std::string deviceId;
    };
    struct Hooks {
        // Empty while there is no sign-in model: the notice waits.
        std::function<std::optional<Identity>()> identity;
        // Whether the main window still exists: the local result waits for it.
        std::function<bool()> mainWindowAlive;
        // The notification centre's result card: success, text, version.
        std::function<void(bool, const std::string&, const std::string&)> showResultCard;
    };
    static constexpr int kNoticeIntervalMs = 500;
    static constexpr int kLocalResultIntervalMs = 1000;
    static constexpr int kFirstLocalResultDelayMs = 100;

    UpgradeResultReports(Options options, Hooks hooks);
    ~UpgradeResultReports();
    UpgradeResultReports(const UpgradeResultReports&) = delete;
    UpgradeResultReports& operator=(const UpgradeResultReports&) = delete;

    // Result notice. The controller is restored from prepared.ini at
    // construction; an accepted installation replaces it.
    const LastControllerRecord& pendingController() const { return pendingController_; }
    void setPendingController(const LastControllerRecord& controller);
    void onRoomCreated();
    void onConnectionClosed();
    void dispatchResultNotice();
    bool isNoticeTimerActive() const { return noticeTimer_.isActive(); }

    // Local result: runs while a main window is set (once soon, then on the
    // timer).
    void setMainWindowPresent(bool present);
    void consumeLocalResult();
    // True while prepared.ini names a pending local task.
    bool hasPendingLocalResult() const;

private:
    Options options_;
    Hooks hooks_;
    LastControllerRecord pendingController_;
    bool roomReady_ = false;
    QTimer noticeTimer_;
    QTimer localResultTimer_;
};

}  // namespace client_core::upgrade
