#pragma once

// Stateless facts about processes, read from /proc, and the process locale.
// A process is identified by its pid together with its start time, so that
// a later process reusing the pid is never taken for the first; every /proc
// check also requires the process's /proc directory to belong to `uid`.
// Thread-safe; nothing throws or logs.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

struct ProcessStat {
    std::uint32_t parentPid = 0;
    std::uint64_t startTime = 0;  // clock ticks since boot (field 22 of /proc/<pid>/stat)
};

struct ProcessIdentity {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
};

// Language tag of LC_ALL / LC_MESSAGES / LANG ("zh_CN.UTF-8" -> "zh-CN");
// empty for C, POSIX or anything unusable.
std::string getSystemLocale();

// Parent and start time of a live (non-zombie) process owned by `uid`.
std::optional<ProcessStat> readProcessStat(std::uint32_t pid, uid_t uid);

// The process itself or its nearest ancestor (up to 64 processes) whose
// executable is `executablePath` exactly.
std::optional<ProcessIdentity> findAncestorProcessByExecutable(std::uint32_t pid, const std::string& executablePath,
                                                               uid_t uid);

// Standard input and output are the same pseudo-terminal.
bool hasTerminalStdio(std::uint32_t pid);

// Parses the first line of /proc/<pid>/stat (exposed for tests); no result
// for a zombie or malformed text.
std::optional<ProcessStat> parseProcessStatLine(const std::string& line);

}  // namespace platform
