/*
 * Loads, saves, detects and tests a proxy configuration, each operation going to its hook when one
 * is set and otherwise to the shared business code or the server channel. Loading and saving
 * finish inside the call and announce config_ through settingsChanged. Detection and tests share
 * one route back: a completion checks the work guard and posts to the main thread, where a weak
 * callback emits the event. Without a save hook, a save sits in pendingSave_ until it is handed
 * over on a live connection.
 */
#include "client_core/homepage/settings/network/network_settings_model.h"

#include <utility>

#include "client_core/main/client_core.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "shared/business/business_api/system_proxy_reader.h"
#include "utils/log/log.h"
#include "utils/thread_runtime/thread_pool.h"

namespace client_core::settings {
namespace {

constexpr const char* kTag = "Client.Settings";

// 1 and 2 pass and anything else becomes 0, so 5 reads as 0, which is None as a setting type and
// Http as a protocol.
int32_t knownOrZero(int32_t value) { return value == 1 || value == 2 ? value : 0; }

IpcSvrProxy* serverProxy() {
    ClientCore* core = ClientCore::instance();
    return core ? core->ipcSvrProxy() : nullptr;
}

// Hands `result` to `deliver` on the main thread, unless the model that made
// `guard` is gone by then (checked here and again by `deliver`).
template <typename Result, typename Deliver>
void postToMainThread(const utils::thread_runtime::CallbackGuardPtr& guard, Deliver deliver, Result result) {
    if (!utils::thread_runtime::isGuardAlive(guard)) return;
    ClientCore* core = ClientCore::instance();
    if (!core) return;
    core->postMainThreadTask([deliver = std::move(deliver), result = std::move(result)] { deliver(result); }, 0);
}

NetworkSystemProxyDetectResult detectOnThisThread() {
    NetworkSystemProxyDetectResult result;
    try {
        shared::business_api::ProxyConfig found = shared::business_api::readSystemProxy();
        if (found.settingType != 0 && !found.host.empty()) {
            // Whatever kind the reader reported, the result is marked System, because the
            // presenter later saves this very configuration. This must come before
            // fromProxyConfig, which copies the number.
            found.settingType = static_cast<int32_t>(NetworkProxySettingType::System);
            result.success = true;
            result.config = fromProxyConfig(found);
        }
    } catch (...) {
        // A throw from the reader leaves result at its defaults, so the requester still gets an
        // answer, with success false.
        ORVO_LOG_WARN(kTag) << "system_proxy_detect result=failed reason=exception";
    }
    return result;
}

}  // namespace

NetworkProxyConfig fromProxyConfig(const shared::business_api::ProxyConfig& config) {
    return NetworkProxyConfig{knownOrZero(config.settingType),
                              knownOrZero(config.type),
                              config.host,
                              config.port,
                              config.username,
                              config.password,
                              config.bypass};
}

shared::business_api::ProxyConfig toProxyConfig(const NetworkProxyConfig& config) {
    shared::business_api::ProxyConfig out;
    out.settingType = knownOrZero(config.settingType);
    out.type = knownOrZero(config.type);
    out.host = config.host;
    out.port = config.port;
    out.username = config.username;
    out.password = config.password;
    out.bypass = config.bypass;
    return out;
}

NetworkSettingsModel::NetworkSettingsModel(Hooks hooks)
    : hooks_(std::move(hooks)), workGuards_(utils::thread_runtime::makeWeakCallbackSource()) {
    if (IpcSvrProxy* ipc = serverProxy()) {
        ipc->connectedSignal.connect(utils::makeSignalSlot<>(this, &NetworkSettingsModel::sendPendingSave));
    }
}

NetworkSettingsModel::~NetworkSettingsModel() {
    if (IpcSvrProxy* ipc = serverProxy()) {
        ipc->connectedSignal.disconnect(utils::makeSignalSlot<>(this, &NetworkSettingsModel::sendPendingSave));
    }
    // The guards go first, so pool tasks that have not begun their work return early; then the
    // weak callbacks, after which a result already posted to the main thread emits nothing.
    workGuards_->invalidate();
    invalidateWeakCallbacks();
}

void NetworkSettingsModel::loadSettings() {
    config_ = hooks_.loadHook ? hooks_.loadHook()
                              : fromProxyConfig(shared::business_api::NetworkProxyManager::instance().getConfig(false));
    publishConfig();
}

void NetworkSettingsModel::saveSettings(NetworkProxyConfig config, int32_t requestId) {
    config_ = std::move(config);
    if (hooks_.saveHook) {
        hooks_.saveHook(config_, requestId);
    } else {
        // The page reports the save as done: one made while the server is
        // away reaches it when it connects.
        pendingSave_ = PendingSave{config_, requestId};
        sendPendingSave();
    }
    publishConfig();
}

// Runs from saveSettings and again on connectedSignal. There is a single slot, so of saves 2 and 3
// made while disconnected only 3 is left to send when the connection comes up. With nothing
// pending it returns at once, so later connections repeat no save.
void NetworkSettingsModel::sendPendingSave() {
    IpcSvrProxy* ipc = serverProxy();
    if (!pendingSave_ || !ipc) return;
    // Read before the call: a save handed over while disconnected stays pending and is handed over
    // again at the next connection.
    const bool connected = ipc->isConnected();
    const PendingSave& save = *pendingSave_;
    ipc->proxyConfigSync(save.requestId, save.config.settingType, save.config.type, save.config.host,
                         save.config.port, save.config.username, save.config.password, save.config.bypass);
    if (connected) pendingSave_.reset();
}

void NetworkSettingsModel::publishConfig() { settingsChanged.emit(this, NetworkSettingsChangedEvent{config_}); }

void NetworkSettingsModel::detectSystemProxy(int32_t requestId) {
    auto deliver = weakCallback([this, requestId](const NetworkSystemProxyDetectResult& result) {
        systemProxyDetected.emit(this, NetworkSystemProxyDetectedEvent{requestId, result});
    });
    auto complete = [guard = workGuards_->makeGuard(), deliver](NetworkSystemProxyDetectResult result) {
        postToMainThread(guard, deliver, std::move(result));
    };
    if (hooks_.detectHook) {
        hooks_.detectHook(std::move(complete));
        return;
    }
    // The guard is checked before the blocking read as well as after it, so a task still queued
    // when the model goes away does no work.
    utils::ThreadPool::instance().post([guard = workGuards_->makeGuard(), complete = std::move(complete)] {
        if (!utils::thread_runtime::isGuardAlive(guard)) return;
        complete(detectOnThisThread());
    });
}

void NetworkSettingsModel::testProxy(NetworkProxyConfig config, int32_t requestId, NetworkProxyTestPurpose purpose) {
    auto deliver = weakCallback([this, requestId, purpose](const NetworkProxyTestResult& result) {
        proxyTestFinished.emit(this, NetworkProxyTestFinishedEvent{requestId, purpose, result});
    });
    auto complete = [guard = workGuards_->makeGuard(), deliver](NetworkProxyTestResult result) {
        postToMainThread(guard, deliver, std::move(result));
    };
    if (hooks_.testHook) {
        hooks_.testHook(std::move(config), std::move(complete));
        return;
    }
    utils::ThreadPool::instance().post(
        [guard = workGuards_->makeGuard(), complete = std::move(complete), config = std::move(config)] {
            if (!utils::thread_runtime::isGuardAlive(guard)) return;
            NetworkProxyTestResult result;
            result.success = shared::business_api::testProxyConnectivity(toProxyConfig(config));
            // The tested configuration travels with the answer, so the presenter saves what passed
            // even if the form was edited meanwhile.
            result.config = config;
            complete(std::move(result));
        });
}

}  // namespace client_core::settings
