#include "client_core/port_mapping/presenter/port_mapping_presenter.h"

#include <algorithm>

#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/reporting/reporting_runtime.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace port_mapping {

namespace {

constexpr const char* kTag = "Client.PortMapping";
constexpr const char* kRetrySource = "port_mapping_retry";

PortMappingViewStatus viewStatus(PortMappingConnectionState state) {
    switch (state) {
        case PortMappingConnectionState::Connecting:
            return PortMappingViewStatus::Connecting;
        case PortMappingConnectionState::Connected:
            return PortMappingViewStatus::Connected;
        case PortMappingConnectionState::ConnectFailed:
            return PortMappingViewStatus::ConnectFailed;
        case PortMappingConnectionState::Disconnected:
            return PortMappingViewStatus::Disconnected;
    }
    return PortMappingViewStatus::Connecting;
}

}  // namespace

PortMappingDeviceInfo makePortMappingDeviceInfo(const client_core::my_device::DeviceSnapshot& snapshot) {
    using client_core::my_device::DeviceConnectionState;
    PortMappingDeviceInfo info;
    info.displayName = snapshot.alias;
    info.connectName = utils::string::wideToUtf8(snapshot.alias);
    info.platform = snapshot.platform != 0 ? snapshot.platform : 1;
    info.offline = snapshot.connectionState == DeviceConnectionState::Offline;
    info.controllable = snapshot.controllable;
    info.inUseByOther = snapshot.controlledByOthers;
    info.otherIsSecondScreen = snapshot.secondScreen;
    info.sessionFromThisMachine = snapshot.connectionState == DeviceConnectionState::ControlledByThisDevice;
    return info;
}

PortMappingPresenter::PortMappingPresenter(std::string deviceId, std::int32_t refreshRate)
    : deviceId_(std::move(deviceId)), refreshRate_(refreshRate) {
    auto* core = client_core::ClientCore::instance();
    auto* context = core != nullptr ? core->modelContext() : nullptr;
    if (context == nullptr) return;
    myDeviceModel_ = context->myDeviceModel();
    homeFrameModel_ = context->homeFrameModel();
    // Hand the connection model the device's name and platform when they are
    // known, so that an existing model keeps what it was given before.
    std::optional<PortMappingDeviceInfo> known;
    if (myDeviceModel_) {
        if (auto snapshot = myDeviceModel_->deviceSnapshot(deviceId_)) known = makePortMappingDeviceInfo(*snapshot);
    }
    auto existing = context->findConnectionModel(deviceId_, false);
    std::shared_ptr<ControlConnectionModel> connection =
        existing ? existing
                 : context
                       ->ensureControlConnectionModel(deviceId_, known ? known->platform : 0,
                                                      known ? known->connectName : std::string())
                       .lock();
    if (connection && connection->isLive()) {
        model_ = std::make_unique<PortMappingModel>(deviceId_);
    } else {
        ORVO_LOG_WARN(kTag) << "port_mapping_presenter result=no_model reason=connection_unavailable";
    }
}

PortMappingPresenter::~PortMappingPresenter() {
    detachView();
    deviceInfo_.reset();
    model_.reset();
}

void PortMappingPresenter::attachView(IPortMappingView* view) {
    if (view == nullptr || view == view_) return;
    detachView();
    view_ = view;
    subscribe(true);
}

void PortMappingPresenter::detachView() {
    if (view_ == nullptr) return;
    subscribe(false);
    view_ = nullptr;
}

void PortMappingPresenter::subscribe(bool connect) {
    using P = PortMappingPresenter;
    using client_core::homeframe::HomeFrameDeviceDisconnectRequest;
    using client_core::my_device::MyDeviceChangedEvent;
    using client_core::my_device::MyDeviceDeviceListChangedEvent;
    using client_core::my_device::MyDeviceRemovedEvent;
    const auto link = [connect](auto& signal, const auto& slot) {
        if (!connect) {
            signal.disconnect(slot);
        } else if (!signal.isConnected(slot)) {
            signal.connect(slot);
        }
    };
    if (model_) {
        link(model_->changed, utils::makeSignalSlot<>(this, &P::onModelChanged));
        link(model_->ruleActivationFailed,
             utils::makeSignalSlot<const PortMappingRuleActivationFailedEvent>(this, &P::onRuleActivationFailed));
    }
    if (homeFrameModel_) {
        link(homeFrameModel_->deviceDisconnectRequested,
             utils::makeSignalSlot<const HomeFrameDeviceDisconnectRequest>(this, &P::onDeviceDisconnectRequest));
    }
    if (myDeviceModel_) {
        link(myDeviceModel_->deviceChangedSignal,
             utils::makeSignalSlot<const MyDeviceChangedEvent>(this, &P::onMyDeviceChanged));
        link(myDeviceModel_->deviceRemovedSignal,
             utils::makeSignalSlot<const MyDeviceRemovedEvent>(this, &P::onMyDeviceRemoved));
        link(myDeviceModel_->deviceListChangedSignal,
             utils::makeSignalSlot<const MyDeviceDeviceListChangedEvent>(this, &P::onMyDeviceListChanged));
    }
}

void PortMappingPresenter::open(bool takeOver, const std::string& source) {
    if (view_ == nullptr) return;
    std::optional<client_core::my_device::DeviceSnapshot> snapshot;
    if (model_ && myDeviceModel_) snapshot = myDeviceModel_->deviceSnapshot(deviceId_);
    if (!snapshot) {
        ORVO_LOG_WARN(kTag) << "port_mapping_open result=closed has_model=" << (model_ ? 1 : 0);
        view_->closeWindow();
        return;
    }
    deviceInfo_ = makePortMappingDeviceInfo(*snapshot);
    refreshView();
    if (deviceInfo_->offline) {
        model_->markDisconnected();
    } else if (deviceInfo_->controllable) {
        connectDevice(takeOver, source);
    } else {
        enterConnectionLost();
    }
}

void PortMappingPresenter::refreshView() {
    if (view_ == nullptr || !model_ || !deviceInfo_) return;
    PortMappingViewState state;
    state.title = utils::string::wideToUtf8(deviceInfo_->displayName);
    state.status = deviceInfo_->offline ? PortMappingViewStatus::DeviceOffline : viewStatus(model_->connectionState());
    state.rules = model_->rules();
    view_->render(state);
}

void PortMappingPresenter::connectDevice(bool takeOver, const std::string& source) {
    if (!model_ || !deviceInfo_) return;
    PortMappingConnectRequest request;
    request.takeOver = takeOver;
    request.refreshRate = refreshRate_;
    request.displayName = utils::string::wideToUtf8(deviceInfo_->displayName);
    request.source = source;
    request.connectName = deviceInfo_->connectName;
    request.platform = deviceInfo_->platform;
    model_->connect(request);
}

void PortMappingPresenter::enterConnectionLost() {
    model_->shutdown();
    connectionLostShown_ = true;
    refreshView();
    if (view_ != nullptr) view_->showConnectionLost();
}

void PortMappingPresenter::retry() {
    if (!model_ || !deviceInfo_) return;
    if (deviceInfo_->inUseByOther) {
        if (view_ != nullptr) view_->confirmTakeOver(deviceInfo_->otherIsSecondScreen);
        return;
    }
    connectDevice(false, kRetrySource);
}

void PortMappingPresenter::takeOverConfirmed() { connectDevice(true, kRetrySource); }

bool PortMappingPresenter::atRuleLimit() {
    if (model_->rules().size() < static_cast<std::size_t>(kMaxPortMappingRules)) return false;
    if (view_ != nullptr) view_->showRuleLimitReached(kMaxPortMappingRules);
    return true;
}

void PortMappingPresenter::addRule() {
    if (!model_ || atRuleLimit()) return;
    editing_ = false;
    if (view_ != nullptr) view_->openRuleEditor(std::nullopt);
}

void PortMappingPresenter::editRule(std::uint64_t ruleId) {
    if (!model_) return;
    const auto rule = model_->findRule(ruleId);
    if (!rule) return;
    editingRuleId_ = ruleId;
    editing_ = true;
    if (view_ != nullptr) {
        view_->openRuleEditor(PortMappingRuleDraft{rule->name, rule->localPort, rule->targetHost, rule->targetPort});
    }
}

void PortMappingPresenter::saveRule(const PortMappingRuleDraft& draft) {
    if (!model_ || view_ == nullptr) return;
    PortMappingRuleDraft rule = draft;
    rule.name = utils::string::trimCopy(rule.name);
    rule.targetHost = utils::string::trimCopy(rule.targetHost);
    const PortMappingRuleValidation validation{!isValidRuleName(rule.name), !isValidPort(rule.localPort),
                                               !isValidTargetHost(rule.targetHost), !isValidPort(rule.targetPort)};
    if (validation != PortMappingRuleValidation{}) {
        view_->showRuleValidation(validation);
        return;
    }
    bool saved = false;
    if (editing_) {
        saved = model_->findRule(editingRuleId_).has_value() &&
                model_->updateRule(editingRuleId_, rule.name, rule.localPort, rule.targetHost, rule.targetPort);
    } else {
        saved = model_->createRule(rule.name, rule.localPort, rule.targetHost, rule.targetPort) != 0;
    }
    if (!saved) {
        ORVO_LOG_WARN(kTag) << "port_mapping_rule_save result=failed editing=" << (editing_ ? 1 : 0);
        view_->showOperationFailed();
        return;
    }
    editing_ = false;
    // The model re-rendered the view from inside the save; it may have
    // detached meanwhile.
    if (view_ != nullptr) view_->closeRuleEditor();
    reportRuleCount();
}

void PortMappingPresenter::onRuleEditorClosed() { editing_ = false; }

void PortMappingPresenter::setRuleActive(std::uint64_t ruleId, bool active) {
    if (model_ && !model_->setRuleActive(ruleId, active) && view_ != nullptr) view_->showOperationFailed();
}

void PortMappingPresenter::retryRule(std::uint64_t ruleId) {
    if (model_ && !model_->restartRule(ruleId) && view_ != nullptr) view_->showOperationFailed();
}

void PortMappingPresenter::duplicateRule(std::uint64_t ruleId) {
    if (!model_ || atRuleLimit()) return;
    if (!model_->duplicateRule(ruleId) && view_ != nullptr) view_->showOperationFailed();
}

void PortMappingPresenter::requestDeleteRule(std::uint64_t ruleId) {
    if (!model_ || view_ == nullptr) return;
    if (const auto rule = model_->findRule(ruleId)) view_->confirmDeleteRule(ruleId, rule->name);
}

void PortMappingPresenter::deleteRule(std::uint64_t ruleId) {
    if (!model_) return;
    if (model_->deleteRule(ruleId)) {
        reportRuleCount();
    } else if (view_ != nullptr) {
        view_->showOperationFailed();
    }
}

void PortMappingPresenter::reportRuleCount() {
    const int count = static_cast<int>(model_->rules().size());
    shared::reporting::reportFields("event_port_addlist_num",
                                    shared::reporting::ReportFields().add("content_num", count));
}

void PortMappingPresenter::closeRequested() {
    if (model_ && model_->isConnected()) {
        if (view_ != nullptr) view_->confirmDisablePortForwarding();
        return;
    }
    if (model_) model_->shutdown();
    if (view_ != nullptr) view_->closeWindow();
}

void PortMappingPresenter::disableConfirmed() {
    if (model_) model_->shutdown();
    if (view_ != nullptr) view_->closeWindow();
}

void PortMappingPresenter::connectionLostAcknowledged() {
    if (view_ != nullptr) view_->closeWindow();
}

void PortMappingPresenter::windowClosing() {
    if (model_) model_->shutdown();
}

void PortMappingPresenter::onModelChanged() {
    refreshView();
    if (!model_ || model_->isControlAllowed() || connectionLostShown_) return;
    connectionLostShown_ = true;
    model_->shutdown();
    if (view_ != nullptr) view_->showConnectionLost();
}

void PortMappingPresenter::onRuleActivationFailed(const PortMappingRuleActivationFailedEvent&) {
    if (view_ != nullptr) view_->showOperationFailed();
}

void PortMappingPresenter::onDeviceDisconnectRequest(
    const void*, const client_core::homeframe::HomeFrameDeviceDisconnectRequest& request) {
    if (model_ && request.deviceId == deviceId_ && request.disconnectAll) model_->disconnect();
}

void PortMappingPresenter::onMyDeviceChanged(const void*, const client_core::my_device::MyDeviceChangedEvent& event) {
    if (!model_ || !myDeviceModel_ || event.device.deviceId != deviceId_) return;
    if (auto snapshot = myDeviceModel_->deviceSnapshot(deviceId_)) applyDeviceSnapshot(*snapshot);
}

void PortMappingPresenter::applyDeviceSnapshot(const client_core::my_device::DeviceSnapshot& snapshot) {
    const bool hadSessionFromHere = deviceInfo_ && deviceInfo_->sessionFromThisMachine;
    deviceInfo_ = makePortMappingDeviceInfo(snapshot);
    if (deviceInfo_->offline) {
        model_->markDisconnected();
        return;
    }
    if (deviceInfo_->controllable || connectionLostShown_) {
        if (hadSessionFromHere && !deviceInfo_->sessionFromThisMachine) {
            model_->markDisconnected();
        } else {
            refreshView();
        }
        return;
    }
    enterConnectionLost();
}

void PortMappingPresenter::onMyDeviceRemoved(const void*, const client_core::my_device::MyDeviceRemovedEvent& event) {
    if (!model_ || event.deviceId != deviceId_ || !deviceInfo_) return;
    forgetRemovedDevice();
}

// A refreshed list that no longer holds the device removes it without a
// removal event.
void PortMappingPresenter::onMyDeviceListChanged(const void*,
                                                 const client_core::my_device::MyDeviceDeviceListChangedEvent& event) {
    if (!model_ || !deviceInfo_ || deviceInfo_->offline) return;
    const bool listed =
        std::any_of(event.devices.begin(), event.devices.end(),
                    [this](const client_core::my_device::MyDeviceInfo& d) { return d.deviceId == deviceId_; });
    if (!listed) forgetRemovedDevice();
}

void PortMappingPresenter::forgetRemovedDevice() {
    deviceInfo_->offline = true;
    deviceInfo_->sessionFromThisMachine = false;
    deviceInfo_->inUseByOther = false;
    deviceInfo_->otherIsSecondScreen = false;
    model_->disconnect();
}

}  // namespace port_mapping
