// The business event report queue and its periodic batch sender.

#include <nlohmann/json.hpp>

#include "shared/business/business_api/business_api_paths.h"
#include "shared/business/business_api/service_util.h"
#include "shared/business/business_api/zrb_business_entry.h"
#include "utils/log/log.h"
#include "utils/string/json_utils.h"

namespace shared::business_api {
namespace {
constexpr const char* kTag = "";
}  // namespace

void ZrbBusinessEntry::reportEvent(const std::string& event, std::int32_t code, const std::string& message,
                                   const ParameterMaps& parameters) {
    if (stopped_.load()) {
        return;
    }
    for (const auto& map : parameters) {
        nlohmann::json item{{"event", event}};
        if (!map.empty()) {
            nlohmann::json extra = nlohmann::json::object();
            for (const auto& [key, value] : map) {
                extra[key] = value;
            }
            item["extra"] = std::move(extra);
        }
        item["error"] = {{"code", code}, {"msg", message}};
        enqueueReportItem(utils::json::dump(item));
    }
}

void ZrbBusinessEntry::enqueueReportItem(std::string item) {
    std::lock_guard lock(queueMutex_);
    reportQueue_.push_back(std::move(item));
}

std::vector<std::string> ZrbBusinessEntry::takeReportQueue() {
    std::vector<std::string> taken;
    std::lock_guard lock(queueMutex_);
    taken.swap(reportQueue_);
    return taken;
}

void ZrbBusinessEntry::consumeReportQueue() {
    const std::vector<std::string> items = takeReportQueue();
    if (items.empty()) {
        return;
    }
    nlohmann::json batch;
    for (const std::string& text : items) {
        nlohmann::json item;
        std::string error;
        if (utils::json::parseObject(text, item, error)) {
            batch.push_back(std::move(item));
        } else {
            ORVO_LOG_EVERY(utils::kLogWarn, kTag, 100) << "report_batch_item result=skipped reason=invalid_json";
        }
    }
    if (batch.is_null()) {
        return;  // nothing worth sending
    }
    ZrbHttpRequest request;
    request.setUrl(paths::eventReportBatchUrl());
    request.setMethod(paths::kPost);
    request.setBody(utils::json::dump(batch));
    request.setContentType("application/json");
    appendIdentityHeaders(request);
    appendLoginHeaders(request);
    httpManager_->sendRequest2(request, [](const ZrbHttpResponse&) {}, false, false);
}

}  // namespace shared::business_api
