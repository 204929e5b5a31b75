#pragma once

// Installs a prepared upgrade without asking while nobody uses the machine:
// wakes on a timer (sooner the closer the machine is to idle enough), asks
// its host for a candidate, whether it may be installed automatically and
// whether the machine is idle, then asks for a preflight and starts the
// upgrade. The host decides what a candidate is and measures idleness.
//
// Threading: GUI thread only; ticks are posted to the client core's main
// thread and die with stop() or the model.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "client_core/upgrade/model/upgrade_flow_host.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::upgrade {

// 60 s in the test environment; else 900 s from 00:00 to 04:59 local time
// and 1800 s otherwise.
int64_t requiredIdleSeconds(bool testEnvironment, int localHour);
bool isIdleEligibleUpdateType(const std::string& updateType, bool autoUpdate);
bool idleConditionsMet(const IdleConditions& conditions, int64_t requiredSeconds);
// Delay of the next tick; `idleSeconds` < 0 when there is no host reading.
int64_t idleTickDelayMs(bool testEnvironment, bool hasHost, int64_t requiredSeconds, int64_t idleSeconds);

class IdleUpgradeModel {
public:
    struct Options {
        bool testEnvironment = false;
        std::function<int()> localHour;  // the current local hour, 0..23
    };
    static Options defaultOptions();

    explicit IdleUpgradeModel(std::unique_ptr<IIdleUpgradeHost> host, Options options = defaultOptions());
    ~IdleUpgradeModel();
    IdleUpgradeModel(const IdleUpgradeModel&) = delete;
    IdleUpgradeModel& operator=(const IdleUpgradeModel&) = delete;

    void start();
    void stop();
    bool isStarted() const { return started_; }
    // One tick's check (exposed for tests).
    void checkIdleUpgrade();

private:
    void scheduleNextTick();
    void prepareTrigger(const std::string& version);
    void onPreflightFinished(const std::string& version, uint64_t generation, bool passed);
    int64_t requiredNow() const;

    std::unique_ptr<IIdleUpgradeHost> host_;
    Options options_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
    bool started_ = false;
    bool triggerPending_ = false;
    uint64_t generation_ = 0;
};

}  // namespace client_core::upgrade
