// Feeds arbitrary bytes to the INI reader as a file that another user could
// have written, and arbitrary names to the path checks that guard names a
// peer sends. Checks invariants, not just the absence of crashes.

#include "utils/system/file_names.h"
#include "utils/system/ini_settings_file.h"
#include "utils/system/path_utils.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// A private directory for the input file, removed at exit.
struct ScratchDirectory {
    ScratchDirectory() {
        char pattern[] = "/tmp/orvo-ini-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::abort();
        }
        path = pattern;
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& scratchFile() {
    static const ScratchDirectory directory;
    static const std::filesystem::path file = directory.path / "fuzz.ini";
    return file;
}

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkNames(const std::string& text) {
    const std::filesystem::path name(text);
    if (utils::isSafeFileName(name)) {
        require(utils::isSafeRelativePath(name));
    }
    std::filesystem::path resolved;
    if (utils::resolvePathWithin("/srv/base", name, resolved)) {
        require(utils::isPathWithin("/srv/base", resolved));
    }
    if (utils::isSafeRelativePath(name)) {
        require(utils::resolvePathWithin("/srv/base", name, resolved));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkNames(text);

    {
        std::ofstream out(scratchFile(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    utils::IniSettingsFile ini(scratchFile());
    for (const std::string& section : ini.listSections()) {
        require(utils::string::isValidUtf8Text(section));
        for (const std::string& key : ini.listKeys(section)) {
            const auto value = ini.getValue(section, key);
            require(!value || utils::string::isValidUtf8Text(*value));
            ini.getInt(section, key);
        }
    }

    // A value that was accepted must read back, and must not have added
    // keys or sections to the file (writes are slow: only some inputs).
    if (size > 0 && size < 512 && data[0] % 8 == 0 && utils::string::isValidUtf8Text(text)) {
        std::filesystem::remove(scratchFile());
        utils::IniSettingsFile fresh(scratchFile());
        if (fresh.setValue("section", "key", text)) {
            require(fresh.getValue("section", "key").has_value());
            require(fresh.listSections().size() == 1);
            require(fresh.listKeys("section").size() == 1);
        }
    }
    return 0;
}
