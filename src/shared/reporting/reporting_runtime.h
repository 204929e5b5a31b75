#pragma once

// The reporting runtime: what every program calls to report usage.
//
//   init(options)        once at start-up (orvo, orvo_server, orvo_healthd)
//   refreshContext(ctx)  when the signed-in user or the device changes
//   reportFields / reportPageView / reportRawJson   any time, any thread
//   uninit()             at shutdown: final flush, runner stopped
//
// Reports never wait for the analytics client: they are checked, copied into
// a task and posted to the runtime's runner thread "reporting-ztally", which
// applies the per-day limits (client and server kinds only), converts the
// fields and hands the event to the client. Reports made before init, after
// uninit or during a failed init are dropped with a rate-limited warning.
//
// Threading: every function may be called from any thread; one runtime lock
// guards the process-wide state. init and uninit block until the runner has
// run the client's start-up or final flush.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shared/reporting/report_fields.h"
#include "shared/reporting/reporting_config.h"

namespace shared::reporting {

struct InitOptions {
    ProcessKind processKind = ProcessKind::Client;
    std::string appStartSource;
    ReportContext context;
    std::int32_t configAttempts = 4;
};

// True when the runtime runs (also when it already ran with the same kind and
// start source).
bool init(const InitOptions& options);
void refreshContext(ReportContext context);
void uninit();
bool isRunning();

// `bypassLimits` skips the per-day limit check (for example the periodic
// heart-beat report).
void reportFields(std::string_view name, ReportFields fields, bool bypassLimits = false);
void reportFields(std::string_view name, bool bypassLimits = false);
void reportPageView(std::string_view name, ReportFields fields, bool bypassLimits = false);
void reportPageView(std::string_view name, bool bypassLimits = false);
// The JSON text is handed to the client unparsed as the event's properties.
void reportRawJson(std::string_view name, std::string_view json, bool bypassLimits = false);

}  // namespace shared::reporting
