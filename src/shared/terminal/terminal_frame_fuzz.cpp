// Decodes arbitrary stream messages as terminal frames and checks that a
// decoded frame encodes back to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "shared/terminal/terminal_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frame = shared::terminal::decodeFrame(data, size);
    if (!frame) {
        return 0;
    }
    std::string again;
    if (!shared::terminal::encodeFrame(*frame, again) ||
        again != std::string(reinterpret_cast<const char*>(data), size)) {
        std::abort();
    }
    shared::terminal::frameTypeName(frame->type);
    return 0;
}
