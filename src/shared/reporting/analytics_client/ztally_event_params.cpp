/*
 * Renders event parameters as JSON text; exceptions in Remove and Dump end here, so chained calls
 * go on.
 */
#include "shared/reporting/analytics_client/ztally_event_params.h"

namespace ztally {

std::string DumpJson(const nlohmann::json& value) {
    // Indent -1 keeps the text on one line; invalid UTF-8 becomes the replacement character
    // instead of an exception.
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

EventParams& EventParams::Remove(const std::string& key) {
    try {
        json_.erase(key);
    } catch (...) {
    }
    return *this;
}

std::string EventParams::Dump() const {
    try {
        return DumpJson(json_);
    } catch (...) {
        return "{}";
    }
}

}  // namespace ztally
