#pragma once

// orvo_service: the root service that follows the active desktop session of
// seat0, keeps orvo_server and orvo_healthd running inside it with a
// restart back-off, answers one-line requests on its socket-activated control
// socket (descriptor 3) and launches upgrades.
//
// Threading: one thread does everything; stopRequested and childrenWanted
// are the only values written atomically (control requests and signals are
// read on the same thread, but tests may set them from another).

#include <atomic>
#include <memory>

#include "server_core/foundation/service/rolling_counter.h"

namespace server {

class SystemService {
public:
    static constexpr int kServer = 0;
    static constexpr int kHealthd = 1;

    SystemService();
    ~SystemService();
    SystemService(const SystemService&) = delete;
    SystemService& operator=(const SystemService&) = delete;

    // Runs until stopped: 0 after an orderly stop, 1 when start-up or the
    // loop failed.
    int startService();

    void runMonitor();
    void superviseChild(int child);
    // Blocks up to 6 s: stop event, 3000 ms, SIGKILL, 3000 ms.
    void stopChild(int child);
    // Server first, then the health daemon.
    void stopChildren();
    void stopOnTargetChange();

    std::atomic<bool> stopRequested{false};
    std::atomic<bool> childrenWanted{true};
    RollingCounter backoff[2];
    RollingCounter::Clock::time_point startedAt[2]{};

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Program entry checks: exactly no arguments, root, LISTEN_PID naming this
// process exactly, LISTEN_FDS "1" and a listening socket as descriptor 3.
bool validSocketActivation(const char* listenPid, const char* listenFds, int pid, bool root);

}  // namespace server
