#pragma once

// The state machine of the client's self-upgrade: when to ask the backend
// for a newer package, which package is the install candidate, when to
// prepare (download and verify) it, when to install it, and what to tell
// the user. Everything outside the state machine (packages, the upgrade
// program, dialogs, idle measurements) goes through IUpgradeFlowHost.
//
// Threading: GUI thread only. Delayed work is posted to the client core's
// main thread with the presenter's lifetime and the serial of its time, so
// work that outlived its reason does nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client_core/upgrade/model/idle_upgrade_model.h"
#include "client_core/upgrade/model/upgrade_check_model.h"
#include "client_core/upgrade/model/upgrade_flow_host.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::upgrade {

enum class UpgradePhase : int32_t {
    Idle = 0,
    Querying = 1,
    ForcedPrompt = 2,
    Preparing = 3,
    Ready = 4,
    StartupInstall = 5,
    AwaitingRemoteInstall = 6,
    Installing = 7,
};

// `md5` 32 hexadecimal digits once trimmed, a URL, a version of 3 or 4 parts.
bool isValidPackage(const UpgradeCheckInfo& info);
bool isForcedUpdate(const UpgradeCheckInfo& info);
// `other` when it is a valid version and beats `current` (or `current` does
// not count or is no version); else `current`.
std::string newerVersion(const std::string& current, bool currentCounts, const std::string& other, bool considerOther);
UpgradePromptViewData makeStartupPromptViewData(const std::string& version, const std::vector<std::string>& changeLogs);
// The update type of a release push's extra text; 1 when unreadable.
int32_t releaseTriggerUpdateType(const std::string& extra);

class UpgradePresenter : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Both outlive the presenter.
    UpgradePresenter(UpgradeCheckModel* checkModel, IUpgradeFlowHost* host);
    ~UpgradePresenter();
    UpgradePresenter(const UpgradePresenter&) = delete;
    UpgradePresenter& operator=(const UpgradePresenter&) = delete;

    void start(bool autoRun, bool afterUpgrade);
    void checkUpdate(int32_t reason);
    void checkUpdate(UpgradeCheckModel::Callback callback, int32_t reason, bool manual);
    void onReleaseTrigger(const std::string& extra);
    void onStartupPromptAnswered(bool accepted);
    void requestInstallIntent(const std::string& version, const UpgradeExecutionRequest& request);
    void requestInstall(bool immediate, const UpgradeExecutionRequest& request);
    void onPreparationFinished(const UpgradeCheckInfo& package, bool success);
    void onPreparationFinished(bool success) { onPreparationFinished(candidate_, success); }
    void onInstallationReady();
    void onInstallationFinished(bool success);
    void onExecutionEvent(int32_t event, bool preparation);
    void onControlledStateResponse(bool controlled);
    void enableIdleUpgrade();
    bool isStartupCompleted() const { return startupCompleted_; }
    bool isMainWindowDeferred() const { return deferMainWindow_; }

    UpgradePhase phase() const { return phase_; }
    const UpgradeCheckInfo& candidate() const { return candidate_; }
    const UpgradeExecutionRequest& request() const { return request_; }
    IdleUpgradeModel* idleModel() const { return idleModel_.get(); }

private:
    class IdleHost;

    void completeStartup();
    void onCheckResult(int32_t reason, const UpgradeCheckInfo& result);
    void resumePendingReleaseTrigger();
    bool selectPreparedStartup(const std::string& version, bool autoRun);
    void installCandidate();
    void startPreparation();
    void publishReadyVersion();
    void failInstallation();
    void runScheduledStartupInstall(const std::string& version);
    void setPhase(UpgradePhase phase) { phase_ = phase; }
    bool hasPrepared(const std::string& version) const;
    void postDelayed(std::function<void()> task, uint32_t delayMs);

    UpgradeCheckModel* checkModel_;
    IUpgradeFlowHost* host_;
    UpgradePhase phase_ = UpgradePhase::Idle;
    UpgradeCheckInfo candidate_;
    UpgradeExecutionRequest request_;
    std::optional<int32_t> pendingReleaseTrigger_;
    std::unique_ptr<IdleUpgradeModel> idleModel_;
    bool immediate_ = false;
    bool startupPending_ = false;
    bool startupCompleted_ = false;
    bool deferMainWindow_ = false;
    bool autoRun_ = false;
    bool installReadyNotified_ = false;
    uint64_t remoteWaitSerial_ = 0;
    uint64_t querySerial_ = 0;
};

}  // namespace client_core::upgrade
