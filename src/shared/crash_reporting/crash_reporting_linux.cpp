// The Linux steps of crash-reporting start-up: the database directory walk
// and write probe, and the handler check.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "shared/crash_reporting/crash_reporting.h"

namespace shared::crash_reporting::detail {
namespace {

// O_NOFOLLOW guards only the last component of a path, which is why the walk below opens one
// component at a time.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<std::uint64_t>& probeCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // The new descriptor must differ from the held one, which is closed first.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Root processes write crash data: a directory others may change would let
// them plant links or files that root then writes through.
bool safeForRoot(int fd) {
    // Checks the open descriptor, not a path, so the directory examined is the one used next. Mode
    // 0755 & 022 is 0 and passes; 0775 & 022 is 020 and fails for root.
    struct stat st{};
    if (::fstat(fd, &st) != 0) return false;
    if (::geteuid() != 0) return true;
    return st.st_uid == 0 && (st.st_mode & 022) == 0;
}

bool probeWritable(int dirFd) {
    // Process id plus counter keeps probes from different processes and threads apart; O_EXCL
    // fails the probe if the name exists.
    const std::string name = ".zrb_crash_reporting_write_test-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++probeCounter());
    const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, "probe", 5) == 5;
    ::close(fd);
    ::unlinkat(dirFd, name.c_str(), 0);
    return written;
}

}  // namespace

bool prepareDatabaseDirectory(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // An embedded zero byte would cut the name short in c_str().
    if (text.empty() || !path.has_root_directory() || text.find('\0') != std::string::npos) return false;
    Fd current(::open("/", kDirFlags));
    if (current.get() < 0 || !safeForRoot(current.get())) return false;
    for (const auto& component : path.relative_path()) {
        const std::string part = component.string();
        // A trailing slash yields an empty last component.
        if (part.empty()) continue;
        if (part == "." || part == "..") return false;
        // EEXIST may also mean a file or a link; the openat below refuses those.
        if (::mkdirat(current.get(), part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        const int next = ::openat(current.get(), part.c_str(), kDirFlags);
        if (next < 0) return false;
        // Only now may the parent be closed, since next was opened relative to it.
        current.reset(next);
        if (!safeForRoot(current.get())) return false;
    }
    return probeWritable(current.get());
}

// Follows links, so a link to a regular file passes. The error_code form reports failure without
// throwing.
bool isUsableHandler(const std::filesystem::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    return !ec && std::filesystem::is_regular_file(status);
}

}  // namespace shared::crash_reporting::detail
