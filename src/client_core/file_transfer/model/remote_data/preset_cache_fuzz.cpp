// The quick-access cache file as an earlier session (or anyone who can
// write the user's data folder) left it. Whatever the cache holds, the
// items read from it are written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "client_core/file_transfer/model/remote_data/preset_cache.h"
#include "utils/log/log_registry.h"

namespace {

bool same(const file_transfer::FileItem& a, const file_transfer::FileItem& b) {
    return a.displayName == b.displayName && a.filePath == b.filePath && a.fileType == b.fileType &&
           a.iconType == b.iconType && a.typeName == b.typeName && a.modifiedTimestamp == b.modifiedTimestamp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A warning per skipped element would take most of each run.
    [[maybe_unused]] static const bool quiet = (utils::setLogLevel(6), true);
    const auto items = file_transfer::decodePresetCache(std::string(reinterpret_cast<const char*>(data), size));
    if (!items) return 0;
    const auto again = file_transfer::decodePresetCache(file_transfer::encodePresetCache(*items));
    if (!again || again->size() != items->size()) std::abort();
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (!same((*items)[i], (*again)[i])) std::abort();
    }
    return 0;
}
