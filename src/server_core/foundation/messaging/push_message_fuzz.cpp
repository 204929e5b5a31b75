// Push texts from the signalling service and controller envelopes through
// the dispatchers' parsing and classification.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server_core/foundation/messaging/envelope_routing.h"
#include "server_core/foundation/messaging/push_message_dispatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static foundation::BusinessModules modules;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    foundation::PushMessageDispatcher pushes(&modules);
    pushes.dispatch(bytes);
    if (const std::optional<int32_t> type = foundation::parseEnvelopeType(bytes)) {
        foundation::isDirectDispatchMessage(*type, bytes, size % 2 == 0);
        foundation::deliverControllerMessage(modules, 1, bytes);
    }
    return 0;
}
