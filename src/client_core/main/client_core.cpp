/*
 * Builds the client's core parts in a fixed order, publishes the object through one atomic pointer
 * and takes the parts down again in reverse. Whether the runners stopped in time decides if the
 * parts are destroyed or kept. The forwarding methods pass work to the runner threads; without a
 * runtime they do nothing or return a fixed answer.
 */
#include "client_core/main/client_core.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "client_core/config/config_store.h"
#include "client_core/connection/controller_wrapper.h"
#include "client_core/homepage/settings/general/model/autostart_entry.h"
#include "client_core/main/ipc_svr_proxy.h"
#include "client_core/model/model_context.h"
#include "client_core/main/task_runtime.h"
#include "utils/log/log.h"

namespace client_core {
namespace {

constexpr const char* kTag = "Client.Core";
std::atomic<ClientCore*> gInstance{nullptr};

}  // namespace

ClientCore::ClientCore(IUiDelegate* delegate) : delegate_(delegate) {
    if (!delegate_) std::abort();
    runtime_ = std::make_unique<TaskRuntime>();
    // Nothing is published yet, so the exception needs no cleanup beyond that of the members.
    if (!runtime_->start()) throw std::runtime_error("client core: runner threads could not start");
    proxy_ = std::make_unique<IpcSvrProxy>();
    proxy_->connectedSignal.connect(utils::makeSignalSlot<>(this, &ClientCore::syncAutoRunSetting));
    ClientCore* expected = nullptr;
    // Registers this object only if there is no other; a second one ends the process. It comes
    // before the parts below so that their constructors can already use instance().
    if (!gInstance.compare_exchange_strong(expected, this)) std::abort();
    try {
        config_ = std::make_unique<config::ConfigStore>();
        controller_ = std::make_unique<ControllerWrapper>();
        models_ = std::make_unique<model::ModelContext>();
    } catch (...) {
        ORVO_LOG_ERROR(kTag) << "client_core_init result=failed reason=service_construction";
        // The destructor does not run for a constructor that throws, so the parts are undone here
        // in reverse order and the instance is cleared after them. The runtime is left to member
        // destruction.
        models_.reset();
        if (controller_) controller_->release();
        controller_.reset();
        config_.reset();
        proxy_.reset();
        gInstance.store(nullptr);
        throw;
    }
    ORVO_LOG_INFO(kTag) << "client_core_init result=success";
}

ClientCore::~ClientCore() {
    ORVO_LOG_INFO(kTag) << "client_core_stop result=started";
    if (proxy_) proxy_->connectedSignal.disconnect(utils::makeSignalSlot<>(this, &ClientCore::syncAutoRunSetting));
    // The models may be freed only when no runner task can still use them, so the runners are
    // stopped first.
    const bool stopped = stop();
    if (stopped) models_.reset();
    if (controller_) controller_->release();
    if (stopped) {
        controller_.reset();
        config_.reset();
        proxy_.reset();
    } else {
        // A runner task is still running and may use the engine binding or
        // the proxy: keep them reachable for the rest of the process rather
        // than free them under that task.
        static auto* abandonedControllers = new std::vector<std::unique_ptr<ControllerWrapper>>();
        // The vectors are allocated with new and never deleted, so no static destructor frees
        // their contents at process exit.
        static auto* abandonedProxies = new std::vector<std::unique_ptr<IpcSvrProxy>>();
        static auto* abandonedConfigs = new std::vector<std::unique_ptr<config::ConfigStore>>();
        abandonedControllers->push_back(std::move(controller_));
        abandonedConfigs->push_back(std::move(config_));
        static auto* abandonedModels = new std::vector<std::unique_ptr<model::ModelContext>>();
        abandonedModels->push_back(std::move(models_));
        abandonedProxies->push_back(std::move(proxy_));
    }
    // Cleared after the parts so that code running in their destructors still finds the instance.
    gInstance.store(nullptr);
    ORVO_LOG_INFO(kTag) << "client_core_stop result=success";
    runtime_.reset();
}

ClientCore* ClientCore::instance() { return gInstance.load(); }

bool ClientCore::stop() {
    if (models_) {
        models_->clearControlConnectionModels();
        models_->clearRemoteAssistConnectionModels();
    }
    // Without a runtime there is nothing to wait for, which counts as stopped.
    return runtime_ ? runtime_->stop() : true;
}

void ClientCore::syncAutoRunSetting() {
    if (proxy_) proxy_->autoRunSetting(settings::isAutoStartEnabled());
}

void ClientCore::postMainThreadTask(const shared::misc::EventFunction& task, uint32_t delayMs) {
    if (runtime_) runtime_->postMainThreadTask(task, delayMs);
}
void ClientCore::postControlTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    if (runtime_) runtime_->postControlTask(task, delayMs, repeating);
}
void ClientCore::postMessageTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    if (runtime_) runtime_->postMessageTask(task, delayMs, repeating);
}
void ClientCore::postRenderTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    if (runtime_) runtime_->postRenderTask(task, delayMs, repeating);
}
void ClientCore::postDownloadTask(const shared::misc::EventFunction& task, uint32_t delayMs, bool repeating) {
    if (runtime_) runtime_->postDownloadTask(task, delayMs, repeating);
}
bool ClientCore::runControlTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout) {
    // False without a runtime, and the task has not run then.
    return runtime_ && runtime_->runControlTaskAndWait(task, timeout);
}
bool ClientCore::runRenderTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout) {
    return runtime_ && runtime_->runRenderTaskAndWait(task, timeout);
}
bool ClientCore::isControlRunnerStopped() const { return !runtime_ || runtime_->isControlRunnerStopped(); }

// Needs no null check, because the constructor aborts on a null delegate.
std::string ClientCore::uiText(int kind) const { return delegate_->uiText(kind); }

}  // namespace client_core
