#pragma once

// The root object of the GUI client's core, one per process. It owns, in
// this order, the runner threads (TaskRuntime), the command channel to
// orvo_server (IpcSvrProxy), the preference files (ConfigStore) and the
// streaming-engine binding (ControllerWrapper) and the owner of every model
// (ModelContext); code anywhere in the client reaches them
// through ClientCore::instance().
//
// Threading: constructed, stopped and destroyed on the GUI thread. instance()
// and the forwarding operations may be called from any thread; the accessors
// return parts that do not change between construction and destruction.
//
// Shutdown: stop() stops the runners within one budget. When a runner misses
// it, its task may still be running against the core's parts, so the parts
// are kept alive (abandoned, never freed) instead of being destroyed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client_core/main/ui_delegate.h"

class IpcSvrProxy;
class ControllerWrapper;

namespace client_core {

class TaskRuntime;
namespace config {
class ConfigStore;
}
namespace model {
class ModelContext;
}

class ClientCore {
public:
    explicit ClientCore(IUiDelegate* delegate);
    ~ClientCore();
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    static ClientCore* instance();

    // True when every runner finished within the budget; later calls return
    // the first result.
    bool stop();

    IUiDelegate* uiDelegate() const { return delegate_; }
    TaskRuntime* taskRuntime() const { return runtime_.get(); }
    IpcSvrProxy* ipcSvrProxy() const { return proxy_.get(); }
    config::ConfigStore* configStore() const { return config_.get(); }
    ControllerWrapper* streamerController() const { return controller_.get(); }
    model::ModelContext* modelContext() const { return models_.get(); }

    void postMainThreadTask(const shared::misc::EventFunction& task, uint32_t delayMs = 0);
    void postControlTask(const shared::misc::EventFunction& task, uint32_t delayMs = 0, bool repeating = false);
    void postMessageTask(const shared::misc::EventFunction& task, uint32_t delayMs = 0, bool repeating = false);
    void postRenderTask(const shared::misc::EventFunction& task, uint32_t delayMs = 0, bool repeating = false);
    void postDownloadTask(const shared::misc::EventFunction& task, uint32_t delayMs = 0, bool repeating = false);
    bool runControlTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout);
    bool runRenderTaskAndWait(const shared::misc::EventFunction& task, std::chrono::milliseconds timeout);
    bool isControlRunnerStopped() const;

    std::string uiText(int kind) const;

    // Tells orvo_server whether the client starts with the desktop session
    // (the user's autostart entry; a missing entry is first written enabled).
    // Runs on the GUI thread each time the server connection comes up.
    void syncAutoRunSetting();

private:
    IUiDelegate* delegate_;
    std::unique_ptr<TaskRuntime> runtime_;
    std::unique_ptr<IpcSvrProxy> proxy_;
    std::unique_ptr<config::ConfigStore> config_;
    std::unique_ptr<ControllerWrapper> controller_;
    std::unique_ptr<model::ModelContext> models_;
};

}  // namespace client_core
