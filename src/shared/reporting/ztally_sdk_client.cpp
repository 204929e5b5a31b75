/*
 * Maps the runtime's client interface onto the process-wide ztally::Sdk instance. initialize turns
 * the client options and the current analytics settings into SDK options, sets the context as
 * global parameters and then starts the SDK; later calls pass straight through. Structured fields
 * go through toEventParams and are dumped to JSON, so they and raw events enter the SDK by the
 * same LogEvent call.
 */
#include "shared/reporting/ztally_sdk_client.h"

#include "platform/system_info.h"
#include "shared/reporting/analytics_client/ztally_sdk.h"
#include "shared/reporting/analytics_settings.h"
#include "shared/reporting/reporting_client.h"

namespace shared::reporting::detail {
namespace {

// Keeps no SDK state of its own: two of these objects would share one queue and one set of global
// parameters, and the later updateContext would win for both.
class ZTallySdkClient final : public ZTallyClient {
public:
    explicit ZTallySdkClient(bool cleanupMode) : cleanupMode_(cleanupMode) {}

    bool initialize(const ClientOptions& options, const ClientFields& contextFields) override {
        ztally::SdkOptions sdkOptions(options.appKey, options.appVersion);
        sdkOptions.system_version = platform::getOsVersionString();
        sdkOptions.user_id = options.userId;
        sdkOptions.device_id = options.deviceId;
        sdkOptions.data_file_path = options.dataFilePath.string();
        // Unsent events are kept beside the data file and sent at the next
        // start, so an exit (or a backend that is down) loses none of them.
        if (!options.dataFilePath.empty()) {
            // A data file /logs/healthd/ztally.data gives /logs/healthd/ztally.staging. Without a
            // data file the SDK's own default for this option stays.
            sdkOptions.staging_file_path = (options.dataFilePath.parent_path() / kStagingFileName).string();
        }
        sdkOptions.config_attempts = std::max(options.configAttempts, 0);
        sdkOptions.log_output = 0;
        // Read at each initialize, so changed settings take effect at the next start and not in a
        // running client.
        const AnalyticsSettings settings = currentAnalyticsSettings();
        sdkOptions.sdk_api_url = settings.apiBaseUrl;
        sdkOptions.ca_file = settings.caBundle;
        // Cleanup mode turns off the timer and the asynchronous paths, so that an event is handled
        // within the caller's own call, and leaves out the launch event.
        if (cleanupMode_) {
            sdkOptions.async_enqueue = false;
            sdkOptions.enable_timer = false;
            sdkOptions.log_launch_event = false;
            sdkOptions.async_init = false;
        }
        ztally::Sdk& sdk = ztally::Sdk::GetInstance();
        // Must come before Init, so that the context is already in place for the first event
        // logged.
        sdk.SetGlobalParams(toEventParams(contextFields));
        return sdk.Init(sdkOptions);
    }

    void updateContext(const ClientFields& contextFields) override {
        ztally::Sdk::GetInstance().SetGlobalParams(toEventParams(contextFields));
    }

    bool changeUser(const std::string& userId) override { return ztally::Sdk::GetInstance().ChangeUser(userId); }

    bool logEvent(const std::string& name, const ClientFields& fields) override {
        return ztally::Sdk::GetInstance().LogEvent(name, toEventParams(fields).Dump(), 0);
    }

    bool logRawEvent(const std::string& name, const std::string& json) override {
        return ztally::Sdk::GetInstance().LogEvent(name, json, 0);
    }

    bool flush() override { return ztally::Sdk::GetInstance().Flush(); }

private:
    const bool cleanupMode_;
};

}  // namespace

ztally::EventParams toEventParams(const ClientFields& fields) {
    ztally::EventParams params;
    for (const ReportField& field : fields) {
        if (field.name.empty()) continue;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                // Only an empty list is skipped; an empty string is still set. The return leaves
                // just this visitor, so the loop goes on, and an earlier value under the same name
                // survives: "a" = ["x"] followed by "a" = [] keeps ["x"].
                if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                    if (value.empty()) return;
                }
                params.Set(field.name, value);
            },
            field.value);
    }
    return params;
}

// Called for its effect alone: the instance is obtained here and the reference dropped.
void prepareClientStatics() { (void)ztally::Sdk::GetInstance(); }

std::unique_ptr<ZTallyClient> createZTallySdkClient() { return std::make_unique<ZTallySdkClient>(false); }

std::unique_ptr<ZTallyClient> createCleanupZTallySdkClient() { return std::make_unique<ZTallySdkClient>(true); }

}  // namespace shared::reporting::detail
