/*
 * Decides when the client lock applies and carries the lock's two states, a hard lock kept in the
 * user's preferences and a soft lock kept as a flag on the config store. The store is looked up
 * through the client core on each use, so without a core locks read as off and writes are lost.
 * Sign-in has to come first: it sets the user id and loads the PIN store, and the automatic locks
 * refuse to act before it. Backend replies to the SMS-code requests are reduced to one bool and
 * posted to the main thread as a signal.
 */
#include "client_core/safe_lock/model/safe_lock_model.h"

#include "client_core/config/config_store.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"

namespace client_core::safe_lock {
namespace {

constexpr const char* kTag = "Client.SafeLock";

config::ConfigStore* configStore() {
    auto* core = ClientCore::instance();
    return core ? core->configStore() : nullptr;
}

// Without a client core the preferences are those of an unavailable store:
// every lock reads as off and changes are not kept.
config::UserPreferences preferences() {
    if (config::ConfigStore* store = configStore()) return store->userPreferences();
    return config::UserPreferences(nullptr, nullptr, config::SafeLockKeySet::forThisMachine());
}

// This is the store's combined answer: it also reads true while only the soft lock is on. The
// preferences' own hardLock() covers the stored flag alone, so the two calls are not
// interchangeable.
bool hardLockEnabled() {
    config::ConfigStore* store = configStore();
    return store && store->hardLockEnabled();
}

}  // namespace

void reportSecurityUnlock(int method) {
    const char* state = method == 0 ? "Password" : method == 1 ? "Verification_code" : "";
    shared::reporting::reportFields("event_security_unlock",
                                    shared::reporting::ReportFields().add("state_string", state), false);
}

// Runs in this destructor's body, while the signals and pinManager_ still exist. Left to a base
// destructor it would come after those members were gone.
SafeLockModel::~SafeLockModel() { invalidateWeakCallbacks(); }

bool SafeLockModel::softLock() const {
    const auto* store = configStore();
    return store && store->remoteAssistLockActive;
}

void SafeLockModel::setSoftLock(bool on) {
    if (auto* store = configStore()) store->remoteAssistLockActive = on;
}

// The soft lock is dropped only on a direct change between two known users: u1 to u2 clears it,
// while empty to u1 or u1 to u1 keeps it. A change to signed out empties userId_ and leaves the
// soft lock alone.
void SafeLockModel::onLoginIdentityChanged(const std::string& userId, bool signedIn) {
    if (signedIn) {
        if (!userId_.empty() && userId_ != userId) {
            setSoftLock(false);
            ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=clear result=user_changed";
        }
        loggedIn_ = true;
        userId_ = userId;
    } else {
        loggedIn_ = false;
        userId_.clear();
    }
    pinManager_.loadForUser(userId_, signedIn);
}

// The stored hard lock stays in the preferences; isLockActive() then answers false because
// loggedIn_ is off.
void SafeLockModel::clearRemoteAssistLockOnLogout() {
    loggedIn_ = false;
    userId_.clear();
    setSoftLock(false);
    ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=clear result=logout";
    pinManager_.unloadOnLogout();
}

// The result says whether the window must change, not whether the lock is on. Under a hard lock
// the soft lock is set and the result is still false.
bool SafeLockModel::lockForRemoteAssist(bool lock) {
    if (!lock) {
        if (softLock()) {
            setSoftLock(false);
            return true;
        }
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=unlock result=skipped reason=soft_lock_inactive";
        return false;
    }
    if (!loggedIn_) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=lock result=skipped reason=user_not_logged_in";
        return false;
    }
    if (softLock()) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=lock result=skipped reason=soft_lock_active";
        return false;
    }
    auto prefs = preferences();
    // No PIN is demanded here, unlike in applyAutomaticLock(); its presence is only passed on to
    // the preference query.
    if (!prefs.clientLock(hasPin())) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=lock result=skipped reason=client_lock_disabled";
        return false;
    }
    if (!prefs.autoLockOnRemoteAssist()) {
        ORVO_LOG_INFO(kTag) << "remote_assist_safe_lock action=lock result=skipped reason=auto_lock_disabled";
        return false;
    }
    // Set before the hard lock is looked at, so that a later unlock call finds the soft lock and
    // returns true.
    setSoftLock(true);
    if (prefs.hardLock()) {
        ORVO_LOG_INFO(kTag)
            << "remote_assist_safe_lock action=lock result=applied display=unchanged reason=hard_lock_active";
        return false;
    }
    return true;
}

bool SafeLockModel::applyStartupLock() { return applyAutomaticLock(Trigger::kStartup); }

bool SafeLockModel::applyHideLock() { return applyAutomaticLock(Trigger::kHide); }

bool SafeLockModel::applyAutomaticLock(Trigger trigger) {
    // Must precede the PIN check: signed out, no PIN is loaded, and the branch below would switch
    // the user's preference off.
    if (!loggedIn_) return false;
    auto prefs = preferences();
    const bool startup = trigger == Trigger::kStartup;
    const char* name = startup ? "startup" : "hide";
    // An active soft lock blocks the start-up lock only; hiding adds the hard lock.
    const bool alreadyLocked = startup ? hardLockEnabled() : prefs.hardLock();
    const bool wanted = startup ? prefs.autoLockOnStartup() : prefs.autoLockOnHide();
    if (alreadyLocked || !wanted) return false;
    // Switching the preference off makes the next call for this trigger stop at the check of
    // `wanted`, so the warning is not repeated. The other trigger's preference is untouched.
    if (!hasPin()) {
        if (startup) {
            prefs.setAutoLockOnStartup(false);
        } else {
            prefs.setAutoLockOnHide(false);
        }
        ORVO_LOG_WARN(kTag) << "automatic_safe_lock trigger=" << name
                            << " result=skipped reason=pin_not_set preference_reset=true";
        return false;
    }
    if (!prefs.clientLock(true)) {
        ORVO_LOG_INFO(kTag) << "automatic_safe_lock trigger=" << name << " result=skipped reason=client_lock_disabled";
        return false;
    }
    prefs.setHardLock(true);
    ORVO_LOG_INFO(kTag) << "automatic_safe_lock trigger=" << name << " result=applied";
    return true;
}

bool SafeLockModel::isLockActive() { return loggedIn_ && hardLockEnabled(); }

// Both flags have to go: with the soft lock left on, isLockActive() would still answer true for a
// signed-in user.
void SafeLockModel::clearLockState() {
    ORVO_LOG_INFO(kTag) << "safe_lock_state action=clear result=requested trigger=credential_unlock";
    preferences().setHardLock(false);
    setSoftLock(false);
}

bool SafeLockModel::clientLockEnabled() { return preferences().clientLock(hasPin()); }

void SafeLockModel::setClientLockEnabled(bool enabled) {
    auto prefs = preferences();
    // Without an open store the new value is not kept, so no change is announced. With one, the
    // signal is emitted even if the value stays the same.
    const bool available = prefs.isOpen();
    prefs.setClientLock(enabled);
    if (available) clientLockChanged.emit(this, enabled);
}

void SafeLockModel::completeRequest(const char* operation, int httpStatus, int businessCode,
                                    utils::Signal<const bool>& signal) {
    if (httpStatus != 200) {
        ORVO_LOG_ERROR(kTag) << "safe_lock_api operation=" << operation
                             << " result=failed reason=http_error http_status=" << httpStatus
                             << " business_code=" << businessCode;
    } else if (businessCode != 0) {
        ORVO_LOG_WARN(kTag) << "safe_lock_api operation=" << operation
                            << " result=rejected reason=business_error http_status=" << httpStatus
                            << " business_code=" << businessCode;
    } else {
        ORVO_LOG_INFO(kTag) << "safe_lock_api operation=" << operation << " result=success http_status=" << httpStatus
                            << " business_code=" << businessCode;
    }
    // Both layers must agree: status 503 gives false whatever the code, 200 with code 7 gives
    // false, 200 with code 0 gives true.
    const bool accepted = httpStatus == 200 && businessCode == 0;
    if (auto* core = ClientCore::instance()) {
        // The model can be destroyed between posting and running, hence a second weak callback. It
        // also guards `signal`, a reference to a member of this model. Without a client core the
        // outcome is logged but not emitted.
        core->postMainThreadTask(weakCallback([this, &signal, accepted] { signal.emit(this, accepted); }));
    }
}

void SafeLockModel::requestSmsCode() {
    ORVO_LOG_INFO(kTag) << "safe_lock_api operation=sms_request result=requested";
    shared::business_api::ZrbBusinessEntry::instance().requestSmsCodeUnlock(
        "sms", weakCallback([this](const shared::business_api::CommonResponse& reply) {
            completeRequest("sms_request", reply.http_code, reply.code, smsCodeRequestResult);
        }));
}

void SafeLockModel::requestVerifyCode(const std::string& code) {
    ORVO_LOG_INFO(kTag) << "safe_lock_api operation=verify_code result=requested";
    shared::business_api::ZrbBusinessEntry::instance().verifySafeLock(
        "sms", code, weakCallback([this](const shared::business_api::CommonResponse& reply) {
            completeRequest("verify_code", reply.http_code, reply.code, verifyCodeResult);
        }));
}

}  // namespace client_core::safe_lock
