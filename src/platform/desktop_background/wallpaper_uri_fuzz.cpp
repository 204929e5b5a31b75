// The settings tool's answer turned into a picture path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/desktop_background/desktop_background_linux.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::parseWallpaperUri(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
