#include "tests/support/test_user.h"

#include "tests/support/child_process.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

namespace orvo_test {

namespace {

// The users of this process, removed when it exits. A child forked from a
// test inherits its parent's and leaves them alone; the ones it makes itself
// are its own.
class OwnUsers {
public:
    ~OwnUsers() {
        for (const auto& [prefix, user] : users_) {
            if (user.owner == ::getpid()) runProcess({"bash", script_, "remove", user.name});
        }
    }

    std::optional<uid_t> ensure(const std::string& prefix, const std::filesystem::path& home) {
        std::lock_guard lock(mutex_);
        if (const auto found = users_.find(prefix); found != users_.end()) return lookUp(found->second.name);
        std::vector<std::string> argv = {"bash", script_, "create", prefix, std::to_string(::getpid())};
        if (!home.empty()) argv.insert(argv.end(), {"--home", home.string()});
        ProcessOptions options;
        options.timeout = std::chrono::minutes(2);  // waits for the user database's lock
        const ProcessResult made = runProcess(argv, options);
        std::string name = made.out.substr(0, made.out.find('\n'));
        if (made.exitCode != 0 || name.empty()) return std::nullopt;
        const auto uid = lookUp(name);
        users_.emplace(prefix, User{std::move(name), ::getpid()});
        return uid;
    }

    std::string name(const std::string& prefix) {
        std::lock_guard lock(mutex_);
        const auto found = users_.find(prefix);
        return found == users_.end() ? std::string() : found->second.name;
    }

private:
    struct User {
        std::string name;
        pid_t owner;
    };

    static std::optional<uid_t> lookUp(const std::string& name) {
        if (const passwd* entry = ::getpwnam(name.c_str())) return entry->pw_uid;
        return std::nullopt;
    }

    // Read while this object is made: the support folder's path is held by
    // an object of its own that exits may destroy before this one.
    const std::string script_ = std::string(ORVO_TEST_SUPPORT_DIR) + "/test_users.sh";
    std::mutex mutex_;
    std::map<std::string, User> users_;
};

OwnUsers& ownUsers() {
    static OwnUsers users;
    return users;
}

}  // namespace

std::optional<uid_t> ensureTestUser(const std::string& prefix, const std::filesystem::path& home) {
    if (::geteuid() != 0) return std::nullopt;
    return ownUsers().ensure(prefix, home);
}

std::string testUserName(const std::string& prefix) { return ownUsers().name(prefix); }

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
