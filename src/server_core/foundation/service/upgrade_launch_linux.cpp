#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/process_launch/spawn_process_linux.h"
#include "platform/user_context.h"
#include "server_core/foundation/service/upgrade_launch.h"
#include "utils/system/safe_file_access.h"

namespace server {

namespace {

bool writeTemporaryAndRename(int directory, const std::string& name, const std::string& content) {
    const std::string temporary = name + ".tmp";
    const int fd = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = fchmod(fd, 0600) == 0 && utils::writeAllToDescriptor(fd, content) && fsync(fd) == 0;
    ::close(fd);
    if (written && renameat(directory, temporary.c_str(), directory, name.c_str()) == 0) return true;
    unlinkat(directory, temporary.c_str(), 0);
    return false;
}

}  // namespace

bool saveUpgradeEnvironment(uid_t uid, const std::vector<std::string>& environment,
                            const std::filesystem::path& directoryPath) {
    std::error_code error;
    std::filesystem::create_directories(directoryPath, error);
    if (error) return false;
    const int directory = open(directoryPath.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return false;
    struct stat info {};
    bool saved = fstat(directory, &info) == 0 && info.st_uid == 0 && (info.st_mode & 022) == 0 &&
                 fchmod(directory, 0700) == 0;
    if (saved) {
        std::string content;
        for (const std::string& entry : environment) {
            content += entry;
            content.push_back('\0');
        }
        saved = writeTemporaryAndRename(directory, std::to_string(uid), content);
    }
    ::close(directory);
    return saved;
}

std::vector<std::string> upgradeUnitArguments(const std::filesystem::path& program, uid_t uid,
                                              const std::vector<std::string>& lines) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::vector<std::string> arguments{
        "--quiet",
        "--collect",
        "--unit=orvo-upgrade-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
        "--property=Type=notify",
        "--property=TimeoutStartSec=3",
        "--property=KillMode=process",
        "--property=UMask=0022",
        "--",
        program.string(),
        "service-install",
        std::to_string(uid),
    };
    for (std::size_t i = 1; i < lines.size(); ++i) arguments.push_back(lines[i]);
    return arguments;
}

bool launchUpgradeUnit(const std::filesystem::path& program, uid_t uid, const std::vector<std::string>& lines) {
    struct stat info {};
    if (lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 022) != 0 ||
        info.st_uid != 0) {
        return false;
    }
    std::error_code error;
    const auto root = platform::makeUserProcessContext(0, error);
    if (!root) return false;
    const int pid = platform::spawnProcess("/usr/bin/systemd-run", upgradeUnitArguments(program, uid, lines),
                                           root->environment, *root, "/", {}, error, true);
    if (pid < 0) return false;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace server
