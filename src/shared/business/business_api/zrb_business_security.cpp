// Account security requests of the entry (real-name verification, the client
// lock's code and reset) and the report of the controllable switch. The
// name, identity number and codes travel only in request bodies, which are
// never logged.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/zrb_business_entry.h"

namespace shared::business_api {
namespace {

constexpr std::int64_t kRealnameTimeoutUs = 3'000'000;
constexpr std::int64_t kControllableTimeoutUs = 2'000'000;
const std::string kRealnamePath = "/api/v1/user/verify/realname";
const std::string kControllablePath = "/api/v1/device/controllable";

ZrbHttpRequest jsonPost(const std::string& path, const nlohmann::json& body) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kPost);
    setJsonBody(request, body);
    return request;
}

ReplySteps commonSteps(bool logMissingCallback, FailureMarking marking) {
    ReplySteps steps;
    steps.guard = DataGuard::Never;
    steps.marking = marking;
    steps.emptyCallback = logMissingCallback ? EmptyCallback::LogAndSkip : EmptyCallback::Silent;
    return steps;
}

}  // namespace

void ZrbBusinessEntry::realnameRequest(const std::string& name, const std::string& idNumber, int category,
                                       Callback<CommonResponse> callback) {
    ZrbHttpRequest request = jsonPost(kRealnamePath, {{"realname", name}, {"id_number", idNumber}, {"category", category}});
    request.setTimeout(kRealnameTimeoutUs);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, std::move(callback), commonSteps(false, FailureMarking::Full),
                                      SendFlags{true, false}, noTypedParse);
}

void ZrbBusinessEntry::uploadControllable(bool controllable, const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request = jsonPost(kControllablePath, {{"controllable", controllable}});
    request.setTimeout(kControllableTimeoutUs);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, commonSteps(false, FailureMarking::Full),
                                      SendFlags{true, false}, noTypedParse);
}

void ZrbBusinessEntry::requestSmsCodeUnlock(const std::string& validateType, const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request = jsonPost(paths::kClientLockSendCode, {{"validate_type", validateType}});
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, commonSteps(true, FailureMarking::CodeOnly),
                                      SendFlags{true, false}, noTypedParse);
}

void ZrbBusinessEntry::verifySafeLock(const std::string& validateType, const std::string& code,
                                      const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request = jsonPost(paths::kClientLockReset, {{"validate_type", validateType}, {"code", code}});
    appendNonceHeader(request);
    appendIdentityAndLogin(request);
    sendParsedRequest<CommonResponse>(request, callback, commonSteps(true, FailureMarking::CodeOnly),
                                      SendFlags{true, false}, noTypedParse);
}

}  // namespace shared::business_api
