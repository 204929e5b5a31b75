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
#include "utils/system/program_options.h"

// Last: Xlib defines macros such as None that clash with the names above.
#include <X11/Xlib.h>

namespace {

constexpr utils::ProgramHelp kHelp{
    "orvo_server", "",
    "The controlled side of orvo inside a desktop session: captures its screens and\n"
    "carries input, clipboard, files, terminals and port mapping for controllers.\n"
    "orvo_service starts it as root in the active desktop session; it takes no arguments."};

int fail(const char* reason) {
    std::fprintf(stderr, "server_start result=failed reason=%s\n", reason);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = utils::answerStandardOptions(argc, argv, kHelp, utils::OtherArguments::refused, 2)) {
        return *answered;
    }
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
