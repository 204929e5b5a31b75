#pragma once

// Hooks for tests: observe report calls instead of the runtime, replace the
// analytics client, force the app key choice, reset the runtime and wait for
// a flush. No program calls these in normal operation.
//
// Threading: the report-call hook may be set, cleared and called from any
// threads at once. The client factory and the environment override are plain
// values: set them before init, not while one runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shared/reporting/report_fields.h"
#include "shared/reporting/reporting_client.h"

namespace shared::reporting {

namespace testing {

enum class ReportCallKind : std::int32_t { Event = 0, PageView = 1, RawJson = 2 };

struct ReportCall {
    ReportCallKind kind = ReportCallKind::Event;
    std::string name;
    ReportFields fields;  // empty for RawJson
    std::string rawJson;  // empty for the other kinds
    bool bypassLimits = false;
};

using ReportCallHook = std::function<void(ReportCall)>;
using ClientFactory = std::function<std::unique_ptr<detail::ZTallyClient>()>;

// Installs the hook only when none is installed; false for an empty hook or
// when another one is present (which stays).
bool setReportCallHook(ReportCallHook hook);
void clearReportCallHook();

void setClientFactory(ClientFactory factory);
void clearClientFactory();

// true: init uses the test app key; false: the production key; regardless of
// install_config.ini.
void setReportTestEnvironmentOverride(bool useTestEnvironment);
void clearReportTestEnvironmentOverride();

// Drops the client and the runner without a flush or a log line.
void resetRuntime();
// Asks the client to flush and waits until it ran; nothing when not running.
void flush();

}  // namespace testing

namespace detail {
// Hands the call to the installed hook; false (fields untouched) without one.
bool invokeReportCallHook(testing::ReportCallKind kind, std::string_view name, ReportFields& fields,
                          std::string_view rawJson, bool bypassLimits);
// The installed factory's client, or the adapter for the kind.
std::unique_ptr<ZTallyClient> makeClient(ProcessKind kind);
// The test override when set, else the install setting.
bool useTestAppKey();
}  // namespace detail

}  // namespace shared::reporting
