#include "server_core/business/system_actions/system_actions_module.h"

#include <array>

#include "server_core/business/audio/mute_setting_manager.h"
#include "server_core/business/system_actions/logind_power_action.h"
#include "server_core/business/system_actions/system_action_reader.h"
#include "server_core/foundation/environment/linux_desktop_context.h"
#include "server_core/foundation/i_controlled_connection.h"
#include "shared/protocols/qz_pb/main.pb.h"
#include "utils/log/log.h"

namespace host::business::system_actions {
namespace {

constexpr char kTag[] = "Server.SysAct";
constexpr int kPowerActionDelaySeconds = 3;
constexpr std::array<int32_t, 1> kMessageTypes{qz_pb::Message::kSimpleAction};

// The virtual-key code of a lock key, -1 for none.
int32_t lockKeyCode(int keyType) {
    switch (keyType) {
        case qz_pb::ActionKeyToggle::CAPS_LOCK:
            return 20;
        case qz_pb::ActionKeyToggle::NUM_LOCK:
            return 144;
        case qz_pb::ActionKeyToggle::SCROLL_LOCK:
            return 145;
        default:
            return -1;
    }
}

}  // namespace

SystemActionsModule::SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync)
    : SystemActionsModule(std::move(autoLock), std::move(lockKeySync), foundation::lockLinuxDesktopSession) {}

SystemActionsModule::SystemActionsModule(std::shared_ptr<AutoLockSettingManager> autoLock, LockKeySync lockKeySync,
                                         SessionLock lockSession)
    : autoLock_(std::move(autoLock)), lockKeySync_(std::move(lockKeySync)), lockSession_(std::move(lockSession)) {}

SystemActionsModule::~SystemActionsModule() = default;

void SystemActionsModule::initialize(foundation::BusinessContext& context) { context_ = &context; }

void SystemActionsModule::deinitialize() { context_ = nullptr; }

std::span<const int32_t> SystemActionsModule::controllerMessageTypes() const { return kMessageTypes; }

bool SystemActionsModule::onControllerMessage(const foundation::ControllerMessage& message) {
    if (!context_ || !context_->connection || !context_->connection->currentConnection()) return false;
    if (!context_->connection->isCurrentHandle(static_cast<uint32_t>(message.handle)) ||
        message.type != qz_pb::Message::kSimpleAction) {
        return false;
    }
    std::optional<int32_t> actionNumber;
    const std::optional<SystemActionRequest> request = readSystemAction(message.data, message.size, &actionNumber);
    // Every action that arrives is logged, those this machine does not serve too.
    if (actionNumber) ORVO_LOG_INFO(kTag) << "action:" << *actionNumber;
    if (!request) return false;
    perform(message.handle, *request);
    return true;
}

void SystemActionsModule::perform(int32_t handle, const SystemActionRequest& request) {
    switch (request.kind) {
        case SystemActionKind::Reboot:
            performLogindPowerAction(PowerAction::Reboot, kPowerActionDelaySeconds);
            return;
        case SystemActionKind::PowerOff:
            performLogindPowerAction(PowerAction::PowerOff, kPowerActionDelaySeconds);
            return;
        case SystemActionKind::LockSession: {
            const std::error_code result =
                lockSession_ ? lockSession_() : std::make_error_code(std::errc::not_supported);
            ORVO_LOG_INFO(kTag) << "session_lock result=" << (result.value() == 0 ? "requested" : "failed")
                                << " code=" << result.value();
            return;
        }
        case SystemActionKind::ToggleKey:
            if (request.hasKeyToggle) toggleKey(handle, request.keyType, request.toggle);
            return;
        case SystemActionKind::MuteSystem:
            MuteSettingManager::instance().muteSystem();
            return;
        case SystemActionKind::RestoreMute:
            MuteSettingManager::instance().restoreMute();
            return;
        case SystemActionKind::MutePermanent:
            MuteSettingManager::instance().setMutePermanent(true);
            return;
        case SystemActionKind::MuteTemporary:
            MuteSettingManager::instance().setMutePermanent(false);
            return;
        case SystemActionKind::SetAutoLock:
            if (autoLock_) autoLock_->setAutoLock(request.autoLockValue);
            return;
    }
}

void SystemActionsModule::toggleKey(int32_t handle, int keyType, int toggle) {
    const int32_t code = lockKeyCode(keyType);
    const bool turnOn = toggle == qz_pb::ActionKeyToggle::ON;
    ORVO_LOG_INFO(kTag) << "toggle key, key=" << code << ", turn_on=" << turnOn;
    if (code < 0) {
        ORVO_LOG_ERROR(kTag) << "invalid key";
        return;
    }
    if (lockKeySync_) lockKeySync_(handle, code, turnOn);
}

}  // namespace host::business::system_actions
