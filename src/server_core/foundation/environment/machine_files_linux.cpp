#include "server_core/foundation/environment/machine_files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shared/business/business_state/machine_file_rules.h"
#include "utils/system/safe_file_access.h"

namespace server {

namespace {

struct MachineFile {
    const char* name;
    unsigned mode;
};
// "proxy_config.ini" holds the sealed proxy password: root's alone here; the
// storage service lets the desktop user's group read it once it knows that
// user.
constexpr MachineFile kMachineFiles[] = {
    {"config.ini", 0600},       {"remote_assist_code.ini", 0600}, {"user_info.ini", 0600},
    {"global_config.ini", 0644}, {"proxy_config.ini", 0600},      {"user_setting.ini", 0644},
    {"file_transfer.ini", 0644},
};

struct Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// version 2, then owner, group and others entries with the given bits.
bool writeDefaultAcl(int directory, uint16_t owner, uint16_t group, uint16_t others) {
    unsigned char acl[28];
    auto put32 = [&acl](std::size_t at, uint32_t value) { std::memcpy(acl + at, &value, 4); };
    auto put16 = [&acl](std::size_t at, uint16_t value) { std::memcpy(acl + at, &value, 2); };
    put32(0, 2);
    const uint16_t tags[3] = {0x01, 0x04, 0x20};
    const uint16_t bits[3] = {owner, group, others};
    for (int i = 0; i < 3; ++i) {
        put16(4 + i * 8, tags[i]);
        put16(6 + i * 8, bits[i]);
        put32(8 + i * 8, 0xffffffffu);
    }
    return fsetxattr(directory, "system.posix_acl_default", acl, sizeof acl, 0) == 0;
}

bool prepareMachineFile(int directory, const MachineFile& file) {
    bool created = false;
    int fd = openat(directory, file.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = openat(directory, file.name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0) return false;
    const Descriptor holder(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 || info.st_nlink != 1 ||
        (info.st_mode & 022) != 0) {
        return false;
    }
    const bool keepMode = std::strcmp(file.name, "user_info.ini") == 0 && !created;
    return keepMode || fchmod(fd, file.mode) == 0;
}

// The target of a reporting file in "config/sensor": "client", "server" or none.
const char* reportingTarget(const std::string& name, unsigned& mode) {
    if (name == "sensor_config.ini" || shared::business_state::isAllowedStorageFileName(8, name) ||
        shared::business_state::isAllowedStorageFileName(9, name)) {
        const bool server = name.rfind("server_reported_", 0) == 0;
        mode = server ? 0600 : 0666;
        return server ? "server" : "client";
    }
    return nullptr;
}

}  // namespace

int openSecureDirectory(const std::filesystem::path& path, unsigned mode) {
    const std::string text = path.string();
    if (!path.is_absolute() || text.find('\0') != std::string::npos) return -1;
    std::vector<std::string> components;
    for (const auto& part : path.relative_path()) components.push_back(part.string());
    int current = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return -1;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const std::string& name = components[i];
        const bool last = i + 1 == components.size();
        if (name.empty() || name == "." || name == ".." ||
            (mkdirat(current, name.c_str(), 0700) != 0 && errno != EEXIST)) {
            ::close(current);
            return -1;
        }
        const int next = openat(current, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        if (next < 0) return -1;
        current = next;
        struct stat info {};
        if (fstat(current, &info) != 0 || info.st_uid != 0) {
            ::close(current);
            return -1;
        }
        const unsigned bits = info.st_mode & 07777 & ~static_cast<unsigned>(S_ISVTX);
        const bool alreadyMode = last && bits == (mode & ~static_cast<unsigned>(S_ISVTX));
        if ((info.st_mode & 022) != 0 && !(info.st_mode & S_ISVTX) && !alreadyMode) {
            ::close(current);
            return -1;
        }
    }
    if (components.empty() || fchmod(current, mode) != 0) {
        ::close(current);
        return -1;
    }
    return current;
}

bool prepareMachineFiles(const std::filesystem::path& machineDataDirectory) {
    const Descriptor parent(openSecureDirectory(machineDataDirectory.parent_path(), 0755));
    if (parent.fd < 0) return false;
    const Descriptor directory(openSecureDirectory(machineDataDirectory, 0755));
    if (directory.fd < 0) return false;
    for (const MachineFile& file : kMachineFiles) {
        if (!prepareMachineFile(directory.fd, file)) return false;
    }
    const Descriptor cache(openSecureDirectory(machineDataDirectory / "cache", 0700));
    const Descriptor metadata(openSecureDirectory(machineDataDirectory / "ftp_metadata", 01777));
    return cache.fd >= 0 && metadata.fd >= 0;
}

bool migrateReportingFile(int sourceDirectory, int targetDirectory, std::string_view name, unsigned mode) {
    const std::string fileName(name);
    const Descriptor source(openat(sourceDirectory, fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0) return false;
    struct stat opened {};
    if (fstat(source.fd, &opened) != 0) return false;
    if (!utils::copyLocalFileForMigration(source.fd, targetDirectory, fileName, mode)) return false;
    struct stat current {};
    if (fstatat(sourceDirectory, fileName.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
        current.st_dev != opened.st_dev || current.st_ino != opened.st_ino) {
        return false;
    }
    return unlinkat(sourceDirectory, fileName.c_str(), 0) == 0 && fsync(sourceDirectory) == 0;
}

bool prepareReportingFiles(const std::filesystem::path& installDirectory) {
    const std::filesystem::path sensorPath = installDirectory / "config" / "sensor";
    const Descriptor config(openSecureDirectory(installDirectory / "config", 0755));
    const Descriptor sensor(openSecureDirectory(sensorPath, 0755));
    const Descriptor serverSide(openSecureDirectory(sensorPath / "server", 0700));
    if (config.fd < 0 || sensor.fd < 0 || serverSide.fd < 0 || !writeDefaultAcl(serverSide.fd, 7, 0, 0)) return false;
    struct stat info {};
    const bool openClient = lstat((sensorPath / "client").c_str(), &info) == 0 && (info.st_mode & 0777) == 0777;
    const Descriptor clientSide(openSecureDirectory(sensorPath / "client", openClient ? 0777 : 0700));
    if (clientSide.fd < 0) return false;
    const int listingFd = dup(sensor.fd);
    DIR* listing = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
    if (listing == nullptr) {
        if (listingFd >= 0) ::close(listingFd);
        return false;
    }
    bool moved = true;
    errno = 0;
    while (dirent* entry = readdir(listing)) {
        unsigned mode = 0;
        const char* target = reportingTarget(entry->d_name, mode);
        if (target != nullptr) {
            const int targetFd = std::strcmp(target, "server") == 0 ? serverSide.fd : clientSide.fd;
            if (!migrateReportingFile(sensor.fd, targetFd, entry->d_name, mode)) {
                moved = false;
                break;
            }
        }
        errno = 0;
    }
    const bool readToEnd = moved && errno == 0;
    closedir(listing);
    return readToEnd && writeDefaultAcl(clientSide.fd, 7, 7, 7) && fchmod(clientSide.fd, 0777) == 0;
}

}  // namespace server
