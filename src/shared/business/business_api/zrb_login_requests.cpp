// Sign-in and account requests of the login part.
//
// Replies that carry an access token or a phone number are never written
// to the HTTP manager's log (body logging off).

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_login.h"
#include "shared/business/business_api/zrb_login_replies.h"
#include "shared/business/business_api/zrb_reply_handling.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
constexpr std::int64_t kUserInfoTimeoutUs = 3'000'000;
constexpr std::int64_t kUninstallLogoutTimeoutUs = 10'000'000;

ReplySteps loginSteps(const char* operation, DataGuard guard, EmptyCallback emptyCallback) {
    ReplySteps steps;
    steps.family = ReplyFamily::Login;
    steps.operation = operation;
    steps.guard = guard;
    steps.emptyCallback = emptyCallback;
    return steps;
}

ZrbHttpRequest jsonPost(const std::string& path, const nlohmann::json& body) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    return request;
}

}  // namespace

void ZrbLogin::requestSmsCode(const std::string& countryCode, const std::string& mobile,
                              const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request =
        jsonPost(paths::kSecurityMobileCode, {{"country_code", countryCode}, {"mobile", mobile}, {"type", "login"}});
    appendIdentityHeaders(request);
    ReplySteps steps = loginSteps("request_sms_code", DataGuard::Never, EmptyCallback::LogAndSkip);
    steps.marking = FailureMarking::CodeOnly;
    // The reply may name the number the code went to.
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{false, false}, noTypedParse);
}

void ZrbLogin::sendLogin(const char* operation, const std::string& path, const std::string& body,
                         const Callback<LoginResponse>& callback, bool silentEmptyCallback) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    request.setBody(body);
    request.setContentType("application/json");
    appendIdentityHeaders(request);
    const ReplySteps steps = loginSteps(operation, DataGuard::AnyDataObject,
                                        silentEmptyCallback ? EmptyCallback::Silent : EmptyCallback::LogAndSkip);
    sendParsedRequest<LoginResponse>(
        request, callback, steps, SendFlags{false, false}, readLoginData, [this](const LoginResponse& record, bool ok) {
            // Only a successful, complete reply signs in.
            if (ok && record.code == 0 && !record.token.empty() && !record.userId.empty()) {
                setUserIdentity(record.token, record.userId);
            }
        });
}

void ZrbLogin::loginByPhone(const std::string& countryCode, const std::string& mobile, const std::string& code,
                            const Callback<LoginResponse>& callback) {
    sendLogin("login_sms", paths::kLoginByMobile,
              utils::json::dump({{"country_code", countryCode}, {"mobile", mobile}, {"code", code}}), callback, false);
}

void ZrbLogin::loginByQrCode(const std::string& qrcodeJumpUrl, const std::string& token,
                             const Callback<LoginResponse>& callback) {
    sendLogin("login_qr_code", paths::kLoginByQrCode,
              utils::json::dump({{"qrcode_jump_url", qrcodeJumpUrl}, {"token", token}}), callback, false);
}

void ZrbLogin::loginByPoboToken(const std::string& accessToken, const Callback<LoginResponse>& callback) {
    sendLogin("login_pobo_token", paths::kLoginByPoboToken, utils::json::dump({{"access_token", accessToken}}),
              callback, false);
}

void ZrbLogin::loginByZoAccToken(const std::string& accessToken, const Callback<LoginResponse>& callback) {
    sendLogin("login_zo_token", paths::kLoginByZoToken, utils::json::dump({{"access_token", accessToken}}), callback,
              true);
}

void ZrbLogin::sendTokenCheck(const char* operation, const std::string& path, const std::string& accessToken,
                              const Callback<CheckTokenResponse>& callback, bool silentEmptyCallback) {
    ZrbHttpRequest request = jsonPost(path, {{"access_token", accessToken}});
    appendIdentityHeaders(request);
    const ReplySteps steps = loginSteps(operation, DataGuard::AnyDataObject,
                                        silentEmptyCallback ? EmptyCallback::Silent : EmptyCallback::LogAndSkip);
    // The reply carries the account's phone number: keep it out of the log.
    sendParsedRequest<CheckTokenResponse>(request, callback, steps, SendFlags{false, false}, readTokenCheckData);
}

void ZrbLogin::checkPoboToken(const std::string& accessToken, const Callback<CheckTokenResponse>& callback) {
    sendTokenCheck("check_pobo_token", paths::kLoginCheckPoboToken, accessToken, callback, false);
}

void ZrbLogin::checkZoAccToken(const std::string& accessToken, const Callback<CheckTokenResponse>& callback) {
    sendTokenCheck("check_zo_token", paths::kLoginCheckZoToken, accessToken, callback, true);
}

void ZrbLogin::logout(const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kUserLogout);
    request.setMethod(paths::kPost);
    appendLoginHeaders(request);
    appendIdentityHeaders(request);
    sendParsedRequest<CommonResponse>(request, callback,
                                      loginSteps("logout", DataGuard::Never, EmptyCallback::LogAndSkip),
                                      SendFlags{true, false}, noTypedParse, [this](const CommonResponse&, bool parsed) {
                                          // Whatever the backend's code, a reply that parsed ends the session here.
                                          if (parsed) {
                                              clearUserIdentity();
                                          }
                                      });
}

void ZrbLogin::logoutForUninstall(const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::logoutForUninstallUrl());
    request.setMethod(paths::kPost);
    request.setTimeout(kUninstallLogoutTimeoutUs);
    appendLoginHeaders(request);
    appendIdentityHeaders(request);
    sendParsedRequest<CommonResponse>(
        request, callback, loginSteps("logout_for_uninstall", DataGuard::Never, EmptyCallback::LogAndSkip),
        SendFlags{false, false}, noTypedParse, [](const CommonResponse& record, bool) {
            if (record.http_code != 200 || record.code != 0) {
                ORVO_LOG_ERROR("Cleanup.Core")
                    << "logout_request result=failed http_code=" << record.http_code << " code=" << record.code;
            } else {
                ORVO_LOG_INFO("Cleanup.Core") << "logout_request result=success http_code=" << record.http_code;
            }
        });
}

void ZrbLogin::getUserInfo(const Callback<GetUserInfoResponse>& callback, const std::string& token,
                           const std::string& userId) {
    const LoginIdentity stored = getIdentity();
    const std::uint64_t requestGeneration = stored.generation;
    const bool sameUser = token == stored.userToken && userId == stored.userId;

    ZrbHttpRequest request;
    request.setUrl(paths::kUserInfo);
    request.setMethod(paths::kGet);
    request.setTimeout(kUserInfoTimeoutUs);
    appendNonceHeader(request);
    request.setLoginHeaders(token, userId, sameUser ? stored.guestToken : std::string(),
                            sameUser ? stored.guestId : std::string());
    appendIdentityHeaders(request);
    ORVO_LOG_INFO(kTag) << "user_info_query result=started timeout_ms=3000 request_generation=" << requestGeneration;

    ReplySteps steps = loginSteps("query_user_info", DataGuard::Never, EmptyCallback::LogAndSkip);
    steps.failureLine = "";  // the outcome line below says it
    reply_detail::send(
        request,
        [this, callback, steps, token, userId, requestGeneration](const ZrbHttpResponse& reply) {
            if (!callback) {
                reply_detail::logMissingCallback(steps);
                return;
            }
            GetUserInfoResponse record;
            const bool ok = parseReply(reply, record, steps, [](const nlohmann::json&, GetUserInfoResponse&) {});
            bool valid = ok;
            if (ok && record.code == 0 && record.http_code == 200) {
                valid = readUserInfoReply(reply, record);
            }
            std::string failure;
            if (!valid) {
                failure = " reason=invalid_response state=preserved";
            } else if (record.code == kAuthExpiredCode) {
                const bool cleared = clearUserIdentityIfCurrent(token, userId, requestGeneration);
                failure = std::string(" reason=authentication_expired state=") +
                          (cleared ? "cleared" : "preserved_stale_response") +
                          " request_generation=" + std::to_string(requestGeneration);
            } else if (record.code != 0 || record.http_code != 200) {
                failure = " reason=api_error state=preserved";
            }
            if (failure.empty()) {
                ORVO_LOG_INFO(kTag) << "user_info_query result=success http_code=" << record.http_code;
            } else {
                ORVO_LOG_ERROR(kTag) << "user_info_query result=failed http_code=" << record.http_code
                                     << " code=" << record.code << failure;
            }
            callback(record);
        },
        SendFlags{false, false});
}

void ZrbLogin::createGuest(Callback<CreateGuestResponse> callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kGuestCreate);
    request.setMethod(paths::kPost);
    request.setBody("");
    request.setContentType("application/json");
    appendIdentityHeaders(request);
    sendParsedRequest<CreateGuestResponse>(
        request, std::move(callback), loginSteps("create_guest", DataGuard::AnyDataObject, EmptyCallback::LogAndSkip),
        SendFlags{false, false}, readGuestData, [this](const CreateGuestResponse& record, bool ok) {
            if (ok && record.code == 0 && !record.token.empty() && !record.guestId.empty()) {
                setGuestIdentity(record.token, record.guestId);
            }
        });
}

}  // namespace shared::business_api
