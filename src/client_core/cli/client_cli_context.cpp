// The command-line answers' view of the running client: ClientCore's model
// context, login model, connection models and IPC proxy.

#include <utility>

#include "client_core/cli/cli_context.h"
#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/device_list/home_device_list_model.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/homepage/remote_assist/model/remote_assist_model.h"
#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "platform/system_info.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/string/string_utils.h"

namespace client_core::cli {
namespace {

model::ModelContext* modelContext() {
    ClientCore* core = ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

class ControlConnectionAdapter final : public ICliConnection {
public:
    explicit ControlConnectionAdapter(std::shared_ptr<ControlConnectionModel> model) : model_(std::move(model)) {}

    bool isAlive() const override { return model_->isLive(); }
    bool hasConnectFlags(uint32_t bits) const override {
        ControlConnectionSession* session = model_->session();
        if (!session) return false;
        if (bits == 0) return session->connectFlags() != 0 || session->sessionHandle() != 0;
        return session->hasConnectFlags(bits);
    }
    void addConnectFlags(uint32_t bits) override { model_->addConnectFlags(bits); }
    void beginControlAttempt() override { model_->markConnecting(true); }
    int32_t connectionStatus() const override { return static_cast<int32_t>(model_->connectionState()); }
    bool controlRequested() const override { return model_->isCliInitiated() || model_->startTimeText().has_value(); }
    std::optional<std::string> startTime() const override { return model_->startTimeText(); }
    std::optional<Error> lastError() const override {
        const auto& failure = model_->lastFailure();
        if (!failure) return std::nullopt;
        return Error{failure->code, failure->message, failure->time};
    }

private:
    std::shared_ptr<ControlConnectionModel> model_;
};

CliAssistSessionInfo toSessionInfo(const remote_assist::RemoteAssistControlStatus& status) {
    return CliAssistSessionInfo{status.remoteAssistId, status.state,        status.startedAt,
                                status.errorCode,      status.errorMessage, status.finishedAt};
}

// The remote-assist model of the model context, looked up anew on every
// call; the settings listener follows the model it was set on.
class RemoteAssistAdapter final : public ICliRemoteAssist {
public:
    ~RemoteAssistAdapter() override { setSettingsListener(nullptr); }

    static std::shared_ptr<remote_assist::RemoteAssistModel> model() {
        model::ModelContext* context = modelContext();
        return context ? context->remoteAssistModel() : nullptr;
    }

    std::optional<CliAssistSettings> settingsData() const override {
        const auto assist = model();
        if (!assist || !assist->currentSettings()) return std::nullopt;
        return toCliSettings(*assist->currentSettings());
    }
    void requestSetting(const CliAssistSettingRequest& request) override {
        const auto assist = model();
        if (!assist) return;
        remote_assist::RemoteAssistSettingRequestData data;
        data.kind = request.kind;
        data.enabled = request.enabled;
        data.refreshType = request.refreshPeriod;
        data.verifyType = request.verifyType;
        data.connectType = request.connectMode;
        data.customizeCode = request.customCode;
        assist->requestSetting(data);
    }
    bool requestControl(int32_t action, int32_t source, const std::string& assistId, const std::string& code) override {
        const auto assist = model();
        return assist &&
               assist->requestControl(remote_assist::RemoteAssistControlRequestData{action, source, assistId, code});
    }
    std::vector<CliAssistSessionInfo> sessionInfos() const override {
        std::vector<CliAssistSessionInfo> result;
        if (const auto assist = model()) {
            for (const auto& status : assist->controlStatuses()) result.push_back(toSessionInfo(status));
        }
        return result;
    }
    std::optional<CliAssistSessionInfo> findSessionInfo(const std::string& assistId) const override {
        const auto assist = model();
        const auto status = assist ? assist->controlStatus(assistId) : std::nullopt;
        if (!status) return std::nullopt;
        return toSessionInfo(*status);
    }
    void setSettingsListener(std::function<void(const CliAssistSettings&)> onSettings) override {
        if (auto subscribed = subscribed_.lock()) subscribed->settingsChanged.disconnect(slot());
        subscribed_.reset();
        onSettings_ = std::move(onSettings);
        if (!onSettings_) return;
        if (const auto assist = model()) {
            assist->settingsChanged.connect(slot());
            subscribed_ = assist;
        }
    }

private:
    static CliAssistSettings toCliSettings(const remote_assist::RemoteAssistSettingsData& settings) {
        CliAssistSettings result;
        result.enabled = settings.enabled;
        result.assistId = settings.remoteDeviceId;
        result.code = settings.code;
        result.customCode = settings.customizeCode;
        result.verifyType = settings.verifyType;
        result.connectType = settings.connectType;
        result.operationType = settings.operation;
        return result;
    }
    utils::detail::SignalSlot<const remote_assist::RemoteAssistSettingsChangedEvent> slot() {
        return utils::makeSignalSlot<const remote_assist::RemoteAssistSettingsChangedEvent>(
            this, &RemoteAssistAdapter::onSettingsChanged);
    }
    void onSettingsChanged(const remote_assist::RemoteAssistSettingsChangedEvent& event) {
        if (onSettings_) onSettings_(toCliSettings(event.settings));
    }

    std::function<void(const CliAssistSettings&)> onSettings_;
    std::weak_ptr<remote_assist::RemoteAssistModel> subscribed_;
};

class ClientCliContext final : public ICliContext {
public:
    explicit ClientCliContext(LoginModel* login) : login_(login) {}

    int32_t loginIdentity() const override { return login_ ? static_cast<int32_t>(login_->loginIdentityState()) : 0; }
    void queryUserInfo(std::function<void(const CliUserInfoReply&)> onReply) override {
        if (!login_) return;
        login_->queryUserInfo([onReply = std::move(onReply)](const shared::business_api::GetUserInfoResponse& reply) {
            onReply(CliUserInfoReply{reply.http_code, reply.code, reply.userId, reply.nickname, reply.coinBalance});
        });
    }

    bool hasDeviceModel() const override { return devices() != nullptr; }
    bool hasDeviceList() const override {
        const auto model = devices();
        return model && (model->queryState() == my_device::MyDeviceQueryState::Loaded || !model->deviceList().empty());
    }
    int32_t deviceListState() const override {
        const auto model = devices();
        return model ? static_cast<int32_t>(model->queryState()) : 0;
    }
    std::vector<my_device::MyDeviceInfo> deviceList() const override {
        const auto model = devices();
        return model ? model->deviceList() : std::vector<my_device::MyDeviceInfo>{};
    }
    std::optional<my_device::MyDeviceInfo> findDevice(const std::string& deviceId) const override {
        const auto model = devices();
        return model ? model->findDevice(deviceId) : std::nullopt;
    }
    std::optional<std::vector<CliTerminalDevice>> terminalDevices() const override {
        model::ModelContext* context = modelContext();
        const auto list = context ? context->homeDeviceListModel() : nullptr;
        if (!list || !list->cachedData() || !list->cachedData()->listLoaded) return std::nullopt;
        std::vector<CliTerminalDevice> result;
        for (const auto& item : list->cachedData()->items) {
            result.push_back({item.deviceId, item.name, item.state != device_list::HomeDeviceState::NotConnected,
                              item.platform});
        }
        return result;
    }
    std::optional<bool> isControlledByRemote() const override {
        model::ModelContext* context = modelContext();
        const auto incoming = context ? context->homeControlledSessionModel() : nullptr;
        if (!incoming) return std::nullopt;
        return incoming->isControlledByRemote();
    }
    std::shared_ptr<ICliConnection> connection(const std::string& deviceId, bool create) override {
        model::ModelContext* context = modelContext();
        if (!context) return nullptr;
        std::shared_ptr<ControlConnectionModel> model = context->findConnectionModel(deviceId, false);
        if (!model && create) {
            const auto device = findDevice(deviceId);
            std::string name;
            if (device) utils::string::wideToUtf8(device->alias, name);
            model = context->ensureControlConnectionModel(deviceId, device ? device->platform : 0, name).lock();
        }
        return model ? std::make_shared<ControlConnectionAdapter>(std::move(model)) : nullptr;
    }
    bool requestDeviceControl(const std::string& deviceId) override {
        model::ModelContext* context = modelContext();
        const auto frame = context ? context->homeFrameModel() : nullptr;
        if (!frame) return false;
        homeframe::HomeFrameDeviceControlRequest request;
        request.deviceId = deviceId;
        request.source = "cmd";
        frame->requestDeviceControl(request);
        return true;
    }
    bool requestDeviceDisconnect(const std::string& deviceId) override {
        model::ModelContext* context = modelContext();
        const auto frame = context ? context->homeFrameModel() : nullptr;
        if (!frame) return false;
        frame->requestDeviceDisconnect(homeframe::HomeFrameDeviceDisconnectRequest{deviceId, true, false});
        return true;
    }

    // None while the model context has no remote-assist model.
    ICliRemoteAssist* remoteAssist() override { return RemoteAssistAdapter::model() ? &remoteAssist_ : nullptr; }
    bool isServerIpcConnected() const override {
        ClientCore* core = ClientCore::instance();
        return core && core->ipcSvrProxy() && core->ipcSvrProxy()->isConnected();
    }

    std::optional<CliSignalingStatus> signalingStatus() const override {
        model::ModelContext* context = modelContext();
        const auto model = context ? context->signalingStatusModel() : nullptr;
        if (!model) return std::nullopt;
        CliSignalingStatus status;
        status.status = static_cast<int32_t>(model->connectionStatus());
        if (const auto error = model->lastError()) {
            status.lastError = CliSignalingStatus::Error{error->code, error->message, error->at};
        }
        return status;
    }
    std::string appVersion() const override { return shared::business_state::getAppVersion(); }
    std::string osVersion() const override { return platform::getOsVersionString(); }
    ServiceStatusResult queryServiceStatus() override { return CliModel().queryServiceStatus(); }

    void postMainThreadTask(std::function<void()> task, uint32_t delayMs) override {
        if (ClientCore* core = ClientCore::instance()) core->postMainThreadTask(std::move(task), delayMs);
    }

private:
    std::shared_ptr<my_device::MyDeviceModel> devices() const {
        model::ModelContext* context = modelContext();
        return context ? context->myDeviceModel() : nullptr;
    }

    LoginModel* login_;
    RemoteAssistAdapter remoteAssist_;
};

}  // namespace

std::unique_ptr<ICliContext> makeClientCliContext(LoginModel* loginModel) {
    return std::make_unique<ClientCliContext>(loginModel);
}

}  // namespace client_core::cli
