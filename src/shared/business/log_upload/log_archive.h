#pragma once

// Gathers the log folders of every program below the common log root into
// one zip archive in a private temporary directory ("orvo_log_upload-<uid>"),
// reads it back and removes it. Links that lead out of a log folder are not
// followed. Stateless; createLogArchive and readArchiveFile run on a pool
// worker, removal on any thread. Messages use the tag "LogUpload".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shared::log_upload {

struct LogSource {
    std::filesystem::path archiveFolder;
    std::filesystem::path sourceDirectory;
};

// The six program folders below the log root (ZRB_LOG_ROOT when absolute,
// else <install root>/log); empty when ZRB_LOG_ROOT is relative.
std::vector<LogSource> collectLogSources(const std::filesystem::path& installRoot);
// "orvo_log_upload-" and the program's user id in the system temporary
// directory: the desktop user's client and the root server each keep their
// own, as each refuses a folder it does not own. Empty without a temporary
// directory.
std::filesystem::path archiveTempDirectory();
std::string makeArchiveFileName(std::int64_t milliseconds);
// The new archive's path, or empty when building failed (logged, removed).
std::filesystem::path createLogArchive();
bool readArchiveFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);
void removeArchiveFile(const std::filesystem::path& path);
void removeArchiveFileAsync(const std::filesystem::path& path);

}  // namespace shared::log_upload
