// The "extra" text of a release notice from the backend through
// releaseTriggerUpdateType: any text gives a type, and a type other than
// the default reads back the same from the notice that would carry it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "client_core/upgrade/presenter/upgrade_presenter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string extra(reinterpret_cast<const char*>(data), size);
    const std::int32_t type = client_core::upgrade::releaseTriggerUpdateType(extra);
    if (type == 1) return 0;
    const std::string again = R"({"updateType":)" + std::to_string(type) + "}";
    if (client_core::upgrade::releaseTriggerUpdateType(again) != type) __builtin_trap();
    return 0;
}
