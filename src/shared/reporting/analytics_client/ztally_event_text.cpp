/*
 * Parses, edits and reprints event texts. Both rewriters start with ParseEventText and end in
 * DumpJson, so their output has the same compact ASCII form; one reports a failure as false, the
 * other lets the exception out.
 */
#include "shared/reporting/analytics_client/ztally_event_text.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_client/ztally_event_params.h"
#include "utils/string/json_utils.h"

namespace ztally {

nlohmann::json ParseEventText(const std::string& text) {
    nlohmann::json value;
    std::string error;
    if (!utils::json::parseValue(text, value, error)) throw std::runtime_error(error);
    return value;
}

bool EventWithoutSecret(const std::string& eventText, std::string& out) {
    try {
        nlohmann::json event = ParseEventText(eventText);
        // Erasing by key throws on an array or a number, so such JSON passes through with nothing
        // removed.
        if (event.is_object()) event.erase("secret");
        out = DumpJson(event);
        return true;
    } catch (...) {
        return false;
    }
}

std::string EventWithProject(const std::string& eventText, const std::string& project, const std::string& secret) {
    nlohmann::json event = ParseEventText(eventText);
    // Indexing by key turns a null event into an object and throws on an array, string or number.
    event["project"] = project;
    event["secret"] = secret;
    return DumpJson(event);
}

}  // namespace ztally
