#pragma once

// The signed-in user's own devices: fetches the device list from the
// business backend, merges each new list into its cache, applies the device
// changes the server pushes, refreshes single devices on demand, and
// publishes what changed. Features read a device through the accessors
// (copies) before they act on it.
//
// Threading: owned through a shared pointer and used on the GUI thread.
// Request completions run on the business API's threads, hold only a weak
// reference and the generation they were sent with, and post their result
// to the GUI thread; a reply of an older generation (before a reset) is
// dropped.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client_core/homepage/my_device/model/my_device_actions.h"
#include "client_core/homepage/my_device/model/my_device_records.h"
#include "client_core/homepage/my_device/model/wake_device_runtime.h"
#include "client_core/push/push_events.h"
#include "utils/thread_runtime/signal.h"

namespace client_core::push {
class PushModel;
}

namespace client_core::my_device {

struct MyDeviceToolOrderResult {
    bool success = false;
    int32_t code = 0;
    std::optional<std::vector<std::string>> sequence;
};

// The two tool-order requests; either may be empty (the operation is then
// refused). Completions may run on any thread.
struct MyDeviceToolOrderRequestEnvironment {
    std::function<void(const std::string&, std::function<void(MyDeviceToolOrderResult)>)> query;
    std::function<void(const std::string&, const std::vector<std::string>&,
                       std::function<void(MyDeviceToolOrderResult)>)>
        update;
};

struct MyDeviceToolOrderChangedEvent {
    std::string deviceId;
    std::vector<std::string> tools;
};

MyDeviceToolOrderRequestEnvironment makeToolOrderRequestEnvironment();

// Sends a wake request for a device; the completion runs once, on any thread.
using WakeDeviceRequester =
    std::function<void(const std::string&, std::function<void(device_detail::DeviceDetailWakeDeviceFinishedEvent)>)>;

// The business API's wake request, and the wake runtime's environment of
// the wall clock, the boot history in the user's settings file
// ("remote_boot_timeout" in the device's group), analytics and the
// one-second timer.
WakeDeviceRequester makeWakeDeviceRequester();
WakeDeviceRuntimeEnvironment makeWakeDeviceRuntimeEnvironment();
// The stored boot durations: the parts of `text` between commas that are a
// decimal int32 with an optional leading "-"; the others are skipped.
std::vector<int32_t> parseBootDurations(const std::string& text);
std::string formatBootDurations(const std::vector<int32_t>& durations);

class MyDeviceModel : public std::enable_shared_from_this<MyDeviceModel> {
public:
    using DeviceInfoRequester = std::function<void(const std::string&, std::function<void(MyDeviceInfoResult)>)>;
    using DeviceListRequester = std::function<void(std::function<void(MyDeviceListResult)>)>;

    // Defaults: every request goes to the business API.
    MyDeviceModel();
    MyDeviceModel(DeviceListRequester listRequester, DeviceInfoRequester infoRequester,
                  MyDeviceToolOrderRequestEnvironment toolOrderRequests = makeToolOrderRequestEnvironment(),
                  WakeDeviceRequester wakeRequester = makeWakeDeviceRequester(),
                  WakeDeviceRuntimeEnvironment wakeEnvironment = makeWakeDeviceRuntimeEnvironment());
    ~MyDeviceModel();
    MyDeviceModel(const MyDeviceModel&) = delete;
    MyDeviceModel& operator=(const MyDeviceModel&) = delete;

    utils::Signal<const MyDeviceDeviceListChangedEvent> deviceListChangedSignal;
    utils::Signal<const MyDeviceChangedEvent> deviceChangedSignal;
    utils::Signal<const MyDeviceRemovedEvent> deviceRemovedSignal;
    utils::Signal<const MyDeviceQueryFinishedEvent> queryFinishedSignal;
    utils::Signal<const MyDeviceRequestFinishedEvent> requestFinishedSignal;
    utils::Signal<const device_detail::DeviceDetailCleanRoomFinishedEvent> cleanRoomFinishedSignal;
    utils::Signal<const MyDeviceToolOrderChangedEvent> toolOrderChangedSignal;
    utils::Signal<const device_detail::DeviceDetailWakeDeviceFinishedEvent> wakeDeviceFinishedSignal;
    utils::Signal<const std::string> wakeWaitTimedOutSignal;
    utils::Signal<const MyDeviceAppsEvent> deviceAppsSignal;

    // Lifecycle. `userKey` is the signed-in user's id (else the client's uuid).
    void start(const std::string& userKey);
    // Starts for the client core's signed-in user.
    void start();
    void reset();
    void setPushModel(std::weak_ptr<push::PushModel> pushModel);

    void requestDeviceList();
    void requestDeviceListIfNeeded();
    void refreshDeviceList();
    // True when a device-info request was sent.
    bool refreshDevice(const std::string& deviceId);

    // Push slots.
    void onDeviceChanged(const void* sender, const push::DeviceChangedEvent& event);
    void onDevicePreferencesChanged(const void* sender, const push::DevicePreferencesChangedEvent& event);

    void removeDeviceLocally(const MyDeviceInfo& device, bool pushed);

    // Device actions; each publishes one finished event. A name that cannot
    // be encoded as UTF-8 is refused, never sent empty.
    void renameDevice(const MyDeviceRenameDeviceRequest& request);
    void removeDevice(const std::string& deviceId);
    void restartDevice(const std::string& deviceId);
    void shutdownDevice(const std::string& deviceId);
    // Asks the backend for the device's applications; the answer comes as
    // deviceAppsSignal on the main thread.
    void queryDeviceApps(const std::string& deviceId);
    // Starts one of them on the device; ends with requestFinishedSignal.
    void launchDeviceApp(const std::string& deviceId, const std::string& dappId);
    void cleanRoom(const device_detail::DeviceDetailCleanRoomRequest& request);

    // Wakes an offline device that supports Wake-on-LAN; true when the
    // request was sent. One attempt per device at a time.
    bool wakeDevice(const std::string& deviceId);
    void onWakeWaitTimedOut(const std::string& deviceId);
    // The device's wake session, or null (tests and diagnostics).
    const WakeDeviceRuntime* wakeRuntime() const { return wakeRuntime_.get(); }

    // Tool order: at most one save per device in flight; false when refused.
    void queryDeviceToolOrder(const std::string& deviceId);
    bool saveDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools);
    void applyToolOrder(const std::string& deviceId, const std::vector<std::string>& tools);
    void applyPushedToolOrder(const push::DevicePreferencesChangedEvent& event);
    // The cached order, else the stored one.
    std::optional<std::vector<std::string>> toolOrder(const std::string& deviceId) const;

    // Accessors (copies).
    const std::string& localDeviceId() const { return ownDeviceId_; }
    bool isStarted() const { return started_; }
    MyDeviceQueryState queryState() const { return listQueryState_; }
    std::vector<MyDeviceInfo> deviceList() const;
    std::optional<MyDeviceInfo> findDevice(const std::string& deviceId) const;
    std::optional<DeviceSnapshot> deviceSnapshot(const std::string& deviceId) const;
    bool deviceListRequestInFlight() const { return deviceListRequestInFlight_; }
    bool deviceInfoRequestInFlight(const std::string& deviceId) const {
        return deviceInfoRequestsInFlight_.count(deviceId) != 0;
    }
    // True once a device list was received since the last reset.
    bool hasDeviceList() const { return hasDeviceList_; }

private:
    enum class Upsert { Unchanged, Changed };

    void subscribePush();
    void unsubscribePush();
    void applyDeviceList(const MyDeviceListResult& result);
    bool listUnchanged(const std::map<std::string, MyDeviceInfo>& fresh, const std::string& currentDeviceId) const;
    Upsert upsertDevice(MyDeviceInfo device, int32_t changeKind, int32_t pushed);
    void applyDeviceInfo(const std::string& deviceId, uint64_t removals, const MyDeviceInfoResult& result);
    void publishDeviceListChanged();
    void publishDeviceChanged(const MyDeviceInfo& device, int32_t changeKind, int32_t pushed,
                              const std::optional<MyDeviceInfo>& previous);
    // The reply callback of a device action: builds the finished event, and
    // on the GUI thread applies `onSuccess` (only for the generation the
    // request was sent in) before publishing it.
    template <typename Reply>
    std::function<void(const Reply&)> actionReply(MyDeviceRequestKind kind, const std::string& deviceId,
                                                  std::function<void(MyDeviceModel&)> onSuccess);
    // Runs `task` on the GUI thread while this model lives and `generation` holds.
    void postForGeneration(uint64_t generation, std::function<void(MyDeviceModel&)> task);
    // Runs `task` on the GUI thread while this model lives.
    void postLatest(std::function<void(MyDeviceModel&)> task);
    void applyToolOrderQuery(const std::string& deviceId, uint64_t generation, uint64_t revision,
                             const MyDeviceToolOrderResult& result);
    uint64_t toolOrderRevision(const std::string& deviceId) const;
    uint64_t deviceRemovalCount(const std::string& deviceId) const;
    // Marks the device's refresh in flight, if any, as outdated.
    void noteDeviceLeft(const std::string& deviceId);
    void applyWakeResult(const device_detail::DeviceDetailWakeDeviceFinishedEvent& event);
    void reportToWakeRuntime(const MyDeviceInfo& device);
    void applyToolOrderSave(const std::string& deviceId, uint64_t generation, uint64_t ticket, size_t count,
                            const MyDeviceToolOrderResult& result);

    DeviceListRequester listRequester_;
    DeviceInfoRequester deviceInfoRequester_;
    WakeDeviceRequester wakeDeviceRequester_;
    std::unique_ptr<WakeDeviceRuntime> wakeRuntime_;
    std::map<std::string, MyDeviceInfo> devices_;
    MyDeviceToolOrderRequestEnvironment toolOrderRequests_;
    std::map<std::string, std::vector<std::string>> toolOrderCache_;
    // Per device, how many saved or pushed orders were applied: a query sent
    // before one of them answers with an order that is no longer current.
    std::map<std::string, uint64_t> toolOrderRevisions_;
    std::set<std::string> deviceInfoRequestsInFlight_;
    // Per refreshed device, how often it left the cache: a refresh sent
    // before that answers with a record of a device the user no longer has.
    std::map<std::string, uint64_t> deviceRemovals_;
    // Per device, the ticket of its save in flight: a reply to a save sent
    // before the device left must not end a newer one.
    std::map<std::string, uint64_t> toolOrderSavesInFlight_;
    uint64_t lastToolOrderSaveTicket_ = 0;
    std::weak_ptr<push::PushModel> pushModel_;
    std::string ownDeviceId_;
    std::string userKey_;
    MyDeviceQueryState listQueryState_ = MyDeviceQueryState::Idle;
    bool started_ = false;
    bool deviceListRequestInFlight_ = false;
    bool pushSubscribed_ = false;
    bool hasDeviceList_ = false;
    uint64_t generation_ = 0;
};

// Removes the device's stored tool order from the signed-in user's
// preferences; false when that failed.
bool removeStoredToolOrder(const std::string& deviceId);

// The business API's list and device-info requests, as the model consumes them.
MyDeviceModel::DeviceListRequester makeDeviceListRequester();
MyDeviceModel::DeviceInfoRequester makeDeviceInfoRequester();

}  // namespace client_core::my_device
