// The device detail presenter: binding to the models, the device snapshot,
// the connection warm-up and the rendering of the page state.

#include "client_core/homepage/device_detail/presenter/device_detail_presenter.h"

#include <algorithm>
#include <utility>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/controlled_session/model/home_controlled_session_model.h"
#include "client_core/homepage/device_detail/presenter/device_detail_tools.h"
#include "client_core/homepage/homeframe/model/home_frame_model.h"
#include "client_core/homepage/my_device/model/my_device_model.h"
#include "client_core/main/client_core.h"
#include "client_core/model/model_context.h"
#include "shared/business/feature/feature_ability_config.h"
#include "utils/log/log.h"
#include "utils/string/string_utils.h"

namespace client_core::device_detail {
namespace {

constexpr const char* kTag = "Client.Device";
constexpr const char* kPrepareLinkSource = "prepare_link";

using utils::makeSignalSlot;

// Null while no client core instance exists, so callers check the result before using it.
model::ModelContext* modelContext() {
    ClientCore* core = ClientCore::instance();
    return core ? core->modelContext() : nullptr;
}

int32_t countEnabled(const std::vector<DeviceDetailToolItem>& tools) {
    return static_cast<int32_t>(std::count_if(tools.begin(), tools.end(), [](const auto& t) { return t.enabled; }));
}

int32_t countOnHome(const std::vector<DeviceDetailToolItem>& tools) {
    return static_cast<int32_t>(std::count_if(tools.begin(), tools.end(), [](const auto& t) { return t.onHome; }));
}

}  // namespace

DeviceDetailPresenter::DeviceDetailPresenter() = default;

// The models are shared and may outlive the page. Slots that name this object must be disconnected
// before it is gone, or a later signal would call into freed memory.
DeviceDetailPresenter::~DeviceDetailPresenter() {
    unbindMyDeviceModel();
    unwatchConnectionModel();
    homeFrameModel_.reset();
}

// Returns 0 once the device is selected and its snapshot loaded, otherwise 1. The device is looked
// up before anything is rebound, so an empty or unknown id leaves the current page untouched.
int32_t DeviceDetailPresenter::openDevice(const std::string& deviceId, uint32_t entryValue) {
    model::ModelContext* context = modelContext();
    auto model = context ? context->myDeviceModel() : nullptr;
    if (!model || deviceId.empty()) return 1;
    const auto known = model->deviceSnapshot(deviceId);
    if (!known) return 1;
    // This has to come before the controlled-session binding, because it begins by unbinding both
    // models.
    bindMyDeviceModel(model);
    bindControlledSessionModel(context->homeControlledSessionModel());
    homeFrameModel_ = context->homeFrameModel();
    std::string name;
    utils::string::wideToUtf8(known->alias, name);
    // Run before selectDevice, which looks up the device's connection model to watch its flags.
    context->ensureControlConnectionModel(deviceId, known->platform, name);
    entryValue_ = entryValue;
    return selectDevice(deviceId);
}

// A new view counts as inactive until onViewShown, so nothing is rendered into it before then.
// Forgetting the last rendered state makes its first render go through even if the device has not
// changed since.
void DeviceDetailPresenter::attachView(IDeviceDetailView* view) {
    view_ = view;
    viewActive_ = false;
    renderedState_.reset();
}

void DeviceDetailPresenter::detachView() {
    view_ = nullptr;
    viewActive_ = false;
    renderedState_.reset();
}

// Asks for fresh data each time the page is shown. The answers arrive through the connected
// signals, so the render at the end shows what is known already.
void DeviceDetailPresenter::onViewShown() {
    viewActive_ = true;
    if (myDeviceModel_ && !deviceId_.empty()) {
        myDeviceModel_->requestDeviceListIfNeeded();
        myDeviceModel_->queryDeviceToolOrder(deviceId_);
        myDeviceModel_->queryDeviceApps(deviceId_);
    }
    // Warming up requires an active view, so this is the first chance for a device that was
    // selected before the page was shown.
    prepareLink();
    renderToolState();
}

// The controlled-session model is released along with the old device model, so a caller that needs
// it has to bind it again afterwards.
void DeviceDetailPresenter::bindMyDeviceModel(std::shared_ptr<my_device::MyDeviceModel> model) {
    unbindMyDeviceModel();
    renderedState_.reset();
    myDeviceModel_ = std::move(model);
    if (!myDeviceModel_) return;
    connectMyDeviceModel(true);
    // On the first open no device is selected yet and nothing is loaded here; selectDevice does
    // it. With a device already selected, the new model's data replaces the page's at once.
    if (!deviceId_.empty()) {
        loadToolOrder();
        refreshSnapshot();
    }
}

void DeviceDetailPresenter::unbindMyDeviceModel() {
    unbindControlledSessionModel();
    // Disconnecting works on the model itself, so it must happen before the pointer is dropped.
    if (myDeviceModel_) connectMyDeviceModel(false);
    myDeviceModel_.reset();
    unwatchConnectionModel();
    renderedState_.reset();
}

// One list serves both directions, so a signal added here is connected and disconnected alike. The
// slots are built anew on each call and match because they name the same object and method.
// myDeviceModel_ must not be null.
void DeviceDetailPresenter::connectMyDeviceModel(bool connect) {
    using my_device::MyDeviceModel;
    using P = DeviceDetailPresenter;
    auto link = [connect](auto& signal, auto slot) {
        if (connect) {
            signal.connect(slot);
        } else {
            signal.disconnect(slot);
        }
    };
    MyDeviceModel& m = *myDeviceModel_;
    link(m.deviceChangedSignal, makeSignalSlot<const my_device::MyDeviceChangedEvent>(this, &P::onMyDeviceChanged));
    link(m.deviceRemovedSignal, makeSignalSlot<const my_device::MyDeviceRemovedEvent>(this, &P::onMyDeviceRemoved));
    link(m.deviceListChangedSignal,
         makeSignalSlot<const my_device::MyDeviceDeviceListChangedEvent>(this, &P::onMyDeviceListChanged));
    link(m.requestFinishedSignal,
         makeSignalSlot<const my_device::MyDeviceRequestFinishedEvent>(this, &P::onMyDeviceRequestFinished));
    link(m.toolOrderChangedSignal,
         makeSignalSlot<const my_device::MyDeviceToolOrderChangedEvent>(this, &P::onMyDeviceToolOrderChanged));
    link(m.wakeDeviceFinishedSignal,
         makeSignalSlot<const DeviceDetailWakeDeviceFinishedEvent>(this, &P::onWakeDeviceFinished));
    link(m.wakeWaitTimedOutSignal, makeSignalSlot<const std::string>(this, &P::onWakeDeviceTimeout));
    link(m.deviceAppsSignal, makeSignalSlot<const my_device::MyDeviceAppsEvent>(this, &P::onDeviceApps));
    link(m.cleanRoomFinishedSignal,
         makeSignalSlot<const DeviceDetailCleanRoomFinishedEvent>(this, &P::onCleanRoomFinished));
}

// Renders at once, because a controlled machine changes what the page offers: canOperate and
// quickLaunchActive turn false while a remote controller is connected. A null model is accepted
// and counts as not controlled.
void DeviceDetailPresenter::bindControlledSessionModel(
    std::shared_ptr<controlled_session::HomeControlledSessionModel> model) {
    unbindControlledSessionModel();
    controlledSessionModel_ = std::move(model);
    if (controlledSessionModel_) {
        controlledSessionModel_->connectionChanged.connect(
            makeSignalSlot<const controlled_session::HomeControlledSessionConnectionChangedEvent>(
                this, &DeviceDetailPresenter::onControlledSessionConnectionChanged));
    }
    renderToolState();
}

void DeviceDetailPresenter::unbindControlledSessionModel() {
    if (!controlledSessionModel_) return;
    controlledSessionModel_->connectionChanged.disconnect(
        makeSignalSlot<const controlled_session::HomeControlledSessionConnectionChangedEvent>(
            this, &DeviceDetailPresenter::onControlledSessionConnectionChanged));
    controlledSessionModel_.reset();
}

// Everything kept for the previous device is cleared before the new one is loaded, so its name,
// tools or applications can't show up under the new id. Returns 1 if there is no model, no id or
// no snapshot. The id stays selected even then, and a model bound later loads it.
int32_t DeviceDetailPresenter::selectDevice(const std::string& deviceId) {
    unwatchConnectionModel();
    deviceId_ = deviceId;
    snapshot_.reset();
    renderedState_.reset();
    apps_.reset();
    loadToolOrder();
    // Must be reset before refreshSnapshot, which tries the warm-up and would otherwise skip it
    // for the new device.
    linkPrepared_ = false;
    // The watch starts before the first render, so a flag change after that render leads to
    // another one.
    watchConnectionModel();
    if (!myDeviceModel_ || deviceId_.empty()) return 1;
    refreshSnapshot();
    return snapshot_ ? 0 : 1;
}

// Null without a core, a selected device or a live connection model. A model that is found but no
// longer live is treated as absent, so its old flags don't reach the page.
std::shared_ptr<ControlConnectionModel> DeviceDetailPresenter::liveConnectionModel() const {
    model::ModelContext* context = modelContext();
    if (!context || deviceId_.empty()) return nullptr;
    auto connection = context->findConnectionModel(deviceId_, false);
    return connection && connection->isLive() ? connection : nullptr;
}

void DeviceDetailPresenter::watchConnectionModel() {
    auto connection = liveConnectionModel();
    if (!connection) return;
    const auto slot = makeSignalSlot<>(this, &DeviceDetailPresenter::onConnectionFlagsChanged);
    // The check keeps the slot from being connected twice to the same model, which would run it
    // twice per change.
    if (!connection->connectFlagsChangedSignal.isConnected(slot)) connection->connectFlagsChangedSignal.connect(slot);
    watchedConnection_ = connection;
}

void DeviceDetailPresenter::unwatchConnectionModel() {
    // The model the slot went to, even when the registry has replaced it
    // since: a revoked model may still emit.
    if (auto connection = watchedConnection_.lock()) {
        connection->connectFlagsChangedSignal.disconnect(
            makeSignalSlot<>(this, &DeviceDetailPresenter::onConnectionFlagsChanged));
    }
    watchedConnection_.reset();
}

// If the model has no snapshot of the device, the old one is kept and the page goes on showing the
// last known data. Removal is handled by forgetRemovedDevice.
void DeviceDetailPresenter::refreshSnapshot() {
    if (myDeviceModel_ && !deviceId_.empty()) {
        if (auto fresh = myDeviceModel_->deviceSnapshot(deviceId_)) snapshot_ = std::move(fresh);
    }
    prepareLink();
    renderToolState();
}

// Combines the stored snapshot with the channels of the live connection. The snapshot itself is
// not modified, so each call starts again from what the device model reported.
DeviceDetailDeviceState DeviceDetailPresenter::deviceState() const {
    if (!snapshot_) return {};
    // Stays empty without a live connection, which differs from a live connection whose four
    // channels are all down. withConnectionState receives the distinction.
    std::optional<DeviceChannelFlags> channels;
    if (auto connection = liveConnectionModel()) {
        channels = DeviceChannelFlags{
            connection->hasConnectFlags(kConnectFlagDesktop), connection->hasConnectFlags(kConnectFlagFileTransfer),
            connection->hasConnectFlags(kConnectFlagPortMapping), connection->hasConnectFlags(kConnectFlagTerminal)};
    }
    DeviceDetailDeviceState state = withConnectionState(*snapshot_, channels);
    // Set when participants of this device were taken out of the copy because the local channel is
    // missing. Only the log uses it here; the returned state already has the shorter list.
    if (state.droppedSelfParticipants) {
        ORVO_LOG_EVERY(::utils::kLogWarn, kTag, 20)
            << "device_detail_control_state result=downgraded reason=local_business_channel_missing"
            << " self_participant_removed_count=" << *state.droppedSelfParticipants
            << " remaining_participant_count=" << state.device.participants.size();
    }
    return state;
}

// False without a model, and also while this machine serves as a second screen, since the model
// leaves that case out.
bool DeviceDetailPresenter::controlledByRemote() const {
    return controlledSessionModel_ && controlledSessionModel_->isControlledByRemote();
}

std::wstring DeviceDetailPresenter::displayName() const { return snapshot_ ? snapshot_->alias : std::wstring(); }

void DeviceDetailPresenter::prepareLink() {
    // Leaving here does not use up the attempt: the flag stays false, and the next call after the
    // view is shown or a snapshot arrives tries again.
    if (linkPrepared_ || !viewActive_ || !snapshot_) return;
    // Set before the checks: a device that does not qualify is not tried
    // again until another device is selected.
    linkPrepared_ = true;
    const DeviceDetailDeviceState state = deviceState();
    // The status is the one corrected by the connection state, so a device that is offline or
    // can't be controlled gets no warm-up.
    if (state.status != DeviceDetailStatus::Online || !state.device.controllable) return;
    auto connection = liveConnectionModel();
    if (!connection) return;
    ControlConnectionStartRequest request;
    // The warm-up asks for no real connection and sets no connect flag; the source names it as the
    // origin of the request.
    request.need_real_connect = false;
    request.source = kPrepareLinkSource;
    request.connect_flag = 0;
    ORVO_LOG_INFO(kTag) << "device_detail_prepare_link result=requested entry_value=" << entryValue_;
    connection->startControlSession(request);
}

// Builds the complete page state from scratch on each call, so renderToolState can compare it with
// the last one shown. Device fields come from state.device and not from snapshot_, because the
// connection state may have removed participants from that copy.
DeviceDetailViewState DeviceDetailPresenter::makeViewState() const {
    const DeviceDetailDeviceState state = deviceState();
    const my_device::DeviceSnapshot& d = state.device;
    DeviceDetailViewState view;
    view.deviceId = d.deviceId;
    view.name = d.alias;
    view.wallpaperUrl = d.wallpaperUrl;
    view.platform = static_cast<uint32_t>(d.platform);
    view.status = state.status;
    view.offline = state.offline();
    view.controllable = d.controllable;
    view.controlledByRemote = controlledByRemote();
    view.occupied = d.controlledByOthers;
    view.secondScreen = d.secondScreen;
    view.wakeCapable = d.supportWol;
    view.selfConnected = d.controlledByThisDevice;
    // Needs both: the device lists this machine as a controller, and the desktop channel is up. A
    // session with file transfer alone leaves it false.
    view.selfDesktopConnected = d.controlledByThisDevice && state.channels.desktop;
    view.booting = d.wakeInProgress;
    view.bootFlag = d.wakeOnlineReported;
    // A start time left over from an earlier wake-up is not passed on; without a running one the
    // view gets 0.
    view.bootStartedAt = d.wakeInProgress ? d.wakeWaitStartedAt : 0;
    view.updateStartedAt = d.updateStartedAt;
    // Clamped before the cast, because a negative timeout would wrap around: -1 would become
    // 4294967295 seconds.
    view.estimatedBootSeconds = static_cast<uint32_t>(std::max(d.wakeTimeoutSeconds, 0));
    // Differs from onlineControllable in one point. For an online, controllable device opened
    // while this machine is itself controlled, canOperate is false and onlineControllable is true.
    view.canOperate = !view.offline && d.controllable && !view.controlledByRemote;
    view.onlineControllable = !view.offline && d.controllable;
    view.controllers = makeControllerSummary(d);
    auto tools = buildToolItems(shared::feature_ability::FeatureAbilityConfig::instance(0), state, toolOrder_,
                                view.controlledByRemote);
    view.tools = std::move(tools.items);
    view.showMore = tools.showMore;
    // Applications are started on desktops only.
    const bool desktop = d.platform == 1 || d.platform == 4 || d.platform == 8;
    // Tests whether an application list is known, not whether it has entries. Selecting a device
    // clears the list, so the section is hidden at first, while a known but empty list shows it
    // without entries.
    view.showQuickLaunch = desktop && apps_.has_value();
    view.quickLaunchAvailable = view.onlineControllable;
    // Being controlled turns off the active state but not the availability, so the entries below
    // keep available set to true in that case.
    view.quickLaunchActive = view.quickLaunchAvailable && !view.controlledByRemote;
    if (view.showQuickLaunch) {
        for (const my_device::MyDeviceApp& app : *apps_) {
            DeviceDetailQuickLaunchApp shown;
            shown.dapp_id = app.dappId;
            shown.app_key = app.appId;
            shown.app_name = app.name;
            shown.launch_app_path = app.targetPath;
            shown.icon_url = app.iconUrl;
            shown.available = view.quickLaunchAvailable;
            view.quickLaunchApps.push_back(std::move(shown));
        }
    }
    return view;
}

// The handlers call this freely, since it does nothing without an active view and a snapshot, or
// when the new state equals the one last shown.
void DeviceDetailPresenter::renderToolState() {
    if (!view_ || !viewActive_ || !snapshot_) return;
    DeviceDetailViewState state = makeViewState();
    if (renderedState_ && *renderedState_ == state) return;
    // Limits the log to renders that change the tools or the "more" entry. A new wallpaper, for
    // example, still reaches the view but is not logged. The first render has nothing to compare
    // with and is logged.
    const bool toolsUnchanged =
        renderedState_ && renderedState_->tools == state.tools && renderedState_->showMore == state.showMore;
    if (!toolsUnchanged) {
        ORVO_LOG_INFO(kTag) << "device_tool_state result=rendered status=" << static_cast<uint32_t>(state.status)
                            << " controllable=" << state.controllable << " self_controlled=" << state.controlledByRemote
                            << " occupied=" << state.occupied << " tool_count=" << state.tools.size()
                            << " enabled_count=" << countEnabled(state.tools)
                            << " home_count=" << countOnHome(state.tools) << " show_more=" << state.showMore;
    }
    // Stored before the view is called, so a render triggered from inside showDeviceState compares
    // with the state being shown and stops instead of repeating it.
    renderedState_ = std::move(state);
    view_->showDeviceState(*renderedState_);
}

// The event tells only that the device changed; the page reads the full snapshot from the model
// again. If none is available the old one stays.
void DeviceDetailPresenter::onMyDeviceChanged(const my_device::MyDeviceChangedEvent& event) {
    if (!isMyDevice(event.device.deviceId) || !myDeviceModel_) return;
    auto fresh = myDeviceModel_->deviceSnapshot(deviceId_);
    if (!fresh || fresh->deviceId != deviceId_) return;
    snapshot_ = std::move(fresh);
    // The change may have provided the first snapshot, in which case the warm-up can run now.
    // Later changes find it already used up.
    prepareLink();
    renderToolState();
}

void DeviceDetailPresenter::onMyDeviceRemoved(const my_device::MyDeviceRemovedEvent& event) {
    if (!isMyDevice(event.deviceId)) return;
    forgetRemovedDevice(event.pushed ? "push" : "request");
}

// A refreshed list that no longer holds the device removes it without a
// removal event; the page's snapshot tells whether it was still shown.
void DeviceDetailPresenter::onMyDeviceListChanged(const my_device::MyDeviceDeviceListChangedEvent& event) {
    // Without a snapshot the device was never loaded or has already been forgotten. Stopping here
    // keeps a list that follows a removal event from closing the tools a second time.
    if (deviceId_.empty() || !snapshot_) return;
    const bool listed = std::any_of(event.devices.begin(), event.devices.end(),
                                    [this](const my_device::MyDeviceInfo& d) { return d.deviceId == deviceId_; });
    if (!listed) forgetRemovedDevice("refresh");
}

// The selected id is kept, so a later change of the same device can load a snapshot and fill the
// page again. Clearing the rendered state lets that render through even if nothing differs from
// before.
void DeviceDetailPresenter::forgetRemovedDevice(const char* source) {
    snapshot_.reset();
    renderedState_.reset();
    // The state above is cleared even without a view, so one that attaches later doesn't get the
    // removed device rendered.
    if (!view_) {
        ORVO_LOG_WARN(kTag) << "device_detail_device_removed result=handled more_tools_close=skipped "
                               "reason=view_unavailable source="
                            << source;
        return;
    }
    ORVO_LOG_INFO(kTag) << "device_detail_device_removed result=handled more_tools_close=requested source=" << source;
    view_->closeMoreTools();
}

// The event's sessions are not used, because makeViewState asks the model itself. This relies on
// the model holding the new session by the time it publishes.
void DeviceDetailPresenter::onControlledSessionConnectionChanged(
    const controlled_session::HomeControlledSessionConnectionChangedEvent&) {
    renderToolState();
}

// The flags are read again while the state is built. A change that leaves the page state equal
// ends in the comparison and never reaches the view.
void DeviceDetailPresenter::onConnectionFlagsChanged() { renderToolState(); }

}  // namespace client_core::device_detail
