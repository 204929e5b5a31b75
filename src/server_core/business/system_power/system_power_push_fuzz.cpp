// Push texts of any shape through the system power module's push handler.
// Power actions go to a system bus that does not exist, so they fail at
// once; answers go to a business API that was never started, which refuses
// them without sending anything.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/system_power/system_power_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::business::system_power::SystemPowerModule* module = [] {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvo-fuzz-bus", 1);
        return new host::business::system_power::SystemPowerModule();
    }();
    foundation::PushMessage push{0, std::string(reinterpret_cast<const char*>(data), size), true};
    module->onPushMessage(push);
    return 0;
}
