#pragma once

// Runs a program as root in a private mount namespace (unshare -m) with
// fresh tmpfs file systems over chosen folders (/run, /var/lib, /dev/shm ...)
// and optional bind mounts, so a test gets its own machine folders without
// touching the host's. Only the namespace sees the mounts; they vanish with
// its last process.

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace orvo_test {

struct MountNamespaceOptions {
    std::vector<std::string> tmpfsFolders;                       // made inside the namespace when missing
    std::vector<std::pair<std::string, std::string>> bindMounts;  // source, target (after the tmpfs mounts)
    std::string setup;                                           // shell commands run before the program
};

// The argv that runs `argv` in such a namespace (for runProcess or
// BackgroundProcess). Needs root; unshare(1) and bash.
std::vector<std::string> inMountNamespace(const MountNamespaceOptions& options, const std::vector<std::string>& argv);

// Runs `query` in a forked child with a private mount namespace, once
// `mountOver` has made its mounts there, and returns what `query` returned:
// "!" when the namespace or the mounts could not be made. Needs root.
std::string queryInPrivateMounts(const std::function<bool()>& mountOver, const std::function<std::string()>& query);

}  // namespace orvo_test
