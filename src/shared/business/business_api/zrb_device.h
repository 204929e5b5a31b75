#pragma once

// The device part of the business entry: device registration and rooms,
// remote assistance, device lists and details, applications, LAN and router
// requests, and device status reports. Stateless; every request goes
// through the process-wide entry's HTTP manager. Any thread; callbacks run
// on a thread-pool worker, once per request (see zrb_reply_handling.h).
// Ids placed in paths are percent-encoded.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_device_records.h"
#include "shared/business/business_api/zrb_reply_handling.h"

namespace shared::business_api {

struct ZrbHttpResponse;

class ZrbDevice {
public:
    template <typename Record>
    using Callback = std::function<void(const Record&)>;
    using CommonCallback = Callback<CommonResponse>;

    // --- Registration and rooms ---
    void initDevice(const InitDeviceInfo& info, const Callback<InitDeviceResponse>& callback);
    void createRoom(std::int64_t lastControlledInterval, const Callback<RoomResponse>& callback);
    void createGuestRoom(std::int64_t lastControlledInterval, const Callback<RoomResponse>& callback);
    void refetchCreateRoom(std::int64_t lastControlledInterval, const Callback<RoomResponse>& callback);
    void connectMyDevice(const std::string& deviceId, bool forceJoin, const Callback<RoomResponse>& callback);
    void refetchRoomToken(const std::string& roomToken, const Callback<ConnectOtherDeviceResponse>& callback);
    // Status, code -1 and the reply body as msg: the caller reads the body.
    void uploadSign2(bool canRemoteControl, const std::string& controlId, const std::string& sign,
                     const std::string& backupSign, const std::string& controlMode, bool needConfirmation,
                     const CommonCallback& callback);
    void cleanRoomByDevice(const std::string& deviceId, const CommonCallback& callback);

    // --- Remote assistance ---
    void connectOtherDevice(const std::string& connectId, const std::string& connectCode,
                            const Callback<ConnectOtherDeviceResponse>& callback);
    void cancelRemoteAssist(const std::string& connectId, const CommonCallback& callback);
    void queryJoinRoomByConfirm(const std::string& connectId, const std::string& controlId,
                                const Callback<ConnectOtherDeviceResponse>& callback);
    void queryRemoteControlMode(const std::string& connectId, const Callback<QueryControlModeResponse>& callback);
    void queryDeviceShareInfo(const Callback<ShareDeviceResponse>& callback);
    void shareDevice(const Callback<ShareDeviceResponse>& callback);
    void refreshShareDeviceId(const Callback<ShareDeviceResponse>& callback);
    void cancelShareDevice(const CommonCallback& callback);
    // `listName` is "recent" or "favorites".
    void queryRemoteAssistSavedDevices(const std::string& listName,
                                       const Callback<RemoteAssistSavedDeviceListResponse>& callback);
    void clearRemoteAssistRecentSavedDevices(const CommonCallback& callback);
    void deleteRemoteAssistSavedDevice(const std::string& listName, const std::string& entryId,
                                       const CommonCallback& callback);
    void postRemoteAssistFavoriteSavedDevices(const std::vector<RemoteAssistFavoriteUpsertItem>& items,
                                              bool skipInvalid,
                                              const Callback<RemoteAssistFavoriteUpsertResponse>& callback);

    // --- Device lists, detail and preferences ---
    void queryAllDeviceList(const Callback<QueryDeviceListResponse>& callback);
    void queryControlledDeviceList(const Callback<QueryDeviceListResponse>& callback);
    void queryDeviceInfo(const std::string& deviceId, const Callback<QueryDeviceInfoResponse>& callback);
    void queryDeviceDetail(const std::string& deviceId, const Callback<QueryDeviceDetailResponse>& callback);
    void queryDevicePreferences(const std::string& deviceId,
                                const Callback<QueryDevicePreferencesResponse>& callback);
    void updateDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools,
                               const Callback<UpdateDeviceToolOrderResponse>& callback);
    void queryIpInfo(const std::function<void(QueryIpInfoResponse&)>& callback);
    void renameDevice(const std::string& deviceId, const std::string& alias,
                      const Callback<RenameDeviceResponse>& callback);
    // `ownDevice`: a device of the account (else one shared with the user).
    void deleteDevice(const std::string& deviceId, bool ownDevice, const CommonCallback& callback);

    // --- Applications of a device ---
    using PinCallback = std::function<void(PinApplicationResponse&&)>;
    void doPinDeviceApp(const std::string& dappId, const std::string& deviceId, const std::string& replaceDappId,
                        const PinCallback& callback);
    void cancelPinDeviceApp(const std::string& dappId, const std::string& deviceId, const PinCallback& callback);
    void doApplicationAction(const std::string& dappId, const std::string& deviceId, std::int32_t action,
                             const CommonCallback& callback);
    void queryWhiteListUrl(const Callback<HttpResponse>& callback);
    void queryWhiteList(const Callback<HttpResponse>& callback);
    // The applications of a device (GET "/api/v1/app/list/of/device" with
    // the device id as query), read by parseDeviceAppList.
    void queryDeviceAppList(const std::string& deviceId,
                            const std::function<void(const DeviceAppListResponse&)>& callback);
    void reportDeviceAppStatus(const ReportDeviceAppStatusRequest& request, const CommonCallback& callback);

    // --- LAN, router and remote boot ---
    void reportLanInfo(const std::string& mac, const std::string& innerIp, const std::string& subnetMask,
                       const RuDozData* router, const Callback<LanInfoResponse>& callback);
    void getRouterInfo(const RuDozData& router, const Callback<RouterPluginInfo>& callback);
    // `routerModels` is sent as one percent-encoded query value.
    void getRouterWolSupport(const std::string& routerModels, const Callback<RouterWolSupportInfo>& callback);
    void setSupportRemoteBoot(bool supported, const CommonCallback& callback);

    // --- Device status ---
    void uploadWallpaper(const std::string& wallpaperUrl, const CommonCallback& callback);
    // Tells the backend that this device's logs were asked for under
    // `collectId` have been uploaded.
    void queryNotifyUploadLog(const std::string& collectId, const CommonCallback& callback);
};

// One device object of a device reply; raises on a bad member.
DeviceInfo parseDeviceInfo(const nlohmann::json& object);
// The objects of the array member `key` (other items skipped); empty when
// the member is not an array.
std::vector<DeviceInfo> parseDeviceArray(const nlohmann::json& data, const char* key);
// The room members of a create-room reply.
void readCreatedRoom(const nlohmann::json& data, RoomResponse& room);
// The room members of a join reply (remote assistance and token refetch).
void readJoinedRoom(const nlohmann::json& data, ConnectOtherDeviceResponse& room);
// Reply handler for a device's application list.
// Each application becomes a tile with an icon of its own: a list longer
// than kMaxDeviceApps is cut there, with one line.
inline constexpr std::size_t kMaxDeviceApps = 100;
void parseDeviceAppList(const ZrbHttpResponse& reply, const std::function<void(const DeviceAppListResponse&)>& callback);

}  // namespace shared::business_api
