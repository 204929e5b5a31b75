// The sign-in QR code and the poll of its scan status.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/log/log.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
constexpr std::int64_t kScanStatusTimeoutUs = 65'000'000;
}  // namespace

void ZrbBusinessEntry::getLoginQrCode(const Callback<QrCodeInfo>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kQrCodeGenLogin);
    request.setMethod(paths::kPost);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::SuccessOnly;
    sendParsedRequest<QrCodeInfo>(request, callback, steps, SendFlags{false, false},
                                  [](const nlohmann::json& data, QrCodeInfo& record) {
                                      readQrCodeFields(data, record.qrcodeId, record.jumpUrl, "token",
                                                       "qrcode_jump_url");
                                  });
}

void ZrbBusinessEntry::getScanQrCodeStatus(const std::string& qrcodeJumpUrl, const std::string& token,
                                           std::int32_t loginStatus, const Callback<LoginQrCodeStatus>& callback) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request;
    request.setUrl(paths::kQrCodeLoginStatus);
    request.setMethod(paths::kPost);
    setJsonBody(request, {{"qrcode_jump_url", qrcodeJumpUrl}, {"login_status", loginStatus}, {"token", token}});
    request.setTimeout(kScanStatusTimeoutUs);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::SuccessOnly;
    sendParsedRequest<LoginQrCodeStatus>(
        request, callback, steps, SendFlags{false, false},
        [qrcodeJumpUrl](const nlohmann::json& data, LoginQrCodeStatus& record) {
            record.qrcodeJumpUrl = qrcodeJumpUrl;
            record.status = readInt32Field(data, "status");
        },
        [qrcodeJumpUrl](LoginQrCodeStatus& record, bool parsed) {
            // Also for a reply that could not be read: the caller matches the
            // answer to its code by this URL.
            record.qrcodeJumpUrl = qrcodeJumpUrl;
            if (!parsed) {
                return;
            }
            if (record.code != 0) {
                ORVO_LOG_WARN(kTag) << "qr_status_query result=failed http_code=" << record.http_code
                                    << " code=" << record.code;
            }
        });
}

}  // namespace shared::business_api
