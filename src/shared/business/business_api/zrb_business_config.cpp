// Configuration kept by the backend, release and update queries, the plain
// download and the feedback token.

#include <set>

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/config_cache.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "shared/business/business_api/zrb_config_replies.h"
#include "shared/business/business_api/zrb_login.h"
#include "utils/http/url_utils.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {

constexpr const char* kTag = "";
constexpr std::int64_t kUpdateQueryTimeoutUs = 10'000'000;
constexpr std::int64_t kProductionFeedbackTimeoutUs = 10'000'000;
constexpr std::size_t kMaxConfigureNames = 30;
const std::string kConfiguresWithVersionPath = "/api/v1/tool/configures_with_version";
const std::string kUpdatePreparePath = "/api/v1/device/update/prepare";

}  // namespace

void ZrbBusinessEntry::queryConfiguresWithVersion(const std::vector<std::string>& names,
                                                  Callback<QueryConfigureWidthVersionResponse> callback) {
    const std::string userId = login_->userId();
    const std::shared_ptr<ConfigCache> cache = configCache();
    std::map<std::string, ConfigCacheEntry> cached;
    if (cache != nullptr && !userId.empty() && !names.empty()) {
        cached = cache->readConfigs(userId, names);
    }
    nlohmann::json items = nlohmann::json::array();
    std::map<std::string, std::string> cachedData;
    for (const std::string& name : names) {
        const auto found = cached.find(name);
        items.push_back({{"name", name}, {"version", found != cached.end() ? found->second.version : ""}});
        if (found != cached.end()) {
            cachedData[name] = found->second.data;
        }
    }
    ZrbHttpRequest request;
    request.setUrl(kConfiguresWithVersionPath);
    request.setMethod(paths::kPost);
    request.setBody(utils::json::dump({{"configures", items}}));
    appendIdentityAndLogin(request);

    // Fresh items are cached only once the whole reply has parsed.
    auto fresh = std::make_shared<std::map<std::string, ConfigCacheEntry>>();
    sendParsedRequest<QueryConfigureWidthVersionResponse>(
        request, std::move(callback), ReplySteps{}, SendFlags{false, false},
        [requested = std::set<std::string>(names.begin(), names.end()), cachedData,
         fresh](const nlohmann::json& data, QueryConfigureWidthVersionResponse& record) {
            readConfigureVersions(data, requested, cachedData, record, *fresh);
        },
        [cache, userId, fresh](const QueryConfigureWidthVersionResponse&, bool parsed) {
            if (parsed && cache != nullptr && !fresh->empty()) {
                cache->saveConfigs(userId, *fresh);
            }
        });
}

void ZrbBusinessEntry::queryConfigure(const std::string& name, const Callback<QueryConfigureResponse>& callback) {
    queryConfiguresWithVersion({name}, [name, callback](const QueryConfigureWidthVersionResponse& reply) {
        if (!callback) {
            return;
        }
        QueryConfigureResponse response;
        static_cast<CommonResponse&>(response) = reply;
        const auto found = reply.configures.find(name);
        if (found != reply.configures.end()) {
            response.data = found->second.data;
        }
        callback(response);
    });
}

void ZrbBusinessEntry::queryConfigures(const std::vector<std::string>& names,
                                       const Callback<QueryMultiConfigureResponse>& callback) {
    if (!callback) {
        return;
    }
    if (names.empty() || names.size() > kMaxConfigureNames) {
        ORVO_LOG_ERROR(kTag) << "configure_query result=rejected reason=invalid_count count=" << names.size();
        QueryMultiConfigureResponse response;
        response.http_code = 400;
        response.code = -1;
        response.msg = "Invalid size";
        callback(response);
        return;
    }
    queryConfiguresWithVersion(names, [callback](const QueryConfigureWidthVersionResponse& reply) {
        QueryMultiConfigureResponse response;
        static_cast<CommonResponse&>(response) = reply;
        for (const auto& [name, item] : reply.configures) {
            response.configures[name] = item.data;
        }
        callback(response);
    });
}

void ZrbBusinessEntry::getUpgradeInfo(const Callback<GetUpgradeInfoResponse>& callback) {
    requestUpgradeInfo(paths::kReleaseFetchUpdate, callback, "Parse UpgradeInfoResponse error!");
}

void ZrbBusinessEntry::getManualUpgradeInfo(const Callback<GetUpgradeInfoResponse>& callback) {
    requestUpgradeInfo(paths::kReleaseFetchUpdateManual, callback, "Parse ManualUpgradeInfoResponse error!");
}

void ZrbBusinessEntry::requestUpgradeInfo(const std::string& path, const Callback<GetUpgradeInfoResponse>& callback,
                                          const std::string& parseErrorText) {
    ZrbHttpRequest request;
    request.setUrl(path);
    request.setMethod(paths::kGet);
    request.setTimeout(kUpdateQueryTimeoutUs);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.emptyCallback = EmptyCallback::LogAndSkip;
    sendParsedRequest<GetUpgradeInfoResponse>(
        request, callback, steps, SendFlags{true, false},
        [](const nlohmann::json& data, GetUpgradeInfoResponse& record) {
            if (utils::json::contains(data, "url")) {
                readUpgradeInfo(data, record);
            }
        },
        [parseErrorText](GetUpgradeInfoResponse& record, bool parsed) {
            if (!parsed) {
                record.msg = parseErrorText;
                record.url.clear();
            }
        });
}

void ZrbBusinessEntry::getControlledUpdateInfo(const GetControlledUpdateInfoRequest& info,
                                               const Callback<GetControlledUpdateInfoResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(paths::kReleaseFetchUpdate + "/" + utils::urlEscape(info.device_id) + "?platform=" +
                   utils::urlEscape(info.platform) + "&version_name=" + utils::urlEscape(info.version_name));
    request.setMethod(paths::kGet);
    request.setTimeout(kUpdateQueryTimeoutUs);
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.emptyCallback = EmptyCallback::LogAndSkip;
    sendParsedRequest<GetControlledUpdateInfoResponse>(
        request, callback, steps, SendFlags{true, false},
        [](const nlohmann::json& data, GetControlledUpdateInfoResponse& record) {
            record.update_type = readStringField(data, "update_type");
            record.version_name = readStringField(data, "version_name");
        },
        [](GetControlledUpdateInfoResponse& record, bool parsed) {
            if (!parsed) {
                record.msg = "Parse GetControlledUpdateInfoResponse error!";
                record.version_name.clear();
            } else if (record.update_type.empty()) {
                record.update_type = "UpdateDaily";
            }
        });
}

void ZrbBusinessEntry::sendReleaseTrigger(const std::string& deviceId, const std::string& body,
                                          const Callback<CommonResponse>& callback) {
    ZrbHttpRequest request;
    request.setUrl(escapedPath(paths::kReleaseTriggerUpdate, deviceId));
    request.setMethod(paths::kPost);
    request.setBody(body);
    request.setContentType("application/json");
    appendIdentityAndLogin(request);
    ReplySteps steps;
    steps.guard = DataGuard::Never;
    sendParsedRequest<CommonResponse>(request, callback, steps, SendFlags{true, false}, noTypedParse);
}

void ZrbBusinessEntry::reportDeviceUpdatePrepare() {
    ZrbHttpRequest request;
    request.setUrl(kUpdatePreparePath);
    request.setMethod(paths::kPost);
    appendIdentityAndLogin(request);
    reply_detail::send(
        request,
        [](const ZrbHttpResponse& reply) {
            if (reply.status == 200) {
                ORVO_LOG_INFO(kTag) << "device_update_prepare result=success http_code=" << reply.status;
            } else {
                ORVO_LOG_WARN(kTag) << "device_update_prepare result=failed http_code=" << reply.status;
            }
        },
        SendFlags{true, false});
}

void ZrbBusinessEntry::downloadFromUrl(const std::string& url, const Callback<HttpResponse>& callback,
                                       const DownloadLimits& limits) {
    if (!callback) {
        return;
    }
    ZrbHttpRequest request(true);
    request.setUrl(url);
    request.setMethod(paths::kGet);
    request.setAllowedProtocols(limits.protocols);
    request.setMaxReplyBytes(limits.maxBytes);
    sendRawRequest(request, callback, SendFlags{false, false});
}

void ZrbBusinessEntry::getThirdFeedbackToken(const Callback<ThirdFeedbackToken>& callback) {
    getThirdFeedbackTokenInternal(callback, false);
}

void ZrbBusinessEntry::getThirdFeedbackTokenInternal(const Callback<ThirdFeedbackToken>& callback, bool production) {
    ZrbHttpRequest request;
    if (production) {
        request.setUrl(paths::productionBaseAddress() + paths::kFeedbackThirdConfigure);
        request.setTimeout(kProductionFeedbackTimeoutUs);
    } else {
        request.setUrl(paths::kFeedbackThirdConfigure);
    }
    request.setMethod(paths::kGet);
    appendIdentityAndLogin(request);
    reply_detail::send(
        request,
        [callback](const ZrbHttpResponse& reply) {
            if (!callback) {
                reply_detail::logMissingCallback(ReplySteps{});
                return;
            }
            ThirdFeedbackToken token;
            token.httpStatus = reply.status;
            if (reply.status != 200) {
                ORVO_LOG_WARN(kTag) << "feedback_token_query result=failed http_code=" << reply.status;
                callback(token);
                return;
            }
            CommonResponse head;
            ReplySteps steps;
            steps.guard = DataGuard::SuccessOnly;
            const bool parsed = parseReply(reply, head, steps, [&token](const nlohmann::json& data, CommonResponse&) {
                token.token = requireStringField(data, "token");
            });
            // A reply that did not parse has had its error line already.
            if (parsed && head.code != 0) {
                ORVO_LOG_WARN(kTag) << "feedback_token_query result=failed code=" << head.code;
            }
            if (!parsed || head.code != 0) {
                token.token.clear();
            }
            callback(token);
        },
        SendFlags{false, false});
}

}  // namespace shared::business_api
