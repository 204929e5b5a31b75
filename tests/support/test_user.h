#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvo_test {

// A local test user of this process's own, made by tests/support/test_users.sh
// (no home, no login shell): the name is `prefix` followed by the process id,
// so tests running side by side never share one, and each may give it a
// password or a runtime folder without disturbing another. The first call for
// a prefix makes the user; later calls in the process return the same one.
// `home` is written as its home folder (the caller makes and removes it).
// Every user made so is removed, with its processes and its /run/user folder,
// when the process exits; one left by a test that crashed is removed by
// "test_users.sh sweep" (scripts/test runs it). Thread-safe. Empty when the
// caller is not root or the user could not be made.
std::optional<uid_t> ensureTestUser(const std::string& prefix = "orvotest", const std::filesystem::path& home = {});

// The name of the user ensureTestUser(prefix) made in this process; empty
// when there is none.
std::string testUserName(const std::string& prefix = "orvotest");

// "/run/user/<uid>" as a login manager makes it: "/run/user" root-owned 0755,
// the user's folder owned by the user with mode 0700. Created when missing.
std::filesystem::path ensureUserRuntimeDirectory(uid_t uid);

}  // namespace orvo_test
