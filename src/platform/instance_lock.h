#pragma once

// Single-instance locks: a program that must run at most once per user holds
// an exclusive flock on a lock file for as long as it lives. The lock file
// lives in the per-user runtime directory (XDG_RUNTIME_DIR when private,
// else "/tmp/orvo-runtime-<euid>") under a name derived from the instance
// name, and is created and checked without following symbolic links.
//
// Errors are std::error_code: errno of a failed call in the system
// category, this file's own refusals (EINVAL, EACCES, EPERM,
// ENOTRECOVERABLE) in the generic category. A lock object has no internal
// synchronisation; one owner uses it.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/types.h>

namespace platform {

struct InstanceLockOptions {
    std::string name;                // UTF-8, non-empty, no NUL
    std::filesystem::path lockPath;  // empty: runtime directory / default file name
};

class SingleInstanceLock {
public:
    SingleInstanceLock();
    ~SingleInstanceLock();
    SingleInstanceLock(SingleInstanceLock&&) noexcept;
    SingleInstanceLock& operator=(SingleInstanceLock&&) noexcept;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Releases a held lock, then tries to take one without blocking. True:
    // held. False with an empty error: another descriptor holds it. False
    // with an error: the attempt failed.
    bool acquire(const InstanceLockOptions& options, std::error_code& error);
    void release();
    bool isHeld() const;

private:
    std::unique_ptr<int> descriptor_;  // a separate cell so moves keep the lock
};

// True when the default lock file of `name` in `directory` (owned by `uid`)
// exists and another descriptor holds its lock.
bool probeInstanceLock(std::string_view name, const std::filesystem::path& directory, uid_t uid,
                       std::error_code& error);

// "orvo-instance-" + sha256 hex of the name + ".lock".
std::string defaultInstanceLockFileName(std::string_view name);

void closeDescriptor(int& descriptor);

// A real directory (not a link) owned by the effective uid with no group or
// other permission bits.
bool isPrivateDirectory(const std::filesystem::path& path);

}  // namespace platform
