#pragma once

// The command numbering of the local channel between the GUI client and
// orvo_server. Every message is a compact JSON object whose integer member
// "cmd" holds one of these numbers. There are two independent numberings,
// one per direction: the same number means different things in the two.
// Numbers not listed are not used in that direction.

#include <cstdint>

namespace shared::ipc_cmd {

// GUI client to server.
enum IpcRequestCmd : int32_t {
    kIpcReqLoginPoboToken = 1,
    kIpcReqLoginZoToken = 2,
    kIpcReqLoginSms = 4,
    kIpcReqAutoLogin = 5,
    kIpcReqLoginQrCode = 6,
    kIpcReqRetryInitDevice = 7,
    kIpcReqLogout = 8,
    kIpcReqTerminateConnection = 9,
    kIpcReqDisablePrivacyAndLock = 10,
    kIpcReqRoomCreateFinished = 11,
    kIpcReqReconnectSignalServer = 12,
    kIpcReqAutoRunSetting = 13,
    kIpcReqFileReceivePath = 14,
    kIpcReqShareDeviceStatus = 15,
    kIpcReqClipboardText = 16,
    kIpcReqSendRemoteText = 17,
    kIpcReqUpgradeArguments = 18,
    kIpcReqAcquireReleaseDecompressed = 19,
    kIpcReqRefreshSensorConfig = 20,
    kIpcReqRefreshRemoteAssistCode = 21,
    kIpcReqRemoteAssistFileTransfer = 22,
    kIpcReqCheckWolSetting = 23,
    kIpcReqEnableWolSetting = 24,
    kIpcReqQueryAppList = 25,
    kIpcReqQueryControlledState = 26,
    kIpcReqCheckNetworkCard = 27,
    kIpcReqPowerManagementEvent = 28,
    kIpcReqInputMethodInfo = 29,
    kIpcReqPluginInstallState = 30,
    kIpcReqGuiSessionUpdate = 31,  // read by the server; the GUI client does not send it
    kIpcReqRemoteAssistResponse = 32,
    kIpcReqChangeCaptureSetting = 33,
    kIpcReqFlipScreen = 34,
    kIpcReqDragDropPaste = 35,
    kIpcReqSetControllable = 42,
    kIpcReqGetControllable = 43,
    kIpcReqScreensaverPreviewStart = 44,
    kIpcReqScreensaverPreviewStop = 45,
    kIpcReqSetBitrateLimit = 46,
    kIpcReqEnableLitePunch = 47,
    kIpcReqProxyConfigSet = 48,
    kIpcReqClientUiReady = 49,
    kIpcReqCleanupOldFiles = 50,
    kIpcReqRequestId = 51,
    kIpcReqQueryFileReceivePath = 52,
};

// Server to GUI client.
enum IpcNotifyCmd : int32_t {
    kIpcNotifyMobile = 1,
    kIpcNotifyDeviceInited = 2,
    kIpcNotifyLoginResult = 3,
    kIpcNotifyLogoutResult = 4,
    kIpcNotifyRelogin = 5,
    kIpcNotifySignalServerState = 6,
    kIpcNotifyControlledConnected = 7,
    kIpcNotifyControlledDisconnected = 8,
    kIpcNotifyConnectionQuality = 9,
    kIpcNotifyPushMessage = 10,
    kIpcNotifyClipboardText = 11,
    kIpcNotifyRemoteAssistSetting = 12,
    kIpcNotifyLaunchCommand = 13,  // sent by the server; the GUI client does not handle it
    kIpcNotifyUpgradeLaunchResult = 14,
    kIpcNotifyRoomCreated = 15,
    kIpcNotifyFileTransferResult = 16,
    kIpcNotifyStopAcquireUpdate = 17,
    kIpcNotifyClipboardOpen = 18,
    kIpcNotifyClipboardRequest = 19,
    kIpcNotifyClipboardResponse = 20,
    kIpcNotifyWolSetting = 21,
    kIpcNotifyAppList = 22,
    kIpcNotifyControlledState = 23,
    kIpcNotifyWolSwitch = 24,
    kIpcNotifySwitch = 25,
    kIpcNotifyPluginDownload = 26,
    kIpcNotifyPluginState = 27,
    kIpcNotifyRemoteAssistRequest = 28,
    kIpcNotifyRemoteAssistCancel = 29,
    kIpcNotifySessionText30 = 30,
    kIpcNotifySessionText31 = 31,
    kIpcNotifySessionNegotiation = 32,
    kIpcNotifySessionText33 = 33,
    kIpcNotifySessionText34 = 34,
    kIpcNotifySessionEvent35 = 35,
    kIpcNotifySessionError = 36,
    kIpcNotifyDownloadPath = 37,
    kIpcNotifyControllerClientInfo = 38,
    kIpcNotifyAssistClipboardQuery = 39,
    kIpcNotifyControllableResult = 42,
    kIpcPreviewScreensaverStopped = 43,
    kIpcNotifyProxyConfigSetResult = 44,
    kIpcNotifyRequestResult = 45,
    kIpcNotifyDeferredMessage = 46,
    kIpcNotifyPath = 47,
};

// The JSON member that carries the number.
inline constexpr const char* kIpcCmdKey = "cmd";

}  // namespace shared::ipc_cmd
