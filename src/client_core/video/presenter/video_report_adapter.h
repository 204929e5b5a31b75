#pragma once

// Turns the usage events of the session window's render surface (plain
// records, so the surface does not depend on the reporting runtime) into
// reports of the reporting runtime.
//
// Threading: the reporter runs on its caller's thread; it keeps no state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "shared/reporting/report_fields.h"

namespace client_core::video {

struct VideoReportEvent {
    using Value = std::variant<std::string, bool, int32_t, int64_t, double>;

    int32_t kind = 0;  // 0 without fields, 1 with fields, anything else not reported
    std::string name;
    std::vector<std::pair<std::string, Value>> fields;
    bool flag = false;  // passed on as the report's bypass of the daily limits
};

class VideoReportAdapter {
public:
    using Reporter = std::function<void(const VideoReportEvent&)>;

    static Reporter createReporter();
    // The fields of a kind-1 record, in order and with their types; empty
    // for any other kind.
    static std::optional<shared::reporting::ReportFields> toReportFields(const VideoReportEvent& event);
};

}  // namespace client_core::video
