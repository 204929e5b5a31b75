// Push texts of any shape through the upgrade module's push handler, with
// the GUI ready and not.

#include <cstddef>
#include <cstdint>
#include <string>

#include "server_core/business/upgrade/upgrade_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static host::business::upgrade::UpgradeModule module(nullptr, nullptr, {}, false);
    foundation::PushMessage push{0, std::string(reinterpret_cast<const char*>(data), size), true};
    module.onPushMessage(push);
    module.onUiReadyChanged(size % 2 == 0);
    return 0;
}
