// The controlled side's detail of a virtual-display answer, any bytes:
// never crashes, and a code it accepts is what the text says.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_ui/shell/features/video_ui/prompts/virtual_display_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string json(reinterpret_cast<const char*>(data), size);
    int code = 7;
    const bool ok = client_ui::video_ui::parseVirtualDisplayErrorCode(json, &code);
    if (!ok && code != 0) std::abort();
    if (ok && json.find(std::to_string(code)) == std::string::npos) std::abort();
    return 0;
}
