#pragma once

// Logind events of the server's seat, delivered on the server's main loop.
//
// Threading: start and stop are called on the main loop; every signal is
// raised on the main loop, never on the watching thread. Each signal carries
// the audit session id of the session concerned (all ones when logind gives
// none).

#include "utils/thread_runtime/signal.h"

namespace foundation {

class ISessionEventsProvider {
public:
    virtual ~ISessionEventsProvider() = default;

    // Starts watching; no effect when already started.
    virtual void start() = 0;
    // Stops watching and drops notifications not yet delivered.
    virtual void stop() = 0;

    // A local graphical user session came up on the seat or was replaced.
    virtual utils::Signal<unsigned int>& sessionStarted() = 0;
    virtual utils::Signal<unsigned int>& sessionLocked() = 0;
    virtual utils::Signal<unsigned int>& sessionUnlocked() = 0;
    // Reserved: nothing raises these two and nothing connects to them.
    virtual utils::Signal<unsigned int>& sessionReserved1() = 0;
    virtual utils::Signal<unsigned int>& sessionReserved2() = 0;
};

}  // namespace foundation
