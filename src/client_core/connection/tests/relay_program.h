#pragma once

// Forced into the connection tests so that the engine's child helper finds
// the relay program at run time rather than through a build path compiled
// into it.

#include <string>

namespace zodizazuvov::testing {
std::string relayProgramPath();
}  // namespace zodizazuvov::testing

#define ZODIZAZUVOV_RELAY_PROGRAM ::zodizazuvov::testing::relayProgramPath()
