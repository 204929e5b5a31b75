#include "tests/support/test_user.h"

#include "tests/support/child_process.h"

#include <pwd.h>
#include <unistd.h>

namespace orvo_test {

namespace {

std::optional<uid_t> lookUp(const std::string& name) {
    if (const passwd* entry = getpwnam(name.c_str())) return entry->pw_uid;
    return std::nullopt;
}

}  // namespace

std::optional<uid_t> ensureTestUser(const std::string& name) {
    if (auto uid = lookUp(name)) return uid;
    if (geteuid() != 0) return std::nullopt;
    // A parallel test may create it at the same moment; useradd then fails
    // and the second look-up finds the user anyway.
    runProcess({"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
    return lookUp(name);
}

}  // namespace orvo_test

#include <sys/stat.h>

namespace orvo_test {

std::filesystem::path ensureUserRuntimeDirectory(uid_t uid) {
    mkdir("/run/user", 0755);
    std::filesystem::path path = std::filesystem::path("/run/user") / std::to_string(uid);
    mkdir(path.c_str(), 0700);
    gid_t gid = uid;
    if (const passwd* entry = getpwuid(uid)) gid = entry->pw_gid;
    chown(path.c_str(), uid, gid);
    chmod(path.c_str(), 0700);
    return path;
}

}  // namespace orvo_test
