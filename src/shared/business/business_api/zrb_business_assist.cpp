// Remote-assistance requests of the entry: the share link of a device's
// assistance identity and the shared device's answers about control.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/string/string_utils.h"

namespace shared::business_api {
namespace {

// Each request has a version for logged-in users and one for guests; the upload methods below
// choose between them by whether a user id is present.
const std::string kUploadControlMode = "/api/v2/room/share/upload_control_mode";
const std::string kGuestUploadControlMode = "/api/v1/guest/room/share/upload_control_mode";
const std::string kShareConfirmation = "/api/v2/room/share/confirmation";
const std::string kGuestShareConfirmation = "/api/v1/guest/room/share/confirmation";

// Shared by the two uploads, which differ only in path and body. The identity and login fields are
// added here, so callers pass just their own fields.
void sendCommonPost(const std::string& path, const nlohmann::json& body,
                    const std::function<void(const CommonResponse&)>& callback) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::Never;
    // noTypedParse takes the place of the field reader that getRemoteAssistWebShareId supplies, so
    // nothing in this function reads fields from the reply.
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{true, false}, noTypedParse);
}

}  // namespace

void ZrbBusinessEntry::getRemoteAssistWebShareId(bool controlledLogin, const std::string& deviceId,
                                                 const std::string& code, const std::string& userName,
                                                 const std::wstring& system, const Callback<QrCodeInfo>& callback) {
    // Without a callback nobody could receive the link, so no request is sent.
    if (!callback) {
        return;
    }
    // The wide system name is converted because JSON text is UTF-8. controlledLogin travels as the
    // number 1 or 0, unlike the true booleans in the outer body.
    nlohmann::json data{{"deviceId", deviceId},
                        {"user_name", userName},
                        {"system", utils::string::wideToUtf8(system)},
                        {"version", 1u},
                        {"controlledLogin", controlledLogin ? 1 : 0}};
    // The code key is left out when there is no code, rather than sent blank.
    if (!code.empty()) {
        data["code"] = code;
    }
    ZrbHttpRequest request;
    // The caller's flag picks the path here, not the login state that the upload methods consult.
    request.setUrl(controlledLogin ? paths::kQrCodeAbstract : paths::kGuestQrCodeAbstract);
    request.setMethod(paths::kPost);
    // data is moved into the body and must not be used afterwards.
    setJsonBody(request, {{"code_type", "remote_assist"},
                          {"same_user_limit", false},
                          {"generate_ip_info", true},
                          {"data", std::move(data)}});
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::SuccessOnly;
    sendParsedRequest<QrCodeInfo>(request, callback, steps, SendFlags{true, false},
                                  [](const nlohmann::json& reply, QrCodeInfo& record) {
                                      // Reads the reply's qrcode_id into qrcodeId and jump_url
                                      // into jumpUrl.
                                      readQrCodeFields(reply, record.qrcodeId, record.jumpUrl, "qrcode_id",
                                                       "jump_url");
                                  });
}

void ZrbBusinessEntry::uploadControlMode(const std::string& controlId, bool allowControl,
                                         const std::string& controlMode, const Callback<CommonResponse>& callback) {
    // A missing user id means guest. It is read on every call, so a login or logout between two
    // calls changes the path; login_ must be set by then.
    const bool guest = login_->userId().empty();
    // Every inner pair starts with a string, which makes nlohmann::json build an object from the
    // braces instead of an array.
    sendCommonPost(guest ? kGuestUploadControlMode : kUploadControlMode,
                   {{"control_id", controlId}, {"allow_control", allowControl}, {"control_mode", controlMode}},
                   callback);
}

void ZrbBusinessEntry::uploadShareByConfirmation(const std::string& controlId, bool allowControl, bool needPassword,
                                                 const Callback<CommonResponse>& callback) {
    // The same choice as in uploadControlMode: without a user id the request goes to the v1 guest
    // path, otherwise to the v2 path.
    const bool guest = login_->userId().empty();
    sendCommonPost(guest ? kGuestShareConfirmation : kShareConfirmation,
                   {{"control_id", controlId}, {"allow_control", allowControl}, {"need_password", needPassword}},
                   callback);
}

}  // namespace shared::business_api
