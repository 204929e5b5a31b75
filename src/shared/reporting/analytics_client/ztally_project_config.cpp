/*
 * Reads the backend's configuration answer into a ProjectConfigReply. ParseEventText turns the
 * body into JSON, then the members of "data" are taken one by one; the first that is missing or of
 * the wrong type throws, so a caller gets a whole reply or an exception. The session interval goes
 * through secondsToMs, which clamps instead of overflowing.
 */
#include "shared/reporting/analytics_client/ztally_project_config.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "shared/reporting/analytics_client/ztally_event_text.h"

namespace ztally {
namespace {

// A missing key throws in at, a value that is not a string in get_ref. The reference points into
// data, so it must be copied while the JSON lives.
const std::string& requireString(const nlohmann::json& data, const char* key) {
    return data.at(key).get_ref<const std::string&>();
}

std::int64_t secondsToMs(const nlohmann::json& value) {
    constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / 1000;
    double seconds = 0;
    if (value.is_boolean()) {
        seconds = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_integer()) {
        // An unsigned value above the int64 range is cut to the int64 maximum first; converted
        // directly, 18446744073709551615 would become -1.
        const std::int64_t whole = value.is_number_unsigned()
                                       ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                             value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                       : value.get<std::int64_t>();
        // The limit is 9223372036854775 seconds; one more, times 1000, would pass the int64
        // maximum.
        if (whole > kMaxSeconds) return kMaxSeconds * 1000;
        if (whole < -kMaxSeconds) return -kMaxSeconds * 1000;
        return whole * 1000;
    } else if (value.is_number()) {
        // Cuts toward zero: 1.9 gives 1000 ms and -1.9 gives -1000.
        seconds = std::trunc(value.get<double>());
    } else {
        throw std::runtime_error("session_continue_interval is not a number");
    }
    // kMaxSeconds has no exact double; it rounds up, so a double at that
    // value is already past the edge and times 1000 would overflow.
    constexpr auto kEdge = static_cast<double>(kMaxSeconds);
    if (seconds >= kEdge) return kMaxSeconds * 1000;
    if (seconds <= -kEdge) return -kMaxSeconds * 1000;
    return static_cast<std::int64_t>(seconds) * 1000;
}

}  // namespace

ProjectConfigReply ReadProjectConfigReply(const std::string& body) {
    const nlohmann::json reply = ParseEventText(body);
    const nlohmann::json& data = reply.at("data");
    if (!data.is_object()) throw std::runtime_error("data is not an object");
    ProjectConfigReply read;
    read.config.name = requireString(data, "project_name");
    read.config.secret = requireString(data, "project_secret");
    read.config.uploadToken = requireString(data, "tessaly_auth_token");
    read.config.uploadUser = requireString(data, "tessaly_auth_user");
    read.config.uploadUrl = requireString(data, "tessaly_url");
    // An absent member leaves abtestUrl empty; one that is present but null or a number throws.
    if (data.contains("abtest_url")) read.config.abtestUrl = requireString(data, "abtest_url");
    read.sessionContinueMs = secondsToMs(data.at("session_continue_interval"));
    return read;
}

}  // namespace ztally
