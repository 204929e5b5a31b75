#pragma once

// The GUI client's one channel to orvo_server: keeps the local IPC
// connection up (reconnecting 1000 ms after every disconnection, without
// limit), moves every transport event onto the GUI thread, publishes one
// typed signal per server notification, and offers one operation per
// client request. Requests made while the channel is down are dropped, not
// queued; only the UI-ready state is sent again on each new connection.
//
// Threading: constructed, connected and destroyed on the GUI thread (the
// owner), which also runs every handler and publishes every signal with a
// null sender. The request operations and isConnected may be called from
// any thread. Events of the IPC client arrive on its threads and are
// re-posted to the GUI thread through ClientCore; posted work is bound to a
// lifetime token that each reconnect renews and destruction drops.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "client_core/main/ipc_events.h"
#include "client_core/main/ui_delegate.h"
#include "shared/protocols/ipc/ipc_api.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

class IpcSvrProxy final : public shared::ipc::IIPCClientDispatch {
public:
    static constexpr uint32_t kServerCheckDelayMs = 1000;
    static const wchar_t* const kServerEndpointName;
    static const wchar_t* const kClientKey;

    IpcSvrProxy();
    ~IpcSvrProxy();
    IpcSvrProxy(const IpcSvrProxy&) = delete;
    IpcSvrProxy& operator=(const IpcSvrProxy&) = delete;

    // Signals, published on the GUI thread.
    utils::Signal<const IpcRequestResult> requestResultSignal;
    utils::Signal<> connectedSignal;
    utils::Signal<> disconnectedSignal;
    utils::Signal<const std::string> mobileSignal;
    utils::Signal<const shared::misc::user_login::UserLoginInfo> loginResultSignal;
    utils::Signal<const IpcDeviceInited> deviceInitedSignal;
    utils::Signal<> logoutResultSignal;
    utils::Signal<> reloginSignal;
    utils::Signal<const SignalServerState> signalServerStateSignal;
    utils::Signal<const std::string> controlledConnectedSignal;
    utils::Signal<> controlledDisconnectedSignal;
    utils::Signal<const IpcConnectionQuality> connectionQualitySignal;
    utils::Signal<const std::string> pushMessageSignal;
    utils::Signal<const std::string> clipboardTextSignal;
    utils::Signal<const IpcUpgradeLaunchResult> upgradeLaunchResultSignal;
    utils::Signal<> roomCreatedSignal;
    utils::Signal<const shared::business_api::FileTransferResult> fileTransferResultSignal;
    utils::Signal<> stopAcquireUpdateSignal;
    utils::Signal<const bool> clipboardOpenSignal;
    utils::Signal<const std::string> deferredMessageSignal;
    utils::Signal<const bool> switchSignal;
    utils::Signal<const WolSwitch> wolSwitchSignal;
    utils::Signal<const shared::business_api::ClipboardMessage> clipboardRequestSignal;
    utils::Signal<const shared::business_api::ClipboardMessage> clipboardResponseSignal;
    utils::Signal<const shared::misc::remote_assist::RemoteAssistSettingInfo> remoteAssistSettingSignal;
    utils::Signal<const shared::misc::WolSetting> wolSettingSignal;
    utils::Signal<const std::string> appListSignal;
    utils::Signal<const bool> controlledStateSignal;
    utils::Signal<const IpcPluginDownloadInfo> pluginDownloadSignal;
    utils::Signal<const IpcPluginInstallState> pluginStateSignal;
    utils::Signal<const shared::misc::remote_assist::RemoteAssistRequest> remoteAssistRequestSignal;
    utils::Signal<const shared::misc::remote_assist::RemoteAssistRequest> remoteAssistCancelSignal;
    utils::Signal<const std::string> sessionText30Signal;
    utils::Signal<const std::string> sessionText31Signal;
    utils::Signal<const IpcNegotiationData> sessionNegotiationSignal;
    utils::Signal<const std::string> sessionText33Signal;
    utils::Signal<const std::string> sessionText34Signal;
    utils::Signal<> sessionEvent35Signal;
    utils::Signal<const int> sessionErrorSignal;
    utils::Signal<const std::string> downloadPathSignal;
    utils::Signal<const IpcControllerClientInfo> controllerClientInfoSignal;
    utils::Signal<> assistClipboardQuerySignal;
    utils::Signal<const IpcControllableResult> controllableResultSignal;
    utils::Signal<const std::string> pathSignal;
    utils::Signal<const int> screensaverPreviewStoppedSignal;
    utils::Signal<const IpcProxyConfigSetResult> proxyConfigSetResultSignal;

    void connect();
    bool isConnected() const { return connected_.load(); }
    void setUiReady(bool ready);
    void sendUiReady();

    // IIPCClientDispatch, called on the IPC client's threads.
    void onConnected() override;
    void onDisconnected() override;
    void onError(shared::ipc::LocalSocketError error) override;
    void onRecvData(const std::string& payload) override;

    // Parses and publishes one server notification; GUI thread only.
    void handleRecvData(const std::string& payload);
    void scheduleIpcServerCheck();

    // Requests to the server (any thread).
    void loginPoboToken(const std::string& token);
    void loginZoToken(const std::string& token);
    void loginSms(const std::string& countryCode, const std::string& phoneNumber, const std::string& code);
    void autoLogin();
    void loginQrCode(const std::string& token, const std::string& jumpUrl);
    void retryInitDevice();
    void logout();
    void terminateConnection();
    void disablePrivacyAndLock();
    void roomCreateFinished();
    void reconnectSignalServer();
    void autoRunSetting(bool enabled);
    void fileReceivePath(const std::wstring& path);
    void shareDeviceStatus(bool status);
    void clipboardText(const std::string& text);
    void sendRemoteText(const std::string& text);
    bool upgradeArguments(const std::vector<std::string>& arguments);
    void acquireReleaseDecompressed();
    void refreshSensorConfig(const std::string& data);
    void refreshRemoteAssistCode(const shared::misc::remote_assist::RemoteAssistSettingInfo& settings);
    void remoteAssistFileTransfer(bool enabled);
    void checkWolSetting(const std::string& requestId);
    void enableWolSetting(const std::string& requestId);
    void queryAppList();
    void queryControlledState();
    void checkNetworkCard();
    void powerManagementEvent(int32_t type);
    void inputMethodInfo(const std::string& data);
    void reportPluginInstallState(const IpcPluginInstallReport& report);
    void remoteAssistResponse(const shared::misc::remote_assist::RemoteAssistRequest& request);
    void changeCaptureSetting(const std::string& data, bool needSync);
    void flipScreen(const std::string& data);
    void dragDropPaste(int32_t screenId, double targetX, double targetY);
    void setControllable(bool controllable);
    void getControllable();
    void screensaverPreviewStart(const std::string& imagePath, const std::string& monitorDeviceName);
    void screensaverPreviewStop();
    void setBitrateLimit(int32_t megabitsPerSecond);
    void enableLitePunch(bool enabled);
    void proxyConfigSync(int32_t sequence, int32_t settingType, int32_t proxyType, const std::string& host,
                         int32_t port, const std::string& userName, const std::string& password,
                         const std::string& bypass);
    void cleanupOldFiles(const std::string& installRoot);
    void sendRequestId(int32_t requestId);
    void queryFileReceivePath();

private:
    enum class SendOutcome { Skipped, Dispatched, Lost };

    void requestServerCheck();
    void runServerCheck();
    void handleConnected();
    void handleDisconnected();
    void handleError(int code);
    void postToOwner(shared::misc::EventFunction task);
    bool onOwnerThread() const;

    // Sends {"cmd": cmd, ...members} when connected.
    SendOutcome send(int32_t cmd, nlohmann::json& members);
    // The log-first pattern: sends, then writes "ipc_request operation=..."
    // with the fields and the outcome.
    void sendLogged(const char* name, int32_t cmd, nlohmann::json& members, const std::string& fields = {},
                    const std::string& trailer = {});
    // The sign-in pattern.
    void sendSignIn(const char* name, int32_t cmd, nlohmann::json& members);

    void publishNotification(int32_t cmd, const nlohmann::json& message, const std::string& payload);

    std::atomic<bool> connected_{false};
    bool uiReady_ = false;
    bool serverCheckPending_ = false;
    const pthread_t ownerThread_;
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> lifetime_;
};
