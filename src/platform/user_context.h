#pragma once

// Root programs inside a desktop session use these to act with the desktop
// user's rights: find the user who owns the session's runtime directory,
// describe that user's process identity, and run work on a short-lived
// thread that has permanently taken that identity while the rest of the
// process keeps root. Error codes are in the generic category.

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <sys/types.h>
#include <vector>

namespace platform {

struct UserProcessContext {
    uid_t uid = 0;
    gid_t gid = 0;                         // primary group from the password database
    std::vector<std::string> environment;  // "HOME=...", "USER=...", "LOGNAME=..."
    std::vector<gid_t> groups;             // getgrouplist, primary group included
};

// The uid owning XDG_RUNTIME_DIR when that is exactly "/run/user/<uid>", a
// private directory of a non-root user below a root-owned "/run/user"; a
// non-root caller only gets its own uid. EACCES otherwise.
std::optional<uid_t> getRuntimeDirectoryOwner(std::error_code& error);

// ENOENT when the uid has no password entry; a database error as it came.
std::optional<UserProcessContext> makeUserProcessContext(uid_t uid, std::error_code& error);

// Gives the calling thread (only) the context's uid and gid for good, with no
// supplementary groups, no capabilities and no_new_privs. Needs root; uid 0
// is refused (EINVAL).
bool assumeUserIdentity(const UserProcessContext& context, std::error_code& error);

// Runs `work` with the context's identity: directly when the caller already
// has that uid, else (root only, EACCES otherwise) on one new thread that is
// joined before returning, so `work` may use the caller's data by reference.
// Rethrows what `work` threw; std::system_error when the identity cannot be
// taken.
void runUserThread(const UserProcessContext& context, const std::function<void()>& work);

// runUserThread for a uid; std::system_error with makeUserProcessContext's error.
void runAsUser(uid_t uid, const std::function<void()>& work);

}  // namespace platform
