#pragma once

// The proxy configuration shown on the settings page: read from the
// process-wide proxy manager, handed to orvo_server on save (which stores
// it and answers the shell with the same sequence number), the desktop's
// system proxy detected, and a proxy tested against the business backend.
// Detection and tests block, so they run on the process thread pool; each
// of the four operations can be replaced by a hook.
//
// Threading: created, used and destroyed on the GUI thread. Detection and
// test results are emitted there, later; results that arrive after the model
// is gone are dropped, and destruction never waits for a running test.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared/business/business_api/proxy_config.h"
#include "utils/thread_runtime/signal.h"
#include "utils/thread_runtime/weak_callback.h"

namespace client_core::settings {

enum class NetworkProxySettingType : int32_t { None = 0, System = 1, Manual = 2 };
enum class NetworkProxyType : int32_t { Http = 0, Https = 1, Socks5 = 2 };
enum class NetworkProxyTestPurpose : int32_t { Check = 0, EnableManual = 1, VerifySystem = 2 };

struct NetworkProxyConfig {
    int32_t settingType = 0;  // NetworkProxySettingType
    int32_t type = 0;         // NetworkProxyType
    std::string host;
    uint16_t port = 0;
    std::string username;
    std::string password;
    std::string bypass;

    bool operator==(const NetworkProxyConfig&) const = default;
};

// Setting types and protocols other than 1 and 2 become 0.
NetworkProxyConfig fromProxyConfig(const shared::business_api::ProxyConfig& config);
shared::business_api::ProxyConfig toProxyConfig(const NetworkProxyConfig& config);

struct NetworkSystemProxyDetectResult {
    bool success = false;
    NetworkProxyConfig config;
};

struct NetworkProxyTestResult {
    bool success = false;
    NetworkProxyConfig config;  // as tested
};

struct NetworkSettingsChangedEvent {
    NetworkProxyConfig config;
};

struct NetworkSystemProxyDetectedEvent {
    int32_t requestId = 0;
    NetworkSystemProxyDetectResult result;
};

struct NetworkProxyTestFinishedEvent {
    int32_t requestId = 0;
    NetworkProxyTestPurpose purpose = NetworkProxyTestPurpose::Check;
    NetworkProxyTestResult result;
};

class NetworkSettingsModel : public utils::thread_runtime::WeakCallbackOwner {
public:
    struct Hooks {
        std::function<NetworkProxyConfig()> loadHook;
        std::function<void(const NetworkProxyConfig&, int32_t requestId)> saveHook;
        // The completion functions may be called on any thread.
        std::function<void(std::function<void(NetworkSystemProxyDetectResult)>)> detectHook;
        std::function<void(NetworkProxyConfig, std::function<void(NetworkProxyTestResult)>)> testHook;
    };

    explicit NetworkSettingsModel(Hooks hooks = {});
    ~NetworkSettingsModel();
    NetworkSettingsModel(const NetworkSettingsModel&) = delete;
    NetworkSettingsModel& operator=(const NetworkSettingsModel&) = delete;

    utils::Signal<const NetworkSettingsChangedEvent> settingsChanged;
    utils::Signal<const NetworkSystemProxyDetectedEvent> systemProxyDetected;
    utils::Signal<const NetworkProxyTestFinishedEvent> proxyTestFinished;

    const NetworkProxyConfig& config() const { return config_; }

    // Both emit settingsChanged before they return.
    void loadSettings();
    void saveSettings(NetworkProxyConfig config, int32_t requestId);
    // Both return at once; the event follows on the GUI thread.
    void detectSystemProxy(int32_t requestId);
    void testProxy(NetworkProxyConfig config, int32_t requestId, NetworkProxyTestPurpose purpose);

private:
    struct PendingSave {
        NetworkProxyConfig config;
        int32_t requestId = 0;
    };

    void publishConfig();
    void sendPendingSave();

    Hooks hooks_;
    NetworkProxyConfig config_;
    // A save the server could not receive yet: sent when it connects.
    std::optional<PendingSave> pendingSave_;
    // Lets pool tasks see that the model is gone without making its
    // destruction wait for them, as weak callbacks would.
    std::unique_ptr<utils::thread_runtime::WeakCallbackSource> workGuards_;
};

}  // namespace client_core::settings
