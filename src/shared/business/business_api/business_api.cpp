#include "shared/business/business_api/business_api.h"

#include <utility>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_device.h"
#include "shared/business/business_api/zrb_login.h"

namespace shared::business_api {
namespace {
ZrbBusinessEntry& entry() { return ZrbBusinessEntry::instance(); }
ZrbLogin& login() { return entry().login(); }
ZrbDevice& device() { return entry().device(); }
}  // namespace

// --- Lifecycle and identity ---

void init(bool switchDisabled, const std::string& systemId, std::int32_t languageId, const std::string& version,
          const std::string& channel, const std::filesystem::path& cacheBaseDirectory) {
    entry().init(switchDisabled, systemId, languageId, version, channel, cacheBaseDirectory);
}

void stop() { entry().stop(); }

void setDeviceIdentity(const std::string& clientId, const std::string& deviceId) {
    entry().setDeviceIdentity(clientId, deviceId);
}

void setDeviceId(const std::string& deviceId) { entry().setDeviceId(deviceId); }

void setLoginIdentity(const std::string& userToken, const std::string& userId) {
    login().setUserIdentity(userToken, userId);
}

void setGuestIdentity(const std::string& guestToken, const std::string& guestId) {
    login().setGuestIdentity(guestToken, guestId);
}

void setAuthExpiredCallback(std::function<void()> callback) { entry().setAuthExpiredCallback(std::move(callback)); }

// --- Reporting ---

void reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                 const std::vector<std::map<std::string, std::string>>& parameters) {
    entry().reportEvent(event, code, message, parameters);
}

void reportClientUploadLog(const std::string& collectId, const std::string& userDeviceId,
                           const std::string& deviceId, const std::string& url) {
    std::map<std::string, std::string> parameters{{"collect_id", collectId}, {"device_id", deviceId}, {"url", url}};
    if (!userDeviceId.empty()) {
        parameters["user_device_id"] = userDeviceId;
    }
    entry().reportEvent("client_upload_log", 0, "ok", {parameters});
}

// --- Sign-in and account ---

void requestSmsCode(const std::string& countryCode, const std::string& mobile,
                    const ReplyCallback<CommonResponse>& callback) {
    login().requestSmsCode(countryCode, mobile, callback);
}

void loginByPhone(const std::string& countryCode, const std::string& mobile, const std::string& code,
                  const ReplyCallback<LoginResponse>& callback) {
    login().loginByPhone(countryCode, mobile, code, callback);
}

void loginByQrCode(const std::string& qrcodeJumpUrl, const std::string& token,
                   const ReplyCallback<LoginResponse>& callback) {
    login().loginByQrCode(qrcodeJumpUrl, token, callback);
}

void loginByPoboToken(const std::string& accessToken, const ReplyCallback<LoginResponse>& callback) {
    login().loginByPoboToken(accessToken, callback);
}

void loginByZoAccToken(const std::string& accessToken, const ReplyCallback<LoginResponse>& callback) {
    login().loginByZoAccToken(accessToken, callback);
}

void checkPoboToken(const std::string& accessToken, const ReplyCallback<CheckTokenResponse>& callback) {
    login().checkPoboToken(accessToken, callback);
}

void checkZoAccToken(const std::string& accessToken, const ReplyCallback<CheckTokenResponse>& callback) {
    login().checkZoAccToken(accessToken, callback);
}

void logout(const ReplyCallback<CommonResponse>& callback) { login().logout(callback); }

void logoutForUninstall(const ReplyCallback<CommonResponse>& callback) { login().logoutForUninstall(callback); }

void getUserInfo(const std::string& userToken, const std::string& userId,
                 const ReplyCallback<GetUserInfoResponse>& callback) {
    login().getUserInfo(callback, userToken, userId);
}

void getUserInfo(const ReplyCallback<GetUserInfoResponse>& callback) {
    // One snapshot, so the token and the user id belong to the same sign-in.
    const LoginSnapshot current = login().snapshot();
    login().getUserInfo(callback, current.userToken, current.userId);
}

void createGuest(ReplyCallback<CreateGuestResponse> callback) { login().createGuest(std::move(callback)); }

// --- Client lock ---

void requestSmsCodeUnlock(const std::string& validateType, const ReplyCallback<CommonResponse>& callback) {
    entry().requestSmsCodeUnlock(validateType, callback);
}

void verifySafeLock(const std::string& validateType, const std::string& code,
                    const ReplyCallback<CommonResponse>& callback) {
    entry().verifySafeLock(validateType, code, callback);
}

// --- Device registration, lists and details ---

void initDevice(const InitDeviceInfo& info, const ReplyCallback<InitDeviceResponse>& callback) {
    device().initDevice(info, callback);
}

void reportLanInfo(const std::string& mac, const std::string& innerIp, const std::string& subnetMask,
                   const RuDozData* router, const ReplyCallback<LanInfoResponse>& callback) {
    device().reportLanInfo(mac, innerIp, subnetMask, router, callback);
}

void queryAllDeviceList(const ReplyCallback<QueryDeviceListResponse>& callback) {
    device().queryAllDeviceList(callback);
}

void queryControlledDeviceList(const ReplyCallback<QueryDeviceListResponse>& callback) {
    device().queryControlledDeviceList(callback);
}

void queryDeviceInfo(const std::string& deviceId, const ReplyCallback<QueryDeviceInfoResponse>& callback) {
    device().queryDeviceInfo(deviceId, callback);
}

void queryDeviceDetail(const std::string& deviceId, const ReplyCallback<QueryDeviceDetailResponse>& callback) {
    device().queryDeviceDetail(deviceId, callback);
}

void queryDevicePreferences(const std::string& deviceId,
                            const ReplyCallback<QueryDevicePreferencesResponse>& callback) {
    device().queryDevicePreferences(deviceId, callback);
}

void updateDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools,
                           const ReplyCallback<UpdateDeviceToolOrderResponse>& callback) {
    device().updateDeviceToolOrder(deviceId, tools, callback);
}

void renameDevice(const std::string& deviceId, const std::string& newName,
                  const ReplyCallback<RenameDeviceResponse>& callback) {
    device().renameDevice(deviceId, newName, callback);
}

void deleteDevice(const std::string& deviceId, bool ownDevice, const ReplyCallback<CommonResponse>& callback) {
    device().deleteDevice(deviceId, ownDevice, callback);
}

void queryIpInfo(const std::function<void(QueryIpInfoResponse&)>& callback) { device().queryIpInfo(callback); }

// --- Applications of a device ---

void queryWhiteList(const ReplyCallback<HttpResponse>& callback) { device().queryWhiteList(callback); }

void queryWhiteListUrl(const ReplyCallback<HttpResponse>& callback) { device().queryWhiteListUrl(callback); }

void doPinDeviceApp(const std::string& dappId, const std::string& deviceId, const std::string& replaceDappId,
                    const std::function<void(PinApplicationResponse&&)>& callback) {
    device().doPinDeviceApp(dappId, deviceId, replaceDappId, callback);
}

void cancelPinDeviceApp(const std::string& dappId, const std::string& deviceId,
                        const std::function<void(PinApplicationResponse&&)>& callback) {
    device().cancelPinDeviceApp(dappId, deviceId, callback);
}

void doApplicationAction(const std::string& dappId, const std::string& deviceId, std::int32_t action,
                         const ReplyCallback<CommonResponse>& callback) {
    device().doApplicationAction(dappId, deviceId, action, callback);
}

void queryDeviceAppList(const std::string& deviceId,
                        const std::function<void(const DeviceAppListResponse&)>& callback) {
    device().queryDeviceAppList(deviceId, callback);
}

void reportDeviceAppStatus(const ReportDeviceAppStatusRequest& request,
                           const ReplyCallback<CommonResponse>& callback) {
    device().reportDeviceAppStatus(request, callback);
}

// --- Sharing and remote assistance ---

void queryDeviceShareInfo(const ReplyCallback<ShareDeviceResponse>& callback) {
    device().queryDeviceShareInfo(callback);
}

void shareDevice(const ReplyCallback<ShareDeviceResponse>& callback) { device().shareDevice(callback); }

void refreshShareDeviceId(const ReplyCallback<ShareDeviceResponse>& callback) {
    device().refreshShareDeviceId(callback);
}

void cancelShareDevice(const ReplyCallback<CommonResponse>& callback) { device().cancelShareDevice(callback); }

void connectOtherDevice(const std::string& connectId, const std::string& connectCode,
                        const ReplyCallback<ConnectOtherDeviceResponse>& callback) {
    device().connectOtherDevice(connectId, connectCode, callback);
}

void queryJoinRoomByConfirm(const std::string& connectId, const std::string& controlId,
                            const ReplyCallback<ConnectOtherDeviceResponse>& callback) {
    device().queryJoinRoomByConfirm(connectId, controlId, callback);
}

void cancelRemoteAssist(const std::string& connectId, const ReplyCallback<CommonResponse>& callback) {
    device().cancelRemoteAssist(connectId, callback);
}

void queryRemoteControlMode(const std::string& connectId, const ReplyCallback<QueryControlModeResponse>& callback) {
    device().queryRemoteControlMode(connectId, callback);
}

void queryRemoteAssistSavedDevices(const std::string& listType,
                                   const ReplyCallback<RemoteAssistSavedDeviceListResponse>& callback) {
    device().queryRemoteAssistSavedDevices(listType, callback);
}

void clearRemoteAssistRecentSavedDevices(const ReplyCallback<CommonResponse>& callback) {
    device().clearRemoteAssistRecentSavedDevices(callback);
}

void deleteRemoteAssistSavedDevice(const std::string& listType, const std::string& entryId,
                                   const ReplyCallback<CommonResponse>& callback) {
    device().deleteRemoteAssistSavedDevice(listType, entryId, callback);
}

void postRemoteAssistFavoriteSavedDevices(const std::vector<RemoteAssistFavoriteUpsertItem>& items,
                                          const ReplyCallback<RemoteAssistFavoriteUpsertResponse>& callback,
                                          bool skipInvalid) {
    // The device part takes the flag before the callback.
    device().postRemoteAssistFavoriteSavedDevices(items, skipInvalid, callback);
}

// --- Rooms ---

void createRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback) {
    device().createRoom(lastControlledInterval, callback);
}

void createGuestRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback) {
    device().createGuestRoom(lastControlledInterval, callback);
}

void refetchCreateRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback) {
    device().refetchCreateRoom(lastControlledInterval, callback);
}

void cleanRoomByDevice(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback) {
    device().cleanRoomByDevice(deviceId, callback);
}

void connectMyDevice(const std::string& deviceId, bool forceJoin, const ReplyCallback<RoomResponse>& callback) {
    device().connectMyDevice(deviceId, forceJoin, callback);
}

void refetchRoomToken(const std::string& roomToken, const ReplyCallback<ConnectOtherDeviceResponse>& callback) {
    device().refetchRoomToken(roomToken, callback);
}

void uploadSign2(bool canRemoteControl, const std::string& controlId, const std::string& sign,
                 const std::string& backupSign, const std::string& controlMode, bool needConfirmation,
                 const ReplyCallback<CommonResponse>& callback) {
    device().uploadSign2(canRemoteControl, controlId, sign, backupSign, controlMode, needConfirmation, callback);
}

// --- Device status, LAN, router and remote boot ---

void uploadWallpaper(const std::string& wallpaperUrl, const ReplyCallback<CommonResponse>& callback) {
    device().uploadWallpaper(wallpaperUrl, callback);
}

void queryNotifyUploadLog(const std::string& collectId, const ReplyCallback<CommonResponse>& callback) {
    device().queryNotifyUploadLog(collectId, callback);
}

void getRouterInfo(const RuDozData& router, const ReplyCallback<RouterPluginInfo>& callback) {
    device().getRouterInfo(router, callback);
}

void getRouterWolSupport(const std::string& routerModels, const ReplyCallback<RouterWolSupportInfo>& callback) {
    device().getRouterWolSupport(routerModels, callback);
}

void setSupportRemoteBoot(bool supported, const ReplyCallback<CommonResponse>& callback) {
    device().setSupportRemoteBoot(supported, callback);
}

// --- Requests of the business entry ---

void getRemoteAssistWebShareId(bool controlledLogin, const std::string& deviceId, const std::string& code,
                               const std::string& userName, const std::wstring& system,
                               const ReplyCallback<QrCodeInfo>& callback) {
    entry().getRemoteAssistWebShareId(controlledLogin, deviceId, code, userName, system, callback);
}

void getQrCode(const WolQrCodeData& data, const ReplyCallback<QrCodeInfo>& callback) {
    entry().getQrCode(data, callback);
}

void downloadFromUrl(const std::string& url, const ReplyCallback<HttpResponse>& callback) {
    entry().downloadFromUrl(url, callback, DownloadLimits{});
}

void downloadFromUrl(const std::string& url, const ReplyCallback<HttpResponse>& callback,
                     const DownloadLimits& limits) {
    entry().downloadFromUrl(url, callback, limits);
}

void checkRouter(const std::string& url, const ReplyCallback<HttpResponse>& callback) {
    entry().checkRouter(url, callback);
}

void uploadToFilepicker(const UploadToFilepickerRequest& request,
                        const ReplyCallback<UploadToFilepickerResponse>& callback) {
    entry().uploadToFilepicker(request, callback);
}

void getUploadFileToken(const ReplyCallback<GetUploadFileTokenResponse>& callback) {
    entry().getUploadFileToken(callback);
}

void getUploadLogToken(const ReplyCallback<GetUploadFileTokenResponse>& callback) {
    entry().getUploadLogToken(callback);
}

void requestUpgradeInfo(const ReplyCallback<GetUpgradeInfoResponse>& callback) {
    entry().requestUpgradeInfo(paths::kReleaseFetchUpdate, callback, "Parse UpgradeInfoResponse error!");
}

void requestManualUpgradeInfo(const ReplyCallback<GetUpgradeInfoResponse>& callback) {
    entry().requestUpgradeInfo(paths::kReleaseFetchUpdateManual, callback,
                               "Parse ManualUpgradeInfoResponse error!");
}

void getControlledUpdateInfo(const GetControlledUpdateInfoRequest& request,
                             const ReplyCallback<GetControlledUpdateInfoResponse>& callback) {
    entry().getControlledUpdateInfo(request, callback);
}

void reportDeviceUpdatePrepare() { entry().reportDeviceUpdatePrepare(); }

void queryConfigure(const std::string& name, const ReplyCallback<QueryConfigureResponse>& callback) {
    entry().queryConfigure(name, callback);
}

void queryConfigures(const std::vector<std::string>& names,
                     const ReplyCallback<QueryMultiConfigureResponse>& callback) {
    entry().queryConfigures(names, callback);
}

void queryConfiguresWithVersion(const std::vector<std::string>& names,
                                ReplyCallback<QueryConfigureWidthVersionResponse> callback) {
    entry().queryConfiguresWithVersion(names, callback);
}

void getThirdFeedbackToken(const ReplyCallback<ThirdFeedbackToken>& callback) {
    entry().getThirdFeedbackTokenInternal(callback, false);
}

void sendNotifyMessageByUser(const std::string& userId, const std::string& message) {
    entry().sendNotifyMessageByUser(userId, message);
}

void sendNotifyDeviceReboot(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback) {
    entry().sendNotifyDeviceReboot(deviceId, callback);
}

void sendWakingDevice(const std::string& deviceId, const ReplyCallback<WakeDeviceResponse>& callback) {
    entry().sendWakingDevice(deviceId, callback);
}

void sendReleaseTrigger(const std::string& deviceId, const std::string& body,
                        const ReplyCallback<CommonResponse>& callback) {
    entry().sendReleaseTrigger(deviceId, body, callback);
}

void sendTransportRpcRequest(const TransportRpcRequestConfig& config,
                             const ReplyCallback<TransportRpcRequestRsp>& callback) {
    entry().sendTransportRpcRequest(config, callback);
}

void sendTransportRpcResponse(const TransportRpcResponseConfig& config,
                              const ReplyCallback<TransportRpcResponseRsp>& callback) {
    entry().sendTransportRpcResponse(config, callback);
}

// --- Privacy screensaver ---

void getPrivacyScreensaverDetail(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback) {
    entry().getPrivacyScreensaverDetail(deviceId, callback);
}

void savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                     const std::string& selectedPresetId,
                                     const ReplyCallback<CommonResponse>& callback) {
    entry().savePrivacyScreensaverSelection(deviceId, selectedType, selectedPresetId, callback);
}

void bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                       const ReplyCallback<CommonResponse>& callback) {
    entry().bindPrivacyScreensaverCustomImage(deviceId, imageUrl, callback);
}

std::string productShortName() { return "orvo"; }

}  // namespace shared::business_api
