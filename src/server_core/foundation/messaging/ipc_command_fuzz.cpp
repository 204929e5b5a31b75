// GUI IPC commands through the server's reader and dispatch: the payload is
// one received command, handled inline on a bound main loop.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "server_core/foundation/messaging/ipc_svr_wrapper.h"
#include "server_core/foundation/runtime_context.h"
#include "server_core/foundation/session/controlled_state.h"
#include "shared/business/business_state/business_data_paths.h"
#include "utils/thread_runtime/loop_runner.h"

namespace {

char g_machineDirectory[] = "/tmp/orvo-ipc-fuzz-XXXXXX";

void removeMachineDirectory() { std::filesystem::remove_all(g_machineDirectory); }

struct Harness {
    Harness() {
        // Proxy commands persist their settings: keep them out of /var/lib.
        if (mkdtemp(g_machineDirectory)) {
            shared::business_state::setMachineDataDirectoryOverride(g_machineDirectory);
            std::atexit(removeMachineDirectory);
        }
        runtime.mainLoop()->bind();
        context.runtime = &runtime;
        context.controlledState = &state;
    }
    foundation::RuntimeContext runtime{&utils::thread_runtime::createLoopRunner};
    foundation::ControlledState state;
    foundation::BusinessContext context;
    foundation::BusinessModules modules;
    shared::ipc::IPCApi api;
    host::IpcSvrWrapper wrapper{context, modules, nullptr, api};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness* harness = new Harness;
    const std::string payload(reinterpret_cast<const char*>(data), size);
    harness->wrapper.onRecvData("linux-1", payload);
    return 0;
}
