#pragma once

// Records what happens to keyboard input on its way from the session window
// to the peer: every stage hands in one line ("[InputDiag] side=client
// stage=..."). The last 512 lines are kept in memory with a time stamp and
// without the identity of the keys ("key=" and "vk=" fields are removed);
// they are written to the log only while a diagnostics window is open, and
// replayed into it when a window opens. Also hands out the sequence numbers
// and the diagnostics id that key events carry.
//
// Threading: every function may be called from any thread; one process-wide
// mutex guards the ring and the id, the rest are atomics. Log lines are
// written outside the mutex.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/business/input_diag/input_diag_fields.h"

namespace InputDiag {

inline constexpr size_t kRingSize = 512;

void recordEvent(const std::string& line);
void dump();
void enable(const std::string& diagId, int32_t durationMs);
void disable();
std::string diagId();
uint64_t nextSequence();
// The current wall-clock time in milliseconds and whether the window is open.
std::pair<int64_t, bool> diagnosticsWindowOpen();
void setMouseMoveAggregation(bool enabled);
bool mouseMoveAggregationEnabled();

// The recorded lines, oldest first (for tests and the dump).
std::vector<std::string> snapshot();

}  // namespace InputDiag
