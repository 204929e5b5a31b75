#pragma once

// The second process of the IPC tests: copies of orvo_ipc_test_peer named
// like the programs the peer checks expect, in a folder that other users
// can reach, and a way to start them as another user.

#include <filesystem>
#include <string>
#include <vector>
#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace orvo_test {

class PeerPrograms {
public:
    // Copies the helper into <temp>/<folder>/ under each of `names`.
    PeerPrograms(const std::string& folder, const std::vector<std::string>& names);

    std::filesystem::path program(const std::string& name) const { return folder_ / name; }
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
    std::filesystem::path folder_;
};

// True when asUser can switch users here (setpriv is installed).
bool canRunAsOtherUser();

// argv prefixed so that it runs with `uid` and that user's primary group
// (no supplementary groups); unchanged for root.
std::vector<std::string> asUser(uid_t uid, std::vector<std::string> argv);

}  // namespace orvo_test
