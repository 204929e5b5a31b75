#pragma once

// The records and call-outs of the upgrade flow: why an execution runs, what
// the start-up prompt shows, what the flow asks of its host (the upgrade
// coordinator: packages, the upgrade program, dialogs, idle measurements)
// and what the idle upgrade monitor asks of its host.
//
// Threading: every operation is called on the GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client_core/upgrade/model/upgrade_check_model.h"

namespace client_core::upgrade {

enum class UpgradeRequestSource : int32_t { Manual = 0, Remote = 1, Automatic = 2 };

struct UpgradeExecutionRequest {
    UpgradeRequestSource source = UpgradeRequestSource::Manual;
    bool quiet = false;  // no user interaction wanted
    std::string clickSource;

    bool operator==(const UpgradeExecutionRequest&) const = default;
};

struct UpgradePromptViewData {
    int32_t entry = 0;  // 0: the application's start page
    std::string clickSource;
    std::string version;
    std::string displayVersion;  // the first three parts of `version`
    std::vector<std::string> changeLogs;
};

struct IdleConditions {
    bool backgroundOk = false;      // no visible, unminimised top-level window
    int64_t inputIdleSeconds = -1;  // -1: cannot be measured
    bool controlled = true;         // true also when it cannot be told
    bool lowBattery = false;        // discharging below 20 %, or unreadable
};

struct IdleUpgradeCandidate {
    std::string version;  // empty: nothing to install
    std::string updateType;
    bool autoUpdate = false;
};

class IUpgradeFlowHost {
public:
    virtual ~IUpgradeFlowHost() = default;
    virtual std::optional<UpgradeCheckInfo> findPreparedPackage(const std::string& version) = 0;
    virtual std::optional<UpgradeCheckInfo> findNewestPreparedPackage() = 0;
    virtual bool isExecutionRunning() = 0;
    // 0 not started, 1 started (or the running one taken over), 2 the host
    // went straight on to installing.
    virtual int32_t startPreparation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request,
                                     bool takeOver) = 0;
    virtual bool startInstallation(const UpgradeCheckInfo& candidate, const UpgradeExecutionRequest& request) = 0;
    virtual bool isAutomaticInstallAllowed(const std::string& version) = 0;
    virtual bool isRemoteInstallReady() = 0;
    virtual bool endsStartupOnHandover() = 0;
    virtual int32_t readyNoticeDelayMs() = 0;
    // Empty: withdraw the offer.
    virtual void announceReadyVersion(const std::string& version) = 0;
    virtual bool confirmInstall(const std::string& version) = 0;
    virtual void showStartupUpgradePrompt(const UpgradePromptViewData& data) = 0;
    virtual void finishStartup(bool proceed) = 0;
    virtual void showUpgradeFailure(bool atStartup) = 0;
    virtual IdleConditions idleConditions() = 0;
    virtual int64_t inputIdleSeconds() = 0;
    // Calls `done` once, possibly before returning.
    virtual void runPreflight(const std::string& version, std::function<void(bool)> done) = 0;
    virtual void cancelPreflight() = 0;
};

class IIdleUpgradeHost {
public:
    virtual ~IIdleUpgradeHost() = default;
    virtual IdleUpgradeCandidate idleCandidate() = 0;
    virtual int64_t inputIdleSeconds() = 0;
    virtual bool isReadyForIdleUpgrade(const std::string& version) = 0;
    virtual IdleConditions idleConditions() = 0;
    virtual bool isUpgradeBusy() = 0;
    virtual void runPreflight(const std::string& version, std::function<void(bool)> done) = 0;
    virtual void cancelPreflight() = 0;
    virtual void startIdleUpgrade(const std::string& version) = 0;
};

}  // namespace client_core::upgrade
