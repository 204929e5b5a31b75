#include "client_core/homepage/all_device/presenter/all_device_presenter.h"

#include <unordered_map>

#include "client_core/homepage/all_device/model/all_device_model.h"
#include "client_core/login/model/login_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"

namespace client_core::all_device {
namespace {

constexpr int32_t kWindows = 1;
constexpr int32_t kAndroid = 2;
constexpr int32_t kIos = 3;
constexpr int32_t kMacOs = 4;
constexpr int32_t kLinux = 8;

template <typename Event, typename Member>
auto slot(AllDevicePresenter* p, Member member) {
    return utils::makeSignalSlot<const Event>(p, member);
}

AllDeviceListStats statsOf(const AllDeviceListLoadedEvent& event) {
    AllDeviceListStats stats;
    stats.totalCount =
        static_cast<int32_t>(event.desktopDevices.size() + event.mobileDevices.size() + event.tvDevices.size());
    for (const auto& d : event.desktopDevices) {
        stats.windowsDesktopCount += d.platform == kWindows ? 1 : 0;
        stats.macDesktopCount += d.platform == kMacOs ? 1 : 0;
    }
    for (const auto& d : event.mobileDevices) {
        stats.androidMobileCount += d.platform == kAndroid ? 1 : 0;
        stats.iosMobileCount += d.platform == kIos ? 1 : 0;
    }
    stats.tvCount = static_cast<int32_t>(event.tvDevices.size());
    return stats;
}

}  // namespace

AllDeviceListSection buildAllDeviceSection(AllDeviceGroup group, const std::vector<AllDeviceInfo>& devices,
                                           const std::string& currentDeviceId) {
    AllDeviceListSection section{group, {}};
    section.items.reserve(devices.size());
    std::unordered_map<std::string, size_t> positions;
    std::unordered_map<std::string, std::string> waitingForController;
    for (const AllDeviceInfo& device : devices) {
        AllDeviceListItem item;
        item.deviceId = device.deviceId;
        item.deviceName = device.alias;
        item.platform = device.platform;
        item.isCurrentDevice = device.deviceId == currentDeviceId;
        item.connectable = !item.isCurrentDevice && (device.platform == kWindows || device.platform == kLinux ||
                                                     (device.platform == kMacOs && device.controlledSupport));
        if (!device.participantDeviceIds.empty()) item.controllerDeviceId = device.participantDeviceIds.front();
        const size_t index = section.items.size();
        section.items.push_back(std::move(item));
        AllDeviceListItem& added = section.items.back();
        positions[added.deviceId] = index;
        if (!added.controllerDeviceId.empty()) {
            if (auto it = positions.find(added.controllerDeviceId); it != positions.end()) {
                section.items[it->second].controlledDeviceId = added.deviceId;
            } else {
                waitingForController[added.controllerDeviceId] = added.deviceId;
            }
        }
        if (auto it = waitingForController.find(added.deviceId); it != waitingForController.end()) {
            added.controlledDeviceId = it->second;
        }
    }
    return section;
}

AllDevicePresenter::AllDevicePresenter() : loginState_(LoginIdentityState::kUnlogin) {
    auto* core = ClientCore::instance();
    auto* context = core ? core->modelContext() : nullptr;
    if (!context) return;
    bindModel(context->allDeviceModel());
    bindLoginIdentity(context->loginModel().get());
}

AllDevicePresenter::AllDevicePresenter(std::shared_ptr<AllDeviceModel> model, ILoginIdentityModel* loginModel)
    : loginState_(LoginIdentityState::kUnlogin) {
    bindModel(std::move(model));
    bindLoginIdentity(loginModel);
}

AllDevicePresenter::~AllDevicePresenter() {
    unbindLoginIdentity();
    unbindModel();
    view_ = nullptr;
}

void AllDevicePresenter::bindModel(std::shared_ptr<AllDeviceModel> model) {
    unbindModel();
    model_ = std::move(model);
    if (!model_) return;
    model_->listLoaded.connect(slot<AllDeviceListLoadedEvent>(this, &AllDevicePresenter::onAllDeviceListLoaded));
    model_->detailLoaded.connect(
        slot<AllDeviceDetailInfoLoadedEvent>(this, &AllDevicePresenter::onAllDeviceDetailInfoLoaded));
    model_->renameFinished.connect(
        slot<AllDeviceRenameDeviceResult>(this, &AllDevicePresenter::onAllDeviceRenameDeviceResult));
    model_->removeFinished.connect(
        slot<AllDeviceRemoveDeviceResult>(this, &AllDevicePresenter::onAllDeviceRemoveDeviceResult));
}

void AllDevicePresenter::unbindModel() {
    if (!model_) return;
    model_->listLoaded.disconnect(slot<AllDeviceListLoadedEvent>(this, &AllDevicePresenter::onAllDeviceListLoaded));
    model_->detailLoaded.disconnect(
        slot<AllDeviceDetailInfoLoadedEvent>(this, &AllDevicePresenter::onAllDeviceDetailInfoLoaded));
    model_->renameFinished.disconnect(
        slot<AllDeviceRenameDeviceResult>(this, &AllDevicePresenter::onAllDeviceRenameDeviceResult));
    model_->removeFinished.disconnect(
        slot<AllDeviceRemoveDeviceResult>(this, &AllDevicePresenter::onAllDeviceRemoveDeviceResult));
    model_.reset();
}

void AllDevicePresenter::bindLoginIdentity(ILoginIdentityModel* loginModel) {
    unbindLoginIdentity();
    loginIdentityModel_ = loginModel;
    if (!loginIdentityModel_) return;
    loginState_ = loginIdentityModel_->loginIdentityState();
    loginIdentityModel_->loginIdentityStateChanged.connect(
        slot<LoginIdentityState>(this, &AllDevicePresenter::onLoginIdentityStateChanged));
    applyLayout();
}

void AllDevicePresenter::unbindLoginIdentity() {
    if (!loginIdentityModel_) return;
    loginIdentityModel_->loginIdentityStateChanged.disconnect(
        slot<LoginIdentityState>(this, &AllDevicePresenter::onLoginIdentityStateChanged));
    loginIdentityModel_ = nullptr;
}

bool AllDevicePresenter::signedIn() const { return loginState_ == LoginIdentityState::kUser; }

void AllDevicePresenter::attachView(IAllDeviceView* view) {
    view_ = view;
    applyLayout();
}

void AllDevicePresenter::applyLayout() {
    if (!view_) return;
    const bool user = signedIn();
    if (viewModeApplied_ && user == viewModeSignedIn_) return;
    viewModeSignedIn_ = user;
    listShown_ = false;
    viewModeApplied_ = true;
    deviceCount_ = 0;
    if (user) {
        view_->showUserLayout();
    } else {
        view_->showGuestLayout();
    }
}

void AllDevicePresenter::onLoginIdentityStateChanged(const void*, const LoginIdentityState& state) {
    if (state == loginState_) return;
    loginState_ = state;
    applyLayout();
}

void AllDevicePresenter::onViewReady() {
    if (signedIn() && model_) model_->queryAllDeviceList();
}

void AllDevicePresenter::onViewStateResetRequested() {
    listShown_ = false;
    deviceCount_ = 0;
}

void AllDevicePresenter::onAllDeviceListLoaded(const void*, const AllDeviceListLoadedEvent& event) {
    if (!view_ || !signedIn()) return;
    const AllDeviceListStats stats = statsOf(event);
    if (!event.fromPush) view_->reportDeviceListShown(stats);
    AllDeviceListPage page;
    page.sections = {buildAllDeviceSection(AllDeviceGroup::kDesktop, event.desktopDevices, event.currentDeviceId),
                     buildAllDeviceSection(AllDeviceGroup::kMobile, event.mobileDevices, event.currentDeviceId),
                     buildAllDeviceSection(AllDeviceGroup::kTv, event.tvDevices, event.currentDeviceId)};
    page.rebuild = !listShown_;
    page.totalCount = stats.totalCount;
    listShown_ = true;
    deviceCount_ = stats.totalCount;
    view_->showDeviceList(page);
}

void AllDevicePresenter::onDeviceItemActivated(const std::string& deviceId) {
    if (view_) view_->openDevicePage(deviceId);
}

void AllDevicePresenter::onItemActionRequested(const AllDeviceItemAction& action) {
    if (!view_) return;
    switch (action.action) {
        case AllDeviceItemActionType::kShowDetail:
            detailDeviceId_ = action.deviceId;
            detailDeviceName_ = action.deviceName;
            detailRemoveAble_ = action.removeAble;
            detailOpen_ = true;
            detailOperation_ = DetailOperation::kNone;
            view_->showDeviceDetail({action.deviceId, action.deviceName, action.removeAble});
            return;
        case AllDeviceItemActionType::kRename:
            pendingDeviceId_ = action.deviceId;
            pendingDeviceName_ = action.deviceName;
            view_->showRenamePrompt({action.deviceId, action.deviceName, false});
            return;
        case AllDeviceItemActionType::kOpenSettings: view_->openSettingsPage(action); return;
        case AllDeviceItemActionType::kRemove:
            pendingDeviceId_ = action.deviceId;
            pendingDeviceName_ = action.deviceName;
            view_->showRemoveConfirm({action.deviceId, action.deviceName, false});
            return;
    }
}

void AllDevicePresenter::onDetailDeviceInfoChanged(const AllDeviceItemInfo& info) {
    if (!view_ || !detailOpen_ || info.deviceId != detailDeviceId_) return;
    detailDeviceName_ = info.deviceName;
    detailRemoveAble_ = info.removeAble;
    view_->updateDetailDevice(info);
}

void AllDevicePresenter::onRenameConfirmed(const std::wstring& newName) {
    if (!view_) return;
    if (newName.empty() || newName == pendingDeviceName_) {
        view_->closeRenamePrompt();
        return;
    }
    if (model_) model_->renameDevice({pendingDeviceId_, newName});
}

void AllDevicePresenter::onRemoveConfirmed() {
    if (view_ && model_) model_->removeDevice(pendingDeviceId_);
}

void AllDevicePresenter::onAddDeviceGuideClicked() {
    if (!view_) return;
    view_->showAddDeviceGuide();
    view_->reportAddDeviceGuideClicked(deviceCount_);
}

void AllDevicePresenter::onAddDeviceGuideClosed() {
    if (!view_) return;
    view_->closeAddDeviceGuide();
    view_->reportAddDeviceGuideClosed(deviceCount_);
}

void AllDevicePresenter::onDetailDeviceShown(const std::string& deviceId) {
    if (view_ && detailOpen_ && deviceId == detailDeviceId_ && model_) model_->queryDeviceDetail(deviceId);
}

void AllDevicePresenter::onDetailRenameRequested() {
    if (view_ && detailOpen_) view_->showDetailRenamePrompt({detailDeviceId_, detailDeviceName_, false});
}

void AllDevicePresenter::onDetailRemoveRequested() {
    if (view_ && detailOpen_) view_->showDetailRemoveConfirm({detailDeviceId_, detailDeviceName_, false});
}

void AllDevicePresenter::onDetailRenameConfirmed(const std::wstring& newName) {
    if (!view_ || !detailOpen_) return;
    if (newName.empty() || newName == detailDeviceName_) {
        view_->closeDetailPrompt();
        return;
    }
    detailOperation_ = DetailOperation::kRenaming;
    if (model_) model_->renameDevice({detailDeviceId_, newName});
}

void AllDevicePresenter::onDetailRemoveConfirmed() {
    if (!view_ || !detailOpen_) return;
    if (!detailRemoveAble_) {
        view_->closeDetailPrompt();
        view_->showDetailErrorLater();
        return;
    }
    detailOperation_ = DetailOperation::kRemoving;
    if (model_) model_->removeDevice(detailDeviceId_);
}

void AllDevicePresenter::onDetailDialogClosed() {
    detailOpen_ = false;
    detailOperation_ = DetailOperation::kNone;
}

void AllDevicePresenter::onAllDeviceDetailInfoLoaded(const void*, const AllDeviceDetailInfoLoadedEvent& event) {
    if (!view_ || !detailOpen_ || !event.success || event.deviceId != detailDeviceId_) return;
    AllDeviceDetailInfo info{event.deviceId, detailDeviceName_, {}};
    for (const auto& item : event.details) info.items.emplace_back(item.name, item.value);
    view_->showDetailSystemInfo(info);
}

// A result ends the dialog's pending operation only when it names the
// dialog's device: a rename or removal of another device, started from the
// list page or elsewhere, must not close the dialog's prompt or swallow the
// dialog's own answer.
void AllDevicePresenter::onAllDeviceRenameDeviceResult(const void*, const AllDeviceRenameDeviceResult& result) {
    if (!view_ || detailOperation_ != DetailOperation::kRenaming || result.deviceId != detailDeviceId_) return;
    detailOperation_ = DetailOperation::kNone;
    view_->closeDetailPrompt();
    if (!result.success) {
        view_->showDetailError();
        return;
    }
    detailDeviceName_ = result.alias;
    view_->showDetailRenamed({detailDeviceId_, detailDeviceName_, detailRemoveAble_});
}

void AllDevicePresenter::onAllDeviceRemoveDeviceResult(const void*, const AllDeviceRemoveDeviceResult& result) {
    if (!view_ || detailOperation_ != DetailOperation::kRemoving || result.deviceId != detailDeviceId_) return;
    detailOperation_ = DetailOperation::kNone;
    view_->closeDetailPrompt();
    if (!result.success) {
        view_->showDetailError();
        return;
    }
    detailOpen_ = false;
    view_->closeDeviceDetail();
}

}  // namespace client_core::all_device
