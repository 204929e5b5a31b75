#include "shared/business/business_api/business_api_paths.h"

#include <initializer_list>

#include "shared/business/business_api/backend_settings.h"

namespace shared::business_api::paths {
namespace {

std::string substitute(const std::string& pattern, std::initializer_list<const std::string*> arguments) {
    std::string result;
    auto next = arguments.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != arguments.end()) {
            result += **next++;
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

}  // namespace

std::string productionBaseAddress() { return currentBackendSettings().productionBaseUrl; }
std::string lanReportInfoUrl() { return currentBackendSettings().lanReportBaseUrl + kWakeOnLanInfo; }
std::string logoutForUninstallUrl() { return currentBackendSettings().productionBaseUrl + kUserLogout; }
std::string eventReportBatchUrl() { return currentBackendSettings().eventReportBaseUrl + kEventReportBatch; }

std::string formatPath(const std::string& pattern, const std::string& first) { return substitute(pattern, {&first}); }

std::string formatPath(const std::string& pattern, const std::string& first, const std::string& second) {
    return substitute(pattern, {&first, &second});
}

}  // namespace shared::business_api::paths
