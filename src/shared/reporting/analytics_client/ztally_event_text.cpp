#include "shared/reporting/analytics_client/ztally_event_text.h"

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_client/ztally_event_params.h"

namespace ztally {

nlohmann::json ParseEventText(const std::string& text) { return nlohmann::json::parse(text, nullptr, true, false); }

bool EventWithoutSecret(const std::string& eventText, std::string& out) {
    try {
        nlohmann::json event = nlohmann::json::parse(eventText);
        if (event.is_object()) event.erase("secret");
        out = DumpJson(event);
        return true;
    } catch (...) {
        return false;
    }
}

std::string EventWithProject(const std::string& eventText, const std::string& project, const std::string& secret) {
    nlohmann::json event = nlohmann::json::parse(eventText);
    event["project"] = project;
    event["secret"] = secret;
    return DumpJson(event);
}

}  // namespace ztally
