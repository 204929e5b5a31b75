#pragma once

// Locks a desktop session's screen through systemd-logind after proving over
// the system bus that it is the expected local graphical session of the
// right user and the active session of its seat. Each call opens and closes
// its own bus connection (1000 ms per request, no service auto-start) and
// keeps no state, so calls may run on any thread. Results are generic-
// category codes: success, EACCES, ESRCH, EIO or EPROTO. Nothing is logged.

#include <cstdint>
#include <string_view>
#include <system_error>

namespace platform {

// Locks the calling process's own session; refused (EACCES) for root.
std::error_code lockCurrentLogindSession();

// Locks session `sessionId` when its "TimestampMonotonic" equals
// `expectedCreationTime` (must not be 0).
std::error_code lockLogindSession(std::string_view sessionId, std::uint64_t expectedCreationTime);

}  // namespace platform
