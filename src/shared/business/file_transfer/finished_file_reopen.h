#pragma once

// A receiver renames a finished file to its final name before the next save
// of its resume record. A crash in between leaves the record naming a
// partial file that is gone, and the file in place under its final name
// with the size the record expects. reopenFinishedFile puts it back under
// its partial name, so that the resumed run continues it at its end (the
// sender sends no block, only the file's complete) and renames it again.
//
// Threading: stateless; runs the given operations on the caller's thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace shared::file_transfer {

struct MetaDataFileEntry;

// How a receiver reaches its files (directly, or through its file thread).
struct FinishedFileAccess {
    // The size of `path` when it is a file that may be reopened; nullopt
    // for anything else and on an error.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path& path)> reopenableFileSize;
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// True when the finished file the record names is back under its partial
// name (`recorded.temp_file_path`, which must end in `partialSuffix`).
bool reopenFinishedFile(const MetaDataFileEntry& recorded, std::string_view partialSuffix,
                        const FinishedFileAccess& access);

}  // namespace shared::file_transfer
