#pragma once

// The application object of orvo_server: owns the foundations, the business
// module list and the process singleton lock; sets up logging and crash
// reporting; starts the modules and the runtime and turns the service's
// stop event into an orderly shutdown.
//
// Threading: every operation runs on the process's initial thread, which
// runs the main loop. onServiceQuit is raised there too.

#include <cstdint>
#include <memory>

#include "platform/instance_lock.h"
#include "server_core/foundation/business_modules.h"
#include "server_core/foundation/server_foundations.h"
#include "server_core/foundation/server_start_options.h"
#include "utils/thread_runtime/weak_callback.h"

namespace server_app {

class SvrApplication final : public utils::thread_runtime::WeakCallbackOwner {
public:
    // Takes the singleton lock and, only when it got it, builds everything
    // up to crash reporting. Throws on failure.
    SvrApplication();
    ~SvrApplication();
    SvrApplication(const SvrApplication&) = delete;
    SvrApplication& operator=(const SvrApplication&) = delete;

    bool isSecondInstance() const { return !lock_.isHeld(); }
    void start();
    // Runs the main loop on the calling thread until a quit is posted.
    void run();

    foundation::ServerFoundations* foundations() { return foundations_.get(); }

private:
    foundation::ServerStartOptions createModules();
    void onServiceQuit();
    void stop();
    void postQuit();
    void shutdown();
    void detachServiceQuit();
    void initCrashReporting();
    void startHealth();
    void stopHealth();
    void finishRuntime();

    std::unique_ptr<foundation::ServerFoundations> foundations_;
    std::unique_ptr<foundation::BusinessModules> modules_;
    platform::SingleInstanceLock lock_;
    int32_t mainThreadId_ = 0;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace server_app
