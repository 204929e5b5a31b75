#include "server_core/foundation/session/device_initializer.h"

#include <algorithm>

#include "platform/gpu_model/drm_device_models_linux.h"
#include "platform/system_info.h"
#include "server_core/foundation/session/controllable_setting_manager.h"
#include "server_core/foundation/session/controlled_session_services.h"
#include "server_core/foundation/session/controlled_state.h"
#include "server_core/foundation/session/login_manager.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_state/business_data.h"
#include "utils/log/log.h"
#include "utils/string/time_utils.h"

namespace host {
namespace {

constexpr char kTag[] = "";
constexpr int32_t kCodeMissingDeviceId = 1002;

std::string today() { return utils::formatLocalTime("%Y-%m-%d"); }

}  // namespace

std::string withoutControlCharacters(std::string text) {
    std::erase_if(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 || byte == 0x7f) && c != '\t' && c != '\n' && c != '\r';
    });
    return text;
}

DeviceInitializer::DeviceInitializer(foundation::ControlledState& state, shared::business_state::BusinessData& data,
                                     LoginManager& login, foundation::ControlledSessionServices& services,
                                     ControllableSettingManager& controllable,
                                     utils::thread_runtime::ITaskRunner& mainLoop)
    : state_(state),
      data_(data),
      login_(login),
      services_(services),
      controllable_(controllable),
      mainLoop_(mainLoop) {}

void DeviceInitializer::restartLifetime() { lifetime_ = std::make_shared<Lifetime>(); }

void DeviceInitializer::invalidateLifetime() { lifetime_.reset(); }

void DeviceInitializer::ensureInitialized(bool force, Callback callback) {
    const bool needed = state_.needsDeviceInit(force, today());
    if (needed && state_.isDeviceInitialized() && !force) ORVO_LOG_INFO(kTag) << "Time to reinit device";
    if (!needed) return callback(InitDeviceResult::Success, 0);
    if (state_.isDeviceInitialized()) {
        state_.resetInitFailures();
    } else {
        setDeviceInitState(false);
    }
    initDevice(std::move(callback));
}

void DeviceInitializer::setDeviceInitState(bool initialized) {
    ORVO_LOG_INFO(kTag) << "device_init_state changed_from=" << state_.isDeviceInitialized()
                        << " changed_to=" << initialized;
    if (!initialized) {
        state_.setDeviceInitialized(false);
        login_.onDeviceInitialized(false, "", "");
        return;
    }
    state_.markDeviceInitialized();
    const std::string clientId = data_.loadDeviceUuid(false);
    const std::string deviceId = data_.getDeviceId(true);
    if (clientId.empty() || deviceId.empty()) {
        ORVO_LOG_ERROR(kTag) << "device_init_state result=failed reason=missing_identifier";
        return;
    }
    shared::business_api::setDeviceIdentity(clientId, deviceId);
    login_.onDeviceInitialized(true, clientId, deviceId);
}

void DeviceInitializer::collectMachineDescription(shared::business_api::InitDeviceInfo& info) const {
    info.name = platform::getHostName();
    info.system_id = platform::readDmiProductUuid();
    info.machine_guid = platform::readMachineId();
    info.os = platform::getOsVersionString();
    info.base_board = "Manufacturer: " + platform::readDmiBoardVendor() + "  Product: " + platform::readDmiBoardName();
    info.cpu = withoutControlCharacters(platform::getCpuModelName());
    info.video = platform::queryDrmDeviceModels();
    info.mac = platform::getPrimaryMacAddress();
    info.memory = platform::getTotalMemoryMiB();
    info.platform = 8;
}

void DeviceInitializer::initDevice(Callback callback) {
    ORVO_LOG_INFO(kTag) << "device_init result=started";
    shared::business_api::InitDeviceInfo info;
    info.client_id = data_.loadDeviceUuid(false);
    collectMachineDescription(info);
    const shared::misc::user_login::UserLoginInfo login = login_.loginInfo();
    bool controllable = true;
    if (!login.userId.empty() && !login.token.empty()) {
        controllable_.load(login.userId);
        controllable = controllable_.controllable();
    }
    info.controllable = controllable;
    state_.setControllable(controllable);
    state_.setLastInitDate(today());

    std::weak_ptr<Lifetime> weak = lifetime_;
    utils::thread_runtime::ITaskRunner* loop = &mainLoop_;
    shared::business_api::initDevice(
        info, [this, weak, loop, callback](const shared::business_api::InitDeviceResponse& reply) {
            if (weak.expired()) return;
            const int32_t error = shared::business_api::resultCode(reply);
            loop->postTask([this, weak, callback, error, deviceId = reply.device_id] {
                if (!weak.expired()) handleReply(error, deviceId, callback);
            });
        });
}

void DeviceInitializer::handleReply(int32_t error, const std::string& deviceId, const Callback& callback) {
    if (error == 0 && !deviceId.empty()) {
        data_.setDeviceId(deviceId);
        shared::business_api::setDeviceId(deviceId);
        setDeviceInitState(true);
        ORVO_LOG_INFO(kTag) << "device_init result=success";
        return callback(InitDeviceResult::Success, 0);
    }
    if (error == 0) error = kCodeMissingDeviceId;
    switch (state_.decideInitFailure(error)) {
        case 0:
            return initDevice(callback);
        case 2:
            setDeviceInitState(false);
            return callback(InitDeviceResult::Failed, error);
        default:
            // The backend no longer accepts this machine's client id.
            data_.resetDeviceUuid();
            callback(InitDeviceResult::IdentityReset, error);
            login_.clearCredentials();
            services_.notifyRelogin();
            initDevice([](InitDeviceResult, int32_t) {});
            initDevice(callback);
            return;
    }
}

}  // namespace host
