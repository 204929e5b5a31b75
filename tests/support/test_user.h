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
