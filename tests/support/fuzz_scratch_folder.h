#pragma once

// Test-only, header-only: a folder a fuzz target keeps for its whole run.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace orvo_test {

namespace detail {

inline std::vector<std::string>& scratchFoldersToRemove() {
    static auto* folders = new std::vector<std::string>;  // outlives every static destructor
    return *folders;
}

inline void removeScratchFolders() {
    for (const auto& folder : scratchFoldersToRemove()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace detail

// Makes a fresh folder "/tmp/<prefix>XXXXXX" (aborts when it cannot) and
// removes it with all it holds when the process exits. The removal runs after
// the destructor of any static object whose constructor made the folder, so
// what such an object writes as it goes away goes with the folder. Call from
// one thread.
inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    auto& folders = detail::scratchFoldersToRemove();
    if (folders.empty()) std::atexit(detail::removeScratchFolders);
    folders.push_back(pattern);
    return pattern;
}

}  // namespace orvo_test
