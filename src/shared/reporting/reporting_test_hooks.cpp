/*
 * Holds the process-wide replacements that tests put in place of the report path, the client and
 * the choice of app key, and the functions through which the runtime consults them. With nothing
 * installed these fall through to the real clients and the real environment. Only the hook slot is
 * atomic; the factory and the override must not be changed while another thread may read them.
 */
#include "shared/reporting/reporting_test_hooks.h"

#include <atomic>
#include <optional>

#include "shared/business/environment/environment.h"

namespace shared::reporting {
namespace {

using HookSlot = std::atomic<std::shared_ptr<testing::ReportCallHook>>;

HookSlot& hookSlot() {
    static HookSlot slot;
    return slot;
}

testing::ClientFactory& factorySlot() {
    static testing::ClientFactory factory;
    return factory;
}

std::optional<bool>& testEnvironmentOverride() {
    static std::optional<bool> value;
    return value;
}

}  // namespace

namespace testing {

bool setReportCallHook(ReportCallHook hook) {
    if (!hook) return false;
    auto installed = std::make_shared<ReportCallHook>(std::move(hook));
    std::shared_ptr<ReportCallHook> expected;
    // Succeeds only while the slot is empty, so of two competing installs one wins and the other
    // returns false.
    return hookSlot().compare_exchange_strong(expected, std::move(installed));
}

void clearReportCallHook() { hookSlot().store(nullptr); }

void setClientFactory(ClientFactory factory) { factorySlot().swap(factory); }
void clearClientFactory() { factorySlot() = nullptr; }

void setReportTestEnvironmentOverride(bool useTestEnvironment) { testEnvironmentOverride() = useTestEnvironment; }
void clearReportTestEnvironmentOverride() { testEnvironmentOverride().reset(); }

}  // namespace testing

namespace detail {

bool invokeReportCallHook(testing::ReportCallKind kind, std::string_view name, ReportFields& fields,
                          std::string_view rawJson, bool bypassLimits) {
    // This copy keeps the hook alive for the whole call, even if another thread clears the slot
    // meanwhile.
    std::shared_ptr<testing::ReportCallHook> hook = hookSlot().load();
    if (!hook) return false;
    testing::ReportCall call;
    call.kind = kind;
    call.name = std::string(name);
    // Moved only once a hook is known to exist; on a false return the caller's fields are
    // untouched and can still be sent.
    call.fields = std::move(fields);
    call.rawJson = std::string(rawJson);
    call.bypassLimits = bypassLimits;
    (*hook)(std::move(call));
    return true;
}

std::unique_ptr<ZTallyClient> makeClient(ProcessKind kind) {
    if (const auto& factory = factorySlot()) return factory();
    return kind == ProcessKind::Cleanup ? createCleanupZTallySdkClient() : createZTallySdkClient();
}

bool useTestAppKey() {
    // Tests whether an override is set, not its value, so an override of false also wins over the
    // environment.
    if (testEnvironmentOverride()) return *testEnvironmentOverride();
    return shared::environment::isReportTestEnvironment();
}

}  // namespace detail
}  // namespace shared::reporting
