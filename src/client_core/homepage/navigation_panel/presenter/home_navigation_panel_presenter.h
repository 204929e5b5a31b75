#pragma once

// Drives the home window's side panel: builds its device sections from the
// home device-list data, shows the signalling indicator, selects a default
// item when the panel first fills, turns the user's activations into
// navigation requests for the home window, and highlights the item of every
// page the home window reports as shown.
//
// Threading: GUI thread only. View and handler calls are synchronous; the
// event slots run on the publishing thread, so the models must publish on
// the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/homepage/device_list/navigation_panel_items.h"
#include "client_core/homepage/navigation/home_navigation.h"

class ILoginIdentityModel;
enum class LoginIdentityState : int32_t;

namespace client_core::signaling {
class SignalingStatusModel;
struct SignalingStatusChangedEvent;
}  // namespace client_core::signaling

namespace client_core::navigation_panel {

struct HomeNavigationPanelItemActivationRequest {
    HomeNavigationPanelSectionType section = HomeNavigationPanelSectionType::MyDevices;
    std::string itemId;
    navigation::HomeNavigationTrigger trigger = navigation::HomeNavigationTrigger::User;
};

struct HomeNavigationPanelDeviceDoubleClickRequest {
    HomeNavigationPanelSectionType section = HomeNavigationPanelSectionType::MyDevices;
    std::string deviceId;
};

enum class HomeNavigationPanelStatusKind : uint32_t { Normal = 0, ControlledSession = 1, SignalingOffline = 2 };

struct HomeNavigationPanelStatus {
    HomeNavigationPanelStatusKind kind = HomeNavigationPanelStatusKind::Normal;
    int32_t errorCode = 0;
    bool reconnecting = false;

    bool operator==(const HomeNavigationPanelStatus&) const = default;
};

struct HomeNavigationPanelEntry {
    uint32_t type = 0;  // 0 start assistance, 1 favourite devices
    std::string itemId;
    uint32_t tag = 0;
    bool selected = false;

    bool operator==(const HomeNavigationPanelEntry&) const = default;
};

struct HomeNavigationPanelSection {
    HomeNavigationPanelSectionType type = HomeNavigationPanelSectionType::MyDevices;
    uint32_t tag = 0;
    bool visible = false;
    bool expanded = false;
    bool expandable = false;
    std::vector<HomeNavigationPanelItem> items;
    std::vector<HomeNavigationPanelEntry> entries;
};

struct HomeNavigationPanelModel {
    std::vector<HomeNavigationPanelSection> sections;  // my devices, cloud devices, remote assistance
    bool settingsEntryVisible = true;
    bool settingsSelected = false;
};

HomeNavigationPanelModel buildNavigationPanelModel(const std::vector<HomeNavigationPanelItem>& myDeviceItems,
                                                   const std::vector<HomeNavigationPanelItem>& cloudItems,
                                                   bool cloudVisible, bool myDevicesExpanded, bool cloudExpanded,
                                                   bool remoteAssistanceExpanded,
                                                   const std::optional<navigation::HomeNavigationItemKey>& selection);

class IHomeNavigationPanelView {
public:
    virtual ~IHomeNavigationPanelView() = default;
    virtual void applySignalingStatus(const HomeNavigationPanelStatus& status) = 0;
    virtual void setDeviceItems(const std::vector<HomeNavigationPanelItem>& myDeviceItems,
                                const std::vector<HomeNavigationPanelItem>& cloudItems) = 0;
    virtual void setPanelModel(const HomeNavigationPanelModel& model) = 0;
    // Selects the request's item; when found, the view hands the request
    // back to requestNavigation one event-loop turn later.
    virtual void selectRoute(const navigation::HomeNavigationRequest& request) = 0;
    virtual void activateFirstSectionItem(HomeNavigationPanelSectionType section, int mode) = 0;
    virtual void submitNavigationRequest(const navigation::HomeNavigationRequest& request) = 0;
};

class HomeNavigationPanelPresenter {
public:
    HomeNavigationPanelPresenter() = default;
    ~HomeNavigationPanelPresenter();
    HomeNavigationPanelPresenter(const HomeNavigationPanelPresenter&) = delete;
    HomeNavigationPanelPresenter& operator=(const HomeNavigationPanelPresenter&) = delete;

    void attachLoginModel(ILoginIdentityModel* loginModel);
    void attachDeviceListModel(std::shared_ptr<device_list::HomeDeviceListModel> model);
    void attachSignalingModel(std::shared_ptr<signaling::SignalingStatusModel> model);
    void attachView(IHomeNavigationPanelView* view);
    void detachView() { view_ = nullptr; }
    void onViewReady();

    void setControlledExpandHandler(std::function<void()> handler) { controlledExpand_ = std::move(handler); }
    void setReconnectSignalServerHandler(std::function<void()> handler) { reconnect_ = std::move(handler); }
    void setNavigationRequestHandler(std::function<void(const navigation::HomeNavigationRequest&)> handler) {
        navigationRequest_ = std::move(handler);
    }
    void setDeviceListFallbackHandler(std::function<void(std::string)> handler) {
        deviceListFallback_ = std::move(handler);
    }
    void setPendingRemoteAssistConsumer(std::function<bool()> consumer) {
        pendingRemoteAssist_ = std::move(consumer);
    }
    void setDeviceControlHandler(std::function<void(const std::string&)> handler) {
        deviceControl_ = std::move(handler);
    }

    void onNavigationItemActivated(const HomeNavigationPanelItemActivationRequest& request);
    void onDeviceDoubleClicked(const HomeNavigationPanelDeviceDoubleClickRequest& request);
    void onRefreshDeviceListRequested() { queryCloudPcSwitch({}); }
    void onSectionExpandedChanged(HomeNavigationPanelSectionType section, bool expanded);
    void onRefreshSelectionChanged(HomeNavigationPanelSectionType section, int beforeItemCount, int afterItemCount,
                                   bool hadSelectedItemBeforeRefresh, bool hasSelectedItemAfterRefresh);
    void onControlledExpandRequested();
    void onReconnectSignalServerRequested();
    void onSettingsEntryActivated(navigation::HomeNavigationTrigger trigger);
    void onRouteShown(const navigation::HomeNavigationRequest& request);
    void setControlledIndicatorActive(bool active);
    void requestNavigation(const navigation::HomeNavigationRequest& request);
    void queryCloudPcSwitch(const std::string& deviceId);

    void onLoginIdentityChanged(const void* sender, const LoginIdentityState& state);
    void onDeviceListData(const void* sender, const device_list::HomeDeviceListData& data);
    void onSignalingStatusChanged(const void* sender, const signaling::SignalingStatusChangedEvent& event);

private:
    LoginIdentityState currentIdentity() const;
    void pushStatus();
    void replayViewState();
    void applyDeviceListData(const device_list::HomeDeviceListData& data);
    void rebuildSections();
    const HomeNavigationPanelItem* defaultItem() const;
    void selectDefaultItem();
    void remoteAssistAutoSwitch(LoginIdentityState identity, const char* trigger);
    void submit(const navigation::HomeNavigationRequest& request);

    IHomeNavigationPanelView* view_ = nullptr;
    ILoginIdentityModel* loginModel_ = nullptr;
    std::shared_ptr<device_list::HomeDeviceListModel> deviceListModel_;
    std::shared_ptr<signaling::SignalingStatusModel> signalingModel_;

    std::function<void()> controlledExpand_;
    std::function<void()> reconnect_;
    std::function<void(const navigation::HomeNavigationRequest&)> navigationRequest_;
    std::function<void(std::string)> deviceListFallback_;
    std::function<bool()> pendingRemoteAssist_;
    std::function<void(const std::string&)> deviceControl_;

    bool controlledIndicatorActive_ = false;
    bool signalingOffline_ = false;
    int32_t errorCode_ = 0;
    bool reconnecting_ = false;
    bool myDevicesExpanded_ = true;
    bool remoteAssistanceExpanded_ = true;
    bool viewReady_ = false;
    bool listsApplied_ = false;
    bool dataSeen_ = false;
    bool initialSelectionDone_ = false;
    std::vector<HomeNavigationPanelItem> myDeviceItems_;
    std::vector<HomeNavigationPanelItem> cloudItems_;
    std::string preferredDeviceId_;
    std::optional<navigation::HomeNavigationItemKey> selection_;
    bool settingsSelected_ = false;
};

}  // namespace client_core::navigation_panel
