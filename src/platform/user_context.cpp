/*
 * Turns a uid into a process identity and has a thread take it on. runAsUser looks the user up
 * with makeUserProcessContext and hands the result to runUserThread, which starts a worker, calls
 * assumeUserIdentity on it and then runs the work. getRuntimeDirectoryOwner stands apart and
 * yields a uid that a caller can pass in. Linux keeps credentials per thread, so geteuid answers
 * for the calling thread, and the checks here can come out differently on a worker than on the
 * thread that started it.
 */
#include "platform/user_context.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

std::error_code genericCode(int value) { return std::error_code(value, std::generic_category()); }

// Compares names without resolving them. Repeated slashes count as one, but a trailing slash adds
// an empty last component, and "." or ".." stays a component: "/run/user//1000" equals
// "/run/user/1000", "/run/user/1000/" does not.
bool pathsEqualByComponent(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto left = a.begin();
    auto right = b.begin();
    for (; left != a.end() && right != b.end(); ++left, ++right)
        if (left->native() != right->native()) return false;
    return left == a.end() && right == b.end();
}

}  // namespace

std::optional<uid_t> getRuntimeDirectoryOwner(std::error_code& error) {
    error.clear();
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    struct stat base {}, runtime {};
    // Each later step runs only while ok holds, which keeps a null runtimeDir away from lstat and
    // the path constructor.
    bool ok = runtimeDir != nullptr && *runtimeDir != '\0';
    ok = ok && ::lstat("/run/user", &base) == 0 && S_ISDIR(base.st_mode) && base.st_uid == 0 &&
         (base.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ok = ok && ::lstat(runtimeDir, &runtime) == 0 && S_ISDIR(runtime.st_mode) && (runtime.st_mode & 077) == 0 &&
         runtime.st_uid != 0;
    ok = ok && pathsEqualByComponent(std::filesystem::path(runtimeDir),
                                     std::filesystem::path("/run/user") / std::to_string(runtime.st_uid));
    ok = ok && (::geteuid() == 0 || ::geteuid() == runtime.st_uid);
    if (!ok) {
        error = genericCode(EACCES);
        return std::nullopt;
    }
    return runtime.st_uid;
}

std::optional<UserProcessContext> makeUserProcessContext(uid_t uid, std::error_code& error) {
    error.clear();
    std::vector<char> buffer(1024);
    passwd entry {};
    passwd* found = nullptr;
    int result;
    // getpwuid_r returns its error instead of setting errno. ERANGE means the strings did not fit,
    // so 1024 bytes become 2048, then 4096.
    while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (result != 0) {
        error = genericCode(result);
        return std::nullopt;
    }
    if (found == nullptr) {
        error = genericCode(ENOENT);
        return std::nullopt;
    }
    UserProcessContext context;
    context.uid = uid;
    context.gid = entry.pw_gid;
    // The strings of entry live in buffer, so they are copied before it goes away.
    const std::string name = entry.pw_name ? entry.pw_name : "";
    const std::string home = entry.pw_dir ? entry.pw_dir : "";

    std::vector<gid_t> groups(16);
    for (;;) {
        int count = static_cast<int>(groups.size());
        // When the array is too small, getgrouplist returns -1 and puts the number needed in
        // count: for 41 groups the first call fails with 16 and the second fits. Doubling keeps
        // the loop moving if count did not grow.
        if (::getgrouplist(name.c_str(), context.gid, groups.data(), &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            break;
        }
        std::size_t wanted = static_cast<std::size_t>(count) > groups.size() ? static_cast<std::size_t>(count)
                                                                             : groups.size() * 2;
        groups.resize(wanted);
    }
    context.groups = std::move(groups);
    context.environment = {"HOME=" + home, "USER=" + name, "LOGNAME=" + name};
    return context;
}

bool assumeUserIdentity(const UserProcessContext& context, std::error_code& error) {
    error.clear();
    if (::geteuid() != 0) {
        error = genericCode(EACCES);
        return false;
    }
    if (context.uid == 0) {
        error = genericCode(EINVAL);
        return false;
    }
    // Raw system calls: the C library's wrappers broadcast credential changes
    // to every thread of the process, and only this thread may change.
    auto fail = [&error]() {
        error = genericCode(errno);
        return false;
    };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return fail();
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) return fail();
    if (::syscall(SYS_setresgid, context.gid, context.gid, context.gid) != 0) return fail();
    // The uid changes after the groups and the gid, because leaving uid 0 takes away the
    // capabilities those calls need.
    if (::syscall(SYS_setresuid, context.uid, context.uid, context.uid) != 0) return fail();
    // Pid 0 names the calling thread; the zeroed data empties its effective, permitted and
    // inheritable sets.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capset, &header, data) != 0) return fail();
    return true;
}

void runUserThread(const UserProcessContext& context, const std::function<void()>& work) {
    if (context.uid == ::geteuid()) {
        work();
        return;
    }
    if (::geteuid() != 0) throw std::system_error(genericCode(EACCES), "run as user");
    std::exception_ptr failure;
    std::thread worker([&]() {
        try {
            std::error_code error;
            if (!assumeUserIdentity(context, error)) throw std::system_error(error, "assume user identity");
            work();
        } catch (...) {
            // An exception leaving a thread's function would terminate the process, so it is
            // carried over and rethrown after the join.
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void runAsUser(uid_t uid, const std::function<void()>& work) {
    // Tested before the lookup, so the caller's own uid needs no password entry.
    if (uid == ::geteuid()) {
        work();
        return;
    }
    if (::geteuid() != 0) throw std::system_error(genericCode(EACCES), "run as user");
    std::error_code error;
    std::optional<UserProcessContext> context = makeUserProcessContext(uid, error);
    if (!context) throw std::system_error(error, "user context");
    runUserThread(*context, work);
}

}  // namespace platform
