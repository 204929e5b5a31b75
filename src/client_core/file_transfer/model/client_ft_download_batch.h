#pragma once

// The small files of a download that are taken ahead of their ask. When a
// fresh small file is asked, the download also names the small files right
// behind it in its resume record, up to the record's ten entries, commits
// them all in one save and only then makes their empty partial files. At
// each one's ask the file is taken with no further commit, as long as
// nothing changed meanwhile; so a run of small files costs one record
// commit per ten files instead of one per file.
//
// A file made ahead stands in the record exactly as long as its empty
// partial file does. Whoever lets go of one drops its entry from the record
// (saved) first and only then removes its partial file, and only when that
// is still an empty regular file of ours: a name someone else wrote to is
// never removed.
//
// Threading: none of its own; the download task uses it under its guard.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace file_transfer {

// A file whose entry and empty partial file were made before its ask.
struct FileMadeAhead {
    std::int32_t index = 0;  // 1-based, in this run's list
    std::filesystem::path finalPath;
    std::filesystem::path partialPath;
};

class DownloadBatch {
public:
    // Only files of this size or less are taken ahead, and only after an
    // asked file of this size or less.
    static constexpr std::uint64_t kSmallFileBytes = 256 * 1024;
    // The most entries a resume record holds (and a loader accepts).
    static constexpr std::size_t kMaxRecordEntries = 10;

    void add(FileMadeAhead file) { files_.push_back(std::move(file)); }
    bool empty() const { return files_.empty(); }
    std::optional<FileMadeAhead> take(std::int32_t index);
    // The files whose turn has passed without their ask.
    std::vector<FileMadeAhead> takeBefore(std::int32_t index);
    std::vector<FileMadeAhead> takeAll();

private:
    std::vector<FileMadeAhead> files_;
};

// Makes `path` as a new empty file for writing, never through a link and
// never an existing file (mode as any new file of this process); the
// descriptor, or -1 with errno set.
int createPartialFile(const std::filesystem::path& path);
// Opens `path` for appending when it is an empty regular file of ours,
// reached without a link; else -1.
int openEmptyPartialFile(const std::filesystem::path& path);
bool isEmptyPartialFile(const std::filesystem::path& path);
// Removes `path` only while it is an empty regular file of ours.
void removeEmptyPartialFile(const std::filesystem::path& path);

}  // namespace file_transfer
