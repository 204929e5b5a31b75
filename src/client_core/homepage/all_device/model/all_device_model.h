#pragma once

// The complete device list of the signed-in account for the all-devices
// page: desktop, mobile and TV devices as the business backend groups them,
// with the id under which the backend knows this machine. Server pushes
// keep the cached list current without asking the backend again. Also
// carries out the page's per-device requests: detail, rename and removal.
// Every answer is published as a typed event; the model writes no log lines.
//
// Threading: owned through a shared pointer; used on the client's main
// thread, where every event is published. Reply callbacks run on the
// business API's thread: they hold only a weak reference, convert the reply
// there and post the result to the main thread. A full list query is tied
// to the generation it was sent in; clearDeviceList makes it void.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/thread_runtime/signal.h"

namespace client_core::push {
class PushModel;
struct DeviceChangedEvent;
}  // namespace client_core::push

namespace client_core::all_device {

struct AllDeviceInfo {
    std::string deviceId;
    std::wstring alias;          // empty when the backend's text is not valid UTF-8
    bool isOtherDevice = false;  // not this machine
    int32_t platform = 0;
    bool controlledSupport = false;
    std::vector<std::string> participantDeviceIds;

    bool operator==(const AllDeviceInfo&) const = default;
};

struct AllDeviceListData {
    std::vector<AllDeviceInfo> desktopDevices;
    std::vector<AllDeviceInfo> mobileDevices;
    std::vector<AllDeviceInfo> tvDevices;
    std::string currentDeviceId;

    bool operator==(const AllDeviceListData&) const = default;
};

struct AllDeviceListLoadedEvent {
    std::vector<AllDeviceInfo> desktopDevices;
    std::vector<AllDeviceInfo> mobileDevices;
    std::vector<AllDeviceInfo> tvDevices;
    std::string currentDeviceId;
    bool fromPush = false;  // false after a full load
};

struct AllDeviceDetailItem {
    std::wstring name;
    std::wstring value;

    bool operator==(const AllDeviceDetailItem&) const = default;
};

struct AllDeviceDetailInfoLoadedEvent {
    bool success = false;
    std::string deviceId;
    std::vector<AllDeviceDetailItem> details;
};

struct AllDeviceRenameDeviceRequest {
    std::string deviceId;
    std::wstring alias;
};

struct AllDeviceRenameDeviceResult {
    bool success = false;
    std::string deviceId;
    std::wstring alias;  // the name that was requested
};

struct AllDeviceRemoveDeviceResult {
    bool success = false;
    std::string deviceId;
};

// A failed full list query. Nothing subscribes to the details; the model
// fills none of them.
struct AllDeviceListLoadFailedEvent {
    int32_t code = 0;
    std::string reason;
    bool retryable = false;
    int32_t httpStatus = 0;
    std::wstring message;
};

class AllDeviceModel : public std::enable_shared_from_this<AllDeviceModel> {
public:
    AllDeviceModel() = default;
    ~AllDeviceModel();
    AllDeviceModel(const AllDeviceModel&) = delete;
    AllDeviceModel& operator=(const AllDeviceModel&) = delete;

    utils::Signal<const AllDeviceListLoadedEvent> listLoaded;
    utils::Signal<const AllDeviceDetailInfoLoadedEvent> detailLoaded;
    utils::Signal<const AllDeviceRenameDeviceResult> renameFinished;
    utils::Signal<const AllDeviceRemoveDeviceResult> removeFinished;
    utils::Signal<const AllDeviceListLoadFailedEvent> listLoadFailed;

    void queryAllDeviceList();
    // An empty id does nothing.
    void queryDeviceDetail(const std::string& deviceId);
    // An empty id or name does nothing; a name that cannot be encoded as
    // UTF-8 is refused with a failed result, never sent as an empty alias.
    void renameDevice(const AllDeviceRenameDeviceRequest& request);
    void removeDevice(const std::string& deviceId);
    const std::optional<AllDeviceListData>& deviceListData() const { return deviceList_; }
    void clearDeviceList();
    void attachPush(std::weak_ptr<push::PushModel> push);

    void onDeviceChanged(const void* sender, const push::DeviceChangedEvent& event);

private:
    void subscribePush();
    void unsubscribePush();
    void storeDeviceList(AllDeviceListData data);
    void publishDeviceList(bool fromPush);
    // Runs `task` on the main thread while this model lives.
    void post(std::function<void(AllDeviceModel&)> task);

    std::optional<AllDeviceListData> deviceList_;
    std::weak_ptr<push::PushModel> pushModel_;
    bool pushSubscribed_ = false;
    uint64_t generation_ = 0;
};

}  // namespace client_core::all_device
