#pragma once

// The server's trace of keyboard control messages: the last 512 recorded
// lines are kept in memory, time-stamped and without key identities ("key="
// and "vk=" fields), and are also logged while a diagnostics window is open;
// opening the window logs the whole ring. The dispatcher of controller
// messages is the recording caller.
//
// Threading: every function may be called from any thread; one process-wide
// mutex guards the ring and the id, the window end is atomic. Log lines are
// written outside the mutex.

#include <cstdint>
#include <string>
#include <utility>

namespace InputDiag {

inline constexpr std::size_t kRingSize = 512;

// The current wall-clock time in milliseconds and whether the window is open.
std::pair<int64_t, bool> diagnosticsWindowOpen();
void recordEvent(const std::string& line);
void enable(const std::string& diagId, int64_t durationMs);
void disable();
void dump();
std::string diagId();

}  // namespace InputDiag
