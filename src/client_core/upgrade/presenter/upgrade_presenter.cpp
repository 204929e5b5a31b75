/*
 * Carries an upgrade from check through preparation to installation, with phase_ deciding which
 * calls take effect; most calls in an unfitting phase return silently. candidate_, request_ and
 * immediate_ are shared by the steps and must be set before the step that reads them. Results come
 * back through the on... methods, which move the phase on. Callbacks of queries and delayed tasks
 * compare a serial, phase or version first, so a stale one does nothing. A release trigger that
 * arrives in a busy phase waits in pendingReleaseTrigger_ until that phase ends.
 */
#include "client_core/upgrade/presenter/upgrade_presenter.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "utils/log/log.h"
#include "utils/string/digest.h"
#include "utils/string/json_utils.h"
#include "utils/string/version.h"

namespace client_core::upgrade {
namespace {

constexpr const char* kTag = "Client.Upgrade";
constexpr uint32_t kStartupInstallDelayMs = 1500;
constexpr uint32_t kRemoteReadyNoticeDelayMs = 1000;
constexpr uint32_t kRemoteInstallDelayMs = 12000;

std::string trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // For "  AB \n" first is 2 and the last non-blank is 3, so the length is 3 - 2 + 1 = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

int sourceNumber(const UpgradeExecutionRequest& request) { return static_cast<int>(request.source); }

const char* sourceName(UpgradeRequestSource source) {
    switch (source) {
        case UpgradeRequestSource::Remote:
            return "remote";
        case UpgradeRequestSource::Automatic:
            return "automatic";
        default:
            return "manual";
    }
}

// Without a client core or config store, automatic upgrade counts as off.
bool autoUpdateOn() {
    ClientCore* core = ClientCore::instance();
    return core && core->configStore() && core->configStore()->settingCenterPreferences().autoUpdate();
}

config::ConfigStore* configStore() {
    ClientCore* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

}  // namespace

// Blanks around the md5 are ignored for the test but stay in info; checkUpdate trims them before a
// result is used.
bool isValidPackage(const UpgradeCheckInfo& info) {
    const std::string md5 = trimmed(info.md5);
    return info.code >= 0 && !info.url.empty() && md5.size() == 32 &&
           md5.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos &&
           utils::string::isVersionString(info.version, true);
}

// Looser than isValidPackage: md5 and version are not looked at, so startPreparation still has to
// validate a package that was prompted for.
bool isForcedUpdate(const UpgradeCheckInfo& info) {
    return info.code >= 0 && !info.url.empty() && info.updateType == "UpdateForce";
}

// Gives other only if it is strictly newer, or if current does not count or is no version. With
// 2.0.0 and 2.1.0 the result is 2.1.0; with equal versions current stays. With currentCounts false
// even an older other wins.
std::string newerVersion(const std::string& current, bool currentCounts, const std::string& other, bool considerOther) {
    if (considerOther && utils::string::isVersionString(other, true) &&
        (!currentCounts || !utils::string::isVersionString(current, true) || compareVersions(current, other) < 0)) {
        return other;
    }
    return current;
}

// The display text is the first three non-empty parts: "2..1.0.5" gives "2", skips the empty part,
// then adds "1" and "0" for "2.1.0", and the loop stops before "5".
UpgradePromptViewData makeStartupPromptViewData(const std::string& version,
                                                const std::vector<std::string>& changeLogs) {
    std::string display;
    int parts = 0;
    size_t start = 0;
    while (start <= version.size() && parts < 3) {
        size_t dot = version.find('.', start);
        if (dot == std::string::npos) dot = version.size();
        if (dot > start) {
            display += (parts ? "." : "") + version.substr(start, dot - start);
            ++parts;
        }
        start = dot + 1;
    }
    return UpgradePromptViewData{0, "click_upgrade_app_start_page", version, display, changeLogs};
}

// Falls back to 1 for whatever is not an integer in int32_t range. {"updateType":2} gives 2, while
// "2" in quotes, 2.0 and 2147483648 all give 1. The fallback matters: callers treat 1 as a request
// to install immediately.
int32_t releaseTriggerUpdateType(const std::string& extra) {
    if (extra.empty()) return 1;
    nlohmann::json parsed;
    std::string error;
    if (!utils::json::parseObject(extra, parsed, error)) return 1;
    const auto member = parsed.find("updateType");
    if (member == parsed.end() || !member->is_number_integer()) return 1;
    // Large unsigned values need their own path: read as int64_t, 18446744073709551615 would turn
    // into -1 and pass the range check below.
    if (member->is_number_unsigned()) {
        const auto value = member->get<uint64_t>();
        return value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(value) : 1;
    }
    const auto value = member->get<int64_t>();
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 1;
    return static_cast<int32_t>(value);
}

// What the idle upgrade monitor asks of the presenter and its host.
class UpgradePresenter::IdleHost : public IIdleUpgradeHost {
public:
    explicit IdleHost(UpgradePresenter* presenter) : p_(presenter) {}
    // A preflight may still be running with a callback passed in by runPreflight, so it is
    // cancelled while the presenter and its host still exist.
    ~IdleHost() override { p_->host_->cancelPreflight(); }

    IdleUpgradeCandidate idleCandidate() override {
        IdleUpgradeCandidate candidate;
        if (const auto newest = p_->host_->findNewestPreparedPackage()) {
            // Until startup has completed the version stays empty, although the update type is
            // already filled in.
            if (p_->startupCompleted_) candidate.version = newest->version;
            candidate.updateType = newest->updateType;
        }
        candidate.autoUpdate = autoUpdateOn();
        return candidate;
    }
    int64_t inputIdleSeconds() override { return p_->host_->inputIdleSeconds(); }
    bool isReadyForIdleUpgrade(const std::string& version) override {
        return p_->startupCompleted_ && p_->hasPrepared(version) && p_->host_->isAutomaticInstallAllowed(version);
    }
    IdleConditions idleConditions() override { return p_->host_->idleConditions(); }
    bool isUpgradeBusy() override {
        // Ready is not busy: a prepared package is just what the idle upgrade wants to install.
        // The execution is asked separately because it can run without phase_ showing it.
        if (p_->phase_ != UpgradePhase::Idle && p_->phase_ != UpgradePhase::Ready) return true;
        return p_->host_->isExecutionRunning();
    }
    void runPreflight(const std::string& version, std::function<void(bool)> done) override {
        p_->host_->runPreflight(version, std::move(done));
    }
    void cancelPreflight() override { p_->host_->cancelPreflight(); }
    void startIdleUpgrade(const std::string& version) override {
        // Takes the same entry as other installation requests, so the phase is checked again at
        // this moment.
        p_->requestInstallIntent(version, {UpgradeRequestSource::Automatic, true, "idle_auto_ready_version"});
    }

private:
    UpgradePresenter* p_;
};

UpgradePresenter::UpgradePresenter(UpgradeCheckModel* checkModel, IUpgradeFlowHost* host)
    : checkModel_(checkModel), host_(host) {}

UpgradePresenter::~UpgradePresenter() {
    // Goes first, because destroying the idle model destroys IdleHost, whose destructor still uses
    // host_.
    idleModel_.reset();
    invalidateWeakCallbacks();
}

bool UpgradePresenter::hasPrepared(const std::string& version) const {
    return !version.empty() && host_->findPreparedPackage(version).has_value();
}

void UpgradePresenter::postDelayed(std::function<void()> task, uint32_t delayMs) {
    // Without a client core the task is dropped, so nothing may rely on a delayed step being
    // certain to run.
    if (ClientCore* core = ClientCore::instance()) core->postMainThreadTask(weakCallback(std::move(task)), delayMs);
}

// Takes one of three paths: after an upgrade startup just completes; a prepared package is
// selected and startup completes, with the installation left to onControlledStateResponse;
// otherwise an online check decides and startupPending_ stays true until its result is handled.
void UpgradePresenter::start(bool autoRun, bool afterUpgrade) {
    autoRun_ = autoRun;
    startupPending_ = true;
    deferMainWindow_ = false;
    ORVO_LOG_INFO(kTag) << "upgrade_startup stage=select auto_run=" << autoRun << " after_upgrade=" << afterUpgrade
                        << " auto_update_on=" << autoUpdateOn();
    if (afterUpgrade) {
        ORVO_LOG_INFO(kTag) << "upgrade_startup result=selected path=after_upgrade";
        completeStartup();
        return;
    }
    const auto newest = host_->findNewestPreparedPackage();
    if (newest && selectPreparedStartup(newest->version, autoRun)) {
        ORVO_LOG_INFO(kTag) << "upgrade_startup result=selected path=prepared version=" << newest->version
                            << " update_type=" << newest->updateType;
        completeStartup();
        return;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_startup result=selected path=online_check prepared_present=" << newest.has_value();
    checkUpdate(kCheckAtStartup);
}

void UpgradePresenter::completeStartup() {
    startupPending_ = false;
    startupCompleted_ = true;
    host_->finishStartup(true);
}

void UpgradePresenter::checkUpdate(int32_t reason) {
    if (phase_ != UpgradePhase::Idle && phase_ != UpgradePhase::Ready) return;
    // Makes the reply to any earlier query stale, since its callback compares the serial it
    // captured.
    const uint64_t serial = ++querySerial_;
    // A periodic check must not inherit the source or the immediate flag of an earlier request, or
    // a background result would install at once.
    if (reason == kCheckPeriodic) {
        request_ = {};
        immediate_ = false;
    }
    const bool running = host_->isExecutionRunning();
    setPhase(UpgradePhase::Querying);
    if (running) {
        // Retried while the upgrade program runs.
        postDelayed(
            [this, serial, reason] {
                if (serial != querySerial_ || phase_ != UpgradePhase::Querying) return;
                // Back to Idle first, because checkUpdate returns at once while the phase is
                // Querying.
                setPhase(UpgradePhase::Idle);
                if (pendingReleaseTrigger_) {
                    resumePendingReleaseTrigger();
                } else {
                    checkUpdate(reason);
                }
            },
            2000);
        return;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_query result=requested reason=" << reason << " immediate=" << immediate_
                        << " source=" << sourceNumber(request_);
    checkUpdate(
        [this, serial, reason](const UpgradeCheckInfo& result) {
            if (serial != querySerial_ || phase_ != UpgradePhase::Querying) return;
            setPhase(UpgradePhase::Idle);
            // A trigger queued during the query wins: this result is not acted on, and a new check
            // runs with the trigger's own request.
            if (pendingReleaseTrigger_) {
                resumePendingReleaseTrigger();
            } else {
                onCheckResult(reason, result);
            }
        },
        reason, false);
}

void UpgradePresenter::checkUpdate(UpgradeCheckModel::Callback callback, int32_t reason, bool manual) {
    if (!callback || !checkModel_) return;
    // Each successful result is stored before the callback sees it; a negative code leaves the
    // stored one untouched. The copy exists because the md5 is trimmed and the result is const.
    checkModel_->checkUpdate(weakCallback([callback = std::move(callback)](const UpgradeCheckInfo& result) {
                                 UpgradeCheckInfo copy = result;
                                 copy.md5 = trimmed(copy.md5);
                                 if (copy.code >= 0) storeLatestUpgradeInfo(copy);
                                 callback(copy);
                             }),
                             reason, manual);
}

void UpgradePresenter::onCheckResult(int32_t reason, const UpgradeCheckInfo& result) {
    const bool valid = isValidPackage(result);
    ORVO_LOG_INFO(kTag) << "upgrade_query result=received reason=" << reason << " code=" << result.code
                        << " package_valid=" << valid << " immediate=" << immediate_
                        << " startup_pending=" << startupPending_;
    if (startupPending_) {
        config::ConfigStore* config = configStore();
        // The check failed but a forced upgrade is on record, so startup is not completed and the
        // failure is shown as a startup failure.
        if (result.code < 0 && config && config->hasForcedUpgrade()) {
            host_->showUpgradeFailure(true);
            return;
        }
        // Only a start by hand is held up by the prompt. startupPending_ stays true, which
        // onStartupPromptAnswered requires.
        if (!autoRun_ && isForcedUpdate(result)) {
            candidate_ = result;
            setPhase(UpgradePhase::ForcedPrompt);
            host_->showStartupUpgradePrompt(makeStartupPromptViewData(result.version, result.changeLogs));
            return;
        }
        // Clears startupPending_, so a failure shown further down no longer counts as a startup
        // failure.
        completeStartup();
    }
    if (valid) {
        const auto newest = host_->findNewestPreparedPackage();
        // A prepared package replaces the result only when strictly newer. The extra inequality is
        // needed because newerVersion returns the current version on a tie, which would also equal
        // the prepared one.
        candidate_ = newest && newerVersion(result.version, true, newest->version, true) == newest->version &&
                             newest->version != result.version
                         ? *newest
                         : result;
        if (hasPrepared(candidate_.version)) {
            setPhase(UpgradePhase::Ready);
            if (immediate_) {
                // Passes a copy, as requestInstall takes a reference and assigns to request_
                // itself.
                requestInstall(true, UpgradeExecutionRequest(request_));
            } else {
                publishReadyVersion();
            }
        } else {
            startPreparation();
        }
        return;
    }
    // Without a valid package only an immediate request gets a message; a background check ends
    // silently.
    if (immediate_) {
        immediate_ = false;
        ORVO_LOG_WARN(kTag) << "upgrade_result result=failure_notice reason=no_valid_package code=" << result.code
                            << " query_reason=" << reason << " source=" << sourceNumber(request_);
        host_->showUpgradeFailure(startupPending_);
    }
}

void UpgradePresenter::onStartupPromptAnswered(bool accepted) {
    if (!startupPending_ ||
        (phase_ != UpgradePhase::Idle && phase_ != UpgradePhase::ForcedPrompt && phase_ != UpgradePhase::Ready)) {
        return;
    }
    // Declining ends startup with false and leaves the phase as it is.
    if (!accepted) {
        host_->finishStartup(false);
        return;
    }
    immediate_ = true;
    request_ = {UpgradeRequestSource::Manual, false, "click_upgrade_app_start_page"};
    // ForcedPrompt has to be left first, since requestInstall ignores calls in that phase.
    setPhase(UpgradePhase::Idle);
    if (hasPrepared(candidate_.version)) {
        setPhase(UpgradePhase::Ready);
        requestInstall(true, UpgradeExecutionRequest(request_));
    } else {
        startPreparation();
    }
}

void UpgradePresenter::onReleaseTrigger(const std::string& extra) {
    const int32_t type = releaseTriggerUpdateType(extra);
    ORVO_LOG_INFO(kTag) << "upgrade_release_trigger result=received extra_hash=" << utils::string::sha256Hex(extra)
                        << " update_type=" << type << " phase=" << static_cast<int>(phase_)
                        << " pending_present=" << pendingReleaseTrigger_.has_value();
    // StartupInstall is interruptible too: the installation has not been submitted yet, so the
    // trigger takes over and a fresh check picks the package.
    if (phase_ == UpgradePhase::Idle || phase_ == UpgradePhase::Ready || phase_ == UpgradePhase::StartupInstall) {
        deferMainWindow_ = false;
        // checkUpdate accepts only Idle and Ready, so without this step the trigger would be lost.
        if (phase_ == UpgradePhase::StartupInstall) setPhase(UpgradePhase::Ready);
        request_ = {UpgradeRequestSource::Remote, true, "acquire_update"};
        // Type 1 installs as soon as the package is prepared; other types prepare it and then
        // announce it.
        immediate_ = type == 1;
        checkUpdate(kCheckTriggered);
        return;
    }
    ORVO_LOG_INFO(kTag) << "upgrade_release_trigger result=queued update_type=" << type
                        << " replaced_pending=" << pendingReleaseTrigger_.has_value();
    // One slot, last one wins: if 3 and then 1 arrive during a preparation, only 1 is resumed.
    pendingReleaseTrigger_ = type;
}

// Called wherever a busy phase ends. Without a queued trigger it changes nothing, so callers need
// not ask first.
void UpgradePresenter::resumePendingReleaseTrigger() {
    if (!pendingReleaseTrigger_) return;
    const int32_t type = *pendingReleaseTrigger_;
    ORVO_LOG_INFO(kTag) << "upgrade_release_trigger result=resumed update_type=" << type;
    // Emptied before the new check; otherwise the reply would find the trigger still pending and
    // start yet another check.
    pendingReleaseTrigger_.reset();
    request_ = {UpgradeRequestSource::Remote, true, "acquire_update"};
    immediate_ = type == 1;
    setPhase(UpgradePhase::Idle);
    checkUpdate(kCheckTriggered);
}

// Entry for a request to install a given version. It filters by phase and source, finds the
// package for that version, then hands over to requestInstall as immediate.
void UpgradePresenter::requestInstallIntent(const std::string& version, const UpgradeExecutionRequest& request) {
    if (phase_ == UpgradePhase::ForcedPrompt || phase_ == UpgradePhase::Installing) return;
    if (request.source == UpgradeRequestSource::Automatic && phase_ != UpgradePhase::Idle &&
        phase_ != UpgradePhase::Ready) {
        return;
    }
    // While a remote installation waits for its delay, only a manual request may cut in.
    if (phase_ == UpgradePhase::AwaitingRemoteInstall && request.source != UpgradeRequestSource::Manual) return;
    // The same request repeated during its own immediate preparation is ignored, so the
    // preparation is not started twice.
    if (phase_ == UpgradePhase::Preparing && immediate_ && version == candidate_.version &&
        request.source == request_.source && request.quiet == request_.quiet) {
        return;
    }
    // The wanted version is already being prepared. The phase stays Preparing, and requestInstall
    // calls the host again with the new request and the immediate flag: a background preparation
    // of 2.1.0 thus becomes one that installs.
    const bool takeover = phase_ == UpgradePhase::Preparing && version == candidate_.version;
    // Voids the timers of a remote wait, and the next line voids the reply of a running query;
    // either could otherwise act on the new candidate.
    ++remoteWaitSerial_;
    ++querySerial_;
    // Package data is sought in order: a prepared package, the current candidate if it is valid
    // for this version, then the latest stored check result.
    if (auto prepared = host_->findPreparedPackage(version)) {
        candidate_ = *prepared;
    } else if (!(candidate_.version == version && isValidPackage(candidate_))) {
        // Cleared so that a package of another version is not installed by mistake. If the stored
        // result does not match either, the candidate stays invalid and requestInstall starts a
        // check.
        candidate_ = {};
        config::ConfigStore* config = configStore();
        if (config && config->latestUpgradeInfo().present && config->latestUpgradeInfo().version == version) {
            const auto& latest = config->latestUpgradeInfo();
            candidate_.url = latest.url;
            candidate_.md5 = latest.md5;
            candidate_.version = latest.version;
            candidate_.releaseType = latest.releaseType;
            candidate_.subtitle = latest.subtitle;
            candidate_.versionCode = latest.versionCode;
            candidate_.changeLogs = latest.changeLogs;
            candidate_.updateType = latest.updateType;
            candidate_.updatePromptType = latest.updatePromptType;
        }
    }
    // Leaves phases such as AwaitingRemoteInstall or Querying, in which requestInstall would not
    // start the work.
    if (!takeover) setPhase(UpgradePhase::Idle);
    ORVO_LOG_INFO(kTag) << "upgrade_install_intent result=accepted version=" << version
                        << " preparation_takeover=" << takeover << " source=" << sourceNumber(request);
    requestInstall(true, request);
}

void UpgradePresenter::requestInstall(bool immediate, const UpgradeExecutionRequest& request) {
    if (phase_ == UpgradePhase::ForcedPrompt || phase_ == UpgradePhase::AwaitingRemoteInstall ||
        phase_ == UpgradePhase::Installing) {
        return;
    }
    if (phase_ == UpgradePhase::Preparing && immediate_ && request.source == request_.source &&
        request.quiet == request_.quiet) {
        return;
    }
    deferMainWindow_ = false;
    request_ = request;
    if (hasPrepared(candidate_.version)) {
        // A refusal leaves the phase unchanged, so the package stays available for a later
        // request.
        if (!immediate && !host_->confirmInstall(candidate_.version)) return;
        installCandidate();
        return;
    }
    // Has to be set before startPreparation, which passes it to the host.
    immediate_ = immediate;
    // During Querying no second check is started: the reply reaches onCheckResult, which reads the
    // request_ and immediate_ just set.
    if (phase_ == UpgradePhase::Idle || phase_ == UpgradePhase::Ready ||
        (phase_ == UpgradePhase::Preparing && immediate)) {
        if (isValidPackage(candidate_)) {
            startPreparation();
        } else {
            checkUpdate(kCheckTriggered);
        }
    }
}

void UpgradePresenter::installCandidate() {
    if (const auto newest = host_->findNewestPreparedPackage()) {
        // A candidate that is not prepared does not count. With 2.2.0 unprepared and 2.1.0
        // prepared the choice is 2.1.0; once 2.2.0 is prepared it stays.
        const std::string chosen =
            newerVersion(candidate_.version, hasPrepared(candidate_.version), newest->version, true);
        if (chosen != candidate_.version) {
            ORVO_LOG_INFO(kTag) << "upgrade_install_candidate result=replaced previous_version=" << candidate_.version
                                << " version=" << newest->version;
            candidate_ = *newest;
        }
    }
    // Asked after the possible replacement above, because the permission depends on the version.
    if (request_.source == UpgradeRequestSource::Automatic && !host_->isAutomaticInstallAllowed(candidate_.version)) {
        ORVO_LOG_INFO(kTag) << "upgrade_install_request result=blocked reason=automatic_install_unavailable version="
                            << candidate_.version;
        setPhase(UpgradePhase::Ready);
        deferMainWindow_ = false;
        return;
    }
    // Set before the host call, since an outcome reported during that call is accepted only in
    // this phase.
    setPhase(UpgradePhase::Installing);
    installReadyNotified_ = false;
    immediate_ = false;
    host_->announceReadyVersion({});
    ORVO_LOG_INFO(kTag) << "upgrade_install_request stage=submit version=" << candidate_.version
                        << " update_type=" << candidate_.updateType << " source=" << sourceName(request_.source)
                        << " click_source=" << request_.clickSource << " quiet=" << request_.quiet;
    const bool accepted = host_->startInstallation(candidate_, request_);
    ORVO_LOG_INFO(kTag) << "upgrade_install_request result=" << (accepted ? "accepted" : "rejected")
                        << " version=" << candidate_.version;
    // The phase is compared again so that a failure already handled during the call is not handled
    // twice.
    if (!accepted && phase_ == UpgradePhase::Installing) failInstallation();
}

// An installation that was rejected or failed: offered again, the user told.
void UpgradePresenter::failInstallation() {
    deferMainWindow_ = false;
    // The delayed announcement of publishReadyVersion goes out only in this phase.
    setPhase(UpgradePhase::Ready);
    publishReadyVersion();
    host_->showUpgradeFailure(startupPending_);
    // Comes last because a queued trigger moves the phase on to a new check.
    resumePendingReleaseTrigger();
}

void UpgradePresenter::startPreparation() {
    if (!isValidPackage(candidate_)) {
        setPhase(UpgradePhase::Idle);
        if (startupPending_ || immediate_) host_->showUpgradeFailure(startupPending_);
        immediate_ = false;
        return;
    }
    // Must precede the host call and the failure path below, as onPreparationFinished ignores
    // reports in other phases.
    setPhase(UpgradePhase::Preparing);
    host_->announceReadyVersion({});
    // 2 means the host has gone straight to installing and 0 that nothing was started, which is
    // treated as a failed preparation. With other values the phase stays Preparing until a result
    // is reported.
    const int32_t started = host_->startPreparation(candidate_, request_, immediate_);
    if (started == 2) {
        setPhase(UpgradePhase::Installing);
    } else if (started == 0) {
        onPreparationFinished(candidate_, false);
    }
}

void UpgradePresenter::onPreparationFinished(const UpgradeCheckInfo& package, bool success) {
    // Drops late reports, such as one for 2.0.0 after the candidate became 2.1.0.
    if (phase_ != UpgradePhase::Preparing || package.version != candidate_.version) return;
    const bool wasImmediate = immediate_;
    candidate_ = package;
    setPhase(success ? UpgradePhase::Ready : UpgradePhase::Idle);
    if (!success) {
        immediate_ = false;
        if (wasImmediate || startupPending_) host_->showUpgradeFailure(startupPending_);
        resumePendingReleaseTrigger();
        return;
    }
    // A queued trigger replaces a background preparation's announcement. With an immediate
    // installation it stays queued until that installation ends.
    if (!wasImmediate && pendingReleaseTrigger_) {
        resumePendingReleaseTrigger();
        return;
    }
    // A remote request on a device that is not ready waits: the ready notice goes out after 1000
    // ms and the installation starts after 12000 ms, about 11 seconds later. Both timers check
    // phase and serial, so a manual request in between cancels them.
    if (wasImmediate && request_.source == UpgradeRequestSource::Remote && !host_->isRemoteInstallReady()) {
        setPhase(UpgradePhase::AwaitingRemoteInstall);
        const uint64_t serial = ++remoteWaitSerial_;
        auto stillWaiting = [this, serial] {
            return phase_ == UpgradePhase::AwaitingRemoteInstall && serial == remoteWaitSerial_;
        };
        postDelayed(
            [stillWaiting] {
                if (stillWaiting()) UpgradeCheckModel::notifyInstallReady();
            },
            kRemoteReadyNoticeDelayMs);
        postDelayed(
            [this, stillWaiting] {
                if (stillWaiting()) installCandidate();
            },
            kRemoteInstallDelayMs);
        return;
    }
    if (!wasImmediate) {
        publishReadyVersion();
        return;
    }
    requestInstall(true, UpgradeExecutionRequest(request_));
}

void UpgradePresenter::publishReadyVersion() {
    // The version is captured now and compared when the timer fires, so a candidate replaced
    // meanwhile is not announced. A negative delay is raised to 0, because -1 cast to uint32_t
    // would be 4294967295 ms.
    postDelayed(
        [this, version = candidate_.version] {
            if (phase_ == UpgradePhase::Ready && candidate_.version == version) host_->announceReadyVersion(version);
        },
        static_cast<uint32_t>(std::max(0, host_->readyNoticeDelayMs())));
}

void UpgradePresenter::onInstallationReady() {
    // Repeated reports during one installation give a single notice; installCandidate resets the
    // flag for the next.
    if (phase_ != UpgradePhase::Installing || installReadyNotified_) return;
    installReadyNotified_ = true;
    UpgradeCheckModel::notifyInstallReady();
}

void UpgradePresenter::onInstallationFinished(bool success) {
    if (phase_ != UpgradePhase::Installing) return;
    deferMainWindow_ = false;
    if (success) {
        setPhase(UpgradePhase::Idle);
        resumePendingReleaseTrigger();
        return;
    }
    failInstallation();
}

void UpgradePresenter::onExecutionEvent(int32_t event, bool preparation) {
    // Event 0 is the failure case. Other events only matter outside preparation, where the host
    // may want startup to end because the upgrade program takes over.
    if (event != 0) {
        if (!preparation && host_->endsStartupOnHandover()) host_->finishStartup(false);
        return;
    }
    if (preparation) {
        onPreparationFinished(candidate_, false);
    } else if (phase_ == UpgradePhase::Installing) {
        failInstallation();
    }
}

// Only chooses the package and the request. The phase StartupInstall then waits for
// onControlledStateResponse, and false sends start() to the online check.
bool UpgradePresenter::selectPreparedStartup(const std::string& version, bool autoRun) {
    const auto prepared = host_->findPreparedPackage(version);
    if (!prepared || host_->isExecutionRunning()) return false;
    candidate_ = *prepared;
    request_ = {UpgradeRequestSource::Automatic, autoRun,
                autoRun ? "auto_run_ready_version" : "manual_start_ready_version"};
    // A start by hand holds the main window back while the installation is pending. start() calls
    // finishStartup only after this is set.
    deferMainWindow_ = !autoRun;
    startupCompleted_ = true;
    setPhase(UpgradePhase::StartupInstall);
    return true;
}

void UpgradePresenter::onControlledStateResponse(bool controlled) {
    if (phase_ != UpgradePhase::StartupInstall) return;
    const std::string version = candidate_.version;
    const bool running = host_->isExecutionRunning();
    std::string reason;
    if (controlled) {
        reason = "controlled";
    } else if (running) {
        reason = "execution_running";
    } else if (host_->isAutomaticInstallAllowed(version)) {
        // Ready during the delay lets a click or a release trigger take over;
        // runScheduledStartupInstall notices that and drops out.
        setPhase(UpgradePhase::Ready);
        postDelayed([this, version] { runScheduledStartupInstall(version); }, kStartupInstallDelayMs);
        ORVO_LOG_INFO(kTag) << "upgrade_startup_install result=scheduled version=" << version
                            << " delay_ms=" << kStartupInstallDelayMs;
        return;
    } else {
        reason = "automatic_install_unavailable";
    }
    ORVO_LOG_INFO(kTag) << "upgrade_startup_install result=deferred version=" << version << " controlled=" << controlled
                        << " reason=" << reason;
    if (controlled) {
        // The installation waits for the session to end, but the user must
        // not be left without the main or login window meanwhile.
        deferMainWindow_ = false;
        // The phase stays StartupInstall, so a later response with controlled false can still
        // start the installation.
        return;
    }
    // While an execution runs, the phase and the held window stay as they are and the package is
    // not offered.
    if (!running) {
        setPhase(UpgradePhase::Ready);
        deferMainWindow_ = false;
        publishReadyVersion();
    }
}

// Checks again what may have changed in the 1500 ms since scheduling: phase, candidate and source
// for requests that took over, then session and execution. The first reason found drops the
// installation and releases the main window.
void UpgradePresenter::runScheduledStartupInstall(const std::string& version) {
    const char* reason = nullptr;
    if (phase_ != UpgradePhase::Ready) {
        reason = "phase_changed";
    } else if (candidate_.version != version) {
        reason = "candidate_changed";
    } else if (request_.source != UpgradeRequestSource::Automatic) {
        reason = "source_changed";
    } else if (host_->idleConditions().controlled) {
        reason = "controlled";
    } else if (host_->isExecutionRunning()) {
        reason = "execution_running";
    }
    if (!reason) {
        installCandidate();
        return;
    }
    deferMainWindow_ = false;
    ORVO_LOG_INFO(kTag) << "upgrade_startup_install result=dropped version=" << version << " reason=" << reason;
}

void UpgradePresenter::enableIdleUpgrade() {
    // Further calls keep the running monitor; a second one would cancel the first one's preflight
    // when its IdleHost is destroyed.
    if (idleModel_) return;
    idleModel_ = std::make_unique<IdleUpgradeModel>(std::make_unique<IdleHost>(this));
    idleModel_->start();
}

}  // namespace client_core::upgrade
