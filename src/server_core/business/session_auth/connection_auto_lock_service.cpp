#include "server_core/business/session_auth/connection_auto_lock_service.h"

#include <chrono>

#include "server_core/business/session_auth/auto_lock_setting_manager.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "utils/log/log.h"
#include "utils/system/ini_settings_file.h"

namespace host::business::session_auth {
namespace {

constexpr char kTag[] = "Server.SessAuth";
// Capture shorter than this (a quick look, a reconnect) never locks.
constexpr int64_t kMinimumOpenMs = 3001;

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ConnectionAutoLockService::ConnectionAutoLockService()
    : ConnectionAutoLockService(wallClockMs, foundation::lockLinuxDesktopSession) {}

ConnectionAutoLockService::ConnectionAutoLockService(Clock clock, Locker locker)
    : clock_(std::move(clock)), locker_(std::move(locker)) {}

void ConnectionAutoLockService::onDisplayOpened(bool remoteAssistance) {
    opened_at_ms_ = clock_();
    remote_assistance_ = remoteAssistance;
    ORVO_LOG_INFO(kTag) << "disconnect_auto_lock event=display_opened remote_assistance=" << remoteAssistance;
}

void ConnectionAutoLockService::onDisplayClosed(bool guiConnected) {
    const bool eligible = [&] {
        if (guiConnected) {
            ORVO_LOG_INFO(kTag) << "disconnect_auto_lock result=skipped reason=client_connected ipc_connected=1 "
                                   "remote_assistance="
                                << remote_assistance_;
            return false;
        }
        if (remote_assistance_) {
            ORVO_LOG_INFO(kTag)
                << "disconnect_auto_lock result=skipped reason=remote_assistance ipc_connected=0 remote_assistance=1";
            return false;
        }
        return eligibleForLock();
    }();
    opened_at_ms_ = 0;
    if (!eligible) return;

    const std::error_code error = locker_();
    if (error.value() == 0) {
        ORVO_LOG_INFO(kTag) << "session_lock result=requested source=disconnect_auto_lock code=0";
    } else {
        ORVO_LOG_ERROR(kTag) << "session_lock result=failed source=disconnect_auto_lock code=" << error.value();
    }
}

bool ConnectionAutoLockService::eligibleForLock() {
    const int64_t now = clock_();
    const bool started = opened_at_ms_ > 0;
    const int64_t duration = started ? now - opened_at_ms_ : 0;
    ORVO_LOG_INFO(kTag) << "disconnect_auto_lock event=display_closed ipc_connected=0 remote_assistance=0 duration_ms="
                        << duration;
    if (!started || duration < kMinimumOpenMs) {
        ORVO_LOG_INFO(kTag) << "disconnect_auto_lock result=skipped reason=session_not_eligible started=" << started;
        return false;
    }
    const bool enabled =
        AutoLockSettingManager::readEnabled(utils::IniSettingsFile(AutoLockSettingManager::settingsPath()));
    ORVO_LOG_INFO(kTag) << "disconnect_auto_lock event=setting_loaded enabled=" << enabled;
    if (!enabled) {
        ORVO_LOG_INFO(kTag) << "disconnect_auto_lock result=skipped reason=setting_disabled enabled=0";
        return false;
    }
    return true;
}

}  // namespace host::business::session_auth
