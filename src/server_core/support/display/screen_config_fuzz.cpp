// A device's screen configuration file with arbitrary content: reads give
// defaults or stored values, and a save either leaves the file alone or
// replaces it with a JSON object that keeps the new value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "server_core/support/display/screen_config.h"
#include "shared/business/business_state/business_data_paths.h"

namespace {

// The data folder of the run, removed when the program ends.
struct DataHome {
    std::filesystem::path path;
    DataHome() {
        char pattern[] = "/tmp/orvo-screen-config-fuzz-XXXXXX";
        if (const char* made = mkdtemp(pattern)) path = made;
    }
    ~DataHome() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path configFile() {
    static DataHome home;
    static const std::filesystem::path file = [] {
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        const auto cache = shared::business_state::getBusinessDataPaths().userDataDirectory / "cache";
        std::filesystem::create_directories(cache);
        std::filesystem::permissions(cache, std::filesystem::perms::owner_all);
        return cache / "config_physical_fuzz.json";
    }();
    return file;
}

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = configFile();
    const std::string content(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int type = 0, width = 0, height = 0;
    support::display::readScreenResolutionConfig("fuzz", "HDMI-1", type, width, height);
    support::display::readScreenDpiConfig("fuzz", "HDMI-1", 1920, 1080, 100);
    support::display::hasScreenResolutionConfig("fuzz", "HDMI-1");
    support::display::saveScreenDpiConfig("fuzz", "HDMI-1", 1920, 1080, 125);
    const std::string after = slurp(file);
    if (after != content) {
        const nlohmann::json written = nlohmann::json::parse(after, nullptr, false);
        if (!written.is_object() || support::display::readScreenDpiConfig("fuzz", "HDMI-1", 1920, 1080, 0) != 125) {
            __builtin_trap();
        }
    }
    return 0;
}
