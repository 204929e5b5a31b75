#include "server_core/business/remote_assist/remote_assist_code.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "server_core/foundation/i_ipc_sender.h"
#include "server_core/foundation/i_runtime_context.h"
#include "shared/business/environment/environment.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"
#include "utils/system/ini_settings_file.h"

namespace host {
namespace {

constexpr char kTag[] = "Server.Utils";
constexpr int32_t kIpcNotifyRemoteAssistSettings = 12;

int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t periodOf(int32_t type) {
    switch (type) {
        case kRefreshOneHour:
            return 3600;
        case kRefreshTwelveHours:
            return 43200;
        case kRefreshTwentyFourHours:
            return 86400;
        default:
            return 0;
    }
}

}  // namespace

std::string controlModeText(int32_t connectType) {
    switch (connectType) {
        case 0:
            return "by_password";
        case 1:
            return "by_confirmation";
        case 2:
            return "password_confirmation";
        default:
            return {};
    }
}

RemoteAssistCode::RemoteAssistCode(foundation::BusinessContext& context)
    : RemoteAssistCode(context, wallClockSeconds, defaultCodeRandomSources()) {}

RemoteAssistCode::RemoteAssistCode(foundation::BusinessContext& context, Clock clock, CodeRandomSources random)
    : context_(context),
      notifier_([this](const foundation::IpcMessage& message) {
          if (context_.ipcSender) context_.ipcSender->send(message);
      }),
      support_channel_(shared::environment::isOpsChannel(shared::environment::getInstallChannel())),
      clock_(std::move(clock)),
      random_(std::move(random)) {}

RemoteAssistCode::~RemoteAssistCode() { invalidateWeakCallbacks(); }

void RemoteAssistCode::postToMainLoop(std::function<void()> task) {
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    if (!loop || !loop->postTask(weakCallback(std::move(task)))) {
        ORVO_LOG_WARN(kTag) << "remote_assist_post result=dropped reason=main_thread_unavailable";
    }
}

bool RemoteAssistCode::refreshCodeIfNeeded(int32_t type) {
    ORVO_LOG_INFO(kTag) << "refresh_type_: " << type;
    int64_t wait = 0;
    if (type != kRefreshImmediate && last_refresh_time_ != 0 && !code_.empty()) {
        if (type == kRefreshAutoOff || type == kRefreshAfterEachRemote) {
            notifyRemoteAssistInfo();
            return false;
        }
        wait = std::max<int64_t>(0, periodOf(type) - (now() - last_refresh_time_));
    }
    if (type == kRefreshNone || wait > 0) {
        if (wait > 0) scheduleRefresh(wait);
        notifyRemoteAssistInfo();
        return false;
    }
    regenerateCode();
    if (const int64_t period = periodOf(refresh_type_); period != 0) scheduleRefresh(period);
    notifyRemoteAssistInfo();
    return true;
}

void RemoteAssistCode::scheduleRefresh(int64_t waitSeconds) {
    const int64_t due = now() + waitSeconds;
    if (next_refresh_time_ != 0 && due >= next_refresh_time_) return;
    next_refresh_time_ = due;
    utils::thread_runtime::ILoopRunner* loop = context_.runtime ? context_.runtime->mainLoop() : nullptr;
    if (!loop) return;
    // The handle is not kept: a task that fires after a reschedule finds the
    // code not yet due and only notifies.
    loop->postDelayedTask(weakCallback([this] { refreshCodeIfNeeded(refresh_type_); }),
                          std::chrono::seconds(waitSeconds));
}

void RemoteAssistCode::regenerateCode() {
    code_ = generateVerificationCode(kVerificationCodeLength, random_);
    entropy_ = selectEntropyCandidate();
    last_refresh_time_ = code_.empty() ? 0 : now();
    next_refresh_time_ = 0;
    saveConfig();
}

void RemoteAssistCode::setCode(const std::string& code) {
    const bool unchanged = code == code_;
    code_ = code;
    if (!code_.empty()) {
        last_refresh_time_ = now();
    } else {
        next_refresh_time_ = 0;
        last_refresh_time_ = 0;
    }
    if (!unchanged && !user_id_.empty()) saveConfig();
}

void RemoteAssistCode::refreshOnUserChanged() {
    if (!user_changed_) return;
    user_changed_ = false;
    ORVO_LOG_INFO(kTag) << "User changed flag is set."
                        << ", refresh_type_: " << refresh_type_;
    if (refresh_type_ == kRefreshAutoOff) return;
    ORVO_LOG_INFO(kTag) << "refreshing code now.";
    refreshCodeIfNeeded(kRefreshImmediate);
}

void RemoteAssistCode::setRemoteAssistConfig(const RemoteAssistSettingInfo& info) {
    if (user_id_.empty()) {
        ORVO_LOG_ERROR(kTag) << "user_id_ is empty, cannot set config.";
        notifyRemoteAssistInfo();
        return;
    }
    if (info.operation & kOperationApply) {
        bool changed = false;
        if (info.modify_type & kModifyEnable) {
            enable_remote_ = info.enable_remote_assist;
            changed = true;
        }
        if (info.modify_type & kModifyCode) {
            code_ = info.code;
            changed = true;
        }
        if (info.modify_type & kModifyRefreshType) {
            if (info.refresh_type > 1) {
                refresh_type_ = static_cast<int32_t>(info.refresh_type);
                refreshCodeIfNeeded(refresh_type_);
                changed = true;
            } else {
                ORVO_LOG_ERROR(kTag) << "Invalid refresh type to set: " << info.refresh_type;
            }
        }
        if (info.modify_type & kModifyVerify) {
            verify_type_ = static_cast<int32_t>(info.verify_type);
            if (verify_type_ != 0) customize_code_ = info.customize_code;
            changed = true;
            notifyRemoteAssistInfo();
        }
        if (info.modify_type & kModifyConnectType) {
            ORVO_LOG_INFO(kTag) << "set connect type: " << info.connect_type;
            connect_type_ = static_cast<int32_t>(info.connect_type);
            notifyRemoteAssistInfo();
            saveConfig();
        } else if (changed) {
            saveConfig();
        }
    }
    if (info.operation & kOperationRenew) refreshCodeIfNeeded(kRefreshImmediate);
    if (info.operation & kOperationQueryDeviceId) {
        notifyRemoteAssistInfo();
        getRemoteDeiviceId([] {});
    }
}

RemoteAssistSettingInfo RemoteAssistCode::currentSettingInfo() const {
    RemoteAssistSettingInfo info;
    info.enable_remote_assist = enable_remote_;
    info.code = code_;
    info.remote_device_id = remote_device_id_;
    info.refresh_type = static_cast<uint32_t>(refresh_type_);
    info.verify_type = static_cast<uint32_t>(verify_type_);
    info.connect_type = static_cast<uint32_t>(connect_type_);
    info.modify_type = 31;
    info.operation = 0;
    info.customize_code = customize_code_;
    return info;
}

void RemoteAssistCode::sendRemoteAssistInfo(const RemoteAssistSettingInfo& info) {
    const nlohmann::json payload = {
        {"enable_remote_assist", info.enable_remote_assist},
        {"code", info.code},
        {"remote_device_id", info.remote_device_id},
        {"refresh_type", info.refresh_type},
        {"verify_type", info.verify_type},
        {"connect_type", info.connect_type},
        {"modify_type", info.modify_type},
        {"operation", info.operation},
        {"customize_code", info.customize_code},
    };
    foundation::IpcMessage message;
    message.cmd = kIpcNotifyRemoteAssistSettings;
    message.payload = utils::json::dump(payload);
    notifier_(message);
}

void RemoteAssistCode::notifyRemoteAssistInfo() {
    if (!notifier_) return;
    RemoteAssistSettingInfo info = currentSettingInfo();
    if (!room_ready_) {
        ORVO_LOG_INFO(kTag) << "room not ready, notify with empty remote_device_id";
        info.remote_device_id.clear();
    }
    sendRemoteAssistInfo(info);
}

void RemoteAssistCode::publishRemoteAssistInfo() {
    if (notifier_) sendRemoteAssistInfo(currentSettingInfo());
}

void RemoteAssistCode::setRoomReady(bool ready) {
    ORVO_LOG_INFO(kTag) << "setRoomReady: " << ready;
    room_ready_ = ready;
    if (!notifier_) return;
    RemoteAssistSettingInfo info = currentSettingInfo();
    if (ready) {
        sendRemoteAssistInfo(info);
        ORVO_LOG_INFO(kTag) << "remote_assist_room result=ready remote_device_present=" << !remote_device_id_.empty();
    } else {
        info.remote_device_id.clear();
        sendRemoteAssistInfo(info);
        ORVO_LOG_INFO(kTag) << "room lost, notify with empty remote_device_id";
    }
}

}  // namespace host
