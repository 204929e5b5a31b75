/*
 * Starts an upgrade by itself once the computer has been left alone long enough. A chain of
 * delayed main-thread tasks asks the host for a candidate and the idle conditions; if they fit,
 * the host runs a preflight, and its answer leads to the start. As that answer may come much
 * later, the conditions are all read again before the start. The pending flag, the generation
 * number and the lifetime guard together keep a stale or cancelled answer from starting anything.
 */
#include "client_core/upgrade/model/idle_upgrade_model.h"

#include <algorithm>

#include "client_core/config/preference_facades.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "Client.Upgrade";
constexpr int64_t kTestTickMs = 60000;
constexpr int64_t kIdleTickMs = 300000;
constexpr int64_t kMinTickMs = 1000;
constexpr int64_t kMaxTickMs = 900000;

int currentLocalHour() {
    // If the local time cannot be read, hour 12 lies outside the night hours and so selects the
    // longer wait.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    return ::localtime_r(&now, &local) ? local.tm_hour : 12;
}

}  // namespace

int64_t requiredIdleSeconds(bool testEnvironment, int localHour) {
    if (testEnvironment) return 60;
    // From 00:00 to 04:59 the wait is 15 minutes, otherwise 30.
    return localHour >= 0 && localHour <= 4 ? 900 : 1800;
}

bool isIdleEligibleUpdateType(const std::string& updateType, bool autoUpdate) {
    // A forced update ignores the user's autoUpdate setting; the other two types need it.
    if (updateType == "UpdateForce") return true;
    return autoUpdate && (updateType == "UpdateDaily" || updateType == "UpdateRemind");
}

bool idleConditionsMet(const IdleConditions& c, int64_t requiredSeconds) {
    // A negative idle time fails here, as requiredIdleSeconds gives at least 60.
    return c.backgroundOk && c.inputIdleSeconds >= requiredSeconds && !c.controlled && !c.lowBattery;
}

int64_t idleTickDelayMs(bool testEnvironment, bool hasHost, int64_t requiredSeconds, int64_t idleSeconds) {
    if (testEnvironment) return kTestTickMs;
    // The idle time may already suffice while another condition blocks, so the next look comes
    // after a fixed five minutes.
    if (!hasHost || requiredSeconds - idleSeconds <= 0) return kIdleTickMs;
    // Aims at the earliest moment the threshold can be reached: 1800 required and 1500 idle gives
    // 300000 ms. With 0 idle, 1800000 ms is cut to 900000.
    return std::clamp((requiredSeconds - idleSeconds) * 1000, kMinTickMs, kMaxTickMs);
}

IdleUpgradeModel::Options IdleUpgradeModel::defaultOptions() {
    // Read once per process, whereas the hour is passed as a function and read anew for each
    // decision.
    static const bool testEnvironment = config::isReportTestEnvironment();
    return Options{testEnvironment, currentLocalHour};
}

IdleUpgradeModel::IdleUpgradeModel(std::unique_ptr<IIdleUpgradeHost> host, Options options)
    : host_(std::move(host)), options_(std::move(options)), lifetime_(utils::thread_runtime::makeWeakCallbackSource()) {
    // requiredNow() calls this without a check, and an empty std::function would throw.
    if (!options_.localHour) options_.localHour = currentLocalHour;
}

IdleUpgradeModel::~IdleUpgradeModel() {
    stop();
    // stop() returns early when nothing is running, so the guards are invalidated here in any
    // case.
    lifetime_->invalidate();
}

int64_t IdleUpgradeModel::requiredNow() const {
    return requiredIdleSeconds(options_.testEnvironment, options_.localHour());
}

void IdleUpgradeModel::start() {
    // A second call would otherwise begin a second chain of ticks.
    if (started_) return;
    started_ = true;
    ORVO_LOG_INFO(kTag) << "idle_upgrade_monitor result=started interval_min=15";
    scheduleNextTick();
}

void IdleUpgradeModel::stop() {
    // prepareTrigger() does not look at started_, so a preflight can be pending without a running
    // monitor.
    if (!started_ && !triggerPending_) return;
    started_ = triggerPending_ = false;
    ++generation_;
    lifetime_->renew();  // every pending tick and preflight answer is dropped
    // Comes after the state is cleared, so an answer given from inside this call is already
    // ignored.
    if (host_) host_->cancelPreflight();
    ORVO_LOG_INFO(kTag) << "idle_upgrade_monitor result=stopped";
}

void IdleUpgradeModel::scheduleNextTick() {
    const int64_t delay = idleTickDelayMs(options_.testEnvironment, host_ != nullptr, requiredNow(),
                                          host_ ? host_->inputIdleSeconds() : 0);
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    // Each task runs one check and posts its successor, so the delay follows the latest idle time.
    // started_ is tested after the check because the host calls in it may lead to stop().
    core->postMainThreadTask(utils::thread_runtime::makeGuardedTask(lifetime_->makeGuard(),
                                                                    [this] {
                                                                        checkIdleUpgrade();
                                                                        if (started_) scheduleNextTick();
                                                                    }),
                             static_cast<uint32_t>(delay));
}

void IdleUpgradeModel::checkIdleUpgrade() {
    if (!host_) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_check result=skipped reason=host_unavailable";
        return;
    }
    const IdleUpgradeCandidate candidate = host_->idleCandidate();
    if (candidate.version.empty() || !host_->isReadyForIdleUpgrade(candidate.version) ||
        !isIdleEligibleUpdateType(candidate.updateType, candidate.autoUpdate) ||
        !idleConditionsMet(host_->idleConditions(), requiredNow())) {
        return;
    }
    prepareTrigger(candidate.version);
}

void IdleUpgradeModel::prepareTrigger(const std::string& version) {
    // One preflight at a time: ticks that fall due while an answer is outstanding do nothing here.
    if (!host_ || triggerPending_) return;
    if (!host_->isReadyForIdleUpgrade(version)) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_trigger result=dropped reason=eligibility_changed version=" << version;
        return;
    }
    if (host_->isUpgradeBusy()) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_trigger result=skipped reason=upgrade_running version=" << version;
        return;
    }
    // Set before the call: a host that answers inside runPreflight is
    // handled like one that answers later.
    triggerPending_ = true;
    const uint64_t generation = ++generation_;
    auto guard = lifetime_->makeGuard();
    host_->runPreflight(version, [this, guard, version, generation](bool passed) {
        // Must come first: the model may be gone by now, and the guard is a captured copy that can
        // be tested without touching `this`.
        if (!utils::thread_runtime::isGuardAlive(guard)) return;
        onPreflightFinished(version, generation, passed);
    });
}

void IdleUpgradeModel::onPreflightFinished(const std::string& version, uint64_t generation, bool passed) {
    // Example: a trigger gets generation 1, stop() makes it 2 and a new trigger 3. A late answer
    // carrying 1 is dropped although a trigger is pending again.
    if (!triggerPending_ || generation != generation_) return;
    // Cleared before the checks, so whichever of them refuses, a later tick can try again.
    triggerPending_ = false;
    if (!passed) {
        ORVO_LOG_INFO(kTag) << "idle_upgrade_trigger result=deferred reason=preflight_blocked version=" << version;
        return;
    }
    const IdleUpgradeCandidate candidate = host_->idleCandidate();
    // The preflight vouches only for the version it was given; a newer candidate needs its own.
    if (candidate.version != version || !isIdleEligibleUpdateType(candidate.updateType, candidate.autoUpdate)) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_trigger result=dropped reason=state_changed version=" << version;
        return;
    }
    if (!idleConditionsMet(host_->idleConditions(), requiredNow())) {
        ORVO_LOG_INFO(kTag) << "idle_upgrade_trigger result=deferred reason=idle_environment_changed version="
                            << version;
        return;
    }
    if (!host_->isReadyForIdleUpgrade(version)) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_trigger result=dropped reason=eligibility_changed version=" << version;
        return;
    }
    // Another upgrade may have begun while the preflight ran, so the test made in prepareTrigger()
    // is repeated right before the start.
    if (host_->isUpgradeBusy()) {
        ORVO_LOG_WARN(kTag) << "idle_upgrade_trigger result=skipped reason=upgrade_running version=" << version;
        return;
    }
    ORVO_LOG_INFO(kTag) << "idle_upgrade_trigger result=started version=" << version;
    host_->startIdleUpgrade(version);
}

}  // namespace client_core::upgrade
