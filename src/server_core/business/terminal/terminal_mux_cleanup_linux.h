#pragma once

// Ending the terminal multiplexer servers that outlived their terminals:
// when the terminal manager shuts down, every tmux server of a desktop user
// that runs the installation's program in this server's own control group
// and serves an "orvo-terminal-" socket is asked to stop, then killed.
//
// Stateless; every function runs on its caller's thread and blocks it (about
// 1.5 seconds at most per process that does not stop).

#include <sys/types.h>
#include <cstdint>
#include <filesystem>

namespace host::business::terminal {

struct MuxCleanupCount {
    int found = 0;  // live stale multiplexer servers
    int left = 0;   // of those, still running afterwards
};

// `muxExecutable` is the resolved program of the installation (empty when it
// is unusable: nothing is ended). Root's processes are never touched. Logs
// the outcome under the terminal tag.
MuxCleanupCount cleanupStaleMuxProcesses(const std::filesystem::path& muxExecutable);

// Ends the process `pid` of `uid` that started at `startTime` (SIGTERM and up
// to 1 s, then SIGKILL and up to 0.5 s); true once it is gone. A process now
// under that pid with another start time is never signalled.
bool terminateProcessIdentity(std::uint32_t pid, std::uint64_t startTime, uid_t uid);

}  // namespace host::business::terminal
