#pragma once

// The side panel's device list: the user's other Windows and Linux machines
// and the macOS machines that can be controlled, each with a connection
// state, online machines first and each group ordered by name. Rebuilt and
// published whenever the my-device model reports a new list or the owner
// asks (a connection changed); the last record stays for later readers.
//
// Threading: GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_core/homepage/device_list/cloud_device_state.h"
#include "client_core/homepage/my_device/model/my_device_records.h"
#include "utils/thread_runtime/signal.h"

namespace client_core::my_device {
class MyDeviceModel;
}

namespace client_core::device_list {

enum class HomeDeviceState : int32_t { ConnectedHere = 0, Available = 1, InUseByOthers = 2, NotConnected = 3 };

struct HomeDeviceListItem {
    std::string deviceId;
    std::string name;  // UTF-8; empty when the name cannot be encoded
    HomeDeviceState state = HomeDeviceState::NotConnected;
    int32_t platform = 0;
    bool secondScreen = false;
};

struct HomeCloudDeviceListItem {
    std::string deviceId;
    std::string name;
    HomeDeviceState state = HomeDeviceState::NotConnected;
    cloud_device::CloudDeviceState cloudState = cloud_device::CloudDeviceState::Unknown;
};

struct HomeDeviceListData {
    std::vector<HomeDeviceListItem> items;
    // Always empty: the client lists no cloud devices and keeps the side
    // panel's cloud section hidden.
    std::vector<HomeCloudDeviceListItem> cloudItems;
    bool cloudSectionEnabled = false;
    bool cloudDevicesEnabled = false;
    bool listLoaded = false;
};

// True when name a is listed before name b.
using HomeDeviceNameOrder = std::function<bool(const std::wstring&, const std::wstring&)>;
// True when this client has a live session to the device.
using HomeDeviceSessionPredicate = std::function<bool(const std::string&)>;

std::vector<HomeDeviceListItem> buildHomeDeviceListItems(const std::vector<my_device::MyDeviceInfo>& devices,
                                                         const std::string& localDeviceId,
                                                         const HomeDeviceNameOrder& nameOrder,
                                                         const HomeDeviceSessionPredicate& sessionPredicate);
// The first item's device id that is not empty.
std::string firstDeviceId(const HomeDeviceListData& data);

class HomeDeviceListModel {
public:
    HomeDeviceListModel() = default;
    ~HomeDeviceListModel();
    HomeDeviceListModel(const HomeDeviceListModel&) = delete;
    HomeDeviceListModel& operator=(const HomeDeviceListModel&) = delete;

    utils::Signal<const HomeDeviceListData> dataChanged;

    void bindMyDeviceModel(std::weak_ptr<my_device::MyDeviceModel> model);
    void unbindMyDeviceModel();
    void setNameOrder(HomeDeviceNameOrder order) { nameOrder_ = std::move(order); }
    void setSessionPredicate(HomeDeviceSessionPredicate predicate) { sessionPredicate_ = std::move(predicate); }
    // Rebuilds and publishes, also when nothing changed.
    void refresh();
    void onMyDeviceListChanged(const void* sender, const my_device::MyDeviceDeviceListChangedEvent& event);
    // Stores the flags and rebuilds without publishing.
    HomeDeviceListData updateCloudFlags(bool cloudSectionEnabled, bool cloudDevicesEnabled);
    const std::optional<HomeDeviceListData>& cachedData() const { return lastData_; }
    my_device::MyDeviceQueryState myDeviceQueryState() const;

private:
    std::weak_ptr<my_device::MyDeviceModel> myDeviceModel_;
    HomeDeviceNameOrder nameOrder_;
    HomeDeviceSessionPredicate sessionPredicate_;
    std::optional<HomeDeviceListData> lastData_;
    bool cloudSectionEnabled_ = false;
    bool cloudDevicesEnabled_ = false;
};

}  // namespace client_core::device_list
