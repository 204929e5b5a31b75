#pragma once

// Facts about the running process. Thread-safe; nothing is cached.

#include <cstdint>
#include <filesystem>

namespace platform {

// The running program's executable ("/proc/self/exe"), empty when unreadable.
std::filesystem::path executablePath();
// Its directory, empty when the path cannot be read.
std::filesystem::path executableDirectory();
// Whole seconds since the process started, 0 when it cannot be determined.
std::uint64_t readOwnProcessStat();

}  // namespace platform
