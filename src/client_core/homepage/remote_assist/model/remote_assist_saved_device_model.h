#pragma once

// The user's remote-assistance partners: the recent list (newest first, at
// most 8) and the favourites list, both kept by the business backend. The
// model fetches them, changes them through the backend and announces every
// outcome as an event; every list it hands out carries each entry's access
// code from the per-user saved-device code file. It also watches the
// connections of open remote-assistance sessions: one that reports itself
// connected gives its access code to the file (once while attached) and
// refreshes the recent list.
//
// Threading: GUI thread only, including the connection observation (a
// connection's report is posted to the GUI thread). Backend replies arrive
// on the business API's thread and are posted to the GUI thread; they are
// dropped once the model is gone or was reset after the request.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class ControlConnectionModel;

namespace client_core::remote_assist {

enum class RemoteAssistSavedDeviceListType : int32_t { Recent = 0, Favorites = 1 };

struct RemoteAssistSavedDevice {
    std::string id;
    std::string publisherDeviceId;
    std::string connectId;
    std::string code;
    std::string remark;
    bool isFavorite = false;
    int64_t favoritedAt = 0;
    int64_t lastConnectedAt = 0;
};

struct RemoteAssistSavedDeviceListChangedEvent {
    RemoteAssistSavedDeviceListType listType = RemoteAssistSavedDeviceListType::Recent;
    bool success = false;
    std::vector<RemoteAssistSavedDevice> devices;
};

struct RemoteAssistSavedDeviceResult {
    bool success = false;
    bool invalidDevice = false;
    std::string connectId;
    std::string publisherDeviceId;
};

struct RemoteAssistSavedDeviceRecentDeletedEvent : RemoteAssistSavedDeviceResult {
    std::vector<RemoteAssistSavedDevice> recentSnapshot;
};
struct RemoteAssistSavedDeviceRecentClearedEvent : RemoteAssistSavedDeviceResult {};
struct RemoteAssistSavedDeviceHistoryFavoritedEvent : RemoteAssistSavedDeviceResult {
    std::vector<RemoteAssistSavedDevice> recentSnapshot;
};
struct RemoteAssistSavedDeviceHistoryUnfavoritedEvent : RemoteAssistSavedDeviceResult {};
struct RemoteAssistSavedDeviceFavoriteChangedEvent : RemoteAssistSavedDeviceResult {};

class IRemoteAssistSavedDeviceModel {
public:
    virtual ~IRemoteAssistSavedDeviceModel() = default;

    utils::Signal<const RemoteAssistSavedDeviceListChangedEvent> listChanged;
    utils::Signal<const RemoteAssistSavedDeviceRecentDeletedEvent> recentDeleted;
    utils::Signal<const RemoteAssistSavedDeviceRecentClearedEvent> recentCleared;
    utils::Signal<const RemoteAssistSavedDeviceHistoryFavoritedEvent> historyFavorited;
    utils::Signal<const RemoteAssistSavedDeviceHistoryUnfavoritedEvent> historyUnfavorited;

    virtual std::vector<RemoteAssistSavedDevice> recentDevices() const = 0;
    virtual std::vector<RemoteAssistSavedDevice> favoriteDevices() const = 0;
    virtual void refreshRecentList() = 0;
    virtual void refreshFavoriteList() = 0;
    // The key is an entry's publisher device id or connect id.
    virtual void deleteRecentByPublisherId(const std::string& key) = 0;
    virtual void clearAllRecent() = 0;
    virtual void favoriteHistoryDevice(const std::string& connectId, const std::string& publisherDeviceId,
                                       const std::string& remark) = 0;
    virtual void unfavoriteHistoryDevice(const std::string& connectId, const std::string& publisherDeviceId) = 0;
};

class RemoteAssistSavedDeviceModel : public IRemoteAssistSavedDeviceModel,
                                     public std::enable_shared_from_this<RemoteAssistSavedDeviceModel> {
public:
    RemoteAssistSavedDeviceModel(std::function<std::string()> userIdProvider, std::filesystem::path dataDirectory);
    ~RemoteAssistSavedDeviceModel() override;
    RemoteAssistSavedDeviceModel(const RemoteAssistSavedDeviceModel&) = delete;
    RemoteAssistSavedDeviceModel& operator=(const RemoteAssistSavedDeviceModel&) = delete;

    utils::Signal<const RemoteAssistSavedDeviceFavoriteChangedEvent> favoriteChanged;

    std::vector<RemoteAssistSavedDevice> recentDevices() const override;
    std::vector<RemoteAssistSavedDevice> favoriteDevices() const override;
    void refreshRecentList() override;
    void refreshFavoriteList() override;
    void deleteRecentByPublisherId(const std::string& key) override;
    void clearAllRecent() override;
    void favoriteHistoryDevice(const std::string& connectId, const std::string& publisherDeviceId,
                               const std::string& remark) override;
    void unfavoriteHistoryDevice(const std::string& connectId, const std::string& publisherDeviceId) override;

    void refreshList(RemoteAssistSavedDeviceListType type);
    void addFavoriteDevice(const std::string& connectId, const std::string& code, const std::string& remark);
    // Keeps the favourited time of an existing favourite.
    void updateFavoriteDevice(const std::string& connectId, const std::string& code, const std::string& remark);
    void removeFavoriteDevice(const std::string& key);

    // The connection of an open remote-assistance session: when it reports
    // itself connected, its access code (`code`, else the code its room was
    // joined with) is saved for its device and the recent list refreshed.
    // A connection that goes away while attached is let go of quietly.
    void attachConnectionModel(const std::shared_ptr<ControlConnectionModel>& connection, std::string code = {});
    void detachConnectionModel(const ControlConnectionModel* connection);
    // A new user or a signed-out one: both lists emptied, replies of earlier
    // requests dropped.
    void reset();

private:
    using SavedSignal = utils::Signal<const RemoteAssistSavedDeviceHistoryFavoritedEvent>;
    using UnfavoritedSignal = utils::Signal<const RemoteAssistSavedDeviceHistoryUnfavoritedEvent>;
    using ChangedSignal = utils::Signal<const RemoteAssistSavedDeviceFavoriteChangedEvent>;
    class ConnectionWatch;
    struct Reply {
        bool success = false;
        std::vector<RemoteAssistSavedDevice> devices;
    };

    std::vector<RemoteAssistSavedDevice> sortedDevices(RemoteAssistSavedDeviceListType type) const;
    std::vector<RemoteAssistSavedDevice>& list(RemoteAssistSavedDeviceListType type);
    int indexOfDevice(RemoteAssistSavedDeviceListType type, const std::string& key) const;
    void replaceList(RemoteAssistSavedDeviceListType type, std::vector<RemoteAssistSavedDevice> devices);
    void saveFavoriteDevice(std::string publisherDeviceId, std::string connectId, std::string code, bool saveCode,
                            std::string remark, int64_t favoritedAt, bool markInRecent, SavedSignal* historySignal,
                            ChangedSignal* changedSignal);
    void deleteSavedDevice(RemoteAssistSavedDeviceListType type, std::string publisherDeviceId, std::string connectId,
                           UnfavoritedSignal* historySignal, ChangedSignal* changedSignal);
    void onConnectionConnected(const ControlConnectionModel* connection);
    void saveConnectionCode(const std::string& deviceId, const std::string& code);
    std::string userId() const;
    // Runs `handle` on the GUI thread while the model lives and no reset
    // came after the request was sent in `generation`. Called on the
    // business API's thread, where the model may be going away.
    static void deliver(std::weak_ptr<RemoteAssistSavedDeviceModel> weak, uint64_t generation,
                        std::function<void(RemoteAssistSavedDeviceModel&)> handle);

    std::function<std::string()> userIdProvider_;
    std::filesystem::path dataDirectory_;
    std::vector<RemoteAssistSavedDevice> recentList_;
    std::vector<RemoteAssistSavedDevice> favoriteList_;
    std::unordered_map<const ControlConnectionModel*, std::unique_ptr<ConnectionWatch>> observedConnections_;
    uint64_t generation_ = 0;
};

}  // namespace client_core::remote_assist
