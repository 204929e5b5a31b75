#include "platform/instance_lock.h"

#include "utils/log/log_line.h"
#include "utils/string/digest.h"
#include "utils/string/string_utils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr const char* kLogTag = "Platform.Lock";

std::error_code systemError(int value) { return std::error_code(value, std::system_category()); }
std::error_code genericError(int value) { return std::error_code(value, std::generic_category()); }

class DescriptorGuard {
public:
    explicit DescriptorGuard(int descriptor = -1) : descriptor_(descriptor) {}
    ~DescriptorGuard() { closeDescriptor(descriptor_); }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;
    int get() const { return descriptor_; }
    void reset(int descriptor) {
        closeDescriptor(descriptor_);
        descriptor_ = descriptor;
    }
    int release() {
        int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
};

bool isValidName(std::string_view name) {
    return !name.empty() && name.find('\0') == std::string_view::npos && utils::string::isValidUtf8(name);
}

bool isAcceptableLockFile(const struct stat& info, uid_t owner) {
    return S_ISREG(info.st_mode) && info.st_uid == owner && info.st_nlink == 1 && (info.st_mode & 077) == 0;
}

bool isCleanComponent(const std::filesystem::path& component) {
    const std::string& text = component.native();
    return !text.empty() && text != "." && text != "..";
}

// Finds or creates the runtime directory; the fallback under /tmp must be
// ours, since another user could otherwise pre-create it and watch or break
// our lock.
bool findRuntimeDirectory(std::filesystem::path& directory, std::error_code& error) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && runtime[0] == '/' && isPrivateDirectory(runtime)) {
        directory = runtime;
        return true;
    }
    directory = std::filesystem::path("/tmp") / ("orvo-runtime-" + std::to_string(::geteuid()));
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemError(errno);
        return false;
    }
    if (!isPrivateDirectory(directory)) {
        struct stat info {};
        const bool exists = ::lstat(directory.c_str(), &info) == 0;
        ORVO_LOG_WARN(kLogTag) << "instance_lock result=refused reason=runtime_dir_not_private path="
                               << directory.native() << " owner_uid=" << (exists ? std::to_string(info.st_uid) : "none")
                               << " expected_uid=" << ::geteuid();
        error = genericError(EACCES);
        return false;
    }
    return true;
}

// Opens `directory` from "/" component by component without following
// links, creating missing components with mode 0700.
int openDirectoryNoFollow(const std::filesystem::path& directory, std::error_code& error) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    DescriptorGuard current(::open("/", flags));
    if (current.get() < 0) {
        error = systemError(errno);
        return -1;
    }
    for (const auto& component : directory.relative_path()) {
        const char* name = component.c_str();
        int next = ::openat(current.get(), name, flags);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(current.get(), name, 0700) != 0 && errno != EEXIST) {
                error = systemError(errno);
                return -1;
            }
            next = ::openat(current.get(), name, flags);
        }
        if (next < 0) {
            error = systemError(errno);
            return -1;
        }
        current.reset(next);
    }
    return current.release();
}

}  // namespace

void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

bool isPrivateDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

std::string defaultInstanceLockFileName(std::string_view name) {
    return "orvo-instance-" + utils::string::sha256Hex(name) + ".lock";
}

SingleInstanceLock::SingleInstanceLock() : descriptor_(std::make_unique<int>(-1)) {}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : descriptor_(std::move(other.descriptor_)) {
    other.descriptor_ = std::make_unique<int>(-1);
}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
    if (this != &other) {
        release();
        std::swap(descriptor_, other.descriptor_);
    }
    return *this;
}

void SingleInstanceLock::release() {
    if (descriptor_) closeDescriptor(*descriptor_);
}

bool SingleInstanceLock::isHeld() const { return descriptor_ && *descriptor_ >= 0; }

bool SingleInstanceLock::acquire(const InstanceLockOptions& options, std::error_code& error) {
    release();
    error.clear();
    if (!descriptor_) descriptor_ = std::make_unique<int>(-1);
    if (!isValidName(options.name)) {
        error = genericError(EINVAL);
        return false;
    }

    std::filesystem::path lockFile;
    if (!options.lockPath.empty()) {
        const std::filesystem::path& path = options.lockPath;
        bool ok = path.has_root_directory() && !path.filename().empty() &&
                  path.native().find('\0') == std::string::npos;
        for (const auto& component : path.relative_path())
            if (component == "." || component == "..") ok = false;
        if (!ok) {
            error = genericError(EINVAL);
            return false;
        }
        lockFile = path;
    } else {
        std::filesystem::path runtime;
        if (!findRuntimeDirectory(runtime, error)) return false;
        lockFile = runtime / defaultInstanceLockFileName(options.name);
    }

    const std::filesystem::path parent = lockFile.parent_path();
    const std::string fileName = lockFile.filename().native();
    bool parentOk = parent.is_absolute() && parent != parent.root_path();
    for (const auto& component : parent.relative_path())
        if (!isCleanComponent(component)) parentOk = false;
    if (!parentOk) {
        error = genericError(EINVAL);
        return false;
    }

    DescriptorGuard directory(openDirectoryNoFollow(parent, error));
    if (directory.get() < 0) return false;
    struct stat info {};
    if (::fstat(directory.get(), &info) != 0) {
        error = systemError(errno);
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        error = genericError(EACCES);
        return false;
    }
    if (::fchmod(directory.get(), 0700) != 0) {
        error = systemError(errno);
        return false;
    }

    if (::fstatat(directory.get(), fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!isAcceptableLockFile(info, ::geteuid())) {
            error = genericError(EACCES);
            return false;
        }
    } else if (errno != ENOENT) {
        error = systemError(errno);
        return false;
    }

    DescriptorGuard file(::openat(directory.get(), fileName.c_str(),
                                  O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        error = systemError(errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) {
        error = systemError(errno);
        return false;
    }
    if (!isAcceptableLockFile(opened, ::geteuid())) {
        error = genericError(EACCES);
        return false;
    }

    int result;
    do {
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        if (errno == EWOULDBLOCK) return false;
        error = systemError(errno);
        return false;
    }

    // The name may have been replaced between open and lock; a lock on an
    // unlinked file would exclude nobody.
    struct stat current {};
    if (::fstatat(directory.get(), fileName.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
        error = systemError(errno);
        return false;
    }
    if (current.st_dev != opened.st_dev || current.st_ino != opened.st_ino ||
        !isAcceptableLockFile(current, ::geteuid())) {
        error = genericError(EPERM);
        return false;
    }
    *descriptor_ = file.release();
    return true;
}

bool probeInstanceLock(std::string_view name, const std::filesystem::path& directory, uid_t uid,
                       std::error_code& error) {
    error.clear();
    if (!isValidName(name) || !directory.is_absolute()) {
        error = genericError(EINVAL);
        return false;
    }
    DescriptorGuard dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (dir.get() < 0 || ::fstat(dir.get(), &info) != 0) {
        error = systemError(errno);
        return false;
    }
    if (info.st_uid != uid || (info.st_mode & 077) != 0) {
        error = genericError(EACCES);
        return false;
    }
    const std::string fileName = defaultInstanceLockFileName(name);
    DescriptorGuard file(::openat(dir.get(), fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) {
        error = systemError(errno);
        return false;
    }
    if (!isAcceptableLockFile(opened, uid)) {
        error = genericError(EACCES);
        return false;
    }
    int result;
    do {
        result = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return false;
    if (errno != EWOULDBLOCK) {
        error = systemError(errno);
        return false;
    }
    struct stat current {};
    if (::fstatat(dir.get(), fileName.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
        error = systemError(errno);
        return false;
    }
    if (current.st_dev == opened.st_dev && current.st_ino == opened.st_ino) return true;
    error = genericError(ENOTRECOVERABLE);
    return false;
}

}  // namespace platform
