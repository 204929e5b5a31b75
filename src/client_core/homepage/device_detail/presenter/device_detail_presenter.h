#pragma once

// The presenter of the page that shows one of the user's devices: its
// picture and state, the people connected to it, its tools and its menu.
// It reads the device from the my-device model, joins the channels of this
// machine's own session to it, hands the page one DeviceDetailViewState
// (only when something changed) and carries out what the page asks: run a
// tool, save the tool order, refresh, rename, remove, wake, open the
// desktop, disconnect a controller, and it turns the models' results into
// view calls. Operations for another device than the page's are ignored.
//
// Lifecycle: the page widget constructs it, calls openDevice (on 1 it
// destroys it at once), attachView and onViewShown; at the end it calls
// unbindMyDeviceModel and detachView, then destroys it. Without a view the
// model events change the presenter's state but reach nobody.
//
// Threading: GUI thread only. The models it subscribes to publish there;
// the slots call the view directly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client_core/homepage/device_detail/presenter/device_detail_state.h"
#include "client_core/homepage/device_detail/presenter/device_detail_view.h"
#include "client_core/homepage/my_device/model/my_device_actions.h"
#include "client_core/homepage/my_device/model/my_device_records.h"

class ControlConnectionModel;

namespace client_core::my_device {
class MyDeviceModel;
struct MyDeviceToolOrderChangedEvent;
}  // namespace client_core::my_device
namespace client_core::controlled_session {
class HomeControlledSessionModel;
struct HomeControlledSessionConnectionChangedEvent;
}  // namespace client_core::controlled_session
namespace client_core::homeframe {
class HomeFrameModel;
}

namespace client_core::device_detail {

class DeviceDetailPresenter {
public:
    DeviceDetailPresenter();
    ~DeviceDetailPresenter();
    DeviceDetailPresenter(const DeviceDetailPresenter&) = delete;
    DeviceDetailPresenter& operator=(const DeviceDetailPresenter&) = delete;

    // Binds the client core's models and selects the device; 0 when the
    // model knows the device, else 1. `entryValue` is the page screen's
    // refresh rate, handed to the connection warm-up.
    int32_t openDevice(const std::string& deviceId, uint32_t entryValue);
    // Both make the next render complete.
    void attachView(IDeviceDetailView* view);
    void detachView();
    // Asks for the device list (once) and the device's stored tool order,
    // then renders.
    void onViewShown();
    // Renders the page state when it changed; needs a shown view and a device.
    void renderToolState();

    void bindMyDeviceModel(std::shared_ptr<my_device::MyDeviceModel> model);
    void unbindMyDeviceModel();
    void bindControlledSessionModel(std::shared_ptr<controlled_session::HomeControlledSessionModel> model);
    void unbindControlledSessionModel();
    // Resets everything of the previous device; 0 when the device is known.
    int32_t selectDevice(const std::string& deviceId);

    // Tools.
    void runTool(const DeviceToolRequest& request);
    void performDeviceAction(uint32_t code);
    void confirmDeviceUpgrade(const DeviceToolRequest& request);
    // Saves a new order of the published tools.
    void saveToolOrder(const std::string& deviceId, const DeviceDetailToolOrder& order);
    void performConfirmedAction(const DeviceActionConfirmRequest& request);

    // Operations.
    void wakeDevice(const std::string& deviceId);
    // The page's wake wait ended without the device coming online.
    void reportWakeFailure(int32_t code);
    void openDetailMenu();
    // kind 0: the desktop picture was clicked; 1: show the existing session window.
    void openDesktop(const std::string& deviceId, int32_t kind);
    void renameDevice(const std::string& deviceId, const std::wstring& name);
    void removeDevice(const std::string& deviceId);
    void openOfflineGuide(const std::string& deviceId);
    // `selection` as the page's controller list passes it; non-zero
    // disconnects everybody, zero only the controller named (its id travels
    // with the request).
    void disconnectController(int32_t selection, const std::string& controllerDeviceId = {});
    // A click in the quick-launch panel: action 0 starts the application on
    // the device; the "Add" tile and "App Management" open the device's
    // desktop, where its applications are installed and managed.
    void launchQuickApp(const DeviceDetailQuickLaunchRequestData& request);

    const DeviceDetailToolOrder& toolOrder() const { return toolOrder_; }

private:
    // Model slots.
    void onMyDeviceChanged(const my_device::MyDeviceChangedEvent& event);
    void onMyDeviceRemoved(const my_device::MyDeviceRemovedEvent& event);
    void onMyDeviceListChanged(const my_device::MyDeviceDeviceListChangedEvent& event);
    // Drops the device's state and closes its more-tools window; `source`
    // names what removed it, for the log.
    void forgetRemovedDevice(const char* source);
    void onMyDeviceRequestFinished(const my_device::MyDeviceRequestFinishedEvent& event);
    void onMyDeviceToolOrderChanged(const my_device::MyDeviceToolOrderChangedEvent& event);
    void onDeviceApps(const my_device::MyDeviceAppsEvent& event);
    void onWakeDeviceFinished(const DeviceDetailWakeDeviceFinishedEvent& event);
    void onWakeDeviceTimeout(const std::string& deviceId);
    void onCleanRoomFinished(const DeviceDetailCleanRoomFinishedEvent& event);
    void onControlledSessionConnectionChanged(
        const controlled_session::HomeControlledSessionConnectionChangedEvent& event);
    void onConnectionFlagsChanged();

    void connectMyDeviceModel(bool connect);
    void refreshSnapshot();
    void prepareLink();
    void watchConnectionModel();
    void unwatchConnectionModel();
    std::shared_ptr<ControlConnectionModel> liveConnectionModel() const;
    // The stored snapshot joined with this machine's channels to the
    // device; an empty record without a snapshot.
    DeviceDetailDeviceState deviceState() const;
    bool controlledByRemote() const;
    DeviceDetailViewState makeViewState() const;
    bool isMyDevice(const std::string& deviceId) const { return !deviceId.empty() && deviceId == deviceId_; }
    std::wstring displayName() const;

    // Tools.
    void loadToolOrder();
    void openFileTransfer(const DeviceDetailDeviceState& state);
    void openFileTransferWindow();
    // Shows the take-over confirmation of `occupied` (or `secondScreen`) when
    // another machine controls the device; false when nothing was asked.
    bool askTakeOverFirst(const my_device::DeviceSnapshot& d, DeviceActionConfirmKind occupied,
                          DeviceActionConfirmKind secondScreen, const char* source);
    void blockToolForPeerVersion(DeviceDetailToolType type);
    bool isTerminalV2Unsupported(const my_device::DeviceSnapshot& snapshot) const;
    void openPortMappingTool(const DeviceDetailDeviceState& state);
    void openTerminalTool(const DeviceDetailDeviceState& state);
    void askPowerAction(const DeviceDetailDeviceState& state, bool shutdown);
    void onToolOrderSaveFinished(const my_device::MyDeviceRequestFinishedEvent& event);

    // Operations.
    void refreshDevice();
    void showRenameDialog();
    void showRemoveDialog();
    bool isDeviceInUse(const DeviceDetailDeviceState& state) const;
    void showToast(DeviceDetailToastKind kind, std::wstring text = {});
    void showResult(DeviceOperationResultKind kind, bool success, std::wstring message, std::wstring name = {});

    IDeviceDetailView* view_ = nullptr;
    std::shared_ptr<my_device::MyDeviceModel> myDeviceModel_;
    std::shared_ptr<controlled_session::HomeControlledSessionModel> controlledSessionModel_;
    std::shared_ptr<homeframe::HomeFrameModel> homeFrameModel_;
    // The connection model whose flags signal the presenter follows.
    std::weak_ptr<ControlConnectionModel> watchedConnection_;
    std::string deviceId_;
    std::optional<my_device::DeviceSnapshot> snapshot_;
    std::optional<DeviceDetailViewState> renderedState_;
    DeviceDetailToolOrder toolOrder_;
    // The device's applications; unset until the backend listed them.
    std::optional<std::vector<my_device::MyDeviceApp>> apps_;
    uint32_t entryValue_ = 0;
    bool viewActive_ = false;
    bool linkPrepared_ = false;
};

}  // namespace client_core::device_detail
