#include "client_core/homepage/remote_assist/model/remote_assist_saved_device_model.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "client_core/connection/control_connection_model.h"
#include "client_core/homepage/remote_assist/model/saved_device_code_file.h"
#include "client_core/main/client_core.h"
#include "shared/business/business_api/business_api.h"
#include "shared/business/business_api/zrb_device_records.h"

namespace client_core::remote_assist {
namespace {

constexpr size_t kMaxRecent = 8;

const char* listName(RemoteAssistSavedDeviceListType type) {
    return type == RemoteAssistSavedDeviceListType::Recent ? "recent" : "favorites";
}

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool succeeded(const shared::business_api::CommonResponse& reply) { return reply.http_code == 200 && reply.code == 0; }

RemoteAssistSavedDevice fromItem(const shared::business_api::RemoteAssistSavedDeviceItem& item) {
    RemoteAssistSavedDevice device;
    device.id = item.connect_id;
    device.publisherDeviceId = item.publisher_device_id;
    device.connectId = item.connect_id;
    device.remark = item.remark;
    device.isFavorite = item.is_favorite;
    device.favoritedAt = item.favorited_at;
    device.lastConnectedAt = item.last_connected_at;
    return device;
}

void sortList(RemoteAssistSavedDeviceListType type, std::vector<RemoteAssistSavedDevice>& devices) {
    const bool recent = type == RemoteAssistSavedDeviceListType::Recent;
    std::sort(devices.begin(), devices.end(), [recent](const auto& a, const auto& b) {
        return recent ? a.lastConnectedAt > b.lastConnectedAt : a.favoritedAt > b.favoritedAt;
    });
    if (recent && devices.size() > kMaxRecent) devices.resize(kMaxRecent);
}

template <typename Event>
Event resultEvent(bool success, bool invalidDevice, const std::string& connectId, const std::string& publisherId) {
    Event event;
    event.success = success;
    event.invalidDevice = invalidDevice;
    event.connectId = connectId;
    event.publisherDeviceId = publisherId;
    return event;
}

}  // namespace

// One attached connection: its "connected" report goes to the GUI thread,
// where the model looks the connection up again.
class RemoteAssistSavedDeviceModel::ConnectionWatch {
public:
    ConnectionWatch(std::weak_ptr<RemoteAssistSavedDeviceModel> owner,
                    const std::shared_ptr<ControlConnectionModel>& connection, std::string code)
        : owner_(std::move(owner)), connection_(connection), key_(connection.get()), code_(std::move(code)) {
        connection->connectedSignal.connect(slot());
    }
    ~ConnectionWatch() {
        if (auto connection = connection_.lock()) connection->connectedSignal.disconnect(slot());
    }

    std::shared_ptr<ControlConnectionModel> connection() const { return connection_.lock(); }
    const std::string& code() const { return code_; }
    bool takeCode() { return !std::exchange(codeTaken_, true); }

private:
    utils::detail::SignalSlot<const NotifyConnected> slot() {
        return utils::makeSignalSlot<const NotifyConnected>(this, &ConnectionWatch::onConnected);
    }
    void onConnected(const NotifyConnected&) {
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask([owner = owner_, key = key_] {
            if (auto model = owner.lock()) model->onConnectionConnected(key);
        });
    }

    const std::weak_ptr<RemoteAssistSavedDeviceModel> owner_;
    const std::weak_ptr<ControlConnectionModel> connection_;
    const ControlConnectionModel* const key_;
    const std::string code_;
    bool codeTaken_ = false;  // GUI thread
};

RemoteAssistSavedDeviceModel::RemoteAssistSavedDeviceModel(std::function<std::string()> userIdProvider,
                                                           std::filesystem::path dataDirectory)
    : userIdProvider_(std::move(userIdProvider)), dataDirectory_(std::move(dataDirectory)) {}

RemoteAssistSavedDeviceModel::~RemoteAssistSavedDeviceModel() {
    while (!observedConnections_.empty()) observedConnections_.erase(observedConnections_.begin());
}

std::string RemoteAssistSavedDeviceModel::userId() const { return userIdProvider_ ? userIdProvider_() : std::string(); }

std::vector<RemoteAssistSavedDevice>& RemoteAssistSavedDeviceModel::list(RemoteAssistSavedDeviceListType type) {
    return type == RemoteAssistSavedDeviceListType::Recent ? recentList_ : favoriteList_;
}

std::vector<RemoteAssistSavedDevice> RemoteAssistSavedDeviceModel::sortedDevices(
    RemoteAssistSavedDeviceListType type) const {
    std::vector<RemoteAssistSavedDevice> copy =
        type == RemoteAssistSavedDeviceListType::Recent ? recentList_ : favoriteList_;
    sortList(type, copy);
    std::vector<std::string> ids;
    for (const auto& device : copy) ids.push_back(device.connectId);
    const auto codes = readSavedCodes(dataDirectory_, userId(), ids);
    for (auto& device : copy) {
        if (auto found = codes.find(device.connectId); found != codes.end()) device.code = found->second;
    }
    return copy;
}

std::vector<RemoteAssistSavedDevice> RemoteAssistSavedDeviceModel::recentDevices() const {
    return sortedDevices(RemoteAssistSavedDeviceListType::Recent);
}

std::vector<RemoteAssistSavedDevice> RemoteAssistSavedDeviceModel::favoriteDevices() const {
    return sortedDevices(RemoteAssistSavedDeviceListType::Favorites);
}

int RemoteAssistSavedDeviceModel::indexOfDevice(RemoteAssistSavedDeviceListType type, const std::string& key) const {
    const auto& devices = type == RemoteAssistSavedDeviceListType::Recent ? recentList_ : favoriteList_;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].publisherDeviceId == key || devices[i].connectId == key) return static_cast<int>(i);
    }
    return -1;
}

void RemoteAssistSavedDeviceModel::deliver(std::weak_ptr<RemoteAssistSavedDeviceModel> weak, uint64_t generation,
                                           std::function<void(RemoteAssistSavedDeviceModel&)> handle) {
    if (weak.expired()) return;
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask([weak = std::move(weak), generation, handle = std::move(handle)] {
        auto model = weak.lock();
        if (model && model->generation_ == generation) handle(*model);
    });
}

void RemoteAssistSavedDeviceModel::refreshRecentList() { refreshList(RemoteAssistSavedDeviceListType::Recent); }

void RemoteAssistSavedDeviceModel::refreshFavoriteList() { refreshList(RemoteAssistSavedDeviceListType::Favorites); }

void RemoteAssistSavedDeviceModel::refreshList(RemoteAssistSavedDeviceListType type) {
    if (userId().empty()) {
        list(type).clear();
        listChanged.emit(this, RemoteAssistSavedDeviceListChangedEvent{type, false, sortedDevices(type)});
        return;
    }
    // The reply callback runs on the business API's thread: it only copies.
    auto post = [weak = weak_from_this(), generation = generation_, type](
                    const shared::business_api::RemoteAssistSavedDeviceListResponse& reply) {
        auto model = weak.lock();
        if (!model) return;
        Reply copy{succeeded(reply), {}};
        for (const auto& item : reply.saved) copy.devices.push_back(fromItem(item));
        ClientCore* core = ClientCore::instance();
        if (!core) return;
        core->postMainThreadTask([weak, generation, type, copy] {
            auto model = weak.lock();
            if (!model || model->generation_ != generation) return;
            if (!copy.success) {
                model->list(type).clear();
            } else {
                auto devices = copy.devices;
                if (type == RemoteAssistSavedDeviceListType::Favorites) {
                    for (auto& device : devices) device.isFavorite = true;
                }
                model->replaceList(type, std::move(devices));
            }
            model->listChanged.emit(model.get(), RemoteAssistSavedDeviceListChangedEvent{
                                                     type, copy.success, model->sortedDevices(type)});
        });
    };
    shared::business_api::queryRemoteAssistSavedDevices(listName(type), post);
}

void RemoteAssistSavedDeviceModel::replaceList(RemoteAssistSavedDeviceListType type,
                                               std::vector<RemoteAssistSavedDevice> devices) {
    auto& target = list(type);
    target.clear();
    for (auto& device : devices) {
        if (!isAssistId(device.connectId)) continue;
        if (device.id.empty()) device.id = device.connectId;
        target.push_back(std::move(device));
    }
    sortList(type, target);
    std::set<std::string> ids;
    for (const auto& device : target) ids.insert(device.connectId);
    syncSavedFlags(dataDirectory_, userId(),
                   type == RemoteAssistSavedDeviceListType::Recent ? SavedDeviceFlag::Recent : SavedDeviceFlag::Favorite,
                   ids);
}

void RemoteAssistSavedDeviceModel::deleteRecentByPublisherId(const std::string& key) {
    const int index = indexOfDevice(RemoteAssistSavedDeviceListType::Recent, key);
    const std::string publisherId = index >= 0 ? recentList_[index].publisherDeviceId : key;
    const std::string connectId = index >= 0 ? recentList_[index].connectId : std::string();
    auto emitResult = [publisherId, connectId](RemoteAssistSavedDeviceModel& model, bool success) {
        auto event = resultEvent<RemoteAssistSavedDeviceRecentDeletedEvent>(success, false, connectId, publisherId);
        event.recentSnapshot = model.recentDevices();
        model.recentDeleted.emit(&model, event);
    };
    if (userId().empty() || publisherId.empty()) return emitResult(*this, false);
    shared::business_api::deleteRemoteAssistSavedDevice(
        "recent", publisherId,
        [weak = weak_from_this(), generation = generation_, publisherId, connectId,
         emitResult](const shared::business_api::CommonResponse& reply) {
            const bool success = succeeded(reply);
            deliver(weak, generation, [=](RemoteAssistSavedDeviceModel& model) {
                if (success) {
                    const int found = model.indexOfDevice(RemoteAssistSavedDeviceListType::Recent, publisherId);
                    if (found >= 0) model.recentList_.erase(model.recentList_.begin() + found);
                    if (!connectId.empty()) writeRecentFlag(model.dataDirectory_, model.userId(), connectId, false);
                }
                emitResult(model, success);
            });
        });
}

void RemoteAssistSavedDeviceModel::clearAllRecent() {
    if (userId().empty()) {
        recentCleared.emit(this, resultEvent<RemoteAssistSavedDeviceRecentClearedEvent>(false, false, "", ""));
        return;
    }
    const std::vector<RemoteAssistSavedDevice> snapshot = recentDevices();
    shared::business_api::clearRemoteAssistRecentSavedDevices(
        [weak = weak_from_this(), generation = generation_,
         snapshot](const shared::business_api::CommonResponse& reply) {
            const bool success = succeeded(reply);
            deliver(weak, generation, [snapshot, success](RemoteAssistSavedDeviceModel& model) {
                if (success) {
                    const std::string user = model.userId();
                    for (const auto& device : snapshot) writeRecentFlag(model.dataDirectory_, user, device.id, false);
                    model.recentList_.clear();
                }
                model.recentCleared.emit(
                    &model, resultEvent<RemoteAssistSavedDeviceRecentClearedEvent>(success, false, "", ""));
            });
        });
}

void RemoteAssistSavedDeviceModel::favoriteHistoryDevice(const std::string& connectId,
                                                         const std::string& publisherDeviceId,
                                                         const std::string& remark) {
    saveFavoriteDevice(publisherDeviceId, connectId, "", false, remark, nowSeconds(), true, &historyFavorited,
                       nullptr);
}

void RemoteAssistSavedDeviceModel::unfavoriteHistoryDevice(const std::string& connectId,
                                                           const std::string& publisherDeviceId) {
    deleteSavedDevice(RemoteAssistSavedDeviceListType::Favorites, publisherDeviceId, connectId, &historyUnfavorited,
                      nullptr);
}

void RemoteAssistSavedDeviceModel::addFavoriteDevice(const std::string& connectId, const std::string& code,
                                                     const std::string& remark) {
    saveFavoriteDevice("", connectId, code, true, remark, nowSeconds(), false, nullptr, &favoriteChanged);
}

void RemoteAssistSavedDeviceModel::updateFavoriteDevice(const std::string& connectId, const std::string& code,
                                                        const std::string& remark) {
    const int index = indexOfDevice(RemoteAssistSavedDeviceListType::Favorites, connectId);
    const std::string publisherId = index >= 0 ? favoriteList_[index].publisherDeviceId : std::string();
    const int64_t favoritedAt = index >= 0 ? favoriteList_[index].favoritedAt : nowSeconds();
    saveFavoriteDevice(publisherId, connectId, code, true, remark, favoritedAt, false, nullptr, &favoriteChanged);
}

void RemoteAssistSavedDeviceModel::removeFavoriteDevice(const std::string& key) {
    const int index = indexOfDevice(RemoteAssistSavedDeviceListType::Favorites, key);
    const std::string publisherId = index >= 0 ? favoriteList_[index].publisherDeviceId : std::string();
    deleteSavedDevice(RemoteAssistSavedDeviceListType::Favorites, publisherId, key, nullptr, &favoriteChanged);
}

void RemoteAssistSavedDeviceModel::saveFavoriteDevice(std::string publisherDeviceId, std::string connectId,
                                                      std::string code, bool saveCode, std::string remark,
                                                      int64_t favoritedAt, bool markInRecent,
                                                      SavedSignal* historySignal, ChangedSignal* changedSignal) {
    auto emitResult = [historySignal, changedSignal](RemoteAssistSavedDeviceModel& model, bool success, bool invalid,
                                                     const std::string& connect, const std::string& publisher) {
        if (historySignal) {
            auto event = resultEvent<RemoteAssistSavedDeviceHistoryFavoritedEvent>(success, invalid, connect, publisher);
            event.recentSnapshot = model.recentDevices();
            historySignal->emit(&model, event);
        }
        if (changedSignal) {
            changedSignal->emit(
                &model, resultEvent<RemoteAssistSavedDeviceFavoriteChangedEvent>(success, invalid, connect, publisher));
        }
    };
    if (userId().empty() || !isAssistId(connectId)) {
        return emitResult(*this, false, false, connectId, publisherDeviceId);
    }
    shared::business_api::RemoteAssistFavoriteUpsertItem item{connectId, remark, favoritedAt};
    shared::business_api::postRemoteAssistFavoriteSavedDevices(
        {item},
        [weak = weak_from_this(), generation = generation_, publisherDeviceId, connectId, code, saveCode,
         markInRecent, emitResult](const shared::business_api::RemoteAssistFavoriteUpsertResponse& reply) {
            const bool ok = succeeded(reply);
            const bool success = ok && !reply.saved.empty();
            const bool invalid = ok && reply.saved.empty();
            std::string publisher = publisherDeviceId;
            std::string savedRemark;
            if (success) {
                publisher = reply.saved.front().publisher_device_id;
                savedRemark = reply.saved.front().remark;
            }
            deliver(weak, generation, [=](RemoteAssistSavedDeviceModel& model) {
                if (success) {
                    if (markInRecent) {
                        const int found = model.indexOfDevice(RemoteAssistSavedDeviceListType::Recent, publisher);
                        if (found >= 0) {
                            model.recentList_[found].isFavorite = true;
                            model.recentList_[found].remark = savedRemark;
                        }
                    }
                    const std::string user = model.userId();
                    if (saveCode) writeSavedCode(model.dataDirectory_, user, connectId, code);
                    writeFavoriteFlag(model.dataDirectory_, user, connectId, true);
                }
                emitResult(model, success, invalid, connectId, publisher);
            });
        },
        true);
}

void RemoteAssistSavedDeviceModel::deleteSavedDevice(RemoteAssistSavedDeviceListType type,
                                                     std::string publisherDeviceId, std::string connectId,
                                                     UnfavoritedSignal* historySignal, ChangedSignal* changedSignal) {
    auto emitResult = [historySignal, changedSignal, publisherDeviceId, connectId](RemoteAssistSavedDeviceModel& model,
                                                                                   bool success) {
        if (historySignal) {
            historySignal->emit(&model, resultEvent<RemoteAssistSavedDeviceHistoryUnfavoritedEvent>(
                                            success, false, connectId, publisherDeviceId));
        }
        if (changedSignal) {
            changedSignal->emit(&model, resultEvent<RemoteAssistSavedDeviceFavoriteChangedEvent>(
                                            success, false, connectId, publisherDeviceId));
        }
    };
    if (userId().empty() || publisherDeviceId.empty()) return emitResult(*this, false);
    shared::business_api::deleteRemoteAssistSavedDevice(
        listName(type), publisherDeviceId,
        [weak = weak_from_this(), generation = generation_, type, publisherDeviceId, connectId,
         emitResult](const shared::business_api::CommonResponse& reply) {
            const bool success = succeeded(reply);
            deliver(weak, generation, [=](RemoteAssistSavedDeviceModel& model) {
                if (success) {
                    const int found = model.indexOfDevice(RemoteAssistSavedDeviceListType::Recent, publisherDeviceId);
                    const std::string user = model.userId();
                    if (type == RemoteAssistSavedDeviceListType::Favorites) {
                        if (found >= 0) model.recentList_[found].isFavorite = false;
                        if (!connectId.empty()) writeFavoriteFlag(model.dataDirectory_, user, connectId, false);
                    } else {
                        if (found >= 0) model.recentList_.erase(model.recentList_.begin() + found);
                        if (!connectId.empty()) writeRecentFlag(model.dataDirectory_, user, connectId, false);
                    }
                }
                emitResult(model, success);
            });
        });
}

void RemoteAssistSavedDeviceModel::attachConnectionModel(const std::shared_ptr<ControlConnectionModel>& connection,
                                                         std::string code) {
    if (!connection || observedConnections_.count(connection.get())) return;
    observedConnections_.emplace(connection.get(),
                                 std::make_unique<ConnectionWatch>(weak_from_this(), connection, std::move(code)));
}

void RemoteAssistSavedDeviceModel::detachConnectionModel(const ControlConnectionModel* connection) {
    observedConnections_.erase(connection);
}

void RemoteAssistSavedDeviceModel::onConnectionConnected(const ControlConnectionModel* key) {
    auto found = observedConnections_.find(key);
    if (found == observedConnections_.end()) return;
    std::shared_ptr<ControlConnectionModel> connection = found->second->connection();
    if (!connection) {
        observedConnections_.erase(found);
        return;
    }
    if (!connection->isRemoteAssist() || !found->second->takeCode()) return;
    const std::string& given = found->second->code();
    saveConnectionCode(connection->deviceId(), given.empty() ? connection->remoteAssistCode() : given);
}

void RemoteAssistSavedDeviceModel::saveConnectionCode(const std::string& deviceId, const std::string& code) {
    if (isAssistId(deviceId)) {
        writeSavedCode(dataDirectory_, userId(), deviceId, code);
        // A partner just connected is a recent one until the backend's list
        // says otherwise: unflagged, its code would go with a favourites
        // refresh that answers before the recent one.
        writeRecentFlag(dataDirectory_, userId(), deviceId, true);
    }
    static_cast<IRemoteAssistSavedDeviceModel*>(this)->refreshRecentList();
}

void RemoteAssistSavedDeviceModel::reset() {
    ++generation_;
    recentList_.clear();
    favoriteList_.clear();
}

}  // namespace client_core::remote_assist
