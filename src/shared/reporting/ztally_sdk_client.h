#pragma once

// The adapter between the reporting runtime and the default ztally::Sdk
// instance (see reporting_client.h for the interface and its threading).

#include "shared/reporting/analytics_client/ztally_event_params.h"
#include "shared/reporting/report_fields.h"

namespace shared::reporting::detail {

// Field list -> event parameters: empty names and empty string lists are
// skipped; a repeated name keeps its last value.
ztally::EventParams toEventParams(const ClientFields& fields);

// Name of the file, beside the data file, that keeps events not yet sent
// across an exit of the program.
inline constexpr const char* kStagingFileName = "ztally.staging";

}  // namespace shared::reporting::detail
