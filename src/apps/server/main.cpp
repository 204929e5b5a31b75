// orvo_server: the controlled-side server, started as root by orvo_service
// inside the active desktop session. Exit status: 0 after an orderly stop,
// 1 when another instance runs, 2 when the server cannot run.

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "apps/server/svr_application.h"
#include "server_core/foundation/environment/machine_storage_runtime_linux.h"
#include "shared/business/business_api/network_proxy_manager.h"
#include "utils/log/log_init.h"

// Last: Xlib defines macros such as None that clash with the names above.
#include <X11/Xlib.h>

namespace {

int fail(const char* reason) {
    std::fprintf(stderr, "server_start result=failed reason=%s\n", reason);
    return 2;
}

}  // namespace

int main() {
    if (geteuid() != 0) return fail("root_required");
    if (XInitThreads() == 0) return fail("xlib_thread_init");
    struct StorageGuard {
        ~StorageGuard() { server::stopMachineStorageRuntime(); }
    } storageGuard;
    try {
        auto application = std::make_unique<server_app::SvrApplication>();
        if (application->isSecondInstance()) return 1;
        shared::business_api::NetworkProxyManager::init(shared::business_api::ProxyManagerMode::Writable);
        application->start();
        application->run();
        application.reset();
        utils::shutdownLog();
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "server_start result=failed reason=%s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "server_start result=failed reason=unknown_exception\n");
    }
    utils::shutdownLog();
    return 2;
}
