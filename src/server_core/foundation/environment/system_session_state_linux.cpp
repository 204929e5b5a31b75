/*
 * Answers lock and user queries from a fresh desktop context each time and keeps only the last
 * known lock value, so repeated signals for the same state emit nothing.
 */
#include "server_core/foundation/environment/system_session_state_linux.h"

#include "platform/user_context.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "utils/log/log_line.h"

namespace foundation {

namespace {

constexpr const char* kTag = "Server.System";

// The desktop context when it is a user session whose lock hint logind reports.
std::optional<LinuxDesktopContext> lockableContext() {
    std::error_code error;
    auto context = readLinuxDesktopContext(error);
    if (!context || !context->isUserSession || !context->lockedHint) return std::nullopt;
    return context;
}

}  // namespace

bool SystemSessionState::isLocked() {
    const auto context = lockableContext();
    // An unreadable or unsuitable context counts as locked; hasLockState() tells that case from a
    // real lock.
    return !context || *context->lockedHint;
}

bool SystemSessionState::hasLockState() { return lockableContext().has_value(); }

std::string SystemSessionState::sessionUserName() {
    const auto context = lockableContext();
    if (!context) return {};
    std::error_code error;
    const auto account = platform::makeUserProcessContext(context->uid, error);
    if (!account) return {};
    for (const std::string& entry : account->environment) {
        // Position 0 limits rfind to the prefix: "USER=guest" gives "guest", while
        // "SUDO_USER=guest" is passed over.
        if (entry.rfind("USER=", 0) == 0) return entry.substr(5);
    }
    return {};
}

void SystemSessionState::onSessionLockSignal(unsigned int) {
    bool locked = isLocked();
    // The cache starts as true, so a first signal that finds the session locked emits nothing and
    // one that finds it unlocked emits false.
    if (locked == cachedLocked_) return;
    cachedLocked_ = locked;
    ORVO_LOG_INFO(kTag) << "session_lock_state result=changed locked=" << locked << " source=logind";
    lockStateChanged_.emit(this, locked);
}

}  // namespace foundation
