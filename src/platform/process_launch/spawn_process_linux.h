#pragma once

// platform::spawnProcess: starts a program as a user with exactly the given
// arguments, environment, working directory and inherited descriptors, and
// returns the child's pid without waiting (the caller reaps it). Between
// fork and exec the child only makes system calls on data prepared before
// the fork; a failure there writes one "process_launch result=failed
// stage=<stage> code=<n>" line to its descriptor 2 and exits 126 (127 when
// exec fails).
//
// Threading: callable from any thread, also in a multi-threaded root process.

#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/user_context.h"

namespace platform {

struct DescriptorPair {
    int source = -1;
    int target = -1;
};

// -1 with the cause (generic category) when nothing was started.
int spawnProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const UserProcessContext& user,
                 const std::string& workingDirectory, std::span<const DescriptorPair> descriptors,
                 std::error_code& error, bool killWithParent);

}  // namespace platform
