/*
 * Resolves two folders on first request and keeps each in a function-local static string, whose
 * initialisation C++ makes thread-safe. The support folder depends on the build tree, since its
 * fallback reads that tree's CMake cache. A failed lookup yields an empty string, which is kept as
 * well.
 */
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr const char* kCacheFile = "CMakeCache.txt";

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Unset and empty variables look the same to callers, so both lead to the fallback.
    return value != nullptr ? std::string(value) : std::string();
}

fs::path findBuildTree() {
    std::error_code error;
    fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    for (; !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / kCacheFile, error)) return folder;
        // The root's parent is the root itself, so without this stop a fruitless search would loop
        // forever.
        if (folder == folder.root_path()) break;
    }
    return {};
}

// The source tree the build tree was configured from, as CMake recorded it.
std::string sourceTreeOf(const fs::path& buildTree) {
    std::ifstream cache(buildTree / kCacheFile);
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        // For example, "CMAKE_HOME_DIRECTORY:INTERNAL=/src/app" gives "/src/app".
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return {};
}

const std::string& binaryDir() {
    static const std::string dir = [] {
        std::string fromEnv = fromEnvironment("ORVO_BINARY_DIR");
        return fromEnv.empty() ? findBuildTree().string() : fromEnv;
    }();
    return dir;
}

const std::string& supportDir() {
    static const std::string dir = [] {
        std::string fromEnv = fromEnvironment("ORVO_TEST_SUPPORT_DIR");
        if (!fromEnv.empty()) return fromEnv;
        // An ORVO_BINARY_DIR override therefore also decides which cache is read.
        const std::string source = sourceTreeOf(binaryDir());
        return source.empty() ? std::string() : source + "/tests/support";
    }();
    return dir;
}

}  // namespace

// The pointer belongs to the static string: callers must not free it or use it after static
// destruction.
extern "C" const char* orvo_test_support_dir(void) { return supportDir().c_str(); }

extern "C" const char* orvo_test_binary_dir(void) { return binaryDir().c_str(); }
