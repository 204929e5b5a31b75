#pragma once

// Zip archives through minizip: packing the regular files of several
// directories into one new archive, and unpacking an archive safely below a
// destination directory. Both log each failure once under "Utils.Zip" and
// report the outcome as a bool; nothing is removed after a failure (a partial
// archive, or the files extracted so far, stay on disk).
//
// Packing runs as root over folders that users can write to, and unpacking
// takes archives from elsewhere, so:
//  - packing stores only files that really lie inside the packed directory:
//    a link that leads out of it is skipped (with a warning), not followed;
//  - unpacking refuses unsafe entry names (absolute parts are stripped,
//    ".." and unsafe file names fail the extraction) and never writes
//    through a symbolic link or a multiply linked file already standing in
//    the destination.
//
// Stateless; calls on different archives may run on any threads at once.
// Data streams through 64 KiB pieces, so memory does not grow with size.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace utils {

struct ZipDirectoryEntry {
    std::filesystem::path sourceDirectory;   // packed from disk; not empty
    std::filesystem::path archiveDirectory;  // folder inside the archive; a safe relative path
};

// Creates (or truncates) the archive and stores every regular file below
// each entry's source directory as "archiveDirectory/relative/path", deflated,
// without directory entries, times or permissions. True only when every
// step succeeded.
bool createZipFromDirectories(const std::filesystem::path& archivePath,
                              const std::vector<ZipDirectoryEntry>& entries);

// Extracts every entry below `destination` (created when missing),
// overwriting files of the same name. `extractedFiles`, when given, is set to
// the number of files written completely. minizip does not open an archive
// without entries, so such an archive fails at opening.
bool extractZipArchive(const std::filesystem::path& archivePath, const std::filesystem::path& destination,
                       std::uint64_t* extractedFiles = nullptr);

// A non-empty relative path without root, "." or ".." elements whose every
// element is a safe file name.
bool isSafeArchivePath(const std::filesystem::path& path);

}  // namespace utils
