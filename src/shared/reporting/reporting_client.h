#pragma once

// The analytics client as the reporting runtime sees it. The runtime makes
// every call from its one runner thread ("reporting-ztally"), or for the
// Cleanup kind from the thread that calls the runtime; an implementation is
// therefore used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "shared/reporting/report_fields.h"

namespace shared::reporting::detail {

struct ClientOptions {
    std::string appKey;  // base64 text; its first byte selects the backend region
    std::string appVersion;
    std::string userId;
    std::string deviceId;
    std::filesystem::path dataFilePath;  // "ztally.data" in the data folder; empty for none
    std::int32_t configAttempts = 4;
};

class ZTallyClient {
public:
    virtual ~ZTallyClient() = default;
    virtual bool initialize(const ClientOptions& options, const ClientFields& contextFields) = 0;
    virtual void updateContext(const ClientFields& contextFields) = 0;
    virtual bool changeUser(const std::string& userId) = 0;
    virtual bool logEvent(const std::string& name, const ClientFields& fields) = 0;
    virtual bool logRawEvent(const std::string& name, const std::string& json) = 0;
    virtual bool flush() = 0;
};

// The adapter over the default analytics client instance; the cleanup variant
// does all its work on the calling thread (no timer, synchronous start-up).
std::unique_ptr<ZTallyClient> createZTallySdkClient();
std::unique_ptr<ZTallyClient> createCleanupZTallySdkClient();

// Creates the analytics client's process-wide instances now. The runtime
// calls it before its own state exists so that, at process exit without
// uninit, the runtime's runner is joined before those instances go away.
void prepareClientStatics();

}  // namespace shared::reporting::detail
