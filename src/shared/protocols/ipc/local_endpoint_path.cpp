/*
 * Turns a logical endpoint name into the path of a socket file in a directory private to one user.
 * resolveLocalEndpointPath runs the whole chain: it checks the name, has the directory created and
 * verified, appends the hashed file name and checks the length. deriveLocalEndpointPath does only
 * the directory and file name part, so its caller must have checked the name. Failures travel as
 * errno values until the resolve step wraps them in a LocalSocketResult.
 */
#include "shared/protocols/ipc/local_endpoint_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "utils/string/string_utils.h"
#include "utils/system/unique_fd.h"

namespace utils {
namespace {

// A code without a generic counterpart has no errno meaning, so it becomes EIO.
int errnoOf(const std::error_code& error) {
    return error.default_error_condition().category() == std::generic_category() ? error.value() : EIO;
}

// Opens the last component of `directory` as a directory without following
// a link and makes it private to `uid`. Returns 0 or an errno value.
int securePrivateDirectory(const std::filesystem::path& directory, uid_t uid) {
    // EEXIST is the normal case after the first run; what stands there is examined below.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    // The device and inode seen here must match those of the descriptor opened next, so an entry
    // swapped between the two calls ends in EACCES.
    struct stat linkInfo {};
    if (::lstat(directory.c_str(), &linkInfo) != 0) {
        return errno;
    }
    if (!S_ISDIR(linkInfo.st_mode)) {
        return EACCES;  // a symbolic link or another kind of file stands there
    }
    detail::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ELOOP ? EACCES : errno;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISDIR(info.st_mode) || info.st_dev != linkInfo.st_dev || info.st_ino != linkInfo.st_ino ||
        info.st_uid != uid) {
        return EACCES;
    }
    // Changing the mode through the descriptor affects the directory just checked, whatever the
    // path names by now. An existing 0755 directory is narrowed to 0700.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        return errno;
    }
    // The mode is read back because a file system may accept the change without applying it.
    if (::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if ((info.st_mode & 077) != 0) {
        return EACCES;
    }
    return 0;
}

}  // namespace

bool isValidLocalEndpointName(std::string_view name) {
    if (name.empty() || name.size() > kMaxLocalEndpointNameBytes) {
        return false;
    }
    // The length 3 is needed because the literal begins with NUL; without it the set would be
    // empty and nothing would be rejected.
    if (name.find_first_of(std::string_view("\0/\\", 3)) != std::string_view::npos) {
        return false;
    }
    return string::isValidUtf8(name);
}

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : bytes) {
        // Without the cast a signed char such as 0xC3 would be sign-extended and flip the upper 56
        // bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string localEndpointFileName(std::string_view name) {
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, fnv1a64(name));
    return std::string("orvo-") + hex + ".sock";
}

std::filesystem::path localSocketRuntimeDirectory(const std::filesystem::path& base) {
    return base / ("orvo-utils-local-socket-" + std::to_string(::geteuid()));
}

std::filesystem::path localSocketRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return localSocketRuntimeDirectory(runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp");
}

bool deriveLocalEndpointPath(std::string_view name, const std::filesystem::path& directory, uid_t uid,
                             std::string& path, int& error) {
    path.clear();
    error = 0;
    std::error_code ec;
    const std::filesystem::path parent = directory.parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            error = errnoOf(ec);
            return false;
        }
    }
    error = securePrivateDirectory(directory, uid);
    if (error != 0) {
        return false;
    }
    path = (directory / localEndpointFileName(name)).string();
    return true;
}

LocalSocketResult resolveLocalEndpointPath(std::string_view name, std::string& path) {
    path.clear();
    if (!isValidLocalEndpointName(name)) {
        return LocalSocketResult::withStatus(LocalSocketStatus::invalid_argument);
    }
    int error = 0;
    std::string derived;
    if (!deriveLocalEndpointPath(name, localSocketRuntimeDirectory(), ::geteuid(), derived, error)) {
        return resultFromErrno(error != 0 ? error : EIO, false);
    }
    if (derived.empty()) {
        return LocalSocketResult::withErrno(LocalSocketStatus::io_error, EINVAL);
    }
    // The file name has 26 bytes whatever the logical name, so only the directory can make the
    // path too long. Below /tmp for uid 1000 the path takes 60 bytes.
    if (derived.size() > kMaxLocalSocketPathBytes) {
        return LocalSocketResult::withErrno(LocalSocketStatus::io_error, ENAMETOOLONG);
    }
    path = std::move(derived);
    return LocalSocketResult::success();
}

}  // namespace utils
