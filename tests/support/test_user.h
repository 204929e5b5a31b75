#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace orvo_test {

// The uid of a local test user, created with useradd (no home, no login
// shell) when it does not exist yet. Safe to call from parallel tests. Empty
// when the caller is not root and the user is missing, or useradd failed.
std::optional<uid_t> ensureTestUser(const std::string& name = "orvotest");

}  // namespace orvo_test

#include <filesystem>

namespace orvo_test {

// "/run/user/<uid>" as a login manager makes it: "/run/user" root-owned 0755,
// the user's folder owned by the user with mode 0700. Created when missing.
std::filesystem::path ensureUserRuntimeDirectory(uid_t uid);

}  // namespace orvo_test
