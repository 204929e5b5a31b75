#pragma once

// The process-wide business entry: owns the one HTTP manager, the login and
// device parts, the client identity sent in the request headers, the report
// queue and the configuration cache. Created on first use, never destroyed.
// Request operations live in further source units of this folder
// (zrb_business_*.cpp) and in the login and device parts.
//
// Thread-safe: the identity fields and the auth-expired callback are behind
// one mutex; the report queue behind another; the stopped flag is atomic.
// Reply callbacks run on the process thread pool.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shared/business/business_api/business_json_utils.h"
#include "shared/business/business_api/zrb_business_records.h"
#include "shared/business/business_api/zrb_http_manager.h"
#include "shared/business/business_api/zrb_login_records.h"
#include "shared/business/business_api/zrb_reply_handling.h"

namespace utils {
class Timer;
}

namespace shared::business_api {

class ConfigCache;
class ZrbDevice;
class ZrbLogin;

// Identity fields the request headers carry.
struct ClientIdentity {
    std::string clientId;
    std::string deviceId;
    std::string systemId;
    std::string version;
    std::string channel;
};

struct UploadToFilepickerRequest {
    std::string token;  // sent unchanged as "Authorization"
    std::vector<std::uint8_t> data;
    std::string url;    // whole upload address
};

struct UploadToFilepickerResponse {
    std::int32_t status = 0;  // -1 without reply or when a 200 reply did not parse
    std::string url;
    std::uint32_t fsize = 0;
    std::string md5;
    std::string mime;
    std::string rawBody;      // when the status is not 200 or the reply did not parse
};

class ZrbBusinessEntry {
public:
    using CommonCallback = std::function<void(const CommonResponse&)>;
    using TokenCallback = std::function<void(const GetUploadFileTokenResponse&)>;
    using UploadCallback = std::function<void(const UploadToFilepickerResponse&)>;
    using ParameterMaps = std::vector<std::map<std::string, std::string>>;

    static ZrbBusinessEntry& instance();

    void init(bool switchDisabled, const std::string& systemId, std::int32_t languageId, const std::string& version,
              const std::string& channel, const std::filesystem::path& cacheBaseDirectory);
    void stop();
    bool isStopped() const { return stopped_.load(); }

    ClientIdentity identity() const;
    void setDeviceIdentity(const std::string& clientId, const std::string& deviceId);
    void setDeviceId(const std::string& deviceId);
    void setAuthExpiredCallback(std::function<void()> callback);
    void setTokenExpiredCallback(std::function<void()> callback) { setAuthExpiredCallback(std::move(callback)); }
    std::string getClientId() const { return identity().clientId; }
    std::string getDeviceId() const { return identity().deviceId; }
    std::string getSystemId() const { return identity().systemId; }
    std::string getAppVersion() const { return identity().version; }
    std::string getChannel() const { return identity().channel; }
    // The last dot-separated part of the app version ("7156" of "4.50.0.7156").
    std::string getVersionBuild() const;
    std::int32_t getInitNumber() const;
    // Calls the registered callback (reply code 1120); false when none is set.
    bool notifyAuthExpired() const;

    ZrbHttpManager& httpManager() { return *httpManager_; }
    ZrbLogin& login() { return *login_; }
    ZrbDevice& device() { return *device_; }
    // Empty before init.
    std::shared_ptr<ConfigCache> configCache() const;

    // Report queue.
    void reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                     const ParameterMaps& parameters);
    void enqueueReportItem(std::string item);
    std::vector<std::string> takeReportQueue();
    void consumeReportQueue();

    // Privacy screensaver, generic GET, upload token and file upload.
    void getMethodRequest(const std::string& path, const CommonCallback& callback, bool logResponseBody);
    void getPrivacyScreensaverDetail(const std::string& deviceId, const CommonCallback& callback);
    void savePrivacyScreensaverSelection(const std::string& deviceId, const std::string& selectedType,
                                         const std::string& selectedPresetId, const CommonCallback& callback);
    void bindPrivacyScreensaverCustomImage(const std::string& deviceId, const std::string& imageUrl,
                                           const CommonCallback& callback);
    void getUploadFileToken(const TokenCallback& callback);
    void uploadToFilepicker(const UploadToFilepickerRequest& request, const UploadCallback& callback);
    void getUploadLogToken(const TokenCallback& callback);

    // --- Requests of the entry itself. Callbacks run on a thread-pool
    // worker, once per request (see zrb_reply_handling.h). ---
    template <typename Record>
    using Callback = std::function<void(const Record&)>;

    // Sign-in QR code and its scan status (waits up to 65 s at the backend).
    void getLoginQrCode(const Callback<QrCodeInfo>& callback);
    void getScanQrCodeStatus(const std::string& qrcodeJumpUrl, const std::string& token, std::int32_t loginStatus,
                             const Callback<LoginQrCodeStatus>& callback);

    // Configuration kept by the backend, versioned against the per-user cache.
    void queryConfigure(const std::string& name, const Callback<QueryConfigureResponse>& callback);
    // 1 to 30 names; otherwise answered at once on the calling thread with 400.
    void queryConfigures(const std::vector<std::string>& names, const Callback<QueryMultiConfigureResponse>& callback);
    void queryConfiguresWithVersion(const std::vector<std::string>& names,
                                    Callback<QueryConfigureWidthVersionResponse> callback);

    // Releases and updates.
    void getUpgradeInfo(const Callback<GetUpgradeInfoResponse>& callback);
    void getManualUpgradeInfo(const Callback<GetUpgradeInfoResponse>& callback);
    void requestUpgradeInfo(const std::string& path, const Callback<GetUpgradeInfoResponse>& callback,
                            const std::string& parseErrorText);
    void getControlledUpdateInfo(const GetControlledUpdateInfoRequest& request,
                                 const Callback<GetControlledUpdateInfoResponse>& callback);
    void sendReleaseTrigger(const std::string& deviceId, const std::string& body,
                            const Callback<CommonResponse>& callback);
    void reportDeviceUpdatePrepare();
    // A plain GET of any address (or backend path); status and body unparsed.
    void downloadFromUrl(const std::string& url, const Callback<HttpResponse>& callback,
                         const DownloadLimits& limits = {});
    void getThirdFeedbackToken(const Callback<ThirdFeedbackToken>& callback);
    void getThirdFeedbackTokenInternal(const Callback<ThirdFeedbackToken>& callback, bool production);

    // Remote assistance answers of the shared device and its share link.
    void getRemoteAssistWebShareId(bool controlledLogin, const std::string& deviceId, const std::string& code,
                                   const std::string& userName, const std::wstring& system,
                                   const Callback<QrCodeInfo>& callback);
    void uploadControlMode(const std::string& controlId, bool allowControl, const std::string& controlMode,
                           const Callback<CommonResponse>& callback);
    void uploadShareByConfirmation(const std::string& controlId, bool allowControl, bool needPassword,
                                   const Callback<CommonResponse>& callback);

    // Calls and notifications the backend relays. sendTransportRpcResponse
    // throws std::runtime_error, sending nothing, when `data` is not a JSON object.
    void sendTransportRpcRequest(const TransportRpcRequestConfig& config,
                                 const Callback<TransportRpcRequestRsp>& callback);
    void sendTransportRpcResponse(const TransportRpcResponseConfig& config,
                                  const Callback<TransportRpcResponseRsp>& callback);
    void sendNotifyMessageByUser(const std::string& userId, const std::string& message);
    void sendNotifyDeviceReboot(const std::string& deviceId, const Callback<CommonResponse>& callback);

    // Wake-on-LAN: wake a device, probe the LAN router, the guide QR code.
    void sendWakingDevice(const std::string& deviceId, const Callback<WakeDeviceResponse>& callback);
    void checkRouter(const std::string& url, const Callback<HttpResponse>& callback);
    void getQrCode(const WolQrCodeData& data, const Callback<QrCodeInfo>& callback);

    // Account security and the controllable switch.
    void realnameRequest(const std::string& name, const std::string& idNumber, int category,
                         Callback<CommonResponse> callback);
    void uploadControllable(bool controllable, const Callback<CommonResponse>& callback);
    void requestSmsCodeUnlock(const std::string& validateType, const Callback<CommonResponse>& callback);
    void verifySafeLock(const std::string& validateType, const std::string& code,
                        const Callback<CommonResponse>& callback);

private:
    ZrbBusinessEntry();
    ~ZrbBusinessEntry();
    void sendRawCommonRequest(ZrbHttpRequest& request, const CommonCallback& callback, bool logResponseBody);
    void requestUploadToken(const std::string& path, bool withMaxSize, const TokenCallback& callback);

    std::unique_ptr<ZrbHttpManager> httpManager_;
    std::unique_ptr<ZrbLogin> login_;
    std::unique_ptr<ZrbDevice> device_;

    mutable std::mutex identityMutex_;
    ClientIdentity identity_;
    std::int32_t languageId_ = 0;
    std::function<void()> authExpiredCallback_;
    std::shared_ptr<ConfigCache> configCache_;

    std::mutex queueMutex_;
    std::vector<std::string> reportQueue_;
    std::unique_ptr<utils::Timer> reportTimer_;
    std::atomic<bool> stopped_{false};
};

}  // namespace shared::business_api
