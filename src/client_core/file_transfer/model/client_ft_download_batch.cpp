/*
 * Hands out files created before their turn in a download and handles the empty partial files
 * behind them on disk. The take methods move entries out of the batch, so each entry has one
 * holder at a time. The file functions work on an existing path only if it is an empty regular
 * file owned by the effective user, so data already written is left alone.
 */
#include "client_core/file_transfer/model/client_ft_download_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace file_transfer {

namespace {

bool isEmptyFileOfOurs(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_size == 0 && status.st_uid == ::geteuid();
}

}  // namespace

std::optional<FileMadeAhead> DownloadBatch::take(std::int32_t index) {
    auto found = std::find_if(files_.begin(), files_.end(), [&](const auto& file) { return file.index == index; });
    if (found == files_.end()) return std::nullopt;
    FileMadeAhead file = std::move(*found);
    files_.erase(found);
    return file;
}

std::vector<FileMadeAhead> DownloadBatch::takeBefore(std::int32_t index) {
    std::vector<FileMadeAhead> passed;
    // With indexes 1, 3 and 5, takeBefore(3) returns 1 and keeps 3 and 5.
    std::erase_if(files_, [&](FileMadeAhead& file) {
        if (file.index >= index) return false;
        passed.push_back(std::move(file));
        return true;
    });
    return passed;
}

std::vector<FileMadeAhead> DownloadBatch::takeAll() {
    std::vector<FileMadeAhead> all = std::move(files_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    files_.clear();
    return all;
}

int createPartialFile(const std::filesystem::path& path) {
    // O_EXCL makes this fail if the name exists, even as a symbolic link.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int openEmptyPartialFile(const std::filesystem::path& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO with no reader; it fails instead.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    // Checks the opened descriptor, so the answer is about the very file that will be written.
    if (::fstat(fd, &status) != 0 || !isEmptyFileOfOurs(status)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isEmptyPartialFile(const std::filesystem::path& path) {
    struct stat status {};
    // lstat looks at a link itself, so a link to an empty file does not count.
    return ::lstat(path.c_str(), &status) == 0 && isEmptyFileOfOurs(status);
}

void removeEmptyPartialFile(const std::filesystem::path& path) {
    if (isEmptyPartialFile(path)) ::unlink(path.c_str());
}

}  // namespace file_transfer
