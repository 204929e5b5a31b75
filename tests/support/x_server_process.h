#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>
#include <vector>

namespace orvo_test {

struct XServerWaits {
    std::chrono::milliseconds report{20000};  // for the display number
    std::chrono::milliseconds answer{20000};  // for the setup's answer
    std::chrono::milliseconds stop{10000};    // from SIGTERM to SIGKILL
};

// Starts an X server whose arguments ask it to write its display number to
// descriptor 3 ("-displayfd", "3"), waits until it does and until the
// server answers a client's connection setup on its socket. A server that
// reports a number but never answers is stopped and another one started
// (three tries in all). Returns the number, or -1 with `error` set; `pid`
// is the last server's process once one was forked, -1 once it is stopped.
int launchXServer(const std::vector<std::string>& arguments, pid_t& pid, std::string& error,
                  const XServerWaits& waits = {});

// Stops the server: SIGTERM, and SIGKILL when it has not ended `stop` later.
// A killed server cannot remove its socket and lock file, so they are
// removed here when the lock still names `pid`. Sets `pid` to -1.
void stopXServer(pid_t& pid, int number, std::chrono::milliseconds stop = XServerWaits{}.stop);

}  // namespace orvo_test
