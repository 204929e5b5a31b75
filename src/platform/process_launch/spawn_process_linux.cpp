#include "platform/process_launch/spawn_process_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

namespace {

constexpr int kExitLaunchFailed = 126;
constexpr int kExitExecFailed = 127;

std::error_code generic(int value) { return std::error_code(value, std::generic_category()); }

bool hasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::vector<char*> toCStringArray(const std::vector<std::string>& strings, const std::string* first) {
    std::vector<char*> result;
    if (first) result.push_back(const_cast<char*>(first->c_str()));
    for (const std::string& text : strings) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

// Child only: async-signal-safe formatting into a fixed buffer.
[[noreturn]] void reportLaunchFailureAndExit(const char* stage, unsigned code, int status) {
    char line[160];
    size_t length = 0;
    auto append = [&](const char* text) {
        while (*text && length < sizeof line - 1) line[length++] = *text++;
    };
    append("process_launch result=failed stage=");
    append(stage);
    append(" code=");
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + code % 10);
        code /= 10;
    } while (code != 0);
    while (count > 0 && length < sizeof line - 1) line[length++] = digits[--count];
    line[length++] = '\n';
    size_t written = 0;
    while (written < length) {
        const ssize_t result = ::write(2, line + written, length - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) break;
        written += static_cast<size_t>(result);
    }
    _exit(status);
}

[[noreturn]] void failChild(const char* stage, int code) {
    reportLaunchFailureAndExit(stage, static_cast<unsigned>(code), kExitLaunchFailed);
}

void resetSignalDispositions() {
    for (int number = 1; number <= 64; ++number) {
        if (number == SIGKILL || number == SIGSTOP) continue;
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) != 0) {
            if (errno == EINVAL) continue;
            failChild("signals", errno);
        }
        const bool alwaysReset = number == SIGINT || number == SIGTERM || number == SIGCHLD;
        if (current.sa_handler == SIG_IGN && !alwaysReset) continue;
        struct sigaction fresh {};
        fresh.sa_handler = SIG_DFL;
        sigemptyset(&fresh.sa_mask);
        if (sigaction(number, &fresh, nullptr) != 0 && errno != EINVAL) failChild("signals", errno);
    }
}

bool isPairTarget(int descriptor, const DescriptorPair* pairs, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (pairs[i].target == descriptor) return true;
    }
    return false;
}

void closeInheritedDescriptors(const DescriptorPair* pairs, size_t count) {
    const int directory = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) failChild("fd", errno);
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            failChild("fd", errno);
        }
        if (got == 0) break;
        long offset = 0;
        while (offset < got) {
            const long left = got - offset;
            if (left < 19) failChild("fd", EIO);
            unsigned short recordLength;
            std::memcpy(&recordLength, buffer + offset + 16, sizeof recordLength);
            if (recordLength < 20 || recordLength > left) failChild("fd", EIO);
            const char* name = buffer + offset + 19;
            long value = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c && number; ++c) {
                if (*c < '0' || *c > '9') number = false;
                else if ((value = value * 10 + (*c - '0')) > INT_MAX) number = false;
            }
            const int descriptor = static_cast<int>(value);
            if (number && descriptor >= 3 && descriptor != directory && !isPairTarget(descriptor, pairs, count)) {
                close(descriptor);
            }
            offset += recordLength;
        }
    }
    close(directory);
}

void switchCredentials(const UserProcessContext& user, bool callerIsRoot, const gid_t* groups, size_t groupCount) {
    if (callerIsRoot) {
        if (user.uid != 0) {
            if (syscall(SYS_setgroups, groupCount, groups) != 0) failChild("credentials", errno);
            if (syscall(SYS_setresgid, user.gid, user.gid, user.gid) != 0) failChild("credentials", errno);
            if (syscall(SYS_setresuid, user.uid, user.uid, user.uid) != 0) failChild("credentials", errno);
        } else {
            if (setgroups(0, nullptr) != 0) failChild("credentials", errno);
            if (setgid(user.gid) != 0) failChild("credentials", errno);
            if (setuid(user.uid) != 0) failChild("credentials", errno);
        }
    }
    if (getuid() != user.uid || geteuid() != user.uid) failChild("credentials", EPERM);
    if (callerIsRoot && (getgid() != user.gid || getegid() != user.gid)) failChild("credentials", EPERM);
}

struct ChildPlan {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* workingDirectory;
    const DescriptorPair* copies;  // {copy, target}
    size_t copyCount;
    const UserProcessContext* user;
    const gid_t* groups;
    size_t groupCount;
    bool callerIsRoot;
    pid_t parent;
    bool killWithParent;
};

[[noreturn]] void runChild(const ChildPlan& plan) {
    resetSignalDispositions();
    for (size_t i = 0; i < plan.copyCount; ++i) {
        if (dup2(plan.copies[i].source, plan.copies[i].target) < 0) failChild("fd", errno);
        close(plan.copies[i].source);
    }
    closeInheritedDescriptors(plan.copies, plan.copyCount);
    switchCredentials(*plan.user, plan.callerIsRoot, plan.groups, plan.groupCount);
    if (prctl(PR_SET_PDEATHSIG, plan.killWithParent ? SIGKILL : 0) != 0) failChild("parent_binding", errno);
    if (getppid() != plan.parent) failChild("parent_binding", ESRCH);
    if (plan.workingDirectory && chdir(plan.workingDirectory) != 0) failChild("chdir", errno);
    umask(077);
    sigset_t empty;
    sigemptyset(&empty);
    if (sigprocmask(SIG_SETMASK, &empty, nullptr) != 0) failChild("signals", errno);
    execve(plan.program, plan.argv, plan.envp);
    reportLaunchFailureAndExit("exec", static_cast<unsigned>(errno), kExitExecFailed);
}

std::error_code validate(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const UserProcessContext& user,
                         const std::string& workingDirectory, std::span<const DescriptorPair> descriptors) {
    bool nul = hasNul(program) || hasNul(workingDirectory);
    for (const std::string& text : arguments) nul = nul || hasNul(text);
    for (const std::string& text : environment) nul = nul || hasNul(text);
    if (nul) return generic(EINVAL);
    if (getuid() != geteuid() || (geteuid() != 0 && user.uid != geteuid())) return generic(EPERM);
    for (size_t i = 0; i < descriptors.size(); ++i) {
        const DescriptorPair& pair = descriptors[i];
        if (pair.source < 0 || pair.target < 0 || pair.target == INT_MAX) return generic(EBADF);
        for (size_t j = 0; j < i; ++j) {
            if (descriptors[j].target == pair.target) return generic(EINVAL);
        }
    }
    return {};
}

}  // namespace

int spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const UserProcessContext& user,
                 const std::string& workingDirectory, std::span<const DescriptorPair> descriptors,
                 std::error_code& error, bool killWithParent) {
    error.assign(0, std::system_category());
    if (const std::error_code invalid = validate(program, arguments, environment, user, workingDirectory, descriptors)) {
        error = invalid;
        return -1;
    }
    int lowestCopy = 3;
    for (const DescriptorPair& pair : descriptors) lowestCopy = std::max(lowestCopy, pair.target + 1);
    std::vector<DescriptorPair> copies;
    auto closeCopies = [&copies] {
        for (const DescriptorPair& copy : copies) close(copy.source);
    };
    for (const DescriptorPair& pair : descriptors) {
        const int copy = fcntl(pair.source, F_DUPFD_CLOEXEC, lowestCopy);
        if (copy < 0) {
            error = generic(errno);
            closeCopies();
            return -1;
        }
        copies.push_back({copy, pair.target});
    }
    std::vector<char*> argv = toCStringArray(arguments, &program);
    std::vector<char*> envp = toCStringArray(environment, nullptr);
    const ChildPlan plan{program.c_str(),
                         argv.data(),
                         envp.data(),
                         workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                         copies.data(),
                         copies.size(),
                         &user,
                         user.groups.data(),
                         user.groups.size(),
                         geteuid() == 0,
                         getpid(),
                         killWithParent};

    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    if (const int blocked = pthread_sigmask(SIG_BLOCK, &all, &previous); blocked != 0) {
        error = generic(blocked);
        closeCopies();
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) runChild(plan);
    const int forkErrno = errno;
    const int restored = pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeCopies();
    if (restored != 0) {
        if (child > 0) {
            kill(child, SIGKILL);
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        error = generic(restored);
        return -1;
    }
    if (child < 0) {
        error = generic(forkErrno);
        return -1;
    }
    return child;
}

}  // namespace platform
