#pragma once

// Runs the terminal management window of one remote device: brings the
// device's terminal connection up through its TerminalManagementModel,
// walks the user through the environment check and a desktop unlock where
// the device needs one, keeps the device's live sessions on screen and
// carries out the user's actions on them. New sessions are created through
// a queue, one at a time: the window opens a terminal on session 0, and the
// creation completes when a list shows a live session that was not there
// before (or is dropped after 30 s).
//
// Threading: main thread only. The creation time-out is a main-thread task
// guarded by a lifetime token that start, stop and shutdown renew or drop.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_core/terminal/model/terminal_management_model.h"
#include "client_core/terminal/presenter/terminal_management_view.h"
#include "utils/thread_runtime/weak_callback.h"

namespace terminal_management {

class TerminalManagementPresenter {
public:
    using PostTask = TerminalManagementModel::PostTask;
    using DeviceNameLookup = std::function<std::wstring(const std::string&)>;

    static constexpr uint32_t kCreateTimeoutMs = 30000;
    static constexpr std::size_t kMaxSessions = 1024;

    // The client core's registry, main thread and my-device model.
    explicit TerminalManagementPresenter(const std::string& deviceId);
    TerminalManagementPresenter(std::unique_ptr<TerminalManagementModel> model, PostTask post,
                                DeviceNameLookup deviceName);
    ~TerminalManagementPresenter();
    TerminalManagementPresenter(const TerminalManagementPresenter&) = delete;
    TerminalManagementPresenter& operator=(const TerminalManagementPresenter&) = delete;

    void setView(ITerminalManagementView* view);
    void start();
    void stop();
    void shutdown();

    void createSession();
    void openSession(uint32_t sessionId);
    void requestRename(uint32_t sessionId);
    void renameSession(uint32_t sessionId, const std::string& name);
    void requestKill(uint32_t sessionId);
    void killSession(uint32_t sessionId);
    void unlock(const std::string& password);
    void retry();
    void openRemoteControl();
    void openHelp();

    uint64_t pendingCreations() const { return pendingCreations_; }
    bool creationInFlight() const { return creationInFlight_; }

private:
    void subscribe();
    void unsubscribe();
    void render();
    void setPage(TerminalManagementPage page);
    void resetCreations();
    void failConnection();
    void failFirstList();
    void showConnectionFailedOnce();
    void reloadSessions(bool forced);
    void startNextCreateSession();
    void onCreateTimeout(uint64_t generation);
    std::vector<uint32_t> liveSessionIds() const;
    const TerminalSessionInfo* findSession(uint32_t sessionId, bool liveOnly) const;

    void onConnectionReady();
    void onEnvironmentResult(const TerminalEnvironmentResult& result);
    void onSessionsChanged();
    void onSessionList(const TerminalSessionListEvent& event);
    void onUnlockResult(const TerminalUnlockResult& result);
    void onRenameResult(const TerminalRenameEvent& event);
    void onKillResult(const TerminalKillEvent& event);
    void onConnectionClosed(const TerminalClosedEvent& event);

    ITerminalManagementView* view_ = nullptr;
    std::unique_ptr<TerminalManagementModel> model_;
    PostTask post_;
    DeviceNameLookup deviceName_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    TerminalManagementPage page_ = TerminalManagementPage::PageConnecting;
    TerminalLinkStatus linkStatus_ = TerminalLinkStatus::LinkConnecting;
    bool subscribed_ = false;
    bool sessionsLoaded_ = false;
    bool environmentReady_ = false;
    bool failureNoticeShown_ = false;
    uint64_t pendingCreations_ = 0;
    bool creationInFlight_ = false;
    uint64_t creationGeneration_ = 0;
    std::vector<uint32_t> creationSnapshot_;
    // The session of the rename dialog shown last; the device's answer to a
    // rename of another session is not that dialog's.
    uint32_t renameDialogSession_ = 0;
};

}  // namespace terminal_management
