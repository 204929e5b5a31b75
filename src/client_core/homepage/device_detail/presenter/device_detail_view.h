#pragma once

// What the device page shows of one of the user's devices, and the view
// interface through which the device detail presenter drives the page
// widget. Plain values; the view copies what it keeps.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client_core/homepage/my_device/model/wake_device_runtime.h"

namespace client_core::device_detail {

enum class DeviceDetailToolType : int32_t {
    ViewMode = 0,
    FileTransfer = 1,
    PortMapping = 2,
    Terminal = 3,
    WakeOnLan = 4,
    Reboot = 5,
    Shutdown = 6,
};

// Always normalized in the presenter: each of the seven tools once.
using DeviceDetailToolOrder = std::vector<DeviceDetailToolType>;

// The device's state on the page. The model knows offline, online and
// "this machine is connected"; the page refines the last by the channels
// this machine's session carries.
enum class DeviceDetailStatus : uint32_t {
    Offline = 1,
    Online = 2,
    DesktopConnected = 3,
    FileTransferConnected = 4,
    PortMappingConnected = 5,
    TerminalConnected = 6,
};

// The codes of performDeviceAction and of the device menu's entries.
enum DeviceDetailAction : uint32_t {
    kDeviceActionRefresh = 1,
    kDeviceActionPortMapping = 5,
    kDeviceActionTerminal = 6,
    kDeviceActionShutdown = 7,
    kDeviceActionReboot = 8,
    kDeviceActionOfflineGuide = 9,
    kDeviceActionRename = 10,
    kDeviceActionRemove = 11,
};

struct DeviceDetailToolItem {
    DeviceDetailToolType type = DeviceDetailToolType::ViewMode;
    bool enabled = false;
    bool onHome = false;  // one of the page's own buttons, not only in the more-tools list
    int32_t state = 0;

    bool operator==(const DeviceDetailToolItem&) const = default;
};

struct DeviceDetailControllerEntry {
    std::string deviceId;
    std::wstring name;
    int32_t platform = 0;
    int32_t joinType = 0;  // 1 own device, 2 remote assistance, else 0
    bool isKind2 = false;
    bool isSelf = false;  // this machine
    bool isSecondScreen = false;
    int64_t controlledSince = -1;

    bool operator==(const DeviceDetailControllerEntry&) const = default;
};

struct DeviceDetailControllerSummary {
    bool hasControllers = false;
    bool notCloudPc = false;
    // 0 nobody; 1 someone through remote assistance; 2 this machine;
    // 3 a second screen; 4 others.
    int32_t kind = 0;
    int32_t entryCount = 0;
    int32_t kind2Count = 0;
    int32_t otherCount = 0;
    std::vector<DeviceDetailControllerEntry> entries;

    bool operator==(const DeviceDetailControllerSummary&) const = default;
};

// One application of the device that its page can start.
struct DeviceDetailQuickLaunchApp {
    std::string dapp_id;
    std::string app_key;
    std::string launch_app_id;  // empty: dapp_id
    std::string cpc_app_id;
    std::string app_name;
    std::string launch_app_path;
    std::string icon_url;
    bool available = false;

    bool operator==(const DeviceDetailQuickLaunchApp&) const = default;
};

// A click in the quick-launch panel. action 0 starts the application,
// 1 is the "Add" tile, 2 "App Management".
struct DeviceDetailQuickLaunchRequestData {
    std::string device_id;
    int32_t action = 0;
    std::string launch_app_path;
    std::string app_name;
    std::string dapp_id;
    std::string app_key;
    std::string launch_app_id;
    std::string cpc_app_id;
};

struct DeviceDetailViewState {
    std::string deviceId;
    std::wstring name;
    std::string wallpaperUrl;
    uint32_t platform = 0;
    DeviceDetailStatus status = DeviceDetailStatus::Offline;
    bool offline = true;
    bool controllable = false;
    bool controlledByRemote = false;  // this machine is being controlled right now
    bool occupied = false;
    bool secondScreen = false;
    bool wakeCapable = false;
    bool selfConnected = false;
    bool selfDesktopConnected = false;
    bool booting = false;
    bool bootFlag = false;
    int64_t bootStartedAt = 0;
    int64_t updateStartedAt = 0;
    uint32_t estimatedBootSeconds = 0;
    bool reserved = false;
    bool canOperate = false;
    bool onlineControllable = false;
    DeviceDetailControllerSummary controllers;
    std::vector<DeviceDetailToolItem> tools;
    bool showMore = false;
    // The quick-launch panel: shown for desktops once their application
    // list arrived; usable while the device is online and controllable.
    bool showQuickLaunch = false;
    bool quickLaunchAvailable = false;
    bool quickLaunchActive = false;
    std::vector<DeviceDetailQuickLaunchApp> quickLaunchApps;

    bool operator==(const DeviceDetailViewState&) const = default;
};

struct DeviceToolRequest {
    std::string deviceId;
    DeviceDetailToolType type = DeviceDetailToolType::ViewMode;
};

enum class DeviceDetailToastKind : int32_t {
    Unavailable = 0,  // offline or not controllable
    UpgradeUnsupported = 1,
    CleanRoomDone = 2,
    CleanRoomFailed = 3,
    RestartRequested = 4,
    RestartFailed = 5,
    ShutdownRequested = 6,
    ShutdownFailed = 7,
    AppLaunchRequested = 8,
    AppLaunchFailed = 9,
};

struct DeviceDetailToast {
    std::string deviceId;
    DeviceDetailToastKind kind = DeviceDetailToastKind::Unavailable;
    std::wstring name;
    std::wstring text;  // the backend's message, when there is one to show
};

enum class DeviceActionConfirmKind : int32_t {
    FileTransferOccupied = 0,
    FileTransferSecondScreen = 1,
    Reboot = 2,
    RebootOccupied = 3,
    Shutdown = 4,
    ShutdownOccupied = 5,
    PortMappingOccupied = 6,
    PortMappingSecondScreen = 7,
    TerminalOccupied = 8,
};

struct DeviceActionConfirmRequest {
    std::string deviceId;
    DeviceActionConfirmKind kind = DeviceActionConfirmKind::Reboot;
    std::array<std::string, 6> texts;
    std::string source;  // "home_menu" for port mapping and terminal, "home_page" for file transfer
};

struct DeviceDetailMenuItem {
    uint32_t code = 0;
    bool visible = true;
    bool enabled = true;

    bool operator==(const DeviceDetailMenuItem&) const = default;
};

struct DeviceDetailMenuRequest {
    std::string deviceId;
    std::wstring name;
    int32_t menuVariant = 0;  // "desktop_menu.xml"
    std::vector<DeviceDetailMenuItem> items;
};

enum class DeviceDialogKind : int32_t { WakeOnLanGuide = 9, Rename = 10, Remove = 11 };

struct DeviceDialogRequest {
    std::string deviceId;
    std::wstring name;
    DeviceDialogKind kind = DeviceDialogKind::Rename;
    int32_t maxLength = 0;  // the longest new name the rename dialog accepts
};

enum class DeviceOperationResultKind : int32_t {
    Finished = 0,  // restart or shutdown accepted, or a rename that changed nothing
    Renamed = 1,
    Removed = 2,
    Failed = 3,
    ShutdownRefused = 4,  // with the device's own message
};

struct DeviceOperationResult {
    std::string deviceId;
    std::wstring name;
    DeviceOperationResultKind kind = DeviceOperationResultKind::Finished;
    bool success = false;
    std::wstring message;
};

struct PortMappingOpenRequest {
    std::string deviceId;
    std::string source;
    bool confirmed = false;
};

struct TerminalOpenRequest {
    std::string deviceId;
    int32_t platform = 0;
    int32_t mode = 0;
};

// The device page widget. Called on the GUI thread only.
class IDeviceDetailView {
public:
    virtual ~IDeviceDetailView() = default;

    // Also updates an open more-tools window with the new tool list.
    virtual void showDeviceState(const DeviceDetailViewState& state) = 0;
    // The stored order changed: ends any reordering in the more-tools window.
    virtual void resetToolOrderEditing() = 0;
    // 0 saved, 1 network failure, 2 other failure; failures keep the draft.
    virtual void finishToolOrderSave(int32_t errorKind) = 0;
    virtual void closeMoreTools() = 0;
    // On confirmation the view calls confirmDeviceUpgrade with the request.
    virtual void showUpgradePrompt(const DeviceToolRequest& request) = 0;
    virtual void showDeviceToast(const DeviceDetailToast& toast) = 0;
    // On confirmation the view calls performConfirmedAction with the request.
    virtual void showActionConfirm(const DeviceActionConfirmRequest& request) = 0;
    // Pops up the device menu unless one is already open.
    virtual void showDetailMenu(const DeviceDetailMenuRequest& request) = 0;
    // Its buttons call renameDevice, removeDevice or openOfflineGuide.
    virtual void showDeviceDialog(const DeviceDialogRequest& request) = 0;
    virtual void showDeviceOperationResult(const DeviceOperationResult& result) = 0;
    virtual void onWakeStarted(const std::string& deviceId) = 0;
    virtual void onWakeFinished(const DeviceDetailWakeDeviceFinishedEvent& event) = 0;
    virtual void onWakeTimeout(const std::string& deviceId) = 0;
    // false: the backend answered 2121; true: any other code.
    virtual void showWakeFailure(bool otherCode) = 0;
    virtual void openPortMapping(const PortMappingOpenRequest& request) = 0;
    virtual void openTerminal(const TerminalOpenRequest& request) = 0;
    virtual void openWakeOnLanGuide() = 0;
};

}  // namespace client_core::device_detail
