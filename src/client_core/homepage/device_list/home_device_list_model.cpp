/*
 * Filters, classifies and sorts the my-device model's devices into list items and keeps the latest
 * result. A change event from the bound model runs through refresh to updateCloudFlags, which
 * rebuilds the record and caches it before refresh emits, so a subscriber reading cachedData finds
 * the record it was just sent. The name order and session predicate are read at each rebuild;
 * setting one has no effect until the next. The model is held weakly and locked for each use, so
 * an expired one yields an empty list.
 */
#include "client_core/homepage/device_list/home_device_list_model.h"

#include <algorithm>

#include "client_core/homepage/my_device/model/my_device_model.h"
#include "utils/string/string_utils.h"

namespace client_core::device_list {
namespace {

constexpr int32_t kWindows = 1;
constexpr int32_t kMacOs = 4;
constexpr int32_t kLinux = 8;

bool listedPlatform(const my_device::MyDeviceInfo& device) {
    return device.platform == kWindows || device.platform == kLinux ||
           (device.platform == kMacOs && device.controlledSupport);
}

struct WorkEntry {
    int group = 0;
    std::wstring sortName;
    HomeDeviceListItem item;
};

// The participant list alone does not prove a connection from here: a live local session must
// confirm it. With participants {me}, a session gives ConnectedHere and no session gives
// Available, since an own entry without a session is ignored. With {me, other} and no session the
// result is InUseByOthers.
HomeDeviceState stateOf(const my_device::MyDeviceInfo& device, const std::string& local, bool sessionHere) {
    if (!device.isOnline()) return HomeDeviceState::NotConnected;
    bool seenHere = false;
    bool seenOthers = false;
    for (const auto& participant : device.participants) {
        // With an empty local id nobody can be recognised as this machine, so even a participant
        // whose id is empty counts as someone else.
        if (!local.empty() && participant.deviceId == local) {
            seenHere = true;
        } else {
            seenOthers = true;
        }
    }
    if (seenHere && sessionHere) return HomeDeviceState::ConnectedHere;
    return seenOthers ? HomeDeviceState::InUseByOthers : HomeDeviceState::Available;
}

bool secondScreenOf(const my_device::MyDeviceInfo& device, const std::string& local, bool sessionHere) {
    if (!sessionHere || local.empty()) return false;
    for (const auto& participant : device.participants) {
        // The first participant entry with the local id decides; later entries with the same id
        // are not looked at.
        if (participant.deviceId == local) return participant.controlMode == "second_screen";
    }
    return false;
}

}  // namespace

std::vector<HomeDeviceListItem> buildHomeDeviceListItems(const std::vector<my_device::MyDeviceInfo>& devices,
                                                         const std::string& localDeviceId,
                                                         const HomeDeviceNameOrder& nameOrder,
                                                         const HomeDeviceSessionPredicate& sessionPredicate) {
    std::vector<WorkEntry> entries;
    for (const auto& device : devices) {
        if (device.deviceId == localDeviceId || !listedPlatform(device)) continue;
        // Without a predicate no device counts as having a session here, so ConnectedHere and the
        // second-screen flag cannot occur.
        const bool sessionHere = sessionPredicate && sessionPredicate(device.deviceId);
        WorkEntry entry;
        entry.item.deviceId = device.deviceId;
        entry.item.name = utils::string::wideToUtf8(device.alias);
        entry.item.state = stateOf(device, localDeviceId, sessionHere);
        entry.item.platform = device.platform;
        entry.item.secondScreen = secondScreenOf(device, localDeviceId, sessionHere);
        entry.group = entry.item.state == HomeDeviceState::NotConnected ? 1 : 0;
        entry.sortName = device.alias;
        entries.push_back(std::move(entry));
    }
    // The group is compared before the name, so an offline "A" still follows an online "Z".
    // std::sort needs a strict weak ordering, so a supplied name order must return false for equal
    // names; devices with equal names end up in no defined order.
    std::sort(entries.begin(), entries.end(), [&](const WorkEntry& a, const WorkEntry& b) {
        if (a.group != b.group) return a.group < b.group;
        return nameOrder ? nameOrder(a.sortName, b.sortName) : a.sortName < b.sortName;
    });
    std::vector<HomeDeviceListItem> items;
    items.reserve(entries.size());
    for (auto& entry : entries) items.push_back(std::move(entry.item));
    return items;
}

std::string firstDeviceId(const HomeDeviceListData& data) {
    for (const auto& item : data.items) {
        if (!item.deviceId.empty()) return item.deviceId;
    }
    return {};
}

// The connected slot refers to this object by address, so it has to be disconnected before the
// object goes away.
HomeDeviceListModel::~HomeDeviceListModel() { unbindMyDeviceModel(); }

void HomeDeviceListModel::bindMyDeviceModel(std::weak_ptr<my_device::MyDeviceModel> model) {
    // Dropping the old connection first keeps a repeated bind to the same model from connecting
    // twice and publishing every change twice.
    unbindMyDeviceModel();
    myDeviceModel_ = std::move(model);
    if (auto bound = myDeviceModel_.lock()) {
        bound->deviceListChangedSignal.connect(utils::makeSignalSlot<const my_device::MyDeviceDeviceListChangedEvent>(
            this, &HomeDeviceListModel::onMyDeviceListChanged));
    }
}

void HomeDeviceListModel::unbindMyDeviceModel() {
    if (auto bound = myDeviceModel_.lock()) {
        // A slot built anew from the same object and method matches the connected one, so the slot
        // itself need not be stored.
        bound->deviceListChangedSignal.disconnect(
            utils::makeSignalSlot<const my_device::MyDeviceDeviceListChangedEvent>(
                this, &HomeDeviceListModel::onMyDeviceListChanged));
    }
    myDeviceModel_.reset();
}

void HomeDeviceListModel::refresh() {
    // Passing the stored flags back in leaves them unchanged and reuses the one rebuild path.
    const HomeDeviceListData data = updateCloudFlags(cloudSectionEnabled_, cloudDevicesEnabled_);
    dataChanged.emit(this, data);
}

void HomeDeviceListModel::onMyDeviceListChanged(const void*, const my_device::MyDeviceDeviceListChangedEvent&) {
    refresh();
}

HomeDeviceListData HomeDeviceListModel::updateCloudFlags(bool cloudSectionEnabled, bool cloudDevicesEnabled) {
    cloudSectionEnabled_ = cloudSectionEnabled;
    cloudDevicesEnabled_ = cloudDevicesEnabled;
    HomeDeviceListData data;
    if (auto model = myDeviceModel_.lock()) {
        data.items = buildHomeDeviceListItems(model->deviceList(), model->localDeviceId(), nameOrder_, sessionPredicate_);
        // Without a live model the items stay empty and listLoaded stays false, but the flags
        // below are still recorded.
        data.listLoaded = model->queryState() == my_device::MyDeviceQueryState::Loaded;
    }
    data.cloudSectionEnabled = cloudSectionEnabled_;
    data.cloudDevicesEnabled = cloudDevicesEnabled_;
    lastData_ = std::move(data);
    return *lastData_;
}

my_device::MyDeviceQueryState HomeDeviceListModel::myDeviceQueryState() const {
    auto model = myDeviceModel_.lock();
    return model ? model->queryState() : my_device::MyDeviceQueryState::Idle;
}

}  // namespace client_core::device_list
