#pragma once

// Parses the engine's QoS statistics JSON into a ConnectionStatistics
// record. A member that is absent or null keeps its default; one of the
// wrong type (strings are read leniently), or an integer beyond 32 bits,
// fails the whole report. Stateless; any thread.

#include <string>
#include <string_view>

#include "client_core/connection/engine_events.h"

// True with `out` filled; false with a log line and `out` unspecified.
bool parseConnectionStatistics(uint32_t handle, std::string_view json, ConnectionStatistics& out);
