#include "shared/business/file_transfer/metadata_file_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "shared/business/business_state/business_data_paths.h"
#include "shared/business/business_state/machine_file_rules.h"
#include "utils/log/log.h"

namespace shared::file_transfer {
namespace {

constexpr int kStorageKindTransferMetadata = 10;
constexpr int kDirectoryFlags = O_CLOEXEC | O_NOFOLLOW | O_DIRECTORY | O_RDONLY;
constexpr int kTempNameAttempts = 16;

std::atomic<std::uint64_t> tempCounter{0};

bool isTrustedFile(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == geteuid();
}

// A missing target is fine for writing; anything present must be trusted.
bool targetMayBeReplaced(int directory, const std::string& name) {
    struct stat status {};
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    return isTrustedFile(status);
}

}  // namespace

bool isMetaDataFilePath(const std::filesystem::path& path) {
    const std::filesystem::path root = business_state::getMachineDataDirectory();
    if (root.empty() || !root.is_absolute()) return false;
    if (path.native().find('\0') != std::string::npos) return false;
    const std::string name = path.filename().native();
    if (!business_state::isAllowedStorageFileName(kStorageKindTransferMetadata, name)) return false;
    if (path.parent_path() != root / "ftp_metadata") return false;
    if (name.starts_with("svr_") && !name.ends_with(".metadata")) return false;
    return true;
}

int openDirectoryNoFollow(const std::filesystem::path& directory) {
    if (!directory.is_absolute()) return -1;
    int current = ::open("/", kDirectoryFlags);
    if (current < 0) return -1;
    const bool asRoot = geteuid() == 0;
    for (const std::filesystem::path& part : directory.relative_path()) {
        const std::string& component = part.native();
        if (component.empty() || component == "." || component == "..") {
            ::close(current);
            return -1;
        }
        const int next = openat(current, component.c_str(), kDirectoryFlags);
        ::close(current);
        if (next < 0) return -1;
        current = next;
        struct stat status {};
        if (fstat(current, &status) != 0) {
            ::close(current);
            return -1;
        }
        const bool othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (asRoot && (status.st_uid != 0 || (othersMayWrite && (status.st_mode & S_ISVTX) == 0))) {
            ::close(current);
            errno = EACCES;
            return -1;
        }
    }
    return current;
}

bool removeMachineMetadata(const std::filesystem::path& path) {
    if (!isMetaDataFilePath(path)) return false;
    const int directory = openDirectoryNoFollow(path.parent_path());
    if (directory < 0) return false;
    const std::string name = path.filename().native();
    bool removed = false;
    struct stat status {};
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        removed = errno == ENOENT;
    } else if (isTrustedFile(status)) {
        removed = unlinkat(directory, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    ::close(directory);
    return removed;
}

MetadataFile::~MetadataFile() { close(); }

void MetadataFile::close() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (directory_ >= 0) {
        if (!tempName_.empty()) unlinkat(directory_, tempName_.c_str(), 0);
        ::close(directory_);
        directory_ = -1;
    }
    tempName_.clear();
}

bool MetadataFile::good() const { return stream_ != nullptr && good_ && std::ferror(stream_) == 0; }

void MetadataFile::open(const std::filesystem::path& path, bool forWriting) {
    if (isOpen() || directory_ >= 0) return;
    if (!isMetaDataFilePath(path)) {
        errno = EINVAL;
        return;
    }
    targetName_ = path.filename().native();
    directory_ = openDirectoryNoFollow(path.parent_path());
    if (directory_ < 0) return;
    if (forWriting) {
        openForWriting();
    } else {
        openForReading();
    }
}

void MetadataFile::openForReading() {
    const int fd = openat(directory_, targetName_.c_str(), O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_RDONLY);
    if (fd < 0) return;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !isTrustedFile(status) ||
        static_cast<std::uint64_t>(status.st_size) > kMaxMetadataFileBytes) {
        ::close(fd);
        errno = EACCES;
        return;
    }
    stream_ = fdopen(fd, "rb");
    if (stream_ == nullptr) ::close(fd);
}

void MetadataFile::openForWriting() {
    if (!targetMayBeReplaced(directory_, targetName_)) {
        errno = EACCES;
        return;
    }
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const std::uint64_t number = tempCounter.fetch_add(1) + 1;
        std::string name = "." + targetName_ + "." + std::to_string(getpid()) + "." + std::to_string(number) + ".tmp";
        const int fd = openat(directory_, name.c_str(), O_CLOEXEC | O_NOFOLLOW | O_EXCL | O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return;
        }
        stream_ = fdopen(fd, "wb");
        if (stream_ == nullptr) {
            ::close(fd);
            unlinkat(directory_, name.c_str(), 0);
            return;
        }
        tempName_ = std::move(name);
        return;
    }
}

void MetadataFile::read(void* buffer, std::size_t size) {
    if (!good() || std::fread(buffer, 1, size, stream_) != size) good_ = false;
}

void MetadataFile::write(const void* data, std::size_t size) {
    if (!good() || tempName_.empty() || written_ + size > kMaxMetadataFileBytes ||
        std::fwrite(data, 1, size, stream_) != size) {
        good_ = false;
        return;
    }
    written_ += size;
}

bool MetadataFile::commit() {
    const mode_t mode = targetName_.size() >= 4 && targetName_.starts_with("svr_") ? 0600 : 0644;
    const bool ready = !tempName_.empty() && good() && std::fflush(stream_) == 0 &&
                       fchmod(fileno(stream_), mode) == 0 && fsync(fileno(stream_)) == 0 &&
                       targetMayBeReplaced(directory_, targetName_) &&
                       renameat(directory_, tempName_.c_str(), directory_, targetName_.c_str()) == 0;
    if (!ready) {
        ORVO_LOG_ERROR("") << "ftp_metadata_commit result=failed reason=local_io_or_invalid_data";
        return false;
    }
    tempName_.clear();
    return fsync(directory_) == 0;
}

}  // namespace shared::file_transfer
