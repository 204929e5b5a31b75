#include "client_core/homepage/navigation_panel/presenter/home_navigation_panel_presenter.h"

#include "client_core/homepage/signaling/signaling_status_model.h"
#include "client_core/login/model/login_types.h"
#include "utils/log/log.h"

namespace client_core::navigation_panel {
namespace {

using navigation::HomeNavigationItemIds;
using navigation::HomeNavigationKind;
using navigation::HomeNavigationRequest;
using navigation::HomeNavigationTrigger;

constexpr const char* kTag = "Client.Home";
constexpr int kSingleItemMode = 2;
constexpr int kFirstItemMode = 4;

auto identitySlot(HomeNavigationPanelPresenter* p) {
    return utils::makeSignalSlot<const LoginIdentityState>(p, &HomeNavigationPanelPresenter::onLoginIdentityChanged);
}
auto dataSlot(HomeNavigationPanelPresenter* p) {
    return utils::makeSignalSlot<const device_list::HomeDeviceListData>(p,
                                                                         &HomeNavigationPanelPresenter::onDeviceListData);
}
auto statusSlot(HomeNavigationPanelPresenter* p) {
    return utils::makeSignalSlot<const signaling::SignalingStatusChangedEvent>(
        p, &HomeNavigationPanelPresenter::onSignalingStatusChanged);
}

HomeNavigationRequest pageRequest(HomeNavigationKind kind, const std::string& deviceId, const std::string& itemId,
                                  uint32_t origin, HomeNavigationTrigger trigger) {
    return navigation::makeHomeNavigationRequest({kind, deviceId, itemId, origin}, trigger);
}

HomeNavigationRequest remoteAssistStartRequest() {
    return pageRequest(HomeNavigationKind::RemoteAssist, {}, HomeNavigationItemIds{}.remoteAssistStartId,
                       navigation::kOriginRemoteAssistance, HomeNavigationTrigger::Auto);
}

void markSelection(std::vector<HomeNavigationPanelItem>& items, const std::string& id) {
    for (auto& item : items) item.selected = item.id == id;
}

}  // namespace

HomeNavigationPanelModel buildNavigationPanelModel(const std::vector<HomeNavigationPanelItem>& myDeviceItems,
                                                   const std::vector<HomeNavigationPanelItem>& cloudItems,
                                                   bool cloudVisible, bool myDevicesExpanded, bool cloudExpanded,
                                                   bool remoteAssistanceExpanded,
                                                   const std::optional<navigation::HomeNavigationItemKey>& selection) {
    using Section = HomeNavigationPanelSectionType;
    const HomeNavigationItemIds ids;
    HomeNavigationPanelModel model;
    HomeNavigationPanelSection mine{Section::MyDevices, 0, true, myDevicesExpanded, true, myDeviceItems, {}};
    HomeNavigationPanelSection cloud{Section::CloudDevices, 1, cloudVisible, cloudVisible && cloudExpanded,
                                     cloudVisible && !cloudItems.empty(), cloudVisible ? cloudItems : std::vector<HomeNavigationPanelItem>{},
                                     {}};
    HomeNavigationPanelSection assist{Section::RemoteAssistance, 2, true, remoteAssistanceExpanded, true, {},
                                      {{0, ids.remoteAssistStartId, 0, false}, {1, ids.remoteAssistFavoriteId, 1, false}}};
    for (auto* section : {&mine, &cloud, &assist}) {
        const bool holdsSelection = selection && selection->section == section->type;
        const std::string id = holdsSelection ? selection->itemId : std::string();
        if (!holdsSelection) {
            for (auto& item : section->items) item.selected = false;
            continue;
        }
        markSelection(section->items, id);
        for (auto& entry : section->entries) entry.selected = entry.itemId == id;
    }
    model.sections = {std::move(mine), std::move(cloud), std::move(assist)};
    return model;
}

HomeNavigationPanelPresenter::~HomeNavigationPanelPresenter() {
    view_ = nullptr;
    attachLoginModel(nullptr);
    if (deviceListModel_) deviceListModel_->dataChanged.disconnect(dataSlot(this));
    if (signalingModel_) signalingModel_->statusChanged.disconnect(statusSlot(this));
}

void HomeNavigationPanelPresenter::attachLoginModel(ILoginIdentityModel* loginModel) {
    if (loginModel_) loginModel_->loginIdentityStateChanged.disconnect(identitySlot(this));
    loginModel_ = loginModel;
    if (loginModel_) loginModel_->loginIdentityStateChanged.connect(identitySlot(this));
}

void HomeNavigationPanelPresenter::attachDeviceListModel(std::shared_ptr<device_list::HomeDeviceListModel> model) {
    if (deviceListModel_) deviceListModel_->dataChanged.disconnect(dataSlot(this));
    deviceListModel_ = std::move(model);
    dataSeen_ = false;
    if (deviceListModel_) deviceListModel_->dataChanged.connect(dataSlot(this));
    replayViewState();
}

void HomeNavigationPanelPresenter::attachSignalingModel(std::shared_ptr<signaling::SignalingStatusModel> model) {
    if (signalingModel_) signalingModel_->statusChanged.disconnect(statusSlot(this));
    signalingModel_ = std::move(model);
    if (!signalingModel_) return;
    signalingModel_->statusChanged.connect(statusSlot(this));
    signalingOffline_ = !signalingModel_->isConnected();
    errorCode_ = signalingModel_->errorCode();
    reconnecting_ = signalingModel_->isReconnecting();
    pushStatus();
}

void HomeNavigationPanelPresenter::attachView(IHomeNavigationPanelView* view) {
    if (view != view_) listsApplied_ = false;
    view_ = view;
    replayViewState();
}

void HomeNavigationPanelPresenter::onViewReady() {
    viewReady_ = true;
    pushStatus();
    replayViewState();
}

LoginIdentityState HomeNavigationPanelPresenter::currentIdentity() const {
    return loginModel_ ? loginModel_->loginIdentityState() : LoginIdentityState::kUnlogin;
}

void HomeNavigationPanelPresenter::pushStatus() {
    if (!view_) return;
    HomeNavigationPanelStatus status;
    if (signalingOffline_) {
        status = {HomeNavigationPanelStatusKind::SignalingOffline, errorCode_, reconnecting_};
    } else if (controlledIndicatorActive_) {
        status.kind = HomeNavigationPanelStatusKind::ControlledSession;
    }
    view_->applySignalingStatus(status);
}

void HomeNavigationPanelPresenter::onSignalingStatusChanged(const void*,
                                                            const signaling::SignalingStatusChangedEvent& event) {
    signalingOffline_ = !event.connected;
    errorCode_ = event.connected ? 0 : event.errorCode;
    reconnecting_ = event.reconnecting;
    pushStatus();
}

void HomeNavigationPanelPresenter::setControlledIndicatorActive(bool active) {
    controlledIndicatorActive_ = active;
    pushStatus();
}

void HomeNavigationPanelPresenter::replayViewState() {
    if (!viewReady_ || !view_) return;
    const auto& cached = deviceListModel_ ? deviceListModel_->cachedData() : std::nullopt;
    dataSeen_ = cached.has_value();
    applyDeviceListData(cached ? *cached : device_list::HomeDeviceListData{});
    remoteAssistAutoSwitch(currentIdentity(), "view_state_replay");
}

void HomeNavigationPanelPresenter::onDeviceListData(const void*, const device_list::HomeDeviceListData& data) {
    if (!viewReady_) return;
    const bool seenBefore = dataSeen_;
    dataSeen_ = true;
    applyDeviceListData(data);
    if (!seenBefore) queryCloudPcSwitch({});
}

void HomeNavigationPanelPresenter::applyDeviceListData(const device_list::HomeDeviceListData& data) {
    if (!view_) return;
    preferredDeviceId_ = device_list::firstDeviceId(data);
    std::vector<HomeNavigationPanelItem> mine = buildMyDevicePanelItems(data.items);
    std::vector<HomeNavigationPanelItem> cloud;
    if (data.cloudSectionEnabled) {
        cloud = buildCloudDevicePanelItems(data.cloudDevicesEnabled ? data.cloudItems
                                                                    : std::vector<device_list::HomeCloudDeviceListItem>{});
    }
    const bool changed = !listsApplied_ || mine != myDeviceItems_ || cloud != cloudItems_;
    myDeviceItems_ = std::move(mine);
    cloudItems_ = std::move(cloud);
    listsApplied_ = true;
    if (changed) view_->setDeviceItems(myDeviceItems_, cloudItems_);
    rebuildSections();
    if (!data.listLoaded && currentIdentity() == LoginIdentityState::kUser) return;
    selectDefaultItem();
}

void HomeNavigationPanelPresenter::rebuildSections() {
    if (!view_ || !listsApplied_) return;
    HomeNavigationPanelModel model = buildNavigationPanelModel(myDeviceItems_, {}, false, myDevicesExpanded_, false,
                                                               remoteAssistanceExpanded_, selection_);
    model.settingsSelected = settingsSelected_;
    view_->setPanelModel(model);
}

const HomeNavigationPanelItem* HomeNavigationPanelPresenter::defaultItem() const {
    if (!preferredDeviceId_.empty()) {
        for (const auto& item : myDeviceItems_) {
            if (item.kind == HomeNavigationPanelItemKind::MyDevice && item.id == preferredDeviceId_) return &item;
        }
    }
    for (const auto& item : myDeviceItems_) {
        if (item.kind == HomeNavigationPanelItemKind::AllDevices && !item.id.empty()) return &item;
    }
    return nullptr;
}

void HomeNavigationPanelPresenter::selectDefaultItem() {
    if (!view_ || initialSelectionDone_) return;
    const HomeNavigationPanelItem* item = defaultItem();
    if (!item) return;
    initialSelectionDone_ = true;
    view_->selectRoute(navigation::makePanelItemRequest(static_cast<int>(item->kind), item->id, {}));
}

void HomeNavigationPanelPresenter::onRouteShown(const HomeNavigationRequest& request) {
    selection_ = navigation::resolveNavigationItemId(request, {});
    settingsSelected_ = request.kind == HomeNavigationKind::Settings;
    rebuildSections();
}

void HomeNavigationPanelPresenter::requestNavigation(const HomeNavigationRequest& request) {
    if (navigationRequest_) navigationRequest_(request);
}

void HomeNavigationPanelPresenter::onNavigationItemActivated(const HomeNavigationPanelItemActivationRequest& request) {
    bool knownCloud = false;
    for (const auto& item : cloudItems_) {
        knownCloud = knownCloud || (item.kind == HomeNavigationPanelItemKind::CloudDevice && item.id == request.itemId);
    }
    auto route = navigation::resolveNavigationRoute(request.section, request.itemId, {}, knownCloud);
    if (!route) return;
    requestNavigation(navigation::makeHomeNavigationRequest(std::move(*route), request.trigger));
}

void HomeNavigationPanelPresenter::onSettingsEntryActivated(HomeNavigationTrigger trigger) {
    requestNavigation(pageRequest(HomeNavigationKind::Settings, {}, {}, navigation::kOriginNone, trigger));
}

void HomeNavigationPanelPresenter::onDeviceDoubleClicked(const HomeNavigationPanelDeviceDoubleClickRequest& request) {
    if (request.section == HomeNavigationPanelSectionType::MyDevices && deviceControl_) deviceControl_(request.deviceId);
}

void HomeNavigationPanelPresenter::onSectionExpandedChanged(HomeNavigationPanelSectionType section, bool expanded) {
    if (section == HomeNavigationPanelSectionType::MyDevices) myDevicesExpanded_ = expanded;
    if (section == HomeNavigationPanelSectionType::RemoteAssistance) remoteAssistanceExpanded_ = expanded;
    rebuildSections();
}

void HomeNavigationPanelPresenter::onRefreshSelectionChanged(HomeNavigationPanelSectionType section, int before,
                                                             int after, bool hadSelected, bool hasSelected) {
    if (!view_ || !hadSelected || before < 1 || after < 1) return;
    const int mode = after == 1 ? kSingleItemMode : kFirstItemMode;
    if (mode == kFirstItemMode && before > 1 && hasSelected) return;
    if (section != HomeNavigationPanelSectionType::MyDevices) {
        view_->activateFirstSectionItem(section, mode);
        return;
    }
    const HomeNavigationPanelItem* item = defaultItem();
    if (!item) return;
    view_->submitNavigationRequest(navigation::makePanelItemRequest(static_cast<int>(item->kind), item->id, {}));
}

void HomeNavigationPanelPresenter::onControlledExpandRequested() {
    if (controlledIndicatorActive_ && controlledExpand_) controlledExpand_();
}

void HomeNavigationPanelPresenter::onReconnectSignalServerRequested() {
    if (!signalingModel_ || !signalingOffline_ || reconnecting_) return;
    signalingModel_->beginReconnect();
    if (reconnect_) reconnect_();
}

void HomeNavigationPanelPresenter::onLoginIdentityChanged(const void*, const LoginIdentityState& state) {
    initialSelectionDone_ = selection_.has_value() || settingsSelected_;
    if (state != LoginIdentityState::kUser && selection_ &&
        selection_->section == HomeNavigationPanelSectionType::CloudDevices) {
        ORVO_LOG_INFO(kTag) << "cloud_device_route_fallback result=requested reason=login_identity_changed "
                               "target=all_devices";
        requestNavigation(pageRequest(HomeNavigationKind::AllDevice, {}, HomeNavigationItemIds{}.allDeviceId,
                                      navigation::kOriginMyDevices, HomeNavigationTrigger::Auto));
    }
    remoteAssistAutoSwitch(state, "login_identity_changed");
}

void HomeNavigationPanelPresenter::remoteAssistAutoSwitch(LoginIdentityState identity, const char* trigger) {
    if (identity != LoginIdentityState::kGuest) return;
    if (!viewReady_) {
        ORVO_LOG_INFO(kTag) << "remote_assist_auto_switch trigger=" << trigger << " result=deferred reason=view_not_ready";
        return;
    }
    if (!pendingRemoteAssist_) {
        ORVO_LOG_INFO(kTag) << "remote_assist_auto_switch trigger=" << trigger
                            << " result=skipped reason=request_handler_unavailable";
        return;
    }
    const bool consumed = pendingRemoteAssist_();
    ORVO_LOG_INFO(kTag) << "remote_assist_auto_switch trigger=" << trigger << " result="
                        << (consumed ? "selected reason=request_consumed" : "skipped reason=no_pending_request");
    if (consumed) submit(remoteAssistStartRequest());
}

void HomeNavigationPanelPresenter::submit(const HomeNavigationRequest& request) {
    if (view_) view_->submitNavigationRequest(request);
}

void HomeNavigationPanelPresenter::queryCloudPcSwitch(const std::string& deviceId) {
    if (!deviceListModel_) {
        if (deviceListFallback_) deviceListFallback_(deviceId);
        return;
    }
    const LoginIdentityState identity = currentIdentity();
    const bool pending = identity == LoginIdentityState::kGuest && pendingRemoteAssist_ && pendingRemoteAssist_();
    if (identity != LoginIdentityState::kUser) {
        ORVO_LOG_INFO(kTag) << "cloud_pc_switch_query result=skipped identity=logged_out enabled=false";
    }
    const device_list::HomeDeviceListData data = deviceListModel_->updateCloudFlags(false, false);
    if (!viewReady_) return;
    dataSeen_ = true;
    applyDeviceListData(data);
    if (identity == LoginIdentityState::kUser && !deviceId.empty()) {
        rebuildSections();
        submit(pageRequest(HomeNavigationKind::CloudDeviceDetail, deviceId, {}, navigation::kOriginCloudDevices,
                           HomeNavigationTrigger::User));
    } else if (identity == LoginIdentityState::kGuest && pending) {
        submit(remoteAssistStartRequest());
    }
}

}  // namespace client_core::navigation_panel
