// Any bytes as a device's privacy screensaver cache file: loading never
// crashes, and a configuration that loads saves and loads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include <fstream>

#include "client_core/video/model/submodel/video_privacy_screen_store.h"
#include "tests/support/fuzz_scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path home = [] {
        const auto path = orvo_test::makeScratchFolder("orvo-privacy-fuzz-");
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
        return path;
    }();
    const auto file = client_core::video::configCachePath("dev-fuzz");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    client_core::video::VideoPrivacyScreensaverConfig loaded;
    if (!client_core::video::loadCachedConfig("dev-fuzz", loaded)) return 0;
    if (!client_core::video::saveCachedConfig("dev-fuzz", loaded)) std::abort();
    client_core::video::VideoPrivacyScreensaverConfig again;
    if (!client_core::video::loadCachedConfig("dev-fuzz", again) || !(again == loaded)) std::abort();
    return 0;
}
