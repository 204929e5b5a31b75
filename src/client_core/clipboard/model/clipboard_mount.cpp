#include "client_core/clipboard/model/clipboard_mount.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "utils/log/log.h"

extern char** environ;

namespace client_core::clipboard {
namespace {

constexpr const char* kTag = "Client.Clip";
constexpr const char* kFsType = "fuse.orvo-clipboard";
constexpr size_t kOwnerNameLength = 27;  // "orvo-clipboard-XXXXXX.owner"
constexpr size_t kMaxOwnerBytes = 1024;

std::mutex gProgramMutex;
std::string gUnmountProgram = kDefaultUnmountProgram;

std::string escapeMountPoint(const std::string& path) {
    std::string out;
    for (const char c : path) {
        switch (c) {
            case ' ': out += "\\040"; break;
            case '\t': out += "\\011"; break;
            case '\n': out += "\\012"; break;
            case '\\': out += "\\134"; break;
            default: out += c;
        }
    }
    return out;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void unmountStale(const std::string& directory) {
    const std::string program = unmountProgram();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("-u"),
                               const_cast<char*>("--"), const_cast<char*>(directory.c_str()), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    int status = 0;
    int code = error;
    if (error == 0) {
        pid_t waited;
        do {
            waited = ::waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) code = errno;
    }
    if (code != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_recovery result=failed stage=unmount code=" << code
                             << " status=" << status << " mountpoint=" << directory;
    }
}

// Recovers one owner file, already opened and locked by this process.
void recoverOwner(int fd, const std::string& ownerPath, const std::string& bootId) {
    char buffer[kMaxOwnerBytes + 1];
    const ssize_t got = ::pread(fd, buffer, kMaxOwnerBytes, 0);
    if (got <= 0) return;
    std::istringstream words(std::string(buffer, size_t(got)));
    long pid = 0;
    std::string startTime, recordedBoot, fsname, extra;
    if (!(words >> pid >> startTime >> recordedBoot >> fsname) || (words >> extra) || pid <= 0) return;
    const std::string directory = ownerPath.substr(0, ownerPath.size() - std::string(".owner").size());
    if (mountFsname(pid, startTime, directory) != fsname) return;
    const bool otherBoot = recordedBoot != bootId;
    const bool processGone = processStartTime(pid) != startTime &&
                             ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
    if (!otherBoot && !processGone) return;
    const int mount = findMount(directory, fsname);
    if (mount > 0) unmountStale(directory);
    if (mount >= 0) cleanupMountPoint(directory, fsname, ownerPath);
}

}  // namespace

void setUnmountProgram(std::string path) {
    std::lock_guard lock(gProgramMutex);
    gUnmountProgram = std::move(path);
}

std::string unmountProgram() {
    std::lock_guard lock(gProgramMutex);
    return gUnmountProgram;
}

std::string mountBaseDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string base = (runtime && *runtime) ? runtime : "/tmp";
    struct stat info {};
    if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    if (base == "/tmp") return base;
    if (info.st_uid != ::getuid() || (info.st_mode & 0077) != 0) return {};
    return base;
}

std::string processStartTime(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return {};
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) return {};
    std::istringstream words(line.substr(paren + 1));
    std::string word;
    for (int i = 0; i < 20; ++i) {
        if (!(words >> word)) return {};
    }
    return word;
}

std::string readBootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string word;
    if (!(file >> word)) return {};
    return word;
}

std::string mountFsname(long pid, const std::string& startTime, const std::string& mountDirectory) {
    return "orvo-clipboard-" + std::to_string(::getuid()) + "-" + std::to_string(pid) + "-" + startTime + "-" +
           baseName(mountDirectory);
}

int findMount(const std::string& directory, const std::string& fsname) {
    std::ifstream mountinfo("/proc/self/mountinfo");
    if (!mountinfo) return -1;
    const std::string escaped = escapeMountPoint(directory);
    int found = 0;
    std::string line;
    while (std::getline(mountinfo, line)) {
        std::istringstream words(line);
        int id = 0;
        std::string parent, device, root, mountPoint, options;
        if (!(words >> id >> parent >> device >> root >> mountPoint >> options)) return -1;
        if (mountPoint != escaped) continue;
        std::string word;
        while (words >> word && word != "-") {
        }
        std::string type, source;
        if (word != "-" || !(words >> type >> source) || type != kFsType || source != fsname) return -1;
        found = id;
    }
    return mountinfo.eof() ? found : -1;
}

bool cleanupMountPoint(const std::string& directory, const std::string& fsname, const std::string& ownerPath) {
    if (findMount(directory, fsname) != 0) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_cleanup result=failed stage=verify_unmount mountpoint=" << directory;
        return false;
    }
    if (::rmdir(directory.c_str()) != 0 && errno != ENOENT) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_cleanup result=failed stage=rmdir code=" << errno
                             << " mountpoint=" << directory;
        return false;
    }
    if (!ownerPath.empty() && ::unlink(ownerPath.c_str()) != 0 && errno != ENOENT) {
        ORVO_LOG_ERROR(kTag) << "clipboard_file_cleanup result=failed stage=remove_owner code=" << errno
                             << " mountpoint=" << directory;
        return false;
    }
    return true;
}

void recoverStaleMounts() {
    const std::string base = mountBaseDirectory();
    const std::string bootId = readBootId();
    if (base.empty() || bootId.empty()) return;
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    std::vector<std::string> owners;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() == kOwnerNameLength && name.rfind("orvo-clipboard-", 0) == 0 &&
            name.compare(name.size() - 6, 6, ".owner") == 0) {
            owners.push_back(base + "/" + name);
        }
    }
    ::closedir(dir);
    for (const std::string& ownerPath : owners) {
        const int fd = ::open(ownerPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        const bool plausible = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid() &&
                               (info.st_mode & 07777) == 0600 && info.st_nlink == 1 &&
                               info.st_size <= off_t(kMaxOwnerBytes);
        if (plausible && ::flock(fd, LOCK_EX | LOCK_NB) == 0) recoverOwner(fd, ownerPath, bootId);
        ::close(fd);
    }
}

}  // namespace client_core::clipboard
