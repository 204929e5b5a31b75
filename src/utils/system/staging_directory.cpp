/*
 * Creates a staging directory and its one file relative to a directory descriptor the caller
 * supplies, which is used here but not closed. The file is created and unlinked through the
 * descriptor opened in create(), so those steps do not depend on the directory keeping its name.
 * The destructor closes the file first, then unlinks it, then removes the directory, which must be
 * empty by then.
 */
#include "utils/system/staging_directory.h"

#include <atomic>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utils::detail {
namespace {

std::atomic<std::uint64_t> gStagingCounter{0};

}  // namespace

StagingDirectory::StagingDirectory(int directoryFd, std::string prefix)
    : directoryFd_(directoryFd), prefix_(std::move(prefix)) {}

StagingDirectory::~StagingDirectory() {
    value_.reset();
    if (!staging_.valid()) return;
    if (valueCreated_) ::unlinkat(staging_.get(), "value", 0);
    struct stat open {};
    struct stat named {};
    if (::fstat(staging_.get(), &open) == 0 &&
        ::fstatat(directoryFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino) {
        ::unlinkat(directoryFd_, name_.c_str(), AT_REMOVEDIR);
    }
}

bool StagingDirectory::create() {
    // With prefix "tmp-" and pid 42 the first name is "tmp-42-1": the pid separates processes, the
    // counter separates instances.
    name_ = prefix_ + std::to_string(::getpid()) + "-" + std::to_string(gStagingCounter.fetch_add(1) + 1);
    if (::mkdirat(directoryFd_, name_.c_str(), 0700) != 0) return false;
    staging_.reset(::openat(directoryFd_, name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!staging_.valid() || ::fstat(staging_.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        return false;
    }
    value_.reset(::openat(staging_.get(), "value", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    valueCreated_ = value_.valid();
    return valueCreated_;
}

}  // namespace utils::detail
