#pragma once

// The flat facade through which the programs reach the business backend.
// Each function forwards to the process-wide business entry (created on
// first use) or its login or device part, with the arguments unchanged.
// Any thread; no lock is held here. Reply callbacks run on the process
// thread pool, exactly once per request (a refused or failed request gets a
// record with http_code -1). Requests sent before init() are refused.
//
// This header is included widely, so it only declares the records. To read
// a reply, include its record header: zrb_login_records.h (sign-in),
// zrb_device_records.h (devices, sharing, rooms), zrb_business_records.h
// (configuration, releases, relayed calls, Wake-on-LAN),
// business_json_utils.h (CommonResponse, upload token), zrb_reply_handling.h
// (HttpResponse, DownloadLimits) or zrb_business_entry.h (file upload).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace shared::business_api {

// Common and upload records.
struct CommonResponse;
struct GetUploadFileTokenResponse;
struct DownloadLimits;
struct HttpResponse;
struct UploadToFilepickerRequest;
struct UploadToFilepickerResponse;

// Sign-in records.
struct QrCodeInfo;
struct LoginResponse;
struct CheckTokenResponse;
struct GetUserInfoResponse;
struct CreateGuestResponse;

// Device, sharing and room records.
struct InitDeviceInfo;
struct InitDeviceResponse;
struct RoomResponse;
struct ConnectOtherDeviceResponse;
struct ShareDeviceResponse;
struct QueryControlModeResponse;
struct RemoteAssistSavedDeviceListResponse;
struct RemoteAssistFavoriteUpsertItem;
struct RemoteAssistFavoriteUpsertResponse;
struct QueryDeviceListResponse;
struct QueryDeviceInfoResponse;
struct QueryDeviceDetailResponse;
struct QueryDevicePreferencesResponse;
struct UpdateDeviceToolOrderResponse;
struct QueryIpInfoResponse;
struct RenameDeviceResponse;
struct PinApplicationResponse;
struct ReportDeviceAppStatusRequest;
struct DeviceAppListResponse;
struct RuDozData;
struct LanInfoResponse;
struct RouterPluginInfo;
struct RouterWolSupportInfo;

// Records of the entry's own requests.
struct QueryConfigureResponse;
struct QueryMultiConfigureResponse;
struct QueryConfigureWidthVersionResponse;
struct GetUpgradeInfoResponse;
struct GetControlledUpdateInfoRequest;
struct GetControlledUpdateInfoResponse;
struct ThirdFeedbackToken;
struct TransportRpcRequestConfig;
struct TransportRpcRequestRsp;
struct TransportRpcResponseConfig;
struct TransportRpcResponseRsp;
struct WolQrCodeData;
struct WakeDeviceResponse;

template <typename Record>
using ReplyCallback = std::function<void(const Record&)>;

// --- Lifecycle and identity ---
// `languageId` is kept by the entry and not read.
void init(bool switchDisabled, const std::string& systemId, std::int32_t languageId, const std::string& version,
          const std::string& channel, const std::filesystem::path& cacheBaseDirectory);
// Sends the queued report items once more and stops the HTTP manager.
void stop();
void setDeviceIdentity(const std::string& clientId, const std::string& deviceId);
void setDeviceId(const std::string& deviceId);
// A user identity clears the guest identity and the other way round.
void setLoginIdentity(const std::string& userToken, const std::string& userId);
void setGuestIdentity(const std::string& guestToken, const std::string& guestId);
// Replaces the previous one; called when a device reply reports an expired
// sign-in (code 1120).
void setAuthExpiredCallback(std::function<void()> callback);

// --- Reporting ---
void reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                 const std::vector<std::map<std::string, std::string>>& parameters);
// The "client_upload_log" event after a successful log upload.
void reportClientUploadLog(const std::string& collectId, const std::string& userDeviceId,
                           const std::string& deviceId, const std::string& url);

// --- Sign-in and account ---
void requestSmsCode(const std::string& countryCode, const std::string& mobile,
                    const ReplyCallback<CommonResponse>& callback);
void loginByPhone(const std::string& countryCode, const std::string& mobile, const std::string& code,
                  const ReplyCallback<LoginResponse>& callback);
void loginByQrCode(const std::string& qrcodeJumpUrl, const std::string& token,
                   const ReplyCallback<LoginResponse>& callback);
void loginByPoboToken(const std::string& accessToken, const ReplyCallback<LoginResponse>& callback);
void loginByZoAccToken(const std::string& accessToken, const ReplyCallback<LoginResponse>& callback);
void checkPoboToken(const std::string& accessToken, const ReplyCallback<CheckTokenResponse>& callback);
void checkZoAccToken(const std::string& accessToken, const ReplyCallback<CheckTokenResponse>& callback);
void logout(const ReplyCallback<CommonResponse>& callback);
// Always to the production base address.
void logoutForUninstall(const ReplyCallback<CommonResponse>& callback);
// The account of the given user.
void getUserInfo(const std::string& userToken, const std::string& userId,
                 const ReplyCallback<GetUserInfoResponse>& callback);
// The account of the current identity, read in one snapshot; a guest-only
// identity asks with an empty token and user id.
void getUserInfo(const ReplyCallback<GetUserInfoResponse>& callback);
void createGuest(ReplyCallback<CreateGuestResponse> callback);

// --- Client lock ---
void requestSmsCodeUnlock(const std::string& validateType, const ReplyCallback<CommonResponse>& callback);
void verifySafeLock(const std::string& validateType, const std::string& code,
                    const ReplyCallback<CommonResponse>& callback);

// --- Device registration, lists and details ---
void initDevice(const InitDeviceInfo& info, const ReplyCallback<InitDeviceResponse>& callback);
// `router` may be null (no router known).
void reportLanInfo(const std::string& mac, const std::string& innerIp, const std::string& subnetMask,
                   const RuDozData* router, const ReplyCallback<LanInfoResponse>& callback);
void queryAllDeviceList(const ReplyCallback<QueryDeviceListResponse>& callback);
void queryControlledDeviceList(const ReplyCallback<QueryDeviceListResponse>& callback);
void queryDeviceInfo(const std::string& deviceId, const ReplyCallback<QueryDeviceInfoResponse>& callback);
void queryDeviceDetail(const std::string& deviceId, const ReplyCallback<QueryDeviceDetailResponse>& callback);
void queryDevicePreferences(const std::string& deviceId,
                            const ReplyCallback<QueryDevicePreferencesResponse>& callback);
void updateDeviceToolOrder(const std::string& deviceId, const std::vector<std::string>& tools,
                           const ReplyCallback<UpdateDeviceToolOrderResponse>& callback);
void renameDevice(const std::string& deviceId, const std::string& newName,
                  const ReplyCallback<RenameDeviceResponse>& callback);
// `ownDevice`: a device of the account (else one shared with the user).
void deleteDevice(const std::string& deviceId, bool ownDevice, const ReplyCallback<CommonResponse>& callback);
void queryIpInfo(const std::function<void(QueryIpInfoResponse&)>& callback);

// --- Applications of a device ---
void queryWhiteList(const ReplyCallback<HttpResponse>& callback);
void queryWhiteListUrl(const ReplyCallback<HttpResponse>& callback);
void doPinDeviceApp(const std::string& dappId, const std::string& deviceId, const std::string& replaceDappId,
                    const std::function<void(PinApplicationResponse&&)>& callback);
void cancelPinDeviceApp(const std::string& dappId, const std::string& deviceId,
                        const std::function<void(PinApplicationResponse&&)>& callback);
void doApplicationAction(const std::string& dappId, const std::string& deviceId, std::int32_t action,
                         const ReplyCallback<CommonResponse>& callback);
void reportDeviceAppStatus(const ReportDeviceAppStatusRequest& request, const ReplyCallback<CommonResponse>& callback);
void queryDeviceAppList(const std::string& deviceId, const std::function<void(const DeviceAppListResponse&)>& callback);

// --- Sharing and remote assistance ---
void queryDeviceShareInfo(const ReplyCallback<ShareDeviceResponse>& callback);
void shareDevice(const ReplyCallback<ShareDeviceResponse>& callback);
void refreshShareDeviceId(const ReplyCallback<ShareDeviceResponse>& callback);
void cancelShareDevice(const ReplyCallback<CommonResponse>& callback);
void connectOtherDevice(const std::string& connectId, const std::string& connectCode,
                        const ReplyCallback<ConnectOtherDeviceResponse>& callback);
void queryJoinRoomByConfirm(const std::string& connectId, const std::string& controlId,
                            const ReplyCallback<ConnectOtherDeviceResponse>& callback);
void cancelRemoteAssist(const std::string& connectId, const ReplyCallback<CommonResponse>& callback);
void queryRemoteControlMode(const std::string& connectId, const ReplyCallback<QueryControlModeResponse>& callback);
// `listType` is "recent" or "favorites".
void queryRemoteAssistSavedDevices(const std::string& listType,
                                   const ReplyCallback<RemoteAssistSavedDeviceListResponse>& callback);
void clearRemoteAssistRecentSavedDevices(const ReplyCallback<CommonResponse>& callback);
void deleteRemoteAssistSavedDevice(const std::string& listType, const std::string& entryId,
                                   const ReplyCallback<CommonResponse>& callback);
void postRemoteAssistFavoriteSavedDevices(const std::vector<RemoteAssistFavoriteUpsertItem>& items,
                                          const ReplyCallback<RemoteAssistFavoriteUpsertResponse>& callback,
                                          bool skipInvalid);

// --- Rooms ---
void createRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback);
void createGuestRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback);
void refetchCreateRoom(std::int64_t lastControlledInterval, const ReplyCallback<RoomResponse>& callback);
void cleanRoomByDevice(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback);
void connectMyDevice(const std::string& deviceId, bool forceJoin, const ReplyCallback<RoomResponse>& callback);
void refetchRoomToken(const std::string& roomToken, const ReplyCallback<ConnectOtherDeviceResponse>& callback);
void uploadSign2(bool canRemoteControl, const std::string& controlId, const std::string& sign,
                 const std::string& backupSign, const std::string& controlMode, bool needConfirmation,
                 const ReplyCallback<CommonResponse>& callback);

// --- Device status, LAN, router and remote boot ---
void uploadWallpaper(const std::string& wallpaperUrl, const ReplyCallback<CommonResponse>& callback);
// Tells the backend that the logs asked for under `collectId` were uploaded.
void queryNotifyUploadLog(const std::string& collectId, const ReplyCallback<CommonResponse>& callback);
void getRouterInfo(const RuDozData& router, const ReplyCallback<RouterPluginInfo>& callback);
void getRouterWolSupport(const std::string& routerModels, const ReplyCallback<RouterWolSupportInfo>& callback);
void setSupportRemoteBoot(bool supported, const ReplyCallback<CommonResponse>& callback);

// --- Requests of the business entry ---
void getRemoteAssistWebShareId(bool controlledLogin, const std::string& deviceId, const std::string& code,
                               const std::string& userName, const std::wstring& system,
                               const ReplyCallback<QrCodeInfo>& callback);
void getQrCode(const WolQrCodeData& data, const ReplyCallback<QrCodeInfo>& callback);
// A plain GET of any https address (or backend path); status and body
// unparsed. Without limits: https only and the default body cap.
void downloadFromUrl(const std::string& url, const ReplyCallback<HttpResponse>& callback);
void downloadFromUrl(const std::string& url, const ReplyCallback<HttpResponse>& callback,
                     const DownloadLimits& limits);
void checkRouter(const std::string& url, const ReplyCallback<HttpResponse>& callback);
void uploadToFilepicker(const UploadToFilepickerRequest& request,
                        const ReplyCallback<UploadToFilepickerResponse>& callback);
void getUploadFileToken(const ReplyCallback<GetUploadFileTokenResponse>& callback);
void getUploadLogToken(const ReplyCallback<GetUploadFileTokenResponse>& callback);
// The daily and the manual update offer.
void requestUpgradeInfo(const ReplyCallback<GetUpgradeInfoResponse>& callback);
void requestManualUpgradeInfo(const ReplyCallback<GetUpgradeInfoResponse>& callback);
void getControlledUpdateInfo(const GetControlledUpdateInfoRequest& request,
                             const ReplyCallback<GetControlledUpdateInfoResponse>& callback);
void reportDeviceUpdatePrepare();
void queryConfigure(const std::string& name, const ReplyCallback<QueryConfigureResponse>& callback);
void queryConfigures(const std::vector<std::string>& names, const ReplyCallback<QueryMultiConfigureResponse>& callback);
void queryConfiguresWithVersion(const std::vector<std::string>& names,
                                ReplyCallback<QueryConfigureWidthVersionResponse> callback);
// Relative to the HTTP manager's current base address.
void getThirdFeedbackToken(const ReplyCallback<ThirdFeedbackToken>& callback);
void sendNotifyMessageByUser(const std::string& userId, const std::string& message);
void sendNotifyDeviceReboot(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback);
void sendWakingDevice(const std::string& deviceId, const ReplyCallback<WakeDeviceResponse>& callback);
void sendReleaseTrigger(const std::string& deviceId, const std::string& body,
                        const ReplyCallback<CommonResponse>& callback);
void sendTransportRpcRequest(const TransportRpcRequestConfig& config,
                             const ReplyCallback<TransportRpcRequestRsp>& callback);
// Throws std::runtime_error, sending nothing, when the answer's data is
// neither empty nor a JSON object text.
void sendTransportRpcResponse(const TransportRpcResponseConfig& config,
                              const ReplyCallback<TransportRpcResponseRsp>& callback);

// --- Privacy screensaver ---
void getPrivacyScreensaverDetail(const std::string& deviceId, const ReplyCallback<CommonResponse>& callback);
void savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                     const std::string& selectedPresetId,
                                     const ReplyCallback<CommonResponse>& callback);
void bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                       const ReplyCallback<CommonResponse>& callback);

// The product's short name ("orvo").
std::string productShortName();

}  // namespace shared::business_api
