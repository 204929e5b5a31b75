// The backend's Wake-on-LAN pushes with arbitrary texts. The fuzzer moves
// into a network namespace of its own first, so magic packets of inputs that
// name a valid MAC never leave the process; without one (not root) such
// inputs are skipped.
#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/wol/wol_module.h"
#include "utils/log/log_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool isolated = [] {
        utils::setLogLevel(6);
        return ::unshare(CLONE_NEWNET) == 0;
    }();
    host::business::wol::WolModule module;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Only the push texts are read; "transport_rpc" with a valid check would start a router discovery.
    if (text.find("check_router_wol") != std::string::npos) return 0;
    if (!isolated && text.find("target_device") != std::string::npos) return 0;
    foundation::PushMessage message{0, text, true};
    module.onPushMessage(message);
    return 0;
}
