#pragma once

// REST paths of the business backend, relative to the base address the HTTP
// manager chooses. "%s" is replaced by the operation's argument; paths that
// end in "/" get an identifier appended. Whole addresses (host from the
// backend settings) are functions. Constant after static initialisation.

#include <string>

namespace shared::business_api::paths {

// Methods.
inline const std::string kPost = "POST";
inline const std::string kGet = "GET";
inline const std::string kPut = "PUT";
inline const std::string kDelete = "DELETE";

// Business entry.
inline const std::string kTransportRpcRequest = "/api/v1/transport/%s/rpc/request";
inline const std::string kTransportRpcResponse = "/api/v1/transport/rpc/response";
inline const std::string kDeviceReboot = "/api/v1/device/%s/reboot";
inline const std::string kDeviceWakeOnLanRequest = "/api/v1/device/%s/wake_on_lan/req";
inline const std::string kQrCodeAbstract = "/api/v1/qrcode/abstract";
inline const std::string kGuestQrCodeAbstract = "/api/v1/guest/qrcode/abstract";
inline const std::string kQrCodeGenLogin = "/api/v1/qrcode/gen/login";
inline const std::string kQrCodeLoginStatus = "/api/v1/qrcode/login/status";
inline const std::string kFeedbackThirdConfigure = "/api/v1/tool/feedback_3rd/configure";
inline const std::string kReleaseFetchUpdate = "/api/v1/release/fetch/update";
inline const std::string kReleaseFetchUpdateManual = "/api/v1/release/fetch/update/manual";
inline const std::string kReleaseTriggerUpdate = "/api/v1/release/trigger/%s/update";
inline const std::string kClientLockSendCode = "/api/v1/security/client_lock/send_code";
inline const std::string kClientLockReset = "/api/v1/security/client_lock/reset";

// Devices.
inline const std::string kWakeOnLanInfo = "/api/v1/device/wake_on_lan/info";  // below the IPv4-only address
inline const std::string kDevice = "/api/v1/device";                           // + "/" + device id
inline const std::string kDeviceInfo = "/api/v1/device/%s";
inline const std::string kDeviceDetail = "/api/v1/device/%s/detail";
inline const std::string kDevicePreferences = "/api/v1/device/%s/preferences";
inline const std::string kDevicePreferencesTools = "/api/v1/device/%s/preferences/tools";
inline const std::string kDeviceGroupsOfMy = "/api/v1/device/groups/of/my";
inline const std::string kDeviceList = "/api/v1/device/list";
inline const std::string kDeviceUnbind = "/api/v1/device/%s/unbind";
inline const std::string kDeviceShareUnbind = "/api/v1/device/share/%s/unbind";
inline const std::string kDeviceShareInfo = "/api/v1/device/share/info";
inline const std::string kDeviceShareInfoRefresh = "/api/v1/device/share/info/refresh";
inline const std::string kGuestShareInfo = "/api/v1/guest/share/info";
inline const std::string kDeviceShareInfoRefreshId = "/api/v1/device/share/info/refresh_id";
inline const std::string kDeviceShareCancel = "/api/v1/device/share/cancel";
inline const std::string kDeviceShareSaved = "/api/v1/device/share/saved";
inline const std::string kEventIpInfo = "/api/v1/event/ip/info";
inline const std::string kRoomCreate = "/api/v1/room/create";
inline const std::string kGuestRoomCreate = "/api/v1/guest/room/create";
inline const std::string kRoomCreateRefetch = "/api/v1/room/create/refetch";
inline const std::string kRoomClearByDevice = "/api/v1/room/clear/by_device/";
inline const std::string kRoomJoinByDevice = "/api/v1/room/join/by_device";
inline const std::string kRoomShareUploadSign = "/api/v2/room/share/upload_sign";
inline const std::string kGuestRoomShareUploadSign = "/api/v1/guest/room/share/upload/sign";
inline const std::string kRoomNotifyUploadLog = "/api/v1/room/notify/user_device/upload_log";
inline const std::string kAppGlobalWhitelist = "/api/v1/app/global/whitelist";
inline const std::string kAppGlobalWhitelistUrl = "/api/v1/app/global/whitelist_url";
inline const std::string kAppListCurrentDeviceStatus = "/api/v1/app/list/of/current_device/status";
inline const std::string kAppPinOfDevice = "/api/v1/app/%s/of/device/%s/pin";
inline const std::string kAppActionOfDevice = "/api/v1/app/%s/of/device/%s/action";
inline const std::string kDeviceWallpaper = "/api/v1/device/wallpaper";
inline const std::string kDeviceRouterInfo = "/api/v1/device/zo_router_info";
inline const std::string kDeviceRouterWolSupport = "/api/v1/device/router_wol_support";
inline const std::string kDeviceSetSupportWol = "/api/v1/device/set_support_wol";
inline const std::string kAppListOfDevice = "/api/v1/app/list/of/device";
inline const std::string kRoomJoinShare = "/api/v1/room/join/share";
inline const std::string kRoomJoinRefetch = "/api/v1/room/join/refetch";
inline const std::string kAppPinOfDeviceLegacy = "/api/v1/app/pin/of/device";
inline const std::string kRoomJoinShareByCode = "/api/v2/room/join/share/by_code";
inline const std::string kRoomJoinShareByConfirmation = "/api/v2/room/join/share/by_confirmation";
inline const std::string kRoomShareCancelRemoteAssist = "/api/v2/room/share/cancel_remote_assist";
inline const std::string kRoomShareControlMode = "/api/v2/room/share/control_mode";

// Sign-in.
inline const std::string kSecurityMobileCode = "/api/v1/security/mobile/code";
inline const std::string kLoginByMobile = "/api/v1/login/by_mobile";
inline const std::string kLoginByQrCode = "/api/v1/login/by_qrcode";
inline const std::string kLoginByPoboToken = "/api/v1/login/by_pobo_token";
inline const std::string kLoginByZoToken = "/api/v1/login/by_zo_token";
inline const std::string kLoginCheckPoboToken = "/api/v1/login/check_pobo_token";
inline const std::string kLoginCheckZoToken = "/api/v1/login/check_zo_token";
inline const std::string kUserLogout = "/api/v1/user/logout";
inline const std::string kUserInfo = "/api/v1/user/info";
inline const std::string kGuestCreate = "/api/v1/guest/create";

// Log upload, reporting, privacy screensaver and file upload.
inline const std::string kLogArchiveUploadToken = "/api/v1/tool/fp/token/of/log/archive";
inline const std::string kEventReportBatch = "/api/v1/event/report/batch";
inline const std::string kDeviceScreensaver = "/api/v1/device/%s/screensaver";
inline const std::string kDeviceScreensaverDetail = "/api/v1/device/%s/screensaver/detail";
inline const std::string kDeviceScreensaverCustom = "/api/v1/device/%s/screensaver/custom";
inline const std::string kUploadFileToken = "/api/v1/tool/fp/token?filetype=1";

// Whole addresses.
std::string productionBaseAddress();
std::string lanReportInfoUrl();      // IPv4-only production address + kWakeOnLanInfo
std::string logoutForUninstallUrl(); // production base address + kUserLogout
std::string eventReportBatchUrl();   // event-report address + kEventReportBatch

// printf-style substitution of each "%s" in order.
std::string formatPath(const std::string& pattern, const std::string& first);
std::string formatPath(const std::string& pattern, const std::string& first, const std::string& second);

}  // namespace shared::business_api::paths
