#pragma once

// Turns the system service's stop request into a signal on the main loop.
//
// Threading: start, stop and the destructor run on the thread of the
// server's main loop; stopRequested is raised there, at most once.

#include "utils/thread_runtime/signal.h"

namespace foundation {

class IServiceMonitor {
public:
    virtual ~IServiceMonitor() = default;

    // Begins listening for the stop request; does nothing when the server
    // was started without a stop descriptor.
    virtual void start() = 0;
    // Stops listening and drops a notification not yet delivered.
    virtual void stop() = 0;
    virtual utils::Signal<>& stopRequested() = 0;
};

}  // namespace foundation
